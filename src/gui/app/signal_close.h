#pragma once
// SIGTERM and SIGINT end the program the way closing its window does: the signal
// handler only writes a byte to a pipe, and the UI thread, woken by that pipe, runs
// the close on its own time (banner, close order and all).

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace velomark {

// Closes `window` as the operator would: a modal dialog or an open menu is dismissed
// first, and the window itself is closed only once its caller has returned to the main
// message loop (so no panel is destroyed under a routine still waiting on a dialog).
void closeWindowWhenIdle(QWidget* window);

class SignalCloser : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; `close` runs on the thread that owns this object.
    explicit SignalCloser(std::function<void()> close, QObject* parent = nullptr);
    // Restores the previous handlers.
    ~SignalCloser() override;

    bool installed() const { return FInstalled; }

private:
    void onReadable();

    std::function<void()> FClose;
    std::unique_ptr<QSocketNotifier> FNotifier;
    bool FInstalled = false;
};

} // namespace velomark
