/*
 * Shows the properties of one QObject as two-column rows of name and value, and lets them be
 * edited. TPropModel holds one row per meta-property index of the inspected object and reads each
 * value live on every data request. It converts values to display text with ValueText and parses
 * typed text back with ValueFromText. TPropDelegate picks an editor by property type and hands its
 * value to setData, which writes the property and refreshes the value column. TPropInspector wires
 * the model and the delegate into a table view, and Inspect switches the object.
 */
#include "main/PropInspector.h"

#include <QColor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QSpinBox>

#include <limits>

namespace {
constexpr int NAME_COLUMN_WIDTH = 134;
// Long values (a log text) are cut in the list; the editor gets them whole.
constexpr int MAX_SHOWN_CHARS = 200;

// Splits on runs of whitespace, commas, 'x' or '×'. For example "10 x 20" with a count of 2 gives
// [10, 20] and ok. "10,20,30" gives three numbers and not ok, so callers index the list only when
// ok.
QList<int> Numbers(const QString& AsText, int AiCount, bool* AbOk) {
    QList<int> out;
    const QStringList parts =
        AsText.split(QRegularExpression(QStringLiteral("[\\s,x×]+")), Qt::SkipEmptyParts);
    *AbOk = parts.size() == AiCount;
    for (const QString& p : parts) {
        bool ok = false;
        out << p.toInt(&ok);
        *AbOk = *AbOk && ok;
    }
    return out;
}

bool IsIntegerType(int AiType) {
    switch (AiType) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}
} // namespace

TPropModel::TPropModel(QObject* AParent) : QAbstractTableModel(AParent) {}

void TPropModel::SetObject(QObject* AObject) {
    // The reset wraps the whole swap so that views never see rows of one object paired with
    // another object.
    beginResetModel();
    if (FObject)
        disconnect(FObject, &QObject::destroyed, this, nullptr);
    FObject = AObject;
    FProps.clear();
    if (AObject) {
        const QMetaObject* mo = AObject->metaObject();
        // propertyCount includes inherited properties, so the rows start with QObject's own, such
        // as objectName.
        for (int i = 0; i < mo->propertyCount(); ++i)
            FProps << i;
        // Once the inspected object is destroyed the model empties itself, so no row reads a
        // deleted object.
        connect(AObject, &QObject::destroyed, this, [this] { SetObject(nullptr); });
    }
    endResetModel();
}

QMetaProperty TPropModel::Property(int AiRow) const {
    // An invalid QMetaProperty marks no object or an out-of-range row; callers test isValid.
    if (!FObject || AiRow < 0 || AiRow >= FProps.size())
        return QMetaProperty();
    return FObject->metaObject()->property(FProps[AiRow]);
}

int TPropModel::RowOf(const QString& AsName) const {
    for (int r = 0; r < FProps.size(); ++r)
        if (QLatin1String(Property(r).name()) == AsName)
            return r;
    return -1;
}

void TPropModel::Refresh() {
    // Only the value column is announced, since names never change while the object stays the
    // same.
    if (!FProps.isEmpty())
        emit dataChanged(index(0, colValue), index(int(FProps.size()) - 1, colValue));
}

bool TPropModel::IsEditableType(const QMetaProperty& AProp) {
    if (AProp.isEnumType())
        return true;
    const int t = AProp.metaType().id();
    switch (t) {
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QColor:
    case QMetaType::QFont:
    case QMetaType::QSize:
    case QMetaType::QPoint:
    case QMetaType::QRect:
        return true;
    default:
        return IsIntegerType(t);
    }
}

