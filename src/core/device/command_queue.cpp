/*
 * Packs a queue command into its 6-byte little-endian form and reads it back. TQueueClass keeps
 * its commands in a vector sorted by priority, and Dequeue always takes the front. TUniQueue is a
 * ring of fixed-size units over a buffer its caller supplies. push_data writes at Ftail and
 * pop_data_state reads at Fhead; both wrap at capacity(), and Funit_count tracks how many units
 * are held.
 */
#include "device/command_queue.h"

#include "foundation/le_bytes.h"

#include <algorithm>
#include <cstring>

using namespace velomark;

static_assert(QueueCommand::kBytes == 1 + 1 + 1 + 2 + 1);

void encode_record(const QueueCommand& v, std::uint8_t* out)
{
    le::put_u8(out + 0, v.Priority);
    le::put_u8(out + 1, v.Index);
    le::put_u8(out + 2, v.Id);
    le::put_i16(out + 3, v.Command);
    le::put_u8(out + 5, v.BaundRate);
}

void decode_record(const std::uint8_t* in, QueueCommand& v)
{
    v.Priority = le::get_u8(in + 0);
    v.Index = le::get_u8(in + 1);
    v.Id = le::get_u8(in + 2);
    v.Command = le::get_i16(in + 3);
    v.BaundRate = le::get_u8(in + 5);
}

bool TQueueClass::isDuplicate(const QueueCommand& cmd) const
{
    return std::any_of(ArrQueue.begin(), ArrQueue.end(),
        [&](const QueueCommand& q) { return q.Id == cmd.Id && q.Command == cmd.Command; });
}

bool TQueueClass::Enqueue(const QueueCommand& cmd)
{
    // An empty queue takes the command at once, without the duplicate scan or the position search.
    if (ArrQueue.empty()) {
        ArrQueue.assign(1, cmd);
        FCount = 1;
        return true;
    }
    if (isDuplicate(cmd))
        return false;
    // After the last command whose priority is not greater; at the head when all are.
    std::size_t at = 0;
    // Scans from the tail so that equal priorities keep arrival order. With priorities 1,1,3
    // queued and a new 1, the scan stops at index 1, giving at = 2 and the order 1,1,1,3.
    for (std::size_t i = ArrQueue.size(); i > 0; --i) {
        if (ArrQueue[i - 1].Priority <= cmd.Priority) {
            at = i;
            break;
        }
    }
    ArrQueue.insert(ArrQueue.begin() + static_cast<std::ptrdiff_t>(at), cmd);
    FCount = static_cast<std::int32_t>(ArrQueue.size());
    return true;
}

bool TQueueClass::Dequeue(QueueCommand& cmd)
{
    if (ArrQueue.empty())
        return false;
    cmd = ArrQueue.front();
    ArrQueue.erase(ArrQueue.begin());
    FCount = static_cast<std::int32_t>(ArrQueue.size());
    return true;
}

void TQueueClass::ClearQueue()
{
    FCount = 0;
    ArrQueue.clear();
}

std::int16_t TUniQueue::unit_size(QueueType type)
{
    switch (type) {
    case Q_STATE_QUERY:
        return 1;
    }
    return 1;
}

TUniQueue::TUniQueue(std::uint8_t* buffer, QueueType type, std::int16_t bufferSize)
    : Fbuf_ptr(buffer)
    , Fbuf_size(std::max<std::int16_t>(0, bufferSize))
    , Funit_size(unit_size(type))
    , Ftail_ptr(buffer)
{ }

bool TUniQueue::push_data(const std::uint8_t* unit)
{
    // Funit_count, not head against tail, tells full from empty, because Fhead equals Ftail in
    // both states.
    if (Funit_count >= capacity())
        return false;
    std::memcpy(Ftail_ptr, unit, static_cast<std::size_t>(Funit_size));
    ++Ftail;
    if (Ftail >= capacity()) // also keeps a partial unit at the end unused
        Ftail = 0;
    ++Funit_count;
    // Ftail_ptr is recomputed from Ftail, so after a wrap it points back at the buffer start.
    Ftail_ptr = Fbuf_ptr + Ftail * Funit_size;
    return true;
}

bool TUniQueue::pop_data_state(std::uint8_t* unit)
{
    if (Funit_count <= 0)
        return false;
    std::memcpy(unit, Fbuf_ptr + Fhead * Funit_size, static_cast<std::size_t>(Funit_size));
    ++Fhead;
    if (Fhead >= capacity())
        Fhead = 0;
    --Funit_count;
    return true;
}

void TUniQueue::clear_queue()
{
    Fhead = 0;
    Ftail = 0;
    Funit_count = 0;
    Ftail_ptr = Fbuf_ptr;
}
