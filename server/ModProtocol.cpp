#include "ModProtocol.h"

#include "ChatPacket.h"
#include "ModGeneral.h"
#include "ModServer.h"
#include "Protocol.h"
#include "ServerCipher.h"
#include "Winsock.h"
#include "WinsockArray.h"
#include "WireText.h"
#include "clsSerpent.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

using namespace ModServer;

namespace ModProtocol {

namespace {
// Whether the connection that sent a packet is still the one on its slot.
bool SameConnection(int Index, quint64 Generation)
{
    const ClientSession *session = LiveSession(Index);
    return session && session->Generation == Generation;
}
} // namespace

void HandleJoin(int Index, const QByteArray &Packet)
{
    if (!HasFields(Packet))
        return;
    ClientSession *session = LiveSession(Index);
    if (!session)
        return;
    const QByteArray nickname = SplitPacket(Packet).at(1);
    session->Nickname = nickname;
    const quint64 generation = session->Generation;

    Broadcast(BuildPacket(CMD_ENT, {nickname}));
    // The joiner may have left while the broadcast let events run; its leave has been announced
    // and its list entry is gone, so the join goes no further.
    if (!SameConnection(Index, generation))
        return;

    const QString shown = DecodeWireText(nickname);
    ModGeneral::AppendPresenceLine(TheConsole.rtbChat, shown, true);
    ModGeneral::RemoveListEntry(TheConsole.lstUsers, shown, false);
    if (TheConsole.lstUsers)
        TheConsole.lstUsers->addItem(shown);
    SendUserList(Index);
}

void HandleChatPacket(int Index, const QByteArray &Packet)
{
    const QByteArray key =
        TheConsole.txtPassword ? EncodeUserText(TheConsole.txtPassword->text()) : QByteArray();
    const std::optional<ChatFields> chat = ReadChatPacket(Packet);
    if (!chat)
        return;
    const ClientSession *session = LiveSession(Index);
    if (!session || chat->Nickname != session->Nickname)
        return; // a connection chats only under the nickname it announced
    if (!chat->CipherText)
        return; // nothing to show or relay
    const quint64 generation = session->Generation;

    QString text;
    if (chat->form == ChatFields::Other) {
        text = DisplayChatText(*chat->CipherText);
    } else {
        const QByteArray plain = Cipher().DecryptString(*chat->CipherText, key, false);
        if (!SameConnection(Index, generation))
            return; // the sender is gone; its slot may already serve somebody else
        text = DisplayChatText(plain);
    }
    ModGeneral::AppendChatLine(TheConsole.rtbChat, DecodeWireText(chat->Nickname), text);
    Broadcast(Packet + PACKET_END);
    if (QWidget *window = TheConsole.Window; window && window->isMinimized())
        QApplication::alert(window);
}

QByteArray BuildUserList()
{
    QByteArray list = ServerNicknameBytes() + LIST_SEP;
    for (int i = 0; i <= SessionUpperBound(); ++i) {
        const ClientSession &session = SessionTable[std::size_t(i)];
        if (!session.RemoteIP.isEmpty() && !session.Nickname.isEmpty())
            list += session.Nickname + LIST_SEP;
    }
    if (list.endsWith(LIST_SEP))
        list.chop(2);
    return list;
}

void SendUserList(int Index)
{
    const QByteArray packet = BuildPacket(CMD_LST, {BuildUserList()});
    if (!TheConsole.sckServer)
        return;
    Winsock *element = TheConsole.sckServer->Element(Index);
    if (element && element->State() == Winsock::Connected)
        element->SendData(packet);
}

} // namespace ModProtocol
