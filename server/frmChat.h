// The operator's console: the room's transcript and user list, the operator's message and
// password boxes, the menus, and the server's sockets.
#pragma once

#include "ChatLayout.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTextEdit;
class WinsockArray;

class frmChat : public QMainWindow {
    Q_OBJECT
public:
    // SetupWindow: the setup window that starts this console; it is closed with the console.
    explicit frmChat(QWidget *SetupWindow);

    QTextEdit *rtbChat;
    QListWidget *lstUsers;
    QLineEdit *txtMsg;
    QPushButton *cmdSend;
    QLabel *Label1;
    QLineEdit *txtPassword;
    WinsockArray *sckServer;

    QMenu *mnuFile;
    QAction *mnuHelp, *mnuAbout, *mnuDonate, *mnuWhats, *mnuReconnect, *mnuExit;
    QMenu *mnuClear;
    QAction *mnuClearScreen;
    QMenu *mnuOperate;
    QAction *mnuBoot, *mnuWarn;

    void cmdSend_Click();
    // Boot or warn every selected user.
    void mnuBoot_Click();
    void mnuWarn_Click();
    void mnuClearScreen_Click();
    void mnuReconnect_Click();
    void mnuExit_Click();

    // Lays the controls out for the client area's size; does nothing while minimised.
    void LayOut();

    // Drops a console that never started (its port could not be opened).
    void Discard();

protected:
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void SendNotice(const char *Command, const QString &Done);

    QPointer<QWidget> m_setupWindow;
    ChatLayout m_design;
    bool m_followNewest = true;
};
