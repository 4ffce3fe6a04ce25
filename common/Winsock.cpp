// Listening, accepting, connecting, reading and queued writing of one Winsock element, driven by
// the readiness events that the SocketReactor hands it and by its end-of-pass flush.
#include "Winsock.h"

#include "SocketReactor.h"
#include "WinsockEvents.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

static_assert(Winsock::ERROR_HOST_NOT_FOUND == EAI_NONAME);
static_assert(Winsock::ERROR_LOOKUP_FAILED == EAI_FAIL);

namespace {
// Connection requests taken from a listener per readiness event.
constexpr int ACCEPTS_PER_EVENT = 64;
// Chunks handed to one sendmsg.
constexpr int MAX_IOV = 64;
// Small sends behind a non-empty queue are appended to its last chunk instead of adding one
// chunk each, so that a peer that stops reading costs its bytes, not a list entry per packet.
constexpr qsizetype COALESCE_BELOW = 1024;
constexpr qsizetype COALESCED_CHUNK_MAX = 64 * 1024;

// The open-file limit, or 0 where there is none to keep a reserve under.
rlim_t DescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return limit.rlim_cur;
}

// Whether taking one more descriptor would leave fewer than DESCRIPTOR_RESERVE of Limit free.
// The kernel hands out the lowest free descriptor, so every one below a fresh duplicate is in use.
bool AtDescriptorReserve(int Fd, rlim_t Limit)
{
    if (Limit == 0)
        return false;
    const int probe = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    if (probe < 0)
        return true;
    ::close(probe);
    return rlim_t(probe) + Winsock::DESCRIPTOR_RESERVE >= Limit;
}

QString DescribeError(int Number)
{
    if (Number == 0)
        return {};
    if (Number < 0)
        return QString::fromLocal8Bit(gai_strerror(Number));
    char buffer[256];
    // The GNU strerror_r, which returns the text (not always in buffer).
    return QString::fromLocal8Bit(strerror_r(Number, buffer, sizeof buffer));
}

QString AddressText(const sockaddr_storage &Address)
{
    QHostAddress host(reinterpret_cast<const sockaddr *>(&Address));
    // A v4 peer seen through a v6 socket shows as plain dotted text.
    bool isV4 = false;
    const quint32 v4 = host.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : host.toString();
}

quint16 PortOf(const sockaddr_storage &Address)
{
    if (Address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(Address).sin_port);
    if (Address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(Address).sin6_port);
    return 0;
}

quint16 BoundPort(int Fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(Fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return PortOf(address);
}

void SetNoDelay(int Fd)
{
    // Chat packets are small and wanted at once; a pass writes once per socket anyway.
    const int one = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool IsTransientAcceptError(int Error)
{
    // accept4 reports errors of the pending connection itself; the next one may be fine.
    switch (Error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}
} // namespace

Winsock::Winsock(WinsockEvents *Sink, int Index) : m_sink(Sink), m_index(Index) {}

Winsock::~Winsock()
{
    Close();
}

QString Winsock::LastErrorDescription() const
{
    return DescribeError(m_lastError);
}

bool Winsock::Listen()
{
    if (m_state != Closed) {
        m_lastError = EINVAL;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(m_localPort);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        m_lastError = errno;
        ::close(fd);
        return false;
    }
    const quint32 seq = SocketReactor::Instance()->Add(fd, this, EPOLLIN);
    if (seq == 0) {
        m_lastError = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_seq = seq;
    m_localPort = BoundPort(fd);
    m_state = Listening;
    m_lastError = 0;
    return true;
}

QString Winsock::LocalIP() const
{
    QString found;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
                continue;
            found = QHostAddress(entry->ifa_addr).toString();
            break;
        }
        freeifaddrs(list);
    }
    return found.isEmpty() ? QStringLiteral("127.0.0.1") : found;
}

bool Winsock::Accept(qintptr RequestID)
{
    if (m_state != Closed || RequestID < 0 || RequestID > INT_MAX)
        return false;
    SocketReactor *reactor = SocketReactor::Existing();
    const int fd = int(RequestID);
    if (!reactor || !reactor->TakeRequest(fd))
        return false;
    const quint32 seq = reactor->Add(fd, this, EPOLLIN);
    if (seq == 0) {
        ::close(fd);
        return false;
    }
    SetNoDelay(fd);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0) {
        m_remoteIP = AddressText(peer);
        m_remotePort = PortOf(peer);
    } else {
        m_remoteIP.clear();
        m_remotePort = 0;
    }
    m_fd = fd;
    m_seq = seq;
    m_localPort = BoundPort(fd);
    m_state = Connected;
    return true;
}

