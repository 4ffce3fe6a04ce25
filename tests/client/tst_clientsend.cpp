// The send path of the chat window: what goes on the wire for a message, and what happens when
// there is nothing to send or no connection.
#include "ClientTestSupport.h"

#include "ChatPacket.h"
#include "Colors.h"
#include "ModClient.h"
#include "Protocol.h"
#include "clsSerpent.h"

#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

namespace {
// Matches the window's own encryption (same shared Serpent instance and flag), so the expected
// packets equal what it sends.
QByteArray Encrypt(const QByteArray &Text, const QByteArray &Key)
{
    return ModClient::Serpent().EncryptString(Text, Key, false);
}

// The first of "message 0", "message 1"... whose ciphertext under Key holds FIELD_SEP or
// PACKET_END (or, with Wanted false, holds neither).
QByteArray FindText(const QByteArray &Key, bool Wanted)
{
    // No bound: it tries "message 0", "message 1" and so on until NeedsEscape equals Wanted, so
    // the escaped and plain paths can each be forced.
    for (int i = 0;; ++i) {
        const QByteArray text = "message " + QByteArray::number(i);
        if (NeedsEscape(Encrypt(text, Key)) == Wanted)
            return text;
    }
}
} // namespace

class TestClientSend : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sendPacket_data();
    void sendPacket();
    void sendsWhatWasTyped_data();
    void sendsWhatWasTyped();
    void escapedWhenTheCiphertextNeedsIt();
    void emptyBoxDoesNothing();
    void notConnected_data();
    void notConnected();
    void enterSendsWithoutALineBreak();
    void messageBoxTakes1024Characters();
    void relayedCopyIsTheOnlyLine();

private:
    std::unique_ptr<FakeServer> m_server;
    std::unique_ptr<frmConnect> m_connect;
    // Set by init from ConnectClient for each test; every test body here expects a live connected
    // window under the nickname "ann".
    frmChat *m_chat = nullptr;
};

void TestClientSend::initTestCase()
{
    ModClient::Init();
}

void TestClientSend::init()
{
    m_server = std::make_unique<FakeServer>();
    m_connect = std::make_unique<frmConnect>();
    m_chat = ConnectClient(*m_connect, *m_server, QStringLiteral("ann"));
    QVERIFY(m_chat);
}

void TestClientSend::cleanup()
{
    EndClient(m_connect);
    m_server.reset();
}

void TestClientSend::sendPacket_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QByteArray>("cipherText");
    QTest::addColumn<QByteArray>("packet");
    // The explicit sizes are needed because the data holds \x00, which would end a C string. 25 =
    // 3 (MSG) + 1 + 3 (ann) + 1 + 4 + 1 + 11 (trailer) + 1 terminator; \x00 and \xff pass through
    // unescaped.
    QTest::newRow("plain") << "ann" << QByteArray("\x00\xff" "ab", 4)
                           << QByteArray("MSG\x02" "ann\x02\x00\xff" "ab\x02" "rpbjwk32700\x04", 25);
    // With any byte that needs escaping present, the command becomes MSGE and each of \x02, \x04
    // and \x10 is written as \x10 followed by the byte plus 0x40: 0x02 gives 0x42 ('B') and 0x10
    // gives 0x50 ('P').
    QTest::newRow("escaped") << "ann" << QByteArray("a\x02" "b\x04" "c\x10" "d")
                             << QByteArray("MSGE\x02" "ann\x02" "a\x10\x42" "b\x10\x44"
                                           "c\x10\x50" "d\x02" "rpbjwk32700\x04");
    QTest::newRow("UTF-8 nickname")
        << QString::fromUtf8("J\xc3\xb6rg") << QByteArray("x")
        << QByteArray("MSG\x02" "J\xc3\xb6rg\x02" "x\x02" "rpbjwk32700\x04");
}

