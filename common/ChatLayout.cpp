#include "ChatLayout.h"

#include <algorithm>

ChatLayout LayOutChat(const ChatLayout &Design, QSize ClientArea)
{
    ChatLayout l = Design;
    // The rules are applied in this order, each from the values just set. The list's left edge is
    // reckoned from the transcript's width, not its right edge.
    const int chatWidth = std::max(0, ClientArea.width() - 176);
    const int chatHeight = std::max(0, ClientArea.height() - 64);
    l.Chat.setSize({chatWidth, chatHeight});
    l.Users.moveLeft(l.Chat.width() + 15);
    l.Users.setHeight(l.Chat.height());
    l.Message.moveTop(l.Chat.height() + 15);
    l.Message.setWidth(l.Chat.width());
    l.Send.moveLeft(l.Message.width() + 120);
    l.Send.moveTop(l.Message.top());
    l.Label.moveLeft(l.Message.width() + 10);
    l.Label.moveTop(l.Message.top());
    l.Password.moveLeft(l.Label.left());
    l.Password.moveTop(l.Label.top() + 16);
    return l;
}
