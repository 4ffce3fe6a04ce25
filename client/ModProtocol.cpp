// The client's packet dispatch and its three handlers, applied to the chat window's controls.
#include "ModProtocol.h"

#include "ChatPacket.h"
#include "Colors.h"
#include "ModClient.h"
#include "ModGeneral.h"
#include "Protocol.h"
#include "WireText.h"
#include "clsSerpent.h"
#include "frmChat.h"

#include <QListWidget>
#include <QLineEdit>
#include <QPointer>
#include <QTextEdit>

namespace ModProtocol {

PacketKind KindOf(const QByteArray &Packet)
{
    const QByteArray command = CommandOf(Packet);
    // Each comparison is against the whole command that CommandOf returns. Any other command is
    // Dropped and has no effect.
    if (command == CMD_MSG)
        return PacketKind::Chat;
    if (command == CMD_LST)
        return PacketKind::UserList;
    // Both words go to one handler, which tells a join from a leave by field 0.
    if (command == CMD_ENT || command == CMD_LEA)
        return PacketKind::Presence;
    if (command == CMD_BOT)
        return PacketKind::Boot;
    if (command == CMD_WAR)
        return PacketKind::Warning;
    return PacketKind::Dropped;
}

QStringList UserListEntries(const QByteArray &Field)
{
    const QByteArray sep(LIST_SEP);
    // With no separator the whole field is one entry, so an empty field yields one empty entry.
    if (!Field.contains(sep))
        return {DecodeWireText(Field)};
    QStringList entries;
    qsizetype from = 0;
    // Example: "a\r\n\r\nb" splits into "a", "" and "b". The empty piece is skipped, giving [a,
    // b]; "a\r\n" gives [a].
    for (;;) {
        const qsizetype at = Field.indexOf(sep, from);
        // When no separator is left (at < 0), mid with -1 takes the rest of the field as the last
        // piece.
        const QByteArray piece = Field.mid(from, at < 0 ? -1 : at - from);
        if (!piece.isEmpty())
            entries << DecodeWireText(piece);
        if (at < 0)
            return entries;
        from = at + sep.size();
    }
}

bool NamesMe(const QByteArray &Packet)
{
    const QList<QByteArray> pieces = SplitPacket(Packet);
    // The comparison is on wire bytes, not decoded text. A packet with only its command names
    // nobody.
    return pieces.size() > 1 && pieces.at(1) == EncodeUserText(ModClient::MyNickname);
}

void DispatchPacket(frmChat &Window, const QByteArray &Packet)
{
    switch (KindOf(Packet)) {
    case PacketKind::Chat:
        HandleChatPacket(Window, Packet);
        break;
    case PacketKind::UserList:
        HandleUserListPacket(Window, Packet);
        break;
    case PacketKind::Presence:
        HandlePresencePacket(Window, Packet);
        break;
    case PacketKind::Boot:
        // The packets that came with the boot are still handled by the caller's loop.
        if (NamesMe(Packet)) {
            // The socket is closed before the notice, and the user list is emptied because this
            // client is no longer in the room.
            Window.CloseSocket();
            ModGeneral::AppendLine(Window.rtbChat, COLOR_GREY, QString::fromLatin1(BOOT_NOTICE));
            Window.lstUsers->clear();
        }
        break;
    case PacketKind::Warning:
        if (NamesMe(Packet))
            ModGeneral::AppendLine(Window.rtbChat, COLOR_MAROON,
                                   QString::fromLatin1(WARNING_NOTICE));
        break;
    case PacketKind::Dropped:
        break;
    }
}

void HandleChatPacket(frmChat &Window, const QByteArray &Packet)
{
    // The key is the password box's text at the moment the packet is handled, not when the message
    // was sent.
    const QByteArray key = EncodeUserText(Window.txtPassword->text());
    const std::optional<ChatFields> chat = ReadChatPacket(Packet);
    // Unreadable packets and the Other form add no line at all.
    if (!chat || chat->form == ChatFields::Other)
        return;
    const QString nickname = DecodeWireText(chat->Nickname);
    // The comparison is on encoded bytes. A line this client sent itself comes back with its own
    // nickname and does not start the flashing.
    const bool fromSomebodyElse = chat->Nickname != EncodeUserText(ModClient::MyNickname);

    // A chat packet without field 2 said nothing readable: its line shows the sender alone.
    QString text;
    if (chat->CipherText) {
        // DecryptString may run events. The QPointer catches deletion (the window deletes itself
        // on close), and the captured connection number catches a Disconnect in the meantime.
        const QPointer<frmChat> window(&Window);
        const quint64 connection = Window.ConnectionNumber();
        const QByteArray plain = ModClient::Serpent().DecryptString(*chat->CipherText, key, false);
        // After a close or Disconnect the function returns before touching Window again.
        if (!window || window->IsClosing() || window->ConnectionNumber() != connection)
            return;
        text = DisplayChatText(plain);
    }
    ModGeneral::AppendChatLine(Window.rtbChat, nickname, text);
    if (fromSomebodyElse)
        Window.StartFlashing();
}

void HandleUserListPacket(frmChat &Window, const QByteArray &Packet)
{
    // HasFields is checked before pieces.at(1) is read; a packet without fields leaves the list as
    // it was.
    if (!HasFields(Packet))
        return;
    const QList<QByteArray> pieces = SplitPacket(Packet);
    // The list is cleared and refilled, and lstUsers sorts its entries, so the order in the packet
    // does not matter.
    Window.lstUsers->clear();
    Window.lstUsers->addItems(UserListEntries(pieces.at(1)));
}

void HandlePresencePacket(frmChat &Window, const QByteArray &Packet)
{
    if (!HasFields(Packet))
        return;
    const QList<QByteArray> pieces = SplitPacket(Packet);
    // Only an exact "ENT" is a join. Any other field 0 that KindOf counted as presence is handled
    // as a leave.
    const bool joined = pieces.at(0) == CMD_ENT;
    const QString nickname = DecodeWireText(pieces.at(1));
    ModGeneral::AppendPresenceLine(Window.rtbChat, nickname, joined);
    if (joined)
        Window.lstUsers->addItem(nickname);
    else
        ModGeneral::RemoveListEntry(Window.lstUsers, nickname, false);
}

} // namespace ModProtocol
