// rudurov-client: starts on the connect window; the event loop does the rest.
#include "CommandLine.h"
#include "ModClient.h"
#include "ProgramIcon.h"
#include "frmConnect.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The name only: a display name set as well would be appended to every window caption.
    QApplication::setApplicationName(QStringLiteral("Rudurov Client"));
    QApplication::setWindowIcon(RudurovIcon());
    ModClient::Init();
    const ClientCommandLine commandLine = ParseClientCommandLine(QApplication::arguments());
    if (commandLine.EndNow)
        return EndWithCommandLine(commandLine);
    frmConnect connectWindow;
    ApplyClientCommandLine(connectWindow, commandLine);
    return QApplication::exec();
}
