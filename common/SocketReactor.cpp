// The program's epoll set behind one QSocketNotifier, the registrations that map its events
// to Winsock elements, the once-per-pass flush of their output, and the deferred deletion of
// elements destroyed during a dispatch.
#include "SocketReactor.h"

#include "Winsock.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

namespace {
SocketReactor *s_instance = nullptr;

quint64 EventKey(int Fd, quint32 Seq)
{
    return (quint64(Seq) << 32) | quint32(Fd);
}
} // namespace

SocketReactor *SocketReactor::Instance()
{
    if (!s_instance) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            qFatal("SocketReactor: sockets need a QCoreApplication");
        s_instance = new SocketReactor(app);
    }
    return s_instance;
}

SocketReactor *SocketReactor::Existing()
{
    return s_instance;
}

SocketReactor::SocketReactor(QObject *Parent)
    : QObject(Parent), m_readBuffer(new char[READ_CHUNK])
{
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (m_epollFd < 0)
        qFatal("SocketReactor: epoll_create1 failed: %s", strerror(errno));
    m_notifier = new QSocketNotifier(m_epollFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SocketReactor::ProcessBatch);

    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(ACCEPT_RETRY_MS);
    connect(&m_retryTimer, &QTimer::timeout, this, &SocketReactor::ResumeListeners);
}

SocketReactor::~SocketReactor()
{
    if (s_instance == this)
        s_instance = nullptr;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_epollFd);
    // Elements still alive keep their descriptors and close them without a reactor.
    m_retired.clear();
}

void SocketReactor::Retire(std::unique_ptr<Winsock> Socket)
{
    if (!Socket)
        return;
    Socket->Close();
    if (s_instance && s_instance->m_depth > 0)
        s_instance->m_retired.push_back(std::move(Socket));
}

int SocketReactor::DispatchDepth()
{
    return s_instance ? s_instance->m_depth : 0;
}

SocketReactor::DispatchScope::DispatchScope()
{
    ++Instance()->m_depth;
}

SocketReactor::DispatchScope::~DispatchScope()
{
    // The reactor cannot go away while a dispatch runs: it is deleted only with the
    // application, after its event loop has returned.
    SocketReactor *reactor = s_instance;
    if (--reactor->m_depth > 0 || reactor->m_retired.empty())
        return;
    // Moved out first: deleting an element must not find itself in a list being cleared.
    auto doomed = std::move(reactor->m_retired);
    reactor->m_retired.clear();
}

void SocketReactor::ProcessBatch()
{
    DispatchScope scope;
    ++m_batchDepth;
    epoll_event events[BATCH_SIZE];
    int count;
    do {
        count = epoll_wait(m_epollFd, events, BATCH_SIZE, 0);
    } while (count < 0 && errno == EINTR);

    for (int i = 0; i < count; ++i) {
        const int fd = int(quint32(events[i].data.u64));
        const auto seq = quint32(events[i].data.u64 >> 32);
        const Registration *reg = Find(fd);
        // Closed, destroyed or replaced by an earlier handler of this batch (or a nested one).
        if (!reg || reg->seq != seq)
            continue;
        reg->socket->OnReady(events[i].events);
    }
    // Everything this batch's handlers sent, and whatever outer handlers sent before they let
    // this batch run, leaves now, one write per connection.
    FlushPending();
    --m_batchDepth;
}

void SocketReactor::QueueFlush(int Fd, quint32 Seq)
{
    m_flushes.push_back({Fd, Seq});
    if (m_batchDepth == 0 && !m_flushPosted) {
        m_flushPosted = true;
        QMetaObject::invokeMethod(this, &SocketReactor::FlushPosted, Qt::QueuedConnection);
    }
}

void SocketReactor::FlushPosted()
{
    m_flushPosted = false;
    FlushPending();
}

void SocketReactor::FlushPending()
{
    // A flush raises no event, so no handler runs in here; indexes all the same, in case one
    // ever queues again.
    for (std::size_t i = 0; i < m_flushes.size(); ++i) {
        const PendingFlush p = m_flushes[i];
        const Registration *reg = Find(p.fd);
        if (reg && reg->seq == p.seq)
            reg->socket->FlushPass();
    }
    m_flushes.clear(); // keeps its capacity: the next pass fills it again
}

