#pragma once

#include <QAbstractTableModel>
#include <QMetaProperty>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

// The properties of one object, from its meta-object (QObject's first), with their current
// values; writable properties of the types below can be edited. An object that goes away
// empties the model.
class TPropModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colValue, colCount };
    // The property behind a row, for the delegate.
    static constexpr int PropertyIndexRole = Qt::UserRole + 1;

    explicit TPropModel(QObject* AParent = nullptr);
    void SetObject(QObject* AObject);
    QObject* Object() const { return FObject; }
    QMetaProperty Property(int AiRow) const;
    // -1 when the object has no such property.
    int RowOf(const QString& AsName) const;
    // Reads every value again.
    void Refresh();

    // Types with an editor: bool, integers, floating point, text, enumerations and flags,
    // colours, fonts, sizes, points and rectangles (the last five as text).
    static bool IsEditableType(const QMetaProperty& AProp);
    static QString ValueText(const QMetaProperty& AProp, const QVariant& AValue);
    // The text form back to a value of the property's type; an invalid value when the text
    // does not fit.
    static QVariant ValueFromText(const QMetaProperty& AProp, const QString& AsText);

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int AiRole) const override;
    QVariant headerData(int AiSection, Qt::Orientation AOrientation, int AiRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int AiRole) override;

private:
    QPointer<QObject> FObject;
    QList<int> FProps; // meta-object property indexes, in meta-object order
};

// Editors by type: a check list for bool, spin boxes for numbers, a list of names for an
// enumeration, a line for everything else.
class TPropDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                          const QModelIndex& AIndex) const override;
    void setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const override;
    void setModelData(QWidget* AEditor, QAbstractItemModel* AModel, const QModelIndex& AIndex) const override;
};

// The inspector: property names (134 pixels wide) and values.
class TPropInspector : public QTableView {
    Q_OBJECT
public:
    explicit TPropInspector(QWidget* AParent = nullptr);
    void Inspect(QObject* AObject);
    QObject* InspectedObject() const { return FModel->Object(); }
    TPropModel* Model() const { return FModel; }

private:
    TPropModel* FModel;
};
