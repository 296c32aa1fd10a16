/*
 * Draws each grid row in two columns and builds the editor for one cell. paint sends column 0 to
 * PaintHeader and column 1 to PaintValues. Both split their area with CellRects, so a command
 * row's cell captions and its values follow the same division rule. PaintValues then hands each
 * part to PaintCell. The public geometry helpers give the grid the same rectangles for hit tests
 * and editor placement that painting uses.
 */
#include "main/GridDelegate.h"

#include "main/GridImages.h"
#include "main/GridModel.h"
#include "main/ParamGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

namespace {
// Horizontal inset in pixels between text and the edge of a header or cell, and between a header
// image and its caption.
constexpr int TEXT_PAD = 4;
const QColor GRID_LINE(205, 205, 205);
const QColor HEADER_BACK(240, 240, 240);
// Value backgrounds chosen by ValueBackground for the query states; a failed query uses plain red
// instead.
const QColor WAIT_BACK(255, 255, 128);
const QColor NO_REPLY_BACK(255, 200, 140);
const QColor NOT_SENT_BACK(215, 215, 215);
const QColor SET_REFUSED_BACK(255, 180, 200);
// Fill of a cell marked as differing from a reference file, drawn over the row's value background.
const QColor GOLDEN_DIFF_BACK(190, 170, 255);
const QColor CATG_TEXT(0, 0, 64);

// Gap between neighbouring cells: a comma's advance plus 6 pixels, room for the comma drawn
// centred in it.
int SeparatorWidth(const QFontMetrics& AFm) {
    return AFm.horizontalAdvance(QLatin1Char(',')) + 6;
}

// Category rows get the header colour across their value column. Command rows take a colour from
// their last query state. The unexecuted and successful states fall to the default branch and keep
// the palette's base colour.
QColor ValueBackground(const TGridRow* ARow, const QPalette& APal) {
    if (!ARow->IsCommand())
        return HEADER_BACK;
    switch (ARow->ValueStyle()) {
    case cxStyleWaitQueryResult:
        return WAIT_BACK;
    case cxStyleQueryResultFailure:
        return Qt::red;
    case cxStyleNoReply:
        return NO_REPLY_BACK;
    case cxStyleNotSent:
        return NOT_SENT_BACK;
    case cxStyleSetRefused:
        return SET_REFUSED_BACK;
    default:
        return APal.color(QPalette::Base);
    }
}
} // namespace

TGridDelegate::TGridDelegate(TcxVerticalGrid* AGrid) : QStyledItemDelegate(AGrid), FGrid(AGrid) {}

// cxStyleImp gives bold 8 pt, cxStyleCatgDef bold 10 pt, and any other style the base font
// unchanged. sizeHint and PaintHeader both call this, so a row's measured height matches the font
// it is drawn in.
QFont TGridDelegate::HeaderFont(const QFont& ABase, TGridHeaderStyle AStyle) {
    QFont f = ABase;
    if (AStyle == cxStyleImp) {
        f.setBold(true);
        f.setPointSize(8);
    } else if (AStyle == cxStyleCatgDef) {
        f.setBold(true);
        f.setPointSize(10);
    }
    return f;
}

// Each cell gets (width - (count - 1) * sep) / count pixels, truncated, and the last cell absorbs
// the remainder. Example: width 100, 3 cells, sep 10 gives avail 80 and w 26, so cells start at x
// 0, 36 and 72 with widths 26, 26 and 28. In a too-narrow area w becomes 0 and the last width is
// clamped at 0. A zero or negative count gives an empty list.
QVector<QRect> TGridDelegate::CellRects(const QRect& AArea, int AiCount, const QFontMetrics& AFm) {
    QVector<QRect> rects;
    if (AiCount <= 0)
        return rects;
    rects.reserve(AiCount);
    const int sep = SeparatorWidth(AFm);
    const int avail = qMax(0, AArea.width() - (AiCount - 1) * sep);
    const int w = avail / AiCount;
    int x = AArea.left();
    for (int i = 0; i < AiCount; ++i) {
        // The last cell takes what the division leaves over.
        const int width = i == AiCount - 1 ? qMax(0, AArea.right() + 1 - x) : w;
        rects << QRect(x, AArea.top(), width, AArea.height());
        x += w + sep;
    }
    return rects;
}