void Winsock::Connect()
{
    Close();
    QHostAddress address;
    if (address.setAddress(m_remoteHost)) {
        StartConnect(address);
        return;
    }
    m_state = Resolving;
    m_pendingCall = std::make_unique<QObject>();
    // The context object belongs to this element: closing or destroying it cancels the call.
    QHostInfo::lookupHost(m_remoteHost, m_pendingCall.get(),
                          [this](const QHostInfo &Info) { OnHostFound(Info); });
}

void Winsock::OnHostFound(const QHostInfo &Info)
{
    m_pendingCall.release()->deleteLater();
    const QList<QHostAddress> addresses = Info.addresses();
    if (Info.error() != QHostInfo::NoError || addresses.isEmpty()) {
        FailLater(Info.error() == QHostInfo::UnknownError ? ERROR_LOOKUP_FAILED
                                                          : ERROR_HOST_NOT_FOUND);
        return;
    }
    // Listeners of this system are IPv4; a name that has both kinds is reached over IPv4.
    auto chosen = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress &a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol;
    });
    StartConnect(chosen != addresses.end() ? *chosen : addresses.first());
}

void Winsock::StartConnect(const QHostAddress &Address)
{
    m_state = Connecting;
    m_remoteIP = Address.toString();
    sockaddr_storage target{};
    socklen_t length;
    if (Address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(target);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(m_remotePort);
        const Q_IPV6ADDR bytes = Address.toIPv6Address();
        memcpy(&v6.sin6_addr, bytes.c, sizeof v6.sin6_addr);
        const QString scope = Address.scopeId();
        bool numeric = false;
        v6.sin6_scope_id = scope.toUInt(&numeric);
        if (!numeric && !scope.isEmpty())
            v6.sin6_scope_id = if_nametoindex(scope.toLocal8Bit().constData());
        length = sizeof v6;
    } else {
        auto &v4 = reinterpret_cast<sockaddr_in &>(target);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(m_remotePort);
        v4.sin_addr.s_addr = htonl(Address.toIPv4Address());
        length = sizeof v4;
    }
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FailLater(errno);
        return;
    }
    SetNoDelay(fd);
    // A connect that completes at once is reported as writable like one in progress.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&target), length) != 0
        && errno != EINPROGRESS) {
        const int error = errno;
        ::close(fd);
        FailLater(error);
        return;
    }
    const quint32 seq = SocketReactor::Instance()->Add(fd, this, EPOLLOUT);
    if (seq == 0) {
        const int error = errno;
        ::close(fd);
        FailLater(error);
        return;
    }
    m_fd = fd;
    m_seq = seq;
}

void Winsock::FailLater(int Number)
{
    m_pendingCall = std::make_unique<QObject>();
    QTimer::singleShot(0, m_pendingCall.get(), [this, Number] {
        m_pendingCall.release()->deleteLater();
        SocketReactor::DispatchScope scope;
        RaiseError(Number);
    });
}

void Winsock::RaiseError(int Number)
{
    ReleaseDescriptor();
    m_state = Failed;
    m_lastError = Number;
    m_sink->OnError(m_index, Number, DescribeError(Number));
}

void Winsock::OnReady(quint32 Events)
{
    switch (m_state) {
    case Listening:
        AcceptPending();
        break;
    case Connecting:
        FinishConnect(Events);
        break;
    case Connected:
        ServeConnection(Events);
        break;
    case PeerClosed:
        // Shut down for a full output queue; the shutdown made the socket report.
        ReleaseDescriptor();
        m_sink->OnClose(m_index);
        break;
    default:
        break;
    }
}

bool Winsock::StillOwns(int Fd, quint32 Seq) const
{
    const SocketReactor *reactor = SocketReactor::Existing();
    return reactor && reactor->IsRegistered(Fd, Seq, this);
}

void Winsock::AcceptPending()
{
    SocketReactor *reactor = SocketReactor::Existing();
    const int fd = m_fd;
    const quint32 seq = m_seq;
    const rlim_t limit = DescriptorLimit();
    for (int i = 0; i < ACCEPTS_PER_EVENT; ++i) {
        if (AtDescriptorReserve(fd, limit)) {
            reactor->PauseListener(fd);
            return;
        }
        const int client = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            const int error = errno;
            if (IsTransientAcceptError(error))
                continue;
            // Out of descriptors or memory: the request stays in the backlog, and watching the
            // listener now would only report it again at once.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                reactor->PauseListener(fd);
            return;
        }
        reactor->OfferRequest(client);
        m_sink->OnConnectionRequest(m_index, client);
        if (reactor->TakeRequest(client))
            ::close(client); // nobody took it: the peer sees the close at once
        if (!StillOwns(fd, seq))
            return;
    }
}

