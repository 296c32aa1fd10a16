#pragma once

#include "fwup/Observers.h"

#include <QByteArray>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

// The upgrade procedure of one module: start checks and mode switch, the BOOTP check and
// reply, the TFTP read grant, the end of the transfer and the two 30-second waits. The
// server calls the handlers on its network threads; every visible change (step captions,
// error marks, bEnable) is signalled on this object's thread, in the order it happened.
// The dialog only presents it: it feeds the entries and shows the signals.
// Why a procedure ended, for callers that must not read it from the translated caption.
enum TFwUpEnd { feNone, feSuccess, feTagMismatch, feTransferFailed, feTimeout, feGivenUp };
// What a step of the bar shows: not reached yet, under way (a wait or the transfer), done,
// failed.
enum TFwUpStepState { fsWaiting, fsActive, fsDone, fsFailed };
// Why a start was refused; frNone after a start.
enum TFwUpRefusal {
    frNone,
    frBadMac,
    frBadDevIp,
    frBadLoIp,
    frNoFile,
    frDevBusy, // an upgrade of the same device IP is registered
    frUnreadableFile,
    frShortFile, // under the 4-byte tag
    frPortHeld,  // the server could not start (ports held, privileges missing)
};

class TDevFwUp : public QObject, public IObserver_FwUp, public std::enable_shared_from_this<TDevFwUp> {
    Q_OBJECT
public:
    static constexpr int STEP_COUNT = 3;
    static constexpr int WAIT_SECONDS = 30;

    // Created on the thread that shows it; destroyed there too, whoever drops it last.
    static std::shared_ptr<TDevFwUp> Create(const PISubject_FwUp& APIFwUpSvr);
    ~TDevFwUp() override;

    // IObserver_FwUp
    void HandleBootpPkt(const TBootpPacket& ABootpPkt, const TIdSocketHandle& ABinding) override;
    void HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) override;
    void HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                        std::unique_ptr<QIODevice>& AStream) override;
    void HandleTftpUdpRead(const QByteArray& AData, const TIdSocketHandle& ABinding) override;
    void HandleTftpProgress(const TPeerInfo& PeerInfo, qint64 AiDone, qint64 AiTotal) override;
    void ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                   const QString& AsSvrIp, int AiBindingIndex) override;
    bool StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                 const QString& AsSvrIp, int AiBindingIndex) override;
    QString GetDevIp() override;
    bool GetbEnable() override;
    void SetbEnable(bool Value) override;

    // The dialog's entries. The MAC entry shows upper case; the check box state is read
    // whenever a BOOTP request is handled.
    QString sEdtMac() const;
    void setSEdtMac(const QString& AsText);
    QString sEdtDevIp() const;
    void setSEdtDevIp(const QString& AsText);
    QString sEdtLoIp() const;
    void setSEdtLoIp(const QString& AsText);
    QString sEdtFile() const;
    void setSEdtFile(const QString& AsText); // an existing file also becomes FwUpPath
    QString sEdtFileHint() const;
    bool bNoChkMac() const { return FbNoChkMac.load(); }
    void setBNoChkMac(bool AbValue) { FbNoChkMac = AbValue; }
    int iBindingIndex() const;

    // Step A: the start button.
    bool cxButtonStartUpClick();
    // Step E: one tick of TimerGlb (every second).
    void TimerGlbTimer();
    // The file is being sent (a read request was granted and the transfer has not ended).
    bool Transferring() const;
    // Ends a running transfer at the operator's word: the step fails, the server stops sending
    // to the module, and the bytes sent are said (TransferGivenUp) and logged. False when no
    // transfer runs.
    bool GiveUpTransfer();
    // "10.9.0.2: 1,048,576 / 2,097,152 bytes (50%)" of the transfer under way or last ended.
    QString TransferText() const;
    static QString BytesText(qint64 AiDone, qint64 AiTotal);
    TFwUpStepState StepState(int AiStep) const;

    // Why the last start was refused (frNone when it started), and the reason's text in the
    // current language (empty for frNone).
    TFwUpRefusal StartRefusal() const { return FRefusal.load(); }
    static QString RefusalText(TFwUpRefusal AReason);
    // The reason StartUp would refuse these entries for, without starting anything.
    TFwUpRefusal CheckStart(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                            const QString& AsSvrIp) const;

    // "1. Enter upgrade state" and so on, in the current language.
    static QString StepName(int AiStep);
    // Port the module's BOOTP requests must come from.
    void SetBootpClientPort(quint16 AiPort) { FiBootpClientPort = AiPort; }
    // Stopwatch clock in milliseconds; replaceable so the countdown can be checked quickly.
    void SetClock(std::function<qint64()> AClock);
    // Set before ProcedureEnded is posted; feNone while the procedure runs.
    TFwUpEnd EndReason() const { return FEndReason.load(); }

signals:
    // AbError: the step failed (AState is a TFwUpStepState).
    void StepCaptionChanged(int AiStep, const QString& AsCaption, bool AbError, int AState);
    void bEnableChanged(bool AbEnable);
    // The procedure ended: the transfer succeeded, or AiStep failed with AsCaption.
    void ProcedureEnded(bool AbSuccess, int AiStep, const QString& AsCaption);
    void EntriesChanged();
    // The start button was refused for AReason (a TFwUpRefusal).
    void StartRefused(int AReason);
    // The transfer of the file: bytes acknowledged, the file's size (-1 when unknown) and the
    // mean rate since the read request was granted.
    void TransferProgress(qint64 AiDone, qint64 AiTotal, qint64 AiBytesPerSec);
    // The transfer failed or was given up after AiDone bytes (AiTotal -1 when unknown).
    void TransferGivenUp(const QString& AsText);

private:
    explicit TDevFwUp(const PISubject_FwUp& APIFwUpSvr);
    struct TStopwatch {
        bool running = false;
        qint64 start = 0;
    };
    // Both post while FLock is held, so the signals arrive in the order the state changed
    // whichever thread changed it.
    // A failed step ends the procedure with AReason; a step still under way then shows its
    // name only, never a stale countdown.
    void SetStep(int AiStep, TFwUpStepState AState, const QString& AsDetail, TFwUpEnd AReason = feNone);
    // Says and logs that the transfer ended unfinished.
    void ReportGivenUp(TFwUpEnd AReason);
    void Post(std::function<void()> AFn);
    void RestartWatch(TStopwatch& AWatch);
    PIObserver_FwUp Self();

    mutable QRecursiveMutex FLock;
    bool FbEnable = false;
    QByteArray FsFileFlag;
    QString FsFileName;
    QString FsDevMac;
    QString FsDevIp;
    QString FsSvrIp;
    int FiBindingIndex = -1;
    PISubject_FwUp FFwUpSvr;
    TStopwatch SwWaitBootp;
    TStopwatch SwWaitTftp;
    qint64 FiGrantedAt = 0; // clock time of the last granted read request
    bool FbTransferring = false;
    qint64 FiDone = 0;
    qint64 FiTotal = -1;
    QString FsRefusedMac; // the last module that asked with another MAC
    TFwUpStepState FSteps[STEP_COUNT] = {fsWaiting, fsWaiting, fsWaiting};
    std::function<qint64()> FClock;
    QTimer TimerGlb;
    std::atomic<bool> FbNoChkMac{true};
    std::atomic<quint16> FiBootpClientPort{68};
    std::atomic<TFwUpEnd> FEndReason{feNone};
    std::atomic<TFwUpRefusal> FRefusal{frNone};
    QString FsEdtMac, FsEdtDevIp, FsEdtLoIp, FsEdtFile, FsEdtFileHint;
};
