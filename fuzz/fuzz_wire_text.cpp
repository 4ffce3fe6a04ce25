// Decoding of received bytes: valid UTF-8 comes back unchanged when encoded again, every other byte
// shows as one character, and the transcript's form of chat text holds no control character.
#include "FuzzSupport.h"

#include "WireText.h"

namespace {
bool BreaksTheLine(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));

    const QString text = DecodeWireText(bytes);
    const QList<uint> codePoints = text.toUcs4();
    // No byte is lost: every byte gives a character of its own or is part of one sequence, so
    // there are at most as many characters as bytes, and never fewer UTF-8 bytes back.
    FUZZ_CHECK(codePoints.size() <= bytes.size());
    FUZZ_CHECK(text.toUtf8().size() >= bytes.size());
    // Only a byte that starts no valid sequence turns into a character of its own; an all-ASCII
    // or valid UTF-8 input is its own encoding.
    if (bytes.isValidUtf8())
        FUZZ_CHECK(text.toUtf8() == bytes);
    else
        FUZZ_CHECK(text.toUtf8() != bytes);
    // A lone surrogate never comes out: the text is always well formed.
    FUZZ_CHECK(QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()),
                                 codePoints.size()) == text);

    const QString shown = DisplayChatText(bytes);
    for (const uint c : shown.toUcs4())
        FUZZ_CHECK(!BreaksTheLine(c));
    // The cipher's code-0 fill makes no difference, and the shown text has one character for
    // every character of the decoded text without it.
    qsizetype end = bytes.size();
    while (end > 0 && bytes.at(end - 1) == '\0')
        --end;
    FUZZ_CHECK(shown.size() == DecodeWireText(bytes.left(end)).size());
    FUZZ_CHECK(DisplayChatText(bytes + QByteArray(3, '\0')) == shown);
    return 0;
}
