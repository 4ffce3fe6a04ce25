// The client's receiving side: how each packet from the server changes the chat window's
// transcript, user list and connection, fed straight into the window and sent by a scripted
// server over loopback.
#include "ClientTestSupport.h"

#include "ChatPacket.h"
#include "Colors.h"
#include "ModClient.h"
#include "ModProtocol.h"
#include "Protocol.h"
#include "WireText.h"
#include "clsSerpent.h"

#include <QListWidget>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

// Registering PacketKind as a metatype lets kindOf_data use it as a column type and lets QTEST
// compare the value KindOf returns against that column.
Q_DECLARE_METATYPE(ModProtocol::PacketKind)

namespace {
// The password put into the window's password box, and the key these tests encrypt their own chat
// texts under, so a window holding it shows them as typed.
const QByteArray PASSWORD = "pw";

// A short alias so the long data tables below stay readable; each call is one packet built from a
// command and its fields.
QByteArray P(const char *Command, const QList<QByteArray> &Fields)
{
    return BuildPacket(Command, Fields);
}

// Every ciphertext is made with ModClient's shared Serpent instance and the same final flag, so it
// matches what the window decrypts.
QByteArray Encrypt(const QByteArray &Text, const QByteArray &Key)
{
    return ModClient::Serpent().EncryptString(Text, Key, false);
}

// What the window shows for a ciphertext decrypted under its password box.
QString Shown(const QByteArray &CipherText)
{
    // A message under a foreign key still decrypts under PASSWORD, just to other bytes; the
    // expected line is computed this way so the test does not depend on what those bytes are.
    return DisplayChatText(ModClient::Serpent().DecryptString(CipherText, PASSWORD, false));
}

// A text whose ciphertext under PASSWORD holds FIELD_SEP or PACKET_END.
QByteArray TextNeedingEscape()
{
    // The loop has no bound: it tries "escaped 0", "escaped 1" and so on, and returns the first
    // text whose ciphertext needs escaping.
    for (int i = 0;; ++i) {
        const QByteArray text = "escaped " + QByteArray::number(i);
        if (NeedsEscape(Encrypt(text, PASSWORD)))
            return text;
    }
}

// The texts come back in row order, so comparing them checks the order of the user list as well as
// its contents.
QStringList Items(const QListWidget *List)
{
    QStringList items;
    for (int i = 0; i < List->count(); ++i)
        items << List->item(i)->text();
    return items;
}

// The rows expect a boot notice as two transcript lines, one for each half; the reason given in
// field 2 appears in neither.
const QString BOOT_1 = QStringLiteral("> You have been disconnected ");
const QString BOOT_2 = QStringLiteral(" from the Chat room via server admin");
// A warning is shown the same way as a boot notice: two lines, and the text of field 2 ("careful"
// in a row below) is never shown.
const QString WARN_1 = QStringLiteral("> You have been warned! : ");
const QString WARN_2 =
    QStringLiteral(" continuing with behaviour like this will get you booted!");
} // namespace

class TestClientProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void kindOf_data();
    void kindOf();
    void namesMe_data();
    void namesMe();

    void dispatch_data();
    void dispatchInOneArrival();
    void dispatchInOneArrival_data() { dispatch_data(); }
    void dispatchFromServer();
    void dispatchFromServer_data() { dispatch_data(); }

    void packetSplitAnywhereIsHandledOnce_data();
    void packetSplitAnywhereIsHandledOnce();
    void noticeColours();
    void passwordIsReadAtEachPacket();

private:
    // Only dispatchFromServer sets this; cleanup still passes it to EndClient after every test,
    // including those that never connect.
    std::unique_ptr<frmConnect> m_connect;
};

void TestClientProtocol::initTestCase()
{
    ModClient::Init();
}

void TestClientProtocol::cleanup()
{
    EndClient(m_connect);
}

void TestClientProtocol::kindOf_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<ModProtocol::PacketKind>("kind");
    using K = ModProtocol::PacketKind;
    // KindOf matches commands case-sensitively: MSG, MSGE and MSGX are all Chat, and ENTX counts
    // as Presence. CON, "msg" and unknown commands come out as Dropped.
    QTest::newRow("MSG") << QByteArray("MSG\x02" "a\x02" "b") << K::Chat;
    QTest::newRow("MSGE") << QByteArray("MSGE\x02" "a\x02" "b") << K::Chat;
    QTest::newRow("MSGX") << QByteArray("MSGX\x02" "a") << K::Chat;
    QTest::newRow("LST") << QByteArray("LST\x02" "a") << K::UserList;
    QTest::newRow("ENT") << QByteArray("ENT\x02" "a") << K::Presence;
    QTest::newRow("ENTX") << QByteArray("ENTX\x02" "a") << K::Presence;
    QTest::newRow("LEA") << QByteArray("LEA\x02") << K::Presence;
    QTest::newRow("BOT") << QByteArray("BOT\x02" "a\x02") << K::Boot;
    QTest::newRow("WAR") << QByteArray("WAR\x02" "a\x02") << K::Warning;
    QTest::newRow("CON") << QByteArray("CON\x02" "a") << K::Dropped;
    QTest::newRow("lower case msg") << QByteArray("msg\x02" "a\x02" "b") << K::Dropped;
    QTest::newRow("unknown") << QByteArray("XYZ\x02" "a") << K::Dropped;
}