void Winsock::FinishConnect(quint32 Events)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0 && !(Events & EPOLLOUT)) {
        if (!(Events & (EPOLLHUP | EPOLLERR)))
            return;
        error = ECONNREFUSED; // hung up without telling why
    }
    if (error != 0) {
        RaiseError(error);
        return;
    }
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (getpeername(m_fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0)
        m_remoteIP = AddressText(peer);
    m_localPort = BoundPort(m_fd);
    m_state = Connected;
    UpdateInterest();
    m_sink->OnConnect(m_index);
}

void Winsock::ServeConnection(quint32 Events)
{
    const int fd = m_fd;
    const quint32 seq = m_seq;
    if ((Events & EPOLLOUT) && !m_out.isEmpty())
        FlushOutput();
    ReadResult read;
    if (Events & (EPOLLIN | EPOLLHUP | EPOLLERR))
        read = ReadInput(Events);
    const int error = read.error ? read.error : m_sendError;
    if (error || read.endOfStream) {
        // A handler that lets events run must not see the same end again.
        m_endSeen = true;
        SocketReactor::Existing()->Unwatch(fd);
    }
    if (read.received > 0) {
        m_sink->OnDataArrival(m_index, m_in.size());
        if (!StillOwns(fd, seq))
            return;
    }
    if (error) {
        RaiseError(error);
    } else if (read.endOfStream) {
        ReleaseDescriptor();
        m_state = PeerClosed;
        m_sink->OnClose(m_index);
    } else {
        UpdateInterest();
    }
}

Winsock::ReadResult Winsock::ReadInput(quint32 Events)
{
    ReadResult result;
    char *buffer = SocketReactor::Existing()->ReadBuffer();
    // After a hangup or an error the end must be found even past the high-water mark; the
    // kernel holds only so much, so this stays bounded.
    const bool mustFindEnd = Events & (EPOLLHUP | EPOLLERR);
    while (result.received < READ_BUDGET && (mustFindEnd || m_in.size() < INPUT_HIGH_WATER)) {
        const ssize_t n = ::recv(m_fd, buffer, SocketReactor::READ_CHUNK, 0);
        if (n > 0) {
            m_in.append(buffer, n);
            result.received += n;
        } else if (n == 0) {
            result.endOfStream = true;
            break;
        } else if (errno != EINTR) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                result.error = errno;
            break;
        }
    }
    if (mustFindEnd && result.received == 0 && !result.endOfStream && !result.error) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error)
            result.error = error;
        else
            result.endOfStream = true; // hung up, nothing pending: nothing more will come
    }
    return result;
}

bool Winsock::SendData(const QByteArray &Data)
{
    if (m_state != Connected || m_endSeen)
        return false;
    if (Data.isEmpty())
        return true;
    qsizetype written = 0;
    if (m_maxQueued > 0 && m_queued + Data.size() > m_maxQueued) {
        // The limit is for a peer that does not read, not for a busy pass: before judging, the
        // kernel takes what it will now, as if nothing had waited for the end of the pass.
        written = WriteAhead(Data);
        if (written < 0)
            return false;
        if (written == Data.size())
            return true;
        if (m_queued + (Data.size() - written) > m_maxQueued) {
            ShutDownForOverflow();
            return false;
        }
    }
    const bool idle = m_out.isEmpty(); // neither the pass nor EPOLLOUT will write it otherwise
    Enqueue(Data, written);
    m_queued += Data.size() - written;
    if (written > 0) {
        UpdateInterest(); // the kernel is full: EPOLLOUT says when to go on
    } else if (idle && !m_flushQueued) {
        m_flushQueued = true;
        SocketReactor::Existing()->QueueFlush(m_fd, m_seq);
    }
    return true;
}

qsizetype Winsock::WriteAhead(const QByteArray &Data)
{
    if (!m_out.isEmpty()) {
        FlushOutput();
        if (m_sendError || m_state != Connected)
            return -1;
        if (!m_out.isEmpty()) {
            UpdateInterest();
            return 0;
        }
    }
    ssize_t n;
    do {
        n = ::send(m_fd, Data.constData(), size_t(Data.size()), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0)
        return n;
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == ENOMEM)
        return 0;
    FailSend(error);
    return -1;
}

void Winsock::FailSend(int Error)
{
    // Reported by the reactor, never from a member call: the shutdown makes sure that the socket
    // reports, whatever the error left it in.
    m_sendError = Error;
    m_out = QList<QByteArray>();
    m_outOffset = 0;
    m_queued = 0;
    ::shutdown(m_fd, SHUT_RDWR);
}

void Winsock::FlushPass()
{
    m_flushQueued = false;
    if (m_fd < 0 || m_out.isEmpty())
        return;
    FlushOutput();
    UpdateInterest(); // EPOLLOUT if the kernel did not take it all
}

