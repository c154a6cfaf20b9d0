/*
 * Plays an IMAP server over implicit TLS for tests, answering each client from a fixed list of
 * folders and per-message faults. The constructor makes a certificate with openssl, starts the
 * thread and waits until run() has published a listening port or reported failure. run() owns the
 * QSslServer and its event loop, and every ScriptedImapConnection lives on that thread as the
 * server's child. Connections read lines, pick an answer by command word, and ask the server under
 * its mutex which fault a fetched message gets and whether EXAMINE is refused.
 */
#include "ScriptedImapServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace {

// "1:3,7" or "5:*" against the folder's UIDs.
bool inSet(const QByteArray &set, quint32 uid, quint32 highest)
{
    // Each comma part is one UID or a range; a single number splits into one element, so first and
    // last are the same. Example: for "1:3,7", UID 7 misses 1..3 and then matches 7..7.
    for (const QByteArray &part : set.split(',')) {
        const QList<QByteArray> ends = part.split(':');
        // A star stands for the folder's highest UID, so "5:*" with highest 9 covers 5 to 9; text
        // that is no number counts as 0.
        auto number = [&](const QByteArray &t) { return t == "*" ? highest : t.toUInt(); };
        quint32 a = number(ends.first()), b = number(ends.last());
        // Ranges may be written either way round: "9:5" is treated as "5:9".
        if (a > b)
            std::swap(a, b);
        if (uid >= a && uid <= b)
            return true;
    }
    return false;
}

// Strips surrounding whitespace and one pair of double quotes, so a quoted folder name compares
// equal to the plain name.
QByteArray unquoted(QByteArray t)
{
    t = t.trimmed();
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"'))
        t = t.mid(1, t.size() - 2);
    return t;
}

} // namespace

// One client: reads command lines, answers from the script.
class ScriptedImapConnection : public QObject
{
public:
    // The socket becomes a child, so it goes with the connection; a disconnect deletes the
    // connection later on its own thread. The greeting is sent before any command arrives.
    ScriptedImapConnection(ScriptedImapServer *server, QSslSocket *socket) : m_server(server), m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this] { read(); });
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        say("* OK scripted server ready\r\n");
    }

private:
    void say(const QByteArray &bytes) { m_socket->write(bytes); }

    // Bytes are buffered until a whole CRLF line is there; a partial line waits for the next
    // readyRead. Once the connection is silent, lines stay unread in the buffer.
    void read()
    {
        m_in += m_socket->readAll();
        qsizetype nl;
        while (!m_silent && (nl = m_in.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_in.left(nl);
            m_in.remove(0, nl + 2);
            answer(line);
        }
    }

    const ScriptedImapServer::Folder *folder() const
    {
        for (const ScriptedImapServer::Folder &f : m_server->m_folders)
            if (f.name == m_selected)
                return &f;
        return nullptr;
    }

    // The tag is the text before the first space; a line with no space becomes all tag with no
    // command, which falls to the bare OK at the bottom.
    void answer(const QByteArray &line)
    {
        const qsizetype sp = line.indexOf(' ');
        const QByteArray tag = line.left(sp);
        const QByteArray rest = sp < 0 ? QByteArray() : line.mid(sp + 1);
        const QByteArray upper = rest.toUpper();
        // Commands are matched by prefix on the upper-cased rest, so the order of these tests
        // decides which answer a line gets.
        if (upper.startsWith("CAPABILITY")) {
            say("* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n");
        } else if (upper.startsWith("LOGIN")) {
            say(tag + " OK logged in\r\n");
        } else if (upper.startsWith("LIST")) {
            for (const ScriptedImapServer::Folder &f : m_server->m_folders)
                say("* LIST (" + QByteArray(f.selectable ? "" : "\\Noselect") + ") \"/\" \"" + f.name + "\"\r\n");
            say(tag + " OK listed\r\n");
        } else if (upper.startsWith("EXAMINE")) {
            // The selection is recorded before the checks, so a refused or unknown folder still
            // replaces the previous one. The 8 skips the command word and its space.
            m_selected = unquoted(rest.mid(8));
            const auto *f = folder();
            if (!f || !f->selectable) {
                say(tag + " NO no such folder\r\n");
                return;
            }
            // Refusals are looked up on every EXAMINE, so refuse() also affects later selections
            // on a connection already open.
            if (const QByteArray words = m_server->refusalOf(f->name); !words.isEmpty()) {
                say(tag + " NO " + words + "\r\n");
                return;
            }
            say("* " + QByteArray::number(f->messages.size()) + " EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag +
                " OK [READ-ONLY] examined\r\n");
        } else if (upper.startsWith("UID SEARCH UID ")) {
            const auto *f = folder();
            // Skips the 15 characters of the command words; only the first word after them is
            // taken as the UID set.
            const QByteArray set = rest.mid(15).split(' ').first();
            QByteArray found = "* SEARCH";
            // With no folder or no messages the highest UID is 0 and nothing is found, yet the
            // search still ends in OK.
            const quint32 highest = f && !f->messages.isEmpty() ? f->messages.last().uid : 0;
            for (const auto &m : f ? f->messages : QList<ScriptedImapServer::Message>())
                if (inSet(set, m.uid, highest))
                    found += ' ' + QByteArray::number(m.uid);
            say(found + "\r\n" + tag + " OK searched\r\n");
        } else if (upper.startsWith("UID FETCH ")) {
            // The items asked for after the set are ignored; every fetch sends UID, INTERNALDATE
            // and BODY[].
            fetch(tag, rest.mid(10).split(' ').first());
        } else if (upper.startsWith("LOGOUT")) {
            say("* BYE bye\r\n" + tag + " OK logged out\r\n");
            m_socket->disconnectFromHost();
        } else {
            say(tag + " OK\r\n");
        }
    }

    // Every message in the set is asked for its fault once per fetch, so each fetch advances the
    // message's fault list, even when the answer stops before that message is sent.
    void fetch(const QByteArray &tag, const QByteArray &set)
    {
        const auto *f = folder();
        if (!f) {
            say(tag + " NO not selected\r\n");
            return;
        }
        const quint32 highest = f->messages.isEmpty() ? 0 : f->messages.last().uid;
        QList<std::pair<const ScriptedImapServer::Message *, ScriptedImapServer::Fault>> asked;
        for (const auto &m : f->messages)
            if (inSet(set, m.uid, highest))
                asked.push_back({&m, m_server->faultFor(f->name, m.uid)});
        // One EarlyOk anywhere in the set makes the whole fetch a tagged OK with no message before
        // it.
        for (const auto &[m, fault] : asked)
            if (fault == ScriptedImapServer::Fault::EarlyOk) {
                say(tag + " OK fetched\r\n");
                return;
            }
        for (const auto &[m, fault] : asked) {
            // The sequence number is the message's 1-based place in the folder's list, found by
            // pointer arithmetic on the list's storage.
            const int seq = int(m - f->messages.constData()) + 1;
            QByteArray head = "* " + QByteArray::number(seq) + " FETCH (";
            if (fault != ScriptedImapServer::Fault::NoUid)
                head += "UID " + QByteArray::number(m->uid) + ' ';
            // The literal announces the full size, so a client given only half keeps waiting for
            // the rest.
            head += "INTERNALDATE \"10-Dec-2026 10:00:00 +0900\" BODY[] {" + QByteArray::number(m->bytes.size()) +
                    "}\r\n";
            if (fault == ScriptedImapServer::Fault::Stall || fault == ScriptedImapServer::Fault::DropMidway) {
                // Integer half: a 7-byte message sends 3 bytes.
                say(head + m->bytes.left(m->bytes.size() / 2));
                m_socket->flush();
                if (fault == ScriptedImapServer::Fault::Stall) {
                    // Counted on the server so a test can see through stalls() that a stall has
                    // happened.
                    ++m_server->m_stalls;
                    m_silent = true;   // kept open, never another word
                } else {
                    m_socket->disconnectFromHost();
                }
                return;
            }
            say(head + m->bytes + ")\r\n");
            // The whole message went out, but the connection closes with no tagged OK and without
            // the messages after it.
            if (fault == ScriptedImapServer::Fault::DropAfter) {
                m_socket->disconnectFromHost();
                return;
            }
        }
        say(tag + " OK fetched\r\n");
    }

    ScriptedImapServer *m_server;
    QSslSocket *m_socket;
    QByteArray m_in, m_selected;
    bool m_silent = false;
};

