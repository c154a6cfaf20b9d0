#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// What the folder browser needs to know of the files it lists.
// Holds nothing; any thread; a folder that cannot be read lists as empty.
namespace FolderFiles {

// What stops a file from being picked, in the order it is checked.
enum class Attribute {
    Plain,
    Missing,      // no such file, or a folder
    Unreadable,   // this user cannot read it: "アトリビュートエラー"
    System,       // a device, socket or pipe: "システムファイル"
    Hidden,       // a name beginning with ".": "非表示ファイル"
};
Attribute attributeOf(const QString &path);
// The status text of an attribute that stops picking; empty for Plain and Missing.
QString attributeText(Attribute a);

// Every entry of a folder (sub-folders first, then files) in the order the
// file list shows them: the user's collation, ignoring case, numbers by value
// where the locale has such a collation. Hidden and special entries too.
QStringList entriesInListOrder(const QString &folder, bool foldersToo);

// The plain files "一括選択" picks: the folder's files in list order, those
// the mask (when given) admits, without hidden, special or vanished ones.
QStringList filesToPick(const QString &folder, const std::function<bool(const QString &)> &admits);

} // namespace FolderFiles
