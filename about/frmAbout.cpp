// The About window: its controls as designed, the per-program texts, and the one window per
// program that ShowAbout and CloseAbout load and unload.
#include "frmAbout.h"

#include "LinuxRegistry.h"
#include "MessageBox.h"
#include "ProgramIcon.h"
#include "ProgramStarter.h"
#include "SysInfo.h"
#include "Twips.h"
#include "WebPages.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

namespace
{

constexpr char VERSION_TEXT[] = "Version 1.0b";
constexpr char DESCRIPTION_TEXT[] = "Private End-to-end encrypted chat-room that YOU control!";
constexpr char DISCLAIMER_FONT[] = "MS Sans Serif";
constexpr qreal DISCLAIMER_POINT_SIZE = 8.25;
constexpr int ICON_PIXELS = 32;

// What the programs use when no test hands the window its own.
Registry &SystemRegistry()
{
    // A function-local static is built on first use, shared by every window made with the short
    // constructor, and kept until the program exits.
    static LinuxRegistry registry;
    return registry;
}
ProgramStarter &SystemStarter()
{
    static DetachedStarter starter;
    return starter;
}

QPointer<frmAbout> &LoadedAbout()
{
    // QPointer becomes null by itself once the window is deleted, so ShowAbout makes a new one
    // after a deleteLater has run.
    static QPointer<frmAbout> window;
    return window;
}

void SetTextColor(QWidget *Control, const QColor &Color)
{
    // Only WindowText changes; the label's other palette roles stay as inherited.
    QPalette palette = Control->palette();
    palette.setColor(QPalette::WindowText, Color);
    Control->setPalette(palette);
}

// A label as this window's labels behave: text from the top left, wrapped at the right edge.
QLabel *NewLabel(QWidget *Parent, const char *Name, const QRect &Place)
{
    auto *label = new QLabel(Parent);
    label->setObjectName(QLatin1String(Name));
    label->setGeometry(Place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// One element of the Line1 separator: a horizontal line from X1 to X2 at Y, Width pixels thick.
QFrame *NewLine(QWidget *Parent, int Index, int X1, int X2, int Y, int Width, const QColor &Color)
{
    // NoFrame together with an auto-filled Window colour draws the frame as a solid bar, X2 - X1
    // long and Width pixels high.
    auto *line = new QFrame(Parent);
    line->setObjectName(QStringLiteral("Line1"));
    // Both bars share the object name "Line1", so this property tells them apart by their place in
    // the array.
    line->setProperty("Index", Index);
    line->setFrameShape(QFrame::NoFrame);
    line->setGeometry(X1, Y, X2 - X1, Width);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

frmAbout::frmAbout(AboutProgram Program, QWidget *Parent)
    : frmAbout(Program, SystemRegistry(), SystemStarter(), Parent)
{
}

frmAbout::frmAbout(AboutProgram Program, Registry &UseRegistry, ProgramStarter &UseStarter,
                   QWidget *Parent)
    : QDialog(Parent), Reg(UseRegistry), Starter(UseStarter)
{
    setObjectName(QStringLiteral("frmAbout"));
    // A tool window: a fixed frame with only a close button, kept out of the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setGeometry(TwipsRect(2340, 1935, 5730, 3555));
    // Fixes the window at the size just set, so it cannot be resized.
    setFixedSize(size());
    setWindowIcon(RudurovIcon());

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    // Asking for 32 by 32 picks the 32-pixel rendering from the icon's sizes.
    picIcon->setPixmap(RudurovIcon().pixmap(ICON_PIXELS, ICON_PIXELS));
    picIcon->setGeometry(TwipsRect(240, 240, 480, 480));

    lblTitle = NewLabel(this, "lblTitle", TwipsRect(1050, 240, 3885, 480));
    SetTextColor(lblTitle, Qt::black);
    lblVersion = NewLabel(this, "lblVersion", TwipsRect(1050, 780, 3885, 225));
    lblDescription = NewLabel(this, "lblDescription", TwipsRect(1050, 1125, 3885, 1170));
    SetTextColor(lblDescription, Qt::black);

    // The grey bar is made first and the white, thicker bar slightly lower and further right,
    // which gives the etched separator its look.
    Line1[1] = NewLine(this, 1, Twips(90), Twips(5654), Twips(2445), 1, QColor(128, 128, 128));
    Line1[0] = NewLine(this, 0, Twips(105), Twips(5654), Twips(2460), 2, Qt::white);

    lblDisclaimer = NewLabel(this, "lblDisclaimer", TwipsRect(255, 2625, 3870, 825));
    SetTextColor(lblDisclaimer, QColor(0, 0, 255));
    QFont disclaimerFont{QLatin1String(DISCLAIMER_FONT)};
    disclaimerFont.setPointSizeF(DISCLAIMER_POINT_SIZE);
    disclaimerFont.setUnderline(true);
    lblDisclaimer->setFont(disclaimerFont);
    lblDisclaimer->setCursor(Qt::PointingHandCursor);
    // Lets eventFilter see the label's mouse events, which is how the notice opens the home page.
    lblDisclaimer->installEventFilter(this);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(TwipsRect(4245, 2625, 1260, 345));
    // As the default button, Enter presses OK.
    cmdOK->setDefault(true);

    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(TwipsRect(4260, 3075, 1245, 345));

    // Tab goes from OK to System Info, and focus starts on OK.
    setTabOrder(cmdOK, cmdSysInfo);
    cmdOK->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::Unload);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);

    // This must run after every label exists, because SetTexts writes into all of them.
    SetTexts(Program);
}

void frmAbout::SetTexts(AboutProgram Program)
{
    // Any value other than Server gets the Client texts.
    const bool server = Program == AboutProgram::Server;
    setWindowTitle(server ? QStringLiteral("About Rudurov Server")
                          : QStringLiteral("About Rudurov Client"));
    lblTitle->setText(server ? QStringLiteral("Rudurov Server") : QStringLiteral("Rudurov Client"));
    lblVersion->setText(QLatin1String(VERSION_TEXT));
    lblDescription->setText(QLatin1String(DESCRIPTION_TEXT));
    lblDisclaimer->setText(QLatin1String(WebPages::MAKER_NOTICE));
}

void frmAbout::StartSysInfo()
{
    // On failure the window stays open behind the message.
    if (!SysInfo::StartSysInfo(Reg, Starter))
        ShowMessageBox(this, QLatin1String(SYSINFO_UNAVAILABLE), MessageIcon::None);
}

bool frmAbout::GetKeyValue(quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef,
                           QString &KeyVal)
{
    return SysInfo::GetKeyValue(Reg, KeyRoot, KeyName, SubKeyRef, KeyVal);
}

void frmAbout::Unload()
{
    // Only the window ShowAbout loaded clears the shared pointer. A window built directly leaves
    // ShowAbout's window in place.
    if (LoadedAbout() == this) LoadedAbout() = nullptr;
    hide();
    // Later, not now: Unload runs inside cmdOK's click and the window's own close event.
    deleteLater();
}

void frmAbout::reject()
{
    // click() emits clicked, so Esc goes the same way as OK: through Unload.
    cmdOK->click();
}

void frmAbout::closeEvent(QCloseEvent *Event)
{
    // The close is accepted, and Unload then hides the window and queues its deletion.
    Event->accept();
    Unload();
}

bool frmAbout::eventFilter(QObject *Watched, QEvent *Event)
{
    // A click is a left button let go over the notice; what opening the page gives is ignored.
    if (Watched == lblDisclaimer && Event->type() == QEvent::MouseButtonRelease) {
        // The event type was checked just above, so it is a mouse event. A release outside the
        // label's rect, as after a drag away, opens nothing.
        const auto *mouse = static_cast<QMouseEvent *>(Event);
        if (mouse->button() == Qt::LeftButton &&
            lblDisclaimer->rect().contains(mouse->position().toPoint()))
            WebPages::Open(WebPages::HOME_PAGE);
    }
    // The event is passed on rather than eaten, so the label still gets its release.
    return QDialog::eventFilter(Watched, Event);
}

void ShowAbout(AboutProgram Program)
{
    QPointer<frmAbout> &window = LoadedAbout();
    // Program is used only when a window is created; an already loaded window keeps its texts
    // whatever Program is asked for now.
    if (!window) window = new frmAbout(Program);
    window->show();
    // raise and activateWindow bring a window that is already shown to the front.
    window->raise();
    window->activateWindow();
}

void CloseAbout()
{
    // The QPointer converts to a raw pointer that is null when nothing is loaded.
    if (frmAbout *window = LoadedAbout()) window->Unload();
}