void TestClientProtocol::kindOf()
{
    QFETCH(QByteArray, packet);
    QTEST(ModProtocol::KindOf(packet), "kind");
}

void TestClientProtocol::namesMe_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("meant");
    // NamesMe compares field 1 byte for byte with the UTF-8 of MyNickname. A different case or an
    // extra letter fails, a packet with no separator has no field 1, and an empty nickname matches
    // an empty field.
    QTest::newRow("exact") << "Alice" << QByteArray("BOT\x02" "Alice\x02") << true;
    QTest::newRow("other case") << "Alice" << QByteArray("BOT\x02" "alice\x02") << false;
    QTest::newRow("longer") << "Alice" << QByteArray("WAR\x02" "Alicex\x02") << false;
    QTest::newRow("no field 1") << "Alice" << QByteArray("BOTAlice") << false;
    QTest::newRow("empty nickname, empty field") << "" << QByteArray("BOT\x02") << true;
    QTest::newRow("UTF-8") << QString::fromUtf8("J\xc3\xb6rg")
                           << QByteArray("WAR\x02" "J\xc3\xb6rg\x02") << true;
    // The Latin-1 byte \xf6 is not the two-byte UTF-8 sequence of the same letter, so this row
    // does not match.
    QTest::newRow("Latin-1 bytes are not the UTF-8 name")
        << QString::fromUtf8("J\xc3\xb6rg") << QByteArray("WAR\x02" "J\xf6rg\x02") << false;
}

void TestClientProtocol::namesMe()
{
    QFETCH(QString, nickname);
    QFETCH(QByteArray, packet);
    // MyNickname is shared program state; it is set for each row before NamesMe reads it.
    ModClient::MyNickname = nickname;
    QTEST(ModProtocol::NamesMe(packet), "meant");
}

