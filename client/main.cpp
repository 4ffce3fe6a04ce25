// rudurov-client: starts on the connect window; the event loop does the rest.
#include "ModClient.h"
#include "frmConnect.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rudurov Client"));
    QApplication::setApplicationDisplayName(QStringLiteral("Rudurov Client"));
    ModClient::Init();
    frmConnect connectWindow;
    connectWindow.show();
    return QApplication::exec();
}
