#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away GnuPG home with one key without passphrase; the process's
// GNUPGHOME points at it while the object lives.
class GpgHome
{
public:
    GpgHome();
    ~GpgHome();
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    // Encryption of `plain` to the test key, ASCII-armoured or binary.
    QByteArray encrypt(const QByteArray &plain, bool armour = true) const;
    // Encryption to a key this home does not hold.
    static QByteArray encryptForSomeoneElse(const QByteArray &plain);
    // Signed and encrypted to the test key by a sender of a home of its own,
    // whose public key this home never gets.
    QByteArray encryptSignedByStranger(const QByteArray &plain, bool armour = true) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_had = false;
    bool m_ok = false;
    QString m_error;
};
