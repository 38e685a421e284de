// A run's composers of GIF frames: one per file while the file is unchanged, and one canvas kept in
// the whole run.
#include "app/engine/GifComposers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/io/KestovaIO.h"
#include "platform/Files.h"

namespace {

class GifComposersTest : public testing::Test {
protected:
    // The frame of the file, as a run loads each page.
    void Load(const std::string& gif, int index) {
        io.Params().SetImageIndex(index);
        TFileStream stream(gif, fmOpenRead);
        io.LoadGIFFrameBy(stream, composers.For(gif));
        ASSERT_FALSE(io.AbortFlag) << gif << " " << index << ": " << io.FailureReason();
    }
    std::string MakeGif(const std::string& name, const std::string& frames) {
        const std::string gif = folder.Path(name);
        EXPECT_EQ(RunTool("convert " + frames + " " + Quoted(gif)).status, 0);
        return gif;
    }

    TScratchFolder folder;
    TGifComposers composers;
    TKestovaIO io;
};

// Bytes this process has read through system calls so far, files and the system's own alike.
int64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.starts_with("rchar:")) return std::stoll(line.substr(6));
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

TEST_F(GifComposersTest, AFileChangedBetweenFramesIsComposedFromItsNewBytes) {
    const std::string gif = MakeGif("anim.gif", "-size 8x6 xc:red -page +2+2 -size 2x2 xc:blue");
    Load(gif, 0);
    MakeGif("anim.gif", "-size 8x6 xc:lime -page +0+0 -size 8x6 xc:yellow");
    Load(gif, 1);
    EXPECT_EQ(io.WorkBitmap().GetPixelRGB(3, 3), (TKVRGB{0, 255, 255}));  // yellow, stored blue, green, red
}

TEST_F(GifComposersTest, OnlyTheFileAskedForLastKeepsItsCanvas) {
    // Frames of noise, whose file is far larger than what reading its state takes.
    const std::string noise = "\\( -size 100x100 xc: +noise Random \\)";
    const std::string a = MakeGif("a.gif", noise + " " + noise + " -colors 64");
    const std::string b = MakeGif("b.gif", noise + " " + noise + " -colors 64");
    const int64_t size = int64_t(ReadFile(a).size());
    ASSERT_GT(size, 16 << 10);
    for (const bool other : {false, true}) {
        SCOPED_TRACE(other ? "b's first frame between" : "in turn");
        Load(a, 0);
        if (other) Load(b, 0);
        const int64_t before = BytesReadSoFar();
        Load(a, 1);
        const int64_t read = BytesReadSoFar() - before;
        // The second frame goes on from a canvas kept with the bytes read after the first; once
        // another file's was kept instead, it is drawn anew from the first frame. (Allocating
        // pictures reads the memory's state, a few kilobytes.)
        if (other) EXPECT_GT(read, size / 2);
        else EXPECT_LT(read, size / 2);
    }
}

}  // namespace
