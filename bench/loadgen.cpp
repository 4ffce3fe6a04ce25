// loadgen: many clients of the room's wire protocol against one server, for the scale figures.
// The clients are spread over worker processes (each far below the open-file limit) and over
// loopback source addresses 127.0.0.x (so that ephemeral ports do not run out); the workers share
// one memory page with the coordinating process, which runs the workloads and writes the figures.
// A workload is a phase: the coordinator sets the command, each worker starts it in Begin, drives
// it from its epoll loop and reports it done in Check.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Wire framing: fields are split by 0x02 and each packet ends with 0x04.
constexpr char FIELD_SEP = '\x02';
constexpr char PACKET_END = '\x04';
// The shared page has room for this many workers, and main clamps the worker count to it.
constexpr int MAX_WORKERS = 16;
// The default split: 12000 clients, for example, get (12000 + 4999) / 5000 = 3 workers.
constexpr int CLIENTS_PER_WORKER = 5000;
// 64 powers of two with 16 buckets each.
constexpr int HISTOGRAM_BUCKETS = 64 * 16;

std::int64_t NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // A monotonic clock, so times measured in different worker processes compare with each other.
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Latency in log-linear buckets: 16 steps per power of two of nanoseconds, about 4 % wide.
int Bucket(std::int64_t Ns)
{
    // Each nanosecond below 16 gets its own bucket, and negative differences land in bucket 0.
    if (Ns < 16)
        return int(std::max<std::int64_t>(Ns, 0));
    // The exponent is the top bit's position and the mantissa the next four bits. For 1000 ns:
    // exponent 9, 1000 >> 5 = 31, & 15 = 15, so the index is 6 * 16 + 15 = 111.
    const int exponent = 63 - __builtin_clzll(std::uint64_t(Ns));
    const int mantissa = int((std::uint64_t(Ns) >> (exponent - 4)) & 15);
    return std::min((exponent - 3) * 16 + mantissa, HISTOGRAM_BUCKETS - 1);
}

double BucketValue(int Index)
{
    // Indexes below 16 are exact nanoseconds.
    if (Index < 16)
        return Index;
    // Returns the bucket's midpoint by reversing Bucket. For 111: exponent 6 + 3 = 9, mantissa 15,
    // 512 * (1 + 15.5 / 16) = 1008 ns, next to the 1000 that went in.
    const int exponent = Index / 16 + 3;
    const int mantissa = Index % 16;
    return std::ldexp(1.0 + (mantissa + 0.5) / 16.0, exponent);
}

// Worker and coordinator exchange these values through Command and Done. PROBE_QUIET and
// PROBE_FLOOD minus PROBE_QUIET give index 0 or 1 into the probe arrays.
enum Phase : int { IDLE_PHASE = 0, CONNECT, JOIN, FANOUT, PROBE_QUIET, PROBE_FLOOD, QUIT };

// The flood workload: client 0 sends a timed probe at a steady rate that the server's input
// pacing lets through, first alone (PROBE_QUIET), then while client 1 sends as fast as its socket
// takes (PROBE_FLOOD). Each has its own latency histogram.
constexpr int PROBE_PHASES = 2;

// One per worker, written only by that worker's process and read by the coordinator. Being atomics
// in the shared page, they can be read while the worker runs.
struct WorkerShare {
    std::atomic<int> Done;          // last phase finished
    std::atomic<int> Failed;        // connections that failed or closed
    // LastByteNs is the latest time any client read a byte, FirstConNs is when JOIN began here,
    // and LastLstNs is the latest LST. EntBytes counts each ENT's terminator too.
    std::atomic<std::int64_t> LastByteNs;
    std::atomic<std::int64_t> FirstConNs;
    std::atomic<std::int64_t> LastLstNs;
    std::atomic<std::int64_t> EntPackets;
    std::atomic<std::int64_t> EntBytes;
    std::atomic<std::int64_t> BytesIn;
    std::atomic<std::int64_t> FirstSendNs;
    std::atomic<std::int64_t> LastMsgNs;
    std::atomic<std::int64_t> Delivered;
    std::atomic<std::int64_t> FreshJoinNs; // CON to LST of the fresh join during the storm
    std::atomic<std::int64_t> Histogram[HISTOGRAM_BUCKETS];
    std::atomic<std::int64_t> ProbesSent[PROBE_PHASES];
    std::atomic<std::int64_t> ProbesDelivered[PROBE_PHASES];
    std::atomic<std::int64_t> ProbeHistogram[PROBE_PHASES][HISTOGRAM_BUCKETS];
    std::atomic<std::int64_t> FloodSent;      // the flooder's packets taken by its socket
    std::atomic<std::int64_t> FloodDelivered; // the flooder's packets received, by all members
};

// Lives in the anonymous shared mapping made before fork, so the coordinator and every worker see
// the same object.
struct Shared {
    std::atomic<int> Command;
    std::atomic<int> NextJoin; // one join at a time: the client whose turn it is
    std::atomic<std::int64_t> BytesInTotal;
    WorkerShare Workers[MAX_WORKERS];
};

