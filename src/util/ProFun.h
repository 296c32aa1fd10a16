#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Free text, hex, address and wait routines shared by every part of the program.
// Comparisons are exact and case-sensitive. The "ANSI form" of a text is its local
// 8-bit encoding (UTF-8 here), so every character is representable.

QByteArray ToAnsi(const QString& s);

bool IsContainStr(const QString& AsText, const QString& AsSub);
// Removes every occurrence in one left-to-right pass without overlaps.
QString DelStr(const QString& AsText, const QString& AsSub);
QString DelStrs(const QString& AsText, const QStringList& AsSubs);
bool IsStartWith(const QString& AsText, const QString& AsPrefix);
bool IsEndWith(const QString& AsText, const QString& AsSuffix);

// Exactly ALen characters, each byte converted on its own (bytes above 127 give U+FFFD).
QString BufToStr(const unsigned char* ABuf, int ALen);
QString BufToHexStr(const unsigned char* ABuf, int ALen, const QString& AsSep);
QString BytesToHexStr(const QByteArray& ABytes, const QString& AsSep);
// Text from the network for a log line: control characters (line breaks included) become
// \xNN, a backslash \\, so a sender cannot forge or split log lines.
QString EscapeControls(const QString& AsText);
// Throws std::invalid_argument naming the text when a pair is not hexadecimal.
QByteArray HexStrToBytes(const QString& AsHex);

bool IsMacStr(const QString& AsText, const QString& AsPrefix = QString());
// A typed MAC as the programs take it: upper case, without ":", "-" and spaces
// ("02:a0-b1 c2d3e4" -> "02A0B1C2D3E4"); IsMacStr tells whether the result is one.
QString NormalizeMacText(const QString& AsText);
bool IsIpStr(const QString& AsText);
// A MAC as typed by a person (colons, dashes or blanks between the digits, any case) in the
// form modules report it: 12 upper-case hex digits; empty when it is no MAC.
QString NormalizeMac(const QString& AsText);

// Integer conversion with the usual config-file rules: leading blanks, optional sign,
// decimal digits or hex after $, x, X, 0x or 0X, nothing after the digits, 32-bit range.
bool StrToIntChecked(const QString& AsText, int& AiValue);
int StrToIntDef(const QString& AsText, int AiDefault);

// Splits at ASep, CR and LF; quotes keep separators inside a field and stay in it;
// empty fields are dropped.
QStringList SplitStr(const QString& AsText, QChar ASep);
QStringList SplitByComma(const QString& AsText);

// Waits about AiMs milliseconds while the calling thread's events keep being handled.
void Delay(int AiMs);
// Handles events until ACond holds or AiMs milliseconds pass; returns ACond().
bool WaitUntil(const std::function<bool()>& ACond, int AiMs);

// IPv4 addresses of the interfaces that are up, loopback left out, in interface order.
// Returns the count; leaves the list untouched when the interfaces cannot be read.
int GetLocalIpList(QStringList& AList);
// For each network interface that holds one of AIps: the position in AIps of the first
// address it holds. Maps a datagram's arriving interface to the socket bound on it.
QHash<int, int> InterfaceBindingMap(const QStringList& AIps);

// Files (not folders) matching the mask of "dir/mask"; list cleared when dir is missing.
void GetFileList(QStringList& AList, const QString& AsPathMask);
