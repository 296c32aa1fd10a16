#pragma once

#include <QString>

class TGridRow;
class TcxVerticalGrid;

// True when every row above ARow up to the top level is expanded; ARow's own state does not
// count.
bool GetCmdRowVisiable(const TGridRow* ARow);
// The values of the row's cells in order, joined as AT value text (TOdrParams' rule); empty
// for a row without cells.
QString GetsParamsByGridRow(const TcxVerticalGrid* AGrid, const TGridRow* ARow);
// sParamOwnCmd of the first cell's parameter of a command row; empty otherwise.
QString GetsCmdWordByGridRow(const TGridRow* ARow);