struct Options {
    std::string Host = "127.0.0.1";
    int Port = 0;
    int Clients = 1000;
    int Workers = 0; // 0: one per CLIENTS_PER_WORKER
    std::string Workloads = "join,idle,fanout";
    int Messages = 100;
    int Size = 64;
    int Publishers = 1;
    int JoinWindow = 1; // joins in flight at once over all workers; 1: one after another
    int FloodSeconds = 10; // each of the flood workload's two phases
    int ProbeMs = 250;     // one probe every ProbeMs
    int ServerPid = 0;
    std::string Label = "server";
    std::string Json;
};

// Global is the client's index over all workers. In holds a packet's unfinished tail, and Out
// holds the bytes the socket has not taken yet.
struct Client {
    int Fd = -1;
    int Global = 0;
    bool Connected = false;
    bool HasLst = false;
    bool Publisher = false;
    bool Fresh = false; // joins during the storm
    std::int64_t ConNs = 0;
    std::int64_t Messages = 0;
    std::string In;
    std::string Out;
    std::string Nickname;
};

// Set in main before the fork, so every child inherits a pointer into the same mapping.
Shared *TheShare = nullptr;

class Worker {
public:
    // Window: the joins this worker keeps in flight; 0 when the joins go one after another
    // across all workers.
    Worker(const Options &Opt, int Index, int First, int Count, int Window)
        : m_opt(Opt), m_index(Index), m_first(First), m_count(Count), m_window(Window),
          m_share(TheShare->Workers[Index])
    {
    }

    // A change of Command triggers Begin once. Poll then Check run on every pass: idle phases wait
    // up to 20 ms for events, active ones 2 ms so probes and joins are not held up.
    void Run()
    {
        // Created in the child, after the fork, so each worker has its own epoll set.
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        int phase = IDLE_PHASE;
        while (phase != QUIT) {
            const int command = TheShare->Command.load();
            if (command != phase) {
                phase = command;
                Begin(phase);
            }
            Poll(phase == IDLE_PHASE || phase == QUIT ? 20 : 2);
            Check(phase);
        }
    }

private:
    const Options &m_opt;
    int m_index, m_first, m_count;
    int m_window;
    WorkerShare &m_share;
    int m_epoll = -1;
    std::vector<Client> m_clients;
    int m_connecting = 0;
    bool m_joinStarted = false;
    int m_nextJoin = 0; // with a window: the next of this worker's clients to connect
    int m_lsts = 0;
    int m_doneClients = 0;
    bool m_phaseDone = false;
    std::int64_t m_expectedMessages = 0;
    int m_freshIndex = -1;
    std::int64_t m_nextProbeNs = 0;
    int m_probeSeq = 0;
    std::string m_floodChunk; // the flooder's packets, built once
    std::size_t m_floodPacketSize = 0;

    void Begin(int Phase)
    {
        // Cleared so that Check reports the new phase when it is done.
        m_phaseDone = false;
        if (Phase == CONNECT) {
            // Worker 0 holds one more connection: the fresh member who joins during the storm.
            const int extra = m_index == 0 ? 1 : 0;
            m_clients.resize(std::size_t(m_count + extra));
            for (int i = 0; i < m_count + extra; ++i) {
                Client &c = m_clients[std::size_t(i)];
                c.Global = m_first + i;
                c.Fresh = i == m_count;
                c.Nickname = c.Fresh ? "fresh" : std::string("u").append(std::to_string(c.Global));
                c.Publisher = !c.Fresh && c.Global < m_opt.Publishers;
            }
            if (extra) {
                m_freshIndex = m_count;
                // The fresh member connects now but sends its CON only in FANOUT, since Poll skips
                // CON for it.
                StartConnect(m_freshIndex);
            }
        } else if (Phase == JOIN) {
            // Every worker stamps this; the coordinator takes the earliest as the join's start.
            m_share.FirstConNs = NowNs();
        } else if (Phase == PROBE_QUIET || Phase == PROBE_FLOOD) {
            // The first probe is due at once.
            m_nextProbeNs = NowNs();
        } else if (Phase == FANOUT) {
            // Every member expects every message, from whichever publisher.
            m_expectedMessages = m_opt.Messages;
            const std::int64_t start = NowNs();
            m_share.FirstSendNs = start;
            const int publishers = std::max(1, m_opt.Publishers);
            for (Client &c : m_clients) {
                if (!c.Publisher)
                    continue;
                // Publisher p sends messages p, p + publishers, ...
                for (int seq = c.Global; seq < m_opt.Messages; seq += publishers)
                    Queue(c, ChatPacket(c, seq));
            }
            if (m_freshIndex >= 0) {
                Client &f = m_clients[std::size_t(m_freshIndex)];
                // Its CON goes out during the message storm, and the time until its LST becomes
                // FreshJoinNs.
                f.ConNs = NowNs();
                Queue(f, "CON" + std::string(1, FIELD_SEP) + f.Nickname + PACKET_END);
            }
        }
    }

    // The ciphertext field carries the sequence number and the send time in plain digits, filled
    // up to the size asked for; the server decrypts a copy for its console and relays it unchanged.
    // Kind, then Tag, then "t<now in ns>e". Built by appending: gcc 12 warns wrongly about
    // operator+ on a literal and a temporary.
    static std::string TimedBody(char Kind, const std::string &Tag)
    {
        // For example, Kind 's' and Tag "7" give "s7t<ns>e". Handle parses the digits after the
        // 't'.
        std::string body(1, Kind);
        body.append(Tag).append(1, 't').append(std::to_string(NowNs())).append(1, 'e');
        return body;
    }

