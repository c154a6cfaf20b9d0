#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>

// Runs one command line of quernal-cli; returns the exit code.
// `native`: the arguments' bytes, one for each (empty: the arguments encoded).
int RunCli(const QStringList &arguments, const QList<QByteArray> &native = {});
