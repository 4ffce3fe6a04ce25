// Packet building and splitting, and the reassembly of packets from what arrives.
#include "Protocol.h"

#include <QTest>

using Packets = QList<QByteArray>;

namespace {
// Readable fixtures: '|' stands for FIELD_SEP and '#' for PACKET_END.
QByteArray W(const char *Text)
{
    // Only the two marker characters are replaced, and every other byte passes through as written,
    // so a fixture can carry raw field bytes such as \x01\xff. A '|' or '#' meant as data cannot
    // be written this way.
    QByteArray bytes(Text);
    bytes.replace('|', FIELD_SEP);
    bytes.replace('#', PACKET_END);
    return bytes;
}
} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void constants();
    void buildPacket_data();
    void buildPacket();
    void splitPacket_data();
    void splitPacket();
    void cutPackets_data();
    void cutPackets();
    void cutPacketsSplitAnywhere();
    void cutPacketsKeepsBinaryFields();
};

// Every fixture built with W depends on these two byte values, and CHAT_TRAILER is pinned here so
// the chat rows below can spell it out.
void TestProtocol::constants()
{
    QCOMPARE(int(FIELD_SEP), 2);
    QCOMPARE(int(PACKET_END), 4);
    QCOMPARE(QByteArray(CHAT_TRAILER), QByteArray("rpbjwk32700"));
}

void TestProtocol::buildPacket_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Packets>("fields");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("con") << QByteArray("CON") << Packets{"ann"} << W("CON|ann#");
    // An empty field still adds its separator, so "LEA|#" differs from the no-field form "XYZ#": a
    // packet has one FIELD_SEP per field.
    QTest::newRow("empty field keeps its separator") << QByteArray("LEA") << Packets{""} << W("LEA|#");
    QTest::newRow("two fields") << QByteArray("BOT") << Packets{"bob", "go"} << W("BOT|bob|go#");
    QTest::newRow("no fields") << QByteArray("XYZ") << Packets{} << W("XYZ#");
    // Field bytes are copied raw, and the trailer is appended as an ordinary last field.
    QTest::newRow("client chat") << QByteArray("MSG") << Packets{"ann", "\x01\xff", CHAT_TRAILER}
                                 << W("MSG|ann|\x01\xff|rpbjwk32700#");
}

void TestProtocol::buildPacket()
{
    QFETCH(QByteArray, command);
    QFETCH(Packets, fields);
    QFETCH(QByteArray, expected);
    QCOMPARE(BuildPacket(command, fields), expected);
}

void TestProtocol::splitPacket_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("hasFields");
    QTest::addColumn<Packets>("pieces");
    // With no separator, SplitPacket returns the whole packet as its only piece and HasFields is
    // false.
    QTest::newRow("no separator") << W("CONann") << false << Packets{"CONann"};
    QTest::newRow("one field") << W("CON|ann") << true << Packets{"CON", "ann"};
    QTest::newRow("empty field") << W("LEA|") << true << Packets{"LEA", ""};
    // Fields are not escaped, so a separator byte inside a field splits it: "ab|cd" comes back as
    // two pieces and the list is one longer than the fields that were built.
    QTest::newRow("separator inside a field reads as two")
        << W("MSG|ann|ab|cd|rpbjwk32700") << true << Packets{"MSG", "ann", "ab", "cd", "rpbjwk32700"};
}

void TestProtocol::splitPacket()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, hasFields);
    QFETCH(Packets, pieces);
    QCOMPARE(HasFields(packet), hasFields);
    QCOMPARE(SplitPacket(packet), pieces);
    // CommandOf is checked against the first three bytes in every row, including "CONann", which
    // has no separator after them.
    QCOMPARE(CommandOf(packet), packet.left(3));
}

