#pragma once

#include "workflow/ProvisionJob.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>

// What a comparison or an apply found, as the command line prints it and as a report file
// holds it (the same file from either front end).

// How a module is named: its MAC, or the serial port; in JSON "ip" and "mac", or "port".
using TModuleLabel = std::function<QString(const TDevicePtr&)>;
using TModuleIdentity = std::function<QJsonObject(const TDevicePtr&)>;

// Beside the job's modules: plan rows nobody answered for, modules the plan does not name.
struct TrProvExtras {
    bool bDryRun = false;
    QStringList Missing;
    QList<TDevicePtr> Unplanned;
};

// One object per module with its commands (and its rollback file).
QJsonArray ProvModulesJson(const TProvisionJob& AJob, const TModuleIdentity& AIdentity);
// Module, command, status, current, target, reply: one row per command, a row per rollback
// file (or why it is missing).
QList<QStringList> ProvItemRows(const TProvisionJob& AJob, const TModuleLabel& ALabel);

// The rows of an apply, missing and unplanned modules last, and its JSON document.
QList<QStringList> ProvApplyRows(const TProvisionJob& AJob, const TrProvExtras& AExtras,
                                 const TModuleLabel& ALabel);
QJsonObject ProvApplyJson(const TProvisionJob& AJob, const TrProvExtras& AExtras,
                          const TModuleIdentity& AIdentity);

// A report file's contents: JSON when AsPath ends in ".json", else CSV with a header line.
QByteArray ProvReportBytes(const QString& AsPath, const TProvisionJob& AJob, const TrProvExtras& AExtras,
                           const TModuleLabel& ALabel, const TModuleIdentity& AIdentity);
// Writes the whole file or nothing; false with the reason.
bool WriteProvReport(const QString& AsPath, const QByteArray& ABytes, QString& AsWhy);
