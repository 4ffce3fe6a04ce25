// The client's single socket control: one Winsock whose events are raised as this object's
// signals.
#pragma once

#include "Winsock.h"
#include "WinsockEvents.h"

#include <QObject>

#include <memory>

// Connect the signals directly (the default on one thread): a handler runs inside the event.
// The socket is reached through Socket() or ->, e.g. sckClient->State().
class WinsockControl : public QObject, private WinsockEvents
{
    Q_OBJECT
public:
    explicit WinsockControl(QObject *Parent = nullptr);
    // Closes the socket; if it is in the middle of its own event it is deleted after it.
    ~WinsockControl() override;

    Winsock &Socket() { return *m_socket; }
    const Winsock &Socket() const { return *m_socket; }
    Winsock *operator->() { return m_socket.get(); }
    const Winsock *operator->() const { return m_socket.get(); }

    // Private signals: only the socket raises them, so that a call meant for the socket (such
    // as Close) cannot emit one by mistake.
signals:
    void ConnectionRequest(qintptr RequestID, QPrivateSignal);
    void DataArrival(qint64 BytesTotal, QPrivateSignal);
    void Close(QPrivateSignal);
    void Connect(QPrivateSignal);
    void Error(int Number, const QString &Description, QPrivateSignal);

private:
    void OnConnectionRequest(int Index, qintptr RequestID) override;
    void OnDataArrival(int Index, qint64 BytesTotal) override;
    void OnClose(int Index) override;
    void OnConnect(int Index) override;
    void OnError(int Index, int Number, const QString &Description) override;

    std::unique_ptr<Winsock> m_socket;
};
