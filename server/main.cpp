/*
 * Raises the open-file limit and sets up the application. It then either ends at once when the
 * parsed command line says so, or opens the setup window and runs the event loop.
 */
#include "CommandLine.h"
#include "ModGeneral.h"
#include "ModServer.h"
#include "ProgramIcon.h"
#include "frmStart.h"

#include <QApplication>

#include <sys/resource.h>

int main(int argc, char *argv[])
{
    // A desktop's default of 1024 open files would cap the room far below its 32766 clients.
    rlimit limit{};
    // The soft limit is raised to the hard one only when it is lower; a failed call leaves the
    // limit as it was.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rudurov Server"));
    QApplication::setWindowIcon(RudurovIcon());
    // The source reads ServerNickname at each call, so it gives the nickname set when listening
    // starts.
    ModGeneral::SetLocalNicknameSource([] { return ModServer::ServerNickname; });
    const ServerCommandLine commandLine = ParseServerCommandLine(QApplication::arguments());
    if (commandLine.EndNow)
        return EndWithCommandLine(commandLine);
    OpenSetupWindow(commandLine);
    return app.exec();
}
