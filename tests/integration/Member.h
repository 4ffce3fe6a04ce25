// One member of a room in the one-process conversation: the client's real connect and chat
// windows, used the way a person uses them. Nothing here names a client type, so that the test
// can include the server's headers beside it.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class Member {
public:
    explicit Member(const QString &Nickname);
    ~Member();
    Member(const Member &) = delete;
    Member &operator=(const Member &) = delete;

    QString Nickname() const { return m_nickname; }

    // Types the address, port and nickname into the connect window and presses Connect.
    // False when no chat window came up.
    bool Connect(const QString &Server, quint16 Port);
    // Types into the chat window's password box (what was there is cleared first).
    void TypePassword(const QString &Password);
    // Types the text into the message box and presses Enter.
    void Say(const QString &Text);
    // Presses Esc in the chat window: back to the connect window once the connection is gone.
    void PressEscape();
    // Closes the chat window with its close button: the member's program ends.
    void Quit();

    // What the member sees.
    QStringList Transcript() const; // one entry per line, the last line's CR LF dropped
    QStringList Users() const;      // in the list's order
    QString ChatCaption() const;
    bool IsConnected() const;
    bool ChatWindowOpen() const;
    bool ConnectWindowOpen() const;

    // Whether this member's program sends Text under Password as the escaped chat packet.
    bool NeedsEscapedForm(const QString &Text, const QString &Password) const;

private:
    // Each member's program has its own nickname; in one process the member whose window is about
    // to act takes it over first.
    void BecomeCurrent() const;
    void HookChatWindow();

    QString m_nickname;
    struct Windows;
    std::unique_ptr<Windows> m_windows;
};
