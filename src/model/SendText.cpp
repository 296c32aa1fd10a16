#include "model/SendText.h"

#include "model/Order.h"

QString ExpandLineEndCodes(const QString& AsText) {
    QString out = AsText;
    out.replace(QStringLiteral("[0d]"), QStringLiteral("\r"), Qt::CaseInsensitive);
    out.replace(QStringLiteral("[0a]"), QStringLiteral("\n"), Qt::CaseInsensitive);
    return out;
}

QString MacroText(const QString& AsPfmName, const QString& AsPfmContent) {
    if (AsPfmContent.isEmpty())
        return TManagerOrder::EncodeToSend(AsPfmName);
    return ExpandLineEndCodes(AsPfmContent);
}

QString SendBoxText(const QString& AsText) {
    if (AsText.toUpper().startsWith(QLatin1String("AT")) && !AsText.endsWith(QLatin1Char('\r')) &&
        !AsText.endsWith(QLatin1String("\r\n")))
        return AsText + QStringLiteral("\r\n");
    return AsText;
}
