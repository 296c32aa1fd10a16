/*
 * Fills a SQLite file with a fixed benchmark catalogue: 50 categories on two levels, 2,000
 * commands and 5 parameters per command. Categories are written first and their names are kept in
 * insertion order, so each command can be dealt to a category round-robin. All inserts run in one
 * transaction through one reused prepared query.
 */
#pragma once

// A generated catalogue for benchmarks: 2,000 commands with 5 parameters each (all five
// editor kinds) in 50 categories on two levels.

#include "catalogue/DmDatabase.h"
#include "catalogue/Sqlite.h"

#include <QStringList>

constexpr int COMMANDS = 2000;
constexpr int PARAMS = 5;
constexpr int TOPS = 10, SUBS = 4;

// Every third category starts collapsed unless AbAllExpanded.
inline void GenerateCatalogue(const QString& AsFile, bool AbAllExpanded = false) {
    TSqliteDb db;
    db.Open(AsFile);
    db.Exec(TDmDatabase::TableText());
    TSqlQuery ins(db);
    QStringList catgs;
    // One transaction around all 12,050 inserts, instead of SQLite committing each statement on
    // its own.
    db.Exec(QStringLiteral("BEGIN"));
    auto addCatg = [&](const QString& name, const QString& parent, int order) {
        ins.ExecSql(
            QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_hint, catg_own_category, "
                           "catg_order, catg_expand) VALUES (?, ?, ?, ?, ?, ?)"),
            {name, "Caption " + name, "Hint " + name, parent, QString::number(order),
             QString::number(AbAllExpanded || order % 3 ? 1 : 0)});
        // The list order is t00, t00_s0 to t00_s3, t01, and so on, which is the order that the
        // command loop indexes into.
        catgs << name;
    };
    for (int t = 0; t < TOPS; ++t) {
        const QString top = QStringLiteral("t%1").arg(t, 2, 10, QLatin1Char('0'));
        // Top-level categories hang under "Dev"; their orders 0 to 9 restart at 0 for each
        // parent's subcategories.
        addCatg(top, QStringLiteral("Dev"), t);
        for (int s = 0; s < SUBS; ++s)
            addCatg(top + QStringLiteral("_s%1").arg(s), top, s);
    }
    // The combo-box kind appears twice, as parameters 0 and 4.
    const char* const types[PARAMS] = {"TcxComboBoxProperties", "TcxRadioGroupProperties",
                                       "TcxTextEditProperties", "TcxMaskEditProperties",
                                       "TcxComboBoxProperties"};
    for (int c = 0; c < COMMANDS; ++c) {
        const QString word = QStringLiteral("CMD%1").arg(c, 4, 10, QLatin1Char('0'));
        ins.ExecSql(
            QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES (?, ?, ?)"),
            {word, catgs.at(c % catgs.size()), QString::number(c)});
        for (int p = 0; p < PARAMS; ++p)
            ins.ExecSql(
                QStringLiteral("INSERT INTO param (param_name, param_caption, param_hint, param_type, "
                               "param_optional, param_def, param_own_cmd, param_order) "
                               "VALUES (?, ?, ?, ?, 'A,B,\"C D\"', 'A', ?, ?)"),
                {QStringLiteral("p%1").arg(p), QStringLiteral("Param %1").arg(p),
                 QStringLiteral("Hint %1").arg(p), QString::fromLatin1(types[p]), word, QString::number(p)});
    }
    db.Exec(QStringLiteral("COMMIT"));
}
