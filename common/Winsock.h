// One TCP endpoint of the socket control, a listener or a connection, over a non-blocking POSIX
// socket in the program's epoll set (SocketReactor). A plain object, small while idle.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class QHostAddress;
class QHostInfo;
class QObject;
class WinsockEvents;

// Members and events follow the socket control's contract. No event is ever raised from inside
// a member call: they come from the event loop only, through the sink given at construction,
// carrying the element's index. A handler may destroy the element that fired (hand it to
// SocketReactor::Retire, as the owners do), so after raising an event an element checks that it
// is still registered before it touches anything again.
class Winsock
{
public:
    // State() values.
    enum : int {
        Closed = 0,     // may be reused
        Listening = 2,
        Resolving = 4,  // Connect is looking up the host name
        Connecting = 6,
        Connected = 7,  // may send
        PeerClosed = 8, // the peer closed, or the output queue overflowed; Close() frees it
        Failed = 9,     // an Error event was raised; Close() frees it
    };

    // Error number of a host name that does not resolve (getaddrinfo's EAI_NONAME), with the
    // description "Name or service not known"; other lookup failures give EAI_FAIL (-4,
    // "Non-recoverable failure in name resolution"). Every other Error number is an errno value
    // with its strerror text.
    static constexpr int ERROR_HOST_NOT_FOUND = -2;
    static constexpr int ERROR_LOOKUP_FAILED = -4;

    // Descriptors a listener leaves free for the rest of the program (threads, fonts, the
    // display): a toolkit that cannot get one when it needs it ends the program. Requests that
    // come while no more are free wait in the backlog until a descriptor is closed.
    static constexpr int DESCRIPTOR_RESERVE = 32;

    // Input taken from the kernel per readiness event, so that one busy peer cannot starve the
    // others.
    static constexpr qint64 READ_BUDGET = 256 * 1024;
    // Reading stops while this much waits for GetData, so that a slow reader holds back its
    // peer through TCP instead of growing this buffer.
    static constexpr qint64 INPUT_HIGH_WATER = 1024 * 1024;

    Winsock(WinsockEvents *Sink, int Index);
    ~Winsock();
    Winsock(const Winsock &) = delete;
    Winsock &operator=(const Winsock &) = delete;

    int Index() const { return m_index; }

    // Port to listen on (0: any free port). After Listen, and on a connection, the port in use.
    void SetLocalPort(quint16 Port) { m_localPort = Port; }
    quint16 LocalPort() const { return m_localPort; }

    // Listens on every IPv4 address of this machine, at LocalPort(). On failure returns false,
    // stays closed and keeps the reason in LastErrorNumber() / LastErrorDescription(). Fails on
    // an element that is not closed (EINVAL).
    bool Listen();
    // The errno (or lookup) number of the last failure: Listen, or the last Error event; 0 when
    // the last Listen succeeded.
    int LastErrorNumber() const { return m_lastError; }
    QString LastErrorDescription() const;

    // This machine's address as dotted text: the first IPv4 address of an interface that is up
    // and not loopback, else "127.0.0.1".
    QString LocalIP() const;

    // Takes the connection request RequestID (from ConnectionRequest, during its handler) on
    // this element, which must be closed; it is then connected and fires its own events.
    bool Accept(qintptr RequestID);
    // The peer's address as dotted text (kept after the connection ends).
    QString RemoteHostIP() const { return m_remoteIP; }

    // Target of the next Connect: a dotted address (IPv4 or IPv6) or a host name.
    void SetRemoteHost(const QString &Host) { m_remoteHost = Host; }
    QString RemoteHost() const { return m_remoteHost; }
    void SetRemotePort(quint16 Port) { m_remotePort = Port; }
    quint16 RemotePort() const { return m_remotePort; }

    // Returns at once; the outcome comes later as a Connect or an Error event. A dotted address
    // is connected to directly, a host name is looked up first (its first IPv4 address is used,
    // else its first address). An element that is not closed is closed first.
    void Connect();

