// The transcript lines and the user-list removal that fix the room's look.
#include "ModGeneral.h"

#include <QAbstractTextDocumentLayout>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace ModGeneral;

namespace {
// One run of the transcript as the user sees it.
struct Run {
    QString Text;
    bool Bold;
    // Stored as Rgb24 rather than QColor, so only red, green and blue take part in the comparison
    // below.
    Rgb24 Color;
    // Lets QCOMPARE compare whole QList<Run> values item by item; every field must match, so a run
    // with the right text but the wrong weight or colour fails.
    bool operator==(const Run &o) const
    {
        return Text == o.Text && Bold == o.Bold && Color == o.Color;
    }
};

// Packs only the three channels through RGB, so the alpha and colour spec of a brush read back
// from a format drop out before it is compared with the module's colour constants.
Rgb24 ToRgb24(const QColor &c)
{
    return RGB(c.red(), c.green(), c.blue());
}

// The runs of every block (line breaks do not show as runs).
QList<Run> RunsOf(QTextEdit &rtb)
{
    QList<Run> runs;
    // A fragment never crosses a block, so text split by a line break gives separate runs:
    // "one\ntwo" yields a run "one" and a run "two". The empty block after the last line adds no
    // run.
    for (QTextBlock block = rtb.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            // Bold counts only when the weight is exactly QFont::Bold; any other weight is read as
            // not bold.
            runs.append({fragment.text(), f.fontWeight() == QFont::Bold,
                         ToRgb24(f.foreground().color())});
        }
    }
    return runs;
}

// Every run in Tahoma 9, neither italic nor underlined.
bool FontsRight(QTextEdit &rtb)
{
    for (QTextBlock block = rtb.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // The family list must be exactly the one name, so an extra fallback family also
            // fails. The first wrong fragment returns false; a document with no fragments passes.
            if (f.fontFamilies().toStringList() != QStringList{"Tahoma"} ||
                f.fontPointSize() != 9 || f.fontItalic() || f.fontUnderline())
                return false;
        }
    return true;
}
} // namespace

// Registers Run with the meta-type system so QList<Run> can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(Run)
using Runs = QList<Run>;

class TestModGeneral : public QObject {
    Q_OBJECT
private slots:
    void init();
    void colorValues();
    void lines_data();
    void lines();
    void ownNicknameReadAtEachCall();
    void textIsNeverHtml();
    void appendAfterClearStartsAtTop();
    void wrongKindOfTargetDoesNothing();
    void removeListEntry_data();
    void removeListEntry();
    void transcriptKeepsNewestLines_data();
    void transcriptKeepsNewestLines();
    void transcriptCutWaitsForATenthMore();
    void transcriptCapAtItsRealSize();
    void wrapPoints_data();
    void wrapPoints();
    void longUnbrokenLineIsLaidOutAndKept();

private:
    // Read by the lambda installed in init, so assigning it in the middle of a test changes which
    // nickname counts as the user's own for every later append.
    QString own = QStringLiteral("Server");
};

// QTest calls init before each test function and each data row, so a cap or nickname changed by
// one test never reaches the next.
void TestModGeneral::init()
{
    own = QStringLiteral("Server");
    // Captures this rather than a copy of the string, so the source returns the current value of
    // own each time it is asked.
    SetLocalNicknameSource([this] { return own; });
    SetTranscriptMaxLines(TRANSCRIPT_MAX_LINES);
}

void TestModGeneral::colorValues()
{
    // Pins the exact numeric value of each colour constant, so a change to any of them fails here
    // before the line tests.
    QCOMPARE(COLOR_NAVY, 8388608u);
    QCOMPARE(COLOR_MAROON, 128u);
    QCOMPARE(COLOR_GREEN, 32768u);
    QCOMPARE(COLOR_GREY, 8421504u);
    QCOMPARE(COLOR_BLACK, 0u);
}