void TestClientProtocol::dispatch_data()
{
    // The nickname becomes MyNickname and listBefore seeds the user list. The arrival is fed in
    // whole, and lines and list are the expected transcript and users; only dispatchFromServer
    // reads booted, to expect a closed socket.
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QStringList>("listBefore");
    QTest::addColumn<QByteArray>("arrival");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("booted");

    const QString ann = QStringLiteral("Ann");
    const QStringList annBob{QStringLiteral("Ann"), QStringLiteral("Bob")};
    // These ciphertexts are built once, before the rows. otherPassword is encrypted under
    // "secret", so a window using PASSWORD shows something other than "hello".
    const QByteArray hello = Encrypt("hello", PASSWORD);
    const QByteArray otherPassword = Encrypt("hello", "secret");
    const QByteArray escapedText = TextNeedingEscape();
    const QByteArray escapedCipher = Encrypt(escapedText, PASSWORD);

    // LST replaces the whole list with its pieces split on \r\n, so Bob, added by the ENT before
    // it, appears only once. The expected result is sorted.
    QTest::newRow("ENT then LST in one arrival")
        << ann << QStringList{} << P("ENT", {"Bob"}) + P("LST", {"Op\r\nAlice\r\nBob"})
        << QStringList{"Bob has joined the room."} << QStringList{"Alice", "Bob", "Op"} << false;
    // ENT adds the name without looking for one already listed.
    QTest::newRow("ENT of a listed name lists it twice")
        << ann << annBob << P("ENT", {"Bob"}) << QStringList{"Bob has joined the room."}
        << QStringList{"Ann", "Bob", "Bob"} << false;
    QTest::newRow("ENT shows markup as typed")
        << ann << QStringList{} << P("ENT", {"<b>x</b>"})
        << QStringList{"<b>x</b> has joined the room."} << QStringList{"<b>x</b>"} << false;
    QTest::newRow("ENT in UTF-8")
        << ann << QStringList{} << P("ENT", {"J\xc3\xb6rg"})
        << QStringList{QString::fromUtf8("J\xc3\xb6rg has joined the room.")}
        << QStringList{QString::fromUtf8("J\xc3\xb6rg")} << false;
    // LEA matches names ignoring case and removes only the first match: "BOB" takes out "Bob" and
    // leaves "bob". The expected order puts "Cy" ahead of "bob".
    QTest::newRow("LEA removes the first match, any case")
        << ann << QStringList{"Bob", "bob", "Cy"} << P("LEA", {"BOB"})
        << QStringList{"BOB has left the room."} << QStringList{"Cy", "bob"} << false;
    // An empty field removes just one of the two empty entries, and the leave line starts with a
    // space.
    QTest::newRow("LEA with an empty field")
        << ann << QStringList{"", "", "Bob"} << P("LEA", {""})
        << QStringList{" has left the room."} << QStringList{"", "Bob"} << false;
    QTest::newRow("LEA of a name not listed")
        << ann << annBob << P("LEA", {"Zed"}) << QStringList{"Zed has left the room."} << annBob
        << false;
    // Built by hand: ENTX with field "bob" removes "Bob" exactly as LEA would and prints the leave
    // line.
    QTest::newRow("ENTX counts as a leave")
        << ann << annBob << QByteArray("ENTX\x02" "bob\x04")
        << QStringList{"bob has left the room."} << QStringList{"Ann"} << false;
    QTest::newRow("LST of one name") << ann << annBob << P("LST", {"Op"}) << QStringList{}
                                     << QStringList{"Op"} << false;
    QTest::newRow("LST with an empty field")
        << ann << annBob << P("LST", {""}) << QStringList{} << QStringList{""} << false;
    // Empty pieces between line breaks are skipped, yet a wholly empty field (the row above) still
    // yields one empty entry.
    QTest::newRow("LST skips empty pieces")
        << ann << annBob << P("LST", {"\r\nOp\r\n\r\nBob\r\n"}) << QStringList{}
        << QStringList{"Bob", "Op"} << false;
    QTest::newRow("LST ignores further fields")
        << ann << annBob << P("LST", {"Op\r\nCy", "Zed"}) << QStringList{}
        << QStringList{"Cy", "Op"} << false;
    // With no FIELD_SEP after the command the packet is not applied, and the list stays as it was.
    QTest::newRow("LST without FIELD_SEP is ignored")
        << ann << annBob << QByteArray("LSTOp\x04") << QStringList{} << annBob << false;
    QTest::newRow("BOT for another user")
        << ann << annBob << P("BOT", {"Bob", ""}) << QStringList{} << annBob << false;
    // A BOT naming this client shows the notice, empties the user list and ends the connection.
    QTest::newRow("BOT for this client with field 2")
        << ann << annBob << P("BOT", {"Ann", "behave"}) << QStringList{BOOT_1, BOOT_2}
        << QStringList{} << true;
    QTest::newRow("BOT after an ENT in one arrival")
        << ann << annBob << P("ENT", {"Cy"}) + P("BOT", {"Ann", ""})
        << QStringList{"Cy has joined the room.", BOOT_1, BOOT_2} << QStringList{} << true;
    // Packets after a BOT in the same arrival are still handled: this LST fills the list the boot
    // emptied.
    QTest::newRow("LST after a BOT in one arrival")
        << ann << annBob << P("BOT", {"Ann", ""}) + P("LST", {"Op\r\nBob"})
        << QStringList{BOOT_1, BOOT_2} << QStringList{"Bob", "Op"} << true;
    QTest::newRow("BOT without field 1 is ignored")
        << ann << annBob << QByteArray("BOTAnn\x04") << QStringList{} << annBob << false;
    // Nicknames are matched case-sensitively, so neither the BOT nor the WAR is meant for "Alice".
    QTest::newRow("BOT for alice at Alice is ignored")
        << "Alice" << annBob << P("BOT", {"alice", ""}) + P("WAR", {"alice", ""})
        << QStringList{} << annBob << false;
    QTest::newRow("BOT for a UTF-8 nickname")
        << QString::fromUtf8("J\xc3\xb6rg") << annBob << P("BOT", {"J\xc3\xb6rg", ""})
        << QStringList{BOOT_1, BOOT_2} << QStringList{} << true;
    QTest::newRow("WAR for this client")
        << ann << annBob << P("WAR", {"Ann", "careful"}) << QStringList{WARN_1, WARN_2} << annBob
        << false;
    QTest::newRow("WAR for another user")
        << ann << annBob << P("WAR", {"Bob", ""}) << QStringList{} << annBob << false;
    QTest::newRow("MSG under the same password")
        << ann << annBob << P("MSG", {"Bob", hello, CHAT_TRAILER}) << QStringList{"Bob: hello"}
        << annBob << false;
    // Field 3, the chat trailer, is not required: a chat packet with only a name and a ciphertext
    // is still shown.
    QTest::newRow("operator's MSG without field 3")
        << ann << annBob << P("MSG", {"Op", hello}) << QStringList{"Op: hello"} << annBob
        << false;
    QTest::newRow("own MSG relayed back")
        << ann << annBob << P("MSG", {"Ann", hello, CHAT_TRAILER}) << QStringList{"Ann: hello"}
        << annBob << false;
    QTest::newRow("MSG under another password")
        << ann << annBob << P("MSG", {"Bob", otherPassword, CHAT_TRAILER})
        << QStringList{"Bob: " + Shown(otherPassword)} << annBob << false;
    QTest::newRow("MSGE is un-escaped before decrypting")
        << ann << annBob << BuildChatPacket("Bob", escapedCipher, true)
        << QStringList{"Bob: " + QString::fromLatin1(escapedText)} << annBob << false;
    // This MSGE's ciphertext holds the escape byte \x10 followed by \x41. The packet produces no
    // line at all.
    QTest::newRow("MSGE with a broken escape is dropped")
        << ann << annBob << QByteArray("MSGE\x02" "Bob\x02" "ab\x10" "\x41\x04")
        << QStringList{} << annBob << false;
    // A missing ciphertext field still gives a line: the sender's name with empty text.
    QTest::newRow("MSG without field 2")
        << ann << annBob << QByteArray("MSG\x02" "Bob\x04") << QStringList{"Bob: "} << annBob
        << false;
    QTest::newRow("MSGX is ignored")
        << ann << annBob << P("MSGX", {"Bob", hello}) << QStringList{} << annBob << false;
    // Each control character in the decrypted text, here \n, \x01 and \r, is shown as U+FFFD
    // rather than being allowed to break the line.
    QTest::newRow("control characters show as marks")
        << ann << annBob << P("MSG", {"Bob", Encrypt("a\nb\x01" "c\r", PASSWORD)})
        << QStringList{QStringLiteral("Bob: a\uFFFDb\uFFFDc\uFFFD")} << annBob << false;
    QTest::newRow("CON is dropped")
        << ann << annBob << P("CON", {"Bob"}) << QStringList{} << annBob << false;
    QTest::newRow("lower-case ent is dropped")
        << ann << annBob << P("ent", {"Bob"}) << QStringList{} << annBob << false;
    // Empty packets, that is bare terminators, add nothing.
    QTest::newRow("terminators only")
        << ann << annBob << QByteArray("\x04\x04\x04") << QStringList{} << annBob << false;
}

