#pragma once

#include "CliSession.h"

#include <QCommandLineParser>

// Each command runs inside the event loop and returns its exit status. The session is open
// (settings, catalogue, transport); targets are resolved by the command.
TCliExit RunSearch(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunQuery(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunSet(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunSend(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunExport(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunImport(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunUpgrade(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunApply(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunDiff(TCliSession& ASession, const QCommandLineParser& AParser);
TCliExit RunAssign(TCliSession& ASession, const QCommandLineParser& AParser);

// Checks a command's positional arguments before anything is sent; false with the reason.
bool CheckPositionals(const QString& AsCommand, const QStringList& AArgs, QString& AsWhy);