// Shrinks the cell by one pixel on every side. If the cell has an image (iImage >= 0), it also
// skips the image width plus a 2 px gap.
QRect TGridDelegate::CellContentRect(const QRect& ACellRect, const TGridCell& ACell) {
    QRect r = ACellRect.adjusted(1, 1, -1, -1);
    if (ACell.iImage >= 0)
        r.setLeft(r.left() + GRID_IMAGE_SIZE + 2);
    return r;
}

// A radio line is as tall as the larger of the style's radio indicator and the grid font, plus 4
// pixels.
int TGridDelegate::RadioLineHeight() const {
    const QStyle* st = FGrid->style();
    return qMax(st->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, FGrid),
                FGrid->fontMetrics().height()) +
           4;
}

// Options fill two equal columns line by line, starting 2 px below the content top. Option 3, for
// example, sits in the right column of the second line.
QRect TGridDelegate::RadioOptionRect(const QRect& AContent, int AiOption) const {
    const int lh = RadioLineHeight();
    const int colW = AContent.width() / 2;
    return QRect(AContent.left() + (AiOption % 2) * colW, AContent.top() + 2 + (AiOption / 2) * lh, colW, lh);
}

// Tests the option rectangles in order and returns the first one containing APos. Points in the
// gaps or below the last option give -1.
int TGridDelegate::RadioOptionAt(const QRect& AContent, const TGridCell& ACell, const QPoint& APos) const {
    for (int i = 0; i < ACell.Items.size(); ++i)
        if (RadioOptionRect(AContent, i).contains(APos))
            return i;
    return -1;
}

// Every row is at least 26 px high (image plus 2) and at least 8 px taller than the taller of its
// header font and the grid font. In the value column a radio group needs (options + 1) / 2 lines;
// 5 options make 3 lines, so 3 * RadioLineHeight() + 6. The width of 100 is a fixed hint.
QSize TGridDelegate::sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const {
    const TGridRow* row = FGrid->GridModel()->RowOf(AIndex);
    if (!row)
        return QSize();
    const QFontMetrics fm(HeaderFont(AOption.font, row->HeaderStyle()));
    int h = qMax(GRID_IMAGE_SIZE + 2, qMax(fm.height(), FGrid->fontMetrics().height()) + 8);
    if (AIndex.column() == 1)
        for (int i = 0; i < row->CellCount(); ++i) {
            const TGridCell& c = row->Cell(i);
            if (c.Kind == gekRadioGroup)
                h = qMax(h, int((c.Items.size() + 1) / 2) * RadioLineHeight() + 6);
        }
    return QSize(100, h);
}

void TGridDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const {
    const TGridRow* row = FGrid->GridModel()->RowOf(AIndex);
    if (!row)
        return;
    // save and restore keep the helpers' pen, font and brush changes from leaking into the next
    // item the view paints.
    APainter->save();
    if (AIndex.column() == 0)
        PaintHeader(APainter, AOption, row);
    else
        PaintValues(APainter, AOption, row);
    // Grid lines are drawn after the fills so the fills cannot cover them: a bottom line on every
    // row, plus a right border on the header column.
    APainter->setPen(GRID_LINE);
    APainter->drawLine(AOption.rect.bottomLeft(), AOption.rect.bottomRight());
    if (AIndex.column() == 0)
        APainter->drawLine(AOption.rect.topRight(), AOption.rect.bottomRight());
    APainter->restore();
}