void TestModGeneral::lines_data()
{
    // Selects which append call lines() makes for the row; second is used only by the chat kind.
    QTest::addColumn<int>("kind"); // 0 AppendLine, 1 presence joined, 2 presence left, 3 chat
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<Runs>("runs");

    QTest::newRow("system line") << 0 << "> Server started." << QString() << "> Server started.\n"
                                 << Runs{{"> Server started.", false, COLOR_GREEN}};
    // An empty string still adds a line break but no fragment, so the plain text is "\n" and there
    // are no runs.
    QTest::newRow("empty system line") << 0 << QString() << QString() << "\n" << Runs{};
    // A CR LF pair becomes a single line break, and both halves keep the line's colour.
    QTest::newRow("system line with CR LF inside")
        << 0 << "one\r\ntwo" << QString() << "one\ntwo\n"
        << Runs{{"one", false, COLOR_GREEN}, {"two", false, COLOR_GREEN}};
    // A lone CR also becomes a line break, leaving the text around it as two green runs.
    QTest::newRow("system line with a lone CR inside")
        << 0 << "> You have been warned! : \r more" << QString() << "> You have been warned! : \n more\n"
        << Runs{{"> You have been warned! : ", false, COLOR_GREEN}, {" more", false, COLOR_GREEN}};
    QTest::newRow("other joins") << 1 << "Alice" << QString() << "Alice has joined the room.\n"
                                 << Runs{{"Alice ", true, COLOR_MAROON},
                                         {"has joined the room.", false, COLOR_GREEN}};
    // The own nickname is matched without regard to case: "SERVER" against "Server" is shown in
    // navy, while "Serverx" below differs by one character and stays maroon.
    QTest::newRow("own joins, other case") << 1 << "SERVER" << QString()
                                           << "SERVER has joined the room.\n"
                                           << Runs{{"SERVER ", true, COLOR_NAVY},
                                                   {"has joined the room.", false, COLOR_GREEN}};
    QTest::newRow("own leaves, lower case") << 2 << "server" << QString()
                                            << "server has left the room.\n"
                                            << Runs{{"server ", true, COLOR_NAVY},
                                                    {"has left the room.", false, COLOR_GREY}};
    // Even an empty name gets its bold run, made of just the separating space.
    QTest::newRow("empty name leaves") << 2 << QString() << QString() << " has left the room.\n"
                                       << Runs{{" ", true, COLOR_MAROON},
                                               {"has left the room.", false, COLOR_GREY}};
    QTest::newRow("other chats") << 3 << "Serverx" << "hello" << "Serverx: hello\n"
                                 << Runs{{"Serverx: ", true, COLOR_MAROON}, {"hello", false, COLOR_BLACK}};
    QTest::newRow("own chats") << 3 << "Server" << "hi there" << "Server: hi there\n"
                               << Runs{{"Server: ", true, COLOR_NAVY}, {"hi there", false, COLOR_BLACK}};
    QTest::newRow("empty nickname chats") << 3 << QString() << "x" << ": x\n"
                                          << Runs{{": ", true, COLOR_MAROON}, {"x", false, COLOR_BLACK}};
}

void TestModGeneral::lines()
{
    QFETCH(int, kind);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, plainText);
    QFETCH(Runs, runs);
    // A fresh widget for each row, so every row starts from an empty document.
    QTextEdit rtb;
    switch (kind) {
    case 0: AppendLine(&rtb, COLOR_GREEN, first); break;
    case 1: AppendPresenceLine(&rtb, first, true); break;
    case 2: AppendPresenceLine(&rtb, first, false); break;
    case 3: AppendChatLine(&rtb, first, second); break;
    }
    QCOMPARE(rtb.toPlainText(), plainText);
    QCOMPARE(RunsOf(rtb), runs);
    QVERIFY(FontsRight(rtb));
}

void TestModGeneral::ownNicknameReadAtEachCall()
{
    QTextEdit rtb;
    AppendChatLine(&rtb, "ann", "1");
    own = "Ann";
    AppendChatLine(&rtb, "ann", "2");
    const Runs runs = RunsOf(rtb);
    // Each chat line gives two runs, so indexes 0 and 2 are the name runs of the first and second
    // lines; only the second follows own being set to "Ann".
    QCOMPARE(runs.at(0), (Run{"ann: ", true, COLOR_MAROON}));
    QCOMPARE(runs.at(2), (Run{"ann: ", true, COLOR_NAVY}));
}

void TestModGeneral::textIsNeverHtml()
{
    QTextEdit rtb;
    // Markup in the name and text must come out literally; had it been read as HTML, the tags
    // would vanish from the plain text.
    AppendChatLine(&rtb, "<b>x</b>", "<i>&amp;</i>");
    QCOMPARE(rtb.toPlainText(), QStringLiteral("<b>x</b>: <i>&amp;</i>\n"));
}

