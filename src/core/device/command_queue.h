#pragma once
// The two small queues that decide in which order communication objects send their
// requests. Neither locks: each owner serialises its calls (one lock per line or source).

#include <cstddef>
#include <cstdint>
#include <vector>

// One queued request of a line.
struct QueueCommand {
    std::uint8_t Priority = 0; // smaller is sent earlier
    std::uint8_t Index = 0; // slot of the target device in the line's device list
    std::uint8_t Id = 0; // address of the target device
    std::int16_t Command = 0; // the line's command code
    std::uint8_t BaundRate = 0; // baud-rate index of the target device

    static constexpr std::size_t kBytes = 6;
    friend bool operator==(const QueueCommand&, const QueueCommand&) = default;
};

void encode_record(const QueueCommand& v, std::uint8_t* out);
void decode_record(const std::uint8_t* in, QueueCommand& v);

// The request queue of a serial line: sorted by priority, first come first served
// within a priority, and free of duplicates (same Id and Command).
class TQueueClass {
public:
    // false when a command with the same Id and Command is already queued.
    bool Enqueue(const QueueCommand& cmd);
    // false when empty; otherwise the head is moved into cmd.
    bool Dequeue(QueueCommand& cmd);
    void ClearQueue();

    std::int32_t Count() const { return FCount; }
    bool isEmpty() const { return ArrQueue.empty(); }
    const std::vector<QueueCommand>& items() const { return ArrQueue; }

    QueueCommand FcurCommand;

private:
    bool isDuplicate(const QueueCommand& cmd) const;

    std::int32_t FCount = 0;
    std::vector<QueueCommand> ArrQueue; // index 0 is the head
};

// Unit types of TUniQueue.
enum QueueType : std::uint8_t {
    Q_STATE_QUERY = 0, // one-byte request codes
};

// A fixed-capacity ring of small units over a buffer its owner supplies (and frees).
class TUniQueue {
public:
    TUniQueue(std::uint8_t* buffer, QueueType type, std::int16_t bufferSize);

    // false when full; otherwise one unit is copied from `unit` to the tail.
    bool push_data(const std::uint8_t* unit);
    // false (and `unit` untouched) when empty; otherwise the head unit is copied out.
    bool pop_data_state(std::uint8_t* unit);
    void clear_queue();

    std::int16_t gUnit_count() const { return Funit_count; }
    std::int16_t capacity() const { return static_cast<std::int16_t>(Fbuf_size / Funit_size); }

    static std::int16_t unit_size(QueueType type);

private:
    std::uint8_t* Fbuf_ptr;
    std::int16_t Fbuf_size;
    std::int16_t Funit_size;
    std::int16_t Fhead = 0;
    std::int16_t Ftail = 0;
    std::uint8_t* Ftail_ptr;
    std::int16_t Funit_count = 0;
};
