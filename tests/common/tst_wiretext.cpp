// Turning received bytes into text on screen.
#include "WireText.h"

#include <QTest>

// Each _data slot fills a table with one row per case; QtTest runs the matching slot once per row,
// fetching the columns by name.
class TestWireText : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void displayChatText_data();
    void displayChatText();
};

void TestWireText::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("ann") << QStringLiteral("ann");
    QTest::newRow("utf-8") << QByteArray("J\xc3\xbcrgen") << QStringLiteral(u"J\u00fcrgen");
    QTest::newRow("utf-8 outside the BMP") << QByteArray("\xf0\x9f\x98\x80")
                                           << QString::fromUcs4(U"\U0001F600", 1);
    // The same text is expected from valid UTF-8 and from a lone Latin-1 byte, so decoding falls
    // back rather than putting in replacement characters.
    QTest::newRow("latin-1 byte") << QByteArray("J\xfcrgen") << QStringLiteral(u"J\u00fcrgen");
    // Bytes that are not valid UTF-8 each become the code point of the same value instead of being
    // replaced.
    QTest::newRow("sequence cut short") << QByteArray("a\xc3") << QStringLiteral(u"a\u00c3");
    QTest::newRow("overlong form read byte by byte")
        << QByteArray("\xc0\xaf") << QStringLiteral(u"\u00c0\u00af");
    QTest::newRow("encoded surrogate read byte by byte")
        << QByteArray("\xed\xa0\x80") << QStringLiteral(u"\u00ed\u00a0\u0080");
    // Decoding alone keeps control bytes; only DisplayChatText marks them.
    QTest::newRow("control bytes kept") << QByteArray("a\rb", 3) << QStringLiteral("a\rb");
}

void TestWireText::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(DecodeWireText(bytes), text);
}

void TestWireText::displayChatText_data()
{
    QTest::addColumn<QByteArray>("decrypted");
    QTest::addColumn<QString>("shown");
    // The trailing NULs are dropped. The explicit length is needed because a literal with NULs
    // would otherwise end at the first one.
    QTest::newRow("fill dropped") << QByteArray("hello\0\0\0", 8) << QStringLiteral("hello");
    QTest::newRow("all fill") << QByteArray(16, '\0') << QString();
    // Only the trailing run is fill: a NUL followed by text is marked with U+FFFD, while the final
    // one is dropped.
    QTest::newRow("inner NUL marked") << QByteArray("a\0b\0", 4) << QStringLiteral(u"a\ufffdb");
    QTest::newRow("line breaks marked") << QByteArray("a\r\nb") << QStringLiteral(u"a\ufffd\ufffdb");
    QTest::newRow("separator and terminator marked")
        << QByteArray("\x02\x04") << QStringLiteral(u"\ufffd\ufffd");
    // Marking acts on decoded text: this byte is not valid UTF-8, becomes a C1 control through the
    // byte-by-byte reading, and is then marked.
    QTest::newRow("C1 control after decoding marked")
        << QByteArray("\x85") << QStringLiteral(u"\ufffd");
    QTest::newRow("unicode line separator marked")
        << QByteArray("a\xe2\x80\xa8" "b") << QStringLiteral(u"a\ufffdb");
    // Blanks at either end are not trimmed.
    QTest::newRow("blanks kept") << QByteArray("  hi  ") << QStringLiteral("  hi  ");
    QTest::newRow("utf-8 kept") << QByteArray("gr\xc3\xbc\xc3\x9f") << QStringLiteral(u"gr\u00fc\u00df");
}

void TestWireText::displayChatText()
{
    QFETCH(QByteArray, decrypted);
    QFETCH(QString, shown);
    QCOMPARE(DisplayChatText(decrypted), shown);
}

QTEST_APPLESS_MAIN(TestWireText)
#include "tst_wiretext.moc"
