// Reading registry values as text, finding and starting the system information tool, and the
// registry this system offers (a program found on the PATH).
#include "LinuxRegistry.h"
#include "MessageBox.h"
#include "ProgramStarter.h"
#include "Registry.h"
#include "frmAbout.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// The key and value names are turned into QString once, so the rows, the SetValue calls and the
// GetKeyValue questions all use the same names that frmAbout looks up.
const QString PATH_KEY = QLatin1String(SysInfoKeys::PATH_KEY);
const QString PATH_VALUE = QLatin1String(SysInfoKeys::PATH_VALUE);
const QString FOLDER_KEY = QLatin1String(SysInfoKeys::FOLDER_KEY);
const QString FOLDER_VALUE = QLatin1String(SysInfoKeys::FOLDER_VALUE);

// Records what would start. Like the real starter it fails for a path that is not a file, and
// it can be told to fail every start.
class RecordingStarter final : public ProgramStarter
{
public:
    // The path is recorded before anything is checked, so Started lists every attempt, failed ones
    // included; the result is true only when FailEveryStart is false and QFileInfo finds a regular
    // file, which rules out folders and missing paths.
    bool Start(const QString &Path) override
    {
        Started << Path;
        return !FailEveryStart && QFileInfo(Path).isFile();
    }
    QStringList Started;
    bool FailEveryStart = false;
};

// Collects the message boxes shown while it lives.
class MessageBoxRecorder
{
public:
    // The handler lambda captures this, so the destructor installs an empty handler before Texts
    // goes away.
    MessageBoxRecorder()
    {
        SetMessageBoxHandler([this](const MessageBoxRequest &Request) { Texts << Request.Text; });
    }
    ~MessageBoxRecorder() { SetMessageBoxHandler({}); }
    QStringList Texts;
};

// Bytes are stored in the order given; the rows pass the least significant byte first, so Dword(5,
// 0, 1, 0) is read as 5 + 1 × 65536 = 65541.
QByteArray Dword(quint8 B0, quint8 B1, quint8 B2, quint8 B3)
{
    const char bytes[] = {char(B0), char(B1), char(B2), char(B3)};
    return QByteArray(bytes, 4);
}

// Writes a one-line shell header, replacing any file already there, then gives the owner read and
// write, plus execute only when Executable is set; false means the file could not be opened or its
// permissions could not be set.
bool MakeFile(const QString &Path, bool Executable)
{
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write("#!/bin/sh\n");
    file.close();
    const auto readWrite = QFile::ReadOwner | QFile::WriteOwner;
    return file.setPermissions(Executable ? readWrite | QFile::ExeOwner : readWrite);
}

// Text is taken by value, so each "<tmp>" in the copy is replaced with the folder path; this lets
// data rows name paths before the temporary folder exists.
QString InDir(const QTemporaryDir &Dir, QString Text)
{
    return Text.replace(QLatin1String("<tmp>"), Dir.path());
}

} // namespace

class TestSysInfo : public QObject
{
    Q_OBJECT
private slots:
    void getKeyValue_data();
    void getKeyValue();
    void startSysInfo_data();
    void startSysInfo();
    void linuxRegistry_data();
    void linuxRegistry();
    void linuxRegistryAnswersNothingElse();
    void systemInformationFromPath_data();
    void systemInformationFromPath();
    void detachedStarter();
};

