/*
 * Converts the serial settings bar's texts to and from port settings, and works out what applying
 * them takes. Parity, data bits and stop bits map to their enum ordinals through name tables. Flow
 * control uses the fixed texts "FC", "FCR" and "NFC", and the baud rate must be a plain decimal
 * number within range. SerialSettingsFromTexts starts from the settings in force and replaces only
 * those whose text is valid, reporting the others. PlanSerialChange then compares the result with
 * the settings in force by their bar texts.
 */
#include "transport/SerialSettings.h"

#include "i18n/LanguageRes.h"

#include <algorithm>

namespace {
// Each table lists its names in the ordinal order of its enum, so a name's index is the value's
// ordinal.
const char* const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kByteSizeNames[] = {"_5", "_6", "_7", "_8"};
const char* const kStopBitsNames[] = {"_1", "_1_5", "_2"};

// Returns AValue as the index when it names an entry, else ADefault. For example, FillByteSizeList
// with 9 returns 3, the index of "_8".
template <size_t N>
int FillNames(QStringList& AList, const char* const (&ANames)[N], quint8 AValue, int ADefault) {
    AList.clear();
    for (const char* n : ANames)
        AList << QString::fromLatin1(n);
    return AValue < N ? int(AValue) : ADefault;
}

// The comparison is exact and case-sensitive, with no trimming, so " Even" or "even" gives -1.
template <size_t N> int IndexOfName(const char* const (&ANames)[N], const QString& AsText) {
    for (size_t i = 0; i < N; ++i)
        if (AsText == QLatin1String(ANames[i]))
            return int(i);
    return -1;
}

// An out-of-range value gives an empty string, which no table holds, so it does not parse back.
template <size_t N> QString NameOf(const char* const (&ANames)[N], quint8 AValue) {
    return AValue < N ? QString::fromLatin1(ANames[AValue]) : QString();
}
} // namespace

int FillParityList(QStringList& AList, quint8 AValue) {
    return FillNames(AList, kParityNames, AValue, 0);
}
int FillByteSizeList(QStringList& AList, quint8 AValue) {
    return FillNames(AList, kByteSizeNames, AValue, 3);
}
int FillStopBitsList(QStringList& AList, quint8 AValue) {
    return FillNames(AList, kStopBitsNames, AValue, 0);
}
int StrToParity(const QString& AsText) {
    return IndexOfName(kParityNames, AsText);
}
int StrToByteSize(const QString& AsText) {
    return IndexOfName(kByteSizeNames, AsText);
}
int StrToStopBits(const QString& AsText) {
    return IndexOfName(kStopBitsNames, AsText);
}
QString ParityToStr(TParity AValue) {
    return NameOf(kParityNames, quint8(AValue));
}
QString ByteSizeToStr(TByteSize AValue) {
    return NameOf(kByteSizeNames, quint8(AValue));
}
QString StopBitsToStr(TStopBits AValue) {
    return NameOf(kStopBitsNames, quint8(AValue));
}

TFcType StrToFcType(const QString& AsText) {
    if (AsText == QLatin1String("FC"))
        return ftRtcCts;
    if (AsText == QLatin1String("FCR"))
        return ftXonXoff;
    return ftNone;
}

QString FcTypeToStr(TFcType AValue) {
    switch (AValue) {
    case ftRtcCts:
        return QStringLiteral("FC");
    case ftXonXoff:
        return QStringLiteral("FCR");
    case ftNone:
        break;
    }
    return QStringLiteral("NFC");
}

quint32 ReadIntervalForBaud(quint32 ABaudRate) {
    if (ABaudRate > 20000)
        return 20;
    if (ABaudRate <= 1200)
        return 250;
    // 265 - 0.01223 x baud, rounded up, in integers to avoid binary fractions.
    const qint64 scaled = 26500000 - qint64(1223) * ABaudRate;
    // Worked example at 9600 baud: 26500000 - 1223 × 9600 = 14759200; adding 99999 and dividing by
    // 100000 gives 148 ms, the ceiling of 147.592.
    return quint32((scaled + 99999) / 100000);
}