SocketReactor::Registration *SocketReactor::Find(int Fd)
{
    if (Fd < 0 || size_t(Fd) >= m_registrations.size() || !m_registrations[Fd].socket)
        return nullptr;
    return &m_registrations[Fd];
}

const SocketReactor::Registration *SocketReactor::Find(int Fd) const
{
    if (Fd < 0 || size_t(Fd) >= m_registrations.size() || !m_registrations[Fd].socket)
        return nullptr;
    return &m_registrations[Fd];
}

bool SocketReactor::Control(int Op, int Fd, const Registration &Reg)
{
    epoll_event ev{};
    ev.events = Reg.events;
    ev.data.u64 = EventKey(Fd, Reg.seq);
    return epoll_ctl(m_epollFd, Op, Fd, &ev) == 0;
}

quint32 SocketReactor::Add(int Fd, Winsock *Socket, quint32 Events)
{
    if (Fd < 0 || !Socket) {
        errno = EBADF;
        return 0;
    }
    if (size_t(Fd) >= m_registrations.size())
        m_registrations.resize(size_t(Fd) + 1);
    Registration reg;
    reg.socket = Socket;
    reg.seq = m_nextSeq++;
    if (m_nextSeq == 0)
        m_nextSeq = 1;
    reg.events = Events;
    reg.watched = true;
    if (!Control(EPOLL_CTL_ADD, Fd, reg))
        return 0;
    m_registrations[Fd] = reg;
    return reg.seq;
}

void SocketReactor::Watch(int Fd, quint32 Events)
{
    Registration *reg = Find(Fd);
    if (!reg || (reg->watched && reg->events == Events))
        return;
    reg->events = Events;
    if (Control(reg->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, Fd, *reg))
        reg->watched = true;
}

void SocketReactor::Unwatch(int Fd)
{
    Registration *reg = Find(Fd);
    if (!reg || !reg->watched)
        return;
    epoll_ctl(m_epollFd, EPOLL_CTL_DEL, Fd, nullptr);
    reg->watched = false;
}

void SocketReactor::Remove(int Fd)
{
    Registration *reg = Find(Fd);
    if (!reg)
        return;
    if (reg->watched)
        epoll_ctl(m_epollFd, EPOLL_CTL_DEL, Fd, nullptr);
    *reg = Registration();
    std::erase_if(m_paused, [Fd](const PausedListener &p) { return p.fd == Fd; });
    if (m_paused.empty())
        m_retryTimer.stop();
}

bool SocketReactor::IsRegistered(int Fd, quint32 Seq, const Winsock *Socket) const
{
    const Registration *reg = Find(Fd);
    return reg && reg->seq == Seq && reg->socket == Socket;
}

bool SocketReactor::IsWatched(int Fd) const
{
    const Registration *reg = Find(Fd);
    return reg && reg->watched;
}

void SocketReactor::PauseListener(int Fd)
{
    Registration *reg = Find(Fd);
    if (!reg)
        return;
    Unwatch(Fd);
    if (std::none_of(m_paused.begin(), m_paused.end(),
                     [Fd](const PausedListener &p) { return p.fd == Fd; }))
        m_paused.push_back({Fd, reg->seq});
    if (!m_retryTimer.isActive())
        m_retryTimer.start();
}

void SocketReactor::DescriptorFreed()
{
    if (!m_paused.empty())
        ResumeListeners();
}

void SocketReactor::ResumeListeners()
{
    m_retryTimer.stop();
    const auto paused = std::move(m_paused);
    m_paused.clear();
    for (const PausedListener &p : paused) {
        Registration *reg = Find(p.fd);
        if (reg && reg->seq == p.seq)
            Watch(p.fd, reg->events);
    }
}

void SocketReactor::OfferRequest(int Fd)
{
    m_offered.push_back(Fd);
}

bool SocketReactor::TakeRequest(int Fd)
{
    const auto it = std::find(m_offered.begin(), m_offered.end(), Fd);
    if (it == m_offered.end())
        return false;
    m_offered.erase(it);
    return true;
}