// The "read" column is GetKeyValue's result; together the rows cover NUL trimming, numbers, other
// value types, each missing part of the lookup, and the 1024-byte limit.
void TestSysInfo::getKeyValue_data()
{
    QTest::addColumn<QString>("storedKey");   // "" stores no key at all
    QTest::addColumn<QString>("storedValue"); // "" stores the key without values
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("keyVal"); // what KeyVal holds afterwards; it holds "before" first

    const QString key = QStringLiteral("SOFTWARE\\Rudurov\\Test");
    const QString value = QStringLiteral("Tool");
    // The length 18 counts the 17 visible characters plus their closing NUL, which is missing from
    // the expected text.
    QTest::newRow("text with its closing NUL")
        << key << value << REG_SZ << QByteArray("C:\\Tools\\info.exe", 18) << true
        << QStringLiteral("C:\\Tools\\info.exe");
    QTest::newRow("text without a closing NUL")
        << key << value << REG_SZ << QByteArray("C:\\Tools\\info.exe") << true
        << QStringLiteral("C:\\Tools\\info.exe");
    QTest::newRow("empty text") << key << value << REG_SZ << QByteArray() << true << QString();
    QTest::newRow("text that is only a NUL")
        << key << value << REG_SZ << QByteArray(1, '\0') << true << QString();
    // Only one trailing NUL is removed: the 4 bytes "ab\0\0" become the 3 characters "ab\0".
    QTest::newRow("only the last NUL is dropped")
        << key << value << REG_SZ << QByteArray("ab\0\0", 4) << true
        << QString::fromLatin1("ab\0", 3);
    // The 10 bytes before the closing NUL are decoded as UTF-8, so each two-byte sequence becomes
    // a single character.
    QTest::newRow("UTF-8 text") << key << value << REG_SZ
                                << QByteArray("/opt/\xc3\xa9t\xc3\xa9\0", 11) << true
                                << QString::fromUtf8("/opt/\xc3\xa9t\xc3\xa9");
    // The bytes are little-endian: 5 + 1 × 65536 = 65541.
    QTest::newRow("number 65541") << key << value << REG_DWORD << Dword(5, 0, 1, 0) << true
                                  << QStringLiteral("65541");
    QTest::newRow("number 0") << key << value << REG_DWORD << Dword(0, 0, 0, 0) << true
                              << QStringLiteral("0");
    // Four 0xff bytes give 4294967295, not -1, so the number is read as unsigned.
    QTest::newRow("number with the top bit set")
        << key << value << REG_DWORD << Dword(0xff, 0xff, 0xff, 0xff) << true
        << QStringLiteral("4294967295");
    // Only two bytes are stored, and the missing high bytes read as zero: 5 + 1 × 256 = 261.
    QTest::newRow("number stored in two bytes reads the zeroed rest")
        << key << value << REG_DWORD << QByteArray("\x05\x01", 2) << true << QStringLiteral("261");
    // For value types other than REG_SZ and REG_DWORD the lookup still succeeds, but KeyVal keeps
    // "before".
    QTest::newRow("binary value leaves KeyVal as it was")
        << key << value << quint32(3) << QByteArray("xyz") << true << QStringLiteral("before");
    QTest::newRow("expandable text leaves KeyVal as it was")
        << key << value << quint32(2) << QByteArray("%PATH%\0", 7) << true
        << QStringLiteral("before");
    // In every failing row KeyVal ends up empty, so a failed lookup clears the "before" text
    // rather than leaving it.
    QTest::newRow("missing key") << QString() << QString() << REG_SZ << QByteArray("x") << false
                                 << QString();
    QTest::newRow("key of another name") << QStringLiteral("SOFTWARE\\Rudurov\\Other") << value
                                         << REG_SZ << QByteArray("x") << false << QString();
    QTest::newRow("key without values")
        << key << QString() << REG_SZ << QByteArray("x") << false << QString();
    QTest::newRow("missing value")
        << key << QStringLiteral("Other") << REG_SZ << QByteArray("x") << false << QString();
    // The limit is 1024 bytes of stored data: 1024 bytes with or without a closing NUL is read,
    // while 1025 fails as if the value were missing.
    QTest::newRow("text of 1024 bytes fits")
        << key << value << REG_SZ << QByteArray(1024, 'a') << true << QString(1024, u'a');
    QTest::newRow("text of 1024 bytes with its NUL")
        << key << value << REG_SZ << QByteArray(1023, 'a') + '\0' << true << QString(1023, u'a');
    QTest::newRow("value of 1025 bytes counts as missing")
        << key << value << REG_SZ << QByteArray(1025, 'a') << false << QString();
}

