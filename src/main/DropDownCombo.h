#pragma once

#include <QComboBox>

// A combo that announces when its list is about to drop down, so the list can be refilled.
class TDropDownCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override {
        emit dropDown();
        QComboBox::showPopup();
    }
signals:
    void dropDown();
};
