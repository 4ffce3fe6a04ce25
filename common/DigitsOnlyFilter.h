// Lets only digits and backspace be typed into a port box. Pasted text is not filtered: the port
// check guards the start.
#pragma once

#include <QObject>

class DigitsOnlyFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
};