void TestClientProtocol::dispatchInOneArrival()
{
    QFETCH(QString, nickname);
    QFETCH(QStringList, listBefore);
    QFETCH(QByteArray, arrival);
    ModClient::MyNickname = nickname;
    auto *chat = new frmChat;
    const QPointer<frmChat> guard(chat);
    chat->txtPassword->setText(QString::fromLatin1(PASSWORD));
    chat->lstUsers->addItems(listBefore);

    // The bytes go straight into ReceiveData, so no socket or server is needed for this variant.
    chat->ReceiveData(arrival);

    QVERIFY(guard);
    QTEST(Lines(chat->rtbChat), "lines");
    QTEST(Items(chat->lstUsers), "list");
    // Every arrival in the table ends in a terminator, so nothing may stay buffered and dispatch
    // must have finished.
    QVERIFY(chat->ReceiveBuffer.Buffer.isEmpty());
    QVERIFY(!chat->ReceiveBuffer.Dispatching);
    chat->GoBackToConnect(); // closes without ending the program
    // FlushDeletes runs the window's deferred deletion; only after it can the guard be expected to
    // be null.
    FlushDeletes();
    QVERIFY(!guard);
}

void TestClientProtocol::dispatchFromServer()
{
    QFETCH(QString, nickname);
    QFETCH(QStringList, listBefore);
    QFETCH(QByteArray, arrival);
    QFETCH(bool, booted);
    FakeServer server;
    // Stored in the member so that cleanup ends the client even when a check below fails.
    m_connect = std::make_unique<frmConnect>();
    frmChat *chat = ConnectClient(*m_connect, server, nickname);
    QVERIFY(chat);
    chat->txtPassword->setText(QString::fromLatin1(PASSWORD));
    chat->lstUsers->addItems(listBefore);
    const QStringList before = Lines(chat->rtbChat);
    // Each DataArrival emission's first argument is counted as bytes taken; summing them tells
    // when the whole arrival has been read, however many reads it took.
    QSignalSpy arrivals(chat->sckClient, &WinsockControl::DataArrival);

    server.Send(arrival);
    // Every byte sent has been taken from the socket and handled.
    QVERIFY(QTest::qWaitFor(
        [&] {
            qint64 taken = 0;
            for (const QList<QVariant> &event : arrivals)
                taken += event.at(0).toLongLong();
            return taken == arrival.size();
        },
        WAIT_MS));

    QFETCH(QStringList, lines);
    // Connecting has already written lines, so the expected lines are checked after that earlier
    // text.
    QCOMPARE(Lines(chat->rtbChat), before + lines);
    QTEST(Items(chat->lstUsers), "list");
    if (booted) {
        QCOMPARE(chat->SocketState(), 0);
        QVERIFY(server.WaitForPeerClosed());
    } else {
        QCOMPARE(chat->SocketState(), ModClient::STATE_CONNECTED);
    }
    QCOMPARE(server.Received(), QByteArray()); // the client never answers a packet
}

