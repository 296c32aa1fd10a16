// "Cfg.ini" and "SoftCfg.ini" as read at start-up: any file content gives settings, none
// crashes the reader. Each input is a new file name, so no cached copy of an earlier one is read.
#include "FuzzSupport.h"
#include "settings/IniFwUp.h"
#include "settings/IniOpt.h"
#include "settings/IniSearch.h"
#include "settings/IniSys.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    FuzzApp();
    static QTemporaryDir dir(
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/atfuzz-XXXXXX") : QString());
    static quint64 n = 0;
    const QString path = dir.filePath(QStringLiteral("Cfg%1.ini").arg(n++));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(AData), qint64(ASize));
    }
    IniOpt = TIniOpt();
    IniFwUp = TIniFwUp();
    IniSearch = TIniSearch();
    IniSys = TIniSys();
    LoadAllSettings(path);
    TSoftCfg soft;
    soft.Load(path);
    QFile::remove(path);
    return 0;
}
