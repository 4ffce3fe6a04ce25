// refrelay: the least a relay of this room's protocol can do, as a yardstick for the real server.
// One epoll loop, no window, a slot per connection; CON gets ENT to all and LST to the joiner,
// MSG from the nickname that the connection announced goes to all, a close sends LEA to all.
// Output is appended during a batch of epoll events and written once per connection at its end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char FIELD_SEP = '\x02';
constexpr char PACKET_END = '\x04';
constexpr std::size_t MAX_QUEUED = 4u * 1024 * 1024; // as the real server: a peer that does not read
constexpr std::size_t MAX_UNFINISHED = 1024 * 1024;

struct Slot {
    bool Open = false;
    bool Joined = false;
    bool WantsOut = false; // EPOLLOUT watched: the kernel did not take everything
    bool Pending = false;  // in PendingFds, written at the end of the batch
    std::string Nickname;
    std::string In;
    std::string Out; // not written yet
};

int Epoll = -1;
std::vector<Slot> Slots; // indexed by descriptor: one slot per connection
std::vector<int> OpenFds;
std::vector<int> PendingFds; // slots given output during this batch
std::string RelayNickname = "Relay";

void CloseSlot(int Fd);

void Watch(int Fd, bool Out)
{
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (Out ? EPOLLOUT : 0u);
    ev.data.fd = Fd;
    epoll_ctl(Epoll, EPOLL_CTL_MOD, Fd, &ev);
}

// Writes as far as the kernel takes; false when the connection failed (its close event
// follows).
bool WriteOut(int Fd, Slot &S)
{
    std::size_t done = 0;
    while (done < S.Out.size()) {
        const ssize_t n = ::send(Fd, S.Out.data() + done, S.Out.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                S.Out.clear();
                return false;
            }
            break;
        }
        done += std::size_t(n);
    }
    S.Out.erase(0, done);
    return true;
}

// Appended to the connection's output, written at the end of the batch.
void Send(int Fd, const char *Data, std::size_t Size)
{
    Slot &s = Slots[std::size_t(Fd)];
    if (!s.Open)
        return;
    if (s.Out.size() + Size > MAX_QUEUED) {
        // Judged on what the kernel does not take, as an unbatched relay would.
        if (!WriteOut(Fd, s))
            return;
        if (s.Out.size() + Size > MAX_QUEUED) {
            CloseSlot(Fd);
            return;
        }
    }
    s.Out.append(Data, Size);
    if (!s.Pending && !s.WantsOut) {
        s.Pending = true;
        PendingFds.push_back(Fd);
    }
}

void SendAll(const std::string &Packet)
{
    // A copy of the list: a close inside Send must not disturb the walk.
    const std::vector<int> fds = OpenFds;
    for (const int fd : fds)
        Send(fd, Packet.data(), Packet.size());
}

std::string Packet(const char *Command, std::initializer_list<std::string> Fields)
{
    std::string p = Command;
    for (const std::string &f : Fields) {
        p += FIELD_SEP;
        p += f;
    }
    p += PACKET_END;
    return p;
}

void CloseSlot(int Fd)
{
    Slot &s = Slots[std::size_t(Fd)];
    if (!s.Open)
        return;
    s.Open = false;
    const std::string nickname = std::move(s.Nickname);
    s = Slot{};
    epoll_ctl(Epoll, EPOLL_CTL_DEL, Fd, nullptr);
    ::close(Fd);
    for (std::size_t i = 0; i < OpenFds.size(); ++i)
        if (OpenFds[i] == Fd) {
            OpenFds[i] = OpenFds.back();
            OpenFds.pop_back();
            break;
        }
    SendAll(Packet("LEA", {nickname}));
}

