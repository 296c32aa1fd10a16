/*
 * Holds the program's user-visible texts: each TResString pairs a key with built-in English text.
 * kChinese gives a built-in Simplified Chinese text per key, which DefaultChineseText returns.
 * GetResString returns the text set by SetResReplacements for the key and falls back to the
 * English. The replacement table is read and replaced under one mutex, so a reader sees either the
 * old table or the new one whole. AllResStrings lists the strings for lookup by key in
 * FindResString.
 */
#include "LanguageRes.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

// The key is what replacement tables and kChinese are matched against. Renaming a key cuts it off
// from every existing translation, and a new TResString must also be listed in AllResStrings, or
// FindResString cannot find it. Each key here is spelled the same as its variable.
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
// The two literal pieces join into one English text; the Chinese entry is one piece.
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
// The refusal texts share the "Not started:" opening, so a new refusal reason should follow the
// same form in both languages.
const TResString resFwUpRefusedBadDevIp{"resFwUpRefusedBadDevIp",
                                        "Not started: the device IP is no IPv4 address"};
const TResString resFwUpRefusedBadLoIp{"resFwUpRefusedBadLoIp",
                                       "Not started: the local IP is no IPv4 address"};
const TResString resFwUpRefusedBadMac{"resFwUpRefusedBadMac",
                                      "Not started: the MAC needs 12 hexadecimal digits"};
const TResString resFwUpRefusedDevBusy{"resFwUpRefusedDevBusy",
                                       "Not started: this device IP is being upgraded already"};
const TResString resFwUpRefusedNoFile{"resFwUpRefusedNoFile", "Not started: no firmware file at this path"};
// The text names ports 67 and 69 itself, so a change of upgrade ports means changing this text and
// its Chinese entry too.
const TResString resFwUpRefusedPortHeld{
    "resFwUpRefusedPortHeld", "Not started: the upgrade ports (67, 69) are held or need privileges"};
// The "4-byte tag" in the text must match the tag length the upgrade code checks.
const TResString resFwUpRefusedShortFile{"resFwUpRefusedShortFile",
                                         "Not started: the firmware file is shorter than its 4-byte tag"};
const TResString resFwUpRefusedUnreadable{"resFwUpRefusedUnreadable",
                                          "Not started: the firmware file cannot be read"};
