// The server's packet handlers: a connection joins with CON, and chats with MSG (or its escaped
// form MSGE), which the server shows in its own transcript and relays to everybody.
#pragma once

#include <QByteArray>

namespace ModProtocol {

void HandleJoin(int Index, const QByteArray &Packet);
void HandleChatPacket(int Index, const QByteArray &Packet);

// The operator's nickname, then every joined connection's in index order, joined by CR LF.
QByteArray BuildUserList();
void SendUserList(int Index);

} // namespace ModProtocol
