// The About window: its texts for each program, its controls' places and looks, the keys and
// clicks it answers, and the one window per program that ShowAbout loads.
#include "MessageBox.h"
#include "ProgramIcon.h"
#include "ProgramStarter.h"
#include "Registry.h"
#include "Twips.h"
#include "WebPages.h"
#include "frmAbout.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Lets AboutProgram be a column type in the data-driven tests.
Q_DECLARE_METATYPE(AboutProgram)

namespace
{

// Every About window there is, shown or not yet deleted.
QList<frmAbout *> AboutWindows()
{
    // Hidden windows that are waiting for deletion are counted too.
    QList<frmAbout *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *about = qobject_cast<frmAbout *>(widget)) windows << about;
    return windows;
}

// The first visible About window, or null when none is shown.
frmAbout *ShownAbout()
{
    for (frmAbout *about : AboutWindows())
        if (about->isVisible()) return about;
    return nullptr;
}

// Looks up a control by object name; null when there is none of that type and name.
template <typename T> T *Control(QWidget *Window, const char *Name)
{
    return Window->findChild<T *>(QLatin1String(Name));
}

// Records each path it is asked to start and reports success without starting anything.
class RecordingStarter final : public ProgramStarter
{
public:
    bool Start(const QString &Path) override
    {
        Started << Path;
        return true;
    }
    QStringList Started;
};

} // namespace

class TestFrmAbout : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void texts_data();
    void texts();
    void places_data();
    void places();
    void separator();
    void windowSettings();
    void looks();
    void keys_data();
    void keys();
    void okClickUnloads();
    void noticeClick_data();
    void noticeClick();
    void secondShowRaisesTheSameWindow();
    void reloadSetsTheTextsAgain();
    void closeAbout();
    void sysInfoButton_data();
    void sysInfoButton();
};

// Runs after every test: it unloads the About window, puts back the default opener and message box
// handler, and waits for deferred deletions so that the next test starts with no window.
void TestFrmAbout::cleanup()
{
    CloseAbout();
    WebPages::SetOpener({});
    SetMessageBoxHandler({});
    QTRY_VERIFY(AboutWindows().isEmpty());
}

void TestFrmAbout::texts_data()
{
    QTest::addColumn<AboutProgram>("program");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("title");
    QTest::newRow("server") << AboutProgram::Server << QStringLiteral("About Rudurov Server")
                            << QStringLiteral("Rudurov Server");
    QTest::newRow("client") << AboutProgram::Client << QStringLiteral("About Rudurov Client")
                            << QStringLiteral("Rudurov Client");
}

void TestFrmAbout::texts()
{
    QFETCH(AboutProgram, program);
    // Only the program passed to ShowAbout decides the caption and the title.
    ShowAbout(program);
    frmAbout *about = ShownAbout();
    QVERIFY(about);
    QTEST(about->windowTitle(), "caption");
    QTEST(Control<QLabel>(about, "lblTitle")->text(), "title");
    QCOMPARE(Control<QLabel>(about, "lblVersion")->text(), QStringLiteral("Version 1.0b"));
    QCOMPARE(Control<QLabel>(about, "lblDescription")->text(),
             QStringLiteral("Private End-to-end encrypted chat-room that YOU control!"));
    QCOMPARE(Control<QLabel>(about, "lblDisclaimer")->text(),
             QLatin1String(WebPages::MAKER_NOTICE));
    QCOMPARE(Control<QPushButton>(about, "cmdOK")->text(), QStringLiteral("OK"));
    QCOMPARE(Control<QPushButton>(about, "cmdSysInfo")->text(), QStringLiteral("&System Info..."));
}

