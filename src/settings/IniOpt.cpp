/*
 * Loads and saves the [AT] send-timing keys. Each missing key takes the default passed beside it,
 * which matches the member's initial value.
 */
#include "settings/IniOpt.h"

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniOpt IniOpt;

void TIniOpt::ReadKeys(QSettings& Ini) {
    ATMaxSendOrdersCount = IniReadInt(Ini, QStringLiteral("MaxSendOrdersCount"), 1);
    ATMaxSendBufLen = IniReadInt(Ini, QStringLiteral("MaxSendBufLen"), 2);
    ATSendOrdersDelayMs = IniReadInt(Ini, QStringLiteral("SendOrdersDelayMs"), DEFAULT_SEND_DELAY);
    ATReplyTimeoutMs = IniReadInt(Ini, QStringLiteral("ReplyTimeoutMs"), DEFAULT_REPLY_TIMEOUT_MS);
    // Only the reply timeout is guarded: zero or a negative stored value reverts to
    // DEFAULT_REPLY_TIMEOUT_MS, 3000. The other three keys are taken as written.
    if (ATReplyTimeoutMs <= 0)
        ATReplyTimeoutMs = DEFAULT_REPLY_TIMEOUT_MS;
}

void TIniOpt::WriteKeys(QSettings& Ini) const {
    Ini.setValue(QStringLiteral("MaxSendOrdersCount"), ATMaxSendOrdersCount);
    Ini.setValue(QStringLiteral("MaxSendBufLen"), ATMaxSendBufLen);
    Ini.setValue(QStringLiteral("SendOrdersDelayMs"), ATSendOrdersDelayMs);
    Ini.setValue(QStringLiteral("ReplyTimeoutMs"), ATReplyTimeoutMs);
}
