#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

// A row of step items separated by ">", each with a caption in the colour of its state (not
// reached, under way, done, failed) and, after a failure, the error mark in front of it (the
// upgrade dialog's path bar).
class TStepBar : public QWidget {
    Q_OBJECT
public:
    explicit TStepBar(int AiCount, QWidget* AParent = nullptr);

    int count() const { return int(FItems.size()); }
    QString caption(int AiIndex) const { return FItems.value(AiIndex).sCaption; }
    enum TState { Waiting, Active, Done, Failed };
    bool hasErrorMark(int AiIndex) const { return FItems.value(AiIndex).bError; }
    TState state(int AiIndex) const { return FItems.value(AiIndex).State; }
    // A failed item shows the error mark; without a state, Failed or Waiting by the mark.
    void setItem(int AiIndex, const QString& AsCaption, bool AbError);
    void setItem(int AiIndex, const QString& AsCaption, TState AState);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int AiWidth) const override;
    // Rows the items take at the current width: long captions go on a second row rather than
    // shrink below a readable size or be cut.
    int rowCount() const { return Place(width()).rows; }
    // Every caption is painted whole at the current size (none cut with an ellipsis).
    bool captionsWhole() const;

    // The error mark: a red disc with a white cross.
    static QPixmap ErrorMark(int AiSize);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    struct TItem {
        QString sCaption;
        bool bError = false;
        TState State = Waiting;
    };
    QColor CaptionColor(TState AState) const;
    // Where the items go at a width: the font, each item's row and left edge.
    struct TPlacement {
        QFont font;
        QList<QPoint> at; // x, row
        int rows = 1;
    };
    TPlacement Place(int AiWidth) const;
    QList<TItem> FItems;
};