const TResString resImportFail{"resImportFail", "Import fail"};
// The Chinese text keeps both %1 and %2; a translation that leaves one out leaves that value
// unshown.
const TResString resImportNoReply{"resImportNoReply", "No reply-%1: %2 lines"};
// Four placeholders, in the same order in the Chinese text.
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
// From here on the texts belong to provisioning; several carry up to five numbered placeholders.
const TResString resCptActionProvision{"resCptActionProvision", "Provision"};
const TResString resCptProvForm{"resCptProvForm", "Provisioning from a plan"};
const TResString resCptProvPlan{"resCptProvPlan", "Plan (CSV):"};
const TResString resCptProvGolden{"resCptProvGolden", "Golden file:"};
const TResString resCptProvSnapDir{"resCptProvSnapDir", "Rollback folder:"};
const TResString resCptProvBrowse{"resCptProvBrowse", "Browse..."};
const TResString resCptProvSearch{"resCptProvSearch", "Search modules"};
const TResString resCptProvPreview{"resCptProvPreview", "Preview"};
const TResString resCptProvApply{"resCptProvApply", "Apply"};
const TResString resCptProvStop{"resCptProvStop", "Stop"};
const TResString resCptProvSaveReport{"resCptProvSaveReport", "Save report..."};
const TResString resCptProvCommand{"resCptProvCommand", "Command"};
const TResString resCptProvCurrent{"resCptProvCurrent", "Current"};
const TResString resCptProvTarget{"resCptProvTarget", "Target"};
const TResString resCptProvResult{"resCptProvResult", "Result"};
const TResString resCptProvRollback{"resCptProvRollback", "Rollback file"};
const TResString resProvEqual{"resProvEqual", "equal"};
const TResString resProvDiffers{"resProvDiffers", "differs"};
const TResString resProvNoReply{"resProvNoReply", "no reply"};
const TResString resProvVerified{"resProvVerified", "verified"};
const TResString resProvFail{"resProvFail", "fail"};
const TResString resProvTimeout{"resProvTimeout", "timeout"};
const TResString resProvNotSent{"resProvNotSent", "not sent"};
const TResString resProvNotFound{"resProvNotFound", "not found"};
const TResString resProvWaiting{"resProvWaiting", "waiting..."};
const TResString resProvDiffCount{"resProvDiffCount", "%1 differ"};
// Placeholders are filled lowest number first, wherever they stand, so translations may reorder
// them: done 3, total 10, failed 1 gives "Reading: 3 of 10 modules done, 1 failed", and the
// Chinese text puts the 10 first.
const TResString resProvReading{"resProvReading", "Reading: %1 of %2 modules done, %3 failed"};
// Same placeholder order as the reading text, and the Chinese text is reordered in the same way.
const TResString resProvApplying{"resProvApplying", "Applying: %1 of %2 modules done, %3 failed"};
const TResString resProvFileErrors{"resProvFileErrors", "The file cannot be used; nothing was sent"};
const TResString resProvCannotRead{"resProvCannotRead", "%1 cannot be read: %2"};
const TResString resProvPlanEmpty{"resProvPlanEmpty", "the plan names no module"};
const TResString resProvPlanOpened{"resProvPlanOpened", "Plan %1: %2 modules"};
const TResString resProvGoldenOpened{"resProvGoldenOpened", "Golden file %1: %2 commands"};
const TResString resProvReadOnlySkipped{"resProvReadOnlySkipped", "%1: read-only commands left out: %2"};
const TResString resProvNoTargets{
    "resProvNoTargets",
    "No module to compare: open a plan, or tick modules in the device list for the golden file"};
const TResString resProvSnapDirBad{"resProvSnapDirBad",
                                   "Cannot write into the rollback folder %1; nothing was sent"};
// Four placeholders; the English and Chinese texts keep the same order.
const TResString resProvPreviewDone{
    "resProvPreviewDone",
    "Preview: %1 modules, %2 commands differ, %3 without reply, %4 modules not found; nothing was sent"};
// Five placeholders; the Chinese text moves %2 before %1, which filling by number allows.
const TResString resProvApplyDone{
    "resProvApplyDone",
    "Apply: %1 of %2 modules at their target, %3 failed, %4 not found; %5 set orders sent"};
const TResString resProvUnsent{"resProvUnsent", "%1 set orders were not sent: %2"};
const TResString resProvRollbackFile{"resProvRollbackFile", "Rollback file for %1: %2"};
const TResString resProvRollbackFailed{"resProvRollbackFailed",
                                       "%1: no rollback file (%2); nothing was set on this module"};
const TResString resProvRollbackWhere{"resProvRollbackWhere", "Rollback files (restore one with Import): %1"};
const TResString resProvReportSaved{"resProvReportSaved", "Report saved to %1"};
const TResString resProvReportFailed{"resProvReportFailed", "The report cannot be saved to %1: %2"};
const TResString resProvReportNone{"resProvReportNone",
                                   "Nothing to report yet: run a preview or an apply first"};
const TResString resProvUnplanned{"resProvUnplanned", "%1 listed modules are not in the plan"};
const TResString resCptCompareFile{"resCptCompareFile", "Compare with file..."};
// The Chinese text puts %2 before %1, so %1 must stay the count that differs and %2 the total in
// every language.
const TResString resCompareCount{"resCompareCount", "%1 of %2 commands differ from %3"};
// As in the count text above, the Chinese text reorders %1 and %2.
const TResString resCompareUnread{"resCompareUnread", "%1 commands of %2 have no value read from the module"};
const TResString resCompareGolden{"resCompareGolden", "In %1: %2"};
const TResString resCompareNoModule{"resCompareNoModule",
                                    "No module in the grid: read a module's parameters first"};
