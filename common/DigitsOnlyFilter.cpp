#include "DigitsOnlyFilter.h"

#include <QKeyEvent>
#include <QKeySequence>

bool DigitsOnlyFilter::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() != QEvent::KeyPress)
        return QObject::eventFilter(Watched, Event);
    auto *key = static_cast<QKeyEvent *>(Event);
    // Keys that type nothing pass, and so do shortcuts such as paste.
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return false; // editing, leaving the box, or the window's own Esc
    default:
        break;
    }
    if (key->matches(QKeySequence::Paste) ||
        key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy) ||
        key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo))
        return false;
    const QString text = key->text();
    if (text.isEmpty())
        return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 128)
        return false;
    return true; // a character that is not a digit, Enter included
}
