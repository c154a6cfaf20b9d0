#pragma once
#include "MessagePresentation.h"

#include <QString>
#include <QStringList>
#include <functional>

class GpgRunner;
class MimeReader;
class ParameterTable;

// Decrypting an attachment with GnuPG and what becomes of the output:
// shown (text or HTML, its attachments on the second list) or offered for
// saving as text. The window and the command line run it alike.
// Owns nothing (it fills the presentation given); the window's thread (GnuPG runs through its event loop); fails by a Japanese status in the presentation.
class GpgDecryption
{
public:
    struct Context
    {
        ParameterTable *params = nullptr;   // GPGPath, DLMTDStr1/2 and ZOOM defaults
        QString mailDat;                    // the working folder
        bool *terminateState = nullptr;
        GpgRunner *gpg = nullptr;
        const MimeReader *shown = nullptr;  // the message on display
        MimeReader *decrypted = nullptr;    // the second reader: GnuPG's output
        bool tnefFlg = false;               // the second list holds files of "2nd"
        // Writes a first-list entry out when the shown message is no MIME
        // message (an Outlook item); unset: from `shown`'s parts.
        std::function<bool(const QString &caption, const QString &path)> writeFirstListEntry;
        // Asks where a decrypted text is saved (the window: its shared save
        // dialog); empty when the user cancels; unset, nothing is offered.
        std::function<QString(const QString &proposedName)> askSaveTarget;
    };

    GpgDecryption(MessagePresentation &presentation, Context ctx) : m_presentation(presentation), m_ctx(ctx) {}

    // Decrypt and show the first list's entry `caption` (empty: none selected).
    void decryptAndShow(const QString &caption);  // DecryptGpgA1
    // Decrypt and offer for saving: an entry of the first or the second list.
    void decryptAndSaveFirstListEntry(const QString &caption);  // SaveToDiskD1Gpg
    void decryptAndSaveSecondListEntry(const QString &caption);  // SaveToDiskD2Gpg

    static QString notEncryptedText() { return QStringLiteral("このデータはGPG暗号化データではありません"); }
    static QString missingText() { return QStringLiteral("GPG.exeのパス設定をしてください"); }
    static QString showBusyText();
    // "Dcr_" + the name without its last extension + ".txt".
    static QString outputName(const QString &caption);
    // Encrypted data: armour in the header block, or a binary OpenPGP file
    // by its extension. `headerText` gets the readable lines examined.
    static bool isEncrypted(const QString &path, const QString &caption, QString *headerText);
    static bool isEncryptedData(const QByteArray &head, const QString &caption, QString *headerText = nullptr);
    // Decrypted output read as a MIME entity: its first line a header field
    // and its header block holding Content-Type or MIME-Version.
    static bool isMimeEntity(const QByteArray &head);
    // The text of an output without parts (DLMTDStr1's Base64 section, or the whole).
    static QString extractedText(const QString &body, ParameterTable &params);
    // A text saved: UTF-8 without byte-order mark, CR LF line ends.
    static bool saveText(const QString &path, const QString &text);

private:
    enum class End { Show, SaveFirst, SaveSecond };
    bool writeEntry(const QString &caption, const QString &path, bool fromDecrypted);
    // Writes a first-list entry out and tests it; a refusal is said and cleaned up.
    bool firstListEntry(const QString &caption, const QString &input);
    void run(End end, const QString &caption, const QString &input, const QString &output);
    // Loads the output into the second reader; false when it has no parts
    // (`body` then gets its text).
    static bool load(const Context &ctx, const QString &output, QString *body);
    static void listAttachments(const Context &ctx, MessagePresentation &presentation);

    MessagePresentation &m_presentation;
    Context m_ctx;
};
