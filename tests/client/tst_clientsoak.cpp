// A long random run of nested events against a client: at random yields of the cipher, a seeded
// generator makes the server send more, drop the connection, or the user press ESC, Reconnect or
// Disconnect. Each connection's lines come once and in order, and nothing of an ended connection
// reaches the next.
#include "ClientTestSupport.h"

#include "ChatPacket.h"
#include "ModClient.h"
#include "Protocol.h"
#include "PumpEvents.h"
#include "clsSerpent.h"

#include <QListWidget>
#include <QTextEdit>

#include <memory>
#include <random>

namespace {

const QByteArray PASSWORD = "pw";

// One connection of the client to the scripted server, and what it should show.
struct Session {
    QPointer<frmChat> Chat;
    QStringList BaseLines;     // the transcript when the connection was up
    QStringList Expected;      // lines the server's packets should add, in order
    QStringList Users;         // the user list they should leave
    bool Lost = false;         // the server dropped the connection
    bool Disconnected = false; // the user ended it with Disconnect
    bool Ended = false;        // the window went away (ESC or Reconnect)
};

} // namespace

class TestClientSoak : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void randomNestedEvents_data();
    void randomNestedEvents();

private:
    bool StartSession();
    void SendNext();
    void AtYield();
    void FinishSession();

    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<frmConnect> m_connect;
    std::mt19937 m_random;
    Session m_session;
    QList<QByteArray> m_chats; // ready-made chat packets, each with its line
    QStringList m_chatLines;
    int m_nextChat = 0;
    int m_lastName = 0;
    int m_budget = 0;
    int m_eventsRun = 0;
    int m_sessions = 0;
};

void TestClientSoak::initTestCase()
{
    ModClient::Init();
    // Made before anything is armed: the test's own encryptions yield too.
    for (int i = 1; i <= 600; ++i) {
        const QByteArray sender = i % 2 ? "Bob" : "Cy";
        const QByteArray text = (sender + '#' + QByteArray::number(i)).leftJustified(90, '.');
        m_chats << BuildChatPacket(sender, ModClient::Serpent().EncryptString(text, PASSWORD, false),
                                   true);
        m_chatLines << QString::fromLatin1(sender + ": " + text);
    }
}

void TestClientSoak::cleanup()
{
    SetPumpHook({});
    EndClient(m_connect);
    m_server.reset();
}

bool TestClientSoak::StartSession()
{
    m_session = {};
    m_session.Chat = ConnectClient(*m_connect, *m_server, QStringLiteral("ann"));
    if (!m_session.Chat)
        return false;
    m_session.Chat->txtPassword->setText(QString::fromLatin1(PASSWORD));
    m_session.BaseLines = Lines(m_session.Chat->rtbChat);
    ++m_sessions;
    return true;
}

// The server's next packet or two, in one piece or split.
void TestClientSoak::SendNext()
{
    Session &s = m_session;
    if (s.Lost || s.Disconnected || s.Ended || !s.Chat || m_nextChat >= m_chats.size())
        return;
    QByteArray bytes;
    const int count = 1 + int(m_random() % 2);
    for (int i = 0; i < count; ++i) {
        const unsigned pick = m_random() % 10;
        if (pick < 7 || m_nextChat >= m_chats.size() - 1) {
            if (m_nextChat >= m_chats.size())
                break;
            bytes += m_chats.at(m_nextChat);
            s.Expected << m_chatLines.at(m_nextChat);
            ++m_nextChat;
        } else if (pick < 9 || s.Users.isEmpty()) {
            const QString name = QStringLiteral("u%1").arg(++m_lastName);
            bytes += BuildPacket(CMD_ENT, {name.toLatin1()});
            s.Expected << name + QStringLiteral(" has joined the room.");
            s.Users << name;
        } else {
            const QString name = s.Users.takeAt(qsizetype(m_random() % s.Users.size()));
            bytes += BuildPacket(CMD_LEA, {name.toLatin1()});
            s.Expected << name + QStringLiteral(" has left the room.");
        }
    }
    if (bytes.size() > 1 && m_random() % 3 == 0) {
        const qsizetype cut = 1 + qsizetype(m_random() % quint32(bytes.size() - 1));
        m_server->Send(bytes.left(cut));
        m_server->Send(bytes.mid(cut));
    } else {
        m_server->Send(bytes);
    }
}

