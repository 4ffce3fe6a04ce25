// The client's chat window: the room's transcript and user list, the message and password boxes,
// the File menu, and the socket that carries this window's one connection.
#pragma once

#include "ChatLayout.h"
#include "PacketReader.h"

#include <QMainWindow>
#include <QPoint>
#include <QTimer>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;
class WinsockControl;

class frmChat : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmChat(QWidget *Parent = nullptr);
    ~frmChat() override;

    // Controls, reached by the packet handlers as they are by the window itself.
    QTextEdit *rtbChat;
    QListWidget *lstUsers;
    QLineEdit *txtMsg;
    QPushButton *cmdSend;
    QLabel *Label1;
    QLineEdit *txtPassword;
    QTimer *Timer1;
    WinsockControl *sckClient;

    QMenu *mnuFile;
    QAction *mnuHelp;
    QAction *mnuAbout;
    QAction *mnuDonate;
    QAction *mnuSpacer;
    QAction *mnuDisconnect;
    QAction *mnuSpacer2;
    QAction *mnuReconnect;
    QAction *mnuDisSpacer;
    QAction *mnuExit;
    QMenu *mnuClear;
    QAction *mnuClearScreen;

    // What has arrived on the connection and is not yet handled.
    PacketReader ReceiveBuffer;

    // The controls' places and sizes as first laid out, in pixels.
    static ChatLayout Design();

    // Whether the window is closing (to go back to the connect window or with the program):
    // a handler that let events run stops touching it.
    bool IsClosing() const { return m_closing; }
    // Changes when Disconnect ends the connection, so that a line still being decrypted for the
    // old connection is dropped.
    quint64 ConnectionNumber() const { return m_connectionNumber; }

    // The socket's state (7 is connected) and its Close.
    int SocketState() const;
    void CloseSocket();

    // Starts the flash timer, unless the window is the active one.
    void StartFlashing();

    // Commands.
    void SendMessage();
    void Disconnect();
    void GoBackToConnect();
    void LayOutControls();

    // Socket events.
    void OnConnect();
    void OnClose();
    void OnError(int Number, const QString &Description);
    void OnDataArrival(qint64 BytesTotal);
    // What DataArrival took from the socket: cut into packets and dispatched in order.
    void ReceiveData(const QByteArray &Received);

signals:
    // Going back: the connect window shows itself again before this window closes.
    void ReturnToConnect();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;

private:
    void CreateMenus();
    void ClearScreen();
    bool IsInThisWindow(QObject *Object) const;

    bool m_closing = false;
    bool m_goingBack = false;
    bool m_sending = false;
    quint64 m_connectionNumber = 0;
    bool m_followEnd = true;
    QPoint m_pressAt;
    bool m_pressed = false;
    QPoint m_clickAt;
    QTimer m_clickTimer; // a click on the transcript, waiting to be told from a double click
};
