#pragma once
// What a source reports during a remote download, handed from its thread to the caller
// that waits for it: the range list or the time range, the serial number, the file, a
// refusal, and the progress with its caption. The TCP download and the download through
// the source owner wait on it the same way.

#include "foundation/records.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace velomark::device {

struct TransferReports {
    std::mutex mutex;
    std::condition_variable cv;
    bool ranges = false;
    TArch_time_ranges rangeList {};
    bool range = false;
    TTime_Interval interval {};
    bool error = false;
    bool serial = false;
    bool file = false;
    int progress = 0;
    QString caption;
    int events = 0; // reports that show the transfer moving

    // Changes the reports under the lock and wakes the waiting caller; `moves` counts
    // the report as a sign that the transfer is alive.
    template <typename Change> void touch(Change&& change, bool moves = true)
    {
        {
            std::lock_guard lock(mutex);
            change(*this);
            if (moves)
                ++events;
        }
        cv.notify_all();
    }
};

// Waits on the caller's thread for the reports of one download, step after step.
class TransferWait {
public:
    // `progress` gets the value and caption as they change; `cancelRequested` is asked
    // every few milliseconds; `moved`, when given, adds signs of life of its own (read
    // under the reports' lock, so it must not take a lock a source holds while reporting).
    TransferWait(TransferReports& reports, int waitSeconds, std::function<void(int, const QString&)> progress,
        std::function<bool()> cancelRequested, std::function<int()> moved = {})
        : reports_(reports)
        , waitSeconds_(waitSeconds)
        , progress_(std::move(progress))
        , cancelRequested_(std::move(cancelRequested))
        , moved_(std::move(moved))
    { }

    // 1 once `ready` holds; 0 when the source reports an error or nothing has moved for
    // waitSeconds; -1 when the caller cancels. A change of progress is shown before
    // `ready` is looked at, so the last values before the file are shown too.
    int operator()(const std::function<bool(const TransferReports&)>& ready)
    {
        auto quietSince = std::chrono::steady_clock::now();
        int seen = -1;
        std::unique_lock lock(reports_.mutex);
        for (;;) {
            if (reports_.progress != shownProgress_ || reports_.caption != shownCaption_) {
                shownProgress_ = reports_.progress;
                shownCaption_ = reports_.caption;
                const int p = shownProgress_;
                const QString c = shownCaption_;
                lock.unlock();
                if (progress_)
                    progress_(p, c);
                lock.lock();
                continue;
            }
            if (ready(reports_))
                return 1;
            if (reports_.error)
                return 0;
            if (cancelRequested_ && cancelRequested_())
                return -1;
            const auto now = std::chrono::steady_clock::now();
            const int moved = reports_.events + (moved_ ? moved_() : 0);
            if (moved != seen) {
                seen = moved;
                quietSince = now;
            } else if (now - quietSince > std::chrono::seconds(waitSeconds_)) {
                return 0;
            }
            reports_.cv.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

private:
    TransferReports& reports_;
    const int waitSeconds_;
    const std::function<void(int, const QString&)> progress_;
    const std::function<bool()> cancelRequested_;
    const std::function<int()> moved_;
    int shownProgress_ = -1;
    QString shownCaption_;
};

} // namespace velomark::device
