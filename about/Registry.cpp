// The in-memory registry used by tests.
#include "Registry.h"

#include <algorithm>

// Builds the lookup id from the root in hexadecimal, a backslash and the lower-cased key name, so
// names differing only in case share one entry. For example, HKEY_LOCAL_MACHINE with "SOFTWARE\X"
// gives "80000002\software\x".
QString MemoryRegistry::KeyId(quint32 Root, const QString &KeyName)
{
    return QString::number(Root, 16) + u'\\' + KeyName.toLower();
}

void MemoryRegistry::SetValue(quint32 Root, const QString &KeyName, const QString &ValueName,
                              quint32 Type, const QByteArray &Bytes)
{
    // Keys' operator[] creates the key when it is missing. Storing a value name that is already
    // there replaces its type and bytes.
    Keys[KeyId(Root, KeyName)].insert(ValueName.toLower(), {Type, Bytes});
}

void MemoryRegistry::AddKey(quint32 Root, const QString &KeyName)
{
    // The bare operator[] creates an empty value table, so the key opens but every query on it
    // fails.
    Keys[KeyId(Root, KeyName)];
}

std::optional<Registry::Key> MemoryRegistry::RegOpenKeyEx(quint32 Root, const QString &KeyName,
                                                          quint32 /*Options*/, quint32 Access)
{
    // Recorded before the existence check, so LastAccess also reports openings that fail.
    LastAccessMask = Access;
    const QString id = KeyId(Root, KeyName);
    if (!Keys.contains(id)) return std::nullopt;
    // Handles count up from 1 and are never reused, so a closed handle stays invalid.
    const Key handle = NextHandle++;
    Open.insert(handle, id);
    return handle;
}

bool MemoryRegistry::RegQueryValueEx(Key OpenKey, const QString &ValueName, quint32 &Type,
                                     std::span<char> Data, quint32 &Size)
{
    const auto key = Open.constFind(OpenKey);
    if (key == Open.cend()) return false;
    const Values &values = Keys[*key];
    const auto value = values.constFind(ValueName.toLower());
    // An oversized value fails before anything is copied, so Data, Type and Size keep what the
    // caller had.
    if (value == values.cend() || std::size_t(value->Bytes.size()) > Data.size()) return false;
    std::copy(value->Bytes.cbegin(), value->Bytes.cend(), Data.begin());
    Type = value->Type;
    Size = quint32(value->Bytes.size());
    return true;
}

void MemoryRegistry::RegCloseKey(Key OpenKey)
{
    // Closing a handle that is not open does nothing.
    Open.remove(OpenKey);
}
