/*
 * Reads the typed text of a port box into a verdict, with the port number filled in only when the
 * verdict is Ok.
 */
#include "PortText.h"

PortReading ReadPort(const QString &Text)
{
    if (Text.isEmpty())
        return {PortCheck::NotNumeric, 0};
    quint32 value = 0;
    for (const QChar c : Text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {PortCheck::NotNumeric, 0};
        if (value <= 65535) // past that only the verdict matters, not the value
            value = value * 10 + quint32(c.unicode() - '0');
    }
    // "000" reads as 0 and fails here; the capped growth holds at most 65535 * 10 + 9 = 655359, so
    // quint32 never wraps.
    if (value < 1 || value > 65535)
        return {PortCheck::OutOfRange, 0};
    return {PortCheck::Ok, quint16(value)};
}