    // A MSG from C whose text is Body filled up to the size asked for.
    std::string MessagePacket(const Client &C, std::string Body) const
    {
        // A Body already longer than Size is kept whole.
        if (int(Body.size()) < m_opt.Size)
            Body.append(std::size_t(m_opt.Size) - Body.size(), 'x');
        return "MSG" + std::string(1, FIELD_SEP) + C.Nickname + FIELD_SEP + Body + FIELD_SEP +
               "rpbjwk32700" + PACKET_END;
    }

    std::string ChatPacket(const Client &C, int Seq)
    {
        return MessagePacket(C, TimedBody('s', std::to_string(Seq)));
    }

    // A probe carries "p<phase><seq>t<sent ns>e"; a flood packet "f" and filling.
    std::string ProbePacket(const Client &C, int Phase)
    {
        // The Tag is the phase digit, 0 quiet or 1 flood, followed by the probe count. For
        // example, "p15" is the sixth probe, counting across both phases. Handle reads the digit
        // back as field[2].
        return MessagePacket(
            C, TimedBody('p', std::to_string(Phase - PROBE_QUIET) + std::to_string(m_probeSeq++)));
    }

    // Keeps the flooder's socket full: whatever the kernel takes is counted as sent.
    void Flood(Client &C)
    {
        // Leftover bytes in Out are sent by Flush first, so the stream stays in whole packets in
        // order.
        if (C.Fd < 0 || !C.Out.empty())
            return;
        // Built once from whole packets until it reaches 64 KiB, so the chunk holds an exact
        // number of packets.
        if (m_floodChunk.empty()) {
            const std::string packet = MessagePacket(C, "f");
            m_floodPacketSize = packet.size();
            while (m_floodChunk.size() < 64 * 1024)
                m_floodChunk += packet;
        }
        const std::string &chunk = m_floodChunk;
        const std::int64_t packets = std::int64_t(chunk.size() / m_floodPacketSize);
        for (;;) {
            const ssize_t n = ::send(C.Fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n == ssize_t(chunk.size())) {
                // A fully taken chunk counts all its packets, and sending goes on until the socket
                // refuses.
                m_share.FloodSent += packets;
                continue;
            }
            if (n > 0) {
                // The rest of this chunk waits in Out; EPOLLOUT brings the flooder back here.
                m_share.FloodSent += std::int64_t(std::size_t(n) / m_floodPacketSize);
                C.Out.assign(chunk, std::size_t(n));
                Rearm(C, true);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Drop(C);
            } else {
                // With the socket full, the flooder waits for EPOLLOUT.
                Rearm(C, true);
            }
            return;
        }
    }

    // A client connects when its turn comes and sends CON as soon as it is connected; its turn
    // ends with its LST or its failure. With a window of 0 the clients join one after another
    // across the workers, each when the one before it has its LST (so every ENT reaches exactly
    // the members before the joiner); otherwise each worker keeps up to its window of its own
    // clients joining, so the server sees several CONs in one pass.
    void StartJoins()
    {
        // Set so that Check starts the joins only once per run.
        m_joinStarted = true;
        if (m_window == 0) {
            // Check gets here only when the shared turn equals this worker's first client.
            if (m_count > 0)
                StartConnect(0);
            return;
        }
        // Starts up to Window clients at once; each LST or failure starts the next through
        // NextJoin.
        for (int i = 0; i < m_window; ++i)
            StartNextJoin();
    }

    void StartNextJoin()
    {
        // Stops at m_count, so the fresh slot never joins this way.
        if (m_nextJoin < m_count)
            StartConnect(m_nextJoin++);
    }

    void NextJoin(const Client &C)
    {
        // The fresh member takes no part in the turns.
        if (C.Fresh)
            return;
        if (m_window > 0) {
            StartNextJoin();
            return;
        }
        // The next client in this worker is connected directly. After its last one, the turn is
        // handed on through the shared NextJoin. For example, with 1000 clients over 2 workers,
        // the LST of client 499 sets 500, which worker 1 (m_first 500) sees in Check.
        const int next = C.Global + 1;
        if (next < m_first + m_count)
            StartConnect(next - m_first);
        else
            TheShare->NextJoin = next;
    }

