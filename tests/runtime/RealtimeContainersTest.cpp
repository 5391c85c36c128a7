/*
 * Checks three realtime containers through their public calls: the event list's switch from inline
 * to heap storage and its stable time sort, the single-writer single-reader queue's exact capacity
 * and in-order handoff between two threads, and the multichannel ring's rounded capacity and
 * all-or-nothing reads. Each test builds its containers afresh, so no state passes between tests.
 */
#include "elem/BlockEventList.h"
#include "elem/MultiChannelRingBuffer.h"
#include "elem/SingleWriterSingleReaderQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

using namespace elem;

TEST(BlockEventList, moves_to_the_heap_past_128_records_and_keeps_their_order)
{
    BlockEventList list;
    for (int i = 0; i < 128; ++i)
        list.push_back(BlockEvent(i, MidiEvent {0x90, static_cast<std::uint8_t>(i), 100}));
    EXPECT_TRUE(list.isInline());
    // The 129th record is what forces the move off inline storage, after which capacity is a whole
    // number of granules.
    list.push_back(BlockEvent(128, ParamValueEvent {7, 0.5f}));
    EXPECT_FALSE(list.isInline());
    EXPECT_EQ(list.capacity() % BlockEventList::capacityGranule, 0u);
    ASSERT_EQ(list.size(), 129u);
    for (std::size_t i = 0; i < 128; ++i)
    {
        ASSERT_TRUE(list[i].is<MidiEvent>());
        EXPECT_EQ(list[i].get<MidiEvent>()->data1, i);
    }
    EXPECT_FALSE(list[128].is<MidiEvent>());
    EXPECT_EQ(list[128].get<ParamValueEvent>()->id, 7u);

    // Clearing returns the list to inline storage as well as emptying it.
    list.clear();
    EXPECT_TRUE(list.isInline());
    EXPECT_TRUE(list.empty());
}

TEST(BlockEventList, sorting_by_time_keeps_equal_times_in_appended_order)
{
    BlockEventList first, second, merged;
    first.push_back(BlockEvent(5, MidiEvent {0x90, 1, 1}));
    first.push_back(BlockEvent(9, MidiEvent {0x90, 2, 1}));
    second.push_back(BlockEvent(5, MidiEvent {0x90, 3, 1}));
    second.push_back(BlockEvent(0, MidiEvent {0x90, 4, 1}));
    merged.append(first);
    merged.append(second);
    // Times 5, 9, 5, 0 carry notes 1, 2, 3, 4; sorting gives 0 (4), 5 (1), 5 (3), 9 (2), with the
    // two time-5 events left in the order they were appended.
    merged.sortByTime();
    std::vector<int> notes;
    for (auto const& event : merged)
        notes.push_back(event.get<MidiEvent>()->data1);
    EXPECT_EQ(notes, (std::vector<int> {4, 1, 3, 2}));
}

TEST(SingleWriterSingleReaderQueue, holds_exactly_its_capacity)
{
    // A capacity of 3 holds three items, refuses the fourth, and accepts a push again once
    // drained.
    SingleWriterSingleReaderQueue<int> queue(3);
    EXPECT_TRUE(queue.push(1));
    EXPECT_TRUE(queue.push(2));
    EXPECT_TRUE(queue.push(3));
    EXPECT_FALSE(queue.push(4));
    EXPECT_EQ(queue.size(), 3u);
    int value = 0;
    for (int expected : {1, 2, 3})
    {
        ASSERT_TRUE(queue.pop(value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_FALSE(queue.pop(value));
    EXPECT_TRUE(queue.push(5));
}

TEST(SingleWriterSingleReaderQueue, passes_every_element_between_two_threads_in_order)
{
    SingleWriterSingleReaderQueue<int> queue(16);
    constexpr int count = 100000;
    // Both sides spin, retrying a full push or an empty pop, so 100000 values through 16 slots
    // wrap the queue many times.
    std::thread writer([&] {
        for (int i = 0; i < count;)
            if (queue.push(i))
                ++i;
    });
    int expected = 0, value = 0;
    while (expected < count)
    {
        if (queue.pop(value))
        {
            ASSERT_EQ(value, expected++);
        }
    }
    writer.join();
}

TEST(MultiChannelRingBuffer, rounds_capacity_up_and_reads_whole_windows_only)
{
    MultiChannelRingBuffer<float> ring(2, 100);
    // A capacity of 100 is rounded up to 128.
    EXPECT_EQ(ring.getCapacity(), 128u);

    std::vector<float> left(100), right(100);
    for (int i = 0; i < 100; ++i)
    {
        left[static_cast<std::size_t>(i)] = static_cast<float>(i);
        right[static_cast<std::size_t>(i)] = static_cast<float>(-i);
    }
    float const* data[] = {left.data(), right.data()};
    ring.write(data, 2, 100);
    ring.write(data, 2, 100); // only 28 more fit
    EXPECT_EQ(ring.size(), 128u);

    std::vector<float> outLeft(120), outRight(120);
    float* destination[] = {outLeft.data(), outRight.data()};
    // Asking for 129 frames when 128 are held fails and consumes nothing, since 120 can still be
    // read afterwards.
    EXPECT_FALSE(ring.read(destination, 2, 129));
    ASSERT_TRUE(ring.read(destination, 2, 120));
    EXPECT_EQ(outLeft[99], 99.0f);
    // Frame 100 is the second write's first sample, left[0] = 0, and frame 119 is its twentieth,
    // right[19] = -19.
    EXPECT_EQ(outLeft[100], 0.0f);
    EXPECT_EQ(outRight[119], -19.0f);
    EXPECT_EQ(ring.size(), 8u);
}

} // namespace