void TGridDelegate::PaintHeader(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                const TGridRow* ARow) const {
    APainter->fillRect(AOption.rect, HEADER_BACK);
    QRect r = AOption.rect.adjusted(TEXT_PAD, 0, -TEXT_PAD, 0);
    // A row image outside the image list, such as the default -1, is a null pixmap, and the
    // caption then starts at the left edge.
    const QPixmap img = GridImage(ARow->iImage());
    if (!img.isNull()) {
        APainter->drawPixmap(r.left(), r.top() + (r.height() - GRID_IMAGE_SIZE) / 2, img);
        r.setLeft(r.left() + GRID_IMAGE_SIZE + TEXT_PAD);
    }
    const QFont font = HeaderFont(AOption.font, ARow->HeaderStyle());
    APainter->setFont(font);
    const QFontMetrics fm(font);
    // Important rows get red text and category-definition rows dark blue; all others use the
    // palette's text colour.
    if (ARow->HeaderStyle() == cxStyleImp)
        APainter->setPen(Qt::red);
    else if (ARow->HeaderStyle() == cxStyleCatgDef)
        APainter->setPen(CATG_TEXT);
    else
        APainter->setPen(AOption.palette.color(QPalette::Text));
    // Category rows, and command rows that have no cells yet, show only their caption, elided to
    // the available width.
    if (!ARow->IsCommand() || ARow->CellCount() == 0) {
        APainter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                           fm.elidedText(ARow->sCaption(), Qt::ElideRight, r.width()));
        return;
    }
    // A command row has no caption of its own: its header names its cells, in their places.
    const QVector<QRect> parts = CellRects(r, ARow->CellCount(), fm);
    for (int i = 0; i < parts.size(); ++i) {
        APainter->drawText(parts[i], Qt::AlignLeft | Qt::AlignVCenter,
                           fm.elidedText(ARow->Cell(i).sCaption, Qt::ElideRight, parts[i].width()));
        // Each comma goes in the gap between a cell and its left neighbour, bottom-aligned 2 px
        // above the row's bottom.
        if (i > 0)
            APainter->drawText(QRect(parts[i - 1].right() + 1, r.top(),
                                     parts[i].left() - parts[i - 1].right() - 1, r.height() - 2),
                               Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral(","));
    }
}

void TGridDelegate::PaintValues(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                const TGridRow* ARow) const {
    APainter->fillRect(AOption.rect, ValueBackground(ARow, AOption.palette));
    // Category rows and command rows without cells get only the background.
    if (!ARow->IsCommand() || ARow->CellCount() == 0)
        return;
    APainter->setFont(AOption.font);
    const QFontMetrics fm(AOption.font);
    // The bottom pixel is left out so that cells and their marks do not paint over the row's grid
    // line.
    const QVector<QRect> cells = CellRects(AOption.rect.adjusted(0, 0, 0, -1), ARow->CellCount(), fm);
    for (int i = 0; i < cells.size(); ++i) {
        PaintCell(APainter, AOption, ARow, i, cells[i]);
        if (i > 0) {
            // The pen is reset here because PaintCell may leave the dotted focus pen set.
            APainter->setPen(AOption.palette.color(QPalette::Text));
            APainter->drawText(QRect(cells[i - 1].right() + 1, cells[i].top(),
                                     cells[i].left() - cells[i - 1].right() - 1, cells[i].height() - 2),
                               Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral(","));
        }
    }
}

