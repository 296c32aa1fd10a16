/*
 * Adjusts the application in three ways. A proxy style returns HINT_PAUSE_MS as the tooltip
 * wake-up delay. An application-wide event filter shows each widget's tooltip with HINT_HIDE_MS as
 * its hide time. Notify wraps every event delivery in a try block and passes caught exceptions to
 * ShowError. ShowError hands the text to the sink set by SetErrorSink or, when none is set, shows
 * a critical box over the active window.
 */
#include "main/Application.h"

#include <QHelpEvent>
#include <QMessageBox>
#include <QProxyStyle>
#include <QToolTip>
#include <QWidget>

#include <exception>
#include <functional>

namespace {
class THintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay)
            return TApplication::HINT_PAUSE_MS;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A function-local static is built on its first call, so SetErrorSink works whatever the order of
// static initialisation.
std::function<void(const QString&)>& errorSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}
bool gbShowingError = false;
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setStyle(new THintStyle);
    installEventFilter(this);
}

void TApplication::SetErrorSink(std::function<void(const QString&)> ASink) {
    errorSink() = std::move(ASink);
}

void TApplication::ShowError(const QString& AsText) {
    if (errorSink()) {
        errorSink()(AsText);
        return;
    }
    // An error raised while the box is up must not stack boxes without end.
    if (gbShowingError)
        return;
    gbShowingError = true;
    QMessageBox::critical(activeWindow(), applicationDisplayName(), AsText);
    gbShowingError = false;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowError(tr("An unexpected error occurred."));
    }
    // After a caught exception, the event is reported as not handled.
    return false;
}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        auto* he = static_cast<QHelpEvent*>(event);
        if (!w->toolTip().isEmpty()) {
            QToolTip::showText(he->globalPos(), w->toolTip(), w, QRect(), HINT_HIDE_MS);
            // Returning true consumes the event, so Qt's default tooltip is not shown as well; a
            // widget without a tooltip falls through to the default handling.
            return true;
        }
    }
    return QApplication::eventFilter(watched, event);
}
