// The program's one epoll set, holding every Winsock descriptor, the dispatch of its readiness
// events to the elements that own them, and the once-per-pass writing of what they were given to
// send. Qt watches the set as a single descriptor, so a pass of the event loop costs the same
// whatever the number of connections.
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class QSocketNotifier;
class Winsock;

// Single-threaded: lives on the thread of the QCoreApplication and is used only there.
//
// Each registration of a descriptor gets a sequence number that travels in the epoll event
// (seq << 32 | fd); an event whose registration has since been removed or replaced is skipped,
// so an element closed or destroyed by an earlier handler of the same batch is never touched.
//
// A dispatch may nest: a handler that lets pending events run re-enters the dispatch through
// the notifier (Qt re-delivers a notifier whose descriptor is still readable inside a nested
// processEvents, with both the glib and the plain Unix dispatcher), and each level takes its
// own batch.
//
// Output is written once per pass: SendData only queues, and the element joins the list of
// elements to flush. The list is written at the end of every batch (a nested one included, which
// writes what the outer handlers queued so far), and, for sends made outside any batch (a window's
// button, a timer), by a flush posted to the event loop once. So the several packets that one
// pass gives a connection (the ENTs of several joins, a burst of messages) leave in one sendmsg.
// A send made inside a batch thus waits at most for the rest of that batch. The list holds
// registration sequence numbers like the epoll events, so an element closed, destroyed or
// replaced since it joined is skipped.
class SocketReactor : public QObject
{
    Q_OBJECT
public:
    // Events taken from the set per activation; the rest come at the next pass of the event
    // loop, so windows stay responsive under load.
    static constexpr int BATCH_SIZE = 256;
    // How long a listener that ran out of descriptors waits before trying again, unless a
    // descriptor of the program is closed first.
    static constexpr int ACCEPT_RETRY_MS = 200;
    // Size of the scratch buffer that reads go through.
    static constexpr int READ_CHUNK = 64 * 1024;

    // The program's reactor, created on first use as a child of the QCoreApplication, which
    // must exist.
    static SocketReactor *Instance();
    // The reactor if it exists, without creating it.
    static SocketReactor *Existing();

    ~SocketReactor() override;

    // Keeps a destroyed element (closed here) alive until no dispatch is running, since a
    // handler run from an element's event may destroy that very element; deletes it at once
    // when none is running.
    static void Retire(std::unique_ptr<Winsock> Socket);
    // How deeply dispatches are nested right now (0 outside any).
    static int DispatchDepth();

    // Counts as a dispatch while it lives: every raising of a Winsock event runs inside one, so
    // that Retire can tell whether an element may still be on the stack.
    class DispatchScope
    {
    public:
        DispatchScope();
        ~DispatchScope();
        DispatchScope(const DispatchScope &) = delete;
        DispatchScope &operator=(const DispatchScope &) = delete;
    };

    // Whether Fd is registered and in the epoll set.
    bool IsWatched(int Fd) const;
    // Elements with output waiting for the end of this pass (for tests and diagnostics).
    int PendingFlushes() const { return int(m_flushes.size()); }

private:
    // The registration interface, for the elements only.
    friend class Winsock;

    // Registers an open descriptor for Socket with the given epoll interest (EPOLLERR and
    // EPOLLHUP are always reported). Returns the registration's sequence number, never 0; 0 on
    // failure, with errno set.
    quint32 Add(int Fd, Winsock *Socket, quint32 Events);
    // Changes the interest of a registered descriptor (no system call when unchanged), and puts
    // it back into the set if it was taken out.
    void Watch(int Fd, quint32 Events);
    // Takes a registered descriptor out of the set while keeping its registration, so that a
    // condition that persists (a hangup being handled, a listener out of descriptors) is not
    // reported again and again.
    void Unwatch(int Fd);
    // Forgets a registration and takes the descriptor out of the set; harmless when absent.
    void Remove(int Fd);
    // Whether Fd is still registered to Socket under Seq.
    bool IsRegistered(int Fd, quint32 Seq, const Winsock *Socket) const;

    // A listener's accept failed for lack of descriptors: it stops being watched until a
    // descriptor of the program is closed or ACCEPT_RETRY_MS have passed.
    void PauseListener(int Fd);
    // A descriptor of the program was closed: paused listeners try again.
    void DescriptorFreed();

    // The element registered as Fd under Seq has output to write at the end of this pass; it
    // joins the list once until it is flushed.
    void QueueFlush(int Fd, quint32 Seq);
    // Writes the output of every element in the list that is still registered as it joined.
    void FlushPending();
    // The flush posted for sends made outside any batch.
    void FlushPosted();

    // A connection request is on offer to a ConnectionRequest handler.
    void OfferRequest(int Fd);
    // Takes a request on offer; false if Fd is not one.
    bool TakeRequest(int Fd);

    // Scratch space of READ_CHUNK bytes for reads; no event is raised while it is in use.
    char *ReadBuffer() { return m_readBuffer.get(); }

    struct Registration
    {
        Winsock *socket = nullptr;
        quint32 seq = 0;
        quint32 events = 0;
        bool watched = false;
    };

    struct PausedListener
    {
        int fd;
        quint32 seq;
    };

    struct PendingFlush
    {
        int fd;
        quint32 seq;
    };

    explicit SocketReactor(QObject *Parent);
    void ProcessBatch();
    void ResumeListeners();
    Registration *Find(int Fd);
    const Registration *Find(int Fd) const;
    bool Control(int Op, int Fd, const Registration &Reg);

    int m_epollFd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_retryTimer;
    quint32 m_nextSeq = 1;
    int m_depth = 0;
    int m_batchDepth = 0; // nested ProcessBatch calls running
    bool m_flushPosted = false;
    std::vector<Registration> m_registrations; // indexed by descriptor
    std::vector<PausedListener> m_paused;
    std::vector<int> m_offered;
    std::vector<PendingFlush> m_flushes; // in the order the elements were first given output
    std::vector<std::unique_ptr<Winsock>> m_retired;
    std::unique_ptr<char[]> m_readBuffer;
};
