// The request queue of a line and the ring of request codes.

#include "device/command_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Commands named by a letter carried in Command; Id distinguishes them for the duplicate rule.
QueueCommand cmd(std::uint8_t priority, char name, std::uint8_t index = 1)
{
    return QueueCommand { priority, index, static_cast<std::uint8_t>(name), static_cast<std::int16_t>(name), 3 };
}

std::string order(const TQueueClass& q)
{
    std::string s;
    for (const auto& c : q.items())
        s += std::to_string(c.Priority) + static_cast<char>(c.Command) + ' ';
    return s;
}

} // namespace

TEST(CommandQueue, OrderedByPriorityThenArrival)
{
    struct Case {
        std::vector<QueueCommand> queued;
        QueueCommand added;
        std::string expected;
    } const cases[] = {
        { { cmd(1, 'a'), cmd(1, 'b'), cmd(3, 'c') }, cmd(1, 'd'), "1a 1b 1d 3c " },
        { { cmd(3, 'c') }, cmd(1, 'd'), "1d 3c " },
        { { cmd(1, 'a') }, cmd(3, 'c'), "1a 3c " },
        { { cmd(2, 'a'), cmd(3, 'b') }, cmd(0, 'z'), "0z 2a 3b " },
        { { cmd(1, 'a'), cmd(3, 'b') }, cmd(3, 'c'), "1a 3b 3c " },
        { { cmd(1, 'a'), cmd(3, 'b') }, cmd(2, 'c'), "1a 2c 3b " },
    };
    for (const auto& c : cases) {
        TQueueClass q;
        for (const auto& x : c.queued)
            ASSERT_TRUE(q.Enqueue(x));
        EXPECT_TRUE(q.Enqueue(c.added));
        EXPECT_EQ(order(q), c.expected);
        EXPECT_EQ(q.Count(), static_cast<std::int32_t>(c.queued.size() + 1));
    }
}

TEST(CommandQueue, DuplicatesAreSameIdAndCommand)
{
    TQueueClass q;
    EXPECT_TRUE(q.Enqueue(QueueCommand { 1, 1, 5, 1, 3 }));
    // Differing priority, slot and baud rate do not make it a different command.
    EXPECT_FALSE(q.Enqueue(QueueCommand { 3, 2, 5, 1, 7 }));
    EXPECT_EQ(q.Count(), 1);
    // Another command to the same device, or the same command to another device, is new.
    EXPECT_TRUE(q.Enqueue(QueueCommand { 1, 1, 5, 4, 3 }));
    EXPECT_TRUE(q.Enqueue(QueueCommand { 1, 2, 6, 1, 3 }));
    EXPECT_EQ(q.Count(), 3);
    // A duplicate of the empty queue's only element is accepted again once it has left.
    QueueCommand out;
    TQueueClass one;
    ASSERT_TRUE(one.Enqueue(cmd(1, 'a')));
    ASSERT_TRUE(one.Dequeue(out));
    EXPECT_EQ(out, cmd(1, 'a'));
    EXPECT_TRUE(one.isEmpty());
    EXPECT_EQ(one.Count(), 0);
    EXPECT_TRUE(one.Enqueue(cmd(1, 'a')));
}

TEST(CommandQueue, RefusedDuplicateLeavesTheOrderAlone)
{
    // A refused duplicate neither moves nor re-prioritises the queued command.
    TQueueClass q;
    for (const QueueCommand& c : { cmd(3, 'x'), cmd(1, 'a'), cmd(3, 'y'), cmd(0, 'a', 2), cmd(0, 'z'), cmd(1, 'b') })
        q.Enqueue(c);
    EXPECT_EQ(order(q), "0z 1a 1b 3x 3y ");
    QueueCommand out;
    ASSERT_TRUE(q.Dequeue(out));
    EXPECT_EQ(out, cmd(0, 'z'));
    ASSERT_TRUE(q.Dequeue(out));
    EXPECT_EQ(out, cmd(1, 'a')); // the first one, its slot unchanged
    EXPECT_EQ(q.Count(), 3);
}

