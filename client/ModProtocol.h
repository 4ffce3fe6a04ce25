// The receiving side of the client: what each packet from the server does to the chat window's
// transcript, user list and socket. The decisions and texts need no window; the handlers apply them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class frmChat;

namespace ModProtocol {

// What the dispatch does with a packet, by its first three characters.
enum class PacketKind { Chat, UserList, Presence, Boot, Warning, Dropped };
PacketKind KindOf(const QByteArray &Packet);

// The entries that an LST's field 1 gives: the field alone when it holds no CR LF (even empty),
// otherwise its non-empty pieces between CR LF pairs, in order.
QStringList UserListEntries(const QByteArray &Field);

// Whether a BOT or WAR names this client: its field 1 equals MyNickname's bytes exactly.
bool NamesMe(const QByteArray &Packet);

// The two notices; the lone CR makes each show as two lines.
inline constexpr char BOOT_NOTICE[] =
    "> You have been disconnected \r from the Chat room via server admin";
inline constexpr char WARNING_NOTICE[] =
    "> You have been warned! : \r continuing with behaviour like this will get you booted!";

// Hands a packet to its handler. Nothing on this path sends anything.
void DispatchPacket(frmChat &Window, const QByteArray &Packet);

// MSG and MSGE: decrypts field 2 under the password box and appends the chat line. The cipher lets
// events run; when the window closes or its connection is ended by Disconnect meanwhile, the line is
// dropped and the window is not touched again.
void HandleChatPacket(frmChat &Window, const QByteArray &Packet);

// LST: the user list is replaced.
void HandleUserListPacket(frmChat &Window, const QByteArray &Packet);

// ENT and LEA (and any other word beginning "ENT" or "LEA", which counts as a leave).
void HandlePresencePacket(frmChat &Window, const QByteArray &Packet);

} // namespace ModProtocol
