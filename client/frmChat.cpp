// The chat window: controls and menus, the send path, the socket's events, the layout, the flash
// timer and the transcript's pop-up.
#include "frmChat.h"

#include "Colors.h"
#include "MessageBox.h"
#include "ModClient.h"
#include "ModGeneral.h"
#include "ModProtocol.h"
#include "Twips.h"
#include "WebPages.h"
#include "WinsockControl.h"
#include "WireText.h"
#include "clsSerpent.h"
#include "frmAbout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextEdit>
#include <QTimer>

namespace {
// The client area in which the design places were made: the layout rules give them back at
// exactly this size.
constexpr QSize DESIGN_CLIENT_AREA(Twips(7935), Twips(4215));
// The longest text txtMsg accepts, in characters; the line edit cuts typed or pasted text beyond
// it.
constexpr int MAX_MESSAGE_LENGTH = 1024;
// Used when the platform reports no caret blinking at all.
constexpr int FALLBACK_FLASH_MS = 1000;

// Turns the file's Latin-1 constants (captions, object names, transcript lines) into QStrings.
QString Text(const char *Latin1)
{
    return QString::fromLatin1(Latin1);
}
} // namespace

// Design places in twips, in the order Chat, Users, Message, Send, Label, Password. They give the
// first geometry here, and LayOutChat uses them again on every resize.
ChatLayout frmChat::Design()
{
    return {TwipsRect(120, 120, 5295, 3255), TwipsRect(5520, 120, 2295, 3255),
            TwipsRect(120, 3480, 5175, 645),  TwipsRect(7080, 3480, 735, 615),
            TwipsRect(5400, 3480, 1575, 255), TwipsRect(5400, 3840, 1575, 285)};
}

frmChat::frmChat(QWidget *Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("frmChat"));
    // The object is deleted after it closes. This is why the send and receive paths hold QPointers
    // to it across calls that may run events.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rudurov Client -"));
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(8.25);
    setFont(font);

    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(area);

    rtbChat = new QTextEdit(area);
    rtbChat->setObjectName(QStringLiteral("rtbChat"));
    rtbChat->setReadOnly(true);
    lstUsers = new QListWidget(area);
    lstUsers->setObjectName(QStringLiteral("lstUsers"));
    // Names added one by one in HandlePresencePacket land in sorted order too.
    lstUsers->setSortingEnabled(true);
    txtMsg = new QLineEdit(area);
    txtMsg->setObjectName(QStringLiteral("txtMsg"));
    txtMsg->setMaxLength(MAX_MESSAGE_LENGTH);
    cmdSend = new QPushButton(QStringLiteral("&Send"), area);
    cmdSend->setObjectName(QStringLiteral("cmdSend"));
    Label1 = new QLabel(QStringLiteral("The password :>"), area);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtPassword = new QLineEdit(area);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);

    const ChatLayout design = Design();
    rtbChat->setGeometry(design.Chat);
    lstUsers->setGeometry(design.Users);
    txtMsg->setGeometry(design.Message);
    cmdSend->setGeometry(design.Send);
    Label1->setGeometry(design.Label);
    txtPassword->setGeometry(design.Password);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    const int blink = QGuiApplication::styleHints()->cursorFlashTime();
    // cursorFlashTime is 0 or less when the caret does not blink. Example: a value of 0 gives a
    // 1000 ms flash interval.
    Timer1->setInterval(blink > 0 ? blink : FALLBACK_FLASH_MS);

    sckClient = new WinsockControl(this);
    sckClient->setObjectName(QStringLiteral("sckClient"));

    CreateMenus();
    // The menu bar's height is added so that the client area starts exactly at the design size,
    // where LayOutChat returns the design places unchanged.
    resize(DESIGN_CLIENT_AREA.width(),
           DESIGN_CLIENT_AREA.height() + menuBar()->sizeHint().height());

    m_clickTimer.setSingleShot(true);
    // The pop-up waits one double-click interval, so a double click can cancel it first.
    m_clickTimer.setInterval(QApplication::doubleClickInterval());

    connect(sckClient, &WinsockControl::Connect, this, &frmChat::OnConnect);
    connect(sckClient, &WinsockControl::Close, this, &frmChat::OnClose);
    connect(sckClient, &WinsockControl::Error, this, &frmChat::OnError);
    connect(sckClient, &WinsockControl::DataArrival, this, &frmChat::OnDataArrival);
    connect(cmdSend, &QPushButton::clicked, this, &frmChat::SendMessage);
    connect(txtMsg, &QLineEdit::returnPressed, this, &frmChat::SendMessage);
    // QApplication::alert repeats on every tick until an activation, a mouse press or the close
    // stops Timer1.
    connect(Timer1, &QTimer::timeout, this, [this] { QApplication::alert(this); });
    // The pop-up opens at the screen position stored on the click's release.
    connect(&m_clickTimer, &QTimer::timeout, this, [this] { mnuClear->popup(m_clickAt); });
    connect(mnuClearScreen, &QAction::triggered, this, &frmChat::ClearScreen);
    connect(mnuHelp, &QAction::triggered, this, [] { WebPages::Open(WebPages::HELP_PAGE); });
    connect(mnuAbout, &QAction::triggered, this, [] { ShowAbout(AboutProgram::Client); });
    connect(mnuDonate, &QAction::triggered, this, [] { WebPages::Open(WebPages::DONATE_PAGE); });
    connect(mnuDisconnect, &QAction::triggered, this, &frmChat::Disconnect);
    connect(mnuReconnect, &QAction::triggered, this, &frmChat::GoBackToConnect);
    connect(mnuExit, &QAction::triggered, this, &ModClient::ExitProgram);
    QScrollBar *bar = rtbChat->verticalScrollBar();
    // m_followEnd records whether the view was at the bottom. When new text extends the range, the
    // view jumps to the new end only in that case, so a reader who scrolled up stays put.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int Value) { m_followEnd = Value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int Maximum) {
        if (m_followEnd)
            bar->setValue(Maximum);
    });

    // The window sees every key before its controls do (ESC), and its client area's resizes.
    qApp->installEventFilter(this);
    // The client area's resizes drive LayOutControls.
    area->installEventFilter(this);
    // The viewport, not the text edit, receives the mouse events that the pop-up logic watches.
    rtbChat->viewport()->installEventFilter(this);
}

