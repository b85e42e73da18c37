#include "app/startup/window_grab.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace velomark {
namespace {

// Layouts and queued calls of the first paint settle within this time.
constexpr int kSettleMs = 300;
// A window that never reports a paint (no platform expose) is grabbed anyway.
constexpr int kLatestMs = 10000;

class GrabOnPaint : public QObject {
public:
    GrabOnPaint(QWidget* window, const QString& file, std::function<void(bool ok)> done)
        : QObject(window)
        , FWindow(window)
        , FFile(file)
        , FDoneCall(std::move(done))
    {
        window->installEventFilter(this);
        window->update(); // a window that painted already paints once more
        QTimer::singleShot(kLatestMs, this, [this] { grab(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FWindow && event->type() == QEvent::Paint && !FScheduled) {
            FScheduled = true;
            QTimer::singleShot(kSettleMs, this, [this] { grab(); });
        }
        return false;
    }

private:
    void grab()
    {
        if (FDone || !FWindow)
            return;
        FDone = true;
        const bool ok = FWindow->grab().save(FFile, "PNG");
        if (FDoneCall)
            FDoneCall(ok);
    }

    QPointer<QWidget> FWindow;
    QString FFile;
    std::function<void(bool ok)> FDoneCall;
    bool FScheduled = false;
    bool FDone = false;
};

} // namespace

void grabWhenPainted(QWidget* window, const QString& file, std::function<void(bool ok)> done)
{
    new GrabOnPaint(window, file, std::move(done));
}

void exitAfterGrab(const QString& file, bool ok)
{
    if (!ok)
        std::fprintf(stderr, "velomark: cannot write %s\n", qPrintable(file));
    QCoreApplication::exit(ok ? 0 : 1);
}

} // namespace velomark
