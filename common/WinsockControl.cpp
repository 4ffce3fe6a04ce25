// The client's socket control: its one Winsock and the forwarding of its events as signals.
#include "WinsockControl.h"

#include "SocketReactor.h"

// The socket gets index 0 and this object as its sink, so each of its events arrives at an
// override below.
WinsockControl::WinsockControl(QObject *Parent)
    : QObject(Parent), m_socket(std::make_unique<Winsock>(static_cast<WinsockEvents *>(this), 0))
{
}

WinsockControl::~WinsockControl()
{
    SocketReactor::Retire(std::move(m_socket));
}

// The index is dropped: m_socket, created with index 0, is the only element reporting here.
void WinsockControl::OnConnectionRequest(int, qintptr RequestID)
{
    emit ConnectionRequest(RequestID, QPrivateSignal());
}

void WinsockControl::OnDataArrival(int, qint64 BytesTotal)
{
    emit DataArrival(BytesTotal, QPrivateSignal());
}

void WinsockControl::OnClose(int)
{
    emit Close(QPrivateSignal());
}

void WinsockControl::OnConnect(int)
{
    emit Connect(QPrivateSignal());
}

void WinsockControl::OnError(int, int Number, const QString &Description)
{
    emit Error(Number, Description, QPrivateSignal());
}