frmChat::~frmChat() = default;

void frmChat::CreateMenus()
{
    mnuFile = menuBar()->addMenu(QStringLiteral("File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->menuAction()->setObjectName(QStringLiteral("mnuFile"));
    // Each menu action gets an object name as well as its caption.
    const auto item = [this](const char *Name, const char *Caption) {
        QAction *action = mnuFile->addAction(Text(Caption));
        action->setObjectName(Text(Name));
        return action;
    };
    const auto spacer = [this](const char *Name) {
        QAction *action = mnuFile->addSeparator();
        action->setObjectName(Text(Name));
        return action;
    };
    mnuHelp = item("mnuHelp", "Help");
    mnuAbout = item("mnuAbout", "About");
    mnuDonate = item("mnuDonate", "Keep it free - donate!");
    mnuSpacer = spacer("mnuSpacer");
    mnuDisconnect = item("mnuDisconnect", "Disconnect");
    mnuSpacer2 = spacer("mnuSpacer2");
    mnuReconnect = item("mnuReconnect", "Reconnect");
    mnuDisSpacer = spacer("mnuDisSpacer");
    mnuExit = item("mnuExit", "Exit");

    // Never in the menu bar: the transcript's pop-up.
    mnuClear = new QMenu(this);
    mnuClear->setObjectName(QStringLiteral("mnuClear"));
    mnuClearScreen = mnuClear->addAction(QStringLiteral("Clear this screen"));
    mnuClearScreen->setObjectName(QStringLiteral("mnuClearScreen"));
}

int frmChat::SocketState() const
{
    // The raw state number; callers compare it only with STATE_CONNECTED.
    return sckClient->Socket().State();
}

void frmChat::CloseSocket()
{
    sckClient->Socket().Close();
}

void frmChat::StartFlashing()
{
    // Flashing starts only when the window is not the active one and is not closing, for example
    // when a line arrives while another program has the focus.
    if (!m_closing && !isActiveWindow())
        Timer1->start();
}

void frmChat::SendMessage()
{
    const QByteArray key = EncodeUserText(txtPassword->text());
    const QString text = txtMsg->text();
    // A second Enter while the first message is still being encrypted would send it twice.
    if (text.isEmpty() || m_sending || m_closing)
        return;
    // This check runs before encryption, and again after it, because the connection can end while
    // the cipher runs events.
    if (SocketState() != ModClient::STATE_CONNECTED) {
        ModGeneral::AppendLine(rtbChat, COLOR_MAROON, Text(ModClient::NOT_CONNECTED_LINE));
        return;
    }
    const QPointer<frmChat> self(this);
    // m_sending stays set while EncryptString runs events, so a SendMessage re-entered from Enter
    // or the Send button returns at the check above.
    m_sending = true;
    const QByteArray cipherText =
        ModClient::Serpent().EncryptString(EncodeUserText(text), key, false);
    // If the window was deleted during encryption, no member is touched, not even m_sending.
    if (!self)
        return;
    m_sending = false;
    if (m_closing)
        return;
    // The connection may have ended while the cipher let events run: the text stays for a retry.
    if (SocketState() != ModClient::STATE_CONNECTED) {
        ModGeneral::AppendLine(rtbChat, COLOR_MAROON, Text(ModClient::NOT_CONNECTED_LINE));
        return;
    }
    sckClient->Socket().SendData(ModClient::SendPacket(cipherText));
    // The box is cleared only once the data is handed to the socket; every early return keeps the
    // text.
    txtMsg->clear();
}

void frmChat::Disconnect()
{
    CloseSocket();
    // Bumping the number makes the packet loop and HandleChatPacket, which captured the old
    // number, drop the rest of the ended connection. The reset discards any partial packet.
    ++m_connectionNumber;
    ReceiveBuffer.Reset();
    lstUsers->clear();
    rtbChat->clear();
    // The transcript ends up holding only this word, in plain text.
    rtbChat->setPlainText(Text(ModClient::DISCONNECTED_TEXT));
}

void frmChat::GoBackToConnect()
{
    if (m_closing)
        return;
    // Set before close, so closeEvent skips CloseProgram and the program keeps running;
    // ReturnToConnect is emitted before the window goes.
    m_goingBack = true;
    emit ReturnToConnect();
    close();
}

void frmChat::LayOutControls()
{
    // A minimised window is not laid out; changeEvent lays it out again on the next state change.
    if (isMinimized())
        return;
    const ChatLayout l = LayOutChat(Design(), centralWidget()->size());
    rtbChat->setGeometry(l.Chat);
    lstUsers->setGeometry(l.Users);
    txtMsg->setGeometry(l.Message);
    cmdSend->setGeometry(l.Send);
    Label1->setGeometry(l.Label);
    txtPassword->setGeometry(l.Password);
}

void frmChat::OnConnect()
{
    ModGeneral::AppendLine(rtbChat, COLOR_GREEN, Text(ModClient::CONNECTED_LINE));
    // The join announcement goes out as soon as the connection is up, under the current
    // MyNickname.
    sckClient->Socket().SendData(ModClient::JoinPacket());
}

void frmChat::OnClose()
{
    // This end's socket is closed as well, so its state no longer counts as connected and ESC can
    // return to the connect window.
    CloseSocket();
    ModGeneral::AppendLine(rtbChat, COLOR_GREY, Text(ModClient::LOST_LINE));
}

void frmChat::OnError(int Number, const QString &Description)
{
    CloseSocket();
    ModGeneral::AppendLine(rtbChat, COLOR_MAROON, ModClient::ErrorLine(Number, Description));
    ModGeneral::AppendLine(rtbChat, COLOR_MAROON, Text(ModClient::PRESS_ESC_LINE));
}

void frmChat::OnDataArrival(qint64 BytesTotal)
{
    QByteArray received;
    // Reads the bytes this event reports into received.
    sckClient->Socket().GetData(received, BytesTotal);
    ReceiveData(received);
}

void frmChat::ReceiveData(const QByteArray &Received)
{
    // Handlers let events run: the window may close, or Disconnect may end its connection, before
    // the next packet; the rest is then dropped.
    const QPointer<frmChat> self(this);
    // The connection number is captured so that a Disconnect during the handlers can be seen.
    const quint64 connection = m_connectionNumber;
    const auto lookup = [self, connection]() -> PacketReader * {
        // Returns null once the window is gone, is closing, or has a new connection number, so the
        // packet buffer is no longer reached.
        if (!self || self->m_closing || self->m_connectionNumber != connection)
            return nullptr;
        return &self->ReceiveBuffer;
    };
    FeedPackets(lookup, Received, [self](const QByteArray &Packet) {
        // self is checked again because a handler for an earlier packet may have deleted the
        // window.
        if (self)
            ModProtocol::DispatchPacket(*self, Packet);
    });
}

void frmChat::ClearScreen()
{
    rtbChat->clear();
    // The confirmation box appears after the transcript is already empty.
    ShowMessageBox(this, QStringLiteral("Message screen cleared"), MessageIcon::None);
}

bool frmChat::IsInThisWindow(QObject *Object) const
{
    auto *widget = qobject_cast<QWidget *>(Object);
    // The event filter is installed on the whole application, so this test keeps ESC presses in
    // other windows from acting here.
    return widget && (widget == this || isAncestorOf(widget));
}

bool frmChat::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::KeyPress:
        // ESC acts only while the socket is not connected. A connected window lets the key pass on
        // to its controls.
        if (static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Escape && !m_closing &&
            IsInThisWindow(Watched) && SocketState() != ModClient::STATE_CONNECTED) {
            GoBackToConnect();
            // Returning true consumes the ESC, so no control sees it.
            return true;
        }
        break;
    case QEvent::Resize:
        // Only resizes of the client area lay the controls out again.
        if (Watched == centralWidget())
            LayOutControls();
        break;
    case QEvent::MouseButtonPress:
        if (Watched == rtbChat->viewport()) {
            const auto *mouse = static_cast<QMouseEvent *>(Event);
            // Only a left-button press on the viewport arms the click test, which runs on release.
            m_pressed = mouse->button() == Qt::LeftButton;
            m_pressAt = mouse->position().toPoint();
        }
        break;
    case QEvent::MouseButtonRelease:
        // A click, not the end of a selection drag; the pop-up waits until it is clear that no
        // double click (which selects a word) follows.
        if (Watched == rtbChat->viewport() && m_pressed) {
            const auto *mouse = static_cast<QMouseEvent *>(Event);
            m_pressed = false;
            const QPoint at = mouse->position().toPoint();
            // Example: if startDragDistance is 10, a release 3 px right and 2 px down (distance 5)
            // counts as a click; a move of 12 is a selection drag and shows no pop-up.
            if (mouse->button() == Qt::LeftButton && rtbChat->viewport()->rect().contains(at) &&
                (at - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
                m_clickAt = mouse->globalPosition().toPoint();
                m_clickTimer.start();
            }
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (Watched == rtbChat->viewport()) {
            // A double click cancels the pending pop-up and leaves the word selection in place.
            m_clickTimer.stop();
            m_pressed = false;
        }
        break;
    default:
        break;
    }
    // Every event except a consumed ESC goes on to normal handling.
    return QMainWindow::eventFilter(Watched, Event);
}

void frmChat::changeEvent(QEvent *Event)
{
    // Becoming the active window stops the flashing.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow())
        Timer1->stop();
    else if (Event->type() == QEvent::WindowStateChange)
        LayOutControls(); // restored from minimised: laid out again
    QMainWindow::changeEvent(Event);
}

void frmChat::mousePressEvent(QMouseEvent *Event)
{
    // Any mouse press on the window itself also stops the flashing.
    Timer1->stop();
    QMainWindow::mousePressEvent(Event);
}

void frmChat::closeEvent(QCloseEvent *Event)
{
    // Set first, so a send or packet handler still running events sees the close and leaves the
    // window alone.
    m_closing = true;
    Timer1->stop();
    m_clickTimer.stop();
    // Going back to the connect window is the one close that leaves the program running.
    if (!m_goingBack)
        ModClient::CloseProgram();
    // The socket is closed on every close, including the return to the connect window.
    CloseSocket();
    // The close is always accepted, and the window is then deleted.
    Event->accept();
}
