#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Line settings; the value names are also the texts of the serial settings bar.
enum class TParity : quint8 { None, Odd, Even, Mark, Space };
enum class TByteSize : quint8 { _5, _6, _7, _8 };
enum class TStopBits : quint8 { _1, _1_5, _2 };
enum TFcType : quint8 { ftNone, ftRtcCts, ftXonXoff };

// Port settings the main window hands to SetTrxParam of the serial transport.
struct TrOpenCom {
    QString sComName;
    quint32 BaudRate = 115200;
    TParity Parity = TParity::None;
    TByteSize ByteSize = TByteSize::_8;
    TStopBits StopBits = TStopBits::_1;
    quint32 iReadIntervalTimeout = 20;
    TFcType FcType = ftNone;
};

// Fill AList with the value names in ordinal order and return the position of AValue's
// name, or of the default name when AValue is out of range.
int FillParityList(QStringList& AList, quint8 AValue);
int FillByteSizeList(QStringList& AList, quint8 AValue);
int FillStopBitsList(QStringList& AList, quint8 AValue);
// Ordinal of the value with that name, -1 for any other text.
int StrToParity(const QString& AsText);
int StrToByteSize(const QString& AsText);
int StrToStopBits(const QString& AsText);
QString ParityToStr(TParity AValue);
QString ByteSizeToStr(TByteSize AValue);
QString StopBitsToStr(TStopBits AValue);
// "FC": hardware, "FCR": software, anything else none.
TFcType StrToFcType(const QString& AsText);
QString FcTypeToStr(TFcType AValue);
// Milliseconds of silence that end a received chunk at this baud rate.
quint32 ReadIntervalForBaud(quint32 ABaudRate);

// Baud rates a typed text may name: the lowest classic rate to the highest Linux knows.
constexpr quint32 MIN_BAUD_RATE = 50;
constexpr quint32 MAX_BAUD_RATE = 4000000;
// The baud rate a text names, or 0 when it names none (not a whole number, out of range).
quint32 BaudRateFromText(const QString& AsText);

// One setting of the bar, in the bar's order.
enum class TSerialSetting { Port, Baud, Parity, DataBits, StopBits, Flow };
// The setting's value as the bar shows it ("57600", "Even", "_7", "FC").
QString SerialSettingText(const TrOpenCom& ACom, TSerialSetting AWhich);
// The setting's label in the current language ("Baud rate").
QString SerialSettingLabel(TSerialSetting AWhich);

// The bar's texts, as typed or chosen.
struct TSerialTexts {
    QString sPort, sBaud, sParity, sDataBits, sStopBits, sFlow;
};
// A text that names no valid value: the setting in force stays.
struct TSerialRefusal {
    TSerialSetting Setting;
    QString sTyped;
    QString sWhy;
};
// The settings the texts name. A text that names no valid value keeps the setting of AInForce
// and is listed in ARefused; an empty port name keeps the port quietly.
TrOpenCom SerialSettingsFromTexts(const TSerialTexts& ATexts, const TrOpenCom& AInForce,
                                  QList<TSerialRefusal>* ARefused);

// What going from AInForce to AWanted takes on an open port.
struct TSerialChange {
    bool bReopen = false;          // another port: close this one, open that one
    QList<TSerialSetting> Changed; // line settings to set, in the bar's order
    bool IsEmpty() const { return !bReopen && Changed.isEmpty(); }
};
TSerialChange PlanSerialChange(const TrOpenCom& AInForce, const TrOpenCom& AWanted);
