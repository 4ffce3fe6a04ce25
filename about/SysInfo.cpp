// Reading registry values as text, and the two places the system information tool may be recorded.
#include "SysInfo.h"

#include "ProgramStarter.h"
#include "Registry.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace SysInfo
{

bool GetKeyValue(Registry &Reg, quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef,
                 QString &KeyVal)
{
    const auto key = Reg.RegOpenKeyEx(KeyRoot, KeyName, KEY_OPEN_OPTIONS, KEY_ALL_ACCESS);
    if (!key) {
        KeyVal = QString();
        return false;
    }

    // Zeroed first, so that a number stored in fewer than four bytes reads as its low bytes.
    std::array<char, VALUE_BUFFER_SIZE> buffer{};
    quint32 type = 0;
    quint32 size = VALUE_BUFFER_SIZE;
    if (!Reg.RegQueryValueEx(*key, SubKeyRef, type, buffer, size)) {
        KeyVal = QString();
        Reg.RegCloseKey(*key);
        return false;
    }

    qsizetype length = std::min<qsizetype>(size, VALUE_BUFFER_SIZE);
    if (length > 0 && buffer[length - 1] == '\0') --length;
    switch (type) {
    case REG_SZ:
        KeyVal = QString::fromLocal8Bit(buffer.data(), length);
        break;
    case REG_DWORD:
        KeyVal = QString::number(qFromLittleEndian<quint32>(buffer.data()));
        break;
    default:
        break;
    }
    Reg.RegCloseKey(*key);
    return true;
}

bool StartSysInfo(Registry &Reg, ProgramStarter &Starter)
{
    using namespace SysInfoKeys;
    // The recorded path is started as it is, without testing that the file is there: a stale
    // path fails to start and ends like no path at all, without trying the folder.
    QString sysInfoPath;
    if (GetKeyValue(Reg, HKEY_LOCAL_MACHINE, QLatin1String(PATH_KEY), QLatin1String(PATH_VALUE),
                    sysInfoPath))
        return Starter.Start(sysInfoPath);

    if (GetKeyValue(Reg, HKEY_LOCAL_MACHINE, QLatin1String(FOLDER_KEY), QLatin1String(FOLDER_VALUE),
                    sysInfoPath)) {
        sysInfoPath += u'/' + QLatin1String(SYSINFO_FILE);
        if (QFileInfo(sysInfoPath).isFile()) return Starter.Start(sysInfoPath);
    }
    return false;
}

} // namespace SysInfo
