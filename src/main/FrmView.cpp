/*
 * Runs the single property-inspector window. ShowFrmView creates the window once, binds it to a
 * main window and centres it over that window whenever the owner changes. Each showing refills the
 * list with the main window and its named children. Picking an item by click, activation or the
 * search line turns it back into its object through a guarded pointer stored in the item. That
 * object goes to the property inspector and, if it is a widget, is briefly outlined on screen by a
 * separate masked top-level frame.
 */
#include "main/FrmView.h"

#include "main/MainWindow.h"
#include "main/PropInspector.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int FLASH_MS = 100;
constexpr int FRAME_PEN = 4;
constexpr int LEFT_PANE = 231; // 48 % of the client width

// A function-local static, so the pointer exists on first call; as a QPointer it reads null again
// once the window is deleted (for instance by deleteLater when the main window goes), and
// ShowFrmView then makes a new one.
QPointer<TfrmView>& instance() {
    static QPointer<TfrmView> v;
    return v;
}

// A top-level frame of FRAME_PEN pixels, shaped by a mask so that everything inside stays
// visible: no inverting draw mode is at hand on every platform.
class TFlashFrame : public QWidget {
public:
    // Tool-tip, frameless, on top and transparent to input, so the outline never takes focus or
    // clicks from the window it surrounds.
    TFlashFrame()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
        setObjectName(QStringLiteral("frmViewFlash"));
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    void ShowAround(const QRect& AGlobal) {
        setGeometry(AGlobal);
        const QRect all(QPoint(0, 0), AGlobal.size());
        // Keeps only a band FRAME_PEN wide along the edges: for a 200 by 100 rectangle, the whole
        // 200x100 region minus the inner 192x92 one at (4,4), so whatever is underneath shows
        // through the middle.
        setMask(QRegion(all).subtracted(all.adjusted(FRAME_PEN, FRAME_PEN, -FRAME_PEN, -FRAME_PEN)));
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Two colours, so that the frame shows on light and dark widgets alike.
        p.fillRect(rect(), Qt::black);
        p.setPen(QPen(QColor(0xFF, 0x30, 0x30), FRAME_PEN / 2));
        // Black fills the band and a red line half the band wide, inset by one pixel, lies inside
        // it, so both colours stay within the mask.
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
};
} // namespace

TfrmView* TfrmView::Instance() {
    return instance();
}

TfrmView* TfrmView::ShowFrmView(QWidget* AMainForm) {
    if (!instance())
        instance() = new TfrmView;
    TfrmView* v = instance();
    // Only a change of owner rebinds and recentres; showing again for the same window keeps the
    // position the user gave it.
    if (v->FMainForm != AMainForm) {
        v->FMainForm = AMainForm;
        // The inspector ends with the program, which ends with its main window.
        if (AMainForm)
            connect(AMainForm, &QObject::destroyed, v, &QObject::deleteLater, Qt::UniqueConnection);
        // Centres the inspector on the owner: at the default 479x525 size r.center() is (239,262),
        // so the window's corner lands that far left of and above the owner's centre.
        if (AMainForm) {
            const QRect r(QPoint(0, 0), v->size());
            v->move(AMainForm->geometry().center() - r.center());
        }
    }
    // show() on a visible window sends no show event, so the list is refreshed directly here; for
    // a hidden window showEvent does it.
    if (v->isVisible())
        v->FormShow();
    v->show();
    v->raise();
    v->activateWindow();
    return v;
}

// A search line above a single-selection object list on the left and the inspector on the right;
// extra width is shared 48 to 52. ShowFrmView creates it without a parent.
TfrmView::TfrmView(QWidget* AParent) : QWidget(AParent, Qt::Window) {
    setObjectName(QStringLiteral("frmView"));
    setWindowTitle(QStringLiteral("属性"));
    // Closing only hides the window, so the one instance and its list survive between uses.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RzSplitter1 = new QSplitter(Qt::Horizontal, this);
    RzSplitter1->setObjectName(QStringLiteral("RzSplitter1"));
    layout->addWidget(RzSplitter1);
    auto* left = new QWidget(RzSplitter1);
    auto* v = new QVBoxLayout(left);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    cxTextEdit1 = new QLineEdit(left);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxListBoxComponents = new QListWidget(left);
    cxListBoxComponents->setObjectName(QStringLiteral("cxListBoxComponents"));
    cxListBoxComponents->setSelectionMode(QAbstractItemView::SingleSelection);
    v->addWidget(cxTextEdit1);
    v->addWidget(cxListBoxComponents, 1);
    Inspector = new TPropInspector(RzSplitter1);
    Inspector->setObjectName(QStringLiteral("Inspector"));
    RzSplitter1->addWidget(left);
    RzSplitter1->addWidget(Inspector);
    RzSplitter1->setStretchFactor(0, 48);
    RzSplitter1->setStretchFactor(1, 52);
    resize(479, 525);

    connect(cxTextEdit1, &QLineEdit::textChanged, this,
            [this](const QString& AsText) { cxTextEdit1PropertiesChange(AsText); });
    connect(cxTextEdit1, &QLineEdit::returnPressed, this, [this] { cxTextEdit1KeyPress(); });
    connect(cxListBoxComponents, &QListWidget::itemClicked, this, [this] { cxListBoxComponentsClick(); });
    // Activation (Enter or double-click) goes the same way as a click, so the list can also be
    // used from the keyboard.
    connect(cxListBoxComponents, &QListWidget::itemActivated, this, [this] { cxListBoxComponentsClick(); });

    // The frame is a top-level widget without parent, so it is deleted by hand when this window is
    // destroyed; the lambda captures the pointer itself.
    FFlash = new TFlashFrame;
    connect(this, &QObject::destroyed, FFlash, [f = FFlash] { delete f; });
}

