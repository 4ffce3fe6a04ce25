/*
 * Converts chat ciphertext to and from its escaped form, and builds and reads chat packets.
 * BuildChatPacket escapes field 2, and picks "MSGE", only when NeedsEscape finds a separator or
 * end byte. ReadChatPacket reverses this only for "MSGE". Escaping replaces a byte with
 * CHAT_ESCAPE followed by the byte plus CHAT_ESCAPE_OFFSET, and unescaping subtracts the offset
 * again.
 */
#include "ChatPacket.h"

#include "Protocol.h"

namespace {
bool IsEscaped(char Byte)
{
    // CHAT_ESCAPE escapes itself, so a literal escape byte in the ciphertext is never read back as
    // the start of an escape.
    return Byte == FIELD_SEP || Byte == PACKET_END || Byte == CHAT_ESCAPE;
}
} // namespace

bool NeedsEscape(const QByteArray &CipherText)
{
    // CHAT_ESCAPE alone does not force the escaped form, because "MSG" field 2 is never unescaped.
    return CipherText.contains(FIELD_SEP) || CipherText.contains(PACKET_END);
}

QByteArray EscapeCipherText(const QByteArray &CipherText)
{
    QByteArray out;
    // This reserves room for about one escape per eight bytes, plus two; it is only a hint, and
    // out grows past it when needed.
    out.reserve(CipherText.size() + CipherText.size() / 8 + 2);
    for (const char byte : CipherText) {
        if (IsEscaped(byte)) {
            out += CHAT_ESCAPE;
            // For example, CHAT_ESCAPE (0x10) becomes 0x10 0x50.
            out += char(byte + CHAT_ESCAPE_OFFSET);
        } else {
            out += byte;
        }
    }
    return out;
}

std::optional<QByteArray> UnescapeCipherText(const QByteArray &Escaped)
{
    QByteArray out;
    out.reserve(Escaped.size());
    for (qsizetype i = 0; i < Escaped.size(); ++i) {
        const char byte = Escaped.at(i);
        if (byte != CHAT_ESCAPE) {
            out += byte;
            continue;
        }
        // An escape as the last byte has nothing to decode, so it fails.
        if (++i == Escaped.size())
            return std::nullopt;
        const char original = char(Escaped.at(i) - CHAT_ESCAPE_OFFSET);
        // Only the three escaped bytes may result: 0x10 0x41 decodes to 0x01, which no escape
        // produces, so it fails.
        if (!IsEscaped(original))
            return std::nullopt;
        out += original;
    }
    return out;
}

QByteArray BuildChatPacket(const QByteArray &Nickname, const QByteArray &CipherText,
                           bool WithTrailer)
{
    const bool escape = NeedsEscape(CipherText);
    QList<QByteArray> fields{Nickname, escape ? EscapeCipherText(CipherText) : CipherText};
    if (WithTrailer)
        fields.append(CHAT_TRAILER);
    return BuildPacket(escape ? CMD_MSGE : CMD_MSG, fields);
}

std::optional<ChatFields> ReadChatPacket(const QByteArray &Packet)
{
    if (!HasFields(Packet))
        return std::nullopt;
    const QList<QByteArray> pieces = SplitPacket(Packet);
    ChatFields chat;
    chat.Command = pieces.at(0);
    chat.Nickname = pieces.at(1);
    // The whole word is compared, so any other word beginning with "MSG" is Other and its field 2
    // is kept raw.
    if (chat.Command == CMD_MSG)
        chat.form = ChatFields::Plain;
    else if (chat.Command == CMD_MSGE)
        chat.form = ChatFields::Escaped;
    else
        chat.form = ChatFields::Other;
    // Without a field 2, CipherText stays nullopt; pieces after field 2, such as the trailer, are
    // ignored.
    if (pieces.size() > 2) {
        if (chat.form == ChatFields::Escaped) {
            chat.CipherText = UnescapeCipherText(pieces.at(2));
            // A malformed escape rejects the whole packet rather than returning the fields without
            // their ciphertext.
            if (!chat.CipherText)
                return std::nullopt;
        } else {
            chat.CipherText = pieces.at(2);
        }
    }
    return chat;
}
