/*
 * Owns the demo fleet while it runs and ties it to the main window. Start switches the window to
 * UDP, starts the fleet, logs its address range, and gives the device list a probe that answers
 * from the fleet's list of unreachable addresses. Start then searches. Stop drops the fleet and
 * its upgrade server and restores the real ping. UdpParam, FirmwareFor and FwUpSubject return demo
 * substitutes only while the fleet runs. SearchEnded offers the demo at most once per control, and
 * Recaption keeps the action text, title and banner in step with the running state.
 */
#include "main/DemoControl.h"

#include "catalogue/DmDatabase.h"
#include "fwup/FwUpSvr.h"
#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/DevListPane.h"
#include "main/LogViewWidget.h"
#include "main/MainWindow.h"
#include "model/Device.h"
#include "settings/IniSys.h"
#include "transport/SendIntf.h"
#include "util/PingHost.h"
#include "workflow/DemoFleet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

TDemoControl::TDemoControl(TfrmMain* AWindow) : QObject(AWindow), FWindow(AWindow) {
    ActionDemo = new QAction(GetResString(resCptDemoStart), AWindow);
    ActionDemo->setObjectName(QStringLiteral("ActionDemo"));
    // One action toggles: Start while idle, Stop while running.
    connect(ActionDemo, &QAction::triggered, this, [this] {
        if (IsRunning())
            Stop();
        else
            Start(TDemoFleet::DEFAULT_COUNT);
    });
    connect(AWindow, &TfrmMain::translationChanged, this, &TDemoControl::Recaption);
}

// The upgrade server is released before the fleet that made it.
TDemoControl::~TDemoControl() {
    FFwUp.reset();
    FFleet.reset();
}

bool TDemoControl::IsRunning() const {
    return FFleet && FFleet->IsRunning();
}

void TDemoControl::Log(const QString& AsText, bool AbWarn) {
    // Without a main log the text is dropped.
    if (TRichEditCtrl* log = FWindow->MainLog()) {
        if (AbWarn)
            log->AddWarn(AsText);
        else
            log->AddHint(AsText);
    }
}

bool TDemoControl::Start(int AiCount) {
    // Starting while already running does nothing and reports success.
    if (IsRunning())
        return true;
    // The demo modules are only reached by the UDP search, so the window is switched to UDP first
    // through its own handler, as if the user had chosen it.
    if (!FWindow->IsUdpMode()) {
        FWindow->ActionUseUdp->setChecked(true);
        FWindow->ActionUseUdpExecute();
    }
    // The fleet stays local until it has started, so a failed start leaves FFleet as it was.
    auto fleet = std::make_unique<TDemoFleet>();
    QString why;
    const QString word = FWindow->dxBarEditSearchWord->text();
    // Passes the open catalogue's file, or an empty path when none is open, and the search word
    // currently in the toolbar.
    if (!fleet->Start(AiCount, DmDatabase ? DmDatabase->DbFile() : QString(), word, QString(), &why)) {
        const QString text = GetResString(resDemoFailed).arg(why);
        Log(text, true);
        QMessageBox::warning(FWindow, FWindow->windowTitle(), text);
        return false;
    }
    FFleet = std::move(fleet);
    connect(FFleet.get(), &TDemoFleet::ended, this, [this](const QString& AsWhy) {
        // Not from inside the fleet's own signal: Ended deletes it.
        QTimer::singleShot(0, this, [this, AsWhy] { Ended(AsWhy); });
    });
    connect(FFleet.get(), &TDemoFleet::simulatorEvent, this,
            [this](const QString& AsLine) { SimulatorEvent(AsLine); });
    const TDemoLayout& l = FFleet->Layout();
    Log(GetResString(resDemoStarted).arg(l.Ips.size()).arg(l.Ips.first(), l.Ips.last(), l.sFirmware), false);
    // Modules of the second subnet cannot be pinged from the first, as on a real site.
    FWindow->cxGroupBoxDevs->SetProbe([unreachable = l.Unreachable](const QString& AsIp) {
        TPingOutcome o;
        // Answers from the copied set without any network traffic: listed addresses get NoReply,
        // all others Reply.
        o.result = unreachable.contains(AsIp) ? TPingResult::NoReply : TPingResult::Reply;
        return o;
    });
    // FFleet is already set here, so IsRunning is true for anything these calls ask of this
    // control.
    FWindow->ApplyUdpParam();
    Recaption();
    FWindow->ActionSearchExecute();
    return true;
}