void TestModGeneral::appendAfterClearStartsAtTop()
{
    QTextEdit rtb;
    AppendChatLine(&rtb, "Alice", "one");
    // After clearing, the next line must start on the first block, with no empty line left above
    // it.
    rtb.setPlainText(QString());
    AppendLine(&rtb, COLOR_MAROON, "two");
    QCOMPARE(rtb.toPlainText(), QStringLiteral("two\n"));
    QCOMPARE(RunsOf(rtb), (Runs{{"two", false, COLOR_MAROON}}));
    QVERIFY(FontsRight(rtb));
}

void TestModGeneral::wrongKindOfTargetDoesNothing()
{
    // A QLineEdit, a QListWidget and a null pointer are all the wrong target for the append calls,
    // which must leave them unchanged.
    QLineEdit box("keep");
    QListWidget list;
    list.addItem("Alice");
    AppendLine(&box, COLOR_GREEN, "x");
    AppendPresenceLine(&list, "x", true);
    AppendChatLine(nullptr, "x", "y");
    QCOMPARE(box.text(), QStringLiteral("keep"));
    QCOMPARE(list.count(), 1);

    QTextEdit rtb;
    rtb.setPlainText("Alice");
    // Likewise RemoveListEntry must leave a QTextEdit's text alone.
    RemoveListEntry(&rtb, "Alice", true);
    RemoveListEntry(nullptr, "Alice", true);
    QCOMPARE(rtb.toPlainText(), QStringLiteral("Alice"));
}

void TestModGeneral::removeListEntry_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("removeAll");
    QTest::addColumn<QStringList>("left");
    // "Alice" and "alice" differ only in case, so "ALICE" matches both; without removeAll, only
    // the first, "Alice", goes.
    const QStringList three{"Alice", "alice", "Bob"};
    QTest::newRow("first match only") << three << "ALICE" << false << QStringList{"alice", "Bob"};
    QTest::newRow("every match") << three << "ALICE" << true << QStringList{"Bob"};
    QTest::newRow("no match") << three << "Carol" << true << three;
    // Three matches in a row must all be removed; a loop that stepped forward after each removal
    // would skip the neighbour that moved into its place.
    QTest::newRow("adjacent matches all go") << QStringList{"x", "X", "x", "y"} << "x" << true
                                             << QStringList{"y"};
    // An empty entry matches empty items, and without removeAll only the first of the two goes.
    QTest::newRow("empty entry") << QStringList{"", "a", ""} << "" << false << QStringList{"a", ""};
}

void TestModGeneral::removeListEntry()
{
    QFETCH(QStringList, items);
    QFETCH(QString, entry);
    QFETCH(bool, removeAll);
    QFETCH(QStringList, left);

    QListWidget list; // unsorted, so the order of the table is the order of the list
    list.addItems(items);
    RemoveListEntry(&list, entry, removeAll);
    QStringList listLeft;
    for (int i = 0; i < list.count(); ++i)
        listLeft << list.item(i)->text();
    QCOMPARE(listLeft, left);

    // The same row is run against a QComboBox, so both kinds of list must give the same result.
    QComboBox combo;
    combo.addItems(items);
    RemoveListEntry(&combo, entry, removeAll);
    QStringList comboLeft;
    for (int i = 0; i < combo.count(); ++i)
        comboLeft << combo.itemText(i);
    QCOMPARE(comboLeft, left);
}