// Each row gets a fresh MemoryRegistry: an empty storedKey adds nothing, and an empty storedValue
// adds the key with no value under it.
void TestSysInfo::getKeyValue()
{
    QFETCH(QString, storedKey);
    QFETCH(QString, storedValue);
    QFETCH(quint32, type);
    QFETCH(QByteArray, bytes);

    MemoryRegistry registry;
    if (!storedKey.isEmpty()) {
        registry.AddKey(HKEY_LOCAL_MACHINE, storedKey);
        if (!storedValue.isEmpty())
            registry.SetValue(HKEY_LOCAL_MACHINE, storedKey, storedValue, type, bytes);
    }
    RecordingStarter starter;
    frmAbout about(AboutProgram::Server, registry, starter);

    QString keyVal = QStringLiteral("before");
    const bool read =
        about.GetKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Rudurov\\Test"),
                          QStringLiteral("Tool"), keyVal);
    QTEST(read, "read");
    QTEST(keyVal, "keyVal");
    // OpenKeys must be back at 0 whether the read succeeded or failed, and LastAccess checks the
    // access rights asked for by the most recent open.
    QCOMPARE(registry.OpenKeys(), 0); // closed on every way out
    QCOMPARE(registry.LastAccess(), KEY_ALL_ACCESS);
}

// step1 is stored under PATH_KEY as the tool's full path, and step2 under FOLDER_KEY as a folder
// in which MSINFO32.EXE is looked for.
void TestSysInfo::startSysInfo_data()
{
    // Paths may name "<tmp>", a fresh temporary folder; "files" are made there first.
    QTest::addColumn<QString>("step1"); // full path of the tool; "" records none
    QTest::addColumn<QString>("step2"); // folder of the tool; "" records none
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("failEveryStart");
    QTest::addColumn<QStringList>("started"); // every start tried, in order
    QTest::addColumn<bool>("messageBox");

    const QString folderTool = QStringLiteral("<tmp>/MSINFO32.EXE");
    QTest::newRow("nothing recorded")
        << QString() << QString() << QStringList() << false << QStringList() << true;
    QTest::newRow("step 1 names a tool that exists")
        << QStringLiteral("<tmp>/info tool") << QString() << QStringList{"info tool"} << false
        << QStringList{"<tmp>/info tool"} << false;
    // Once step 1 yields a path, only that path is tried; when its start fails, the message box
    // follows and step 2 is skipped, even though its file exists.
    QTest::newRow("step 1 names a missing file, step 2 not tried")
        << QStringLiteral("<tmp>/gone/info") << QStringLiteral("<tmp>")
        << QStringList{"MSINFO32.EXE"} << false << QStringList{"<tmp>/gone/info"} << true;
    QTest::newRow("step 1 missing, step 2 folder without the file")
        << QString() << QStringLiteral("<tmp>") << QStringList() << false << QStringList() << true;
    QTest::newRow("step 1 missing, step 2 names a folder that does not exist")
        << QString() << QStringLiteral("<tmp>/nowhere") << QStringList() << false << QStringList()
        << true;
    QTest::newRow("step 1 missing, step 2 file present")
        << QString() << QStringLiteral("<tmp>") << QStringList{"MSINFO32.EXE"} << false
        << QStringList{folderTool} << false;
    // No start is expected for a lowercase file, so the folder lookup uses MSINFO32.EXE exactly as
    // written.
    QTest::newRow("step 2 file name differs in case")
        << QString() << QStringLiteral("<tmp>") << QStringList{"msinfo32.exe"} << false
        << QStringList() << true;
    // With FailEveryStart set, the path is still recorded as tried, and the failed start leads to
    // the message box.
    QTest::newRow("start of step 1 fails")
        << QStringLiteral("<tmp>/info") << QString() << QStringList{"info"} << true
        << QStringList{"<tmp>/info"} << true;
    QTest::newRow("start of step 2 fails")
        << QString() << QStringLiteral("<tmp>") << QStringList{"MSINFO32.EXE"} << true
        << QStringList{folderTool} << true;
}