TEST(CommandQueue, DequeueTakesTheHeadAndClearEmpties)
{
    TQueueClass q;
    QueueCommand out = cmd(9, 'x');
    EXPECT_FALSE(q.Dequeue(out));
    EXPECT_EQ(out, cmd(9, 'x')); // untouched
    q.Enqueue(cmd(3, 'c'));
    q.Enqueue(cmd(1, 'a'));
    q.Enqueue(cmd(1, 'b'));
    std::string got;
    while (q.Dequeue(out))
        got += static_cast<char>(out.Command);
    EXPECT_EQ(got, "abc");
    q.Enqueue(cmd(1, 'a'));
    q.Enqueue(cmd(1, 'b'));
    q.ClearQueue();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(q.Count(), 0);
}

TEST(CommandQueue, RecordIsSixBytes)
{
    const QueueCommand c { 3, 2, 17, -2, 7 };
    std::uint8_t b[QueueCommand::kBytes];
    encode_record(c, b);
    const std::uint8_t expected[] = { 3, 2, 17, 0xFE, 0xFF, 7 };
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 6), std::vector<std::uint8_t>(expected, expected + 6));
    QueueCommand back;
    decode_record(b, back);
    EXPECT_EQ(back, c);
}

TEST(UniQueue, FillsToCapacityAndWrapsFirstInFirstOut)
{
    std::vector<std::uint8_t> buffer(101 + 1, 0xCC); // one guard byte after the queue's 101
    TUniQueue q(buffer.data(), Q_STATE_QUERY, 101);
    for (int i = 0; i < 101; ++i) {
        const std::uint8_t u = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(q.push_data(&u)) << i;
    }
    const std::uint8_t extra = 200;
    EXPECT_FALSE(q.push_data(&extra));
    EXPECT_EQ(q.gUnit_count(), 101);

    std::uint8_t u = 0;
    ASSERT_TRUE(q.pop_data_state(&u));
    EXPECT_EQ(u, 0);
    EXPECT_TRUE(q.push_data(&extra)); // lands at the start of the buffer
    EXPECT_FALSE(q.push_data(&extra));
    EXPECT_EQ(buffer[101], 0xCC);

    for (int i = 1; i <= 100; ++i) {
        ASSERT_TRUE(q.pop_data_state(&u));
        EXPECT_EQ(u, i);
    }
    ASSERT_TRUE(q.pop_data_state(&u));
    EXPECT_EQ(u, 200);

    u = 77;
    EXPECT_FALSE(q.pop_data_state(&u));
    EXPECT_EQ(u, 77); // untouched when empty
    EXPECT_EQ(q.gUnit_count(), 0);
}

TEST(UniQueue, ClearStartsOverAtTheBufferStart)
{
    std::uint8_t buffer[4] = {};
    TUniQueue q(buffer, Q_STATE_QUERY, 4);
    const std::uint8_t a = 1, b = 2, c = 3;
    q.push_data(&a);
    q.push_data(&b);
    std::uint8_t u;
    q.pop_data_state(&u);
    q.clear_queue();
    EXPECT_EQ(q.gUnit_count(), 0);
    EXPECT_FALSE(q.pop_data_state(&u));
    q.push_data(&c);
    EXPECT_EQ(buffer[0], 3);
    ASSERT_TRUE(q.pop_data_state(&u));
    EXPECT_EQ(u, 3);
}

TEST(UniQueue, EmptyBufferAcceptsNothingAndSmallRingKeepsOrderOverManyLaps)
{
    std::uint8_t guard[2] = { 0xCC, 0xCC };
    for (std::int16_t size : { std::int16_t { 0 }, std::int16_t { -5 } }) {
        TUniQueue q(guard, Q_STATE_QUERY, size);
        const std::uint8_t u = 1;
        EXPECT_FALSE(q.push_data(&u)) << size;
        EXPECT_EQ(q.gUnit_count(), 0);
        EXPECT_EQ(guard[0], 0xCC);
    }

    // Two units in flight over a three-unit ring: head and tail each wrap many times.
    std::uint8_t buffer[3 + 1];
    buffer[3] = 0xCC;
    TUniQueue q(buffer, Q_STATE_QUERY, 3);
    std::uint8_t next = 0, expected = 0, u = 0;
    ASSERT_TRUE(q.push_data(&next));
    ++next;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(q.push_data(&next)) << i;
        ++next;
        ASSERT_TRUE(q.pop_data_state(&u)) << i;
        EXPECT_EQ(u, expected++) << i;
        EXPECT_EQ(q.gUnit_count(), 1);
    }
    EXPECT_EQ(buffer[3], 0xCC);
}
