#include "ChosenFiles.h"

#include "AtomicFile.h"
#include "NameText.h"
#include "SafeName.h"

#include <QFileInfo>

namespace ChosenFiles {

QString reachable(const QString &path, const QString &workFolder, bool *copied)
{
    if (copied)
        *copied = false;
    if (QFileInfo::exists(path))
        return path;
    const QByteArray native = NameText::nativeFor(path);
    if (native.isEmpty() || NameText::roundTrips(native, path))
        return path;
    const QByteArray base = native.mid(native.lastIndexOf('/') + 1);
    const QString copy = workFolder + u'/' + SafeFileName(NameText::fromNative(base));
    // Our own working folder: a leftover of the name must not pass for this file.
    AtomicFile::CopyOptions replace;
    replace.replace = true;
    if (AtomicFile::copyPreserving(native, copy, replace) != AtomicFile::CopyResult::Copied)
        return path;
    if (copied)
        *copied = true;
    return copy;
}

} // namespace ChosenFiles
