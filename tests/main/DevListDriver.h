#pragma once

#include "main/DevListView.h"

#include <QHeaderView>
#include <QtTest>

// The left edge of column AiColumn plus a few pixels, in viewport coordinates.
inline int DevColumnX(TcxListView* AList, int AiColumn) {
    return AList->header()->sectionViewportPosition(AiColumn) + 4;
}

// A mouse click on row AiRow of the device list, in column AiColumn.
inline void ClickDevRow(TcxListView* AList, int AiRow, int AiColumn,
                        Qt::MouseButton AButton = Qt::LeftButton) {
    const QRect r = AList->visualItemRect(AList->topLevelItem(AiRow));
    QTest::mouseClick(AList->viewport(), AButton, {}, QPoint(DevColumnX(AList, AiColumn), r.center().y()));
}
