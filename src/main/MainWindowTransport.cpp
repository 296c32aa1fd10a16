// The main window's side of the transport choice: the two mode actions, the one current
// transport and the search and serial settings handed to it.
#include "main/MainWindow.h"

#include "catalogue/DmDatabase.h"
#include "i18n/LanguageRes.h"
#include "log/RichEditCtrl.h"
#include "main/DemoControl.h"
#include "main/DevListPane.h"
#include "main/DropDownCombo.h"
#include "main/LogViewWidget.h"
#include "settings/IniSearch.h"
#include "transport/CommCtrl.h"
#include "transport/UartTrx.h"
#include "transport/UdpTrx.h"
#include "util/ProFun.h"
#include "workflow/ReplyWatch.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {
// Warning for the search targets that SplitSearchTargets rejects; %1 receives the rejected entries
// joined by ", ".
const TResString resBadSearchTarget{"resBadSearchTarget",
                                    "Search targets must be IPv4 addresses; ignored: %1"};

// Fills a fixed-list combo and selects the entry of its current (restored) text.
void fillCombo(QComboBox* c, int (*fill)(QStringList&, quint8), int (*parse)(const QString&)) {
    // A text the parser rejects gives a negative value, which is passed on as 255 instead. The
    // fill function fills the list and returns the index to select.
    const int v = parse(c->currentText());
    QStringList items;
    const int pos = fill(items, quint8(v < 0 ? 255 : v));
    // Signals stay blocked while the list is rebuilt, so clearing and refilling does not reach the
    // currentIndexChanged handlers that PrepareTransportEditors connects to ApplyUartParam.
    const QSignalBlocker block(c);
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(pos);
}
} // namespace

// Null before any transport is chosen and after ReleaseTransport has cleared the pointer.
QObject* TfrmMain::CurrentTransportObject() const {
    return FTrxObject.data();
}

// The fixed-list combos choose their entry from their current text, so they are filled after the
// stored texts have been restored into them.
void TfrmMain::PrepareTransportEditors() {
    fillCombo(dxBarComboParity, FillParityList, StrToParity);
    fillCombo(dxBarComboByteSize, FillByteSizeList, StrToByteSize);
    fillCombo(dxBarComboStopBits, FillStopBitsList, StrToStopBits);
    {
        // Blocked while loaded from IniSearch, so putting in the saved values does not apply them.
        const QSignalBlocker b1(dxBarEditSearchWord), b2(dxBarEditSearchPort), b3(dxBarEditSearchTargets);
        dxBarEditSearchWord->setText(IniSearch.SearchWord);
        dxBarEditSearchPort->setText(QString::number(IniSearch.SearchPort));
        dxBarEditSearchTargets->setText(IniSearch.ExtraTargets);
    }
    for (QLineEdit* e : {dxBarEditSearchWord, dxBarEditSearchPort, dxBarEditSearchTargets})
        connect(e, &QLineEdit::editingFinished, this, [this] { ApplyUdpParam(); });
    // Typed values go over when editing ends, not per keystroke: the open port would
    // otherwise be set to 5, 57, 576 ... baud on the way to 57600.
    for (QComboBox* c : {static_cast<QComboBox*>(dxBarComboCommName), dxBarComboBaud, dxBarComboParity,
                         dxBarComboByteSize, dxBarComboStopBits, dxBarComboFc}) {
        // An editable combo applies when editing ends or when an item is picked from its list. A
        // fixed list cannot be typed into, so each change of its index applies at once.
        if (c->isEditable()) {
            connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this] { ApplyUartParam(); });
            connect(c, &QComboBox::activated, this, [this] { ApplyUartParam(); });
        } else {
            connect(c, &QComboBox::currentIndexChanged, this, [this] { ApplyUartParam(); });
        }
    }
}

void TfrmMain::ActionUseUdpExecute() {
    SwitchTransport(true);
}
void TfrmMain::ActionUseUartExecute() {
    SwitchTransport(false);
}

