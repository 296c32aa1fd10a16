/*
 * Free helpers for text, hex bytes, integers, MAC and IPv4 text, field splitting, event-loop waits
 * and the local network interfaces. Most stand alone. StrToIntDef and IsIpStr build on
 * StrToIntChecked, IsIpStr also on SplitStr, NormalizeMac on NormalizeMacText and IsMacStr, and
 * WaitUntil on Delay. Delay and WaitUntil run a nested event loop, so other slots of the calling
 * thread can run before they return.
 */
#include "util/ProFun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkInterface>
#include <QTimer>

#include <limits>
#include <stdexcept>

QByteArray ToAnsi(const QString& s) {
    return s.toLocal8Bit();
}

// An empty AsSub is never contained, although QString::contains would say true.
bool IsContainStr(const QString& AsText, const QString& AsSub) {
    return !AsSub.isEmpty() && AsText.contains(AsSub);
}

// Scanning resumes after each hit, so "aaaa" minus "aa" is empty and "aaa" minus "aa" is "a". An
// empty AsSub returns the text unchanged.
QString DelStr(const QString& AsText, const QString& AsSub) {
    if (AsSub.isEmpty())
        return AsText;
    QString out;
    out.reserve(AsText.size());
    qsizetype pos = 0;
    while (true) {
        const qsizetype hit = AsText.indexOf(AsSub, pos);
        if (hit < 0)
            break;
        out += QStringView(AsText).mid(pos, hit - pos);
        pos = hit + AsSub.size();
    }
    out += QStringView(AsText).mid(pos);
    return out;
}

// Removes entries in list order from the result so far, so one removal can join pieces into a
// match for a later entry: "abc" with {"b", "ac"} gives empty.
QString DelStrs(const QString& AsText, const QStringList& AsSubs) {
    QString s = AsText;
    for (const QString& sub : AsSubs)
        s = DelStr(s, sub);
    return s;
}

// Compares the local 8-bit forms; an empty prefix always matches.
bool IsStartWith(const QString& AsText, const QString& AsPrefix) {
    return ToAnsi(AsText).startsWith(ToAnsi(AsPrefix));
}

bool IsEndWith(const QString& AsText, const QString& AsSuffix) {
    return ToAnsi(AsText).endsWith(ToAnsi(AsSuffix));
}

QString BufToStr(const unsigned char* ABuf, int ALen) {
    QString s;
    if (!ABuf || ALen <= 0)
        return s;
    s.reserve(ALen);
    for (int i = 0; i < ALen; ++i)
        s += ABuf[i] < 128 ? QChar(ABuf[i]) : QChar(QChar::ReplacementCharacter);
    return s;
}

// The separator follows every byte, the last one too: {0x1F, 0xA0} with " " gives "1F A0 ".
QString BufToHexStr(const unsigned char* ABuf, int ALen, const QString& AsSep) {
    static const char digits[] = "0123456789ABCDEF";
    QString s;
    if (!ABuf || ALen <= 0)
        return s;
    s.reserve(ALen * (2 + AsSep.size()));
    for (int i = 0; i < ALen; ++i) {
        s += QChar(digits[ABuf[i] >> 4]);
        s += QChar(digits[ABuf[i] & 0xF]);
        s += AsSep;
    }
    return s;
}

QString BytesToHexStr(const QByteArray& ABytes, const QString& AsSep) {
    return BufToHexStr(reinterpret_cast<const unsigned char*>(ABytes.constData()), int(ABytes.size()), AsSep);
}

QByteArray HexStrToBytes(const QString& AsHex) {
    QString s = AsHex;
    // Only spaces are removed, and pairs count from the start of what is left, so "0A 1f" gives
    // 0x0A, 0x1F.
    s.remove(QChar(' '));
    const qsizetype n = s.size() / 2;
    QByteArray out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        bool ok = false;
        const QString pair = s.mid(2 * i, 2);
        // Only pairs of letters and digits reach toUInt, which then rejects letters beyond F. Any
        // other pair fails because ok stays false.
        const bool hexDigits =
            pair.size() == 2 && pair.at(0).isLetterOrNumber() && pair.at(1).isLetterOrNumber();
        const uint v = hexDigits ? pair.toUInt(&ok, 16) : 0;
        if (!ok)
            throw std::invalid_argument(
                QStringLiteral("'%1' is not a valid hexadecimal text").arg(AsHex).toStdString());
        out.append(char(v));
    }
    return out;
}

