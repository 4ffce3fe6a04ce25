// The per-connection dispatch loop when handlers let events run in the middle of a packet.
#include "PacketReader.h"

#include <QTest>

namespace {
QByteArray P(const QByteArray &Command, const QByteArray &Field)
{
    return BuildPacket(Command, {Field});
}

// One connection slot as the server keeps it: a reader and a generation that changes whenever the
// slot's connection ends or a new one takes the slot.
struct Slot {
    PacketReader Reader;
    int Generation = 0;
};
} // namespace

class TestPacketReader : public QObject {
    Q_OBJECT
private slots:
    void handlesEveryPacketInOrder();
    void dataArrivingInsideAHandlerIsQueued();
    void partialPacketArrivingInsideAHandlerWaits();
    void closedConnectionDropsTheRest();
    void reusedSlotNeverGetsTheOldPackets();
    void refusedPacketWaitsWithTheRest();
};

void TestPacketReader::handlesEveryPacketInOrder()
{
    Slot slot;
    QList<QByteArray> handled;
    auto lookup = [&] { return &slot.Reader; };
    auto handle = [&](const QByteArray &p) { handled << p; };
    FeedPackets(lookup, P("CON", "a") + P("MSG", "b").left(3), handle);
    FeedPackets(lookup, P("MSG", "b").mid(3), handle);
    QCOMPARE(handled, (QList<QByteArray>{"CON\x02" "a", "MSG\x02" "b"}));
    QVERIFY(!slot.Reader.Dispatching);
    QVERIFY(slot.Reader.Buffer.isEmpty());
}

// While packet 1 is being handled, packets 3 and 4 arrive for the same connection: the running loop
// handles them after packet 2, and the nested feed handles nothing itself.
void TestPacketReader::dataArrivingInsideAHandlerIsQueued()
{
    Slot slot;
    QList<QByteArray> handled;
    auto lookup = [&] { return &slot.Reader; };
    std::function<void(const QByteArray &)> handle = [&](const QByteArray &p) {
        handled << p;
        if (p.endsWith("1")) {
            const qsizetype before = handled.size();
            FeedPackets(lookup, P("MSG", "3") + P("MSG", "4"), handle);
            QCOMPARE(handled.size(), before); // queued, not handled here
        }
    };
    FeedPackets(lookup, P("MSG", "1") + P("MSG", "2"), handle);
    QCOMPARE(handled, (QList<QByteArray>{"MSG\x02" "1", "MSG\x02" "2", "MSG\x02" "3", "MSG\x02" "4"}));
    QVERIFY(!slot.Reader.Dispatching);
    QVERIFY(slot.Reader.Pending.isEmpty());
}

void TestPacketReader::partialPacketArrivingInsideAHandlerWaits()
{
    Slot slot;
    QList<QByteArray> handled;
    auto lookup = [&] { return &slot.Reader; };
    std::function<void(const QByteArray &)> handle = [&](const QByteArray &p) {
        handled << p;
        if (p.endsWith("1"))
            FeedPackets(lookup, QByteArray("MSG\x02" "2"), handle);
    };
    FeedPackets(lookup, P("MSG", "1"), handle);
    QCOMPARE(handled.size(), 1);
    QCOMPARE(slot.Reader.Buffer, QByteArray("MSG\x02" "2"));
    FeedPackets(lookup, QByteArray(1, PACKET_END), handle);
    QCOMPARE(handled, (QList<QByteArray>{"MSG\x02" "1", "MSG\x02" "2"}));
}

void TestPacketReader::closedConnectionDropsTheRest()
{
    std::optional<Slot> slot(std::in_place);
    QList<QByteArray> handled;
    auto lookup = [&]() -> PacketReader * { return slot ? &slot->Reader : nullptr; };
    auto handle = [&](const QByteArray &p) {
        handled << p;
        slot.reset(); // the connection's record is erased while its first packet is handled
    };
    FeedPackets(lookup, P("MSG", "1") + P("MSG", "2"), handle);
    QCOMPARE(handled, QList<QByteArray>{"MSG\x02" "1"});
}

// The connection on a slot closes while one of its packets is being handled, and a new connection
// takes the slot and sends its own packets, all inside that handler. The old loop must stop, and the
// new connection's packets are handled by its own loop, once each.
void TestPacketReader::reusedSlotNeverGetsTheOldPackets()
{
    Slot slot;
    QList<QPair<int, QByteArray>> handled; // generation at feed time, packet
    std::function<void(int, const QByteArray &)> feed;
    feed = [&](int generation, const QByteArray &data) {
        auto lookup = [&slot, generation]() -> PacketReader * {
            return slot.Generation == generation ? &slot.Reader : nullptr;
        };
        FeedPackets(lookup, data, [&, generation](const QByteArray &p) {
            handled << qMakePair(generation, p);
            if (p == "MSG\x02" "old1") {
                slot.Reader.Reset(); // closed
                ++slot.Generation;   // and taken by a new connection
                feed(slot.Generation, P("CON", "new") + P("MSG", "new1"));
            }
        });
    };
    feed(0, P("MSG", "old1") + P("MSG", "old2"));
    QCOMPARE(handled, (QList<QPair<int, QByteArray>>{
                          {0, "MSG\x02" "old1"}, {1, "CON\x02" "new"}, {1, "MSG\x02" "new1"}}));
    QVERIFY(!slot.Reader.Dispatching);

    feed(1, P("MSG", "new2")); // the new connection's reader still works afterwards
    QCOMPARE(handled.last(), qMakePair(1, QByteArray("MSG\x02" "new2")));
}

// A packet that may not be handled yet stays first in line; what arrives meanwhile queues behind
// it, and a later feed with nothing new goes on in order.
void TestPacketReader::refusedPacketWaitsWithTheRest()
{
    Slot slot;
    QList<QByteArray> handled;
    int allowed = 1;
    auto lookup = [&] { return &slot.Reader; };
    auto admit = [&](const QByteArray &) { return allowed > 0 ? (--allowed, true) : false; };
    auto handle = [&](const QByteArray &p) { handled << p; };
    FeedPackets(lookup, P("MSG", "1") + P("MSG", "2"), admit, handle);
    QCOMPARE(handled, QList<QByteArray>{"MSG\x02" "1"});
    QVERIFY(!slot.Reader.Dispatching);
    FeedPackets(lookup, P("MSG", "3") + QByteArray("MSG\x02" "4"), admit, handle);
    QCOMPARE(handled.size(), 1);
    QCOMPARE(slot.Reader.Pending, (QList<QByteArray>{"MSG\x02" "2", "MSG\x02" "3"}));

    allowed = 2;
    FeedPackets(lookup, QByteArray(1, PACKET_END), admit, handle);
    QCOMPARE(handled, (QList<QByteArray>{"MSG\x02" "1", "MSG\x02" "2", "MSG\x02" "3"}));
    allowed = 5;
    FeedPackets(lookup, QByteArray(), admit, handle);
    QCOMPARE(handled.last(), QByteArray("MSG\x02" "4"));
    QVERIFY(slot.Reader.Pending.isEmpty());
}

QTEST_APPLESS_MAIN(TestPacketReader)
#include "tst_packetreader.moc"
