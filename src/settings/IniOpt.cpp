#include "settings/IniOpt.h"

#include "settings/IniValue.h"
#include "settings/Public.h"

TIniOpt IniOpt;

void TIniOpt::LoadSettings(QSettings* Ini) {
    if (!Ini)
        return;
    Ini->beginGroup(QStringLiteral("AT"));
    ATMaxSendOrdersCount = IniReadInt(*Ini, QStringLiteral("MaxSendOrdersCount"), 1);
    ATMaxSendBufLen = IniReadInt(*Ini, QStringLiteral("MaxSendBufLen"), 2);
    ATSendOrdersDelayMs = IniReadInt(*Ini, QStringLiteral("SendOrdersDelayMs"), DEFAULT_SEND_DELAY);
    Ini->endGroup();
}

void TIniOpt::SaveSettings(QSettings* Ini) const {
    if (!Ini)
        return;
    Ini->beginGroup(QStringLiteral("AT"));
    Ini->setValue(QStringLiteral("MaxSendOrdersCount"), ATMaxSendOrdersCount);
    Ini->setValue(QStringLiteral("MaxSendBufLen"), ATMaxSendBufLen);
    Ini->setValue(QStringLiteral("SendOrdersDelayMs"), ATSendOrdersDelayMs);
    Ini->endGroup();
}

void TIniOpt::LoadFromFile(const QString& FileName) {
    TIniFile f(FileName);
    LoadSettings(&f.ini());
}

void TIniOpt::SaveToFile(const QString& FileName) const {
    TIniFile f(FileName);
    SaveSettings(&f.ini());
    f.ini().sync();
}
