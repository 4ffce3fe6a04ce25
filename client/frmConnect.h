// The client's connect window: server address, port and nickname, and the start of a connection
// in a fresh chat window.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class frmChat;

class frmConnect : public QWidget
{
    Q_OBJECT
public:
    explicit frmConnect(QWidget *Parent = nullptr);
    ~frmConnect() override;

    QLabel *Label1[3];
    QLineEdit *txtServer;
    QLineEdit *txtPort;
    QLineEdit *txtNickname;
    QWidget *Line1[2];
    QPushButton *cmdConnect;
    QLabel *lblStatus;

    // The chat window of the connection started last; null before the first and once it is gone.
    frmChat *ChatWindow() const;

    // The start sequence (the Connect button, or Enter in the nickname box).
    void StartConnection();

private:
    QPointer<frmChat> m_chat;
};
