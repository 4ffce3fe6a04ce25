// Events that arrive while the cipher lets events run in the middle of a packet or a send:
// Reconnect, ESC, Exit, Disconnect, a lost connection and more data. Scripted at the cipher's
// yields through the pump hook; none may crash or touch a window that is gone.
#include "ClientTestSupport.h"

#include "ChatPacket.h"
#include "ModClient.h"
#include "Protocol.h"
#include "PumpEvents.h"
#include "WireText.h"
#include "clsSerpent.h"

#include <QListWidget>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace {
const QByteArray PASSWORD = "pw";

QByteArray Encrypt(const QByteArray &Text)
{
    return ModClient::Serpent().EncryptString(Text, PASSWORD, false);
}

// A long message (many blocks, so many yields) from Bob, in whichever form its ciphertext needs.
QByteArray LongChat(char Fill)
{
    return BuildChatPacket("Bob", Encrypt(QByteArray(400, Fill)), true);
}

// Runs Action at the first yield after it is armed, once. Arm it after the test has made its own
// ciphertexts: the test's encryptions yield too.
class YieldScript
{
public:
    explicit YieldScript(std::function<void()> Action) : m_action(std::move(Action))
    {
        SetPumpHook([this] {
            if (m_fired)
                return;
            m_fired = true;
            m_action();
        });
    }
    ~YieldScript() { SetPumpHook({}); }
    bool Fired() const { return m_fired; }

private:
    std::function<void()> m_action;
    bool m_fired = false;
};

enum class Interruption { Reconnect, Exit, CloseBox };
} // namespace

Q_DECLARE_METATYPE(Interruption)

class TestClientNesting : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowGoesAwayDuringDecryption_data();
    void windowGoesAwayDuringDecryption();
    void escapeAfterABootDuringDecryption();
    void lostConnectionDuringDecryption();
    void disconnectDuringDecryptionDropsTheRest();
    void dataArrivingDuringDecryptionKeepsItsOrder();
    void windowGoesAwayDuringEncryption_data();
    void windowGoesAwayDuringEncryption();
    void connectionLostDuringEncryptionKeepsTheText();
    void secondEnterDuringEncryptionSendsOnce();

private:
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<frmConnect> m_connect;
    QPointer<frmChat> m_chat;
};

void TestClientNesting::initTestCase()
{
    ModClient::Init();
}

void TestClientNesting::init()
{
    m_server = std::make_unique<FakeServer>();
    m_connect = std::make_unique<frmConnect>();
    m_chat = ConnectClient(*m_connect, *m_server, QStringLiteral("ann"));
    QVERIFY(m_chat);
    m_chat->txtPassword->setText(QString::fromLatin1(PASSWORD));
}

void TestClientNesting::cleanup()
{
    SetPumpHook({});
    EndClient(m_connect);
    m_server.reset();
}

void TestClientNesting::windowGoesAwayDuringDecryption_data()
{
    QTest::addColumn<Interruption>("interruption");
    QTest::newRow("Reconnect") << Interruption::Reconnect;
    QTest::newRow("Exit") << Interruption::Exit;
    QTest::newRow("close box") << Interruption::CloseBox;
}

// The window is closed and deleted in the middle of the first packet; the packets after it in
// the same arrival are dropped with it.
void TestClientNesting::windowGoesAwayDuringDecryption()
{
    QFETCH(Interruption, interruption);
    const QByteArray arrival = LongChat('a') + BuildPacket("ENT", {"Cy"}) + LongChat('b');
    YieldScript script([&] {
        if (interruption == Interruption::Reconnect)
            m_chat->mnuReconnect->trigger();
        else if (interruption == Interruption::Exit)
            m_chat->mnuExit->trigger();
        else
            m_chat->close();
        FlushDeletes(); // the window is really gone before the cipher goes on
    });
    m_server->Send(arrival);
    QTRY_VERIFY_WITH_TIMEOUT(script.Fired(), WAIT_MS);
    QVERIFY(m_chat.isNull());
    QCOMPARE(m_connect->isVisible(), interruption == Interruption::Reconnect);
    QCOMPARE(ModClient::ProgramClosing(), interruption != Interruption::Reconnect);
    QVERIFY(m_server->WaitForPeerClosed());
}

// A BOT ends the connection; ESC during the next packet's decryption goes back at once.
void TestClientNesting::escapeAfterABootDuringDecryption()
{
    const QByteArray arrival = BuildPacket("BOT", {"ann", ""}) + LongChat('a');
    YieldScript script([&] { QTest::keyClick(m_chat->txtMsg, Qt::Key_Escape); });
    m_server->Send(arrival);
    QTRY_VERIFY_WITH_TIMEOUT(script.Fired(), WAIT_MS);
    QVERIFY(m_connect->isVisible());
    FlushDeletes();
    QVERIFY(m_chat.isNull());
    QVERIFY(!ModClient::ProgramClosing());
}