    void StartConnect(int Slot)
    {
        {
            Client &c = m_clients[std::size_t(Slot)];
            const int slot = Slot;
            // Non-blocking, so connect returns at once and finishes in Poll.
            c.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (c.Fd < 0) {
                std::fprintf(stderr, "loadgen: socket: %s\n", std::strerror(errno));
                ++m_share.Failed;
                // A failure ends the client's turn, so the chain of joins goes on.
                NextJoin(c);
                return;
            }
            const int one = 1;
            // TCP_NODELAY sends small packets at once instead of holding them to coalesce, which
            // keeps the latency figures honest.
            setsockopt(c.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Source addresses 127.0.0.2 .. 127.0.0.201, so that no address runs out of ports.
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl((127u << 24) | std::uint32_t(2 + c.Global % 200));
            ::bind(c.Fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
            sockaddr_in remote{};
            remote.sin_family = AF_INET;
            remote.sin_port = htons(std::uint16_t(m_opt.Port));
            inet_pton(AF_INET, m_opt.Host.c_str(), &remote.sin_addr);
            const int rc = ::connect(c.Fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote);
            // EINPROGRESS means the connection is still being made; the result arrives as an epoll
            // event.
            if (rc != 0 && errno != EINPROGRESS) {
                std::fprintf(stderr, "loadgen: connect: %s\n", std::strerror(errno));
                ::close(c.Fd);
                c.Fd = -1;
                ++m_share.Failed;
                NextJoin(c);
                return;
            }
            epoll_event ev{};
            // The slot index rides in the event data so Poll finds the client. EPOLLOUT reports
            // the connect's completion.
            ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
            ev.data.u32 = std::uint32_t(slot);
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.Fd, &ev);
            // The CONNECT phase is done when this count falls back to zero.
            ++m_connecting;
        }
    }

    void Queue(Client &C, const std::string &Bytes)
    {
        if (C.Fd < 0)
            return;
        // Sends directly only when nothing is waiting, so new bytes never overtake queued ones. On
        // a partial send the rest is kept, and on an error or EAGAIN all of Bytes is kept.
        if (C.Out.empty()) {
            const ssize_t n = ::send(C.Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
            if (n == ssize_t(Bytes.size()))
                return;
            C.Out.assign(Bytes, n > 0 ? std::size_t(n) : 0);
        } else {
            C.Out += Bytes;
        }
        // Asks for EPOLLOUT so that Flush drains Out.
        Rearm(C, true);
    }

    void Rearm(Client &C, bool Out)
    {
        epoll_event ev{};
        // EPOLLOUT is asked for only while Out holds bytes; otherwise an idle writable socket
        // would wake the loop on every pass.
        ev.events = EPOLLIN | EPOLLRDHUP | (Out ? EPOLLOUT : 0u);
        // The slot is recovered from the client's position in m_clients, which is resized only in
        // Begin(CONNECT).
        ev.data.u32 = std::uint32_t(&C - m_clients.data());
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, C.Fd, &ev);
    }

    void Poll(int TimeoutMs)
    {
        epoll_event events[512];
        const int n = epoll_wait(m_epoll, events, 512, TimeoutMs);
        for (int i = 0; i < n; ++i) {
            Client &c = m_clients[events[i].data.u32];
            if (c.Fd < 0)
                continue;
            const std::uint32_t what = events[i].events;
            // The first writable, error or hang-up event on an unconnected socket is the connect's
            // outcome, and SO_ERROR tells which.
            if (!c.Connected && (what & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(c.Fd, SOL_SOCKET, SO_ERROR, &error, &length);
                // Counted down on success and failure alike.
                --m_connecting;
                if (error != 0) {
                    std::fprintf(stderr, "loadgen: connect: %s\n", std::strerror(error));
                    Drop(c);
                    NextJoin(c);
                    continue;
                }
                c.Connected = true;
                // Drops EPOLLOUT interest; Queue asks for it again if the CON does not go out
                // whole.
                Rearm(c, false);
                // Ordinary members send CON as soon as they are connected; the fresh one waits for
                // FANOUT.
                if (!c.Fresh) {
                    c.ConNs = NowNs();
                    Queue(c, "CON" + std::string(1, FIELD_SEP) + c.Nickname + PACKET_END);
                }
                continue;
            }
            // Flushes first, then reads only if Flush has not dropped the client.
            if (what & EPOLLOUT)
                Flush(c);
            if (c.Fd >= 0 && (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                Read(c);
        }
    }

    void Drop(Client &C)
    {
        if (C.Fd < 0)
            return;
        // Removed from epoll before close, then marked with Fd -1, which makes every later call on
        // the client do nothing.
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, C.Fd, nullptr);
        ::close(C.Fd);
        C.Fd = -1;
        // JOIN and FANOUT count failed clients as finished, so a lost client cannot stall a phase.
        ++m_share.Failed;
    }

    void Flush(Client &C)
    {
        while (!C.Out.empty()) {
            const ssize_t n = ::send(C.Fd, C.Out.data(), C.Out.size(), MSG_NOSIGNAL);
            // On EAGAIN, Out is kept and EPOLLOUT stays on for the next try.
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    Drop(C);
                return;
            }
            C.Out.erase(0, std::size_t(n));
        }
        // Once Out is empty, EPOLLOUT is turned off again.
        Rearm(C, false);
    }

    void Read(Client &C)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(C.Fd, buffer, sizeof buffer, 0);
            // recv returning 0 means the server closed the connection.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                std::fprintf(stderr, "loadgen: %s lost its connection\n", C.Nickname.c_str());
                Drop(C);
                // A client lost before its LST ends its turn, so the next one can start.
                if (!C.HasLst)
                    NextJoin(C); // its turn ends here
                return;
            }
            // EAGAIN: everything available has been read.
            if (n < 0)
                return;
            const std::int64_t now = NowNs();
            // LastByteNs gives join_all_ent_s, and BytesInTotal lets WaitQuiet see traffic stop.
            m_share.LastByteNs = now;
            m_share.BytesIn += n;
            TheShare->BytesInTotal += n;
            // Only whole packets are looked at; the unfinished tail waits in In.
            std::size_t start = 0;
            C.In.append(buffer, std::size_t(n));
            for (;;) {
                // For example, In holding "ENT...\x04LS" handles the ENT and keeps "LS" for the
                // next read.
                const std::size_t end = C.In.find(PACKET_END, start);
                if (end == std::string::npos)
                    break;
                Handle(C, C.In.data() + start, end - start, now);
                start = end + 1;
            }
            C.In.erase(0, start);
        }
    }

    void Handle(Client &C, const char *P, std::size_t Size, std::int64_t Now)
    {
        // Anything shorter than a three-letter command is ignored.
        if (Size < 3)
            return;
        // Size + 1 counts the terminator too. The fresh member's ENTs are left out of the join
        // figures.
        if (std::memcmp(P, "ENT", 3) == 0 && !C.Fresh) {
            ++m_share.EntPackets;
            m_share.EntBytes += std::int64_t(Size + 1);
        } else if (std::memcmp(P, "LST", 3) == 0) {
            // Only the first LST counts, so a repeated one does not start a second turn.
            if (!C.HasLst) {
                C.HasLst = true;
                if (C.Fresh) {
                    m_share.FreshJoinNs = Now - C.ConNs;
                } else {
                    ++m_lsts;
                    // A read then a store is enough, because only this worker writes its own
                    // share.
                    m_share.LastLstNs = std::max(m_share.LastLstNs.load(), Now);
                    NextJoin(C);
                }
            }
        } else if (std::memcmp(P, "MSG", 3) == 0 && !C.Fresh) {
            // Field 2 reads "s<seq>t<sent ns>e...".
            const char *field = static_cast<const char *>(std::memchr(P + 4, FIELD_SEP, Size - 4));
            // Flood packets are only counted; they carry no time.
            if (field && field[1] == 'f') {
                ++m_share.FloodDelivered;
                return;
            }
            // The phase comes from the digit after 'p', and the latency is now minus the send time
            // after 't'.
            if (field && field[1] == 'p' && (field[2] == '0' || field[2] == '1')) {
                const int phase = field[2] - '0';
                const char *t = static_cast<const char *>(std::memchr(field, 't', Size - std::size_t(field - P)));
                if (!t)
                    return;
                ++m_share.ProbeHistogram[phase][Bucket(Now - std::strtoll(t + 1, nullptr, 10))];
                ++m_share.ProbesDelivered[phase];
                return;
            }
            // Only 's' bodies are chat messages of the fan-out.
            if (!field || field[1] != 's')
                return;
            const char *t = static_cast<const char *>(std::memchr(field, 't', Size - std::size_t(field - P)));
            if (!t)
                return;
            const std::int64_t sent = std::strtoll(t + 1, nullptr, 10);
            ++m_share.Histogram[Bucket(Now - sent)];
            ++m_share.Delivered;
            // A member is done when it has every expected message; the last such time marks the
            // fan-out's end.
            if (++C.Messages == m_expectedMessages) {
                ++m_doneClients;
                m_share.LastMsgNs = std::max(m_share.LastMsgNs.load(), Now);
            }
        }
    }

    void Check(int Phase)
    {
        if (m_phaseDone)
            return;
        bool done = false;
        // With a window the joins start at once. With chained joins they start when the shared
        // turn reaches this worker's first client.
        if (Phase == JOIN && !m_joinStarted && (m_window > 0 || TheShare->NextJoin.load() == m_first))
            StartJoins();
        // Probing happens only in worker 0 when it has two clients: client 0 probes and client 1
        // floods.
        if ((Phase == PROBE_QUIET || Phase == PROBE_FLOOD) && m_index == 0 && m_count >= 2) {
            Client &probe = m_clients[0];
            const std::int64_t now = NowNs();
            // The due time steps by ProbeMs from the phase's start rather than from now, so the
            // average rate holds. After a late pass, the overdue probes go out on the passes that
            // follow.
            if (probe.Fd >= 0 && now >= m_nextProbeNs) {
                Queue(probe, ProbePacket(probe, Phase));
                ++m_share.ProbesSent[Phase - PROBE_QUIET];
                m_nextProbeNs += std::int64_t(m_opt.ProbeMs) * 1000000;
            }
            if (Phase == PROBE_FLOOD)
                Flood(m_clients[1]);
            // These phases never set Done; the coordinator ends them by the clock.
            return; // the coordinator ends these phases by the clock
        }
        // CONNECT ends when no connect is pending. JOIN ends when LSTs plus failures cover every
        // client. FANOUT ends when complete members plus failures cover every client and the fresh
        // member has its LST.
        if (Phase == CONNECT)
            done = m_connecting == 0;
        else if (Phase == JOIN)
            done = m_lsts + m_share.Failed.load() >= m_count;
        else if (Phase == FANOUT)
            done = m_doneClients + m_share.Failed.load() >= m_count &&
                   (m_freshIndex < 0 || m_clients[std::size_t(m_freshIndex)].HasLst);
        if (done) {
            m_phaseDone = true;
            // WaitAll waits for every worker's Done to equal the phase.
            m_share.Done = Phase;
        }
    }
};

