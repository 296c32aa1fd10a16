/*
 * Writes the serial module's enter and leave config-mode texts to the port, checking through a
 * QPointer, after each write and pause, that the transport still exists before using it again.
 */
#include "workflow/SerialRequests.h"

#include "transport/SendIntf.h"
#include "util/ProFun.h"
#include "workflow/WireTexts.h"

#include <QObject>
#include <QPointer>

bool EnterConfigState(ISend* ASend) {
    if (!ASend)
        return false;
    QPointer<QObject> alive(ASend->AsQObject());
    ASend->SendStrToDev(nullptr, EnterConfigText1());
    if (!alive)
        return false;
    Delay(ENTER_CONFIG_PAUSE_MS);
    if (!alive)
        return false;
    ASend->SendStrToDev(nullptr, EnterConfigText2());
    return bool(alive);
}

void LeaveConfigState(ISend* ASend) {
    if (ASend)
        ASend->SendStrToDev(nullptr, LeaveConfigText());
}
