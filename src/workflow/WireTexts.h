#pragma once

#include <QString>

// What the operator's jobs put on the wire besides catalogue commands.

// The module echoes each command line; the reply matcher needs that echo.
inline QString EchoOnText() {
    return QStringLiteral("AT+E=ON\r");
}
// Entering the configuration state over a serial line: "+++", a pause, then "a"; neither
// with a line end.
inline QString EnterConfigText1() {
    return QStringLiteral("+++");
}
inline QString EnterConfigText2() {
    return QStringLiteral("a");
}
constexpr int ENTER_CONFIG_PAUSE_MS = 300;
// Back to transparent transmission.
inline QString LeaveConfigText() {
    return QStringLiteral("AT+ENTM\r");
}
