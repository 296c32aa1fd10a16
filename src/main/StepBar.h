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
    QList<TItem> FItems;
};
