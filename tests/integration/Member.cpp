// A member's client program inside the conversation test. Built with the client's sources, so
// "frmChat" and "ModProtocol" here are the client's.
#include "Member.h"

#include "ModClient.h"
#include "ModGeneral.h"
#include "WinsockControl.h"
#include "WireText.h"
#include "clsSerpent.h"
#include "frmChat.h"
#include "frmConnect.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

namespace {
// Types Text key by key; characters that have no key of their own come as the text of a key.
void Type(QWidget *Box, const QString &Text)
{
    for (const QChar c : Text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(Box, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, Box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
} // namespace

struct Member::Windows {
    QPointer<frmConnect> Connect;
    QPointer<frmChat> Chat;
};

Member::Member(const QString &Nickname) : m_nickname(Nickname), m_windows(new Windows)
{
    // The transcript helpers colour the local user's nickname; in one process that is whichever
    // program acted last, so the test checks texts, never that colour.
    ModClient::Init();
    m_windows->Connect = new frmConnect;
    m_windows->Connect->show();
}

Member::~Member()
{
    if (m_windows->Chat)
        m_windows->Chat->GoBackToConnect(); // leaves the rest of the test's windows alone
    delete m_windows->Connect;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Member::BecomeCurrent() const
{
    ModClient::MyNickname = m_nickname;
    ModClient::SetConnectWindow(m_windows->Connect);
    ModClient::ResetCloseProgramGuard();
}

// The window's own socket handlers run after this member has taken over the program's globals:
// its connection handler is moved behind one that does that.
void Member::HookChatWindow()
{
    frmChat *chat = m_windows->Chat;
    WinsockControl *socket = chat->sckClient;
    QObject::disconnect(socket, &WinsockControl::Connect, chat, &frmChat::OnConnect);
    QObject::disconnect(socket, &WinsockControl::DataArrival, chat, &frmChat::OnDataArrival);
    QObject::connect(socket, &WinsockControl::Connect, chat, [this] { BecomeCurrent(); });
    QObject::connect(socket, &WinsockControl::DataArrival, chat, [this] { BecomeCurrent(); });
    QObject::connect(socket, &WinsockControl::Connect, chat, &frmChat::OnConnect);
    QObject::connect(socket, &WinsockControl::DataArrival, chat, &frmChat::OnDataArrival);
}

bool Member::Connect(const QString &Server, quint16 Port)
{
    frmConnect *connect = m_windows->Connect;
    if (!connect)
        return false;
    BecomeCurrent();
    for (QLineEdit *box : {connect->txtServer, connect->txtPort, connect->txtNickname})
        box->clear();
    Type(connect->txtServer, Server);
    Type(connect->txtPort, QString::number(Port));
    Type(connect->txtNickname, m_nickname);
    // The socket only connects once events run again, so the hook is in place in time.
    QTest::mouseClick(connect->cmdConnect, Qt::LeftButton);
    m_windows->Chat = connect->ChatWindow();
    if (!m_windows->Chat)
        return false;
    HookChatWindow();
    return true;
}

void Member::TypePassword(const QString &Password)
{
    if (!m_windows->Chat)
        return;
    m_windows->Chat->txtPassword->clear();
    Type(m_windows->Chat->txtPassword, Password);
}

void Member::Say(const QString &Text)
{
    if (!m_windows->Chat)
        return;
    BecomeCurrent();
    Type(m_windows->Chat->txtMsg, Text);
    QTest::keyClick(m_windows->Chat->txtMsg, Qt::Key_Return);
}

void Member::PressEscape()
{
    if (!m_windows->Chat)
        return;
    BecomeCurrent();
    QTest::keyClick(m_windows->Chat->txtMsg, Qt::Key_Escape);
}

void Member::Quit()
{
    if (!m_windows->Chat)
        return;
    BecomeCurrent();
    m_windows->Chat->close();
}

QStringList Member::Transcript() const
{
    if (!m_windows->Chat)
        return {};
    QStringList lines = m_windows->Chat->rtbChat->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList Member::Users() const
{
    QStringList users;
    if (m_windows->Chat)
        for (int i = 0; i < m_windows->Chat->lstUsers->count(); ++i)
            users << m_windows->Chat->lstUsers->item(i)->text();
    return users;
}

QString Member::ChatCaption() const
{
    return m_windows->Chat ? m_windows->Chat->windowTitle() : QString();
}

bool Member::IsConnected() const
{
    return m_windows->Chat && m_windows->Chat->SocketState() == ModClient::STATE_CONNECTED;
}

bool Member::ChatWindowOpen() const
{
    return m_windows->Chat && m_windows->Chat->isVisible();
}

bool Member::ConnectWindowOpen() const
{
    return m_windows->Connect && m_windows->Connect->isVisible();
}

bool Member::NeedsEscapedForm(const QString &Text, const QString &Password) const
{
    BecomeCurrent();
    const QByteArray cipherText =
        ModClient::Serpent().EncryptString(EncodeUserText(Text), EncodeUserText(Password), false);
    return ModClient::SendPacket(cipherText).startsWith("MSGE");
}
