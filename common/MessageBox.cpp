/*
 * Routes every message box to a test handler when one is set, and otherwise shows a modal
 * QMessageBox; the handler lives in a function-local static.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {
std::function<void(const MessageBoxRequest &)> &Handler()
{
    static std::function<void(const MessageBoxRequest &)> handler;
    return handler;
}
} // namespace

void ShowMessageBox(QWidget *Parent, const QString &Text, MessageIcon Icon)
{
    // The handler is copied before the call, so a handler can replace itself while it runs.
    if (auto handler = Handler()) {
        handler({Parent, Text, Icon});
        return;
    }
    QMessageBox box(Icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QApplication::applicationName(), Text, QMessageBox::Ok, Parent);
    box.exec();
}

void SetMessageBoxHandler(std::function<void(const MessageBoxRequest &)> NewHandler)
{
    Handler() = std::move(NewHandler);
}
