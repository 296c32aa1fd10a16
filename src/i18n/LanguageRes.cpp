#include "LanguageRes.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

const TResString resCptActionEnCfg{"resCptActionEnCfg", "Enter Cfg Mode"};
const TResString resCptActionEntm{"resCptActionEntm", "Exit Cfg Mode"};
const TResString resCptActionExport{"resCptActionExport", "Export"};
const TResString resCptActionFwUp{"resCptActionFwUp", "Fw Update"};
const TResString resCptActionImport{"resCptActionImport", "Import"};
const TResString resCptActionLoadFile{"resCptActionLoadFile", "Execute import"};
const TResString resCptActionSaveFile{"resCptActionSaveFile", "Execute export"};
const TResString resCptActionSearch{"resCptActionSearch", "Search Dev"};
const TResString resCptActionSend{"resCptActionSend", "Send(Ctrl+Enter)"};
const TResString resCptActionUartClose{"resCptActionUartClose", "Close Serial"};
const TResString resCptActionUartOpen{"resCptActionUartOpen", "Open Serial"};
const TResString resCptActionUartQuery{"resCptActionUartQuery", "Query Params"};
const TResString resCptActionUseUart{"resCptActionUseUart", "By UART"};
const TResString resCptActionUseUdp{"resCptActionUseUdp", "By UDP"};
const TResString resCptAutoSingle{"resCptAutoSingle", "Auto Select Single"};
const TResString resCptClear{"resCptClear", "Clear"};
const TResString resCptcxButtonStartUp{"resCptcxButtonStartUp", "Start upgrade"};
const TResString resCptcxCheckBoxNoChkMac{"resCptcxCheckBoxNoChkMac", "Do not veify MAC"};
const TResString resCptcxGroupBoxDevs{"resCptcxGroupBoxDevs", "Device List"};
const TResString resCptcxLabelDevIp{"resCptcxLabelDevIp", "Device IP:"};
const TResString resCptcxLabelDevMac{"resCptcxLabelDevMac", "Device MAC:"};
const TResString resCptcxLabelFile{"resCptcxLabelFile", "Firmware:"};
const TResString resCptcxLabelLoIp{"resCptcxLabelLoIp", "Local IP"};
const TResString resCptdxBarLargeButtonLang{"resCptdxBarLargeButtonLang", "Language"};
const TResString resCptExportFile{"resCptExportFile", "Specify file name:"};
const TResString resCptFwForm{"resCptFwForm", "Firmware upgrade"};
const TResString resCptImportFile{"resCptImportFile", "Select the import file:"};
const TResString resCptLvDevIP{"resCptLvDevIP", "IP"};
const TResString resCptLvDevMAC{"resCptLvDevMAC", "MAC"};
const TResString resCptLvDevName{"resCptLvDevName", "Name"};
const TResString resCptLvDevSel{"resCptLvDevSel", "Sel"};
const TResString resCptLvDevVer{"resCptLvDevVer", "Ver"};
const TResString resCptLvFwUp{"resCptLvFwUp", "Upgrade firmware"};
const TResString resCptSearchSettings{"resCptSearchSettings", "Search settings"};
const TResString resCptSearchWord{"resCptSearchWord", "Search word"};
const TResString resCptSearchPort{"resCptSearchPort", "Port"};
const TResString resCptSearchTargets{"resCptSearchTargets", "Extra targets"};
const TResString resCptSerialSettings{"resCptSerialSettings", "Serial port settings"};
const TResString resCptSerialPort{"resCptSerialPort", "Port"};
const TResString resCptSerialBaud{"resCptSerialBaud", "Baud rate"};
const TResString resCptSerialParity{"resCptSerialParity", "Parity"};
const TResString resCptSerialDataBits{"resCptSerialDataBits", "Data bits"};
const TResString resCptSerialStopBits{"resCptSerialStopBits", "Stop bits"};
const TResString resCptSerialFlow{"resCptSerialFlow", "Flow control"};
const TResString resCptLvHint{"resCptLvHint", "Right-click a device"};
const TResString resCptLvQuery{"resCptLvQuery", "Read parameters"};
const TResString resCptLvWeb{"resCptLvWeb", "Open web page"};
const TResString resCptSelectAll{"resCptSelectAll", "Select All"};
const TResString resCptSelectInvert{"resCptSelectInvert", "Invert"};
const TResString resDevDiffNetwork{
    "resDevDiffNetwork",
    "The device is not working in the same network with PC, so it is unable to be operated "};
