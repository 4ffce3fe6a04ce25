// Where a chat window's controls go when the window is resized: the transcript takes what the list
// and the password column leave, and the rest follows it.
#pragma once

#include <QRect>
#include <QSize>

struct ChatLayout {
    QRect Chat;     // the transcript
    QRect Users;    // the user list
    QRect Message;  // the message box
    QRect Send;     // the Send button
    QRect Label;    // "The password :>"
    QRect Password; // the password box
};

// `Design` holds the places and sizes as first laid out; `ClientArea` is the window's client area
// in pixels. Sizes that would come out negative in a tiny window are taken as 0.
ChatLayout LayOutChat(const ChatLayout &Design, QSize ClientArea);
