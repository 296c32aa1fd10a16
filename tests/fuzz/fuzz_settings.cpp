// "Cfg.ini" and "SoftCfg.ini" as read at start-up: any file content gives settings, none
// crashes the reader. Every input goes through one file name: QSettings keeps a cached copy per
// name, so new names would grow memory and trip the leak check on nearly every input. A
// distinct modification time per input makes QSettings read the file again.
#include "FuzzSupport.h"
#include "settings/IniFwUp.h"
#include "settings/IniOpt.h"
#include "settings/IniSearch.h"
#include "settings/IniSys.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    FuzzApp();
    static QTemporaryDir dir(
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/atfuzz-XXXXXX") : QString());
    static qint64 stamp = 1000000000;
    const QString path = dir.filePath(QStringLiteral("Cfg.ini"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(AData), qint64(ASize));
        f.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
    }
    IniOpt = TIniOpt();
    IniFwUp = TIniFwUp();
    IniSearch = TIniSearch();
    IniSys = TIniSys();
    LoadAllSettings(path);
    TSoftCfg soft;
    soft.Load(path);
    return 0;
}
