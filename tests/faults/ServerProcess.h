// The real rudurov-server as a separate process on loopback, started from its command line
// offscreen: a free port, the wait until it answers as this room, SIGKILL, and what /proc says
// about its CPU time and descriptors.
#pragma once

#include "FreePort.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

class ServerProcess
{
public:
    // Program: the server's executable. Nickname: the operator's, by which the test tells its
    // own server from anything else that might answer on the port.
    ServerProcess(const QString &Program, const QByteArray &Nickname);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // The server is started with this hard and soft limit of open files (0: inherited).
    void SetOpenFileLimit(int Limit) { m_fileLimit = Limit; }

    // Starts on a free port; a port that turns out to be taken is given up for another.
    bool Start();
    // Starts on this port and waits until the room answers there.
    bool StartOn(quint16 Port);
    // SIGKILL, and the wait for the process to be gone.
    void Kill();

    bool IsRunning() const { return m_process.state() == QProcess::Running; }
    qint64 Pid() const { return m_process.processId(); }
    quint16 Port() const { return m_port; }
    QByteArray Nickname() const { return m_nickname; }
    // Why the last start failed.
    QString Failure() const { return m_failure; }
    // Whether the process still runs, or how it ended; for failure messages.
    QString Describe() const;

    // User plus system CPU time so far, in seconds; negative when /proc has no answer.
    double CpuSeconds() const;
    // How many descriptors the process holds open.
    int OpenDescriptors() const;

private:
    // Joins the room as a member and reads the answer: true once an LST names this server's
    // operator first.
    bool AnswersAsThisRoom(QString *Seen) const;

    QString m_program;
    QByteArray m_nickname;
    QProcess m_process;
    quint16 m_port = 0;
    int m_fileLimit = 0;
    QString m_failure;
};