const TResString resDevsSelectedNum{"resDevsSelectedNum", "Devices Selected number"};
const TResString resEditNoModule{"resEditNoModule", "no module is ticked, nothing was sent"};
const TResString resEditNotRead{"resEditNotRead",
                                "the module's value has not been read yet, nothing was sent"};
const TResString resFailure{"resFailure", "failure"};
const TResString resFwTagNotMatch{"resFwTagNotMatch", "Firmware does not match"};
const TResString resFwUp{"resFwUp", "firmware upgrade"};
const TResString resFwUp1EnterState{"resFwUp1EnterState", "1. Enter upgrade state"};
const TResString resFwUp2VerifyInfo{"resFwUp2VerifyInfo", "2. Verify upgrade info"};
const TResString resFwUp3TransferFile{"resFwUp3TransferFile", "3. Transfer the file"};
const TResString resFwUpRefusedBadDevIp{"resFwUpRefusedBadDevIp",
                                        "Not started: the device IP is no IPv4 address"};
const TResString resFwUpRefusedBadLoIp{"resFwUpRefusedBadLoIp",
                                       "Not started: the local IP is no IPv4 address"};
const TResString resFwUpRefusedBadMac{"resFwUpRefusedBadMac",
                                      "Not started: the MAC needs 12 hexadecimal digits"};
const TResString resFwUpRefusedDevBusy{"resFwUpRefusedDevBusy",
                                       "Not started: this device IP is being upgraded already"};
const TResString resFwUpRefusedNoFile{"resFwUpRefusedNoFile", "Not started: no firmware file at this path"};
const TResString resFwUpRefusedPortHeld{
    "resFwUpRefusedPortHeld", "Not started: the upgrade ports (67, 69) are held or need privileges"};
const TResString resFwUpRefusedShortFile{"resFwUpRefusedShortFile",
                                         "Not started: the firmware file is shorter than its 4-byte tag"};
const TResString resFwUpRefusedUnreadable{"resFwUpRefusedUnreadable",
                                          "Not started: the firmware file cannot be read"};
const TResString resImportFail{"resImportFail", "Import fail"};
const TResString resImportNoReply{"resImportNoReply", "No reply-%1: %2 lines"};
const TResString resImportSummary{"resImportSummary", "Import: %1 lines sent, %2 ok, %3 failed, %4 no reply"};
const TResString resLateReply{"resLateReply", "Late reply"};
const TResString resMacNotMatch{"resMacNotMatch", "MAC does not match"};
const TResString resNoReplyWithin{"resNoReplyWithin", "No reply within %1 ms"};
const TResString resNotSentPortLost{"resNotSentPortLost", "Not sent, the serial port was lost"};
const TResString resOutTime{"resOutTime", "Timeout"};
const TResString resParamArea{"resParamArea", "Params"};
const TResString resParamArea2{"resParamArea2", "Params -- Please check the parameters to be exported"};
const TResString resParamsQueryFromDevice{"resParamsQueryFromDevice", "Params request from the device"};
const TResString resPerformFail{"resPerformFail", "Perform fail"};
const TResString resPlsWait{"resPlsWait", "Please wait patiently..."};
const TResString resPlsWaitMoment{"resPlsWaitMoment", "Please wait a moment"};
const TResString resPortBeOccupied{"resPortBeOccupied", "Port is occupied"};
const TResString resQueryFail{"resQueryFail", "Query fail"};
const TResString resQuerySuccess{"resQuerySuccess", "Query success"};
const TResString resRequestFile{"resRequestFile", "Request file"};
const TResString resSelectedEffect{"resSelectedEffect",
                                   "Operation effect all selected devices.please reboot after operate"};
const TResString resSendFail{"resSendFail", "Send fail"};
const TResString resSerialPortLost{"resSerialPortLost", "Serial port %1 lost: %2"};
const TResString resSetFail{"resSetFail", "Set fail"};
const TResString resSetRefusedBy{"resSetRefusedBy", "The module refused the set: %1"};
const TResString resSetSuccess{"resSetSuccess", "Set success"};
const TResString resSpecifyCorrectFile{"resSpecifyCorrectFile", "Please specify correct file"};
const TResString resSuccess{"resSuccess", "success"};
const TResString resUartEffectDevsHint{"resUartEffectDevsHint",
                                       "After modify, please reboot to take effect."};
