// The About window both programs show from their File menu: the program's name and version, the
// maker's notice that opens the maker's home page, and a button that starts the system
// information tool.
#pragma once

#include <QDialog>

#include <array>

class QFrame;
class QLabel;
class QPushButton;
class ProgramStarter;
class Registry;

enum class AboutProgram { Server, Client };

inline constexpr char SYSINFO_UNAVAILABLE[] = "System Information Is Unavailable At This Time";

class frmAbout : public QDialog
{
    Q_OBJECT
public:
    // Finds the system information tool on this system and starts it detached.
    explicit frmAbout(AboutProgram Program, QWidget *Parent = nullptr);
    // Reads Reg and starts programs with Starter instead; both must outlive the window.
    frmAbout(AboutProgram Program, Registry &Reg, ProgramStarter &Starter,
             QWidget *Parent = nullptr);

    // Starts the system information tool; when there is none, or it fails to start, says so in
    // a message box and stays open.
    void StartSysInfo();

    // Reads one registry value as text; see SysInfo::GetKeyValue.
    bool GetKeyValue(quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef,
                     QString &KeyVal);

    // Hides the window and deletes it once control is back in the event loop.
    void Unload();

    // Esc presses cmdOK, the cancel button.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void SetTexts(AboutProgram Program);

    Registry &Reg;
    ProgramStarter &Starter;

    QLabel *picIcon;
    QLabel *lblTitle;
    QLabel *lblVersion;
    QLabel *lblDescription;
    std::array<QFrame *, 2> Line1; // one etched separator: element 1 grey, element 0 white below
    QLabel *lblDisclaimer;
    QPushButton *cmdOK;
    QPushButton *cmdSysInfo;
};

// Shows the program's About window without blocking the caller's window: loads it when it is not
// loaded, else brings the loaded one to the front.
void ShowAbout(AboutProgram Program);

// Unloads the About window when it is loaded.
void CloseAbout();
