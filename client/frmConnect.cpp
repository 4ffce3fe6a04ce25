// The connect window and the start sequence that opens a chat window for a new connection.
#include "frmConnect.h"

#include "Colors.h"
#include "DigitsOnlyFilter.h"
#include "MessageBox.h"
#include "ModClient.h"
#include "ModGeneral.h"
#include "PortText.h"
#include "Twips.h"
#include "WinsockControl.h"
#include "frmChat.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

namespace {
// The window's client area, converted from twips; the constructor passes it to setFixedSize, so
// the window can't be resized.
constexpr QSize CLIENT_AREA(Twips(3960), Twips(2190));
// Five characters are enough for the highest port, but typed values such as 99999 still get
// through here and are caught by the range check in StartConnection.
constexpr int PORT_MAX_LENGTH = 5;

// Takes its position in twips and converts it here; adjustSize makes the label exactly as wide as
// its caption, so no width is given. The object name's index matches the label's slot in Label1.
QLabel *MakeLabel(QWidget *Parent, int Index, const QString &Caption, int Left, int Top)
{
    auto *label = new QLabel(Caption, Parent);
    label->setObjectName(QStringLiteral("Label1_%1").arg(Index));
    label->move(Twips(Left), Twips(Top));
    label->adjustSize();
    return label;
}

// Unlike MakeLabel, Place is already in pixels, since callers pass TwipsRect results.
QLineEdit *MakeBox(QWidget *Parent, const char *Name, const QRect &Place, const QString &Initial)
{
    auto *box = new QLineEdit(Initial, Parent);
    box->setObjectName(QString::fromLatin1(Name));
    box->setGeometry(Place);
    return box;
}

// One half of the etched rule under the boxes.
QWidget *MakeRule(QWidget *Parent, int Index, const QRect &Place, const QColor &Color)
{
    // A plain QWidget paints no background of its own, so the palette's Window colour only shows
    // because auto-fill is turned on.
    auto *rule = new QWidget(Parent);
    rule->setObjectName(QStringLiteral("Line1_%1").arg(Index));
    rule->setGeometry(Place);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, Color);
    rule->setPalette(palette);
    rule->setAutoFillBackground(true);
    return rule;
}
} // namespace

// The frame has a title, a system menu, and minimise and close buttons, but no maximise button,
// which fits the fixed size.
frmConnect::frmConnect(QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmConnect"));
    setWindowTitle(QStringLiteral("Rudurov Client setup"));
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(8.25);
    setFont(font);
    setFixedSize(CLIENT_AREA);

    Label1[0] = MakeLabel(this, 0, QStringLiteral("Server IP"), 120, 120);
    txtServer = MakeBox(this, "txtServer", TwipsRect(1200, 120, 1215, 285),
                        QStringLiteral("127.0.0.1"));
    Label1[1] = MakeLabel(this, 1, QStringLiteral("Port:"), 2640, 120);
    txtPort = MakeBox(this, "txtPort", TwipsRect(3120, 120, 735, 285), QStringLiteral("1234"));
    txtPort->setMaxLength(PORT_MAX_LENGTH);
    // The filter's parent is txtPort, so it is deleted with the box.
    txtPort->installEventFilter(new DigitsOnlyFilter(txtPort));
    Label1[2] = MakeLabel(this, 2, QStringLiteral("Nickname:"), 120, 600);
    txtNickname = MakeBox(this, "txtNickname", TwipsRect(1200, 600, 2655, 285),
                          QStringLiteral("Client"));

    // Grey, two pixels, with a white pixel along its lower half: an etched rule.
    const QRect rule = TwipsRect(120, 1080, 3840 - 120, 0);
    // The rule rectangle has zero height and only supplies the left edge, top and width. The grey
    // strip is two pixels tall, and the white strip covers its lower pixel because it is created
    // later and so lies on top.
    Line1[0] = MakeRule(this, 0, QRect(rule.left(), rule.top(), rule.width(), 2),
                        ToQColor(COLOR_GREY));
    Line1[1] = MakeRule(this, 1, QRect(rule.left(), rule.top() + 1, rule.width(), 1), Qt::white);

    cmdConnect = new QPushButton(QStringLiteral("&Connect ") + QChar(0xBB), this);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    cmdConnect->setGeometry(TwipsRect(2520, 1320, 1335, 495));

    lblStatus = new QLabel(QStringLiteral("Not connected."), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(TwipsRect(120, 1920, 3735, 255));
    QFont bold = font;
    bold.setBold(true);
    lblStatus->setFont(bold);

    // The window is centred on the primary screen's available area; with no screen it stays where
    // Qt put it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The button and Enter in the nickname box run the same sequence.
    connect(cmdConnect, &QPushButton::clicked, this, &frmConnect::StartConnection);
    connect(txtNickname, &QLineEdit::returnPressed, this, &frmConnect::StartConnection);

    // The window registers itself only after every control exists.
    ModClient::SetConnectWindow(this);
}

frmConnect::~frmConnect() = default;

frmChat *frmConnect::ChatWindow() const
{
    return m_chat;
}

void frmConnect::StartConnection()
{
    // The boxes are trimmed in place, so the user sees the trimmed text, and a box holding only
    // spaces counts as empty: "  " becomes "" and triggers "Please fill in all fields!".
    for (QLineEdit *box : {txtServer, txtPort, txtNickname})
        box->setText(box->text().trimmed());
    const QString server = txtServer->text();
    const QString portText = txtPort->text();
    if (server.isEmpty() || portText.isEmpty() || txtNickname->text().isEmpty()) {
        ShowMessageBox(this, QStringLiteral("Please fill in all fields!"), MessageIcon::Error);
        return;
    }
    // The checks run in order: any empty field first, then a non-numeric port, then one out of
    // range. Each failure shows a box and returns before any chat window is made, leaving this
    // window as it was.
    const PortReading port = ReadPort(portText);
    if (port.Check == PortCheck::NotNumeric) {
        ShowMessageBox(this, QStringLiteral("Invalid port value!"), MessageIcon::Error);
        return;
    }
    if (port.Check == PortCheck::OutOfRange) {
        ShowMessageBox(this, QStringLiteral("The port must be between 1 and 65535!"),
                       MessageIcon::Error);
        return;
    }
    // The nickname is stored before the chat window is built and the connection begins.
    ModClient::MyNickname = txtNickname->text();

    // The chat window has no parent, and every start makes a fresh one. m_chat is a QPointer, so
    // ChatWindow() returns null once that window is deleted.
    auto *chat = new frmChat;
    m_chat = chat;
    connect(chat, &frmChat::ReturnToConnect, this, &QWidget::show);
    Winsock &socket = chat->sckClient->Socket();
    // The socket is closed before the host and port are set, so the connect starts from a closed
    // socket.
    socket.Close();
    socket.SetRemoteHost(server);
    socket.SetRemotePort(port.Port);
    socket.Connect();

    // This window hides itself, and the chat window's ReturnToConnect brings it back.
    hide();
    chat->show();
    chat->setWindowTitle(chat->windowTitle() + ModClient::CaptionSuffix());
    // The connecting line shows the port as trimmed text, not as the number ReadPort parsed.
    ModGeneral::AppendLine(chat->rtbChat, COLOR_GREY, ModClient::ConnectingLine(server, portText));
}
