// Answers the system information key from the PATH; every other key is missing.
#include "LinuxRegistry.h"

#include <QFile>
#include <QStandardPaths>

#include <algorithm>

QStringList LinuxRegistry::SysInfoPrograms()
{
    return {QStringLiteral("hardinfo2"), QStringLiteral("hardinfo"), QStringLiteral("kinfocenter"),
            QStringLiteral("cpu-x")};
}

LinuxRegistry::LinuxRegistry(QStringList ProgramNames, QStringList Paths)
    : Programs(std::move(ProgramNames)), SearchPaths(std::move(Paths))
{
}

QString LinuxRegistry::FindSysInfoProgram() const
{
    for (const QString &program : Programs) {
        const QString path = QStandardPaths::findExecutable(program, SearchPaths);
        if (!path.isEmpty()) return path;
    }
    return {};
}

std::optional<Registry::Key> LinuxRegistry::RegOpenKeyEx(quint32 Root, const QString &KeyName,
                                                         quint32 /*Options*/, quint32 /*Access*/)
{
    if (Root != HKEY_LOCAL_MACHINE ||
        KeyName.compare(QLatin1String(SysInfoKeys::PATH_KEY), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Looked up at each opening, so a tool installed while the program runs is found.
    const QString path = FindSysInfoProgram();
    if (path.isEmpty()) return std::nullopt;
    const Key handle = NextHandle++;
    // Stored the way the platform stores text: in the system's encoding, closed by a NUL.
    Open.insert(handle, QFile::encodeName(path) + '\0');
    return handle;
}

bool LinuxRegistry::RegQueryValueEx(Key OpenKey, const QString &ValueName, quint32 &Type,
                                    std::span<char> Data, quint32 &Size)
{
    const auto key = Open.constFind(OpenKey);
    if (key == Open.cend() ||
        ValueName.compare(QLatin1String(SysInfoKeys::PATH_VALUE), Qt::CaseInsensitive) != 0 ||
        std::size_t(key->size()) > Data.size())
        return false;
    std::copy(key->cbegin(), key->cend(), Data.begin());
    Type = REG_SZ;
    Size = quint32(key->size());
    return true;
}

void LinuxRegistry::RegCloseKey(Key OpenKey)
{
    Open.remove(OpenKey);
}
