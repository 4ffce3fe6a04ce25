// The plain and the escaped chat packet.
#include "ChatPacket.h"
#include "Protocol.h"

#include <QTest>

// Tests the chat-packet helpers: escaping of cipher bytes, building the MSG or MSGE packet, and
// reading a packet back after CutPackets.
class TestChatPacket : public QObject {
    Q_OBJECT
private slots:
    void everyByteValueRoundTrips();
    void escapedFormCarriesNoSeparatorOrTerminator();
    void buildChatPacket_data();
    void buildChatPacket();
    void unescapeRejectsMalformed_data();
    void unescapeRejectsMalformed();
    void readChatPacket_data();
    void readChatPacket();
};

void TestChatPacket::everyByteValueRoundTrips()
{
    // Each byte on its own: only 2, 4 and 0x10 grow to two bytes, and every byte comes back
    // unchanged after escape and unescape.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        const QByteArray escaped = EscapeCipherText(one);
        QCOMPARE(escaped.size(), (b == 2 || b == 4 || b == 0x10) ? 2 : 1);
        QCOMPARE(UnescapeCipherText(escaped), std::optional<QByteArray>(one));
    }
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    // All 256 values twice, so escapes sit next to each other and at both ends of the text.
    QCOMPARE(UnescapeCipherText(EscapeCipherText(all + all)), std::optional<QByteArray>(all + all));
}

void TestChatPacket::escapedFormCarriesNoSeparatorOrTerminator()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QByteArray escaped = EscapeCipherText(all);
    QVERIFY(!escaped.contains(FIELD_SEP));
    QVERIFY(!escaped.contains(PACKET_END));
}

void TestChatPacket::buildChatPacket_data()
{
    QTest::addColumn<QByteArray>("cipherText");
    QTest::addColumn<bool>("withTrailer");
    QTest::addColumn<QByteArray>("expected");
    // 16 bytes that include 0x00, 0x01, 0x10 and 0xFF but neither 2 nor 4. The explicit size keeps
    // the zero byte from ending the literal.
    const QByteArray clean("\x00\x01\x10\xff" "abcdefghijkl", 16);
    // With the trailer, the packet has a third field after the ciphertext; without it, the packet
    // ends right after field 2.
    QTest::newRow("clean ciphertext, client form: MSG byte for byte")
        << clean << true
        << QByteArray("MSG\x02" "ann\x02") + clean + QByteArray("\x02" "rpbjwk32700\x04");
    QTest::newRow("clean ciphertext, operator form: no field 3")
        << clean << false << QByteArray("MSG\x02" "ann\x02") + clean + QByteArray("\x04");
    // A 2 or a 4 in the ciphertext switches the command to MSGE and escapes 2, 4 and 0x10 alike,
    // so these 7 bytes become 10.
    QTest::newRow("separator and terminator: MSGE, escaped")
        << QByteArray("a\x02" "b\x04" "c\x10" "d", 7) << true
        << QByteArray("MSGE\x02" "ann\x02" "a\x10" "Bb\x10" "Dc\x10" "Pd\x02" "rpbjwk32700\x04");
    // A 0x10 with no 2 or 4 in the text keeps the plain MSG form, and the byte is left unescaped.
    QTest::newRow("0x10 alone needs no escape") << QByteArray("\x10", 1) << false
                                                << QByteArray("MSG\x02" "ann\x02\x10\x04");
}

void TestChatPacket::buildChatPacket()
{
    QFETCH(QByteArray, cipherText);
    QFETCH(bool, withTrailer);
    QFETCH(QByteArray, expected);
    const QByteArray packet = BuildChatPacket("ann", cipherText, withTrailer);
    QCOMPARE(packet, expected);

    // What a receiver cuts and reads gives back the ciphertext.
    QByteArray buffer;
    // Starting from an empty buffer, the one built packet comes out whole. ReadChatPacket then
    // gives back the nickname and the exact ciphertext, with any escape undone.
    const QList<QByteArray> packets = CutPackets(buffer, packet);
    QCOMPARE(packets.size(), 1);
    const auto chat = ReadChatPacket(packets.at(0));
    QVERIFY(chat);
    QCOMPARE(chat->Nickname, QByteArray("ann"));
    QCOMPARE(chat->CipherText, std::optional<QByteArray>(cipherText));
}

void TestChatPacket::unescapeRejectsMalformed_data()
{
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("escape at the end") << QByteArray("ab\x10");
    QTest::newRow("escape of an ordinary byte") << QByteArray("a\x10" "A");
    // After the escape byte only certain bytes may follow. A raw 2, an ordinary letter, a second
    // escape or the end of the text each make the whole text invalid.
    QTest::newRow("escape of a raw separator byte") << QByteArray("a\x10\x02");
    QTest::newRow("doubled escape") << QByteArray("\x10\x10");
}

void TestChatPacket::unescapeRejectsMalformed()
{
    QFETCH(QByteArray, escaped);
    QCOMPARE(UnescapeCipherText(escaped), std::nullopt);
}

void TestChatPacket::readChatPacket_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("nickname");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QByteArray>("cipherText");
    // Without a separator there is no nickname field, so the packet is not read at all.
    QTest::newRow("no separator") << QByteArray("MSGann") << false << 0 << QByteArray() << false
                                  << QByteArray();
    QTest::newRow("plain") << QByteArray("MSG\x02" "ann\x02" "xyz\x02" "rpbjwk32700") << true
                           << int(ChatFields::Plain) << QByteArray("ann") << true << QByteArray("xyz");
    // A missing field 2 still reads: the nickname is there, but there is no ciphertext.
    QTest::newRow("no field 2") << QByteArray("MSG\x02" "ann") << true << int(ChatFields::Plain)
                                << QByteArray("ann") << false << QByteArray();
    QTest::newRow("escaped") << QByteArray("MSGE\x02" "ann\x02" "x\x10" "By") << true
                             << int(ChatFields::Escaped) << QByteArray("ann") << true
                             << QByteArray("x\x02" "y");
    // In the MSGE form a bad escape rejects the whole packet, not just field 2.
    QTest::newRow("escaped, malformed") << QByteArray("MSGE\x02" "ann\x02" "x\x10") << false << 0
                                        << QByteArray() << false << QByteArray();
    QTest::newRow("another MSG word keeps field 2 as it stands")
        << QByteArray("MSGX\x02" "ann\x02" "x\x10") << true << int(ChatFields::Other)
        << QByteArray("ann") << true << QByteArray("x\x10");
}

void TestChatPacket::readChatPacket()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, read);
    QFETCH(int, form);
    QFETCH(QByteArray, nickname);
    QFETCH(bool, hasText);
    QFETCH(QByteArray, cipherText);
    const auto chat = ReadChatPacket(packet);
    QCOMPARE(bool(chat), read);
    if (!chat)
        return;
    QCOMPARE(int(chat->form), form);
    QCOMPARE(chat->Nickname, nickname);
    QCOMPARE(bool(chat->CipherText), hasText);
    if (hasText)
        QCOMPARE(*chat->CipherText, cipherText);
}

QTEST_APPLESS_MAIN(TestChatPacket)
#include "tst_chatpacket.moc"