const TResString resSerialSettingSet{"resSerialSettingSet", "%1: %2 set to %3"};
const TResString resSerialSettingRefused{"resSerialSettingRefused",
                                         "%1: %2 refused: %3 (%4); %5 stays in force"};
const TResString resSerialBaudRange{"resSerialBaudRange", "a whole number from %1 to %2 is needed"};
const TResString resSerialNotOffered{"resSerialNotOffered", "not one of the offered values"};
const TResString resSerialNotAPort{"resSerialNotAPort", "%1 is not a serial port"};
const TResString resFwUpStopped{"resFwUpStopped", "given up"};
const TResString resFwUpGivenUp{"resFwUpGivenUp", "Transfer to %1 given up: %2 sent"};
const TResString resSerialNotTaken{"resSerialNotTaken", "the terminal did not take it"};
const TResString resFwUpAskStop{"resFwUpAskStop",
                                "A firmware transfer is running: %1. Closing stops it and leaves the module "
                                "with an incomplete image. Stop the transfer?"};
const TResString _Translator{"_Translator", "Built-in English texts"};

namespace {
const char* const kChinese[][2] = {
    {"resCptActionEnCfg", "进入配置状态"},
    {"resCptActionEntm", "退出配置状态"},
    {"resCptActionExport", "导出"},
    {"resCptActionFwUp", "固件升级"},
    {"resCptActionImport", "导入"},
    {"resCptActionLoadFile", "执行导入"},
    {"resCptActionSaveFile", "执行导出"},
    {"resCptActionSearch", "刷新设备列表"},
    {"resCptActionSend", "发送（Ctrl+Enter）"},
    {"resCptActionUartClose", "关闭串口"},
    {"resCptActionUartOpen", "打开串口"},
    {"resCptActionUartQuery", "读取参数"},
    {"resCptActionUseUart", "通过串口操作"},
    {"resCptActionUseUdp", "通过网络操作"},
    {"resCptAutoSingle", "自动单选"},
    {"resCptClear", "清空"},
    {"resCptcxButtonStartUp", "开始升级"},
    {"resCptcxCheckBoxNoChkMac", "不校验MAC"},
    {"resCptcxGroupBoxDevs", "设备列表"},
    {"resCptcxLabelDevIp", "设备 IP:"},
    {"resCptcxLabelDevMac", "设备 MAC:"},
    {"resCptcxLabelFile", "固件路径:"},
    {"resCptcxLabelLoIp", "本机 IP"},
    {"resCptdxBarLargeButtonLang", "语言"},
    {"resCptExportFile", "指定文件名"},
    {"resCptFwForm", "固件升级"},
    {"resCptImportFile", "选择导入文件"},
    {"resCptLvDevIP", "IP"},
    {"resCptLvDevMAC", "MAC"},
    {"resCptLvDevName", "名称"},
    {"resCptLvDevSel", "选中"},
    {"resCptLvDevVer", "版本"},
    {"resCptLvFwUp", "升级固件"},
    {"resCptSearchSettings", "设置搜索参数"},
    {"resCptSearchWord", "搜索字"},
    {"resCptSearchPort", "端口号"},
    {"resCptSearchTargets", "附加目标"},
    {"resCptSerialSettings", "设置串口参数"},
    {"resCptSerialPort", "串口号"},
    {"resCptSerialBaud", "波特率"},
    {"resCptSerialParity", "校验位"},
    {"resCptSerialDataBits", "数据位"},
    {"resCptSerialStopBits", "停止位"},
    {"resCptSerialFlow", "流   控"},
    {"resCptLvHint", "右键点击设备"},
    {"resCptLvQuery", "读取参数"},
    {"resCptLvWeb", "打开网页"},
    {"resCptSelectAll", "全选"},
    {"resCptSelectInvert", "反选"},
    {"resDevDiffNetwork", "此设备和PC不在同一网段,无法操作"},
    {"resDevsSelectedNum", "设备选中个数"},
    {"resEditNoModule", "没有勾选模块,未发送"},
    {"resEditNotRead", "尚未读到模块的值,未发送"},
    {"resFailure", "失败"},
    {"resFwTagNotMatch", "固件标识不匹配"},
    {"resFwUp", "固件升级"},
    {"resFwUp1EnterState", "1. 进入升级状态"},
    {"resFwUp2VerifyInfo", "2. 验证升级信息"},
    {"resFwUp3TransferFile", "3. 传输固件"},
    {"resFwUpRefusedBadDevIp", "未开始：设备 IP 不是有效的 IPv4 地址"},
    {"resFwUpRefusedBadLoIp", "未开始：本机 IP 不是有效的 IPv4 地址"},
    {"resFwUpRefusedBadMac", "未开始：MAC 须为 12 位十六进制数"},
    {"resFwUpRefusedDevBusy", "未开始：该设备 IP 正在升级"},
    {"resFwUpRefusedNoFile", "未开始：固件文件不存在"},
    {"resFwUpRefusedPortHeld", "未开始：升级端口（67、69）被占用或缺少权限"},
    {"resFwUpRefusedShortFile", "未开始：固件文件不足 4 字节标识"},
    {"resFwUpRefusedUnreadable", "未开始：固件文件无法读取"},
    {"resImportFail", "导入失败"},
    {"resImportNoReply", "无回复-%1：%2 行"},
    {"resImportSummary", "导入：已发送 %1 行，成功 %2，失败 %3，无回复 %4"},
    {"resLateReply", "迟到的应答"},
    {"resMacNotMatch", "MAC不匹配"},
    {"resNoReplyWithin", "%1 毫秒内无应答"},
    {"resNotSentPortLost", "未发送,串口已断开"},
    {"resOutTime", "超时"},
    {"resParamArea", "参数区"},
    {"resParamArea2", "参数区 -- 请勾选要导出的参数"},
    {"resParamsQueryFromDevice", "从设备读取到的参数"},
    {"resPerformFail", "执行失败"},
    {"resPlsWait", "请耐心等待"},
    {"resPlsWaitMoment", "请稍等"},
    {"resPortBeOccupied", "端口被占用"},
    {"resQueryFail", "查询失败"},
    {"resQuerySuccess", "查询成功"},
    {"resRequestFile", "请求文件"},
    {"resSelectedEffect", "操作会对所有选中的设备生效。修改参数后需重启。"},
    {"resSendFail", "发送失败"},
    {"resSerialPortLost", "串口 %1 已断开: %2"},
    {"resSetFail", "设置失败"},
    {"resSetRefusedBy", "模块拒绝了设置: %1"},
    {"resSetSuccess", "设置成功"},
    {"resSpecifyCorrectFile", "请指定正确的文件"},
    {"resSuccess", "成功"},
    {"resUartEffectDevsHint", "下列参数修改后,需重启才能生效。"},
    {"resSerialSettingSet", "%1: %2 已设为 %3"},
    {"resSerialSettingRefused", "%1: %2 被拒绝: %3 (%4)，仍为 %5"},
    {"resSerialBaudRange", "须为 %1 到 %2 之间的整数"},
    {"resSerialNotOffered", "不是可选的值"},
    {"resSerialNotAPort", "%1 不是串口"},
    {"resFwUpStopped", "已放弃"},
    {"resFwUpGivenUp", "向 %1 的传输已放弃：已发送 %2"},
    {"resSerialNotTaken", "终端未接受该设置"},
    {"resFwUpAskStop", "固件正在传输：%1。关闭会中止传输，模块只收到部分固件。要中止传输吗？"},
    {"_Translator", "简体中文"},
};

QMutex& replMutex() {
    static QMutex m;
    return m;
}
QHash<QString, QString>& replacements() {
    static QHash<QString, QString> h;
    return h;
}
} // namespace

