#include "main/LogViewWidget.h"
#include "log/RichEditCtrl.h"
#include "settings/Public.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    LoadAllSettings(GetCfgIniPath());
    int rc = 0;
    {
        QApplication app(argc, argv);
        QMainWindow w;
        w.setWindowTitle(QStringLiteral("%1-%2 V%3 (Beta)").arg(gsCompanyShortName, gsProductName,
                                                                QStringLiteral(ATCONFIG_VERSION)));
        auto* log = new TcxRichEdit(&w);
        log->setObjectName(QStringLiteral("cxRichEditLog"));
        w.setCentralWidget(log);
        TRichEditCtrl mainLog(log, QString());
        mainLog.setParent(nullptr);
        mainLog.HeadFilter = LOG_HEAD_FILTER_HEX;
        mainLog.MsgFontSize = 12;
        mainLog.AddHint(QStringLiteral("atconfig started"));
        w.resize(1000, 700);
        w.show();
        rc = app.exec();
    }
    SaveAllSettings(GetCfgIniPath());
    return rc;
}