void TestClientSend::sendPacket()
{
    QFETCH(QString, nickname);
    QFETCH(QByteArray, cipherText);
    ModClient::MyNickname = nickname;
    QTEST(ModClient::SendPacket(cipherText), "packet");
    // Restores the nickname that the other tests' expected packets are built with.
    ModClient::MyNickname = QStringLiteral("ann");
}

void TestClientSend::sendsWhatWasTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    QTest::newRow("text") << "hello" << "pw";
    // Blanks alone are not treated as an empty box, and an empty password still encrypts.
    QTest::newRow("blanks only are sent") << "   " << "pw";
    QTest::newRow("empty password") << "hello" << "";
    QTest::newRow("long password") << "hello" << QString(40, QLatin1Char('k'));
    QTest::newRow("UTF-8") << QString::fromUtf8("gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("p\xc3\xa4");
}

void TestClientSend::sendsWhatWasTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, password);
    const QByteArray cipherText = Encrypt(typed.toUtf8(), password.toUtf8());
    // The expected packet is chosen the same way the sender must choose: MSGE with the escaped
    // ciphertext only when NeedsEscape says so.
    const QByteArray expected =
        NeedsEscape(cipherText)
            ? QByteArray("MSGE\x02" "ann\x02") + EscapeCipherText(cipherText) + "\x02" "rpbjwk32700\x04"
            : QByteArray("MSG\x02" "ann\x02") + cipherText + "\x02" "rpbjwk32700\x04";
    m_chat->txtPassword->setText(password);
    m_chat->txtMsg->setText(typed);
    const QStringList before = Lines(m_chat->rtbChat);

    m_chat->cmdSend->click();

    QVERIFY(m_server->WaitForReceived(expected));
    QVERIFY(m_chat->txtMsg->text().isEmpty());
    QCOMPARE(Lines(m_chat->rtbChat), before); // nothing shown until the relay comes back
    // Sending leaves the password box as it was.
    QCOMPARE(m_chat->txtPassword->text(), password);
}

void TestClientSend::escapedWhenTheCiphertextNeedsIt()
{
    const QByteArray key = "pw";
    const QByteArray text = FindText(key, true);
    const QByteArray cipherText = Encrypt(text, key);
    // Confirms FindText really produced a ciphertext with a separator or a terminator, so the
    // escaped path is what is being tested.
    QVERIFY(cipherText.contains('\x02') || cipherText.contains('\x04'));
    m_chat->txtPassword->setText(QString::fromLatin1(key));
    m_chat->txtMsg->setText(QString::fromLatin1(text));

    m_chat->cmdSend->click();

    const QByteArray expected =
        QByteArray("MSGE\x02" "ann\x02") + EscapeCipherText(cipherText) + "\x02" "rpbjwk32700\x04";
    QVERIFY(m_server->WaitForReceived(expected));
    // Exactly one packet: the escaped ciphertext holds no separator or terminator of its own.
    QCOMPARE(m_server->Received().count('\x04'), 1);
    // The three separators are those after "MSGE", after the nickname and after the ciphertext.
    QCOMPARE(m_server->Received().count('\x02'), 3);
}

void TestClientSend::emptyBoxDoesNothing()
{
    const QStringList before = Lines(m_chat->rtbChat);
    m_chat->txtPassword->setText(QStringLiteral("pw"));
    m_chat->cmdSend->click();
    QTest::keyClick(m_chat->txtMsg, Qt::Key_Return);
    // A packet sent after them is the first thing the server gets.
    m_chat->txtMsg->setText(QStringLiteral("x"));
    m_chat->cmdSend->click();
    QVERIFY(m_server->WaitForReceived(ModClient::SendPacket(Encrypt("x", "pw"))));
    // The empty sends also wrote no line to the transcript.
    QCOMPARE(Lines(m_chat->rtbChat), before);
}

void TestClientSend::notConnected_data()
{
    QTest::addColumn<bool>("byServer");
    QTest::newRow("after Disconnect") << false;
    QTest::newRow("after a lost connection") << true;
}