void TestModGeneral::transcriptKeepsNewestLines_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("appended"); // lines 0 .. appended-1, kinds in turn
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<Runs>("runs");
    // Chat lines in this table always use "ann", which is not own, so their name run is maroon.
    const Run chat3{"ann: ", true, COLOR_MAROON};
    QTest::newRow("under the cap") << 3 << 2 << "line 0\nann has joined the room.\n"
                                   << Runs{{"line 0", false, COLOR_GREEN},
                                           {"ann ", true, COLOR_MAROON},
                                           {"has joined the room.", false, COLOR_GREEN}};
    QTest::newRow("exactly at the cap")
        << 3 << 3 << "line 0\nann has joined the room.\nann: 2\n"
        << Runs{{"line 0", false, COLOR_GREEN}, {"ann ", true, COLOR_MAROON},
                {"has joined the room.", false, COLOR_GREEN}, chat3, {"2", false, COLOR_BLACK}};
    QTest::newRow("one past: the first leaves")
        << 3 << 4 << "ann has joined the room.\nann: 2\nline 3\n"
        << Runs{{"ann ", true, COLOR_MAROON}, {"has joined the room.", false, COLOR_GREEN},
                chat3, {"2", false, COLOR_BLACK}, {"line 3", false, COLOR_GREEN}};
    QTest::newRow("many past, formats kept")
        << 2 << 9 << "ann has joined the room.\nann: 8\n"
        << Runs{{"ann ", true, COLOR_MAROON}, {"has joined the room.", false, COLOR_GREEN}, chat3,
                {"8", false, COLOR_BLACK}};
    // The last of six appends is i=5, a chat since 5 % 3 == 2, so it is all that stays.
    QTest::newRow("cap of one") << 1 << 6 << "ann: 5\n"
                                << Runs{chat3, {"5", false, COLOR_BLACK}};
    // A cap of 0 turns trimming off, so all four lines stay.
    QTest::newRow("no cap keeps all") << 0 << 4
                                      << "line 0\nann has joined the room.\nann: 2\nline 3\n"
                                      << Runs{{"line 0", false, COLOR_GREEN},
                                              {"ann ", true, COLOR_MAROON},
                                              {"has joined the room.", false, COLOR_GREEN}, chat3,
                                              {"2", false, COLOR_BLACK},
                                              {"line 3", false, COLOR_GREEN}};
}

void TestModGeneral::transcriptKeepsNewestLines()
{
    QFETCH(int, cap);
    QFETCH(int, appended);
    QFETCH(QString, plainText);
    QFETCH(Runs, runs);
    // Set before the widget is made; init puts back the default for the next row.
    SetTranscriptMaxLines(cap);
    QTextEdit rtb;
    for (int i = 0; i < appended; ++i) {
        switch (i % 3) {
        case 0: AppendLine(&rtb, COLOR_GREEN, QStringLiteral("line %1").arg(i)); break;
        case 1: AppendPresenceLine(&rtb, "ann", true); break;
        case 2: AppendChatLine(&rtb, "ann", QString::number(i)); break;
        }
    }
    QCOMPARE(rtb.toPlainText(), plainText);
    QCOMPARE(RunsOf(rtb), runs);
    QVERIFY(FontsRight(rtb));
}

void TestModGeneral::transcriptCutWaitsForATenthMore()
{
    SetTranscriptMaxLines(20);
    QTextEdit rtb;
    for (int i = 0; i < 22; ++i)
        AppendLine(&rtb, COLOR_GREEN, QString::number(i));
    // blockCount counts the empty block after the last line break, hence the minus one. 22 is 20
    // plus 20/10, so nothing has been cut yet.
    QCOMPARE(rtb.document()->blockCount() - 1, 22); // up to a tenth above the cap
    QCOMPARE(rtb.document()->firstBlock().text(), QStringLiteral("0"));
    // The 23rd line passes the allowance, and the document drops back to 20 lines: the 23 - 20 = 3
    // oldest lines, "0" to "2", go.
    AppendChatLine(&rtb, "ann", "22");
    QCOMPARE(rtb.document()->blockCount() - 1, 20); // back to the cap, newest kept
    QCOMPARE(rtb.document()->firstBlock().text(), QStringLiteral("3"));
    // lastBlock is the empty trailing block, so the block before it holds the newest line.
    QCOMPARE(rtb.document()->lastBlock().previous().text(), QStringLiteral("ann: 22"));
    const Runs runs = RunsOf(rtb);
    // The trim keeps formats: the first run left is still green and the chat text still black.
    QCOMPARE(runs.first(), (Run{"3", false, COLOR_GREEN}));
    QCOMPARE(runs.last(), (Run{"22", false, COLOR_BLACK}));
    QVERIFY(FontsRight(rtb));
}