// Both mode actions are disabled for the whole switch. The old transport is released first. Then
// the new one is created and its handlers are registered, and the reply watch is moved to it.
// After that the device list and grid are emptied. Finally the settings in the editors are applied
// to the new transport.
void TfrmMain::SwitchTransport(bool AbUdp) {
    ActionUseUdp->setEnabled(false);
    ActionUseUart->setEnabled(false);
    // Both actions come back whatever fails in between; the failure itself propagates to the
    // application's error report.
    struct Reenable {
        // The destructor runs on a normal return and also while an exception unwinds, so both
        // actions are enabled again either way.
        TfrmMain* w;
        ~Reenable() {
            w->ActionUseUdp->setEnabled(true);
            w->ActionUseUart->setEnabled(true);
        }
    } reenable{this};

    ReleaseTransport();
    TTrx* trx = AbUdp ? static_cast<TTrx*>(new TUdpTrx(this)) : static_cast<TTrx*>(new TUartTrx(this));
    FTrxObject = trx;
    FISend = trx;
    FbUdpMode = AbUdp;
    FISend->CreatLogCtrl(cxRichEditLog);
    if (AbUdp)
        FISend->RegisterOnNewDev([this](const TDevicePtr& ADev) { LvDevsAdd(ADev); });
    FISend->RegisterOnRcvQuery([this](const TDevicePtr& ADev, const std::shared_ptr<TQueryOrder>& AOrder) {
        DoRcvQuery(ADev, AOrder);
    });
    FISend->RegisterOnRcvSave([this](const TDevicePtr& ADev, const std::shared_ptr<TSaveOrder>& AOrder) {
        DoRcvSave(ADev, AOrder);
    });
    // Replies still awaited from the old transport are dropped before the watch attaches to the
    // new one.
    ReplyWatch()->Clear();
    ReplyWatch()->Attach(trx);
    // Only a serial transport has a port that can be lost, so only it is connected to DoPortLost.
    if (auto* uart = qobject_cast<TUartTrx*>(trx))
        connect(uart->Comm(), &TCommCtrl::lost, this, &TfrmMain::DoPortLost);
    ApplyFeatureSwitches(AbUdp);
    cxGroupBoxDevs->SetTransport(FISend);
    if (AbUdp)
        cxGroupBoxDevs->SetFwUpEnabled(DmDatabase &&
                                       DmDatabase->QueryOptBool(QStringLiteral("eth_fw_up_enable")));
    ClearDevsAndGrid();
    if (AbUdp)
        ApplyUdpParam();
    else
        ApplyUartParam();
}

// Deactivates the transport and drops it from the window and the device list. The object is
// deleted later rather than at once, so code of the old transport that is still running returns
// into a live object.
void TfrmMain::ReleaseTransport() {
    if (!FISend)
        return;
    FISend->SetIsActive(false);
    FISend = nullptr;
    cxGroupBoxDevs->SetTransport(nullptr);
    // A batch of the old transport may still be inside a pause: it finds its object gone.
    if (FTrxObject)
        FTrxObject->deleteLater();
    FTrxObject.clear();
}

void TfrmMain::UpdateUartSwitch() {
    // In UDP mode the serial open and close actions are left as they are.
    if (FbUdpMode)
        return;
    const bool open = FISend && FISend->GetIsActive();
    ActionUartOpen->setVisible(!open);
    ActionUartClose->setVisible(open);
}

// The port is checked and corrected before anything is stored. The settings go to IniSearch and to
// the demo, and they reach the transport only in UDP mode.
void TfrmMain::ApplyUdpParam() {
    TrUdpTrxParam p;
    p._sSearchWord = dxBarEditSearchWord->text();
    // A port text that is not a number falls back to DEFAULT_SEARCH_PORT.
    quint16 port = quint16(StrToIntDef(dxBarEditSearchPort->text(), DEFAULT_SEARCH_PORT));
    // A non-empty reason means the port is refused. The reason is logged, the default port takes
    // its place, and the editor shows the default with its signals blocked.
    if (const QString why = SearchPortRefusal(port); !why.isEmpty()) {
        if (FMainLog)
            FMainLog->AddWarn(why);
        port = DEFAULT_SEARCH_PORT;
        const QSignalBlocker b(dxBarEditSearchPort);
        dxBarEditSearchPort->setText(QString::number(port));
    }
    p._iSearchPort = port;
    // The transport binds to the same port that it searches on.
    p._iBindPort = port;
    QStringList bad;
    p._ExtraTargets = SplitSearchTargets(dxBarEditSearchTargets->text(), &bad);
    if (!bad.isEmpty() && FMainLog)
        FMainLog->AddWarn(GetResString(resBadSearchTarget).arg(bad.join(QStringLiteral(", "))));
    IniSearch.SearchWord = p._sSearchWord;
    IniSearch.SearchPort = port;
    // The stored text is the whole trimmed editor text, rejected entries included, not the parsed
    // list.
    IniSearch.ExtraTargets = dxBarEditSearchTargets->text().trimmed();
    // While the demo runs the search reaches its modules alone; the settings above stay.
    FDemo->UdpParam(p._sSearchWord, p);
    if (FISend && FbUdpMode)
        FISend->SetTrxParam(&p);
}