const TResString resSerialSettingSet{"resSerialSettingSet", "%1: %2 set to %3"};
// Five placeholders, in the same order in both languages.
const TResString resSerialSettingRefused{"resSerialSettingRefused",
                                         "%1: %2 refused: %3 (%4); %5 stays in force"};
const TResString resSerialBaudRange{"resSerialBaudRange", "a whole number from %1 to %2 is needed"};
const TResString resSerialNotOffered{"resSerialNotOffered", "not one of the offered values"};
const TResString resSerialNotAPort{"resSerialNotAPort", "%1 is not a serial port"};
const TResString resFwUpStopped{"resFwUpStopped", "given up"};
const TResString resFwUpGivenUp{"resFwUpGivenUp", "Transfer to %1 given up: %2 sent"};
const TResString resSerialNotTaken{"resSerialNotTaken", "the terminal did not take it"};
// The literal pieces join into one question with one placeholder.
const TResString resFwUpAskStop{"resFwUpAskStop",
                                "A firmware transfer is running: %1. Closing stops it and leaves the module "
                                "with an incomplete image. Stop the transfer?"};
const TResString resCptDemoStart{"resCptDemoStart", "Start demo modules"};
const TResString resCptDemoStop{"resCptDemoStop", "Stop demo modules"};
const TResString resDemoOffer{"resDemoOffer", "No module answered. Start %1 demo modules on this PC?"};
const TResString resDemoTitle{"resDemoTitle", "Demo"};
const TResString resDemoBanner{"resDemoBanner",
                               "Demo: %1 modules simulated on this PC, nothing reaches the LAN"};
// Four placeholders in the same order in both languages.
const TResString resDemoStarted{
    "resDemoStarted",
    "Demo modules started: %1 modules, %2 to %3, simulated on this PC. Firmware image for an upgrade: %4"};
const TResString resDemoFailed{"resDemoFailed", "The demo modules cannot start: %1"};
const TResString resDemoEnded{"resDemoEnded", "The demo modules have ended: %1"};
const TResString resDemoUpgraded{"resDemoUpgraded", "Demo module %1 now runs firmware %2"};
const TResString resCptDemoNoAsk{"resCptDemoNoAsk", "Do not ask again"};
// Unlike the other keys, this one has no res prefix, and AllResStrings lists it last rather than
// in declaration order; its texts name the language of a text set.
const TResString _Translator{"_Translator", "Built-in English texts"};
// From here on the texts belong to address assignment.
const TResString resCptLvAssign{"resCptLvAssign", "Assign addresses..."};
const TResString resLvSharedHint{"resLvSharedHint",
                                 "%1 modules share this address: each is addressed alone by its MAC"};
const TResString resCptAssignForm{"resCptAssignForm", "Assign addresses"};
const TResString resCptAssignByFirst{"resCptAssignByFirst", "First address, the next ones counting up"};
const TResString resCptAssignCount{"resCptAssignCount", "Modules"};
const TResString resCptAssignByTable{"resCptAssignByTable", "Table MAC -> address"};
const TResString resCptAssignMask{"resCptAssignMask", "Subnet mask (empty: keep)"};
const TResString resCptAssignGateway{"resCptAssignGateway", "Gateway (empty: keep)"};
const TResString resCptAssignColOld{"resCptAssignColOld", "Address now"};
const TResString resCptAssignColNew{"resCptAssignColNew", "New address"};
const TResString resCptAssignColResult{"resCptAssignColResult", "Result"};
const TResString resCptAssignStart{"resCptAssignStart", "Assign"};
const TResString resAssignPlanned{"resAssignPlanned", "planned"};
const TResString resAssignVerified{"resAssignVerified", "found at the new address"};
const TResString resAssignNotVerified{"resAssignNotVerified", "not verified: not found at the new address"};
const TResString resAssignRefused{"resAssignRefused", "refused"};
const TResString resAssignNoReply{"resAssignNoReply", "no reply"};
const TResString resAssignNotSent{"resAssignNotSent", "not sent"};
const TResString resAssignStepRead{"resAssignStepRead", "Reading each module's address command"};
const TResString resAssignStepSet{"resAssignStepSet", "Setting the new addresses"};
const TResString resAssignStepVerify{"resAssignStepVerify",
                                     "Searching for the modules at their new addresses"};
