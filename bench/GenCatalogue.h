#pragma once

// Generated catalogues for benchmarks: thousands of commands with several parameters each in a
// category tree of two or three levels.

#include "catalogue/DmDatabase.h"
#include "catalogue/Sqlite.h"

#include <QStringList>

struct TGenShape {
    int iCommands = 2000;
    int iParams = 5;
    int iTops = 10;
    int iSubs = 4;
    int iSubSubs = 0;          // a third level when above 0
    bool bMixedKinds = true;   // all five editor kinds, else combo boxes only
    bool bAllExpanded = false; // else every third category starts collapsed
};

// Fills the tables of ADb (they must exist); returns the category names.
inline QStringList GenerateCatalogue(TSqliteDb& ADb, const TGenShape& AShape = {}) {
    TSqlQuery ins(ADb);
    QStringList catgs;
    ADb.Exec(QStringLiteral("BEGIN"));
    auto addCatg = [&](const QString& name, const QString& parent, int order) {
        ins.ExecSql(
            QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_hint, catg_own_category, "
                           "catg_order, catg_expand) VALUES (?, ?, ?, ?, ?, ?)"),
            {name, "Caption " + name, "Hint " + name, parent, QString::number(order),
             QString::number(AShape.bAllExpanded || order % 3 ? 1 : 0)});
        catgs << name;
    };
    for (int t = 0; t < AShape.iTops; ++t) {
        const QString top = QStringLiteral("t%1").arg(t, 2, 10, QLatin1Char('0'));
        addCatg(top, QStringLiteral("Dev"), t);
        for (int s = 0; s < AShape.iSubs; ++s) {
            const QString sub = top + QStringLiteral("_s%1").arg(s);
            addCatg(sub, top, s);
            for (int u = 0; u < AShape.iSubSubs; ++u)
                addCatg(sub + QStringLiteral("_u%1").arg(u), sub, u);
        }
    }
    const char* const kinds[] = {"TcxComboBoxProperties", "TcxRadioGroupProperties", "TcxTextEditProperties",
                                 "TcxMaskEditProperties", "TcxComboBoxProperties"};
    for (int c = 0; c < AShape.iCommands; ++c) {
        const QString word = QStringLiteral("CMD%1").arg(c, 4, 10, QLatin1Char('0'));
        ins.ExecSql(
            QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES (?, ?, ?)"),
            {word, catgs.at(c % catgs.size()), QString::number(c)});
        for (int p = 0; p < AShape.iParams; ++p)
            ins.ExecSql(
                QStringLiteral("INSERT INTO param (param_name, param_caption, param_hint, param_type, "
                               "param_optional, param_def, param_own_cmd, param_order) "
                               "VALUES (?, ?, ?, ?, 'A,B,\"C D\"', 'A', ?, ?)"),
                {QStringLiteral("p%1").arg(p), QStringLiteral("Param %1").arg(p),
                 QStringLiteral("Hint %1").arg(p),
                 QString::fromLatin1(AShape.bMixedKinds ? kinds[p % 5] : kinds[0]), word,
                 QString::number(p)});
    }
    ADb.Exec(QStringLiteral("COMMIT"));
    return catgs;
}

// A new catalogue file with the program's tables.
inline QStringList GenerateCatalogueFile(const QString& AsFile, const TGenShape& AShape = {}) {
    TSqliteDb db;
    db.Open(AsFile);
    db.Exec(TDmDatabase::TableText());
    return GenerateCatalogue(db, AShape);
}
