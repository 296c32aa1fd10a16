#pragma once

#include <QApplication>

#include <functional>

// The application object: one place where an unexpected error inside any handler is caught
// and shown as a message box (Qt does not carry exceptions through its event loop), and the
// hint timing of the windows (shown after 300 ms, hidden after 4 s).
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    static constexpr int HINT_PAUSE_MS = 300;
    static constexpr int HINT_HIDE_MS = 4000;

    // Shows the default error report; tests replace it to see what would be shown.
    static void ShowError(const QString& AsText);
    static void SetErrorSink(std::function<void(const QString&)> ASink);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