// The files are made executable before the registry is filled, and each value is stored as UTF-8
// with a closing NUL, like the text rows in getKeyValue_data.
void TestSysInfo::startSysInfo()
{
    QFETCH(QString, step1);
    QFETCH(QString, step2);
    QFETCH(QStringList, files);
    QFETCH(bool, failEveryStart);
    QFETCH(QStringList, started);
    QFETCH(bool, messageBox);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &file : files)
        QVERIFY(MakeFile(dir.filePath(file), true));

    MemoryRegistry registry;
    if (!step1.isEmpty())
        registry.SetValue(HKEY_LOCAL_MACHINE, PATH_KEY, PATH_VALUE, REG_SZ,
                          InDir(dir, step1).toUtf8() + '\0');
    if (!step2.isEmpty())
        registry.SetValue(HKEY_LOCAL_MACHINE, FOLDER_KEY, FOLDER_VALUE, REG_SZ,
                          InDir(dir, step2).toUtf8() + '\0');
    RecordingStarter starter;
    starter.FailEveryStart = failEveryStart;
    MessageBoxRecorder boxes;

    frmAbout about(AboutProgram::Client, registry, starter);
    about.StartSysInfo();

    // Expected starts are expanded against the same temporary folder, so they compare equal to the
    // real paths.
    QStringList expectedStarts;
    for (const QString &path : started)
        expectedStarts << InDir(dir, path);
    QCOMPARE(starter.Started, expectedStarts);
    // Each case expects either exactly one SYSINFO_UNAVAILABLE box or none at all.
    QCOMPARE(boxes.Texts,
             messageBox ? QStringList{QLatin1String(SYSINFO_UNAVAILABLE)} : QStringList());
    QCOMPARE(registry.OpenKeys(), 0);
}

// The order of SysInfoPrograms decides the winner: these rows expect hardinfo before kinfocenter
// and cpu-x, hardinfo2 before hardinfo, files that cannot run to be skipped, and programs not on
// the list to be ignored.
void TestSysInfo::linuxRegistry_data()
{
    QTest::addColumn<QStringList>("executables");
    QTest::addColumn<QStringList>("plainFiles"); // present but not executable
    QTest::addColumn<QString>("found");          // "" when nothing is found

    QTest::newRow("no tool") << QStringList() << QStringList() << QString();
    QTest::newRow("KDE's Info Center")
        << QStringList{"kinfocenter"} << QStringList() << QStringLiteral("kinfocenter");
    QTest::newRow("CPU-X") << QStringList{"cpu-x"} << QStringList() << QStringLiteral("cpu-x");
    QTest::newRow("earlier in the list wins") << QStringList{"cpu-x", "kinfocenter", "hardinfo"}
                                              << QStringList() << QStringLiteral("hardinfo");
    QTest::newRow("the newer fork comes first")
        << QStringList{"hardinfo", "hardinfo2"} << QStringList() << QStringLiteral("hardinfo2");
    QTest::newRow("a file that cannot run is passed over")
        << QStringList{"cpu-x"} << QStringList{"hardinfo"} << QStringLiteral("cpu-x");
    QTest::newRow("only files that cannot run")
        << QStringList() << QStringList{"kinfocenter"} << QString();
    QTest::newRow("other programs are not tools")
        << QStringList{"gnome-system-monitor", "top"} << QStringList() << QString();
}

// The only folder searched is the temporary one, so programs installed on the test machine cannot
// change the result.
void TestSysInfo::linuxRegistry()
{
    QFETCH(QStringList, executables);
    QFETCH(QStringList, plainFiles);
    QFETCH(QString, found);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &name : executables)
        QVERIFY(MakeFile(dir.filePath(name), true));
    for (const QString &name : plainFiles)
        QVERIFY(MakeFile(dir.filePath(name), false));
    const QString expected = found.isEmpty() ? QString() : dir.filePath(found);

    LinuxRegistry registry(LinuxRegistry::SysInfoPrograms(), {dir.path()});
    QCOMPARE(registry.FindSysInfoProgram(), expected);

    RecordingStarter starter;
    frmAbout about(AboutProgram::Server, registry, starter);
    QString keyVal = QStringLiteral("before");
    // Through LinuxRegistry, the PATH_KEY/PATH_VALUE question is answered with the found program's
    // full path; when nothing is found it returns false and leaves KeyVal empty.
    QCOMPARE(about.GetKeyValue(HKEY_LOCAL_MACHINE, PATH_KEY, PATH_VALUE, keyVal), !found.isEmpty());
    QCOMPARE(keyVal, expected);
    // The platform's names match without regard to case.
    QCOMPARE(
        about.GetKeyValue(HKEY_LOCAL_MACHINE, PATH_KEY.toLower(), QStringLiteral("path"), keyVal),
        !found.isEmpty());
    QCOMPARE(keyVal, expected);
}

