/*
 * Decodes wire bytes to a QString, one valid UTF-8 sequence at a time, and turns any byte that
 * starts no valid sequence into the Latin-1 character of the same value. DisplayChatText first
 * drops trailing zero bytes, then runs the same decoding and masks control and line-breaking
 * characters.
 */
#include "WireText.h"

namespace {
// Length of the valid UTF-8 sequence that starts at `i`, or 0 when the byte there starts none
// (overlong forms, surrogates and code points past U+10FFFF are not valid).
int Utf8SequenceLength(const unsigned char *s, qsizetype i, qsizetype n, char32_t &codePoint)
{
    const unsigned char b0 = s[i];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    int length;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
        codePoint = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
        codePoint = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
        codePoint = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the buffer is invalid, so its lead byte falls back to
    // Latin-1 and the bytes after it are tried on their own.
    if (i + length > n)
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char b = s[i + k];
        if ((b & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (b & 0x3F);
    }
    // An overlong form fails here: C0 80 builds code point 0, which is below the minimum of 0x80.
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool BreaksTheLine(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}
} // namespace

QString DecodeWireText(const QByteArray &Bytes)
{
    QString text;
    text.reserve(Bytes.size());
    const auto *s = reinterpret_cast<const unsigned char *>(Bytes.constData());
    const qsizetype n = Bytes.size();
    for (qsizetype i = 0; i < n;) {
        char32_t codePoint = 0;
        const int length = Utf8SequenceLength(s, i, n, codePoint);
        if (length == 0) {
            // A lone 0xE9, for example, becomes U+00E9.
            text += QChar(s[i]); // Latin-1
            ++i;
            continue;
        }
        // A code point above U+FFFF needs two UTF-16 units, a high and then a low surrogate.
        if (QChar::requiresSurrogates(codePoint)) {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        } else {
            text += QChar(char16_t(codePoint));
        }
        i += length;
    }
    return text;
}

QString DisplayChatText(const QByteArray &Decrypted)
{
    qsizetype end = Decrypted.size();
    // Only trailing zeros are dropped; a zero inside the text stays and becomes U+FFFD below,
    // since it is below 0x20.
    while (end > 0 && Decrypted.at(end - 1) == '\0')
        --end;
    QString text = DecodeWireText(Decrypted.left(end));
    // The check runs on UTF-16 units. Surrogate units lie in D800..DFFF, which BreaksTheLine never
    // matches, so pairs survive whole.
    for (QChar &c : text) {
        if (BreaksTheLine(c.unicode()))
            c = QChar::ReplacementCharacter;
    }
    return text;
}
