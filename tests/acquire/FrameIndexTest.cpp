// Which key packets a decode may start from, told from what a decode from the start delivered.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imaging/acquire/FrameIndex.h"

namespace {

// A decode from the start, told in a line: the packets in the order read ('K' a key packet, '.'
// any other), and the frames in the order delivered as the packets they came from, a key frame
// marked '*', a frame whose packet the decoder did not tell as -1.
struct TDecode {
    std::string packets;
    std::vector<std::string> frames;
};

TKVFrameIndex IndexOf(const TDecode& decode) {
    TKVFrameIndex index;
    for (size_t packet = 0; packet < decode.packets.size(); ++packet)
        index.AddPacket(decode.packets[packet] == 'K', int64_t(packet) * 10, packet);
    for (const std::string& frame : decode.frames) index.AddFrame(std::stoll(frame), frame.ends_with('*'));
    index.Finish();
    return index;
}

// The start for each frame, as "packet/frame", or "-" for the file's start.
std::vector<std::string> StartsOf(const TKVFrameIndex& index) {
    std::vector<std::string> starts;
    for (int64_t frame = 0; frame < index.Frames(); ++frame) {
        const std::optional<TKVFrameIndex::TStart> start = index.StartFor(frame);
        starts.push_back(start ? std::to_string(start->packet) + "/" + std::to_string(start->frame) : "-");
    }
    return starts;
}

TEST(FrameIndexTest, StartsAreKeysWhoseFramesComeAsFromTheStart) {
    const struct {
        const char* name;
        TDecode decode;
        std::vector<std::string> starts;
    } cases[] = {
        {"without reordering", {"K..K..", {"0*", "1", "2", "3*", "4", "5"}}, {"0/0", "0/0", "0/0", "3/3", "3/3", "3/3"}},
        // I P B B, shown I B B P.
        {"closed groups", {"K...K...", {"0*", "2", "3", "1", "4*", "6", "7", "5"}},
         {"0/0", "0/0", "0/0", "0/0", "4/4", "4/4", "4/4", "4/4"}},
        // The second I is read before two B frames that are shown before it and need the P before it.
        {"an open group", {"K...K...", {"0*", "2", "3", "1", "5", "6", "4*", "7"}},
         {"0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "4/6", "4/6"}},
        // A frame shown after the second key came from a packet before it.
        {"a frame from before the key shown after it", {"K..K..", {"0*", "1", "3*", "2", "4", "5"}},
         {"0/0", "0/0", "0/0", "0/0", "0/0", "0/0"}},
        {"a key packet the decoder found no key frame", {"K..K..", {"0*", "1", "2", "3", "4", "5"}},
         {"0/0", "0/0", "0/0", "0/0", "0/0", "0/0"}},
        {"a key packet that made two frames", {"K..K.", {"0*", "1", "2", "3*", "3*", "4"}},
         {"0/0", "0/0", "0/0", "0/0", "0/0", "0/0"}},
        {"a key packet that made none", {"K..K.", {"0*", "1", "2", "4"}}, {"0/0", "0/0", "0/0", "0/0"}},
        // Which packet it came from is unknown: no key before it is trusted.
        {"a frame of an untold packet", {"K..K..", {"0*", "1", "2", "3*", "-1", "5"}}, {"-", "-", "-", "-", "-", "-"}},
        // The decoder passes over frames that need what came before the file's first packet.
        {"no key first", {"..K...", {"2*", "3", "4", "5"}}, {"2/0", "2/0", "2/0", "2/0"}},
        {"no key at all", {"....", {"0", "1", "2", "3"}}, {"-", "-", "-", "-"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const TKVFrameIndex index = IndexOf(test.decode);
        EXPECT_EQ(index.Packets(), int64_t(test.decode.packets.size()));
        EXPECT_EQ(index.Frames(), int64_t(test.decode.frames.size()));
        EXPECT_EQ(StartsOf(index), test.starts);
    }
}

TEST(FrameIndexTest, KeyPacketsAreKnownAgainByTheirBytesAndTime) {
    TKVFrameIndex index;
    // Packets 2 and 5 are keys of the same bytes (a still scene), told apart by their times.
    const struct {
        bool key;
        int64_t time;
        uint64_t print;
    } packets[] = {{true, 100, 7}, {false, 110, 0}, {true, 120, 8}, {false, 130, 0}, {false, 140, 0},
                   {true, 150, 8}, {true, TKVFrameIndex::NoTime, 9}, {true, 170, 10}, {true, 170, 10}};
    for (const auto& packet : packets) index.AddPacket(packet.key, packet.time, packet.print);
    index.Finish();

    EXPECT_EQ(index.FindKey(7, 999), 0);  // one of its bytes: whatever its time after a seek
    EXPECT_EQ(index.FindKey(8, 120), 2);
    EXPECT_EQ(index.FindKey(8, 150), 5);
    EXPECT_EQ(index.FindKey(8, 999), -1);
    EXPECT_EQ(index.FindKey(10, 170), -1);  // the same bytes at the same time: which is unknown
    EXPECT_EQ(index.FindKey(11, 100), -1);
    EXPECT_TRUE(index.IsKey(5, 8));
    EXPECT_FALSE(index.IsKey(5, 7));
    EXPECT_FALSE(index.IsKey(4, 0));

    EXPECT_EQ(index.SeekTimes(5), (std::vector<int64_t>{150, 120}));
    EXPECT_EQ(index.SeekTimes(0), (std::vector<int64_t>{100}));
    EXPECT_EQ(index.SeekTimes(6), (std::vector<int64_t>{150}));
    EXPECT_EQ(index.SeekTimes(7), (std::vector<int64_t>{170}));
    EXPECT_TRUE(index.SeekTimes(3).empty());
    // From packet 2 to packet 5.
    EXPECT_EQ(index.LargestKeyGap(), 3);
}

TEST(FrameIndexTest, TheLargestKeyGapCountsTheEnds) {
    for (const auto& [packets, gap] : std::vector<std::pair<std::string, int64_t>>{
             {"K.K", 2}, {"...K.K", 3}, {"K.K....", 5}, {"....", 4}, {"KKKK", 1}}) {
        SCOPED_TRACE(packets);
        TKVFrameIndex index;
        for (const char packet : packets) index.AddPacket(packet == 'K', 0, 1);
        index.Finish();
        EXPECT_EQ(index.LargestKeyGap(), gap);
    }
}

}  // namespace