void TestFrmAbout::places_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("place");
    QTest::newRow("picIcon") << "picIcon" << TwipsRect(240, 240, 480, 480);
    QTest::newRow("lblTitle") << "lblTitle" << TwipsRect(1050, 240, 3885, 480);
    QTest::newRow("lblVersion") << "lblVersion" << TwipsRect(1050, 780, 3885, 225);
    QTest::newRow("lblDescription") << "lblDescription" << TwipsRect(1050, 1125, 3885, 1170);
    QTest::newRow("lblDisclaimer") << "lblDisclaimer" << TwipsRect(255, 2625, 3870, 825);
    // These figures convert at 15 twips to a pixel: the OK button's 4245, 2625, 1260 and 345 twips
    // become the 283, 175, 84 and 23 of the pixel row.
    QTest::newRow("cmdOK") << "cmdOK" << TwipsRect(4245, 2625, 1260, 345);
    QTest::newRow("cmdSysInfo") << "cmdSysInfo" << TwipsRect(4260, 3075, 1245, 345);
    // The same figures in pixels, so that a slip in the twips conversion shows too.
    QTest::newRow("cmdOK in pixels") << "cmdOK" << QRect(283, 175, 84, 23);
}

void TestFrmAbout::places()
{
    QFETCH(QString, control);
    ShowAbout(AboutProgram::Server);
    frmAbout *about = ShownAbout();
    QVERIFY(about);
    QWidget *widget = about->findChild<QWidget *>(control);
    QVERIFY(widget);
    QTEST(widget->geometry(), "place");
}

void TestFrmAbout::separator()
{
    ShowAbout(AboutProgram::Client);
    frmAbout *about = ShownAbout();
    QVERIFY(about);
    // Both lines share one object name and are told apart by their Index property.
    const QList<QFrame *> lines = about->findChildren<QFrame *>(QStringLiteral("Line1"));
    QCOMPARE(lines.size(), 2);
    QMap<int, QFrame *> byIndex;
    for (QFrame *line : lines)
        byIndex.insert(line->property("Index").toInt(), line);
    QCOMPARE(byIndex.keys(), QList<int>({0, 1}));
    // Grey from (90, 2445) to (5654, 2445), then white, 2 wide, from (105, 2460) to (5654, 2460).
    QCOMPARE(byIndex[1]->geometry(), QRect(6, 163, 370, 1));
    QCOMPARE(byIndex[1]->palette().color(QPalette::Window), QColor(128, 128, 128));
    // The white line, index 0, sits one pixel lower and one pixel further right than the grey one
    // at (6, 163).
    QCOMPARE(byIndex[0]->geometry(), QRect(7, 164, 369, 2));
    QCOMPARE(byIndex[0]->palette().color(QPalette::Window), QColor(Qt::white));
    for (QFrame *line : lines)
        QVERIFY(line->autoFillBackground());
}

void TestFrmAbout::windowSettings()
{
    ShowAbout(AboutProgram::Server);
    frmAbout *about = ShownAbout();
    QVERIFY(about);
    // 5730 by 3555 twips is 382 by 237 pixels, the same as the minimum and maximum, so the window
    // cannot be resized.
    QCOMPARE(about->geometry(), TwipsRect(2340, 1935, 5730, 3555));
    QCOMPARE(about->minimumSize(), QSize(382, 237));
    QCOMPARE(about->maximumSize(), QSize(382, 237));
    // A tool window stays out of the task bar.
    QCOMPARE(about->windowType(), Qt::Tool);
    const Qt::WindowFlags flags = about->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // Not modal, so other windows still take input while it is shown.
    QVERIFY(!about->isModal());

    QVERIFY(!about->windowIcon().isNull());
    const QPixmap picture = Control<QLabel>(about, "picIcon")->pixmap();
    QCOMPARE(picture.size(), QSize(32, 32));
    // The label shows the program icon rendered at 32 pixels, compared pixel by pixel.
    QCOMPARE(picture.toImage(), RudurovIcon().pixmap(32, 32).toImage());
}

