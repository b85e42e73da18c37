/*
 * Plays a Modbus RTU recorder on the master end of a PtyPair. A thread started in the constructor
 * reads incoming bytes every 50 ms and splits them into requests. It logs each request under a
 * mutex and sends back whatever the test's Answer callback returns for it. A request is either the
 * fixed 14-byte values request or an 8-byte function-3 frame whose CRC matches; bytes that fit
 * neither are dropped one at a time. The destructor sets stop_ and joins, so the thread ends
 * within one read timeout.
 */
#include "rtu_responder.h"

#include <bit>
#include <cstring>

namespace velomark::test {

namespace {

// The Modbus CRC-16: start at 0xFFFF and shift each byte in low bit first with the reflected
// polynomial 0xA001.
std::uint16_t crc16(const std::uint8_t* p, std::size_t n)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

const std::uint8_t kValuesRequest[14]
    = { 0x2A, 0x2A, 0x2A, 0x2A, 0x30, 0x30, 0x31, 0x0A, 0x2B, 0x2B, 0x2B, 0x2B, 0, 0 };

} // namespace

// thread_ is the last member declared, so it is built after pty_, answer_, stop_ and the mutex
// that run() uses.
RtuResponder::RtuResponder(PtyPair& pty, Answer answer)
    : pty_(pty)
    , answer_(std::move(answer))
    , thread_([this] { run(); })
{ }

RtuResponder::~RtuResponder()
{
    stop_ = true;
    thread_.join();
}

// The CRC is appended low byte first, as RTU frames carry it.
void RtuResponder::putCrc(std::vector<std::uint8_t>& frame)
{
    const std::uint16_t c = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(c));
    frame.push_back(static_cast<std::uint8_t>(c >> 8));
}

std::vector<std::uint8_t> RtuResponder::infoReply(std::uint8_t address)
{
    // Address, function 3 and a byte count of 84, that is 42 registers.
    std::vector<std::uint8_t> f { address, 3, 84 };
    std::vector<std::uint8_t> d(84, 0);
    for (int i = 0; i < 9; ++i) { // counts 256..264: 1, 2, … 9 (VersionOfStruct 1)
        d[2 * i] = 0;
        d[2 * i + 1] = static_cast<std::uint8_t>(i + 1);
    }
    std::memcpy(&d[32], "654321\0\0", 8);
    std::memcpy(&d[64], "01.02.2024 03:04:0", 18);
    f.insert(f.end(), d.begin(), d.end());
    putCrc(f);
    return f;
}

std::vector<std::uint8_t> RtuResponder::valuesReply(
    std::uint8_t address, const std::vector<float>& values, int registers)
{
    std::vector<std::uint8_t> f { address, 3, static_cast<std::uint8_t>(2 * registers) };
    std::vector<std::uint8_t> d(static_cast<std::size_t>(2 * registers), 0);
    // The test 4k+3 < size stops at the last whole float that fits, so surplus values are dropped
    // and unused registers stay zero.
    for (std::size_t k = 0; k < values.size() && 4 * k + 3 < d.size(); ++k) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[k]);
        d[4 * k] = static_cast<std::uint8_t>(bits >> 8); // low word, high byte first
        d[4 * k + 1] = static_cast<std::uint8_t>(bits);
        d[4 * k + 2] = static_cast<std::uint8_t>(bits >> 24); // high word
        d[4 * k + 3] = static_cast<std::uint8_t>(bits >> 16);
    }
    f.insert(f.end(), d.begin(), d.end());
    putCrc(f);
    return f;
}

std::vector<RtuResponder::Request> RtuResponder::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::vector<std::uint8_t>> RtuResponder::rawRequests() const
{
    std::lock_guard lock(mutex_);
    return raw_;
}

void RtuResponder::run()
{
    std::vector<std::uint8_t> held;
    while (!stop_) {
        const auto got = pty_.read(50);
        held.insert(held.end(), got.begin(), got.end());
        for (;;) {
            Request r;
            std::size_t used = 0;
            // The exact byte match for the values request is tried before the looser
            // register-frame test.
            if (held.size() >= 14 && std::memcmp(held.data(), kValuesRequest, 14) == 0) {
                r.values = true;
                used = 14;
            } else if (held.size() >= 8 && held[1] == 3 && crc16(held.data(), 6) == (held[6] | (held[7] << 8))) {
                r.address = held[0];
                r.first = static_cast<std::uint16_t>((held[2] << 8) | held[3]);
                r.count = static_cast<std::uint16_t>((held[4] << 8) | held[5]);
                used = 8;
            } else if (held.size() >= 14) {
                held.erase(held.begin()); // not a request: resynchronise
                continue;
            } else {
                break;
            }
            int number = 0;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(r);
                raw_.emplace_back(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(used));
                // number is the request's 1-based position in the log, handed to the callback so
                // it can answer, say, the second request differently.
                number = static_cast<int>(requests_.size());
            }
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(used));
            // The callback runs outside the lock, so it may call requests() without deadlocking.
            const auto reply = answer_(r, number);
            if (!reply.empty())
                pty_.write(reply);
        }
    }
}

} // namespace velomark::test