// Only a serial transport outside UDP mode takes serial settings; otherwise this does nothing.
void TfrmMain::ApplyUartParam() {
    auto* uart = FbUdpMode ? nullptr : qobject_cast<TUartTrx*>(CurrentTrx());
    if (!uart)
        return;
    TCommCtrl* comm = uart->Comm();
    // The settings in force before the change. They are used for the refusal messages and for
    // telling whether the port name changed.
    const TrOpenCom inForce = comm->Settings();
    const TSerialTexts texts{dxBarComboCommName->currentText(), dxBarComboBaud->currentText(),
                             dxBarComboParity->currentText(),   dxBarComboByteSize->currentText(),
                             dxBarComboStopBits->currentText(), dxBarComboFc->currentText()};
    QList<TSerialRefusal> refused;
    // Each refused text is logged along with the value still in force for that setting.
    const TrOpenCom wanted = SerialSettingsFromTexts(texts, inForce, &refused);
    for (const TSerialRefusal& r : refused)
        if (FMainLog)
            FMainLog->AddWarn(GetResString(resSerialSettingRefused)
                                  .arg(inForce.sComName, SerialSettingLabel(r.Setting), r.sTyped, r.sWhy,
                                       SerialSettingText(inForce, r.Setting)));
    const bool wasOpen = comm->OpenStatus();
    uart->SetTrxParam(&wanted);
    // The editors are shown again from what the port actually holds, so a refused text is replaced
    // by the value in force.
    ShowUartSettings(comm->Settings());
    // Only an open port whose name has changed clears the device list and grid, stops grid jobs
    // and drops awaited replies.
    if (wasOpen && comm->CommName() != inForce.sComName) {
        // Another port may have another module behind it: nothing shown or awaited of the old one.
        StopGridJobs();
        ReplyWatch()->TakePending(uart->GetCurrentDev());
        ClearDevsAndGrid();
        ActionExportUpdate();
        ActionUartOpenUpdate();
        ActionUartQueryUpdate();
    }
}

// Each combo is written only when its text differs, with its signals blocked so that showing the
// values does not apply them again. An editable combo also gets the text set directly, so a value
// missing from its list still shows.
void TfrmMain::ShowUartSettings(const TrOpenCom& ACom) {
    const auto show = [](QComboBox* c, const QString& AsText) {
        if (c->currentText() == AsText)
            return;
        const QSignalBlocker block(c);
        const int i = c->findText(AsText);
        if (i >= 0)
            c->setCurrentIndex(i);
        if (c->isEditable())
            c->setCurrentText(AsText);
    };
    show(dxBarComboCommName, SerialSettingText(ACom, TSerialSetting::Port));
    show(dxBarComboBaud, SerialSettingText(ACom, TSerialSetting::Baud));
    show(dxBarComboParity, SerialSettingText(ACom, TSerialSetting::Parity));
    show(dxBarComboByteSize, SerialSettingText(ACom, TSerialSetting::DataBits));
    show(dxBarComboStopBits, SerialSettingText(ACom, TSerialSetting::StopBits));
    show(dxBarComboFc, SerialSettingText(ACom, TSerialSetting::Flow));
}

void TfrmMain::dxBarComboCommNameDropDown() {
    QStringList ports;
    const QString current = dxBarComboCommName->currentText();
    // The current text is handed to the enumeration and set again afterwards, so refreshing the
    // list keeps what the user typed or chose.
    EnumComPorts(ports, current);
    const QSignalBlocker block(dxBarComboCommName);
    dxBarComboCommName->clear();
    dxBarComboCommName->addItems(ports);
    dxBarComboCommName->setCurrentText(current);
}

void TfrmMain::dxBarComboLoIpDropDown() {
    QStringList ips;
    GetLocalIpList(ips);
    const QString current = dxBarComboLoIp->currentText();
    const QSignalBlocker block(dxBarComboLoIp);
    dxBarComboLoIp->clear();
    dxBarComboLoIp->addItems(ips);
    dxBarComboLoIp->setCurrentText(current);
}

// Returns the serial and local IP editors' current texts for storing.
TSoftCfg TfrmMain::StoredTexts() const {
    TSoftCfg c;
    c.sBaud = dxBarComboBaud->currentText();
    c.sDataBits = dxBarComboByteSize->currentText();
    c.sPort = dxBarComboCommName->currentText();
    c.sFlowControl = dxBarComboFc->currentText();
    c.sLocalIp = dxBarComboLoIp->currentText();
    c.sParity = dxBarComboParity->currentText();
    c.sStopBits = dxBarComboStopBits->currentText();
    return c;
}

void TfrmMain::RestoreStoredTexts(const TSoftCfg& ACfg) {
    // Fixed-list combos take their text as the entry to select once their lists are filled.
    auto set = [](QComboBox* c, const QString& text) {
        const QSignalBlocker block(c);
        if (c->isEditable()) {
            c->setCurrentText(text);
            return;
        }
        const int i = c->findText(text);
        if (i >= 0) {
            c->setCurrentIndex(i);
        } else if (c->count() == 0) {
            c->addItem(text);
            c->setCurrentIndex(0);
        }
    };
    set(dxBarComboBaud, ACfg.sBaud);
    set(dxBarComboByteSize, ACfg.sDataBits);
    set(dxBarComboCommName, ACfg.sPort);
    set(dxBarComboFc, ACfg.sFlowControl);
    set(dxBarComboLoIp, ACfg.sLocalIp);
    set(dxBarComboParity, ACfg.sParity);
    set(dxBarComboStopBits, ACfg.sStopBits);
}
