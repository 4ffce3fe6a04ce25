// The registry as this system offers it: there is none, so the one question the About box asks,
// where the system information tool is, is answered by looking for such a program on the PATH.
#pragma once

#include "Registry.h"

#include <QStringList>

class LinuxRegistry final : public Registry
{
public:
    // The desktop system information programs looked for, first found wins: the GTK system
    // profiler (and its newer fork), KDE's Info Center, and the hardware/CPU inspector.
    static QStringList SysInfoPrograms();

    // Looks for Programs in the folders SearchPaths, or on the PATH when that is empty.
    explicit LinuxRegistry(QStringList Programs = SysInfoPrograms(), QStringList SearchPaths = {});

    // The full path of the first of the programs found, or "" when there is none.
    QString FindSysInfoProgram() const;

    // Opens only HKEY_LOCAL_MACHINE's system information path key, and only while a program is
    // found; its only value is the path, as text.
    std::optional<Key> RegOpenKeyEx(quint32 Root, const QString &KeyName, quint32 Options,
                                    quint32 Access) override;
    bool RegQueryValueEx(Key OpenKey, const QString &ValueName, quint32 &Type, std::span<char> Data,
                         quint32 &Size) override;
    void RegCloseKey(Key OpenKey) override;

private:
    QStringList Programs;
    QStringList SearchPaths;
    QHash<Key, QByteArray> Open; // open handle -> the path found when it was opened, with its NUL
    Key NextHandle = 1;
};