void TestFrmAbout::looks()
{
    ShowAbout(AboutProgram::Client);
    frmAbout *about = ShownAbout();
    QVERIFY(about);

    auto *disclaimer = Control<QLabel>(about, "lblDisclaimer");
    QCOMPARE(disclaimer->font().family(), QStringLiteral("MS Sans Serif"));
    // Compared as a real number, since 8.25 points is not a whole size.
    QCOMPARE(disclaimer->font().pointSizeF(), 8.25);
    QVERIFY(disclaimer->font().underline());
    QCOMPARE(disclaimer->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(Control<QLabel>(about, "lblTitle")->palette().color(QPalette::WindowText),
             QColor(Qt::black));
    QCOMPARE(Control<QLabel>(about, "lblDescription")->palette().color(QPalette::WindowText),
             QColor(Qt::black));
    QVERIFY(Control<QLabel>(about, "lblDescription")->wordWrap());

    auto *ok = Control<QPushButton>(about, "cmdOK");
    QVERIFY(ok->isDefault());
    QVERIFY(!Control<QPushButton>(about, "cmdSysInfo")->isDefault());
    // Focus starts on OK, which the keys test relies on.
    QCOMPARE(about->focusWidget(), ok);

    for (const char *name : {"picIcon", "lblTitle", "lblDescription"})
        QVERIFY2(about->findChild<QWidget *>(QLatin1String(name))->isVisible(), name);
    // The icon and every rendering of it are in the resources.
    QVERIFY(QFile::exists(QLatin1String(PROGRAM_ICON_SVG)));
    for (int size : PROGRAM_ICON_SIZES)
        QVERIFY(QFile::exists(QStringLiteral(":/rudurov/icon-%1.png").arg(size)));
}

void TestFrmAbout::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    // Return, Enter and Escape each click OK once and close the window; a letter neither clicks
    // nor closes.
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << true;
    QTest::newRow("a letter") << int(Qt::Key_X) << false;
}

void TestFrmAbout::keys()
{
    QFETCH(int, key);
    QFETCH(bool, closes);
    ShowAbout(AboutProgram::Server);
    QPointer<frmAbout> about = ShownAbout();
    QVERIFY(about);
    // Key events reach the focus widget only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(about));
    QSignalSpy okClicks(Control<QPushButton>(about, "cmdOK"), &QPushButton::clicked);

    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    // The key goes to whatever holds the focus, which looks shows is OK.
    QTest::keyClick(focus, Qt::Key(key));

    QCOMPARE(okClicks.size(), closes ? 1 : 0);
    if (closes) {
        // Deletion is deferred, so the check repeats until the pointer goes null.
        QTRY_VERIFY(about.isNull());
    } else {
        // Lets pending events run, so a deferred close would have happened by now.
        QTest::qWait(0);
        QVERIFY(about);
        QVERIFY(about->isVisible());
    }
}

void TestFrmAbout::okClickUnloads()
{
    ShowAbout(AboutProgram::Client);
    QPointer<frmAbout> about = ShownAbout();
    QVERIFY(about);
    QTest::mouseClick(Control<QPushButton>(about, "cmdOK"), Qt::LeftButton);
    // The click hides the window at once and deletes it only later.
    QVERIFY(!about->isVisible());
    QTRY_VERIFY(about.isNull());
}

void TestFrmAbout::noticeClick_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("button");
    QTest::addColumn<QList<QUrl>>("opened");
    QTest::newRow("left click on the notice")
        << "lblDisclaimer" << int(Qt::LeftButton) << QList<QUrl>{WebPages::HOME_PAGE};
    QTest::newRow("right click on the notice")
        << "lblDisclaimer" << int(Qt::RightButton) << QList<QUrl>();
    QTest::newRow("left click on the description")
        << "lblDescription" << int(Qt::LeftButton) << QList<QUrl>();
}

void TestFrmAbout::noticeClick()
{
    QFETCH(QString, control);
    QFETCH(int, button);
    QList<QUrl> opened;
    // The opener only records URLs, so nothing is opened; cleanup puts the default back.
    WebPages::SetOpener([&opened](const QUrl &Url) { opened << Url; });

    ShowAbout(AboutProgram::Server);
    frmAbout *about = ShownAbout();
    QVERIFY(about);
    QTest::mouseClick(about->findChild<QWidget *>(control), Qt::MouseButton(button));
    QTEST(opened, "opened");
    // The window stays open whatever was clicked.
    QVERIFY(about->isVisible());
}