void TGridDelegate::PaintCell(QPainter* APainter, const QStyleOptionViewItem& AOption, const TGridRow* ARow,
                              int AiCell, const QRect& ARect) const {
    const TGridCell& cell = ARow->Cell(AiCell);
    // The golden mark fills over the row's background, so a difference shows whatever the row's
    // query state is.
    if (cell.bGoldenMark)
        APainter->fillRect(ARect, GOLDEN_DIFF_BACK);
    const QPixmap img = GridImage(cell.iImage);
    if (!img.isNull())
        APainter->drawPixmap(ARect.left() + 1, ARect.top() + (ARect.height() - GRID_IMAGE_SIZE) / 2, img);
    const QRect content = CellContentRect(ARect, cell);
    // The cell counts as focused only when both the grid's current row and its current cell index
    // point at it.
    const bool focused = FGrid->CurrentRow() == ARow && FGrid->CurrentCell() == AiCell;
    QStyle* st = FGrid->style();
    APainter->setPen(AOption.palette.color(QPalette::Text));
    // Each option draws the style's radio indicator at its left, with its text after it, elided to
    // fit.
    if (cell.Kind == gekRadioGroup) {
        const QString value = cell.Value.toString();
        const int ind = st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, FGrid);
        for (int i = 0; i < cell.Items.size(); ++i) {
            const QRect opt = RadioOptionRect(content, i);
            QStyleOptionButton b;
            b.rect = QRect(opt.left() + 2, opt.top() + (opt.height() - ind) / 2, ind, ind);
            b.palette = AOption.palette;
            // An option is on only when the value is not null and the option text equals the
            // value's string. The null check stops a null value, whose string is empty, from
            // turning on an option whose text is empty.
            b.state =
                QStyle::State_Enabled |
                (!cell.Value.isNull() && cell.Items.at(i) == value ? QStyle::State_On : QStyle::State_Off);
            st->drawPrimitive(QStyle::PE_IndicatorRadioButton, &b, APainter, FGrid);
            const QRect text = opt.adjusted(ind + 6, 0, 0, 0);
            APainter->drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter,
                APainter->fontMetrics().elidedText(cell.Items.at(i), Qt::ElideRight, text.width()));
        }
    } else {
        QRect text = content.adjusted(TEXT_PAD, 0, -TEXT_PAD, 0);
        if (focused && cell.Kind == gekComboBox) {
            // The drop-down button shows in the focused cell only.
            const int bw = qMin(16, content.width() / 3);
            QStyleOption a;
            a.rect = QRect(content.right() - bw, content.top() + (content.height() - bw) / 2, bw, bw);
            a.palette = AOption.palette;
            a.state = QStyle::State_Enabled;
            st->drawPrimitive(QStyle::PE_IndicatorArrowDown, &a, APainter, FGrid);
            text.setRight(text.right() - bw);
        }
        APainter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            APainter->fontMetrics().elidedText(cell.Value.toString(), Qt::ElideRight, text.width()));
    }
    // Focus is a 1 px dotted frame in the highlight colour around the whole cell, image included.
    if (focused) {
        APainter->setPen(QPen(AOption.palette.color(QPalette::Highlight), 1, Qt::DotLine));
        APainter->setBrush(Qt::NoBrush);
        APainter->drawRect(ARect.adjusted(0, 0, -1, -1));
    }
}

// Only a combo-box cell gets a combo box. Every other kind, the radio group included, gets a
// frameless line edit holding the value's string. Both widgets are created with AParent as parent.
QWidget* TGridDelegate::CreateCellEditor(QWidget* AParent, const TGridCell& ACell) const {
    const QString value = ACell.Value.toString();
    if (ACell.Kind == gekComboBox) {
        auto* cb = new QComboBox(AParent);
        // Editable with NoInsert: the user can type a value that is not in Items, and confirming
        // it does not add it to the list.
        cb->setEditable(true);
        cb->setInsertPolicy(QComboBox::NoInsert);
        cb->setFrame(false);
        cb->addItems(ACell.Items);
        // Selects the matching entry if there is one. setEditText then puts the exact value in the
        // edit field, even when it is not among the items.
        const int i = cb->findText(value);
        if (i >= 0)
            cb->setCurrentIndex(i);
        cb->setEditText(value);
        return cb;
    }
    auto* le = new QLineEdit(AParent);
    le->setFrame(false);
    le->setText(value);
    return le;
}

// Reads the text from either editor kind. Any other widget, or nullptr, gives an empty string.
QString TGridDelegate::EditorText(const QWidget* AEditor) {
    if (auto* cb = qobject_cast<const QComboBox*>(AEditor))
        return cb->currentText();
    if (auto* le = qobject_cast<const QLineEdit*>(AEditor))
        return le->text();
    return QString();
}
