#pragma once

#include "settings/IniSection.h"
#include "settings/Public.h"

#include <QString>

// [AT] of "Cfg.ini".
class TIniOpt : public TIniSection {
public:
    int ATMaxSendOrdersCount = 1;
    int ATMaxSendBufLen = 2;
    int ATSendOrdersDelayMs = 80;
    // Milliseconds after a send within which its reply is due.
    int ATReplyTimeoutMs = DEFAULT_REPLY_TIMEOUT_MS;

protected:
    QString Section() const override { return QStringLiteral("AT"); }
    void ReadKeys(QSettings& Ini) override;
    void WriteKeys(QSettings& Ini) const override;
};

extern TIniOpt IniOpt;
