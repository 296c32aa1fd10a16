#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

// A row of step items separated by ">", each with a caption and, after a failure, the error
// mark in front of it (the upgrade dialog's path bar).
class TStepBar : public QWidget {
    Q_OBJECT
public:
    explicit TStepBar(int AiCount, QWidget* AParent = nullptr);

    int count() const { return int(FItems.size()); }
    QString caption(int AiIndex) const { return FItems.value(AiIndex).sCaption; }
    bool hasErrorMark(int AiIndex) const { return FItems.value(AiIndex).bError; }
    void setItem(int AiIndex, const QString& AsCaption, bool AbError);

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
    };
    QList<TItem> FItems;
};
