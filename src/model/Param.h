#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Value indexes shared by TOdrParam and TOdrParams.
constexpr int PARAM_VALUE_DEF = -1;
constexpr int PARAM_VALUE_QUERIED = 0;
constexpr int PARAM_VALUE_CHANGED = 1;

// One positional parameter of a catalogue command: its description and its default,
// queried and changed values.
class TOdrParam {
public:
    QString sParamOwnCmd() const { return FsParamOwnCmd; }
    void setSParamOwnCmd(const QString& v) { FsParamOwnCmd = v; }
    QString sParamType() const { return FsParamType; }
    void setSParamType(const QString& v) { FsParamType = v; }
    QString sParamName() const { return FsParamName; }
    void setSParamName(const QString& v) { FsParamName = v; }
    QString sParamCaption() const { return FsParamCaption; }
    void setSParamCaption(const QString& v) { FsParamCaption = v; }
    QString sParamHint() const { return FsParamHint; }
    void setSParamHint(const QString& v) { FsParamHint = v; }
    QString sParamOptional() const { return FsParamOptional; }
    void setSParamOptional(const QString& v) { FsParamOptional = v; }

    // Index -1 default, 0 queried, 1 changed; reading another index gives the default,
    // writing another index does nothing.
    QString GetParamValue(int Index) const;
    void SetParamValue(int Index, const QString& Value);

    QString sParamDef() const { return GetParamValue(PARAM_VALUE_DEF); }
    void setSParamDef(const QString& v) { SetParamValue(PARAM_VALUE_DEF, v); }
    QString sParamQueried() const { return GetParamValue(PARAM_VALUE_QUERIED); }
    void setSParamQueried(const QString& v) { SetParamValue(PARAM_VALUE_QUERIED, v); }
    QString sParamChanged() const { return GetParamValue(PARAM_VALUE_CHANGED); }
    void setSParamChanged(const QString& v) { SetParamValue(PARAM_VALUE_CHANGED, v); }

    // Queried and changed values differ (case-sensitive).
    bool bIsChanged() const;

private:
    QString FsParamOwnCmd;
    QString FsParamType;
    QString FsParamName;
    QString FsParamCaption;
    QString FsParamHint;
    QString FsParamOptional;
    QString FsParamDef;
    QString FsParamQueried;
    QString FsParamChanged;
};

// The ordered parameters of one command; position = position in the AT value list.
class TOdrParams {
public:
    TOdrParams() = default;
    TOdrParams(const TOdrParams&) = delete;
    TOdrParams& operator=(const TOdrParams&) = delete;

    TOdrParam* Add();
    // nullptr outside 0 .. Count() - 1.
    TOdrParam* GetItem(int Index) const;
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }

    // Joins value Index of every parameter into AT value text: a value with a blank, a
    // control character, a comma or a double quote is quoted with its quotes doubled; a
    // single empty value gives "".
    QString GetParamsValue(int Index) const;
    // Exact inverse of GetParamsValue: every comma outside quotes separates a field, fields
    // keep their positions, a field opening with a double quote is unquoted. The empty text
    // changes nothing; surplus fields are ignored, missing ones leave parameters unchanged.
    void SetParamsValue(int Index, const QString& Value);

    QString sParamsDef() const { return GetParamsValue(PARAM_VALUE_DEF); }
    void setSParamsDef(const QString& v) { SetParamsValue(PARAM_VALUE_DEF, v); }
    QString sParamsQueried() const { return GetParamsValue(PARAM_VALUE_QUERIED); }
    void setSParamsQueried(const QString& v) { SetParamsValue(PARAM_VALUE_QUERIED, v); }
    QString sParamsChanged() const { return GetParamsValue(PARAM_VALUE_CHANGED); }
    void setSParamsChanged(const QString& v) { SetParamsValue(PARAM_VALUE_CHANGED, v); }

    bool bIsParamsChanged() const;

    // One value as GetParamsValue writes it, and the fields of a value text as
    // SetParamsValue reads them.
    static QString QuoteParamValue(const QString& AsValue);
    static QStringList SplitParamsValue(const QString& AsText);

private:
    std::vector<std::unique_ptr<TOdrParam>> FItems;
};
