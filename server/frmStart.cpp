/*
 * Asks for the operator's nickname and a port, offers a link to an IP lookup page, and starts the
 * room. cmdStart_Click runs from the button or from Enter in the nickname box. It cleans and
 * checks both fields, hands them to ModChat::StartRoom with this window, and hides the window only
 * once listening has begun. Every failure leaves the window shown, with a message and the focus on
 * the field at fault.
 */
#include "frmStart.h"

#include "DigitsOnlyFilter.h"
#include "MessageBox.h"
#include "ModChat.h"
#include "PortText.h"
#include "Protocol.h"
#include "Twips.h"
#include "WebPages.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace {
// A filled frame of the given colour; two of them, grey and then white one pixel lower, make the
// etched separator.
QFrame *EtchedLine(QWidget *Parent, const char *Name, const QColor &Color, QRect Place)
{
    auto *line = new QFrame(Parent);
    line->setObjectName(QLatin1String(Name));
    line->setGeometry(Place);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color);
    line->setPalette(palette);
    return line;
}
} // namespace

frmStart::frmStart(QWidget *Parent) : QWidget(Parent), m_digitsOnly(new DigitsOnlyFilter(this))
{
    setObjectName(QStringLiteral("frmStart"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rudurov Server Setup."));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Verdana"), 8));
    // A fixed size, so the controls' twips places hold.
    setFixedSize(Twips(4695), Twips(1815));

    auto *nicknameLabel = new QLabel(QStringLiteral("Nickname:"), this);
    nicknameLabel->setObjectName(QStringLiteral("Label1_0"));
    nicknameLabel->move(Twips(120), Twips(120));
    nicknameLabel->adjustSize();
    txtNickname = new QLineEdit(QStringLiteral("Server"), this);
    txtNickname->setObjectName(QStringLiteral("txtNickname"));
    txtNickname->setGeometry(TwipsRect(1200, 120, 2535, 285));

    auto *portLabel = new QLabel(QStringLiteral("Port:"), this);
    portLabel->setObjectName(QStringLiteral("Label1_1"));
    portLabel->move(Twips(120), Twips(480));
    portLabel->adjustSize();
    txtPort = new QLineEdit(QStringLiteral("1234"), this);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    txtPort->setGeometry(TwipsRect(1200, 480, 855, 285));
    txtPort->setMaxLength(5);
    // Digits only and five characters long; the 1 to 65535 range is left to ReadPort.
    txtPort->installEventFilter(m_digitsOnly);

    const int lineY = Twips(960);
    const int lineX = Twips(120);
    // The line runs from 120 to 4560 twips.
    const int lineWidth = Twips(4560) - lineX;
    EtchedLine(this, "Line1_0", QColor(128, 128, 128), QRect(lineX, lineY, lineWidth, 2));
    EtchedLine(this, "Line1_1", Qt::white, QRect(lineX, lineY + 1, lineWidth, 1));

    Label2 = new QLabel(QStringLiteral("What is my IP-ADDRESS?"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(TwipsRect(240, 1200, 2415, 375));
    QFont linkFont(QStringLiteral("Verdana"), 8);
    linkFont.setUnderline(true);
    Label2->setFont(linkFont);
    Label2->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    Label2->setCursor(Qt::PointingHandCursor);
    // Its mouse releases go to eventFilter, which makes the label work as a link.
    Label2->installEventFilter(this);

    cmdStart = new QPushButton(QStringLiteral("&Start \u00bb"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStart->setGeometry(TwipsRect(3240, 1200, 1335, 495));

    connect(cmdStart, &QPushButton::clicked, this, &frmStart::cmdStart_Click);
    // The click's boolean result is unused when it is reached through a signal.
    connect(txtNickname, &QLineEdit::returnPressed, this, &frmStart::cmdStart_Click);

    // Centred on the primary screen's available area; with no screen, the window stays where it
    // was made.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool frmStart::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only a left-button release opens the page, and the event is consumed.
    if (Watched == Label2 && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
        WebPages::Open(WebPages::IP_LOOKUP_PAGE);
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

bool frmStart::cmdStart_Click()
{
    QString nickname = txtNickname->text();
    // Separators are removed before trimming, so a nickname cannot split a field or a packet; "
    // Bob  " becomes "Bob", and the cleaned text is shown back in the box.
    nickname.remove(QLatin1Char(FIELD_SEP)).remove(QLatin1Char(PACKET_END));
    nickname = nickname.trimmed();
    txtNickname->setText(nickname);
    const QString portText = txtPort->text().trimmed();
    txtPort->setText(portText);

    if (nickname.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("Please enter a nickname"), MessageIcon::Error);
        txtNickname->setFocus();
        return false;
    }
    if (portText.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("Please enter a port"), MessageIcon::Error);
        txtPort->setFocus();
        return false;
    }
    // NotNumeric gets its own message; any other failed check gets the range message.
    const PortReading port = ReadPort(portText);
    if (port.Check != PortCheck::Ok) {
        ShowMessageBox(this,
                       port.Check == PortCheck::NotNumeric
                           ? QStringLiteral("Invalid port! Port must be numeric")
                           : QStringLiteral("Invalid port! Port must be between 1 and 65535"),
                       MessageIcon::Error);
        txtPort->setFocus();
        txtPort->selectAll();
        return false;
    }

    QString reason;
    // reason is filled in only when listening fails, and it is shown with the port text.
    if (!ModChat::StartRoom(this, nickname, port.Port, portText, &reason)) {
        ShowMessageBox(this, QStringLiteral("Could not listen on port %1: %2").arg(portText, reason),
                       MessageIcon::Error);
        txtPort->setFocus();
        txtPort->selectAll();
        return false;
    }
    // Hidden rather than closed, so the window lives on while the room runs.
    hide();
    return true;
}