void TestClientProtocol::packetSplitAnywhereIsHandledOnce_data()
{
    QTest::addColumn<int>("at");
    const QByteArray packets = P("ENT", {"Bob"}) + P("ENT", {"Cy"});
    // One row for each split point from 1 to size − 1, which includes cuts inside a command, on a
    // separator and between the two packets.
    for (int at = 1; at < packets.size(); ++at)
        QTest::addRow("split at %d", at) << at;
}

void TestClientProtocol::packetSplitAnywhereIsHandledOnce()
{
    QFETCH(int, at);
    const QByteArray packets = P("ENT", {"Bob"}) + P("ENT", {"Cy"});
    ModClient::MyNickname = QStringLiteral("Ann");
    auto *chat = new frmChat;
    // The first half is kept in the receive buffer until the rest brings its terminator. Each ENT
    // must then be applied exactly once.
    chat->ReceiveData(packets.left(at));
    chat->ReceiveData(packets.mid(at));
    QCOMPARE(Lines(chat->rtbChat),
             (QStringList{"Bob has joined the room.", "Cy has joined the room."}));
    QCOMPARE(Items(chat->lstUsers), (QStringList{"Bob", "Cy"}));
    chat->GoBackToConnect();
    FlushDeletes();
}

void TestClientProtocol::noticeColours()
{
    ModClient::MyNickname = QStringLiteral("Ann");
    auto *chat = new frmChat;
    chat->txtPassword->setText(QString::fromLatin1(PASSWORD));
    // The four packets give six lines: the warning's two (0 and 1), the chat lines from "ann" (2)
    // and Bob (3), and the boot's two (4 and 5).
    chat->ReceiveData(P("WAR", {"Ann", ""}) + P("MSG", {"ann", Encrypt("hi", PASSWORD)}) +
                      P("MSG", {"Bob", Encrypt("hi", PASSWORD)}) + P("BOT", {"Ann", ""}));
    QCOMPARE(Lines(chat->rtbChat).size(), 6);
    QCOMPARE(ColorAtLine(chat->rtbChat, 0), ToQColor(COLOR_MAROON)); // the warning
    // The sender "ann" differs in case from MyNickname "Ann" yet still gets the own-message
    // colour.
    QCOMPARE(ColorAtLine(chat->rtbChat, 2), ToQColor(COLOR_NAVY));   // own nickname, any case
    QCOMPARE(ColorAtLine(chat->rtbChat, 3), ToQColor(COLOR_MAROON)); // somebody else
    QCOMPARE(ColorAtLine(chat->rtbChat, 4), ToQColor(COLOR_GREY));   // the boot notice
    chat->GoBackToConnect();
    FlushDeletes();
}

void TestClientProtocol::passwordIsReadAtEachPacket()
{
    ModClient::MyNickname = QStringLiteral("Ann");
    auto *chat = new frmChat;
    // The same packet, encrypted under "one", arrives twice. The first time the box holds "two"
    // and shows other text; after the box is set to "one" it shows "hello". So the key is read per
    // packet, not once at connect.
    const QByteArray packet = BuildChatPacket("Bob", Encrypt("hello", "one"), true);
    chat->txtPassword->setText(QStringLiteral("two"));
    chat->ReceiveData(packet);
    chat->txtPassword->setText(QStringLiteral("one"));
    chat->ReceiveData(packet);
    const QStringList lines = Lines(chat->rtbChat);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0) != QStringLiteral("Bob: hello"));
    QCOMPARE(lines.at(1), QStringLiteral("Bob: hello"));
    chat->GoBackToConnect();
    FlushDeletes();
}

QTEST_MAIN(TestClientProtocol)
#include "tst_clientprotocol.moc"
