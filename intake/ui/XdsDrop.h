#pragma once
#include "VirtualFiles.h"

#include <QByteArray>

// A message dragged out of a mail client that promises a file rather than
// handing the data over: the X Direct Save protocol ("XdndDirectSave0"),
// which Thunderbird uses on X11. The target names the file on the source's
// window; the source writes the file and answers "S" (saved), "F" (failed:
// the target may ask for the data instead) or "E" (error).
class XdsVirtualFiles : public VirtualFileSource
{
public:
    explicit XdsVirtualFiles(const QMimeData *data);
    // True for a drag offering a file promise while Qt runs on X11.
    static bool offers(const QMimeData *data);

    int count() const override { return 1; }
    // The name the source proposed, as a plain file name.
    QString name(int i) const override;
    std::unique_ptr<QIODevice> contents(int) override { return nullptr; }
    // Asks the source to write the file at `path`; true when it answered "S"
    // and the file is there. Nothing is left at `path` otherwise.
    bool saveTo(int i, const QString &path) override;
    // The source's answer to the last request ("S", "F", "E"; empty: none).
    QByteArray answer() const { return m_answer; }

private:
    const QMimeData *m_data;
    QByteArray m_answer;
};
