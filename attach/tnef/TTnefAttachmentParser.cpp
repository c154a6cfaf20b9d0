#include "TTnefAttachmentParser.h"

#include "AtomicFile.h"
#include "NewFile.h"
#include "SafeName.h"
#include "TTnefAttribute.h"
#include "TTnefProperty.h"
#include "TTnefPropertyReader.h"
#include "TTnefReader.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A file of a name just found free: written under a hidden working name
// and renamed to it once written, never over another file (unless
// `replace`, for the one this run just made), so that a run killed half-way
// leaves no short file under a name one would open.
void createAndFill(const QString &path, const std::function<void(QIODevice *)> &fill, bool replace = false)
{
    AtomicFile::WorkingCopy copy;
    if (!copy.open(QFileInfo(path).absolutePath()))
        throw ETnefError(TnefErrorText::kWriteFailed);
    try {
        fill(&copy.file());
    } catch (const ETnefError &) {
        // A broken stream keeps what came of it under the working name the
        // error is reported with; only a run stopped outright leaves nothing.
        copy.commit(path, replace);
        throw;
    }
    if (copy.commit(path, replace) != AtomicFile::CopyResult::Copied)
        throw ETnefError(TnefErrorText::kWriteFailed);
}

void messageAttribute(TTnefReader &reader, TAttachmentInfo &info)
{
    if (reader.AttributeTag() != TTnefAttributeTag::agMapiProperties)
        return;
    TMapiPropertiesAttribute attribute(reader);
    attribute.Load();
    TTnefPropertyReader &props = attribute.PropertyReader();
    while (props.NextProperty()) {
        const TTnefPropertyId id = props.PropertyTag().Id();
        const char *name = id == TTnefPropertyId::piBody            ? "Body.txt"
                           : id == TTnefPropertyId::piBodyHtml      ? "Body.html"
                           : id == TTnefPropertyId::piRtfCompressed ? "RtfCompressed.dat"
                                                                    : nullptr;
        if (!name)
            continue;
        const TTnefPropertyType type = props.PropertyTag().PropertyType();
        if (type != TTnefPropertyType::ptString8 && type != TTnefPropertyType::ptUnicode &&
            type != TTnefPropertyType::ptBinary)
            throw ETnefError(TTnefAttachmentParser::kInvalidBody);
        createAndFill(info.GenerateSaveToFileName(QString::fromLatin1(name)),
                      [&props](QIODevice *f) { TAttachStreamProperty(props, f).Load(); });
    }
}

void attachmentAttribute(TTnefReader &reader, TAttachmentInfo &info, bool &dataWritten)
{
    switch (reader.AttributeTag()) {
    case TTnefAttributeTag::agAttachRenderData:
        // Every attachment opens with it: the one before gets its name, and
        // nothing of it carries over to this one.
        info.RenameSavedAttachment();
        info.Clear();
        dataWritten = false;
        break;
    case TTnefAttributeTag::agAttachTitle: {
        TAttachTitleAttribute title(reader);
        title.Load();
        info.Title = title.Title();
        break;
    }
    case TTnefAttributeTag::agAttachData:
        createAndFill(info.GenerateSaveToFileName(QStringLiteral("Untitled.dat")),
                      [&reader](QIODevice *f) { TAttachDataAttribute(reader, f).Load(); });
        dataWritten = true;
        break;
    case TTnefAttributeTag::agAttachment: {
        TAttachmentAttribute attribute(reader);
        attribute.Load();
        TTnefPropertyReader &props = attribute.PropertyReader();
        while (props.NextProperty()) {
            switch (props.PropertyTag().Id()) {
            case TTnefPropertyId::piAttachData:
                if (dataWritten && QFileInfo::exists(info.SaveToFileName)) {
                    // Outlook stores the bytes twice, as the attribute and as
                    // this property: one file for one attachment.
                    createAndFill(info.SaveToFileName,
                                  [&props](QIODevice *f) { TAttachDataProperty(props, f).Load(); }, true);
                } else {
                    createAndFill(info.GenerateSaveToFileName(QStringLiteral("Untitled.dat")),
                                  [&props](QIODevice *f) { TAttachDataProperty(props, f).Load(); });
                }
                dataWritten = true;
                break;
            case TTnefPropertyId::piAttachFilename: {
                TAttachStringProperty p(props);
                p.Load();
                info.FileName = p.Value();
                break;
            }
            case TTnefPropertyId::piAttachLongFilename: {
                TAttachStringProperty p(props);
                p.Load();
                info.LongFileName = p.Value();
                break;
            }
            case TTnefPropertyId::piAttachContentBase:
            case TTnefPropertyId::piAttachContentId:
            case TTnefPropertyId::piAttachContentLocation:
            case TTnefPropertyId::piAttachDisposition:
            case TTnefPropertyId::piAttachMimeTag:
            case TTnefPropertyId::piDisplayName:
                TAttachStringProperty(props).Load();
                break;
            default:
                break;
            }
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

QString TAttachmentInfo::freeName(const QString &name) const
{
    QString candidate = m_baseFolder + SafeFileName(name);
    // The number always fits (the stem gives way), so each try is a new name.
    for (int n = 1; n <= NewFile::kMaxTries; ++n) {
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
        candidate = m_baseFolder + NumberedFileName(name, n, QStringLiteral("%1"));
    }
    throw ETnefError(TnefErrorText::kNoFreeName);
}

QString TAttachmentInfo::GenerateSaveToFileName(const QString &AFileName)
{
    SaveToFileName = freeName(AFileName);
    return SaveToFileName;
}

void TAttachmentInfo::RenameSavedAttachment()
{
    if (SaveToFileName.isEmpty() || !QFileInfo::exists(SaveToFileName))
        return;
    QString finalName = LongFileName.trimmed();
    if (finalName.isEmpty())
        finalName = FileName.trimmed();
    if (finalName.isEmpty() && !Title.trimmed().isEmpty())
        finalName = Title.trimmed() + QStringLiteral(".dat");
    if (!finalName.isEmpty()) {
        // QFile::rename never replaces a file: a name taken meanwhile keeps
        // the working name, as a failed move does.
        QFile::rename(SaveToFileName, freeName(finalName));
    }
    Clear();
}

void TAttachmentInfo::Clear()
{
    SaveToFileName.clear();
    FileName.clear();
    LongFileName.clear();
    Title.clear();
}

void TTnefAttachmentParser::Parse(QIODevice *ASource, const QString &ADestinationFolder)
{
    TAttachmentInfo info(ADestinationFolder);
    TTnefReader reader(ASource);
    bool dataWritten = false;
    while (reader.NextAttribute()) {
        if (reader.AttributeLevel() == TTnefAttributeLevel::alMessage)
            messageAttribute(reader, info);
        else
            attachmentAttribute(reader, info, dataWritten);
    }
    info.RenameSavedAttachment();
}
