// The pacing rule of one connection's input: a burst at once, then the steady rate, with nothing
// saved up over a pause.
#include "InputPace.h"

#include <QTest>

// Each packet: the time it comes (ms) and its size in bytes.
using Packets = QList<QPair<qint64, qsizetype>>;

class TestInputPace : public QObject {
    Q_OBJECT
private slots:
    void admits_data();
    void admits();
    void readyAtIsWhenTheRefusedPacketGoesThrough();
};

void TestInputPace::admits_data()
{
    // The rule: 100 ms a packet, 10 bytes a millisecond, a burst of 300 ms.
    QTest::addColumn<Packets>("packets");
    QTest::addColumn<QString>("admitted");
    QTest::newRow("burst of four, then held")
        << Packets{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {50, 0}} << "YYYYNN";
    QTest::newRow("steady rate after the burst")
        << Packets{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 0}, {150, 0}, {200, 0}} << "YYYYYNY";
    QTest::newRow("a pause saves nothing up")
        << Packets{{10000, 0}, {10000, 0}, {10000, 0}, {10000, 0}, {10000, 0}} << "YYYYN";
    QTest::newRow("long packets cost more")
        << Packets{{0, 2000}, {0, 0}, {0, 0}, {300, 0}} << "YYNY";
    QTest::newRow("one packet bigger than the burst goes, the next waits")
        << Packets{{0, 100000}, {0, 0}, {9000, 0}, {9799, 0}, {9800, 0}} << "YNNNY";
}

void TestInputPace::admits()
{
    QFETCH(Packets, packets);
    QFETCH(QString, admitted);
    const PacingRule rule{100, 10, 300};
    InputPace pace;
    QString got;
    for (const auto &[time, bytes] : packets)
        got += pace.Admit(rule, time, bytes) ? 'Y' : 'N';
    QCOMPARE(got, admitted);
}

void TestInputPace::readyAtIsWhenTheRefusedPacketGoesThrough()
{
    const PacingRule rule{100, 10, 300};
    InputPace pace;
    while (pace.Admit(rule, 1000, 55)) {
    }
    const qint64 ready = pace.ReadyAt(rule);
    QVERIFY(ready > 1000);
    QVERIFY(!pace.Admit(rule, ready - 1, 55));
    QVERIFY(pace.Admit(rule, ready, 55));

    const PacingRule off{0, 10, 300};
    InputPace unpaced;
    for (int i = 0; i < 1000; ++i)
        QVERIFY(unpaced.Admit(off, 0, 1 << 20));
}

QTEST_APPLESS_MAIN(TestInputPace)
#include "tst_inputpace.moc"
