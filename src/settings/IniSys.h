#pragma once

#include "settings/IniSection.h"

#include <QString>

// [System] of "Cfg.ini".
class TIniSys : public TIniSection {
public:
    int SystemLocale = -1;
    // After a search that found nothing the window offers demo modules ("do not ask again").
    bool DemoOffer = true;

protected:
    QString Section() const override { return QStringLiteral("System"); }
    void ReadKeys(QSettings& Ini) override;
    void WriteKeys(QSettings& Ini) const override;
};

extern TIniSys IniSys;
