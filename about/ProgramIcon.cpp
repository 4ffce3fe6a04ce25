// The program icon, built from its PNG renderings.
#include "ProgramIcon.h"

QIcon RudurovIcon()
{
    QIcon icon;
    for (int size : PROGRAM_ICON_SIZES)
        icon.addFile(QStringLiteral(":/rudurov/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}
