// The wire protocol spoken between rudurov-client and rudurov-server.
//
// One byte per character; nothing is escaped, quoted or length-prefixed:
//   packet   = command *( FIELD_SEP field ) PACKET_END
//   command  = 3 upper-case letters (compared exactly; only the first three are looked at)
//   field    = *( any byte but FIELD_SEP and PACKET_END )
// A receiver splits a packet (its PACKET_END taken off) at every FIELD_SEP: piece 0 is the
// command, piece k is field k.
//
//   CON  nickname                         client -> server    join the room
//   MSG  nickname ciphertext "rpbjwk32700" client -> server    chat (relayed byte for byte)
//   MSG  nickname ciphertext               server -> clients   the operator's own chat
//   MSGE the same, ciphertext escaped      either way          see ChatPacket.h
//   ENT  nickname                         server -> clients   somebody joined
//   LEA  nickname                         server -> clients   somebody left (empty: never joined)
//   LST  names joined by CR LF            server -> joiner    the user list, operator first
//   BOT  nickname text                    server -> clients   the named user is booted
//   WAR  nickname text                    server -> clients   the named user is warned
#pragma once

#include <QByteArray>
#include <QList>

inline constexpr char FIELD_SEP = '\x02';
inline constexpr char PACKET_END = '\x04';

inline constexpr char CMD_CON[] = "CON";
inline constexpr char CMD_MSG[] = "MSG";
inline constexpr char CMD_ENT[] = "ENT";
inline constexpr char CMD_LEA[] = "LEA";
inline constexpr char CMD_LST[] = "LST";
inline constexpr char CMD_BOT[] = "BOT";
inline constexpr char CMD_WAR[] = "WAR";

// Field 3 of every chat message a client sends; nobody reads it.
inline constexpr char CHAT_TRAILER[] = "rpbjwk32700";

// Separator between the names of an LST packet's user list.
inline constexpr char LIST_SEP[] = "\r\n";

// Command + FIELD_SEP + field, for every field in order, + PACKET_END.
QByteArray BuildPacket(const QByteArray &Command, const QList<QByteArray> &Fields);

// Whether a packet (without its PACKET_END) holds at least one FIELD_SEP: handlers that take
// fields ignore a packet that holds none.
bool HasFields(const QByteArray &Packet);

// The packet's pieces: split at every FIELD_SEP, piece 0 the command.
QList<QByteArray> SplitPacket(const QByteArray &Packet);

// The first three characters, by which a packet is dispatched.
QByteArray CommandOf(const QByteArray &Packet);

// Appends what was received to a connection's buffer and cuts out the complete packets, each
// without its PACKET_END, in order. Pieces of three characters or fewer are dropped; the
// unfinished tail stays in the buffer.
QList<QByteArray> CutPackets(QByteArray &Buffer, const QByteArray &Received);
