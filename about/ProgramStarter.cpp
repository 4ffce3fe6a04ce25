// Starting programs for real.
#include "ProgramStarter.h"

#include <QProcess>

bool DetachedStarter::Start(const QString &Path)
{
    if (Path.isEmpty()) return false;
    return QProcess::startDetached(Path, {});
}
