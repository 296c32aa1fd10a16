#pragma once

#include "settings/IniSection.h"

#include <QString>

// [FwUp] of "Cfg.ini".
class TIniFwUp : public TIniSection {
public:
    QString FwUpDevMac;
    QString FwUpDevIp;
    QString FwUpLoIp;
    QString FwUpPath;
    bool FwUpChkMac = true; // true: the box "do not verify MAC" is checked
    // Largest TFTP window (blocks sent before an acknowledgement) granted to a module that
    // asks for one; 1 keeps every transfer lock-step.
    int FwUpWindowCap = 64;

protected:
    QString Section() const override { return QStringLiteral("FwUp"); }
    void ReadKeys(QSettings& Ini) override;
    void WriteKeys(QSettings& Ini) const override;
};

extern TIniFwUp IniFwUp;
