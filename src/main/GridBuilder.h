#pragma once

#include "model/Device.h"

#include <QString>

#include <functional>

class ISend;
class TDmDatabase;
class TcxVerticalGrid;

// Caption of a category row (key: its row name) or of a cell (key: command row name, "-",
// parameter name) in the interface language; an empty function keeps the catalogue caption.
using TCaptionTranslator = std::function<QString(const QString& AsKey, const QString& AsCaption)>;

// Rebuilds the grid for ADev: the selected-devices row, the device row, the catalogue's
// categories as a tree below it and one row per query order of ADev's order list (filled by
// the caller). Without a device the grid stays empty.
void BuildGridByDev(TcxVerticalGrid* AGrid, ISend* ASend, TDmDatabase* ADb, const TDevicePtr& ADev,
                    const TCaptionTranslator& ATranslate);
// Captions of the rows present after a language switch: the device row and the categories
// and cells from the catalogue captions through ATranslate. Values and states stay.
void RecaptionGrid(TcxVerticalGrid* AGrid, TDmDatabase* ADb, const TCaptionTranslator& ATranslate);
// Creates or updates the selected-devices row at the top; returns the number of selected
// devices.
int RefreshDevsRow(TcxVerticalGrid* AGrid, ISend* ASend);