void TestProtocol::cutPackets_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<Packets>("packets");
    QTest::addColumn<QByteArray>("bufferAfter");

    // CutPackets appends the arrival to the buffer, returns each complete packet without its
    // terminator, in order, and leaves the unterminated rest in the buffer.
    QTest::newRow("one whole packet") << W("") << W("CON|ann#") << Packets{W("CON|ann")} << W("");
    QTest::newRow("two packets in one piece, in order")
        << W("") << W("ENT|bob#LST|op\r\nbob#") << Packets{W("ENT|bob"), W("LST|op\r\nbob")} << W("");
    QTest::newRow("no terminator yet") << W("") << W("CON|an") << Packets{} << W("CON|an");
    QTest::newRow("first piece had no terminator at all")
        << W("CON|an") << W("n#") << Packets{W("CON|ann")} << W("");
    QTest::newRow("ends with part of a packet")
        << W("") << W("CON|ann#MSG|a") << Packets{W("CON|ann")} << W("MSG|a");
    QTest::newRow("tail completed, next begun")
        << W("MSG|a") << W("nn|x#EN") << Packets{W("MSG|ann|x")} << W("EN");
    // Consecutive terminators enclose empty packets, which produce nothing.
    QTest::newRow("only terminators") << W("") << W("####") << Packets{} << W("");
    // The rows from here show the length rule: "", "ab" and "MSG", of three bytes or fewer, are
    // dropped, while "MSG|" and "XYZW", of four bytes, are kept whether or not a separator follows
    // the command.
    QTest::newRow("bare command dropped") << W("") << W("MSG#") << Packets{} << W("");
    QTest::newRow("command and separator kept") << W("") << W("MSG|#") << Packets{W("MSG|")} << W("");
    QTest::newRow("short pieces dropped, others kept")
        << W("") << W("ab#CON|x##XYZW#") << Packets{W("CON|x"), W("XYZW")} << W("");
    QTest::newRow("lower case is still cut (dispatch drops it)")
        << W("") << W("msg|a|b#") << Packets{W("msg|a|b")} << W("");
    QTest::newRow("empty arrival leaves the buffer") << W("CON|a") << W("") << Packets{} << W("CON|a");
}

void TestProtocol::cutPackets()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QByteArray, received);
    QFETCH(Packets, packets);
    QFETCH(QByteArray, bufferAfter);
    // The buffer is changed in place, so both the result and what remains in the buffer are
    // checked.
    QCOMPARE(CutPackets(buffer, received), packets);
    QCOMPARE(buffer, bufferAfter);
}

// A stream of two packets, cut into two arrivals at every possible position, gives the same two
// packets exactly once, each as soon as its terminator has arrived.
void TestProtocol::cutPacketsSplitAnywhere()
{
    // The middle field's \x02 is FIELD_SEP itself; CutPackets looks only for PACKET_END, so the
    // byte stays inside the second packet.
    const QByteArray stream = W("CON|ann#MSG|ann|\x02\x10\xff|rpbjwk32700#");
    const qsizetype firstEnd = stream.indexOf(PACKET_END);
    // The cut runs up to and including the stream size, so an empty first arrival and an empty
    // second arrival are both covered.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        QByteArray buffer;
        const Packets first = CutPackets(buffer, stream.left(cut));
        const Packets second = CutPackets(buffer, stream.mid(cut));
        QCOMPARE(first + second, (Packets{W("CON|ann"), W("MSG|ann|\x02\x10\xff|rpbjwk32700")}));
        // Worked example: "CON|ann" is 7 bytes, so firstEnd is 7. Cut 7 leaves the terminator in
        // the second arrival and the first gives 0 packets; cut 8 gives 1. Only cut equal to the
        // stream size gives both packets in the first arrival.
        QCOMPARE(first.size(), cut > firstEnd ? (cut == stream.size() ? 2 : 1) : 0);
        QVERIFY2(buffer.isEmpty(), qPrintable(QString::number(cut)));
    }
}

// Every byte value but the terminator crosses unchanged, the NUL byte included.
void TestProtocol::cutPacketsKeepsBinaryFields()
{
    QByteArray field;
    // Skipping PACKET_END leaves 255 bytes, among them NUL and FIELD_SEP.
    for (int b = 0; b < 256; ++b)
        if (b != PACKET_END)
            field += char(b);
    QByteArray buffer;
    const Packets packets = CutPackets(buffer, BuildPacket("MSG", {"x", field}));
    QCOMPARE(packets.size(), 1);
    // The expected packet is concatenated by hand rather than built with BuildPacket, so it does
    // not depend on the code under test.
    QCOMPARE(packets.at(0), QByteArray("MSG") + FIELD_SEP + "x" + FIELD_SEP + field);
}

QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