void TestClientSoak::AtYield()
{
    Session &s = m_session;
    if (m_budget <= 0 || s.Ended || !s.Chat || m_random() % 3 != 0)
        return;
    --m_budget;
    ++m_eventsRun;
    const unsigned pick = m_random() % 100;
    if (pick < 55) {
        SendNext();
    } else if (pick < 65) {
        if (!s.Lost && !s.Disconnected) {
            s.Lost = true;
            m_server->Peer()->disconnectFromHost();
        }
    } else if (pick < 77) {
        // Goes back only once the connection has ended; otherwise the key does nothing.
        const bool goesBack = s.Chat->SocketState() != ModClient::STATE_CONNECTED;
        QTest::keyClick(s.Chat->txtMsg, Qt::Key_Escape);
        s.Ended = goesBack;
    } else if (pick < 83) {
        s.Chat->mnuReconnect->trigger();
        s.Ended = true;
    } else if (pick < 93) {
        if (!s.Disconnected) {
            s.Chat->mnuDisconnect->trigger();
            s.Disconnected = true;
            s.Expected.clear();
            s.Users.clear();
        }
    }
    if (s.Ended)
        FlushDeletes(); // the window is really gone before the handler that yielded goes on
}

// Waits for the connection to settle and checks what its window shows.
void TestClientSoak::FinishSession()
{
    Session &s = m_session;
    const int budget = std::exchange(m_budget, 0);
    if (s.Ended || !s.Chat) {
        QVERIFY(s.Ended);
        QTRY_VERIFY_WITH_TIMEOUT(m_connect->isVisible(), WAIT_MS);
        FlushDeletes();
        QVERIFY(s.Chat.isNull());
        m_budget = budget;
        return;
    }
    frmChat &chat = *s.Chat;
    const QString lost = QString::fromLatin1(ModClient::LOST_LINE);
    if (s.Disconnected) {
        QTRY_VERIFY_WITH_TIMEOUT(!chat.ReceiveBuffer.Dispatching, WAIT_MS);
        // Nothing of the ended connection comes after the Disconnect.
        QCOMPARE(chat.rtbChat->toPlainText(), QString::fromLatin1(ModClient::DISCONNECTED_TEXT));
        QCOMPARE(chat.lstUsers->count(), 0);
    } else {
        const auto shown = [&] {
            QStringList lines = Lines(chat.rtbChat).mid(s.BaseLines.size());
            lines.removeAll(lost);
            return lines;
        };
        if (s.Lost) {
            QTRY_VERIFY_WITH_TIMEOUT(Lines(chat.rtbChat).contains(lost) &&
                                         !chat.ReceiveBuffer.Dispatching,
                                     WAIT_MS);
            // Everything the server wrote before it closed arrives ahead of the close.
            QTRY_COMPARE_WITH_TIMEOUT(shown(), s.Expected, WAIT_MS);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(shown(), s.Expected, WAIT_MS);
        }
        QStringList users;
        for (int i = 0; i < chat.lstUsers->count(); ++i)
            users << chat.lstUsers->item(i)->text();
        QStringList expected = s.Users;
        expected.sort();
        users.sort();
        QCOMPARE(users, expected);
    }
    chat.GoBackToConnect();
    FlushDeletes();
    QVERIFY(s.Chat.isNull());
    m_budget = budget;
}

void TestClientSoak::randomNestedEvents_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("budget");
    QTest::newRow("seed 1") << 20261216u << 200 << 250;
    QTest::newRow("seed 2") << 99u << 200 << 250;
}

void TestClientSoak::randomNestedEvents()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, budget);
    m_random.seed(seed);
    m_budget = budget;
    m_eventsRun = 0;
    m_sessions = 0;
    m_nextChat = 0;
    m_server = std::make_unique<FakeServer>();
    m_connect = std::make_unique<frmConnect>();
    SetPumpHook([this] { AtYield(); });

    QVERIFY(StartSession());
    for (int i = 0; i < steps && m_nextChat < m_chats.size(); ++i) {
        const Session &s = m_session;
        // A connection that has ended is checked, and the next one begins.
        if (s.Ended || s.Lost || s.Disconnected || !s.Chat || m_random() % 40 == 0) {
            FinishSession();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(StartSession());
            continue;
        }
        SendNext();
        QTest::qWait(0);
    }
    FinishSession();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_eventsRun > 0);
    qInfo("%d nested events over %d connections", m_eventsRun, m_sessions);
}

QTEST_MAIN(TestClientSoak)
#include "tst_clientsoak.moc"
