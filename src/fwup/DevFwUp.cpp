/*
 * Runs one module's firmware upgrade in three steps: waiting for the module's BOOTP request,
 * checking the file's 4-byte tag against it and replying, then granting the TFTP read and
 * following the transfer to its end. cxButtonStartUpClick checks the entries and starts the
 * server, and StartUp registers this object and switches the module's mode. The server then calls
 * the Handle methods from its own threads. Most state sits behind the recursive FLock, and every
 * signal is queued through Post while that lock is held, so receivers see changes in the order
 * they happened. TimerGlbTimer counts down the BOOTP and TFTP waits once a second.
 */
#include "fwup/DevFwUp.h"

#include "i18n/LanguageRes.h"
#include "settings/IniFwUp.h"
#include "util/ProFun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>

#include <cstring>

namespace {
QString MacRefusal(const QString& AsMac) {
    return QStringLiteral("%1: %2").arg(GetResString(resMacNotMatch), AsMac);
}

qint64 MonotonicMs() {
    // The stopwatch starts on the first call and is shared by every instance; C++ guarantees a
    // thread-safe one-time initialisation of this static.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}
} // namespace

std::shared_ptr<TDevFwUp> TDevFwUp::Create(const PISubject_FwUp& APIFwUpSvr) {
    // The last holder may be a network thread: let the owning thread delete it.
    return std::shared_ptr<TDevFwUp>(new TDevFwUp(APIFwUpSvr), [](TDevFwUp* p) { p->deleteLater(); });
}

// The clock defaults to MonotonicMs, and the server's client port replaces the default of 68.
TDevFwUp::TDevFwUp(const PISubject_FwUp& APIFwUpSvr) : FFwUpSvr(APIFwUpSvr), FClock(MonotonicMs) {
    if (FFwUpSvr)
        FiBootpClientPort = FFwUpSvr->BootpClientPort();
    // The timer ticks from construction on; before a start, both stopwatches are idle, so a tick
    // changes nothing.
    TimerGlb.setInterval(1000);
    connect(&TimerGlb, &QTimer::timeout, this, &TDevFwUp::TimerGlbTimer);
    TimerGlb.start();
}

TDevFwUp::~TDevFwUp() = default;

PIObserver_FwUp TDevFwUp::Self() {
    return shared_from_this();
}

void TDevFwUp::Post(std::function<void()> AFn) {
    // The call is queued even on the owning thread, so connected slots never run inside FLock.
    // Calls posted to this receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(this, std::move(AFn), Qt::QueuedConnection);
}

void TDevFwUp::SetClock(std::function<qint64()> AClock) {
    QMutexLocker g(&FLock);
    FClock = std::move(AClock);
}

void TDevFwUp::RestartWatch(TStopwatch& AWatch) {
    AWatch.running = true;
    AWatch.start = FClock();
}

QString TDevFwUp::StepName(int AiStep) {
    switch (AiStep) {
    case 0:
        return GetResString(resFwUp1EnterState);
    case 1:
        return GetResString(resFwUp2VerifyInfo);
    default:
        return GetResString(resFwUp3TransferFile);
    }
}

// The lock is recursive because most callers already hold it. A failure resets every other active
// step to waiting, disables the procedure, records AReason and posts ProcedureEnded after the
// caption signals.
void TDevFwUp::SetStep(int AiStep, TFwUpStepState AState, const QString& AsDetail, TFwUpEnd AReason) {
    QMutexLocker g(&FLock);
    const auto post = [this](int AiAt, TFwUpStepState AAt, const QString& AsText) {
        FSteps[AiAt] = AAt;
        // A detail of "OK" turns the caption into the step name followed by "(OK)"; an empty
        // detail leaves the name alone.
        const QString detail = AsText.isEmpty() ? QString() : QStringLiteral("(%1)").arg(AsText);
        const QString caption = QStringLiteral("%1%2").arg(StepName(AiAt), detail);
        Post([this, AiAt, caption, AAt] { emit StepCaptionChanged(AiAt, caption, AAt == fsFailed, AAt); });
        return caption;
    };
    const QString caption = post(AiStep, AState, AsDetail);
    if (AState != fsFailed)
        return;
    for (int i = 0; i < STEP_COUNT; ++i)
        if (i != AiStep && FSteps[i] == fsActive)
            post(i, fsWaiting, QString());
    SetbEnable(false);
    FEndReason = AReason;
    Post([this, AiStep, caption] { emit ProcedureEnded(false, AiStep, caption); });
}

TFwUpStepState TDevFwUp::StepState(int AiStep) const {
    QMutexLocker g(&FLock);
    // A step outside 0..2 reads as fsWaiting.
    return AiStep >= 0 && AiStep < STEP_COUNT ? FSteps[AiStep] : fsWaiting;
}

bool TDevFwUp::Transferring() const {
    QMutexLocker g(&FLock);
    return FbEnable && FbTransferring;
}

QString TDevFwUp::BytesText(qint64 AiDone, qint64 AiTotal) {
    QLocale grouped = QLocale::c();
    // QLocale::c() omits group separators by default; resetting the options brings them back. So
    // 1048576 of 2097152 gives "1,048,576 / 2,097,152 bytes (50%)", and a total of 0 or -1 gives
    // only the done count.
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    return AiTotal > 0 ? QStringLiteral("%1 / %2 bytes (%3%)")
                             .arg(grouped.toString(AiDone), grouped.toString(AiTotal))
                             .arg(AiDone * 100 / AiTotal)
                       : QStringLiteral("%1 bytes").arg(grouped.toString(AiDone));
}

QString TDevFwUp::TransferText() const {
    QMutexLocker g(&FLock);
    return QStringLiteral("%1: %2").arg(FsDevIp, BytesText(FiDone, FiTotal));
}

void TDevFwUp::ReportGivenUp(TFwUpEnd AReason) {
    QMutexLocker g(&FLock);
    // Transferring becomes false before the step fails, so anyone reacting to the signals already
    // sees no transfer.
    FbTransferring = false;
    const QString text = GetResString(resFwUpGivenUp).arg(FsDevIp, BytesText(FiDone, FiTotal));
    // feGivenUp is captioned as stopped, and any other reason as a failure; the server is told
    // while the lock is still held.
    SetStep(2, fsFailed, GetResString(AReason == feGivenUp ? resFwUpStopped : resFailure), AReason);
    Post([this, text] { emit TransferGivenUp(text); });
    if (FFwUpSvr)
        FFwUpSvr->ReportGivenUp(FsDevIp, text);
}

bool TDevFwUp::GiveUpTransfer() {
    QString ip;
    {
        QMutexLocker g(&FLock);
        if (!FbEnable || !FbTransferring)
            return false;
        ip = FsDevIp;
    }
    // Unlocked: the server's thread may be waiting for this lock in a progress report.
    const qint64 done = FFwUpSvr ? FFwUpSvr->CancelTransfer(ip) : -1;
    // The state is checked again after relocking, because the transfer may have completed or
    // failed during CancelTransfer. A negative count keeps the last progress value.
    QMutexLocker g(&FLock);
    // It may have ended meanwhile, as it would have anyway.
    if (!FbEnable || !FbTransferring)
        return false;
    if (done >= 0)
        FiDone = done;
    ReportGivenUp(feGivenUp);
    return true;
}

// ---- entries ----

QString TDevFwUp::sEdtMac() const {
    QMutexLocker g(&FLock);
    return FsEdtMac;
}
void TDevFwUp::setSEdtMac(const QString& AsText) {
    QMutexLocker g(&FLock);
    FsEdtMac = AsText.toUpper();
}
QString TDevFwUp::sEdtDevIp() const {
    QMutexLocker g(&FLock);
    return FsEdtDevIp;
}
void TDevFwUp::setSEdtDevIp(const QString& AsText) {
    QMutexLocker g(&FLock);
    FsEdtDevIp = AsText;
}
QString TDevFwUp::sEdtLoIp() const {
    QMutexLocker g(&FLock);
    return FsEdtLoIp;
}
void TDevFwUp::setSEdtLoIp(const QString& AsText) {
    QMutexLocker g(&FLock);
    FsEdtLoIp = AsText;
}
QString TDevFwUp::sEdtFile() const {
    QMutexLocker g(&FLock);
    return FsEdtFile;
}
QString TDevFwUp::sEdtFileHint() const {
    QMutexLocker g(&FLock);
    return FsEdtFileHint;
}
int TDevFwUp::iBindingIndex() const {
    QMutexLocker g(&FLock);
    return FiBindingIndex;
}

void TDevFwUp::setSEdtFile(const QString& AsText) {
    // The file test runs outside the lock. Only a file that exists is saved as FwUpPath, and the
    // hint shows either the path or a request for a correct file.
    const bool exists = QFileInfo(AsText).isFile();
    if (exists)
        IniFwUp.FwUpPath = AsText;
    QMutexLocker g(&FLock);
    FsEdtFile = AsText;
    FsEdtFileHint = exists ? AsText : GetResString(resSpecifyCorrectFile);
}

void TDevFwUp::ParamInit(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                         const QString& AsSvrIp, int AiBindingIndex) {
    setSEdtMac(AsMac);
    setSEdtDevIp(AsDevIp);
    setSEdtLoIp(AsSvrIp);
    setSEdtFile(AsFileName);
    {
        QMutexLocker g(&FLock);
        FiBindingIndex = AiBindingIndex;
    }
    // The MAC check box takes its state from the saved FwUpChkMac setting.
    FbNoChkMac = IniFwUp.FwUpChkMac;
    Post([this] { emit EntriesChanged(); });
}

// ---- state ----

QString TDevFwUp::GetDevIp() {
    QMutexLocker g(&FLock);
    return FsDevIp;
}

bool TDevFwUp::GetbEnable() {
    QMutexLocker g(&FLock);
    return FbEnable;
}

void TDevFwUp::SetbEnable(bool Value) {
    QMutexLocker g(&FLock);
    FbEnable = Value;
    // Disabling stops both waits, so the next tick neither counts down nor times out.
    // bEnableChanged is posted even when the value is unchanged.
    if (!Value) {
        SwWaitBootp.running = false;
        SwWaitTftp.running = false;
    }
    Post([this, Value] { emit bEnableChanged(Value); });
}

// ---- step A ----

bool TDevFwUp::cxButtonStartUpClick() {
    // These lines clear what a previous run left: the end reason, the refusal, the transfer
    // counters and the refused MAC.
    FEndReason = feNone;
    FRefusal = frNone;
    {
        QMutexLocker g(&FLock);
        FbTransferring = false;
        FiDone = 0;
        FiTotal = -1;
        FsRefusedMac.clear();
    }
    for (int i = 0; i < STEP_COUNT; ++i)
        SetStep(i, fsWaiting, QString());
    // Every refusal records its reason, disables the procedure and posts StartRefused, and the
    // click returns false.
    const auto refuse = [this](TFwUpRefusal AReason) {
        FRefusal = AReason;
        SetbEnable(false);
        Post([this, AReason] { emit StartRefused(AReason); });
        return false;
    };
    if (!FFwUpSvr)
        return refuse(frPortHeld);
    // Any earlier registration is dropped before StartUp registers this object again.
    FFwUpSvr->UnregisterObserver(Self());
    int index;
    {
        QMutexLocker g(&FLock);
        index = FiBindingIndex;
    }
    if (!FFwUpSvr->GetbServerActive() && !FFwUpSvr->StartServer())
        return refuse(frPortHeld);
    // The MAC is normalised before the checks. A failure that left no reason, as with no server,
    // is reported as an unreadable file.
    if (!StartUp(sEdtFile(), NormalizeMacText(sEdtMac()), sEdtDevIp(), sEdtLoIp(), index))
        return refuse(FRefusal.load() == frNone ? frUnreadableFile : FRefusal.load());
    // Enabling, the step-0 caption and the BOOTP stopwatch are all set under one lock. A BOOTP
    // request checking FbEnable on a network thread therefore waits until all three are in place.
    QMutexLocker g(&FLock);
    SetbEnable(true);
    SetStep(0, fsActive, QString());
    RestartWatch(SwWaitBootp);
    return true;
}

TFwUpRefusal TDevFwUp::CheckStart(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                                  const QString& AsSvrIp) const {
    // The checks run in this order and the first failure wins: a bad MAC together with a missing
    // file gives frBadMac.
    if (!IsMacStr(AsMac))
        return frBadMac;
    if (!IsIpStr(AsDevIp))
        return frBadDevIp;
    if (!IsIpStr(AsSvrIp))
        return frBadLoIp;
    if (!QFileInfo(AsFileName).isFile())
        return frNoFile;
    if (FFwUpSvr && FFwUpSvr->ObserverDevIpExists(AsDevIp))
        return frDevBusy;
    QFile f(AsFileName);
    if (!f.open(QIODevice::ReadOnly))
        return frUnreadableFile;
    if (f.read(4).size() < 4)
        return frShortFile;
    return frNone;
}

QString TDevFwUp::RefusalText(TFwUpRefusal AReason) {
    switch (AReason) {
    case frNone:
        break;
    case frBadMac:
        return GetResString(resFwUpRefusedBadMac);
    case frBadDevIp:
        return GetResString(resFwUpRefusedBadDevIp);
    case frBadLoIp:
        return GetResString(resFwUpRefusedBadLoIp);
    case frNoFile:
        return GetResString(resFwUpRefusedNoFile);
    case frDevBusy:
        return GetResString(resFwUpRefusedDevBusy);
    case frUnreadableFile:
        return GetResString(resFwUpRefusedUnreadable);
    case frShortFile:
        return GetResString(resFwUpRefusedShortFile);
    case frPortHeld:
        return GetResString(resFwUpRefusedPortHeld);
    }
    return QString();
}

bool TDevFwUp::StartUp(const QString& AsFileName, const QString& AsMac, const QString& AsDevIp,
                       const QString& AsSvrIp, int AiBindingIndex) {
    if (!FFwUpSvr)
        return false;
    // StartUp checks again and reads the tag itself, in case the file changed after CheckStart.
    FRefusal = CheckStart(AsFileName, AsMac, AsDevIp, AsSvrIp);
    if (FRefusal.load() != frNone)
        return false;
    QFile f(AsFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        FRefusal = frUnreadableFile;
        return false;
    }
    const QByteArray tag = f.read(4);
    f.close();
    if (tag.size() < 4) {
        FRefusal = frShortFile;
        return false;
    }
    {
        QMutexLocker g(&FLock);
        FsFileFlag = tag;
        FsFileName = AsFileName;
        FsDevMac = AsMac.toUpper();
        FsDevIp = AsDevIp;
        FsSvrIp = AsSvrIp;
        FiBindingIndex = AiBindingIndex;
    }
    // Registration comes before TurnToUpMode, so a request caused by the mode switch finds this
    // observer. The entries are saved to IniFwUp only after a successful start.
    FFwUpSvr->RegisterObserver(Self());
    FFwUpSvr->TurnToUpMode(AsMac.toUpper(), AsDevIp, AiBindingIndex);
    IniFwUp.FwUpDevMac = AsMac;
    IniFwUp.FwUpDevIp = AsDevIp;
    IniFwUp.FwUpLoIp = AsSvrIp;
    IniFwUp.FwUpPath = AsFileName;
    IniFwUp.FwUpChkMac = FbNoChkMac;
    return true;
}

// ---- step B ----

void TDevFwUp::HandleBootpPkt(const TBootpPacket& ABootpPkt, const TIdSocketHandle& ABinding) {
    const bool unaddressed =
        ABinding.PeerIP == QLatin1String("0.0.0.0") ||
        (FFwUpSvr && FFwUpSvr->LoopbackBootLoaders() && QHostAddress(ABinding.PeerIP).isLoopback());
    if (!unaddressed || ABinding.PeerPort != FiBootpClientPort)
        return;
    // The request is copied because the reply is built in place from it and keeps its transaction
    // ID and hardware address.
    TBootpPacket pkt = ABootpPkt;
    // Held to the end: the procedure may have ended (a timeout on the UI thread) since the
    // server asked GetbEnable, and an ended procedure must not answer or restart a wait.
    QMutexLocker g(&FLock);
    if (!FbEnable)
        return;
    // The first 6 bytes of the hardware address, as hex text, are compared with the stored MAC;
    // while FbNoChkMac is set, any module passes.
    const QString mac = BufToHexStr(pkt.pucCHAddr, 6, QString());
    if (!FbNoChkMac && mac != FsDevMac) {
        // Another module in upgrade mode: ours may still ask.
        FsRefusedMac = mac;
        SetStep(1, fsWaiting, MacRefusal(mac));
        return;
    }
    // The module asked: it is in upgrade mode, whatever it asks for.
    SwWaitBootp.running = false;
    SetStep(0, fsDone, GetResString(resSuccess));
    // The first 4 bytes of the server-name field must equal the file's first 4 bytes. A mismatch
    // fails step 1 and ends the procedure with feTagMismatch.
    if (FsFileFlag.size() != 4 || std::memcmp(pkt.pcSName, FsFileFlag.constData(), 4) != 0) {
        SetStep(1, fsFailed, GetResString(resFwTagNotMatch), feTagMismatch);
        return;
    }
    SetStep(1, fsActive, QString());
    // The reply gives the device IP as both the client and the assigned address, and the server IP
    // as the server address. It goes out through the binding the request came in on.
    pkt.ucOp = TBootpPacket::BOOTREPLY;
    pkt.ulCIAddr = BootpIpField(FsDevIp);
    pkt.ulYIAddr = BootpIpField(FsDevIp);
    pkt.ulSIAddr = BootpIpField(FsSvrIp);
    if (FFwUpSvr)
        FFwUpSvr->RespondBootp(pkt.ArrByte(), TBootpPacket::SIZE, ABinding.Index);
    // The 30-second wait for the TFTP read request starts now.
    RestartWatch(SwWaitTftp);
}

// ---- step C ----

void TDevFwUp::HandleReadFile(const TPeerInfo& PeerInfo, bool& GrantAccess,
                              std::unique_ptr<QIODevice>& AStream) {
    QMutexLocker g(&FLock);
    // Only read requests from the device IP of an enabled procedure are handled.
    if (!FbEnable || PeerInfo.PeerIP != FsDevIp)
        return;
    auto f = std::make_unique<QFile>(FsFileName);
    if (!f->open(QIODevice::ReadOnly)) {
        // Granted without a stream: the server answers "file not found".
        AStream.reset();
        GrantAccess = true;
        return;
    }
    // A file of 4 bytes or fewer holds nothing beyond the tag, so it is neither granted nor
    // streamed.
    if (f->size() <= 4)
        return;
    SwWaitBootp.running = false;
    SwWaitTftp.running = false;
    FiGrantedAt = FClock();
    FbTransferring = true;
    FiDone = 0;
    // The 4-byte tag is never sent: a 1000-byte file gives FiTotal 996, and the stream starts at
    // offset 4.
    FiTotal = f->size() - 4;
    SetStep(1, fsDone, GetResString(resSuccess));
    SetStep(2, fsActive, GetResString(resPlsWait));
    f->seek(4);
    AStream = std::move(f);
    GrantAccess = true;
}

void TDevFwUp::HandleTftpUdpRead(const QByteArray&, const TIdSocketHandle&) {}

void TDevFwUp::HandleTftpProgress(const TPeerInfo& PeerInfo, qint64 AiDone, qint64 AiTotal) {
    QMutexLocker g(&FLock);
    if (!FbEnable || PeerInfo.PeerIP != FsDevIp)
        return;
    FiDone = AiDone;
    FiTotal = AiTotal;
    const qint64 ms = FClock() - FiGrantedAt;
    // The rate is the mean since the grant: 500000 bytes after 2000 ms gives 250000 B/s, and 0 ms
    // gives 0.
    const qint64 rate = ms > 0 ? AiDone * 1000 / ms : 0;
    Post([this, AiDone, AiTotal, rate] { emit TransferProgress(AiDone, AiTotal, rate); });
}

// ---- step D ----

void TDevFwUp::HandleTftpTransferComplete(bool Success, const TPeerInfo& PeerInfo) {
    QMutexLocker g(&FLock);
    if (!FbEnable || PeerInfo.PeerIP != FsDevIp)
        return;
    if (!Success) {
        ReportGivenUp(feTransferFailed);
        return;
    }
    // On success, Transferring becomes false and the procedure is disabled before step 2 shows
    // done. The end reason is set before ProcedureEnded is posted.
    FbTransferring = false;
    SetbEnable(false);
    SetStep(2, fsDone, GetResString(resSuccess));
    FEndReason = feSuccess;
    const QString caption = QStringLiteral("%1(%2)").arg(StepName(2), GetResString(resSuccess));
    Post([this, caption] { emit ProcedureEnded(true, 2, caption); });
}

// ---- step E ----

void TDevFwUp::TimerGlbTimer() {
    QMutexLocker g(&FLock);
    const qint64 now = FClock();
    TStopwatch* watches[2] = {&SwWaitBootp, &SwWaitTftp};
    for (int i = 0; i < 2; ++i) {
        TStopwatch& w = *watches[i];
        if (!w.running)
            continue;
        // For a tick 31000 ms after the start, s is 31 and r is -1, so the wait fails. Ticks up to
        // 30 s show a countdown from 30 to 0.
        const int s = int(((now - w.start) / 1000) % 60);
        const int r = WAIT_SECONDS - s;
        if (r < 0) {
            w.running = false;
            QString detail = QStringLiteral("%1%2s,%3")
                                 .arg(GetResString(resOutTime))
                                 .arg(WAIT_SECONDS)
                                 .arg(GetResString(resFailure));
            // Waiting for our module's request, only others asked: say which.
            if (i == 0 && !FsRefusedMac.isEmpty())
                detail += QStringLiteral("; ") + MacRefusal(FsRefusedMac);
            // Watch 0 belongs to step 0 and watch 1 to step 1. The failure disables the procedure,
            // which stops both watches, so the loop skips the other one.
            SetStep(i, fsFailed, detail, feTimeout);
        } else {
            SetStep(i, fsActive, QStringLiteral("%1s,%2").arg(r).arg(GetResString(resPlsWaitMoment)));
        }
    }
}
