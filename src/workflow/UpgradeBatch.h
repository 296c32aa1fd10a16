#pragma once

#include "workflow/UpgradeJob.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <memory>

class TDevFwUp;

// One module of a batch upgrade and the local address it reaches the tool on.
struct TUpgradeTarget {
    TDevicePtr Dev;
    QString sLocalIp;
};

// Upgrades several modules on the one shared server, at most iParallel at a time, each by
// its own procedure (mode switch, BOOTP, TFTP). The next module starts as soon as one ends;
// outcomes are reported per module as they come. Runs in the event loop of its thread.
class TUpgradeBatch : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_PARALLEL = 16;

    TUpgradeBatch(const std::shared_ptr<TFwUpSvr>& ASvr, const QString& AsFile, bool AbNoCheckMac,
                  int AiParallel = DEFAULT_PARALLEL, QObject* AParent = nullptr);
    ~TUpgradeBatch() override;

    // Without the MAC check every procedure would answer every module's BOOTP request, so
    // such a batch runs one module at a time.
    int iParallel() const { return FiParallel; }

    void Start(const QList<TUpgradeTarget>& ATargets);
    bool IsRunning() const { return FiDone < FTargets.size(); }
    const QList<TUpgradeTarget>& Targets() const { return FTargets; }
    TUpgradeOutcome Outcome(int AiIndex) const { return FOutcomes.value(AiIndex); }
    // Seconds from the start of the module's procedure to its end.
    double Seconds(int AiIndex) const { return FSeconds.value(AiIndex); }

signals:
    void StepChanged(int AiIndex, const QString& AsCaption, bool AbError);
    void Progress(int AiIndex, qint64 AiDone, qint64 AiTotal, qint64 AiBytesPerSec);
    void DeviceFinished(int AiIndex, const TUpgradeOutcome& AOutcome);
    void Finished();

private:
    struct TRunning {
        int iIndex;
        std::shared_ptr<TDevFwUp> Proc;
        QElapsedTimer Clock;
    };
    void Fill();
    bool StartOne(int AiIndex);
    void Ended(int AiIndex, const TUpgradeOutcome& AOutcome);

    std::shared_ptr<TFwUpSvr> FSvr;
    QString FsFile;
    bool FbNoCheckMac;
    int FiParallel;
    QList<TUpgradeTarget> FTargets;
    QList<TUpgradeOutcome> FOutcomes;
    QList<double> FSeconds;
    QList<TRunning> FRunning;
    int FiNext = 0;
    int FiDone = 0;
    bool FbServerDown = false;
    bool FbFilling = false;
};

// The batch's outcomes once every module has ended (the procedures' own waits bound the
// time). AOnStep hears every step caption with the module's position.
QList<TUpgradeOutcome>
UpgradeDevices(const std::shared_ptr<TFwUpSvr>& ASvr, const QList<TUpgradeTarget>& ATargets,
               const QString& AsFile, bool AbNoCheckMac, int AiParallel,
               const std::function<void(int AiIndex, const QString& AsCaption, bool AbError)>& AOnStep);