long RssKb(int Pid)
{
    // Takes the kB figure after "VmRSS:", or -1 when the process or line is missing.
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Pages of memory that the kernel holds for TCP sockets, system-wide.
long TcpKernelKb()
{
    // The sockstat line reads "TCP: inuse ... mem N", where N is in pages. With 4096-byte pages
    // the result is N * 4 kB.
    std::ifstream sockstat("/proc/net/sockstat");
    std::string word;
    while (sockstat >> word)
        if (word == "TCP:") {
            std::string key;
            long value = 0;
            while (sockstat >> key >> value)
                if (key == "mem")
                    return value * (sysconf(_SC_PAGESIZE) / 1024);
        }
    return -1;
}

// Descriptors the server holds: it has accepted our clients once their number has grown by ours.
int OpenDescriptors(int Pid)
{
    // Counts every entry except "." and "..". The result is 0 when the directory cannot be opened.
    int count = 0;
    const std::string dir = "/proc/" + std::to_string(Pid) + "/fd";
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d))
            count += entry->d_name[0] != '.';
        closedir(d);
    }
    return count;
}

bool WaitAll(int Workers, int Phase, double TimeoutS)
{
    // Checks every millisecond and gives up after TimeoutS.
    const std::int64_t deadline = NowNs() + std::int64_t(TimeoutS * 1e9);
    for (;;) {
        bool all = true;
        for (int w = 0; w < Workers; ++w)
            all = all && TheShare->Workers[w].Done.load() == Phase;
        if (all)
            return true;
        if (NowNs() > deadline)
            return false;
        usleep(1000);
    }
}