void HandlePacket(int Fd, const std::string &P)
{
    const std::size_t sep = P.find(FIELD_SEP);
    if (sep == std::string::npos)
        return;
    const std::string command = P.substr(0, 3);
    std::size_t end = P.find(FIELD_SEP, sep + 1);
    const std::string field1 =
        P.substr(sep + 1, end == std::string::npos ? std::string::npos : end - sep - 1);
    if (command == "CON") {
        Slots[std::size_t(Fd)].Nickname = field1;
        Slots[std::size_t(Fd)].Joined = true;
        SendAll(Packet("ENT", {field1}));
        std::string list = RelayNickname;
        for (const int fd : OpenFds) {
            const Slot &s = Slots[std::size_t(fd)];
            if (s.Joined && !s.Nickname.empty()) {
                list += "\r\n";
                list += s.Nickname;
            }
        }
        const std::string lst = Packet("LST", {list});
        Send(Fd, lst.data(), lst.size());
    } else if (command == "MSG") {
        if (!Slots[std::size_t(Fd)].Joined || field1 != Slots[std::size_t(Fd)].Nickname)
            return;
        const std::string whole = P + PACKET_END;
        SendAll(whole);
    }
}

void Read(int Fd)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            CloseSlot(Fd);
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                CloseSlot(Fd);
            return;
        }
        Slot &s = Slots[std::size_t(Fd)];
        s.In.append(buffer, std::size_t(n));
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = Slots[std::size_t(Fd)].In.find(PACKET_END, start);
            if (end == std::string::npos)
                break;
            const std::string p = Slots[std::size_t(Fd)].In.substr(start, end - start);
            start = end + 1;
            if (p.size() >= 4)
                HandlePacket(Fd, p);
            if (!Slots[std::size_t(Fd)].Open)
                return;
        }
        Slot &after = Slots[std::size_t(Fd)];
        after.In.erase(0, start);
        if (after.In.size() > MAX_UNFINISHED) {
            CloseSlot(Fd);
            return;
        }
    }
}

// On EPOLLOUT, or at the end of the batch: writes what waits and watches EPOLLOUT while
// anything is left.
void Flush(int Fd)
{
    Slot &s = Slots[std::size_t(Fd)];
    s.Pending = false;
    if (!s.Open)
        return;
    WriteOut(Fd, s); // a failed connection reports its close on its own
    const bool wantsOut = !s.Out.empty();
    if (!wantsOut)
        s.Out.shrink_to_fit();
    if (wantsOut != s.WantsOut) {
        s.WantsOut = wantsOut;
        Watch(Fd, wantsOut);
    }
}

void FlushPending()
{
    // Flush closes nothing, so the list does not change under the walk.
    for (const int fd : PendingFds)
        Flush(fd);
    PendingFds.clear();
}

} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--nickname") == 0)
            RelayNickname = argv[i + 1];
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    Slots.resize(limit.rlim_cur + 16);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(std::uint16_t(port));
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        std::fprintf(stderr, "refrelay: cannot listen on port %d: %s\n", port, std::strerror(errno));
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("refrelay listening on port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    Epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listener;
    epoll_ctl(Epoll, EPOLL_CTL_ADD, listener, &ev);

    std::vector<epoll_event> events(1024);
    for (;;) {
        const int n = epoll_wait(Epoll, events.data(), int(events.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[std::size_t(i)].data.fd;
            const std::uint32_t what = events[std::size_t(i)].events;
            if (fd == listener) {
                for (;;) {
                    const int client = accept4(listener, nullptr, nullptr,
                                               SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (client < 0)
                        break;
                    if (std::size_t(client) >= Slots.size()) {
                        ::close(client);
                        continue;
                    }
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Slots[std::size_t(client)] = Slot{};
                    Slots[std::size_t(client)].Open = true;
                    OpenFds.push_back(client);
                    epoll_event add{};
                    add.events = EPOLLIN | EPOLLRDHUP;
                    add.data.fd = client;
                    epoll_ctl(Epoll, EPOLL_CTL_ADD, client, &add);
                }
                continue;
            }
            if (!Slots[std::size_t(fd)].Open)
                continue;
            if ((what & EPOLLOUT) && !Slots[std::size_t(fd)].Pending)
                Flush(fd);
            if (Slots[std::size_t(fd)].Open && (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                Read(fd);
        }
        FlushPending();
    }
}