// The Chinese text puts %2 before %1, as in the other "done of total" texts.
const TResString resAssignDone{"resAssignDone", "%1 of %2 modules found at their new addresses"};
const TResString resCptAssignClose{"resCptAssignClose", "Close"};

namespace {
// Each row is a key and its UTF-8 text. DefaultChineseText scans the rows in order, and the first
// row with a matching key wins. A key missing here, or misspelled, falls back to the English text
// without any warning.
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
    {"resCptActionProvision", "批量配置"},
    {"resCptProvForm", "按计划批量配置"},
    {"resCptProvPlan", "配置计划 (CSV):"},
    {"resCptProvGolden", "标准参数文件:"},
    {"resCptProvSnapDir", "回滚文件夹:"},
    {"resCptProvBrowse", "浏览…"},
    {"resCptProvSearch", "搜索模块"},
    {"resCptProvPreview", "预览"},
    {"resCptProvApply", "应用"},
    {"resCptProvStop", "停止"},
    {"resCptProvSaveReport", "保存报告…"},
    {"resCptProvCommand", "指令"},
    {"resCptProvCurrent", "当前值"},
    {"resCptProvTarget", "目标值"},
    {"resCptProvResult", "结果"},
    {"resCptProvRollback", "回滚文件"},
    {"resProvEqual", "一致"},
    {"resProvDiffers", "不同"},
    {"resProvNoReply", "无应答"},
    {"resProvVerified", "已验证"},
    {"resProvFail", "失败"},
    {"resProvTimeout", "超时"},
    {"resProvNotSent", "未发送"},
    {"resProvNotFound", "未找到"},
    {"resProvWaiting", "等待中…"},
    {"resProvDiffCount", "%1 项不同"},
    {"resProvReading", "读取: %2 个模块中已完成 %1 个, 失败 %3 个"},
    {"resProvApplying", "应用: %2 个模块中已完成 %1 个, 失败 %3 个"},
    {"resProvFileErrors", "文件无法使用, 未发送任何指令"},
    {"resProvCannotRead", "无法读取 %1: %2"},
    {"resProvPlanEmpty", "计划中没有模块"},
    {"resProvPlanOpened", "配置计划 %1: %2 个模块"},
    {"resProvGoldenOpened", "标准参数文件 %1: %2 条指令"},
    {"resProvReadOnlySkipped", "%1: 已忽略只读指令: %2"},
    {"resProvNoTargets", "没有可比较的模块: 请打开配置计划, 或在设备列表中勾选要与标准参数文件比较的模块"},
    {"resProvSnapDirBad", "无法写入回滚文件夹 %1, 未发送任何指令"},
    {"resProvPreviewDone", "预览: %1 个模块, %2 条指令不同, %3 条无应答, %4 个模块未找到; 未发送任何指令"},
    {"resProvApplyDone", "应用: %2 个模块中 %1 个已达到目标, %3 个失败, %4 个未找到; 已发送 %5 条设置指令"},
    {"resProvUnsent", "%1 条设置指令未发送: %2"},
    {"resProvRollbackFile", "%1 的回滚文件: %2"},
    {"resProvRollbackFailed", "%1: 无法写入回滚文件 (%2), 未对该模块进行设置"},
    {"resProvRollbackWhere", "回滚文件 (可通过导入恢复): %1"},
    {"resProvReportSaved", "报告已保存到 %1"},
    {"resProvReportFailed", "无法保存报告到 %1: %2"},
    {"resProvReportNone", "尚无报告: 请先预览或应用"},
    {"resProvUnplanned", "%1 个已列出的模块不在计划中"},
    {"resCptCompareFile", "与文件比较…"},
    {"resCompareCount", "%2 条指令中有 %1 条与 %3 不同"},
    {"resCompareUnread", "%2 中有 %1 条指令尚未从模块读取到值"},
    {"resCompareGolden", "%1 中的值: %2"},
    {"resCompareNoModule", "参数区没有模块: 请先读取模块参数"},
    {"resSerialSettingSet", "%1: %2 已设为 %3"},
    {"resSerialSettingRefused", "%1: %2 被拒绝: %3 (%4)，仍为 %5"},
    {"resSerialBaudRange", "须为 %1 到 %2 之间的整数"},
    {"resSerialNotOffered", "不是可选的值"},
    {"resSerialNotAPort", "%1 不是串口"},
    {"resFwUpStopped", "已放弃"},
    {"resFwUpGivenUp", "向 %1 的传输已放弃：已发送 %2"},
    {"resSerialNotTaken", "终端未接受该设置"},
    {"resFwUpAskStop", "固件正在传输：%1。关闭会中止传输，模块只收到部分固件。要中止传输吗？"},
    {"resCptDemoStart", "启动演示模块"},
    {"resCptDemoStop", "停止演示模块"},
    {"resDemoOffer", "没有模块应答。要在本机启动 %1 个演示模块吗？"},
    {"resDemoTitle", "演示"},
    {"resDemoBanner", "演示：本机模拟的 %1 个模块，不会发送到局域网"},
    {"resDemoStarted", "演示模块已启动：%1 个模块，%2 至 %3，在本机模拟。升级用的固件文件：%4"},
    {"resDemoFailed", "演示模块无法启动：%1"},
    {"resDemoEnded", "演示模块已结束：%1"},
    {"resDemoUpgraded", "演示模块 %1 现运行固件 %2"},
    {"resCptDemoNoAsk", "不再询问"},
    {"_Translator", "简体中文"},
    {"resCptLvAssign", "分配地址..."},
    {"resLvSharedHint", "%1 个模块共用此地址，逐个按 MAC 访问"},
    {"resCptAssignForm", "分配地址"},
    {"resCptAssignByFirst", "起始地址，其余依次递增"},
    {"resCptAssignCount", "模块数"},
    {"resCptAssignByTable", "对照表 MAC -> 地址"},
    {"resCptAssignMask", "子网掩码（空：不变）"},
    {"resCptAssignGateway", "网关（空：不变）"},
    {"resCptAssignColOld", "当前地址"},
    {"resCptAssignColNew", "新地址"},
    {"resCptAssignColResult", "结果"},
    {"resCptAssignStart", "分配"},
    {"resAssignPlanned", "待分配"},
    {"resAssignVerified", "已在新地址找到"},
    {"resAssignNotVerified", "未验证：新地址上未找到"},
    {"resAssignRefused", "被拒绝"},
    {"resAssignNoReply", "无应答"},
    {"resAssignNotSent", "未发送"},
    {"resAssignStepRead", "读取各模块的地址命令"},
    {"resAssignStepSet", "设置新地址"},
    {"resAssignStepVerify", "在新地址上搜索模块"},
    {"resAssignDone", "%2 个模块中 %1 个已在新地址找到"},
    {"resCptAssignClose", "关闭"},
};

