#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and wraps to a new line where the width ends.
class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget* AParent = nullptr, int AiSpacing = 4);
    ~TFlowLayout() override;

    // While off, the items stay on one line.
    void SetWrap(bool AbWrap);
    bool Wrap() const { return FbWrap; }

    void addItem(QLayoutItem* AItem) override;
    int count() const override { return int(FItems.size()); }
    QLayoutItem* itemAt(int AIndex) const override { return FItems.value(AIndex); }
    QLayoutItem* takeAt(int AIndex) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int AiWidth) const override { return DoLayout(QRect(0, 0, AiWidth, 0), true); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& ARect) override;

private:
    int DoLayout(const QRect& ARect, bool AbTestOnly) const;
    QList<QLayoutItem*> FItems;
    bool FbWrap = true;
};
