/*
 * Declares the program's fixed interface texts as named constants, each pairing a key with its
 * English text, and the functions that turn such a constant into the text that is shown.
 * TLocalizer::Apply passes the current language's key-to-text map to SetResReplacements, and
 * GetResString then answers each constant by its key. TLocalizer::SaveToFile walks AllResStrings
 * to write every key with its English text into the language file. FindResString goes from a key
 * back to its constant.
 */
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// A named interface text with its built-in English text. Captions begin with resCpt,
// messages with res. GetResString returns the current language's replacement if one is set.
struct TResString {
    // The name under which a language's texts and the replacement map hold this text. SaveToFile
    // converts it as Latin-1 when it writes the key out.
    const char* key;
    // The built-in text, converted as UTF-8. SaveToFile writes it under its key for every
    // registered text, replacing whatever the file's Custom section held for that key.
    const char* english;
};

// Captions come first. Each is declared const with external linkage, so it has one address across
// the program.
extern const TResString resCptActionEnCfg;
extern const TResString resCptActionEntm;
extern const TResString resCptActionExport;
extern const TResString resCptActionFwUp;
extern const TResString resCptActionImport;
extern const TResString resCptActionLoadFile;
extern const TResString resCptActionSaveFile;
extern const TResString resCptActionSearch;
extern const TResString resCptActionSend;
extern const TResString resCptActionUartClose;
extern const TResString resCptActionUartOpen;
extern const TResString resCptActionUartQuery;
extern const TResString resCptActionUseUart;
extern const TResString resCptActionUseUdp;
extern const TResString resCptAutoSingle;
extern const TResString resCptClear;
extern const TResString resCptcxButtonStartUp;
extern const TResString resCptcxCheckBoxNoChkMac;
extern const TResString resCptcxGroupBoxDevs;
extern const TResString resCptcxLabelDevIp;
extern const TResString resCptcxLabelDevMac;
extern const TResString resCptcxLabelFile;
extern const TResString resCptcxLabelLoIp;
extern const TResString resCptdxBarLargeButtonLang;
extern const TResString resCptExportFile;
extern const TResString resCptFwForm;
extern const TResString resCptImportFile;
extern const TResString resCptLvDevIP;
extern const TResString resCptLvDevMAC;
extern const TResString resCptLvDevName;
extern const TResString resCptLvDevSel;
extern const TResString resCptLvDevVer;
extern const TResString resCptLvFwUp;
extern const TResString resCptSearchSettings;
extern const TResString resCptSearchWord;
extern const TResString resCptSearchPort;
extern const TResString resCptSearchTargets;
extern const TResString resCptSerialSettings;
extern const TResString resCptSerialPort;
extern const TResString resCptSerialBaud;
extern const TResString resCptSerialParity;
extern const TResString resCptSerialDataBits;
extern const TResString resCptSerialStopBits;
extern const TResString resCptSerialFlow;
extern const TResString resCptLvHint;
extern const TResString resCptLvQuery;
extern const TResString resCptLvWeb;
extern const TResString resCptSelectAll;
extern const TResString resCptSelectInvert;
// The messages follow. Like the captions, each is shown through GetResString rather than by
// reading english directly, so a replacement that is set takes effect.
extern const TResString resDevDiffNetwork;
extern const TResString resDevsSelectedNum;
extern const TResString resEditNoModule;
extern const TResString resEditNotRead;
extern const TResString resFailure;
extern const TResString resFwTagNotMatch;
extern const TResString resFwUp;
extern const TResString resFwUp1EnterState;
extern const TResString resFwUp2VerifyInfo;
extern const TResString resFwUp3TransferFile;
extern const TResString resFwUpRefusedBadDevIp;
extern const TResString resFwUpRefusedBadLoIp;
extern const TResString resFwUpRefusedBadMac;
extern const TResString resFwUpRefusedDevBusy;
extern const TResString resFwUpRefusedNoFile;
extern const TResString resFwUpRefusedPortHeld;
extern const TResString resFwUpRefusedShortFile;
extern const TResString resFwUpRefusedUnreadable;
extern const TResString resImportFail;
extern const TResString resImportNoReply;
extern const TResString resImportSummary;
extern const TResString resLateReply;
extern const TResString resMacNotMatch;
extern const TResString resNoReplyWithin;
extern const TResString resNotSentPortLost;
extern const TResString resOutTime;
extern const TResString resParamArea;
extern const TResString resParamArea2;
extern const TResString resParamsQueryFromDevice;
extern const TResString resPerformFail;
extern const TResString resPlsWait;
extern const TResString resPlsWaitMoment;
extern const TResString resPortBeOccupied;
extern const TResString resQueryFail;
extern const TResString resQuerySuccess;
extern const TResString resRequestFile;
extern const TResString resSelectedEffect;
extern const TResString resSendFail;
extern const TResString resSerialPortLost;
extern const TResString resSetFail;
extern const TResString resSetRefusedBy;
extern const TResString resSetSuccess;
extern const TResString resSpecifyCorrectFile;
extern const TResString resSuccess;
extern const TResString resUartEffectDevsHint;
extern const TResString resSerialSettingSet;
extern const TResString resSerialSettingRefused;
extern const TResString resSerialBaudRange;
extern const TResString resSerialNotOffered;
extern const TResString resSerialNotAPort;
extern const TResString resFwUpStopped;
extern const TResString resFwUpGivenUp;
extern const TResString resSerialNotTaken;
extern const TResString resFwUpAskStop;
// Like every other entry, SaveToFile writes it into the Custom section with its English text.
extern const TResString _Translator;

// Every registered key, in table order (_Translator last).
const QList<const TResString*>& AllResStrings();
// The Simplified Chinese text of the default language data, by key.
QString DefaultChineseText(const TResString& r);

// Returns a copy. A caller that stores the result keeps the old language after a later Apply, and
// must look the text up again on translationChanged.
QString GetResString(const TResString& r);

// Replacement texts of the active language; an empty map brings back the built-in texts.
// Safe to call from any thread.
void SetResReplacements(const QHash<QString, QString>& texts);
// Goes from a key, as the language file spells it, back to its registered constant. This is the
// reverse of reading TResString::key.
const TResString* FindResString(const QString& key);
