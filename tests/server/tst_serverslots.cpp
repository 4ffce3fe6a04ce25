// The choice of a socket slot up to the room's limit, and the user list text, without sockets.
#include "ModProtocol.h"
#include "ModServer.h"

#include <QTest>

using namespace ModServer;

namespace {
// A socket array of states only: true = closed, false = in use. Index 0 is the listener.
struct FakeSlots final : SocketSlots {
    // The one initial element is index 0, the listener, and it is never marked closed.
    std::vector<bool> closed{false};
    int UBound() const override { return int(closed.size()) - 1; }
    // at() throws on an index past UBound, so a lookup outside the array shows up as an error.
    bool IsClosed(int Index) const override { return closed.at(std::size_t(Index)); }
    // Only the next index past UBound may be created, and the new slot starts closed, as a fresh
    // socket would.
    bool Create(int Index) override
    {
        if (Index != int(closed.size()))
            return false;
        closed.push_back(true);
        return true;
    }
};

// Builds slots 0 to Upper, all in use, then marks the listed ones closed.
FakeSlots InUse(int Upper, std::initializer_list<int> ClosedOnes = {})
{
    FakeSlots array;
    array.closed.assign(std::size_t(Upper) + 1, false);
    for (int i : ClosedOnes)
        array.closed[std::size_t(i)] = true;
    return array;
}
} // namespace

class TestServerSlots : public QObject {
    Q_OBJECT
private slots:
    void allocate_data();
    void allocate();
    void fillsToTheLimitAndNoFurther();
    void sessionUpperBound();
    void buildUserList_data();
    void buildUserList();
};

void TestServerSlots::allocate_data()
{
    QTest::addColumn<int>("upper");
    QTest::addColumn<QList<int>>("closedOnes");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("upperAfter");
    QTest::newRow("first connection creates 1") << 0 << QList<int>{} << 1 << 1;
    QTest::newRow("1 closed is reused") << 1 << QList<int>{1} << 1 << 1;
    // The closed slot 2 is returned and nothing is created, so UBound stays 3.
    QTest::newRow("2 chosen among 1..3") << 3 << QList<int>{2} << 2 << 3;
    // With slots 2 and 4 closed, the lowest one wins whatever the order of the list.
    QTest::newRow("lowest closed first") << 5 << QList<int>{4, 2} << 2 << 5;
    QTest::newRow("all in use: a new one") << 3 << QList<int>{} << 4 << 4;
    QTest::newRow("the last index") << 32765 << QList<int>{} << 32766 << 32766;
    // Full means UBound is already 32766: 0 is returned and nothing is created.
    QTest::newRow("full") << 32766 << QList<int>{} << 0 << 32766;
    // Even at the limit, a closed slot is still reused.
    QTest::newRow("full but one closed") << 32766 << QList<int>{32766} << 32766 << 32766;
}

void TestServerSlots::allocate()
{
    QFETCH(int, upper);
    QFETCH(QList<int>, closedOnes);
    QFETCH(int, slot);
    QFETCH(int, upperAfter);
    // Marked after the call, which has the same effect as passing closedOnes to InUse.
    FakeSlots array = InUse(upper);
    for (int i : closedOnes)
        array.closed[std::size_t(i)] = true;
    QCOMPARE(AllocateSocketSlot(array), slot);
    QCOMPARE(array.UBound(), upperAfter);
}

void TestServerSlots::fillsToTheLimitAndNoFurther()
{
    // Starting at 32700 leaves only 66 allocations to reach the limit.
    FakeSlots array = InUse(32700); // each choice looks at every slot below it: start high
    for (int expected = 32701; expected <= MAX_SOCKET_INDEX; ++expected) {
        const int slot = AllocateSocketSlot(array);
        if (slot != expected)
            QFAIL(qPrintable(QString("got %1 for %2").arg(slot).arg(expected)));
        // The fake leaves a created slot closed, so the test marks it in use; otherwise the next
        // call would return the same slot again.
        array.closed[std::size_t(slot)] = false; // accepted
    }
    // Past the last index nothing is created and 0 is returned.
    QCOMPARE(AllocateSocketSlot(array), 0);
    QCOMPARE(array.UBound(), 32766);
    array.closed[100] = true; // one leaves
    // Once a slot below is closed again, it is found even though the array is full.
    QCOMPARE(AllocateSocketSlot(array), 100);
}

void TestServerSlots::sessionUpperBound()
{
    SessionTable.clear();
    // An empty table and a table with one entry both give 0, since index 0 holds no session.
    QCOMPARE(SessionUpperBound(), 0);
    SessionTable.resize(2);
    // Two entries give 1, that is, the size less one.
    QCOMPARE(SessionUpperBound(), 1);
    SessionTable.clear();
}

void TestServerSlots::buildUserList_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QList<QByteArray>>("nicknames"); // by index from 1; "-" = no live connection
    QTest::addColumn<QByteArray>("list");
    QTest::newRow("nobody else") << "Server" << QList<QByteArray>{} << QByteArray("Server");
    QTest::newRow("index order") << "Op" << QList<QByteArray>{"zed", "ann"}
                                 << QByteArray("Op\r\nzed\r\nann");
    QTest::newRow("not joined and closed left out")
        << "Op" << QList<QByteArray>{"", "-", "bob"} << QByteArray("Op\r\nbob");
    QTest::newRow("only an empty nickname") << "Server" << QList<QByteArray>{""} << QByteArray("Server");
    QTest::newRow("utf-8 operator") << QString::fromUtf8("J\xc3\xbcrgen") << QList<QByteArray>{"a"}
                                    << QByteArray("J\xc3\xbcrgen\r\na");
}

void TestServerSlots::buildUserList()
{
    QFETCH(QString, op);
    QFETCH(QList<QByteArray>, nicknames);
    QFETCH(QByteArray, list);
    ServerNickname = op;
    // Entry 0 stays default; entries start at index 1, as sessions do.
    SessionTable.assign(std::size_t(nicknames.size()) + 1, {});
    for (int i = 0; i < nicknames.size(); ++i) {
        ClientSession &s = SessionTable[std::size_t(i) + 1];
        // An entry with a RemoteIP counts as a live connection; "-" leaves the entry default, so
        // it is not live.
        if (nicknames[i] != "-") {
            s.RemoteIP = QStringLiteral("127.0.0.1");
            s.Nickname = nicknames[i];
        }
    }
    // Both the entry with an empty nickname and the default one are left out of the list.
    QCOMPARE(ModProtocol::BuildUserList(), list);
    // The table is global, so it is emptied before the next row; ServerNickname is set again by
    // each row.
    SessionTable.clear();
}

QTEST_MAIN(TestServerSlots)
#include "tst_serverslots.moc"
