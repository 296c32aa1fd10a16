#pragma once

#include <QString>

// Texts the operator sends as they stand: macro texts and the send box.

// "[0d]" becomes CR, then "[0a]" becomes LF, every occurrence, any letter case.
QString ExpandLineEndCodes(const QString& AsText);

// The text a perform macro sends: its content with the line-end codes expanded, or
// "AT+<name>\r" when the content is empty.
QString MacroText(const QString& AsPfmName, const QString& AsPfmContent);

// The send box rule: every line break becomes CR LF; then a text that begins with "AT" (any
// case) and ends neither with CR nor with CR LF gets CR LF appended.
QString SendBoxText(const QString& AsText);
