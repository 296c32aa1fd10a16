#pragma once

// Demo modules for trying the tool without hardware: the module simulator as a child process,
// playing a small fleet on loopback addresses, and what a transport and the upgrade server
// need to reach it. Nothing of it is broadcast; the fleet ends with its owner.

#include "transport/UdpTrx.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <memory>

class TFwUpSvr;

// What the simulator announced once its modules were bound.
struct TDemoLayout {
    quint16 iSearchPort = 0;
    QStringList Ips;         // one per module
    QStringList Unreachable; // modules on a second subnet, to be shown unreachable
    quint16 iPort9 = 0, iPort67 = 0, iPort68 = 0, iPort69 = 0;
    QString sFirmware; // an image the demo modules take
};

// Parses the simulator's READY line; false when it is not one or lacks a field.
bool ParseDemoReady(const QString& AsLine, TDemoLayout& ALayout);

class TDemoFleet : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_COUNT = 12;
    static constexpr int MAX_COUNT = 250;

    explicit TDemoFleet(QObject* AParent = nullptr);
    ~TDemoFleet() override;

    // The simulator program: beside the executables (modsim/), else in the source tree;
    // empty when there is none.
    static QString SimulatorPath();
    // Where the demo keeps its firmware image and, for atconfig-cli, its values.
    static QString DemoDir();
    // Takes "--demo", "--demo N" or "--demo=N" out of AArgs (anywhere after the program
    // name): AiCount is N, DEFAULT_COUNT, or 0 without the option. False with the reason for a
    // bad N.
    static bool TakeOption(QStringList& AArgs, int& AiCount, QString& AsWhy);

    // Starts AiCount modules with the commands and start values of the catalogue AsCatalogue,
    // answering AsSearchWord. With AsStateFile the modules keep their values in that file
    // between runs. False with the reason when the simulator did not start.
    bool Start(int AiCount, const QString& AsCatalogue, const QString& AsSearchWord,
               const QString& AsStateFile, QString* AsWhy);
    // Ends the simulator (its modules vanish).
    void Stop();
    bool IsRunning() const;
    int Count() const { return int(FLayout.Ips.size()); }
    const TDemoLayout& Layout() const { return FLayout; }

    // Search settings that reach the demo modules only, by unicast from 127.0.0.1.
    TrUdpTrxParam UdpParam(const QString& AsSearchWord) const;
    // An upgrade server on 127.0.0.1 and the ports the demo boot loaders use.
    std::shared_ptr<TFwUpSvr> MakeFwUpSvr() const;
    bool IsUnreachable(const QString& AsIp) const { return FLayout.Unreachable.contains(AsIp); }
    bool IsDemoAddress(const QString& AsIp) const { return FLayout.Ips.contains(AsIp); }

signals:
    // A line the simulator reported while running ("EVENT upgraded MAC VERSION ...").
    void simulatorEvent(const QString& AsLine);
    // The simulator ended without being asked to.
    void ended(const QString& AsWhy);

private:
    // Creates DemoDir, private to this user; false with the reason.
    static bool PrepareDemoDir(QString* AsWhy);
    void ReadEvents();
    QString ErrorText() const;

    QProcess* FProc = nullptr;
    TDemoLayout FLayout;
    QByteArray FErr;
    bool FbStopping = false;
};
