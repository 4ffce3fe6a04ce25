#include "ServerProcess.h"

#include "Protocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// ASan on two busy cores makes a Qt program slow to come up.
constexpr int START_TIMEOUT_MS = 30000;
constexpr int ANSWER_TIMEOUT_MS = 10000;
constexpr int START_ATTEMPTS = 3;
} // namespace

ServerProcess::ServerProcess(const QString &Program, const QByteArray &Nickname)
    : m_program(Program), m_nickname(Nickname)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(environment);
    // The server's own complaints (and a sanitizer's report) belong in the test's log.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
}

ServerProcess::~ServerProcess()
{
    Kill();
}

bool ServerProcess::Start()
{
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        const quint16 port = FreePort();
        if (port != 0 && StartOn(port))
            return true;
    }
    return false;
}

bool ServerProcess::StartOn(quint16 Port)
{
    Kill();
    m_port = Port;
    m_failure.clear();
    const int limit = m_fileLimit;
    m_process.setChildProcessModifier([limit] {
        if (limit > 0) {
            const rlimit files{rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_NOFILE, &files);
        }
    });
    m_process.start(m_program, {QStringLiteral("--nickname"), QString::fromLatin1(m_nickname),
                                QStringLiteral("--port"), QString::number(Port),
                                QStringLiteral("--start")});
    if (!m_process.waitForStarted(START_TIMEOUT_MS)) {
        m_failure = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
        return false;
    }
    QString seen;
    const bool answered = QTest::qWaitFor([&] {
        return !IsRunning() || AnswersAsThisRoom(&seen);
    }, START_TIMEOUT_MS) && IsRunning();
    if (!answered) {
        m_failure = QStringLiteral("no room of %1 on port %2 (%3)")
                        .arg(QString::fromLatin1(m_nickname))
                        .arg(Port)
                        .arg(!IsRunning() ? QStringLiteral("the server ended")
                                          : seen.isEmpty() ? QStringLiteral("nobody listens")
                                                           : seen);
        Kill();
        return false;
    }
    return true;
}

bool ServerProcess::AnswersAsThisRoom(QString *Seen) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = Loopback(m_port);
    bool ours = false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        const QByteArray join = BuildPacket(CMD_CON, {"probe"});
        if (::send(fd, join.constData(), size_t(join.size()), MSG_NOSIGNAL) == join.size()) {
            QByteArray buffer;
            QDeadlineTimer deadline(ANSWER_TIMEOUT_MS);
            bool answered = false;
            while (!answered && !deadline.hasExpired()) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), 100))) <= 0)
                    continue;
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                for (const QByteArray &packet : CutPackets(buffer, QByteArray(chunk, int(n)))) {
                    if (CommandOf(packet) != CMD_LST)
                        continue;
                    const QList<QByteArray> pieces = SplitPacket(packet);
                    const QByteArray first = pieces.value(1).split('\r').value(0);
                    ours = first == m_nickname;
                    *Seen = QStringLiteral("the room answering there is %1's")
                                .arg(QString::fromLatin1(first));
                    answered = true;
                }
            }
        }
    }
    ::close(fd);
    return ours;
}

void ServerProcess::Kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    if (const qint64 pid = m_process.processId(); pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    m_process.waitForFinished(START_TIMEOUT_MS);
}

QString ServerProcess::Describe() const
{
    if (IsRunning())
        return QStringLiteral("the server (pid %1) runs").arg(Pid());
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("the server crashed (%1)").arg(m_process.errorString());
    return QStringLiteral("the server ended with exit code %1").arg(m_process.exitCode());
}

double ServerProcess::CpuSeconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program's name in parentheses may hold blanks; the fields after it do not.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    // utime and stime, fields 14 and 15 of the line; the list begins at field 3.
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(ticks);
}

int ServerProcess::OpenDescriptors() const
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(Pid()))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

