#pragma once
// The worker of one export: a thread that runs the export object's steps until a stop
// is requested (by the export itself when it ends, or by the user), reporting progress
// after each step and completion at the end. The export object owns it and joins it.

#include <cstdint>
#include <functional>
#include <thread>

class TDB_export;

using TProgressEv = std::function<void(void* sender, std::int32_t value)>;

class TExportThread {
public:
    explicit TExportThread(TDB_export* owner);
    // Joins the thread (detaches it when destroyed from the thread itself, e.g. by a
    // completion handler that releases the export object).
    ~TExportThread();
    TExportThread(const TExportThread&) = delete;
    TExportThread& operator=(const TExportThread&) = delete;

    void Start();
    void CancelExport();
    void Join();

    std::function<void()> FonWorkDone;
    TProgressEv FonUpdateProgress;

private:
    void Execute();
    void DoWorkDone();
    void DoUpdateProgress(std::int32_t value);

    TDB_export* FDB_Class;
    std::thread thread_;
};