void Winsock::Enqueue(const QByteArray &Data, qsizetype Written)
{
    if (Written > 0) {
        // Only a send on an empty queue writes part of the data.
        m_out.append(Data);
        m_outOffset = Written;
        return;
    }
    if (!m_out.isEmpty() && Data.size() < COALESCE_BELOW
        && m_out.last().size() + Data.size() <= COALESCED_CHUNK_MAX) {
        m_out.last().append(Data);
        return;
    }
    m_out.append(Data);
}

void Winsock::ShutDownForOverflow()
{
    m_out = QList<QByteArray>();
    m_outOffset = 0;
    m_queued = 0;
    // Abort rather than linger: the peer is not reading what the kernel still holds for it.
    const linger abort{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(m_fd, SHUT_RDWR);
    m_state = PeerClosed;
    SocketReactor::Existing()->Watch(m_fd, EPOLLIN);
}

void Winsock::CloseAfterFlush()
{
    if (m_state != Connected || m_fd < 0)
        return;
    m_closeAfterFlush = true;
    if (m_out.isEmpty())
        ShutDownAfterFlush();
}

void Winsock::ShutDownAfterFlush()
{
    m_closeAfterFlush = false;
    ::shutdown(m_fd, SHUT_RDWR);
    m_state = PeerClosed;
    // Absent only when the last flush comes from an element outliving the application.
    if (SocketReactor *reactor = SocketReactor::Existing())
        reactor->Watch(m_fd, EPOLLIN);
}

void Winsock::FlushOutput()
{
    while (!m_out.isEmpty()) {
        iovec chunks[MAX_IOV];
        int count = 0;
        qint64 total = 0;
        for (const QByteArray &chunk : std::as_const(m_out)) {
            if (count == MAX_IOV)
                break;
            const qsizetype skip = count == 0 ? m_outOffset : 0;
            chunks[count].iov_base = const_cast<char *>(chunk.constData() + skip);
            chunks[count].iov_len = size_t(chunk.size() - skip);
            total += chunk.size() - skip;
            ++count;
        }
        msghdr message{};
        message.msg_iov = chunks;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS && error != ENOMEM)
                FailSend(error);
            return;
        }
        m_queued -= n;
        qint64 left = n;
        while (left > 0) {
            const qint64 inFirst = m_out.first().size() - m_outOffset;
            if (left < inFirst) {
                m_outOffset += left;
                break;
            }
            left -= inFirst;
            m_out.removeFirst();
            m_outOffset = 0;
        }
        if (n < total)
            return; // the kernel is full; EPOLLOUT says when to go on
    }
    m_out = QList<QByteArray>(); // an idle connection keeps no list storage
    if (m_closeAfterFlush)
        ShutDownAfterFlush();
}

void Winsock::UpdateInterest()
{
    if (m_fd < 0 || m_state != Connected || m_endSeen)
        return;
    quint32 events = 0;
    if (m_in.size() < INPUT_HIGH_WATER)
        events |= EPOLLIN;
    // Output queued for the end of the pass is written then; watching EPOLLOUT meanwhile would
    // cost two epoll_ctl calls per pass for nothing.
    if (!m_out.isEmpty() && !m_flushQueued)
        events |= EPOLLOUT;
    if (SocketReactor *reactor = SocketReactor::Existing())
        reactor->Watch(m_fd, events);
}

void Winsock::GetData(QByteArray &Data, qint64 MaxBytes)
{
    if (MaxBytes < 0 || MaxBytes >= m_in.size()) {
        Data = std::move(m_in);
        m_in = QByteArray();
    } else {
        Data = m_in.left(MaxBytes);
        m_in.remove(0, MaxBytes);
    }
    UpdateInterest(); // reading resumes once below the high-water mark
}

void Winsock::ReleaseDescriptor()
{
    if (m_fd < 0)
        return;
    // What this pass queued would have reached the kernel inside SendData had it not waited for
    // the end of the pass: it goes now, as far as the kernel takes it, ahead of the close.
    if (m_flushQueued && !m_out.isEmpty() && !m_sendError)
        FlushOutput();
    m_flushQueued = false;
    SocketReactor *reactor = SocketReactor::Existing();
    if (reactor)
        reactor->Remove(m_fd);
    ::close(m_fd);
    m_fd = -1;
    m_seq = 0;
    m_endSeen = false;
    m_closeAfterFlush = false;
    m_sendError = 0;
    m_out = QList<QByteArray>();
    m_outOffset = 0;
    m_queued = 0;
    if (reactor)
        reactor->DescriptorFreed();
}

void Winsock::Close()
{
    m_pendingCall.reset();
    ReleaseDescriptor();
    m_in = QByteArray();
    m_state = Closed;
}
