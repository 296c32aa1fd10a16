/*
 * Runs one session in two calls. Start builds the main window from the SoftCfg path, then opens
 * the catalogue and publishes it in the global DmDatabase. Finish undoes this in reverse order,
 * saving the stored texts before the catalogue closes and writing all settings last. The
 * destructor calls Finish, which does nothing after its first call or when no window exists.
 */
#include "main/AppSession.h"

#include "catalogue/DmDatabase.h"
#include "main/MainWindow.h"
#include "settings/Public.h"
#include "settings/Settings.h"

#include <exception>

TAppSession::TAppSession() = default;

TAppSession::~TAppSession() {
    Finish();
}

bool TAppSession::Start(QString* AsError) {
    FWindow.reset(TfrmMain::CreateMainWindow(GetSoftCfgIniPath()));
    try {
        // On failure the window stays created and DmDatabase is left untouched; the exception's
        // text becomes the message.
        FDb = std::make_unique<TDmDatabase>();
    } catch (const std::exception& e) {
        if (AsError)
            *AsError = QString::fromLocal8Bit(e.what());
        return false;
    }
    DmDatabase = FDb.get();
    return true;
}

void TAppSession::Finish() {
    if (FbFinished || !FWindow)
        return;
    FbFinished = true;
    FWindow->FormDestroy();
    // The log pane is gone by now: a file that cannot be written is named on standard error.
    if (!FWindow->StoredTexts().Save(GetSoftCfgIniPath()))
        qWarning("atconfig: %s cannot be written", qPrintable(GetSoftCfgIniPath()));
    // Cleared only while it still points at this session's catalogue.
    if (DmDatabase == FDb.get())
        DmDatabase = nullptr;
    FDb.reset();
    FWindow.reset();
    if (!SaveAllSettings(GetCfgIniPath()))
        qWarning("atconfig: %s cannot be written", qPrintable(GetCfgIniPath()));
}