// Waits until no worker has read anything for QuietMs.
void WaitQuiet(int QuietMs, double TimeoutS)
{
    const std::int64_t deadline = NowNs() + std::int64_t(TimeoutS * 1e9);
    // Quiet means the total read has not changed for QuietMs, checked every 10 ms. Reaching the
    // deadline just returns.
    std::int64_t last = TheShare->BytesInTotal.load();
    std::int64_t since = NowNs();
    while (NowNs() < deadline) {
        usleep(10000);
        const std::int64_t now = TheShare->BytesInTotal.load();
        if (now != last) {
            last = now;
            since = NowNs();
        } else if (NowNs() - since > std::int64_t(QuietMs) * 1000000) {
            return;
        }
    }
}

struct Figures {
    std::vector<std::pair<std::string, double>> Items;
    void Add(const std::string &Name, double Value) { Items.emplace_back(Name, Value); }
};

double Percentile(const std::vector<std::int64_t> &Histogram, double P)
{
    std::int64_t total = 0;
    for (const std::int64_t h : Histogram)
        total += h;
    if (total == 0)
        return -1;
    // For example, with 200 samples and P 0.99, wanted is 198 and the result is the midpoint of
    // the bucket where the running count reaches 198. An empty histogram gives -1.
    const std::int64_t wanted = std::int64_t(std::ceil(P * double(total)));
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < Histogram.size(); ++i) {
        seen += Histogram[i];
        if (seen >= wanted)
            return BucketValue(int(i));
    }
    return BucketValue(int(Histogram.size()) - 1);
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: loadgen --port PORT [--host 127.0.0.1] [--clients N] [--workers K]\n"
                 "               [--workloads join,idle,fanout,flood] [--messages M] [--size S]\n"
                 "               [--publishers P] [--join-window W] [--server-pid PID]\n"
                 "               [--label NAME] [--json FILE] [--flood-seconds D] [--probe-ms P]\n"
                 "  --join-window W  joins in flight at once, shared out over the workers (at\n"
                 "                   least one each); 1, the default, joins one after another\n");
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the value, or prints the usage and exits with 2 when there is
        // none.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--host") opt.Host = value();
        else if (a == "--port") opt.Port = std::stoi(value());
        else if (a == "--clients") opt.Clients = std::stoi(value());
        else if (a == "--workers") opt.Workers = std::stoi(value());
        else if (a == "--workloads") opt.Workloads = value();
        else if (a == "--messages") opt.Messages = std::stoi(value());
        else if (a == "--size") opt.Size = std::stoi(value());
        else if (a == "--publishers") opt.Publishers = std::stoi(value());
        else if (a == "--join-window") opt.JoinWindow = std::stoi(value());
        else if (a == "--flood-seconds") opt.FloodSeconds = std::stoi(value());
        else if (a == "--probe-ms") opt.ProbeMs = std::stoi(value());
        else if (a == "--server-pid") opt.ServerPid = std::stoi(value());
        else if (a == "--label") opt.Label = value();
        else if (a == "--json") opt.Json = value();
        else {
            Usage();
            return 2;
        }
    }
    // The port, client count and join window must all be positive.
    if (opt.Port <= 0 || opt.Clients <= 0 || opt.JoinWindow <= 0) {
        Usage();
        return 2;
    }
    // An explicit count is kept; otherwise one worker per 5000 clients. Either way the count is
    // clamped to 1..16.
    const int workers = std::clamp(opt.Workers > 0 ? opt.Workers
                                                   : (opt.Clients + CLIENTS_PER_WORKER - 1) /
                                                         CLIENTS_PER_WORKER,
                                   1, MAX_WORKERS);
    // A substring search, so "flood" anywhere in the list turns that workload on. Join always
    // runs.
    const bool doJoin = true; // idle and fanout need joined clients
    const bool doIdle = opt.Workloads.find("idle") != std::string::npos;
    const bool doFanout = opt.Workloads.find("fanout") != std::string::npos;
    const bool doFlood = opt.Workloads.find("flood") != std::string::npos;

    // Mapped before the fork and built with value-initialization, so all counters start at zero in
    // a page every child shares.
    void *page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
    TheShare = new (page) Shared();

    // Raises the soft descriptor limit to the hard one, and the children inherit it.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    // Baselines are taken before any client connects.
    const long rssBefore = opt.ServerPid ? RssKb(opt.ServerPid) : -1;
    const long kernelBefore = TcpKernelKb();
    const int descriptorsBefore = opt.ServerPid ? OpenDescriptors(opt.ServerPid) : 0;

    std::vector<pid_t> children;
    for (int w = 0; w < workers; ++w) {
        // An even split: 1000 clients over 3 workers give 0..332, 333..665 and 666..999.
        const int first = int(std::int64_t(opt.Clients) * w / workers);
        const int last = int(std::int64_t(opt.Clients) * (w + 1) / workers);
        // The window shared out, the first workers taking the remainder.
        const int window = opt.JoinWindow == 1
                               ? 0
                               : std::max(1, opt.JoinWindow / workers + (w < opt.JoinWindow % workers ? 1 : 0));
        const pid_t pid = fork();
        // The child runs its worker and leaves with _exit, skipping the exit handlers and stdio
        // flushing it inherited.
        if (pid == 0) {
            Worker worker(opt, w, first, last - first, window);
            worker.Run();
            _exit(0);
        }
        children.push_back(pid);
    }

    Figures f;
    f.Add("clients", opt.Clients);
    f.Add("workers", workers);
    f.Add("join_window", opt.JoinWindow);
    // Each phase may take up to 600 s before it counts as failed.
    const double timeout = 600;
    bool ok = true;

    // In CONNECT, only the fresh member connects.
    TheShare->Command = CONNECT;
    ok = WaitAll(workers, CONNECT, timeout);
    // The fresh member's connection must be accepted before the joins begin.
    if (opt.ServerPid) {
        // Waits up to 10 s for the server's descriptor count to grow by one.
        const std::int64_t deadline = NowNs() + std::int64_t(10e9);
        while (OpenDescriptors(opt.ServerPid) < descriptorsBefore + 1 && NowNs() < deadline)
            usleep(1000);
    }

    // Each phase runs only if the ones before it finished in time.
    if (ok && doJoin) {
        // The turn starts with client 0.
        TheShare->NextJoin = 0;
        TheShare->Command = JOIN;
        ok = WaitAll(workers, JOIN, timeout);
        // join_s runs from the earliest JOIN start to the latest LST.
        std::int64_t firstCon = INT64_MAX, lastLst = 0;
        for (int w = 0; w < workers; ++w) {
            firstCon = std::min(firstCon, TheShare->Workers[w].FirstConNs.load());
            lastLst = std::max(lastLst, TheShare->Workers[w].LastLstNs.load());
        }
        // Waits for the relayed ENTs to stop, 300 ms without a byte read, before summing them.
        WaitQuiet(300, timeout);
        std::int64_t lastByte = 0, ents = 0, entBytes = 0, bytes = 0;
        for (int w = 0; w < workers; ++w) {
            lastByte = std::max(lastByte, TheShare->Workers[w].LastByteNs.load());
            ents += TheShare->Workers[w].EntPackets.load();
            entBytes += TheShare->Workers[w].EntBytes.load();
            bytes += TheShare->Workers[w].BytesIn.load();
        }
        f.Add("join_s", double(lastLst - firstCon) / 1e9);
        f.Add("join_all_ent_s", double(lastByte - firstCon) / 1e9);
        f.Add("join_ent_packets", double(ents));
        f.Add("join_ent_bytes", double(entBytes));
        f.Add("join_bytes_in", double(bytes));
    }

    if (ok && doIdle && opt.ServerPid) {
        // One second for the server to settle before its memory is sampled.
        sleep(1);
        const long rssAfter = RssKb(opt.ServerPid);
        const long kernelAfter = TcpKernelKb();
        f.Add("idle_rss_before_kb", double(rssBefore));
        f.Add("idle_rss_after_kb", double(rssAfter));
        // For example, RSS growing by 20000 kB over 1000 clients gives 20480 bytes per connection.
        f.Add("idle_bytes_per_conn", double(rssAfter - rssBefore) * 1024.0 / opt.Clients);
        f.Add("idle_kernel_tcp_kb", double(kernelAfter - kernelBefore));
        // Both ends of every loopback connection are on this machine, so the kernel figure covers
        // two sockets per client.
        f.Add("idle_kernel_bytes_per_conn",
              double(kernelAfter - kernelBefore) * 1024.0 / (2.0 * opt.Clients));
    }

    if (ok && doFanout) {
        TheShare->Command = FANOUT;
        ok = WaitAll(workers, FANOUT, timeout);
        std::int64_t first = INT64_MAX, last = 0, delivered = 0;
        std::vector<std::int64_t> histogram(HISTOGRAM_BUCKETS, 0);
        for (int w = 0; w < workers; ++w) {
            const WorkerShare &s = TheShare->Workers[w];
            first = std::min(first, s.FirstSendNs.load());
            last = std::max(last, s.LastMsgNs.load());
            delivered += s.Delivered.load();
            for (int b = 0; b < HISTOGRAM_BUCKETS; ++b)
                histogram[std::size_t(b)] += s.Histogram[b].load();
        }
        // Runs from the first send to the last member completing.
        const double seconds = double(last - first) / 1e9;
        f.Add("fanout_messages", opt.Messages);
        f.Add("fanout_size", opt.Size);
        f.Add("fanout_publishers", opt.Publishers);
        f.Add("fanout_s", seconds);
        f.Add("fanout_deliveries", double(delivered));
        f.Add("fanout_deliveries_per_s", seconds > 0 ? double(delivered) / seconds : 0);
        f.Add("fanout_p50_ms", Percentile(histogram, 0.50) / 1e6);
        f.Add("fanout_p99_ms", Percentile(histogram, 0.99) / 1e6);
        // Only worker 0 has the fresh member.
        f.Add("fresh_join_ms", double(TheShare->Workers[0].FreshJoinNs.load()) / 1e6);
    }
    if (ok && doFlood && opt.Clients >= 2) {
        const char *names[PROBE_PHASES] = {"quiet", "flood"};
        for (int p = 0; p < PROBE_PHASES; ++p) {
            // Each phase lasts FloodSeconds, and the server's RSS is sampled every 250 ms.
            TheShare->Command = PROBE_QUIET + p;
            // The server's memory, sampled through the phase.
            long rssMax = 0, rssFirst = -1, rss = -1;
            const std::int64_t end = NowNs() + std::int64_t(opt.FloodSeconds) * 1000000000;
            while (NowNs() < end) {
                usleep(250000);
                if (opt.ServerPid) {
                    rss = RssKb(opt.ServerPid);
                    rssFirst = rssFirst < 0 ? rss : rssFirst;
                    rssMax = std::max(rssMax, rss);
                }
            }
            const std::string n = names[p];
            std::vector<std::int64_t> histogram(HISTOGRAM_BUCKETS, 0);
            std::int64_t delivered = 0;
            for (int w = 0; w < workers; ++w) {
                const WorkerShare &s = TheShare->Workers[w];
                delivered += s.ProbesDelivered[p].load();
                for (int b = 0; b < HISTOGRAM_BUCKETS; ++b)
                    histogram[std::size_t(b)] += s.ProbeHistogram[p][b].load();
            }
            // Only worker 0 sends probes.
            f.Add(n + "_probes_sent", double(TheShare->Workers[0].ProbesSent[p].load()));
            f.Add(n + "_probe_deliveries", double(delivered));
            f.Add(n + "_probe_p50_ms", Percentile(histogram, 0.50) / 1e6);
            f.Add(n + "_probe_p99_ms", Percentile(histogram, 0.99) / 1e6);
            f.Add(n + "_rss_first_kb", double(rssFirst));
            f.Add(n + "_rss_max_kb", double(rssMax));
            f.Add(n + "_rss_last_kb", double(rss));
        }
        std::int64_t floodDelivered = 0;
        for (int w = 0; w < workers; ++w)
            floodDelivered += TheShare->Workers[w].FloodDelivered.load();
        f.Add("flood_packets_sent", double(TheShare->Workers[0].FloodSent.load()));
        // Flood deliveries divided by members and by one phase's length, since flooding happens
        // only in PROBE_FLOOD.
        f.Add("flood_relayed_per_member_per_s",
              double(floodDelivered) / double(opt.Clients) / double(opt.FloodSeconds));
    }

    std::int64_t failed = 0;
    for (int w = 0; w < workers; ++w)
        failed += TheShare->Workers[w].Failed.load();
    f.Add("failed_connections", double(failed));
    f.Add("completed", ok ? 1 : 0);

    // QUIT ends every worker's loop, and waitpid reaps the children.
    TheShare->Command = QUIT;
    for (const pid_t pid : children)
        waitpid(pid, nullptr, 0);

    // Prints a table: names in a 28-wide column, values with six significant digits.
    std::printf("%-28s %s\n", "figure", opt.Label.c_str());
    for (const auto &[name, value] : f.Items)
        std::printf("%-28s %.6g\n", name.c_str(), value);
    if (!opt.Json.empty()) {
        std::ofstream json(opt.Json);
        // Writes the same figures as one JSON object, with the label first.
        json << "{\"label\": \"" << opt.Label << "\"";
        for (const auto &[name, value] : f.Items)
            json << ", \"" << name << "\": " << value;
        json << "}\n";
    }
    // Exits with 1 when any phase timed out.
    return ok ? 0 : 1;
}
