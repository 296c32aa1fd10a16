/*
 * Holds the three value slots of each parameter and converts between those values and one
 * comma-separated AT value text. TOdrParam selects its default, queried or changed slot by index.
 * TOdrParams joins one slot of all its parameters through QuoteParamValue. SplitParamsValue reads
 * such text back into fields, which SetParamsValue hands to the parameters by position.
 */
#include "model/Param.h"

#include <QStringList>

// Any index other than 0 or 1 reads the default slot, so both -1 and 7 return it.
QString TOdrParam::GetParamValue(int Index) const {
    switch (Index) {
    case PARAM_VALUE_QUERIED:
        return FsParamQueried;
    case PARAM_VALUE_CHANGED:
        return FsParamChanged;
    default:
        return FsParamDef;
    }
}

void TOdrParam::SetParamValue(int Index, const QString& Value) {
    switch (Index) {
    case PARAM_VALUE_DEF:
        FsParamDef = Value;
        break;
    case PARAM_VALUE_QUERIED:
        FsParamQueried = Value;
        break;
    case PARAM_VALUE_CHANGED:
        FsParamChanged = Value;
        break;
    default:
        break;
    }
}

// An exact comparison: a queried "on" and a changed "ON" count as a change.
bool TOdrParam::bIsChanged() const {
    return FsParamQueried != FsParamChanged;
}

// The list owns each parameter; the returned pointer stays valid until Clear or the list's
// destruction.
TOdrParam* TOdrParams::Add() {
    FItems.push_back(std::make_unique<TOdrParam>());
    return FItems.back().get();
}

TOdrParam* TOdrParams::GetItem(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[size_t(Index)].get();
}

QString TOdrParams::QuoteParamValue(const QString& AsValue) {
    bool needsQuotes = false;
    for (QChar c : AsValue) {
        const ushort u = c.unicode();
        // Code units 1 to 31, a blank, a comma or a quote force quoting; code unit 0 does not.
        if ((u >= 1 && u <= 31) || u == ' ' || u == ',' || u == '"') {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return AsValue;
    QString out;
    out.reserve(AsValue.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : AsValue) {
        // Quotes inside are doubled, so ab"c becomes "ab""c" and a,b becomes "a,b".
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString TOdrParams::GetParamsValue(int Index) const {
    if (FItems.empty())
        return QString();
    // A lone empty value gives "" so the text is not empty. Two empty values give just ",".
    if (FItems.size() == 1 && FItems.front()->GetParamValue(Index).isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QuoteParamValue(FItems[i]->GetParamValue(Index));
    }
    return out;
}

QStringList TOdrParams::SplitParamsValue(const QString& AsText) {
    QStringList fields;
    if (AsText.isEmpty())
        return fields;
    const qsizetype n = AsText.size();
    qsizetype i = 0;
    while (true) {
        QString field;
        // Inside quotes, a doubled quote yields one quote and a single quote ends the field; an
        // unclosed quote runs to the end of the text.
        if (i < n && AsText.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                const QChar c = AsText.at(i++);
                if (c != QLatin1Char('"')) {
                    field += c;
                } else if (i < n && AsText.at(i) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    break;
                }
            }
        }
        // Text after a closing quote (never written by GetParamsValue) is kept as it stands.
        while (i < n && AsText.at(i) != QLatin1Char(','))
            field += AsText.at(i++);
        // For example, "a,b",c gives the fields a,b and c; x, gives x and an empty field.
        fields << field;
        if (i >= n)
            break;
        ++i; // the comma; a trailing one opens a last, empty field
    }
    return fields;
}

void TOdrParams::SetParamsValue(int Index, const QString& Value) {
    const QStringList fields = SplitParamsValue(Value);
    // Only the first min(fields, parameters) are set: three fields with two parameters leave the
    // third field unused.
    const qsizetype n = qMin<qsizetype>(fields.size(), qsizetype(FItems.size()));
    for (qsizetype p = 0; p < n; ++p)
        FItems[size_t(p)]->SetParamValue(Index, fields.at(p));
}

// One changed parameter marks the whole list changed; an empty list is never changed.
bool TOdrParams::bIsParamsChanged() const {
    for (const auto& item : FItems)
        if (item->bIsChanged())
            return true;
    return false;
}
