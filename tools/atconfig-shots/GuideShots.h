#pragma once

#include <QString>

class TfrmMain;

// Starts the demo modules in the shown window AW and saves the guide's scenes into AsDir:
// search, grid, editing, export, import, macros and upgrade (.png). With AsPrefix (another
// language) only one scene, AsPrefix + "window.png". 0 on success.
int GuideShots(TfrmMain* AW, const QString& AsDir, const QString& AsPrefix);
