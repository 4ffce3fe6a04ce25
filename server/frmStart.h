// The server's setup window: the operator's nickname and the port to listen on.
#pragma once

#include <QWidget>

class DigitsOnlyFilter;
class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;

class frmStart : public QWidget {
    Q_OBJECT
public:
    explicit frmStart(QWidget *Parent = nullptr);

    QLineEdit *txtNickname;
    QLineEdit *txtPort;
    QPushButton *cmdStart;
    QLabel *Label2;

    // The start sequence: checks the input, listens, opens the console and hides this window.
    // False when it stopped at a check or the port could not be opened.
    bool cmdStart_Click();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    DigitsOnlyFilter *m_digitsOnly;
};
