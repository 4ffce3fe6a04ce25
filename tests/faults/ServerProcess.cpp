/*
 * Runs the server executable as a child process for the fault tests and reports on it. StartOn
 * launches it offscreen on one port, optionally under an open-file limit. It then joins repeatedly
 * with a throwaway RawMember until the answering list names this server's operator first, so
 * another program on the port is not mistaken for it. Start repeats this on fresh ports from
 * FreePort. Kill, also run by the destructor and before each start, ends the process with SIGKILL
 * and waits. CpuSeconds and OpenDescriptors read /proc for the current Pid.
 */
#include "ServerProcess.h"

#include "RawMember.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// ASan on two busy cores makes a Qt program slow to come up.
constexpr int START_TIMEOUT_MS = 30000;
// Bounds each probe's join; the whole wait for the room is bounded by START_TIMEOUT_MS.
constexpr int ANSWER_TIMEOUT_MS = 10000;
// Each attempt asks for a new port, so a port taken before the launch costs one attempt.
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
        // A 0 from FreePort skips the attempt.
        const quint16 port = FreePort();
        if (port != 0 && StartOn(port))
            return true;
    }
    return false;
}

bool ServerProcess::StartOn(quint16 Port)
{
    // Ends an earlier run so that m_process can be started again.
    Kill();
    m_port = Port;
    m_failure.clear();
    // The limit is copied into the lambda, which runs in the child before exec. Hard and soft
    // limits are equal, so the server cannot raise its own; 0 or less keeps the inherited limit.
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
    // Ends when the process exits or a probe recognises the room; the trailing IsRunning turns an
    // exit into failure. seen keeps what the last probe found.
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
    RawMember probe("probe");
    // A failed join, as with nothing listening yet, returns false so qWaitFor probes again.
    if (!probe.Join(m_port, ANSWER_TIMEOUT_MS))
        return false;
    // An empty list gives an empty name, which matches only an empty nickname.
    const QByteArray first = probe.UserList().value(0);
    *Seen = QStringLiteral("the room answering there is %1's").arg(QString::fromLatin1(first));
    return first == m_nickname;
}

void ServerProcess::Kill()
{
    // Returns at once when nothing runs, so the destructor and StartOn can call it
    // unconditionally.
    if (m_process.state() == QProcess::NotRunning)
        return;
    if (const qint64 pid = m_process.processId(); pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    // After the wait the state is NotRunning, so a restart on the same QProcess can follow.
    m_process.waitForFinished(START_TIMEOUT_MS);
}

QString ServerProcess::Describe() const
{
    if (IsRunning())
        return QStringLiteral("the server (pid %1) runs").arg(Pid());
    // A process ended by a signal, SIGKILL from Kill included, reports CrashExit.
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("the server crashed (%1)").arg(m_process.errorString());
    return QStringLiteral("the server ended with exit code %1").arg(m_process.exitCode());
}

double ServerProcess::CpuSeconds() const
{
    // With no process Pid is 0, /proc/0/stat does not exist, and the result is -1.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program's name in parentheses may hold blanks; the fields after it do not.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The counters are in clock ticks; dividing by ticks per second gives seconds.
    const long ticks = sysconf(_SC_CLK_TCK);
    // utime and stime, fields 14 and 15 of the line; the list begins at field 3.
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(ticks);
}

int ServerProcess::OpenDescriptors() const
{
    // Each entry in /proc/pid/fd is one open descriptor; System includes links whose targets are
    // not files, such as sockets. An unreadable directory counts 0.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(Pid()))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

