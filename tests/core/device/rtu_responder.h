#pragma once
// A small stand-in for recorders on a Modbus RTU bus, on the master end of a
// pseudo-terminal: it answers the information request (42 registers from 256) and the
// fixed values request, and can be told to answer wrongly.

#include "pty_pair.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velomark::test {

class RtuResponder {
public:
    struct Request {
        bool values = false; // the 14-byte values request
        std::uint8_t address = 0; // of a register request
        std::uint16_t first = 0, count = 0;
    };
    // Turns a request into the bytes sent back (empty: stay silent).
    using Answer = std::function<std::vector<std::uint8_t>(const Request&, int number)>;

    RtuResponder(PtyPair& pty, Answer answer);
    ~RtuResponder();

    std::vector<Request> requests() const;
    std::vector<std::vector<std::uint8_t>> rawRequests() const;

    // Well-formed replies of a recorder.
    static std::vector<std::uint8_t> infoReply(std::uint8_t address);
    // 2·registers data bytes; float k (0-based) from words 2k (low), 2k+1 (high).
    static std::vector<std::uint8_t> valuesReply(std::uint8_t address, const std::vector<float>& values, int registers);
    static void putCrc(std::vector<std::uint8_t>& frame);

private:
    void run();

    PtyPair& pty_;
    Answer answer_;
    std::atomic<bool> stop_ { false };
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::vector<std::vector<std::uint8_t>> raw_;
    std::thread thread_;
};

} // namespace velomark::test
