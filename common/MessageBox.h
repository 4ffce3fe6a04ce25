// Message boxes, shown through one function so that tests can answer them without a modal loop.
#pragma once

#include <QString>

#include <functional>

class QWidget;

enum class MessageIcon { None, Error };

struct MessageBoxRequest {
    QWidget *Parent;
    QString Text;
    MessageIcon Icon;
};

// Shows a modal message box with an OK button, titled with the program's name.
void ShowMessageBox(QWidget *Parent, const QString &Text, MessageIcon Icon);

// Tests only: every message box goes to `Handler` instead of the screen. Empty restores the screen.
void SetMessageBoxHandler(std::function<void(const MessageBoxRequest &)> Handler);