void TestClientSend::notConnected()
{
    QFETCH(bool, byServer);
    // The connection ends either through the server closing its side or through the Disconnect
    // menu item.
    if (byServer) {
        m_server->Peer()->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return m_chat->SocketState() == 0; }, WAIT_MS));
    } else {
        m_chat->mnuDisconnect->trigger();
    }
    const QString before = m_chat->rtbChat->toPlainText();
    m_chat->txtMsg->setText(QStringLiteral("still here"));
    m_chat->cmdSend->click();
    // After Disconnect the transcript ends in "disconnected" without a line end, so the line
    // continues it.
    const QString line = QStringLiteral("> Not connected! Cannot send message.");
    QCOMPARE(m_chat->rtbChat->toPlainText(), before + line + QLatin1Char('\n'));
    QTextCursor cursor(m_chat->rtbChat->document());
    // One character past the old text lies inside the new notice, whose colour is then checked.
    cursor.setPosition(int(before.size()) + 1);
    QCOMPARE(cursor.charFormat().foreground().color(), ToQColor(COLOR_MAROON));
    // The refused message stays in the box, so it can be sent again once connected.
    QCOMPARE(m_chat->txtMsg->text(), QStringLiteral("still here"));
}

void TestClientSend::enterSendsWithoutALineBreak()
{
    m_chat->txtPassword->setText(QStringLiteral("pw"));
    // A text whose ciphertext needs no escape; keyClicks types it one key at a time, as a user
    // would.
    const QByteArray text = FindText("pw", false);
    m_chat->txtMsg->setFocus();
    QTest::keyClicks(m_chat->txtMsg, QString::fromLatin1(text));
    QTest::keyClick(m_chat->txtMsg, Qt::Key_Return);
    QVERIFY(m_server->WaitForReceived(ModClient::SendPacket(Encrypt(text, "pw"))));
    QVERIFY(m_chat->txtMsg->text().isEmpty());
    // A second Enter on the emptied box sends nothing and leaves no line break behind.
    QTest::keyClick(m_chat->txtMsg, Qt::Key_Enter);
    QVERIFY(m_chat->txtMsg->text().isEmpty());
}

void TestClientSend::messageBoxTakes1024Characters()
{
    QCOMPARE(m_chat->txtMsg->maxLength(), 1024);
    // The box takes only 1024 of the 1030 characters it is given; the check below confirms it.
    m_chat->txtMsg->setText(QString(1030, QLatin1Char('x')));
    QCOMPARE(m_chat->txtMsg->text().size(), 1024);
    m_chat->txtPassword->setText(QStringLiteral("pw"));
    m_chat->cmdSend->click();
    const QByteArray cipherText = Encrypt(QByteArray(1024, 'x'), "pw");
    // For this input the ciphertext is exactly as long as the 1024-character text.
    QCOMPARE(cipherText.size(), 1024);
    QVERIFY(m_server->WaitForReceived(ModClient::SendPacket(cipherText)));
}

// The sender sees his message once, when the server's copy comes back.
void TestClientSend::relayedCopyIsTheOnlyLine()
{
    const QByteArray text = FindText("pw", false);
    m_chat->txtPassword->setText(QStringLiteral("pw"));
    m_chat->txtMsg->setText(QString::fromLatin1(text));
    const QStringList before = Lines(m_chat->rtbChat);
    m_chat->cmdSend->click();
    // Sending itself shows nothing. The server then sends back the very same bytes as the relayed
    // copy, and only that copy adds the sender's line.
    const QByteArray packet = ModClient::SendPacket(Encrypt(text, "pw"));
    QVERIFY(m_server->WaitForReceived(packet));
    m_server->Send(packet);
    QTRY_COMPARE_WITH_TIMEOUT(Lines(m_chat->rtbChat),
                              before + QStringList{"ann: " + QString::fromLatin1(text)}, WAIT_MS);
}

QTEST_MAIN(TestClientSend)
#include "tst_clientsend.moc"
