// The measures of video files kept for their next opens: the latest few, within a bound on their
// indexes' size.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/acquire/FrameIndex.h"
#include "imaging/acquire/MediaMeasures.h"

namespace {

// A version no file on the disk has.
TKVFileVersion Version(int64_t inode) { return {-1, inode, 1000, 1, 1, 64}; }

TKVMediaMeasure MeasureOf(int64_t packets) {
    auto frames = std::make_shared<TKVFrameIndex>();
    for (int64_t packet = 0; packet < packets; ++packet) frames->AddPacket(false, 0, 0);
    frames->Finish();
    return {frames, packets, 0};
}

TEST(MediaMeasuresTest, TheLatestFourAreKeptWithinABoundOnTheirPackets) {
    for (int64_t inode = 1; inode <= 5; ++inode) KeepMediaMeasure(Version(inode), MeasureOf(10));
    EXPECT_FALSE(FindMediaMeasure(Version(1)));
    for (int64_t inode = 2; inode <= 5; ++inode) EXPECT_EQ(FindMediaMeasure(Version(inode))->frameCount, 10) << inode;
    // Another version of a file is another file.
    EXPECT_FALSE(FindMediaMeasure({-1, 5, 1000, 2, 1, 64}));
    EXPECT_FALSE(FindMediaMeasure({-1, 5, 1000, 1, 1, 32}));

    // Indexes of exactly the bound's packets in all are kept; one more packet puts out the oldest.
    KeepMediaMeasure(Version(6), MeasureOf((int64_t(1) << 20) - 30));
    for (int64_t inode : {6, 5, 4, 3}) EXPECT_TRUE(FindMediaMeasure(Version(inode))) << inode;
    EXPECT_FALSE(FindMediaMeasure(Version(2)));
    KeepMediaMeasure(Version(7), MeasureOf(11));
    for (int64_t inode : {7, 6, 5}) EXPECT_TRUE(FindMediaMeasure(Version(inode))) << inode;
    EXPECT_FALSE(FindMediaMeasure(Version(4)));
    // An index beyond the bound on its own is kept alone.
    KeepMediaMeasure(Version(8), MeasureOf((int64_t(1) << 20) + 5));
    EXPECT_TRUE(FindMediaMeasure(Version(8)));
    EXPECT_FALSE(FindMediaMeasure(Version(7)));
}

}  // namespace