// Even with a tool present, any other root, key, value name or subkey returns false and empties
// KeyVal.
void TestSysInfo::linuxRegistryAnswersNothingElse()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(MakeFile(dir.filePath(QStringLiteral("hardinfo")), true));
    LinuxRegistry registry(LinuxRegistry::SysInfoPrograms(), {dir.path()});
    RecordingStarter starter;
    frmAbout about(AboutProgram::Server, registry, starter);

    struct Question {
        quint32 Root;
        QString Key;
        QString Value;
    };
    // Each question differs from the one that is answered in a single part: the root, the key, the
    // value name, or an added subkey.
    const Question others[] = {
        {HKEY_LOCAL_MACHINE, FOLDER_KEY, FOLDER_VALUE},
        {HKEY_CURRENT_USER, PATH_KEY, PATH_VALUE},
        {HKEY_LOCAL_MACHINE, PATH_KEY, QStringLiteral("Version")},
        {HKEY_LOCAL_MACHINE, PATH_KEY + QStringLiteral("\\Sub"), PATH_VALUE},
        {HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft"), PATH_VALUE},
    };
    for (const Question &q : others) {
        QString keyVal = QStringLiteral("before");
        // The failure message names the key and value, so the failing question can be identified.
        QVERIFY2(!about.GetKeyValue(q.Root, q.Key, q.Value, keyVal),
                 qPrintable(q.Key + u' ' + q.Value));
        QCOMPARE(keyVal, QString());
    }
}

void TestSysInfo::systemInformationFromPath_data()
{
    QTest::addColumn<QString>("tool"); // "" for no tool on the path
    QTest::newRow("a tool is on the path") << QStringLiteral("kinfocenter");
    QTest::newRow("no tool on the path") << QString();
}

// An executable "top" is always present but is not on the tool list, so with no listed tool the
// message box must still appear.
void TestSysInfo::systemInformationFromPath()
{
    QFETCH(QString, tool);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(MakeFile(dir.filePath(QStringLiteral("top")), true));
    if (!tool.isEmpty()) QVERIFY(MakeFile(dir.filePath(tool), true));

    LinuxRegistry registry(LinuxRegistry::SysInfoPrograms(), {dir.path()});
    RecordingStarter starter;
    MessageBoxRecorder boxes;
    frmAbout about(AboutProgram::Client, registry, starter);
    about.StartSysInfo();

    // A found tool is started once, by its full path inside the temporary folder.
    QCOMPARE(starter.Started, tool.isEmpty() ? QStringList() : QStringList{dir.filePath(tool)});
    QCOMPARE(boxes.Texts,
             tool.isEmpty() ? QStringList{QLatin1String(SYSINFO_UNAVAILABLE)} : QStringList());
}

// The real starter must refuse a missing path, an empty path and a file without execute
// permission, and must succeed with the system's "true" program, which this test requires to be on
// the PATH.
void TestSysInfo::detachedStarter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DetachedStarter starter;
    QVERIFY(!starter.Start(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!starter.Start(QString()));
    QVERIFY(MakeFile(dir.filePath(QStringLiteral("plain")), false));
    QVERIFY(!starter.Start(dir.filePath(QStringLiteral("plain"))));
    const QString truePath = QStandardPaths::findExecutable(QStringLiteral("true"));
    QVERIFY(!truePath.isEmpty());
    QVERIFY(starter.Start(truePath));
}

// QTEST_MAIN supplies main with an application object; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSysInfo)
#include "tst_sysinfo.moc"