    int State() const { return m_state; }

    // Sends in order: queued (shared, not copied) and written at the end of the reactor's
    // pass, together with everything else this pass gives the connection, as far as the kernel
    // takes; the rest is written as the peer reads. False, with nothing queued, unless
    // Connected. When the queue would pass MaxQueuedOutput() even after writing what the kernel
    // takes now, the data is dropped, the connection is shut down, the state becomes PeerClosed
    // and the Close event follows from the event loop. A failed write is reported as the Error
    // event, from the event loop.
    bool SendData(const QByteArray &Data);
    // Takes up to MaxBytes (all when negative) of what arrived.
    void GetData(QByteArray &Data, qint64 MaxBytes = -1);
    // Bytes that arrived and wait for GetData.
    qint64 BytesReceived() const { return m_in.size(); }

    // Harmless on a closed element; afterwards State() is Closed, the descriptor is freed, a
    // lookup or connect in progress is abandoned and nothing of the element fires any more.
    // Output still waiting for the end of the pass is first written as far as the kernel takes
    // it at once; what waits for the peer to read is dropped.
    void Close();

    // Ends the connection once everything queued so far has been handed to the kernel, which
    // still delivers it ahead of the end: the peer reads all that was sent, then the close. The
    // state becomes PeerClosed and the owner gets the Close event, as for any close.
    void CloseAfterFlush();

    // Bytes waiting in the output queue: sent this pass and not yet written, or not taken by
    // the kernel.
    qint64 BytesQueued() const { return m_queued; }
    // Output queue limit in bytes; 0 (the default) means none. Kept across connections.
    void SetMaxQueuedOutput(qint64 Bytes) { m_maxQueued = Bytes; }
    qint64 MaxQueuedOutput() const { return m_maxQueued; }

    // The socket descriptor, -1 when none (for diagnostics and tests).
    int Descriptor() const { return m_fd; }

private:
    friend class SocketReactor;

    struct ReadResult
    {
        qint64 received = 0;
        bool endOfStream = false;
        int error = 0;
    };

    void OnReady(quint32 Events);
    void AcceptPending();
    void FinishConnect(quint32 Events);
    void ServeConnection(quint32 Events);
    ReadResult ReadInput(quint32 Events);
    void FlushOutput();
    void FlushPass();
    qsizetype WriteAhead(const QByteArray &Data);
    void FailSend(int Error);
    void Enqueue(const QByteArray &Data, qsizetype Written);
    void ShutDownForOverflow();
    void ShutDownAfterFlush();
    void UpdateInterest();
    void OnHostFound(const QHostInfo &Info);
    void StartConnect(const QHostAddress &Address);
    void FailLater(int Number);
    void ReleaseDescriptor();
    void RaiseError(int Number);
    bool StillOwns(int Fd, quint32 Seq) const;

    WinsockEvents *m_sink;
    int m_index;
    int m_fd = -1;
    quint32 m_seq = 0;
    qint8 m_state = Closed;
    bool m_endSeen = false;  // end of stream or error read, Close or Error not raised yet
    bool m_closeAfterFlush = false; // CloseAfterFlush: shut down once the queue is empty
    // In the reactor's list for the end of this pass; while it is, EPOLLOUT is not watched.
    bool m_flushQueued = false;
    quint16 m_localPort = 0;
    quint16 m_remotePort = 0;
    int m_lastError = 0;
    int m_sendError = 0; // a send failed; reported as Error when the reactor next sees it
    QString m_remoteHost;
    QString m_remoteIP;
    QByteArray m_in;
    QList<QByteArray> m_out; // shared chunks; the first is sent from m_outOffset on
    qsizetype m_outOffset = 0;
    qint64 m_queued = 0;
    qint64 m_maxQueued = 0;
    // Context of a pending host lookup or deferred error: deleting it cancels the call.
    std::unique_ptr<QObject> m_pendingCall;
};