QString TPropModel::ValueText(const QMetaProperty& AProp, const QVariant& AValue) {
    if (AProp.isEnumType()) {
        const QMetaEnum e = AProp.enumerator();
        const int v = AValue.toInt();
        // A flag value gives its keys joined by '|'. An enum value without a key gives an empty
        // text.
        return QString::fromLatin1(e.isFlag() ? e.valueToKeys(v) : QByteArray(e.valueToKey(v)));
    }
    switch (AProp.metaType().id()) {
    case QMetaType::Bool:
        return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        // Ten significant digits: 3.14159265358979 shows as "3.141592654".
        return QString::number(AValue.toDouble(), 'g', 10);
    case QMetaType::QColor:
        // Includes alpha, so opaque red shows as "#ffff0000".
        return AValue.value<QColor>().name(QColor::HexArgb);
    case QMetaType::QFont:
        return AValue.value<QFont>().toString();
    case QMetaType::QSize: {
        const QSize s = AValue.toSize();
        return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = AValue.toPoint();
        return QStringLiteral("%1, %2").arg(p.x()).arg(p.y());
    }
    case QMetaType::QRect: {
        const QRect r = AValue.toRect();
        // The "x" and commas are separators for Numbers, so "0, 0, 640 x 480" parses back to the
        // same rect.
        return QStringLiteral("%1, %2, %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    default:
        break;
    }
    if (AValue.canConvert<QString>())
        return AValue.toString();
    // Types with no text form show only their type name in brackets.
    return QStringLiteral("(%1)").arg(QLatin1String(AProp.typeName()));
}

QVariant TPropModel::ValueFromText(const QMetaProperty& AProp, const QString& AsText) {
    // An invalid QVariant means the text could not be parsed, and setData then refuses the write.
    bool ok = false;
    if (AProp.isEnumType()) {
        const QMetaEnum e = AProp.enumerator();
        const QByteArray keys = AsText.trimmed().toLatin1();
        // Flags accept several keys joined by '|'; plain enums accept exactly one key.
        const int v = e.isFlag() ? e.keysToValue(keys.constData(), &ok) : e.keyToValue(keys.constData(), &ok);
        return ok ? QVariant(v) : QVariant();
    }
    const int t = AProp.metaType().id();
    switch (t) {
    case QMetaType::QString:
        // Strings are kept untrimmed; every other type ignores surrounding whitespace.
        return AsText;
    case QMetaType::Bool: {
        const QString s = AsText.trimmed().toLower();
        // Case-insensitive: "TRUE" and "1" both give true.
        if (s == QLatin1String("true") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("0"))
            return false;
        return QVariant();
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = AsText.trimmed().toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    case QMetaType::QColor: {
        const QColor c = QColor::fromString(AsText.trimmed());
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case QMetaType::QFont: {
        QFont f;
        return f.fromString(AsText.trimmed()) ? QVariant(f) : QVariant();
    }
    case QMetaType::QSize: {
        const QList<int> n = Numbers(AsText, 2, &ok);
        return ok ? QVariant(QSize(n[0], n[1])) : QVariant();
    }
    case QMetaType::QPoint: {
        const QList<int> n = Numbers(AsText, 2, &ok);
        return ok ? QVariant(QPoint(n[0], n[1])) : QVariant();
    }
    case QMetaType::QRect: {
        const QList<int> n = Numbers(AsText, 4, &ok);
        return ok ? QVariant(QRect(n[0], n[1], n[2], n[3])) : QVariant();
    }
    default:
        break;
    }
    if (IsIntegerType(t)) {
        const qlonglong v = AsText.trimmed().toLongLong(&ok);
        QVariant out(v);
        // Parsed as a long long first, then converted to the property's own integer type; a failed
        // conversion gives an invalid value.
        return ok && out.convert(AProp.metaType()) ? out : QVariant();
    }
    return QVariant();
}

int TPropModel::rowCount(const QModelIndex& AParent) const {
    // A flat table: no index has children.
    return AParent.isValid() ? 0 : int(FProps.size());
}

int TPropModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : colCount;
}

QVariant TPropModel::data(const QModelIndex& AIndex, int AiRole) const {
    const QMetaProperty prop = Property(AIndex.row());
    if (!prop.isValid())
        return QVariant();
    if (AiRole == PropertyIndexRole)
        return FProps[AIndex.row()];
    if (AIndex.column() == colName)
        return AiRole == Qt::DisplayRole ? QVariant(QLatin1String(prop.name())) : QVariant();
    if (AiRole != Qt::DisplayRole && AiRole != Qt::EditRole && AiRole != Qt::ToolTipRole)
        return QVariant();
    const QVariant value = prop.read(FObject);
    if (AiRole == Qt::EditRole)
        return prop.isEnumType() ? QVariant(ValueText(prop, value)) : value;
    const QString text = ValueText(prop, value);
    if (AiRole == Qt::DisplayRole && text.size() > MAX_SHOWN_CHARS)
        return text.left(MAX_SHOWN_CHARS) + QChar(0x2026);
    return text;
}

QVariant TPropModel::headerData(int AiSection, Qt::Orientation AOrientation, int AiRole) const {
    if (AOrientation != Qt::Horizontal || AiRole != Qt::DisplayRole)
        return QVariant();
    return AiSection == colName ? QStringLiteral("Property") : QStringLiteral("Value");
}

Qt::ItemFlags TPropModel::flags(const QModelIndex& AIndex) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(AIndex);
    const QMetaProperty prop = Property(AIndex.row());
    // Names never become editable, and neither do values of read-only or unsupported types.
    if (AIndex.column() == colValue && prop.isWritable() && IsEditableType(prop))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TPropModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int AiRole) {
    if (AiRole != Qt::EditRole || !(flags(AIndex) & Qt::ItemIsEditable))
        return false;
    const QMetaProperty prop = Property(AIndex.row());
    QVariant value = AValue;
    // Text from combo boxes and line edits is parsed to the property's type; numbers from spin
    // boxes are written as they are.
    if (value.typeId() == QMetaType::QString && prop.metaType().id() != QMetaType::QString)
        value = ValueFromText(prop, value.toString());
    if (!value.isValid() || !prop.write(FObject, value))
        return false;
    // One property can move others (geometry and size, text and others).
    Refresh();
    return true;
}

QWidget* TPropDelegate::createEditor(QWidget* AParent, const QStyleOptionViewItem& AOption,
                                     const QModelIndex& AIndex) const {
    const auto* model = qobject_cast<const TPropModel*>(AIndex.model());
    const QMetaProperty prop = model ? model->Property(AIndex.row()) : QMetaProperty();
    if (!prop.isValid())
        return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
    const int t = prop.metaType().id();
    // Flag enums fall through to a line edit, since one combo item cannot hold several keys.
    if (prop.isEnumType() && !prop.isFlagType()) {
        auto* box = new QComboBox(AParent);
        const QMetaEnum e = prop.enumerator();
        for (int i = 0; i < e.keyCount(); ++i)
            box->addItem(QLatin1String(e.key(i)));
        return box;
    }
    if (t == QMetaType::Bool) {
        auto* box = new QComboBox(AParent);
        // The item texts match ValueText, so setEditorData and ValueFromText agree with them.
        box->addItems({QStringLiteral("False"), QStringLiteral("True")});
        return box;
    }
    if (t == QMetaType::Double || t == QMetaType::Float) {
        auto* spin = new QDoubleSpinBox(AParent);
        spin->setRange(-1e9, 1e9);
        spin->setDecimals(3);
        return spin;
    }
    if (IsIntegerType(t)) {
        auto* spin = new QSpinBox(AParent);
        const bool isUnsigned = t == QMetaType::UInt || t == QMetaType::ULong || t == QMetaType::ULongLong ||
                                t == QMetaType::UShort;
        // Limited to the int range that QSpinBox supports; unsigned types start at 0.
        spin->setRange(isUnsigned ? 0 : std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        return spin;
    }
    return new QLineEdit(AParent);
}

void TPropDelegate::setEditorData(QWidget* AEditor, const QModelIndex& AIndex) const {
    const auto* model = qobject_cast<const TPropModel*>(AIndex.model());
    const QMetaProperty prop = model ? model->Property(AIndex.row()) : QMetaProperty();
    const QVariant value = AIndex.data(Qt::EditRole);
    if (auto* box = qobject_cast<QComboBox*>(AEditor))
        box->setCurrentIndex(box->findText(
            TPropModel::ValueText(prop, prop.isEnumType() ? prop.read(model->Object()) : value)));
    else if (auto* spin = qobject_cast<QSpinBox*>(AEditor))
        spin->setValue(value.toInt());
    else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(AEditor))
        dspin->setValue(value.toDouble());
    else if (auto* line = qobject_cast<QLineEdit*>(AEditor))
        line->setText(TPropModel::ValueText(prop, prop.isEnumType() ? prop.read(model->Object()) : value));
}

void TPropDelegate::setModelData(QWidget* AEditor, QAbstractItemModel* AModel,
                                 const QModelIndex& AIndex) const {
    if (auto* box = qobject_cast<QComboBox*>(AEditor))
        AModel->setData(AIndex, box->currentText(), Qt::EditRole);
    else if (auto* spin = qobject_cast<QSpinBox*>(AEditor))
        AModel->setData(AIndex, spin->value(), Qt::EditRole);
    else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(AEditor))
        AModel->setData(AIndex, dspin->value(), Qt::EditRole);
    else if (auto* line = qobject_cast<QLineEdit*>(AEditor))
        AModel->setData(AIndex, line->text(), Qt::EditRole);
}

TPropInspector::TPropInspector(QWidget* AParent) : QTableView(AParent), FModel(new TPropModel(this)) {
    setModel(FModel);
    setItemDelegate(new TPropDelegate(this));
    verticalHeader()->hide();
    // Row height follows the font, six pixels above its line height.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->resizeSection(TPropModel::colName, NAME_COLUMN_WIDTH);
    horizontalHeader()->setStretchLastSection(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key press on a selected value cell opens its editor and types into it.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
}

void TPropInspector::Inspect(QObject* AObject) {
    // A null object empties the table.
    FModel->SetObject(AObject);
}
