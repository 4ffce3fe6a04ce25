// Chat packets, plain and escaped.
//
// A chat packet's field 2 is raw ciphertext, whose bytes take every value; a FIELD_SEP in it
// would split the field and a PACKET_END would end the packet early. A sender whose ciphertext
// holds neither sends the plain "MSG". Otherwise it sends "MSGE", the same packet but for the
// command and field 2, in which each of the bytes 0x02, 0x04 and 0x10 is written as 0x10 followed
// by that byte + 0x40. Receivers undo the escape before they decrypt. (docs/protocol.md)
#pragma once

#include <QByteArray>

#include <optional>

inline constexpr char CMD_MSGE[] = "MSGE";
inline constexpr char CHAT_ESCAPE = '\x10';
inline constexpr char CHAT_ESCAPE_OFFSET = 0x40;

// Whether a ciphertext holds a byte that the plain form cannot carry.
bool NeedsEscape(const QByteArray &CipherText);

QByteArray EscapeCipherText(const QByteArray &CipherText);

// nullopt for an escape cut short or followed by a byte that no escape produces.
std::optional<QByteArray> UnescapeCipherText(const QByteArray &Escaped);

// "MSG" nickname ciphertext [CHAT_TRAILER], or its "MSGE" form when the ciphertext needs it.
// Clients send the trailer; the operator's own messages go without it.
QByteArray BuildChatPacket(const QByteArray &Nickname, const QByteArray &CipherText,
                           bool WithTrailer);

// What a receiver reads out of a packet that begins with "MSG".
struct ChatFields {
    enum Form {
        Plain,   // "MSG": field 2 is the ciphertext
        Escaped, // "MSGE": field 2 was escaped; CipherText holds it un-escaped
        Other,   // another word beginning with "MSG": field 2 is taken as it stands
    };
    Form form = Plain;
    QByteArray Command;                  // piece 0
    QByteArray Nickname;                 // piece 1
    std::optional<QByteArray> CipherText; // piece 2 (un-escaped for "MSGE"); nullopt when absent
};

// nullopt when the packet holds no FIELD_SEP or its escape is malformed: such a packet is
// dropped whole.
std::optional<ChatFields> ReadChatPacket(const QByteArray &Packet);
