#pragma once
#include <QString>
#include <QStringList>

// Runs an outside program without a window and waits for its end while the
// event loop keeps running. `terminateState` is the caller's flag: false from
// the start until the process's end event sets it true.
// The runs own their child until it ends or is ended; the calling thread (a local event loop runs); they fail by the flags below, never by throwing.
struct ChildResult
{
    bool started = false;
    // The program was ending: the wait was given up and the child left to
    // run on its own (an editor the user still has open is not killed).
    bool abandoned = false;
    qint64 pid = 0;
    int exitCode = -1;
    bool crashed = false;
    QByteArray output;       // standard output
    QByteArray errorOutput;  // standard error
    bool timedOut = false;   // RunChildWithin: ended by us when its time was up
};

ChildResult RunChildAndWait(const QString &program, const QStringList &arguments, bool &terminateState,
                            const QString &workingDir = QString());

// The same for a program that must end by itself within `limitMs` (a
// command that prints a secret): it runs in a process group of its own, and
// one still running when the time is up is killed with what it started, so
// no wait lasts longer than the limit. Run by a user at a terminal (input
// from it, in the foreground), it gets the terminal for the run (it may ask
// there) and its standard input (and error, when that is the terminal) are
// the user's.
ChildResult RunChildWithin(const QString &program, const QStringList &arguments, int limitMs);

// Marks every open descriptor close-on-exec. The database engine and the
// folder lock open files without that flag: a started program (an editor,
// a mail client that stays open) would otherwise inherit them and keep the
// store and its lock held after this program has ended.
void KeepDescriptorsFromChildren();

// A program that reads hostile input (a converter of an attachment): it runs
// in a process group of its own with no terminal and no input, its error
// output is dropped, its standard output is kept up to `outputLimit` bytes
// (beyond that it is ended: `outputCut`), and it is killed with what it
// started when `limitMs` is up (`timedOut`). `memoryLimit` > 0 bounds its
// address space. Any thread (no event loop needed).
ChildResult RunChildCapped(const QString &program, const QStringList &arguments, int limitMs, qint64 outputLimit,
                           qint64 memoryLimit = 0, bool *outputCut = nullptr);