void TestFrmAbout::secondShowRaisesTheSameWindow()
{
    ShowAbout(AboutProgram::Client);
    QPointer<frmAbout> first = ShownAbout();
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowActive(first));

    // Another window takes the front; the second click brings the About window back.
    QWidget other;
    // A second top-level window takes activation away from the About window.
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    ShowAbout(AboutProgram::Client);
    // Still a single window: the second ShowAbout raised the first one.
    QCOMPARE(AboutWindows().size(), 1);
    QCOMPARE(ShownAbout(), first.data());
    QVERIFY(QTest::qWaitForWindowActive(first));
    // The texts are set when it is loaded, not at each show.
    ShowAbout(AboutProgram::Server);
    QCOMPARE(AboutWindows().size(), 1);
    // The caption is still the client's after a show for the server.
    QCOMPARE(first->windowTitle(), QStringLiteral("About Rudurov Client"));
}

void TestFrmAbout::reloadSetsTheTextsAgain()
{
    ShowAbout(AboutProgram::Server);
    QPointer<frmAbout> first = ShownAbout();
    QVERIFY(first);
    // A changed title would show if the unloaded window were used again.
    Control<QLabel>(first, "lblTitle")->setText(QStringLiteral("changed"));
    // Escape unloads the window, whose deletion waits for the event loop.
    QTest::keyClick(first, Qt::Key_Escape);
    // Shown again before the unloaded window is gone: a new window, not the unloaded one.
    ShowAbout(AboutProgram::Server);
    frmAbout *second = ShownAbout();
    QVERIFY(second);
    // A fresh window, which loads its texts from the start.
    QVERIFY(second != first.data());
    QCOMPARE(Control<QLabel>(second, "lblTitle")->text(), QStringLiteral("Rudurov Server"));
    QTRY_VERIFY(first.isNull());
    // Once the first window is deleted, only the second remains.
    QCOMPARE(AboutWindows(), QList<frmAbout *>{second});
}

void TestFrmAbout::closeAbout()
{
    CloseAbout(); // nothing loaded: nothing happens
    QVERIFY(AboutWindows().isEmpty());

    ShowAbout(AboutProgram::Client);
    QPointer<frmAbout> about = ShownAbout();
    QVERIFY(about);
    CloseAbout();
    QVERIFY(!about->isVisible());
    QTRY_VERIFY(about.isNull());

    // The window's own close button unloads it the same way.
    ShowAbout(AboutProgram::Client);
    about = ShownAbout();
    QVERIFY(about);
    // close() is accepted, and the window then goes the same way as with CloseAbout.
    QVERIFY(about->close());
    QTRY_VERIFY(about.isNull());
    ShowAbout(AboutProgram::Client);
    // A window closed this way does not stop the next ShowAbout from loading a new one.
    QVERIFY(ShownAbout());
}

void TestFrmAbout::sysInfoButton_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::newRow("tool recorded") << true;
    QTest::newRow("no tool") << false;
}

void TestFrmAbout::sysInfoButton()
{
    QFETCH(bool, recorded);
    // The registry values for this test are held in memory.
    MemoryRegistry registry;
    // The stored value ends in a NUL, 19 bytes for an 18-character path, and the test expects the
    // started path without it.
    if (recorded)
        registry.SetValue(HKEY_LOCAL_MACHINE, QLatin1String(SysInfoKeys::PATH_KEY),
                          QLatin1String(SysInfoKeys::PATH_VALUE), REG_SZ,
                          QByteArray("/usr/bin/info-tool\0", 19));
    RecordingStarter starter;
    QStringList boxes;
    SetMessageBoxHandler([&boxes](const MessageBoxRequest &Request) { boxes << Request.Text; });

    // Made directly with the test's registry and starter rather than through ShowAbout, and
    // destroyed when the test returns.
    frmAbout about(AboutProgram::Server, registry, starter);
    about.show();
    QTest::mouseClick(Control<QPushButton>(&about, "cmdSysInfo"), Qt::LeftButton);

    QCOMPARE(starter.Started,
             recorded ? QStringList{QStringLiteral("/usr/bin/info-tool")} : QStringList());
    // Without a recorded tool, nothing is started and one message box reports it.
    QCOMPARE(boxes, recorded ? QStringList() : QStringList{QLatin1String(SYSINFO_UNAVAILABLE)});
    QVERIFY(about.isVisible()); // the window stays open either way
}

// Creates the application and runs the private slots as tests, calling cleanup after each one.
QTEST_MAIN(TestFrmAbout)
#include "tst_frmabout.moc"
