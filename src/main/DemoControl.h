#pragma once

#include "transport/UdpTrx.h"

#include <QObject>
#include <QPointer>

#include <memory>

class ISubject_FwUp;
class QAction;
class TDemoFleet;
class TfrmMain;

// The window's demo modules: the entry of the search drop-down that starts and stops them,
// the offer after a search that found nothing, and the marks of a demo session (title bar,
// device list, modules of the second subnet shown unreachable). While they run, the search
// reaches them alone and the upgrade uses a server of their own on loopback.
class TDemoControl : public QObject {
    Q_OBJECT
public:
    explicit TDemoControl(TfrmMain* AWindow);
    ~TDemoControl() override;

    QAction* ActionDemo = nullptr;

    bool IsRunning() const;
    TDemoFleet* Fleet() const { return FFleet.get(); }
    // Starts AiCount demo modules and searches them; false (said in the log and a message
    // box) when the simulator cannot start.
    bool Start(int AiCount);
    // Ends the demo: the modules vanish, the search goes back to the LAN.
    void Stop();
    // A search has ended: when nothing answered, the demo is offered (once per run).
    void SearchEnded();
    // The search settings while the demo runs; false when it does not.
    bool UdpParam(const QString& AsWord, TrUdpTrxParam& AParam) const;
    // The upgrade server for the demo modules; nullptr when the demo does not run.
    std::shared_ptr<ISubject_FwUp> FwUpSubject();
    // The image the upgrade dialog offers: AsFile, or the demo's own while the demo runs and
    // AsFile does not exist.
    QString FirmwareFor(const QString& AsFile) const;
    // The captions, the title bar and the device list's note in the current language.
    void Recaption();

private:
    void Offer();
    void Log(const QString& AsText, bool AbWarn);
    void Ended(const QString& AsWhy);
    void SimulatorEvent(const QString& AsLine);

    TfrmMain* FWindow;
    std::unique_ptr<TDemoFleet> FFleet;
    std::shared_ptr<ISubject_FwUp> FFwUp;
    bool FbOffered = false;
};
