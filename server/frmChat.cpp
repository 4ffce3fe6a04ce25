/*
 * Builds the operator's console window from a twips design and publishes its controls in
 * TheConsole for the connection core. It routes the socket array's requests, arrivals, closes and
 * errors to the ModServer handlers. The operator's own text is encrypted with the password box's
 * contents as the key and then broadcast, and boot and warn notices go out for each selected user.
 * Encryption and Broadcast can let events run, so after each one the code checks that this window
 * still exists and is still the published console before it touches its controls. Closing or
 * discarding the window clears TheConsole, which the connection core then finds empty.
 */
#include "frmChat.h"

#include "ChatPacket.h"
#include "MessageBox.h"
#include "ModChat.h"
#include "ModGeneral.h"
#include "ModServer.h"
#include "Protocol.h"
#include "ServerCipher.h"
#include "Twips.h"
#include "WebPages.h"
#include "Winsock.h"
#include "WinsockArray.h"
#include "WireText.h"
#include "clsSerpent.h"
#include "frmAbout.h"
#include "frmStart.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

using namespace ModServer;

frmChat::frmChat(QWidget *SetupWindow) : m_setupWindow(SetupWindow)
{
    setObjectName(QStringLiteral("frmChat"));
    // Deleted once closed; the QPointers in TheConsole go null then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rudurov Server : ONLINE"));
    setFont(QFont(QStringLiteral("Verdana"), 8));

    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(area);

    // The designed places in twips, kept so that LayOutChat can place the controls again for each
    // new client-area size.
    m_design = {TwipsRect(120, 120, 5295, 3255), TwipsRect(5520, 120, 2295, 3255),
                TwipsRect(120, 3480, 5295, 645),  TwipsRect(7080, 3480, 735, 615),
                TwipsRect(5520, 3480, 1455, 255), TwipsRect(5520, 3840, 1455, 285)};

    rtbChat = new QTextEdit(area);
    rtbChat->setObjectName(QStringLiteral("rtbChat"));
    rtbChat->setReadOnly(true);
    rtbChat->setUndoRedoEnabled(false);
    rtbChat->setGeometry(m_design.Chat);
    lstUsers = new QListWidget(area);
    lstUsers->setObjectName(QStringLiteral("lstUsers"));
    // Names stay sorted, whatever order users join in.
    lstUsers->setSortingEnabled(true);
    lstUsers->setGeometry(m_design.Users);
    txtMsg = new QLineEdit(area);
    txtMsg->setObjectName(QStringLiteral("txtMsg"));
    // The operator's message is cut at 1024 characters as it is typed.
    txtMsg->setMaxLength(1024);
    txtMsg->setGeometry(m_design.Message);
    cmdSend = new QPushButton(QStringLiteral("&Send"), area);
    cmdSend->setObjectName(QStringLiteral("cmdSend"));
    cmdSend->setGeometry(m_design.Send);
    Label1 = new QLabel(QStringLiteral("The password :>"), area);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(m_design.Label);
    txtPassword = new QLineEdit(area);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setGeometry(m_design.Password);
    // Owned by the window, so its sockets go with it, and so do the Hold timers that use it as
    // their context.
    sckServer = new WinsockArray(this);
    sckServer->setObjectName(QStringLiteral("sckServer"));

    mnuFile = menuBar()->addMenu(QStringLiteral("File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    auto item = [](QMenu *menu, const char *name, const QString &caption) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    mnuHelp = item(mnuFile, "mnuHelp", QStringLiteral("Help"));
    mnuAbout = item(mnuFile, "mnuAbout", QStringLiteral("About"));
    mnuDonate = item(mnuFile, "mnuDonate", QStringLiteral("Keep it free - donate!"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("moospacer"));
    mnuWhats = item(mnuFile, "mnuWhats", QStringLiteral("What is my IP?"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuSpacer2"));
    mnuReconnect = item(mnuFile, "mnuReconnect", QStringLiteral("Reconnect"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuSpacer1"));
    mnuExit = item(mnuFile, "mnuExit", QStringLiteral("Exit"));
    mnuClear = new QMenu(this);
    mnuClear->setObjectName(QStringLiteral("mnuClear"));
    mnuClearScreen = item(mnuClear, "mnuClearScreen", QStringLiteral("Clear this screen"));
    mnuOperate = new QMenu(this);
    mnuOperate->setObjectName(QStringLiteral("mnuOperate"));
    mnuBoot = item(mnuOperate, "mnuBoot", QStringLiteral("Boot user"));
    mnuWarn = item(mnuOperate, "mnuWarn", QStringLiteral("Warn user"));

    // The client area is the designed window size; the menu bar comes on top of it.
    resize(Twips(7935), Twips(4215) + menuBar()->sizeHint().height());
    // A resize of the client area relays out the controls, a click in the transcript opens the
    // clear menu, and Enter in the message box sends.
    area->installEventFilter(this);
    rtbChat->viewport()->installEventFilter(this);
    txtMsg->installEventFilter(this);

    // From here on, the connection core works on this window's controls.
    TheConsole = {this, sckServer, rtbChat, lstUsers, txtPassword};

    connect(cmdSend, &QPushButton::clicked, this, &frmChat::cmdSend_Click);
    connect(mnuBoot, &QAction::triggered, this, &frmChat::mnuBoot_Click);
    connect(mnuWarn, &QAction::triggered, this, &frmChat::mnuWarn_Click);
    connect(mnuClearScreen, &QAction::triggered, this, &frmChat::mnuClearScreen_Click);
    connect(mnuReconnect, &QAction::triggered, this, &frmChat::mnuReconnect_Click);
    connect(mnuExit, &QAction::triggered, this, &frmChat::mnuExit_Click);
    connect(mnuHelp, &QAction::triggered, this, [] { WebPages::Open(WebPages::HELP_PAGE); });
    connect(mnuDonate, &QAction::triggered, this, [] { WebPages::Open(WebPages::DONATE_PAGE); });
    connect(mnuWhats, &QAction::triggered, this,
            [] { WebPages::Open(WebPages::IP_LOOKUP_PAGE); });
    connect(mnuAbout, &QAction::triggered, this, [] { ShowAbout(AboutProgram::Server); });
    connect(lstUsers, &QListWidget::itemClicked, this, [this] {
        // Clicking a selected name pops up the boot and warn menu at the cursor.
        if (!lstUsers->selectedItems().isEmpty())
            mnuOperate->popup(QCursor::pos());
    });
    // The newest line stays in view, unless the operator has scrolled back to read.
    QScrollBar *scroll = rtbChat->verticalScrollBar();
    // Following stops as soon as the operator moves off the bottom and starts again on scrolling
    // back to it.
    connect(scroll, &QScrollBar::valueChanged, this,
            [this, scroll](int value) { m_followNewest = value == scroll->maximum(); });
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int max) {
        if (m_followNewest)
            scroll->setValue(max);
    });
    connect(sckServer, &WinsockArray::ConnectionRequest, this,
            [](int, qintptr RequestID) { HandleConnectionRequest(RequestID); });
    connect(sckServer, &WinsockArray::DataArrival, this,
            [](int Index, qint64) { HandleDataArrival(Index); });
    // A socket error ends the connection the same way a close does.
    connect(sckServer, &WinsockArray::Close, this, [](int Index) { HandleClose(Index); });
    connect(sckServer, &WinsockArray::Error, this,
            [](int Index, int, const QString &) { HandleClose(Index); });
}

void frmChat::LayOut()
{
    if (isMinimized())
        return;
    const ChatLayout l = LayOutChat(m_design, centralWidget()->size());
    rtbChat->setGeometry(l.Chat);
    lstUsers->setGeometry(l.Users);
    txtMsg->setGeometry(l.Message);
    cmdSend->setGeometry(l.Send);
    Label1->setGeometry(l.Label);
    txtPassword->setGeometry(l.Password);
}

bool frmChat::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == centralWidget() && Event->type() == QEvent::Resize) {
        LayOut();
    } else if (Watched == rtbChat->viewport() && Event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(Event);
        // A click, not the end of a selection.
        if (!rtbChat->textCursor().hasSelection() || mouse->button() == Qt::RightButton)
            mnuClear->popup(mouse->globalPosition().toPoint());
    } else if (Watched == txtMsg && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmdSend_Click();
            // Consumed, so the line edit does not also get the key.
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void frmChat::cmdSend_Click()
{
    const QString text = txtMsg->text();
    // Text made only of blanks is not sent; any other text goes out untrimmed.
    if (text.trimmed().isEmpty())
        return;
    // The password box is read at each send, so changing it changes the key for the next message.
    const QByteArray key = EncodeUserText(txtPassword->text());
    QPointer<frmChat> self(this);
    const QByteArray cipherText = Cipher().EncryptString(EncodeUserText(text), key, false);
    if (!self || TheConsole.Window != self)
        return; // the console closed while the text was being encrypted
    // Goes to every connected socket, whether it has joined or not.
    Broadcast(BuildChatPacket(ServerNicknameBytes(), cipherText, false));
    if (!self || TheConsole.Window != self)
        return;
    // The transcript shows the plain text, and only after it has been broadcast.
    ModGeneral::AppendChatLine(rtbChat, ServerNickname, text);
    txtMsg->clear();
    txtMsg->setFocus();
}

void frmChat::SendNotice(const char *Command, const QString &Done)
{
    QPointer<frmChat> self(this);
    // The names are copied first, since each broadcast lets events run that may change the list.
    const QList<QListWidgetItem *> selected = lstUsers->selectedItems();
    QStringList targets;
    for (const QListWidgetItem *item : selected)
        targets << item->text();
    for (const QString &target : targets) {
        const QByteArray nickname = EncodeUserText(target);
        // The notice names the target and carries the message box's current text, read again for
        // each target; every connected socket gets it.
        Broadcast(BuildPacket(Command, {nickname, EncodeUserText(txtMsg->text())}));
        if (!self || TheConsole.Window != self)
            return; // the console closed while the notice went out
        // Only for a boot: every live session with this nickname is matched, and the bound is read
        // again on each pass, so two users sharing the name are both put out.
        if (qstrcmp(Command, CMD_BOT) == 0) {
            // A client that ignores its notice is put out all the same, once the notice has
            // gone out to it.
            for (int i = 1; i <= SessionUpperBound(); ++i) {
                const ClientSession *session = LiveSession(i);
                Winsock *element = sckServer->Element(i);
                // CloseAfterFlush writes out the queued output, notice included, before the socket
                // closes.
                if (session && element && session->Nickname == nickname)
                    element->CloseAfterFlush();
            }
        }
        // One box per target, shown after that target's notice is out.
        ShowMessageBox(this, QStringLiteral("User ") + target + Done, MessageIcon::None);
    }
}

void frmChat::mnuBoot_Click()
{
    SendNotice(CMD_BOT, QStringLiteral(" has been booted!"));
}

void frmChat::mnuWarn_Click()
{
    SendNotice(CMD_WAR, QStringLiteral(" has been warned!"));
}

void frmChat::mnuClearScreen_Click()
{
    rtbChat->clear();
    ShowMessageBox(this, QStringLiteral("Message screen cleared"), MessageIcon::None);
}

void frmChat::mnuReconnect_Click()
{
    // The fresh setup window is shown first, so the program never finds itself without a window.
    auto *setup = new frmStart;
    setup->show();
    close();
}

void frmChat::mnuExit_Click()
{
    // The About window, the setup window and this one are closed before the event loop is told to
    // end with 0.
    CloseAbout();
    if (m_setupWindow)
        m_setupWindow->close();
    close();
    QApplication::exit(0);
}

void frmChat::Discard()
{
    // Unlike close, this skips closeEvent, so ModChat::CloseProgram is not called; the window is
    // deleted once control returns to the event loop.
    TheConsole = {};
    m_setupWindow = nullptr;
    deleteLater();
}

void frmChat::closeEvent(QCloseEvent *Event)
{
    ModChat::CloseProgram();
    if (m_setupWindow)
        m_setupWindow->close();
    // Cleared only while this window is still the published one, so a console made since then
    // keeps its entry.
    if (TheConsole.Window == this)
        TheConsole = {};
    QMainWindow::closeEvent(Event);
}