void TestModGeneral::transcriptCapAtItsRealSize()
{
    // Pins the default cap at 10000, which init restores through SetTranscriptMaxLines.
    QCOMPARE(TRANSCRIPT_MAX_LINES, 10000);
    QCOMPARE(TranscriptMaxLines(), TRANSCRIPT_MAX_LINES);
    QTextEdit rtb;
    // 10000 + 10000/10 = 11000 lines, the most the document holds before a trim.
    const int highest = TRANSCRIPT_MAX_LINES + TRANSCRIPT_MAX_LINES / 10;
    for (int i = 0; i < highest; ++i)
        AppendLine(&rtb, COLOR_GREEN, QString::number(i));
    const QTextDocument *document = rtb.document();
    // 11000 lines plus the empty trailing block gives 11001 blocks.
    QCOMPARE(document->blockCount(), highest + 1); // the empty block after the last line
    AppendLine(&rtb, COLOR_GREEN, QString::number(highest));
    QCOMPARE(document->blockCount(), TRANSCRIPT_MAX_LINES + 1);
    QCOMPARE(document->firstBlock().text(), QString::number(highest + 1 - TRANSCRIPT_MAX_LINES));
    QCOMPARE(document->lastBlock().previous().text(), QString::number(highest));
}

void TestModGeneral::wrapPoints_data()
{
    // U+200B, the zero-width space that WithWrapPoints inserts as a break opportunity.
    const QChar z(0x200B);
    const QString a128(LONGEST_UNBROKEN_STRETCH, 'a');
    const QString b128(LONGEST_UNBROKEN_STRETCH, 'b');
    const QString smile = QString::fromUcs4(U"\U0001F600");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short words unchanged") << "hello world" << "hello world";
    QTest::newRow("a stretch of exactly the limit") << a128 << a128;
    // One character past the limit gets a zero-width space placed in front of it.
    QTest::newRow("one more than the limit") << a128 + "b" << a128 + z + "b";
    // The count starts again after each inserted break, so two full stretches get one break each.
    QTest::newRow("every stretch of the limit") << a128 + b128 + "c" << a128 + z + b128 + z + "c";
    // A space or a tab ends a stretch, so no break is added even though both sides reach the
    // limit.
    QTest::newRow("white space starts afresh") << a128 + " " + b128 << a128 + " " + b128;
    QTest::newRow("a tab too") << a128 + "\t" + b128 << a128 + "\t" + b128;
    // The break falls after the first emoji, never between the two UTF-16 halves of a surrogate
    // pair.
    QTest::newRow("surrogate pair kept whole")
        << QString(LONGEST_UNBROKEN_STRETCH - 1, 'a') + smile + smile
        << QString(LONGEST_UNBROKEN_STRETCH - 1, 'a') + smile + z + smile;
}

void TestModGeneral::wrapPoints()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(WithWrapPoints(text), shown);
    // Nothing but the zero-width spaces is added: taking them out gives the text back.
    QString back = WithWrapPoints(text);
    // Removing every zero-width space must give back the input, so nothing else may be added,
    // dropped or reordered.
    back.remove(QChar(0x200B));
    QCOMPARE(back, text);
}

// A whole long message without a place to wrap reaches the transcript, every character of it.
void TestModGeneral::longUnbrokenLineIsLaidOutAndKept()
{
    QTextEdit rtb;
    // Sized and shown so the text is laid out at a real width; the repaint below forces that
    // layout and painting to happen.
    rtb.resize(400, 300);
    rtb.show();
    QString text;
    // 100000 characters with no space, so any wrap points must come from WithWrapPoints.
    for (int i = 0; i < 100000; ++i)
        text += QChar(u"\u00e9\u00bf\u00d0\u00fe"[i % 4]);
    AppendChatLine(&rtb, "ann", text);
    rtb.viewport()->repaint();
    QString shown = rtb.toPlainText();
    shown.remove(QChar(0x200B));
    // Once the zero-width spaces are removed, the whole message must be present, with nothing cut
    // off.
    QCOMPARE(shown, "ann: " + text + "\n");
    // Over 1000 pixels high at a width of 400 means the line was split into many rows rather than
    // laid out as one.
    QVERIFY(rtb.document()->documentLayout()->documentSize().height() > 1000); // it wraps
}

// QTEST_MAIN builds the application object that the widgets in these tests need, then runs every
// private slot.
QTEST_MAIN(TestModGeneral)
#include "tst_modgeneral.moc"
