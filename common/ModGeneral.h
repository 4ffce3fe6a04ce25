// The procedures that write a chat window's transcript and edit its user list. Every line a
// handler adds to a transcript goes through the three Append procedures, which fix the room's look.
#pragma once

#include "Colors.h"

#include <QString>

#include <functional>

class QObject;

namespace ModGeneral {

inline constexpr char TRANSCRIPT_FONT[] = "Tahoma";
inline constexpr int TRANSCRIPT_POINT_SIZE = 9;

// A transcript keeps its newest lines only: a room that runs for weeks would otherwise grow
// without bound and slow every append. Older lines leave the top, in one cut each time a tenth
// more than the cap has gathered, so it holds from the cap to a tenth above it.
inline constexpr int TRANSCRIPT_MAX_LINES = 10000;

// The cap in force; tests lower it to stay fast. Zero or less keeps every line.
int TranscriptMaxLines();
void SetTranscriptMaxLines(int Lines);

// Where the procedures read the local user's nickname (the operator's on the server, the member's
// on the client), at each call. Each program sets it once at start.
void SetLocalNicknameSource(std::function<QString()> Source);

// Whether a nickname is the local user's own, without regard to case.
bool IsOwnNickname(const QString &Nickname);

// Laying out a line that offers no place to wrap costs time that grows with the square of its
// length: one long message without a space would hold up the whole program for minutes. So a
// stretch of more than this many characters without white space gets a zero-width space after
// every such stretch, which lets the line wrap there and shows nothing.
inline constexpr int LONGEST_UNBROKEN_STRETCH = 128;
QString WithWrapPoints(const QString &Text);

// Each does nothing when Target is not a rich text control (a QTextEdit). Texts go through
// WithWrapPoints.
void AppendLine(QObject *Target, Rgb24 TextColor, const QString &LineText);
void AppendPresenceLine(QObject *Target, const QString &Nickname, bool Joined);
void AppendChatLine(QObject *Target, const QString &Nickname, const QString &Message);

// Removes the first entry (or every entry) equal to Entry without regard to case. Does nothing
// when Target is neither a list box (QListWidget) nor a combo box (QComboBox).
void RemoveListEntry(QObject *Target, const QString &Entry, bool RemoveAll);

} // namespace ModGeneral
