#pragma once

#include "settings/IniSection.h"

#include <QString>

#include "settings/Public.h"

// [Search] of "Cfg.ini".
class TIniSearch : public TIniSection {
public:
    QString SearchWord = QString::fromLatin1(DEFAULT_SEARCH_WORD);
    int SearchPort = DEFAULT_SEARCH_PORT;
    // Further addresses the search word goes to (unicast or directed broadcast), separated
    // by commas or blanks; empty: the broadcast only.
    QString ExtraTargets;

protected:
    QString Section() const override { return QStringLiteral("Search"); }
    void ReadKeys(QSettings& Ini) override;
    void WriteKeys(QSettings& Ini) const override;
};

extern TIniSearch IniSearch;

// Empty when this process may use AiPort as its search port, else why not: ports below 1024
// need root (the programs hold no capability; the search never needs such a port).
QString SearchPortRefusal(int AiPort);
