// The registry the About box reads to find the system information tool: a small interface over the
// three operations it uses, the keys it asks for, and an in-memory registry for tests.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <span>

// Root keys, as the 32-bit handles the About box passes around.
inline constexpr quint32 HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr quint32 HKEY_CURRENT_USER = 0x80000001u;

// Value types the About box understands.
inline constexpr quint32 REG_SZ = 1;    // text
inline constexpr quint32 REG_DWORD = 4; // 32-bit number, least significant byte first

// Options and access asked for when a key is opened: query value, set value, create sub-key,
// enumerate sub-keys, notify, create link, read control.
inline constexpr quint32 KEY_OPEN_OPTIONS = 0;
inline constexpr quint32 KEY_ALL_ACCESS = 0x2003Fu;

// Where the system information tool is recorded, both below HKEY_LOCAL_MACHINE: first its full
// path, then the folder that holds SYSINFO_FILE.
namespace SysInfoKeys
{
inline constexpr char PATH_KEY[] = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr char PATH_VALUE[] = "PATH";
inline constexpr char FOLDER_KEY[] = "SOFTWARE\\Microsoft\\Shared Tools Location";
inline constexpr char FOLDER_VALUE[] = "MSINFO";
inline constexpr char SYSINFO_FILE[] = "MSINFO32.EXE";
} // namespace SysInfoKeys

class Registry
{
public:
    using Key = quint32;

    virtual ~Registry() = default;

    // Opens KeyName below Root: nothing when the key does not exist or may not be opened.
    virtual std::optional<Key> RegOpenKeyEx(quint32 Root, const QString &KeyName, quint32 Options,
                                            quint32 Access) = 0;

    // Copies the value ValueName of an open key into Data and sets Type and Size (the bytes
    // copied). Fails, leaving Data alone, when the value is missing or needs more than Data holds.
    virtual bool RegQueryValueEx(Key OpenKey, const QString &ValueName, quint32 &Type,
                                 std::span<char> Data, quint32 &Size) = 0;

    virtual void RegCloseKey(Key OpenKey) = 0;
};

// A registry held in memory. Key and value names match without regard to case, as the
// platform's do.
class MemoryRegistry final : public Registry
{
public:
    // Creates the key when it is missing.
    void SetValue(quint32 Root, const QString &KeyName, const QString &ValueName, quint32 Type,
                  const QByteArray &Bytes);
    void AddKey(quint32 Root, const QString &KeyName);

    // Keys opened and not closed yet.
    int OpenKeys() const { return int(Open.size()); }
    // The access mask of the last opening, granted or not.
    quint32 LastAccess() const { return LastAccessMask; }

    std::optional<Key> RegOpenKeyEx(quint32 Root, const QString &KeyName, quint32 Options,
                                    quint32 Access) override;
    bool RegQueryValueEx(Key OpenKey, const QString &ValueName, quint32 &Type, std::span<char> Data,
                         quint32 &Size) override;
    void RegCloseKey(Key OpenKey) override;

private:
    struct StoredValue {
        quint32 Type;
        QByteArray Bytes;
    };
    using Values = QHash<QString, StoredValue>; // by lower-case value name

    static QString KeyId(quint32 Root, const QString &KeyName);

    QHash<QString, Values> Keys; // by KeyId
    QHash<Key, QString> Open;    // open handle -> KeyId
    Key NextHandle = 1;
    quint32 LastAccessMask = 0;
};