// A function-local static is built on first use, so the mutex exists even for calls made during
// static initialisation in other files.
QMutex& replMutex() {
    static QMutex m;
    return m;
}
// Guarded by replMutex; starts empty, which makes every text English until SetResReplacements is
// called.
QHash<QString, QString>& replacements() {
    static QHash<QString, QString> h;
    return h;
}
} // namespace

// Built once, on first call, and shared after that. The list must hold every TResString, because
// FindResString only searches here. The order is declaration order, except that _Translator comes
// last.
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
                                              &resCptActionProvision,
                                              &resCptProvForm,
                                              &resCptProvPlan,
                                              &resCptProvGolden,
                                              &resCptProvSnapDir,
                                              &resCptProvBrowse,
                                              &resCptProvSearch,
                                              &resCptProvPreview,
                                              &resCptProvApply,
                                              &resCptProvStop,
                                              &resCptProvSaveReport,
                                              &resCptProvCommand,
                                              &resCptProvCurrent,
                                              &resCptProvTarget,
                                              &resCptProvResult,
                                              &resCptProvRollback,
                                              &resProvEqual,
                                              &resProvDiffers,
                                              &resProvNoReply,
                                              &resProvVerified,
                                              &resProvFail,
                                              &resProvTimeout,
                                              &resProvNotSent,
                                              &resProvNotFound,
                                              &resProvWaiting,
                                              &resProvDiffCount,
                                              &resProvReading,
                                              &resProvApplying,
                                              &resProvFileErrors,
                                              &resProvCannotRead,
                                              &resProvPlanEmpty,
                                              &resProvPlanOpened,
                                              &resProvGoldenOpened,
                                              &resProvReadOnlySkipped,
                                              &resProvNoTargets,
                                              &resProvSnapDirBad,
                                              &resProvPreviewDone,
                                              &resProvApplyDone,
                                              &resProvUnsent,
                                              &resProvRollbackFile,
                                              &resProvRollbackFailed,
                                              &resProvRollbackWhere,
                                              &resProvReportSaved,
                                              &resProvReportFailed,
                                              &resProvReportNone,
                                              &resProvUnplanned,
                                              &resCptCompareFile,
                                              &resCompareCount,
                                              &resCompareUnread,
                                              &resCompareGolden,
                                              &resCompareNoModule,
                                              &resSerialSettingSet,
                                              &resSerialSettingRefused,
                                              &resSerialBaudRange,
                                              &resSerialNotOffered,
                                              &resSerialNotAPort,
                                              &resFwUpStopped,
                                              &resFwUpGivenUp,
                                              &resSerialNotTaken,
                                              &resFwUpAskStop,
                                              &resCptDemoStart,
                                              &resCptDemoStop,
                                              &resDemoOffer,
                                              &resDemoTitle,
                                              &resDemoBanner,
                                              &resDemoStarted,
                                              &resDemoFailed,
                                              &resDemoEnded,
                                              &resDemoUpgraded,
                                              &resCptDemoNoAsk,
                                              &resCptLvAssign,
                                              &resLvSharedHint,
                                              &resCptAssignForm,
                                              &resCptAssignByFirst,
                                              &resCptAssignCount,
                                              &resCptAssignByTable,
                                              &resCptAssignMask,
                                              &resCptAssignGateway,
                                              &resCptAssignColOld,
                                              &resCptAssignColNew,
                                              &resCptAssignColResult,
                                              &resCptAssignStart,
                                              &resAssignPlanned,
                                              &resAssignVerified,
                                              &resAssignNotVerified,
                                              &resAssignRefused,
                                              &resAssignNoReply,
                                              &resAssignNotSent,
                                              &resAssignStepRead,
                                              &resAssignStepSet,
                                              &resAssignStepVerify,
                                              &resAssignDone,
                                              &resCptAssignClose,
                                              &_Translator};
    return all;
}