bool IsMacStr(const QString& AsText, const QString& AsPrefix) {
    // AsPrefix is matched exactly as written, so a lower-case prefix does not match an upper-case
    // MAC.
    if (AsText.size() != 12 || !IsStartWith(AsText, AsPrefix))
        return false;
    for (QChar c : AsText)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

QString NormalizeMacText(const QString& AsText) {
    QString mac = AsText.toUpper();
    mac.remove(QLatin1Char(':')).remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    return mac;
}

QString NormalizeMac(const QString& AsText) {
    const QString mac = NormalizeMacText(AsText.trimmed());
    return IsMacStr(mac) ? mac : QString();
}

// Examples: "  -$1F" gives -31, "0x10" gives 16 and "$FFFFFFFF" gives -1. Trailing blanks and
// empty text fail, as does a sign or hex prefix with no digits after it.
bool StrToIntChecked(const QString& AsText, int& AiValue) {
    qsizetype i = 0;
    const qsizetype n = AsText.size();
    while (i < n && AsText.at(i) == ' ')
        ++i;
    bool neg = false;
    if (i < n && (AsText.at(i) == '+' || AsText.at(i) == '-')) {
        neg = AsText.at(i) == '-';
        ++i;
    }
    int base = 10;
    if (i < n && AsText.at(i) == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && AsText.at(i) == '0' && (AsText.at(i + 1) == 'x' || AsText.at(i + 1) == 'X')) {
        base = 16;
        i += 2;
    } else if (i < n && (AsText.at(i) == 'x' || AsText.at(i) == 'X')) {
        base = 16;
        ++i;
    }
    if (i >= n)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const QChar c = AsText.at(i);
        int d;
        if (c >= '0' && c <= '9')
            d = c.unicode() - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c.unicode() - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c.unicode() - 'A' + 10;
        else
            return false;
        v = v * base + d;
        // Hex may use the full 32 bits (as two's complement), decimal only the signed range.
        if (v > (base == 16 ? qint64(0xFFFFFFFF) : qint64(std::numeric_limits<int>::max()) + (neg ? 1 : 0)))
            return false;
    }
    // Hex above INT_MAX is read as two's complement: $80000000 becomes -2147483648.
    if (base == 16 && v > std::numeric_limits<int>::max())
        v = v - (qint64(1) << 32);
    AiValue = int(neg ? -v : v);
    return true;
}

int StrToIntDef(const QString& AsText, int AiDefault) {
    int v = 0;
    return StrToIntChecked(AsText, v) ? v : AiDefault;
}

bool IsIpStr(const QString& AsText) {
    const QStringList parts = SplitStr(AsText, '.');
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        int v = 0;
        if (!StrToIntChecked(p, v) || v < 0 || v > 255)
            return false;
    }
    return true;
}

QStringList SplitStr(const QString& AsText, QChar ASep) {
    QStringList out;
    const qsizetype n = AsText.size();
    qsizetype i = 0;
    while (i < n) {
        // Line breaks before a field are skipped, so CR LF between two lines makes no empty field.
        while (i < n && (AsText.at(i) == '\r' || AsText.at(i) == '\n'))
            ++i;
        QString field;
        while (i < n) {
            const QChar c = AsText.at(i);
            if (c == ASep || c == '\r' || c == '\n')
                break;
            // A quote runs to the next copy of the same character, or to the end when there is
            // none, and both quotes stay in the field: a,'b,c',d gives a, 'b,c' and d.
            if (c == '\'' || c == '"') {
                const qsizetype close = AsText.indexOf(c, i + 1);
                const qsizetype end = close < 0 ? n : close + 1;
                field += QStringView(AsText).mid(i, end - i);
                i = end;
                continue;
            }
            field += c;
            ++i;
        }
        if (!field.isEmpty())
            out << field;
        // Steps over the separator or line break that ended the field.
        if (i < n)
            ++i; // the separator
    }
    return out;
}

QStringList SplitByComma(const QString& AsText) {
    return SplitStr(AsText, ',');
}

void Delay(int AiMs) {
    if (AiMs <= 0)
        return;
    QEventLoop loop;
    // PreciseTimer keeps the wait close to AiMs; quit ends the nested loop started on the next
    // line.
    QTimer::singleShot(AiMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

bool WaitUntil(const std::function<bool()>& ACond, int AiMs) {
    QElapsedTimer t;
    t.start();
    while (!ACond()) {
        const qint64 left = AiMs - t.elapsed();
        if (left <= 0)
            return ACond();
        // Polls at most every 10 ms and never sleeps past the deadline; ACond is checked once more
        // after the time is up.
        Delay(int(qMin<qint64>(left, 10)));
    }
    return true;
}

int GetLocalIpList(QStringList& AList) {
    QStringList found;
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& ifc : ifaces) {
        const auto f = ifc.flags();
        // Skips interfaces that are down or loopback, and loopback addresses on other interfaces
        // as well.
        if (!(f & QNetworkInterface::IsUp) || (f & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : ifc.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                found << a.toString();
        }
    }
    AList = found;
    return int(AList.size());
}

QHash<int, int> InterfaceBindingMap(const QStringList& AIps) {
    QHash<int, int> map;
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& ifc : ifaces)
        for (const QNetworkAddressEntry& e : ifc.addressEntries()) {
            const int idx = int(AIps.indexOf(e.ip().toString()));
            // The first matching address of an interface wins: if interface 3 holds AIps[1] and
            // then AIps[0], it maps to 1.
            if (idx >= 0 && !map.contains(ifc.index()))
                map.insert(ifc.index(), idx);
        }
    return map;
}

void GetFileList(QStringList& AList, const QString& AsPathMask) {
    const qsizetype cut = AsPathMask.lastIndexOf('/');
    const QString dirPart = cut < 0 ? QString() : AsPathMask.left(cut + 1);
    const QString mask = AsPathMask.mid(cut + 1);
    const QDir dir(dirPart.isEmpty() ? QStringLiteral(".") : dirPart);
    if (!dir.exists()) {
        AList.clear();
        return;
    }
    QStringList out;
    const QStringList names =
        dir.entryList(QStringList{mask}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names)
        out << dirPart + name;
    AList = out;
}

QString EscapeControls(const QString& AsText) {
    QString out;
    out.reserve(AsText.size());
    for (const QChar c : AsText) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
