#pragma once
// A recorder stand-in at the far end of a pseudo-terminal: it collects the request
// frames the line writes and answers each with what the test scripted for its code.
// Frames are written here by hand, not with the program's own frame code.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velomark::test {

// "****" + three digits + payload + "++++" + two zero bytes.
QByteArray handFrame(const QByteArray& payload);

class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    QString path() const { return path_; } // the line opens this one

    // Bytes to send for a request payload; nothing is sent for an empty answer.
    void setAnswer(std::function<QByteArray(const QByteArray& request)> answer);
    // Request payloads received so far.
    std::vector<QByteArray> requests() const;
    std::vector<int> requestCodes() const;
    void write(const QByteArray& bytes);
    // Answers go out in pieces of this many bytes, a moment apart (0: whole).
    void setPieceBytes(int n) { pieceBytes_ = n; }

private:
    void run();

    int master_ = -1;
    int slave_ = -1; // kept open so that the master never reads an end of file
    QString path_;
    std::atomic<bool> stop_ { false };
    std::atomic<int> pieceBytes_ { 0 };
    mutable std::mutex mutex_;
    std::function<QByteArray(const QByteArray&)> answer_;
    std::vector<QByteArray> requests_;
    std::thread thread_;
};

// Waits up to `seconds` for `done` to hold, looking every 10 ms; returns whether it did.
bool waitFor(const std::function<bool()>& done, int seconds = 30);

} // namespace velomark::test