// GetResString does not use this; it only gives the built-in Chinese text, or the English one when
// kChinese has no row for the key.
QString DefaultChineseText(const TResString& r) {
    for (const auto& p : kChinese)
        if (qstrcmp(p[0], r.key) == 0)
            return QString::fromUtf8(p[1]);
    return QString::fromUtf8(r.english);
}

// A key in the replacement table wins even when its text is empty, so an empty replacement shows
// as an empty text, not as English.
QString GetResString(const TResString& r) {
    {
        // The lock covers only the lookup; the English fallback needs no shared state.
        QMutexLocker lock(&replMutex());
        auto it = replacements().constFind(QLatin1String(r.key));
        if (it != replacements().constEnd())
            return it.value();
    }
    return QString::fromUtf8(r.english);
}

// The whole table is replaced, not merged: keys missing from texts go back to English, and an
// empty hash restores all the English texts. Keys that match no TResString are kept but never
// looked up.
void SetResReplacements(const QHash<QString, QString>& texts) {
    QMutexLocker lock(&replMutex());
    replacements() = texts;
}

// Linear search with an exact, case-sensitive comparison; an unknown key gives nullptr.
const TResString* FindResString(const QString& key) {
    for (const TResString* r : AllResStrings())
        if (key == QLatin1String(r->key))
            return r;
    return nullptr;
}