// For example, " 115200 " is trimmed and accepted, while "+9600", "9600.0" and "49" each give 0.
quint32 BaudRateFromText(const QString& AsText) {
    const QString t = AsText.trimmed();
    // Digits only: no sign, no "0x", no exponent.
    if (t.isEmpty() || t.size() > 10 || !std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
        return 0;
    bool ok = false;
    // Ten digits at most always fit in qulonglong, so the range check below sees the full value.
    const qulonglong v = t.toULongLong(&ok);
    return ok && v >= MIN_BAUD_RATE && v <= MAX_BAUD_RATE ? quint32(v) : 0;
}

// Flow is handled after the switch, so any AWhich the cases do not name also yields the flow text.
QString SerialSettingText(const TrOpenCom& ACom, TSerialSetting AWhich) {
    switch (AWhich) {
    case TSerialSetting::Port:
        return ACom.sComName;
    case TSerialSetting::Baud:
        return QString::number(ACom.BaudRate);
    case TSerialSetting::Parity:
        return ParityToStr(ACom.Parity);
    case TSerialSetting::DataBits:
        return ByteSizeToStr(ACom.ByteSize);
    case TSerialSetting::StopBits:
        return StopBitsToStr(ACom.StopBits);
    case TSerialSetting::Flow:
        break;
    }
    return FcTypeToStr(ACom.FcType);
}

QString SerialSettingLabel(TSerialSetting AWhich) {
    switch (AWhich) {
    case TSerialSetting::Port:
        return GetResString(resCptSerialPort);
    case TSerialSetting::Baud:
        return GetResString(resCptSerialBaud);
    case TSerialSetting::Parity:
        return GetResString(resCptSerialParity);
    case TSerialSetting::DataBits:
        return GetResString(resCptSerialDataBits);
    case TSerialSetting::StopBits:
        return GetResString(resCptSerialStopBits);
    case TSerialSetting::Flow:
        break;
    }
    // Only the flow label goes through simplified(), which trims it and collapses runs of
    // whitespace.
    return GetResString(resCptSerialFlow).simplified();
}

TrOpenCom SerialSettingsFromTexts(const TSerialTexts& ATexts, const TrOpenCom& AInForce,
                                  QList<TSerialRefusal>* ARefused) {
    // Starting from a copy lets each refused text leave its setting as it was;
    // iReadIntervalTimeout is always carried over.
    TrOpenCom out = AInForce;
    // ARefused may be null; refusals are then dropped without a report.
    const auto refuse = [&](TSerialSetting AWhich, const QString& AsTyped, const QString& AsWhy) {
        if (ARefused)
            ARefused->append({AWhich, AsTyped, AsWhy});
    };
    const QString notOffered = GetResString(resSerialNotOffered);
    // No name given (a first start): the port in force stays, nothing is refused.
    if (const QString port = ATexts.sPort.trimmed(); !port.isEmpty())
        out.sComName = port;
    if (const quint32 baud = BaudRateFromText(ATexts.sBaud))
        out.BaudRate = baud;
    else
        refuse(TSerialSetting::Baud, ATexts.sBaud,
               GetResString(resSerialBaudRange).arg(MIN_BAUD_RATE).arg(MAX_BAUD_RATE));
    // Unlike the port and baud texts, these texts are not trimmed before lookup.
    if (const int p = StrToParity(ATexts.sParity); p >= 0)
        out.Parity = TParity(p);
    else
        refuse(TSerialSetting::Parity, ATexts.sParity, notOffered);
    if (const int b = StrToByteSize(ATexts.sDataBits); b >= 0)
        out.ByteSize = TByteSize(b);
    else
        refuse(TSerialSetting::DataBits, ATexts.sDataBits, notOffered);
    if (const int s = StrToStopBits(ATexts.sStopBits); s >= 0)
        out.StopBits = TStopBits(s);
    else
        refuse(TSerialSetting::StopBits, ATexts.sStopBits, notOffered);
    // A flow text is accepted only if converting it to a type and back gives the same text, so
    // only "FC", "FCR" or "NFC" pass. For example, "fc" becomes ftNone, prints as "NFC", does not
    // match, and is refused.
    if (FcTypeToStr(StrToFcType(ATexts.sFlow)) == ATexts.sFlow)
        out.FcType = StrToFcType(ATexts.sFlow);
    else
        refuse(TSerialSetting::Flow, ATexts.sFlow, notOffered);
    return out;
}

// A port change returns at once with Changed empty, because reopening applies every setting.
// Otherwise settings are compared by bar text, so iReadIntervalTimeout never counts; 9600 to 19200
// baud alone gives Changed = {Baud}.
TSerialChange PlanSerialChange(const TrOpenCom& AInForce, const TrOpenCom& AWanted) {
    TSerialChange c;
    if (AWanted.sComName != AInForce.sComName) {
        // The new port opens with every wanted setting.
        c.bReopen = true;
        return c;
    }
    for (TSerialSetting s : {TSerialSetting::Baud, TSerialSetting::Parity, TSerialSetting::DataBits,
                             TSerialSetting::StopBits, TSerialSetting::Flow})
        if (SerialSettingText(AInForce, s) != SerialSettingText(AWanted, s))
            c.Changed << s;
    return c;
}
