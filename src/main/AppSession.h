#pragma once

#include <QString>

#include <memory>

class TDmDatabase;
class TfrmMain;

// One run of the program between loading and writing the settings: the main window is
// created (stored combo texts restored, FormCreate), then the catalogue opened; at the end
// the window is destroyed, "SoftCfg.ini" written, the catalogue closed and "Cfg.ini" written.
class TAppSession {
public:
    TAppSession();
    ~TAppSession();

    // False with a message when the catalogue cannot be opened.
    bool Start(QString* AsError);
    TfrmMain* Window() const { return FWindow.get(); }
    void Finish();

private:
    std::unique_ptr<TfrmMain> FWindow;
    std::unique_ptr<TDmDatabase> FDb;
    bool FbFinished = false;
};