const QList<const TResString*>& AllResStrings() {
    static const QList<const TResString*> all{&resCptActionEnCfg,
                                              &resCptActionEntm,
                                              &resCptActionExport,
                                              &resCptActionFwUp,
                                              &resCptActionImport,
                                              &resCptActionLoadFile,
                                              &resCptActionSaveFile,
                                              &resCptActionSearch,
                                              &resCptActionSend,
                                              &resCptActionUartClose,
                                              &resCptActionUartOpen,
                                              &resCptActionUartQuery,
                                              &resCptActionUseUart,
                                              &resCptActionUseUdp,
                                              &resCptAutoSingle,
                                              &resCptClear,
                                              &resCptcxButtonStartUp,
                                              &resCptcxCheckBoxNoChkMac,
                                              &resCptcxGroupBoxDevs,
                                              &resCptcxLabelDevIp,
                                              &resCptcxLabelDevMac,
                                              &resCptcxLabelFile,
                                              &resCptcxLabelLoIp,
                                              &resCptdxBarLargeButtonLang,
                                              &resCptExportFile,
                                              &resCptFwForm,
                                              &resCptImportFile,
                                              &resCptLvDevIP,
                                              &resCptLvDevMAC,
                                              &resCptLvDevName,
                                              &resCptLvDevSel,
                                              &resCptLvDevVer,
                                              &resCptLvFwUp,
                                              &resCptSearchSettings,
                                              &resCptSearchWord,
                                              &resCptSearchPort,
                                              &resCptSearchTargets,
                                              &resCptSerialSettings,
                                              &resCptSerialPort,
                                              &resCptSerialBaud,
                                              &resCptSerialParity,
                                              &resCptSerialDataBits,
                                              &resCptSerialStopBits,
                                              &resCptSerialFlow,
                                              &resCptLvHint,
                                              &resCptLvQuery,
                                              &resCptLvWeb,
                                              &resCptSelectAll,
                                              &resCptSelectInvert,
                                              &resDevDiffNetwork,
                                              &resDevsSelectedNum,
                                              &resEditNoModule,
                                              &resEditNotRead,
                                              &resFailure,
                                              &resFwTagNotMatch,
                                              &resFwUp,
                                              &resFwUp1EnterState,
                                              &resFwUp2VerifyInfo,
                                              &resFwUp3TransferFile,
                                              &resFwUpRefusedBadDevIp,
                                              &resFwUpRefusedBadLoIp,
                                              &resFwUpRefusedBadMac,
                                              &resFwUpRefusedDevBusy,
                                              &resFwUpRefusedNoFile,
                                              &resFwUpRefusedPortHeld,
                                              &resFwUpRefusedShortFile,
                                              &resFwUpRefusedUnreadable,
                                              &resImportFail,
                                              &resImportNoReply,
                                              &resImportSummary,
                                              &resLateReply,
                                              &resMacNotMatch,
                                              &resNoReplyWithin,
                                              &resNotSentPortLost,
                                              &resOutTime,
                                              &resParamArea,
                                              &resParamArea2,
                                              &resParamsQueryFromDevice,
                                              &resPerformFail,
                                              &resPlsWait,
                                              &resPlsWaitMoment,
                                              &resPortBeOccupied,
                                              &resQueryFail,
                                              &resQuerySuccess,
                                              &resRequestFile,
                                              &resSelectedEffect,
                                              &resSendFail,
                                              &resSerialPortLost,
                                              &resSetFail,
                                              &resSetRefusedBy,
                                              &resSetSuccess,
                                              &resSpecifyCorrectFile,
                                              &resSuccess,
                                              &resUartEffectDevsHint,
                                              &resSerialSettingSet,
                                              &resSerialSettingRefused,
                                              &resSerialBaudRange,
                                              &resSerialNotOffered,
                                              &resSerialNotAPort,
                                              &resFwUpStopped,
                                              &resFwUpGivenUp,
                                              &resSerialNotTaken,
                                              &resFwUpAskStop,
                                              &_Translator};
    return all;
}

QString DefaultChineseText(const TResString& r) {
    for (const auto& p : kChinese)
        if (qstrcmp(p[0], r.key) == 0)
            return QString::fromUtf8(p[1]);
    return QString::fromUtf8(r.english);
}

QString GetResString(const TResString& r) {
    {
        QMutexLocker lock(&replMutex());
        auto it = replacements().constFind(QLatin1String(r.key));
        if (it != replacements().constEnd())
            return it.value();
    }
    return QString::fromUtf8(r.english);
}

void SetResReplacements(const QHash<QString, QString>& texts) {
    QMutexLocker lock(&replMutex());
    replacements() = texts;
}

const TResString* FindResString(const QString& key) {
    for (const TResString* r : AllResStrings())
        if (key == QLatin1String(r->key))
            return r;
    return nullptr;
}
