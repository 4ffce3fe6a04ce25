#include "ModGeneral.h"

#include <QComboBox>
#include <QListWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace ModGeneral {

namespace {

std::function<QString()> &NicknameSource()
{
    static std::function<QString()> source;
    return source;
}

int &MaxLines()
{
    static int lines = TRANSCRIPT_MAX_LINES;
    return lines;
}

// Every line ends with a line break, so the document holds one empty block after the last line.
// Cutting at the top makes the control lay out the whole document again (about 9 ms at 10 000
// lines), so the cut waits until a tenth more has gathered and then takes it all at once.
void DropOldestLines(QTextDocument *Document)
{
    const int cap = MaxLines();
    if (cap <= 0)
        return;
    const int lines = Document->blockCount() - 1;
    if (lines <= cap + cap / 10)
        return;
    QTextCursor cursor(Document);
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, lines - cap);
    cursor.removeSelectedText();
}

struct Run {
    bool Bold;
    Rgb24 Color;
    QString Text;
};

// Every run starts from the same font and size; only boldness and colour differ, and each run
// carries its own format so nothing depends on what the control was left with.
void AppendRuns(QObject *Target, std::initializer_list<Run> Runs)
{
    auto *rtb = qobject_cast<QTextEdit *>(Target);
    if (!rtb)
        return;
    QTextCursor cursor(rtb->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setFontFamilies({QString::fromLatin1(TRANSCRIPT_FONT)});
    format.setFontPointSize(TRANSCRIPT_POINT_SIZE);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    for (const Run &run : Runs) {
        format.setFontWeight(run.Bold ? QFont::Bold : QFont::Normal);
        format.setForeground(ToQColor(run.Color));
        cursor.insertText(WithWrapPoints(run.Text), format);
    }
    DropOldestLines(rtb->document());
}

const QString LineEnd = QStringLiteral("\r\n");

} // namespace

QString WithWrapPoints(const QString &Text)
{
    constexpr QChar ZERO_WIDTH_SPACE(0x200B);
    QString out;
    bool changed = false;
    qsizetype copied = 0; // Text before this index is in out
    int stretch = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c.isSpace() || c == ZERO_WIDTH_SPACE) {
            stretch = 0;
            continue;
        }
        // The second half of a surrogate pair is part of the character before it.
        if (c.isLowSurrogate() || ++stretch <= LONGEST_UNBROKEN_STRETCH)
            continue;
        if (!changed) {
            out.reserve(Text.size() + Text.size() / LONGEST_UNBROKEN_STRETCH);
            changed = true;
        }
        out += QStringView(Text).mid(copied, i - copied);
        out += ZERO_WIDTH_SPACE;
        copied = i;
        stretch = 1;
    }
    if (!changed)
        return Text;
    out += QStringView(Text).mid(copied);
    return out;
}

int TranscriptMaxLines()
{
    return MaxLines();
}

void SetTranscriptMaxLines(int Lines)
{
    MaxLines() = Lines;
}

void SetLocalNicknameSource(std::function<QString()> Source)
{
    NicknameSource() = std::move(Source);
}

bool IsOwnNickname(const QString &Nickname)
{
    const QString own = NicknameSource() ? NicknameSource()() : QString();
    return Nickname.toLower() == own.toLower();
}

void AppendLine(QObject *Target, Rgb24 TextColor, const QString &LineText)
{
    AppendRuns(Target, {{false, TextColor, LineText + LineEnd}});
}

void AppendPresenceLine(QObject *Target, const QString &Nickname, bool Joined)
{
    const Rgb24 nameColor = IsOwnNickname(Nickname) ? COLOR_NAVY : COLOR_MAROON;
    AppendRuns(Target, {{true, nameColor, Nickname + QLatin1Char(' ')},
                        {false, Joined ? COLOR_GREEN : COLOR_GREY,
                         (Joined ? QStringLiteral("has joined the room.")
                                 : QStringLiteral("has left the room.")) +
                             LineEnd}});
}

void AppendChatLine(QObject *Target, const QString &Nickname, const QString &Message)
{
    const Rgb24 nameColor = IsOwnNickname(Nickname) ? COLOR_NAVY : COLOR_MAROON;
    AppendRuns(Target, {{true, nameColor, Nickname + QStringLiteral(": ")},
                        {false, COLOR_BLACK, Message + LineEnd}});
}

void RemoveListEntry(QObject *Target, const QString &Entry, bool RemoveAll)
{
    const QString wanted = Entry.toLower();
    if (auto *list = qobject_cast<QListWidget *>(Target)) {
        for (int i = 0; i < list->count();) {
            if (list->item(i)->text().toLower() == wanted) {
                delete list->takeItem(i);
                if (!RemoveAll)
                    return;
            } else {
                ++i;
            }
        }
    } else if (auto *combo = qobject_cast<QComboBox *>(Target)) {
        for (int i = 0; i < combo->count();) {
            if (combo->itemText(i).toLower() == wanted) {
                combo->removeItem(i);
                if (!RemoveAll)
                    return;
            } else {
                ++i;
            }
        }
    }
}

} // namespace ModGeneral
