// Reading the port that the user typed into a port box.
#pragma once

#include <QString>

#include <optional>

enum class PortCheck { Ok, NotNumeric, OutOfRange };

struct PortReading {
    PortCheck Check;
    quint16 Port; // valid when Check is Ok
};

// Only plain decimal digits count as a number (no sign, point or exponent); leading zeros are
// fine ("01234" is 1234). Ports run from 1 to 65535.
PortReading ReadPort(const QString &Text);
