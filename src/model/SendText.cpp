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
    // Modules end a command at CR: every line break of the box is a CR LF on the wire.
    QString text = AsText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (text.toUpper().startsWith(QLatin1String("AT")) && !text.endsWith(QLatin1Char('\r')) &&
        !text.endsWith(QLatin1String("\r\n")))
        return text + QStringLiteral("\r\n");
    return text;
}