void TfrmView::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    if (!FbSized) {
        // Before the first showing the splitter has no width to share out.
        FbSized = true;
        // The left pane gets LEFT_PANE pixels and the inspector the rest less the handle: at the
        // default width 479 and a 5-pixel handle, 243.
        RzSplitter1->setSizes({LEFT_PANE, width() - LEFT_PANE - RzSplitter1->handleWidth()});
    }
    FormShow();
}

// Clears first, so a window without owner shows an empty list. Each item keeps a QPointer to its
// object beside the name, because names may repeat and objects may be deleted while listed.
void TfrmView::FormShow() {
    cxListBoxComponents->clear();
    if (!FMainForm)
        return;
    auto add = [this](QObject* AObj) {
        auto* item = new QListWidgetItem(AObj->objectName(), cxListBoxComponents);
        item->setData(Qt::UserRole, QVariant::fromValue(QPointer<QObject>(AObj)));
    };
    add(FMainForm);
    // Qt's own helpers ("qt_scrollarea_viewport" and the like) are no part of the window's
    // design.
    for (QObject* o : FMainForm->findChildren<QObject*>())
        if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")))
            add(o);
}

// The stored pointer wins; once its object is gone, the name is looked up again, giving the main
// window itself, the first child of that name, or null.
QObject* TfrmView::ObjectOfItem(const QListWidgetItem* AItem) const {
    if (!AItem || !FMainForm)
        return nullptr;
    if (QObject* o = AItem->data(Qt::UserRole).value<QPointer<QObject>>())
        return o;
    const QString name = AItem->text();
    if (name == FMainForm->objectName())
        return FMainForm;
    return FMainForm->findChild<QObject*>(name);
}

// Works from the selection rather than the clicked item, so clicks, activation and Inspect share
// one path. Only widgets are outlined; other objects are only inspected.
void TfrmView::cxListBoxComponentsClick() {
    const QList<QListWidgetItem*> selected = cxListBoxComponents->selectedItems();
    if (selected.isEmpty())
        return;
    QObject* obj = ObjectOfItem(selected.first());
    if (!obj)
        return;
    Inspector->Inspect(obj);
    if (obj->isWidgetType())
        FlashWindowFrame(static_cast<QWidget*>(obj));
}

void TfrmView::FlashWindowFrame(QWidget* AWidget) {
    if (!AWidget || !AWidget->isVisible())
        return;
    // A window with its title bar and border; a control where it lies on the screen.
    const QRect r = AWidget->isWindow() ? AWidget->frameGeometry()
                                        : QRect(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size());
    static_cast<TFlashFrame*>(FFlash)->ShowAround(r);
    QPointer<QWidget> frame(FFlash);
    // The frame is the timer's context, so the timer does not fire after the frame is deleted; the
    // QPointer also guards the hide.
    QTimer::singleShot(FLASH_MS, FFlash, [frame] {
        if (frame)
            frame->hide();
    });
}

// Case-insensitive substring match from AiRow to the end, without wrapping round; a negative start
// counts as 0, and -1 means no match.
int TfrmView::FindFrom(int AiRow, const QString& AsText) const {
    for (int i = qMax(AiRow, 0); i < cxListBoxComponents->count(); ++i)
        if (cxListBoxComponents->item(i)->text().contains(AsText, Qt::CaseInsensitive))
            return i;
    return -1;
}

// Each keystroke selects the first match from the top but does not inspect it; that waits for a
// click or Enter. Empty text leaves the selection as it is.
void TfrmView::cxTextEdit1PropertiesChange(const QString& AsText) {
    if (AsText.isEmpty() || cxListBoxComponents->count() == 0)
        return;
    cxListBoxComponents->clearSelection();
    const int row = FindFrom(0, AsText);
    if (row >= 0) {
        cxListBoxComponents->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        cxListBoxComponents->scrollToItem(cxListBoxComponents->item(row));
    }
}

void TfrmView::cxTextEdit1KeyPress() {
    const QString text = cxTextEdit1->text();
    if (text.isEmpty() || cxListBoxComponents->count() == 0)
        return;
    const QList<QListWidgetItem*> selected = cxListBoxComponents->selectedItems();
    // Enter resumes after the selected row, so repeated presses step through matches: with matches
    // at rows 2 and 7 and row 2 selected, the search starts at 3 and finds 7; after the last match
    // nothing happens.
    const int from = selected.isEmpty() ? 0 : cxListBoxComponents->row(selected.first()) + 1;
    const int row = FindFrom(from, text);
    if (row >= 0)
        Inspect(row);
}

void TfrmView::Inspect(int AiRow) {
    cxListBoxComponents->setCurrentRow(AiRow, QItemSelectionModel::ClearAndSelect);
    cxListBoxComponents->scrollToItem(cxListBoxComponents->item(AiRow));
    cxListBoxComponentsClick();
}
