#pragma once

#include <QString>
#include <QStringList>

// The entries of a comma text as the catalogue writes choice lists: an entry ends at a comma,
// a blank or a control character; blanks between entries are skipped and a comma after them
// separates only once; an entry opening with a double quote runs to its closing quote (a
// doubled quote inside stands for one); an empty entry between two commas, or after a comma
// that ends the text, is kept.
QStringList CommaTextEntries(const QString& AsText);