// The window stays: the line that was being decrypted still appears, after the lost line.
void TestClientNesting::lostConnectionDuringDecryption()
{
    const QByteArray arrival = LongChat('a');
    YieldScript script([&] {
        m_server->Peer()->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return m_chat->SocketState() == 0; }, WAIT_MS));
    });
    const QStringList before = Lines(m_chat->rtbChat);
    m_server->Send(arrival);
    QTRY_COMPARE_WITH_TIMEOUT(Lines(m_chat->rtbChat).size(), before.size() + 2, WAIT_MS);
    QVERIFY(script.Fired());
    const QStringList expected =
        before + QStringList{"> The connection to the server was lost! Press the [ESC] "
                             "key to re-connect.",
                             "Bob: " + QString(400, QLatin1Char('a'))};
    QCOMPARE(Lines(m_chat->rtbChat), expected);
}

// Disconnect replaces the transcript: the line being decrypted and the packets after it belong to
// the connection that was ended and are dropped.
void TestClientNesting::disconnectDuringDecryptionDropsTheRest()
{
    const QByteArray arrival =
        LongChat('a') + BuildPacket("ENT", {"Cy"}) + BuildPacket("LST", {"Op"});
    YieldScript script([&] { m_chat->mnuDisconnect->trigger(); });
    m_server->Send(arrival);
    QTRY_VERIFY_WITH_TIMEOUT(script.Fired(), WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(m_chat->ReceiveBuffer.Pending.isEmpty() &&
                                 !m_chat->ReceiveBuffer.Dispatching,
                             WAIT_MS);
    QCOMPARE(m_chat->rtbChat->toPlainText(), QStringLiteral("disconnected"));
    QCOMPARE(m_chat->lstUsers->count(), 0);
    QVERIFY(m_chat->isVisible());
}

// More packets arrive while the first is being decrypted: they are handled after it, in order,
// each once.
void TestClientNesting::dataArrivingDuringDecryptionKeepsItsOrder()
{
    const QByteArray first = LongChat('a');
    const QByteArray later = BuildPacket("ENT", {"Cy"}) + LongChat('b');
    YieldScript script([&] {
        m_server->Send(later);
        QVERIFY(QTest::qWaitFor([&] { return !m_chat->ReceiveBuffer.Pending.isEmpty(); },
                                WAIT_MS));
    });
    const QStringList before = Lines(m_chat->rtbChat);
    m_server->Send(first);
    const QStringList expected =
        before + QStringList{"Bob: " + QString(400, QLatin1Char('a')), "Cy has joined the room.",
                             "Bob: " + QString(400, QLatin1Char('b'))};
    QTRY_COMPARE_WITH_TIMEOUT(Lines(m_chat->rtbChat), expected, WAIT_MS);
    QVERIFY(script.Fired());
    QCOMPARE(m_chat->lstUsers->count(), 1);
}

void TestClientNesting::windowGoesAwayDuringEncryption_data()
{
    windowGoesAwayDuringDecryption_data();
}

void TestClientNesting::windowGoesAwayDuringEncryption()
{
    QFETCH(Interruption, interruption);
    m_chat->txtMsg->setText(QString(400, QLatin1Char('x')));
    YieldScript script([&] {
        if (interruption == Interruption::Reconnect)
            m_chat->mnuReconnect->trigger();
        else if (interruption == Interruption::Exit)
            m_chat->mnuExit->trigger();
        else
            m_chat->close();
        FlushDeletes();
    });
    m_chat->cmdSend->click();
    QVERIFY(script.Fired());
    QVERIFY(m_chat.isNull());
    QVERIFY(m_server->WaitForPeerClosed());
    QCOMPARE(m_server->Received(), QByteArray()); // nothing was sent
}

void TestClientNesting::connectionLostDuringEncryptionKeepsTheText()
{
    const QString text(400, QLatin1Char('x'));
    m_chat->txtMsg->setText(text);
    YieldScript script([&] {
        m_server->Peer()->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return m_chat->SocketState() == 0; }, WAIT_MS));
    });
    m_chat->cmdSend->click();
    QVERIFY(script.Fired());
    QCOMPARE(Lines(m_chat->rtbChat).last(), QStringLiteral("> Not connected! Cannot send message."));
    QCOMPARE(m_chat->txtMsg->text(), text);
}

void TestClientNesting::secondEnterDuringEncryptionSendsOnce()
{
    const QByteArray text(400, 'x');
    m_chat->txtMsg->setText(QString::fromLatin1(text));
    YieldScript script([&] { QTest::keyClick(m_chat->txtMsg, Qt::Key_Return); });
    m_chat->cmdSend->click();
    QVERIFY(script.Fired());
    const QByteArray packet = ModClient::SendPacket(Encrypt(text));
    QVERIFY(m_server->WaitForReceived(packet));
    QVERIFY(m_chat->txtMsg->text().isEmpty());
}

QTEST_MAIN(TestClientNesting)
#include "tst_clientnesting.moc"