ScriptedImapServer::ScriptedImapServer(const QList<Folder> &folders) : m_folders(folders)
{
    QProcess p;
    p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_dir.path() + "/key.pem", "-out",
                        caFile(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1,DNS:localhost", "-addext", "basicConstraints=critical,CA:TRUE"});
    // On failure the thread is never started, so started() stays false and why() tells.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        m_why = QStringLiteral("openssl could not make a certificate");
        return;
    }
    start();
    QElapsedTimer clock;
    clock.start();
    // Polls the atomic port that run() sets; stops early when run() reports failure and gives up
    // after 30 seconds.
    while (m_port.load() == 0 && !m_failed.load() && clock.elapsed() < 30000)
        QThread::msleep(5);
    if (m_port.load() == 0)
        m_why = QStringLiteral("the scripted server did not listen");
}

// quit() ends run()'s event loop and wait() blocks until the thread is done, so the server and its
// connections are gone before the folders and the temporary directory are destroyed.
ScriptedImapServer::~ScriptedImapServer()
{
    quit();
    wait();
}

void ScriptedImapServer::refuse(const QByteArray &folder, const QByteArray &words)
{
    QMutexLocker lock(&m_mutex);
    m_refusals.insert(folder, words);
}

QByteArray ScriptedImapServer::refusalOf(const QByteArray &folder)
{
    QMutexLocker lock(&m_mutex);
    return m_refusals.value(folder);
}

// Counts asks per "folder/uid": the n-th ask (from 0) gets faults[n], later ones `thereafter`.
// Example: faults {Stall}, thereafter None: the first fetch stalls, the second is served whole. A
// folder or UID not in the script gets None and is not counted.
ScriptedImapServer::Fault ScriptedImapServer::faultFor(const QByteArray &folder, quint32 uid)
{
    QMutexLocker lock(&m_mutex);
    for (const Folder &f : std::as_const(m_folders)) {
        if (f.name != folder)
            continue;
        for (const Message &m : f.messages) {
            if (m.uid != uid)
                continue;
            const int n = m_asked[folder + '/' + QByteArray::number(uid)]++;
            return n < m.faults.size() ? m.faults[n] : m.thereafter;
        }
    }
    return Fault::None;
}

void ScriptedImapServer::run()
{
    QFile certFile(caFile()), keyFile(m_dir.path() + "/key.pem");
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        m_failed = true;
        return;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    // Clients are not asked for a certificate; the server only presents its own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslServer server;
    server.setSslConfiguration(tls);
    // Runs on this thread; each pending socket becomes a connection parented to the server, and
    // each is counted for connections().
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            ++m_connections;
            (new ScriptedImapConnection(this, static_cast<QSslSocket *>(s)))->setParent(&server);
        }
    });
    // Port 0 lets the system pick a free loopback port, published through m_port for the waiting
    // constructor.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        m_failed = true;
        return;
    }
    m_port = server.serverPort();
    exec();   // connections still open (a silent one) end with the server, their parent
}