void TDemoControl::Stop() {
    if (!FFleet)
        return;
    FFwUp.reset();
    FFleet.reset();
    // The real ping comes back in place of the demo's answering probe.
    FWindow->cxGroupBoxDevs->SetProbe([](const QString& AsIp) { return PingHostEx(AsIp); });
    // The modules are gone: so are their rows and the grid showing one of them.
    if (FWindow->IsUdpMode()) {
        FWindow->ClearDevsAndGrid();
        FWindow->ApplyUdpParam();
    }
    Recaption();
}

void TDemoControl::Ended(const QString& AsWhy) {
    // Ended runs one loop turn after the signal. By then Stop may have run or a fleet may be
    // running again; in either case nothing happens.
    if (!FFleet || FFleet->IsRunning())
        return;
    Log(GetResString(resDemoEnded).arg(AsWhy), true);
    Stop();
}

void TDemoControl::SimulatorEvent(const QString& AsLine) {
    // "EVENT upgraded MAC VERSION ..."
    const QStringList w = AsLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.size() >= 4 && w[0] == QLatin1String("EVENT") && w[1] == QLatin1String("upgraded"))
        Log(GetResString(resDemoUpgraded).arg(w[2], w[3]), false);
}

void TDemoControl::SearchEnded() {
    // Offered at most once per control, only while the user allows it, no demo runs and the window
    // searches by UDP.
    if (FbOffered || !IniSys.DemoOffer || IsRunning() || !FWindow->IsUdpMode())
        return;
    ISend* send = FWindow->CurrentSend();
    // Only a transport whose device list exists and is empty leads to the offer.
    if (!send || !send->GetDevices() || send->GetDevices()->Count() > 0)
        return;
    // Set before the box shows, so a search that ends while it is open does not offer again.
    FbOffered = true;
    Offer();
}

void TDemoControl::Offer() {
    // Window-modal without a loop of its own: the search that asks has returned before the
    // answer comes, and the window may close meanwhile (the box goes with it).
    auto* box = new QMessageBox(QMessageBox::Question, FWindow->windowTitle(),
                                GetResString(resDemoOffer).arg(TDemoFleet::DEFAULT_COUNT),
                                QMessageBox::Yes | QMessageBox::No, FWindow);
    box->setObjectName(QStringLiteral("DemoOfferBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setCheckBox(new QCheckBox(GetResString(resCptDemoNoAsk), box));
    // The "do not ask" box is honoured whatever the answer; closing by any other button counts as
    // No.
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->checkBox()->isChecked())
            IniSys.DemoOffer = false;
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            QTimer::singleShot(0, this, [this] { Start(TDemoFleet::DEFAULT_COUNT); });
    });
    box->open();
}

bool TDemoControl::UdpParam(const QString& AsWord, TrUdpTrxParam& AParam) const {
    if (!IsRunning())
        return false;
    AParam = FFleet->UdpParam(AsWord);
    return true;
}

QString TDemoControl::FirmwareFor(const QString& AsFile) const {
    // A missing AsFile during a demo gives the demo image; an existing file, or no demo, returns
    // AsFile unchanged.
    return IsRunning() && !QFileInfo(AsFile).isFile() ? FFleet->Layout().sFirmware : AsFile;
}

std::shared_ptr<ISubject_FwUp> TDemoControl::FwUpSubject() {
    if (!IsRunning())
        return nullptr;
    // Made lazily, once per fleet; Stop drops it, so the next fleet gets a fresh server logging to
    // the window's log pane.
    if (!FFwUp) {
        FFwUp = FFleet->MakeFwUpSvr();
        FFwUp->CreatLogCtrl(FWindow->cxRichEditLog);
    }
    return FFwUp;
}

void TDemoControl::Recaption() {
    const bool on = IsRunning();
    ActionDemo->setText(GetResString(on ? resCptDemoStop : resCptDemoStart));
    const QString plain = TfrmMain::BuildTitle();
    // The plain title followed by the demo title in square brackets.
    const QString title = on ? QStringLiteral("%1 [%2]").arg(plain, GetResString(resDemoTitle)) : plain;
    // First: the title bar adds the program's name to a title that differs from it. Message
    // boxes carry it too.
    if (FWindow->isVisible())
        QApplication::setApplicationDisplayName(title);
    FWindow->setWindowTitle(title);
    // An empty text hides the banner, so it shows only while the demo runs, with the fleet's
    // module count.
    FWindow->cxGroupBoxDevs->SetBanner(on ? GetResString(resDemoBanner).arg(FFleet->Count()) : QString());
}
