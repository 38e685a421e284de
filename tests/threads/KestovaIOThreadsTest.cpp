/*
 * These tests cover the background work of TKestovaIO. With a caller's bitmap attached and
 * Asynchronous set, each load, save, download or acquisition is queued as a thread of a given kind
 * and returns at once; the queued threads run one at a time in the order they were started, and
 * each finishes through OnFinishWork on its own thread. WaitThreads(false) waits for the queue to
 * empty, while WaitThreads(true) also sets AbortFlag, stopping the running operation and
 * cancelling the waiting ones. TGatedIO holds its first operation at a gate, so a test can inspect
 * the queue with IOThreadKinds before anything finishes. Two pictures that differ in every pixel
 * reveal a bitmap mixed from two loads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../imaging/PictureFixtures.h"
#include "TestHttpServer.h"
#include "imaging/core/KVStreams.h"
#include "imaging/io/KVFileFormats.h"
#include "imaging/io/KVIOThread.h"

namespace {

// Two pictures of one size that differ in every pixel, so that any mix of them shows.
struct TTwoPictures {
    TScratchFolder folder;
    // These paths are built from folder, so folder must be declared, and thus constructed, before
    // them.
    std::string first = folder.Path("first.ppm"), second = folder.Path("second.ppm");
    TRgbImage firstPixels, secondPixels;
    TTwoPictures() {
        std::string inverted = PatternPpm(40, 30);
        WriteFile(first, inverted);
        // The pixel data is the last 40 * 30 * 3 = 3600 bytes, after the header; inverting each of
        // them makes every pixel differ while the header stays valid.
        for (size_t i = inverted.size() - 40 * 30 * 3; i < inverted.size(); ++i) inverted[i] = char(~inverted[i]);
        WriteFile(second, inverted);
        firstPixels = ParsePpm(ReadFile(first));
        secondPixels = ParsePpm(ReadFile(second));
    }
};

// A component working in the background on a bitmap of the test.
struct TBackgroundIO {
    // bitmap is declared before io, so io is destroyed first; since destroying io waits for its
    // operations, the bitmap outlives every load into it.
    TKVBitmap bitmap;
    std::unique_ptr<TKestovaIO> io;
    explicit TBackgroundIO(std::unique_ptr<TKestovaIO> component = std::make_unique<TKestovaIO>())
        : io(std::move(component)) {
        io->AttachBitmap(&bitmap);
        // A caller's bitmap together with Asynchronous is what sends work to background threads;
        // missing either one, a load runs on the caller's thread.
        io->Asynchronous = true;
    }
};

// Its LoadFromFileFormat, on a background thread, waits until the test lets it go or AbortFlag is
// set; every call tells where it ran.
class TGatedIO : public TKestovaIO {
public:
    std::atomic<bool> open{false};
    struct TCall {
        std::thread::id thread;
        bool inside;
    };
    std::mutex mutex;
    // Calls come from both the caller's thread and an IO thread, so the vector is only touched
    // under mutex.
    std::vector<TCall> calls;
    void LoadFromFileFormat(const std::string& fileName, int fileType) override {
        // On the caller's thread the base call hands the work to a thread, and this override runs
        // again there with inside true.
        const bool inside = IsInsideIOThread();
        {
            const std::lock_guard lock(mutex);
            calls.push_back({std::this_thread::get_id(), inside});
        }
        while (inside && !open && !AbortFlag) std::this_thread::yield();
        TKestovaIO::LoadFromFileFormat(fileName, fileType);
    }
};

}  // namespace

TEST(KestovaIOThreads, LoadsOnACallersBitmapRunInTheBackgroundOneAtATimeInTheOrderStarted) {
    const TTwoPictures pictures;
    TBackgroundIO b;
    std::mutex mutex;
    std::vector<std::string> finished;
    std::vector<std::string> torn;
    std::atomic<bool> onCaller{false};
    const std::thread::id caller = std::this_thread::get_id();
    // Runs on the IO thread and checks the bitmap against the file just loaded; a mismatch means
    // another load overlapped this one.
    b.io->OnFinishWork = [&](TObject*) {
        if (std::this_thread::get_id() == caller) onCaller = true;
        const std::string name = b.io->Params().FileName;
        const TRgbImage& expected = name == pictures.first ? pictures.firstPixels : pictures.secondPixels;
        const std::lock_guard lock(mutex);
        finished.push_back(name);
        if (!SamePixels(PixelsOf(b.bitmap), expected)) torn.push_back(name);
    };
    std::vector<std::string> started;
    for (int i = 0; i < 12; ++i) {
        started.push_back(i % 2 ? pictures.second : pictures.first);
        // The loop alternates the two pictures over 12 loads; i = 11 is odd, so the last load is
        // the second picture.
        b.io->LoadFromFile(started.back());
    }
    b.io->WaitThreads(false);
    EXPECT_TRUE(b.io->IOThreadKinds().empty());
    EXPECT_FALSE(b.io->AbortFlag);
    EXPECT_FALSE(onCaller);
    EXPECT_EQ(finished, started);
    EXPECT_TRUE(torn.empty()) << torn.size() << " loads left a mixed picture";
    EXPECT_TRUE(SamePixels(PixelsOf(b.bitmap), pictures.secondPixels));
}

TEST(KestovaIOThreads, OwnBitmapsAndSynchronousComponentsLoadOnTheCallersThread) {
    const TTwoPictures pictures;
    const std::thread::id caller = std::this_thread::get_id();
    // An own bitmap with Asynchronous set, or a caller's bitmap without it: either way the load
    // runs on the caller's thread.
    for (const bool ownBitmap : {true, false}) {
        SCOPED_TRACE(ownBitmap ? "own bitmap" : "caller's bitmap, not asynchronous");
        TKVBitmap bitmap;
        TKestovaIO io;
        if (!ownBitmap) io.AttachBitmap(&bitmap);
        io.Asynchronous = ownBitmap;
        std::thread::id ranOn;
        io.OnFinishWork = [&](TObject*) { ranOn = std::this_thread::get_id(); };
        io.LoadFromFile(pictures.first);
        EXPECT_EQ(ranOn, caller);
        EXPECT_TRUE(SamePixels(PixelsOf(io.WorkBitmap()), pictures.firstPixels));
    }
}

TEST(KestovaIOThreads, LoadsIntoAnAttachedClassLibraryBitmapRunInTheBackground) {
    const TTwoPictures pictures;
    TBitmap picture;
    TKestovaIO io;
    // A class-library bitmap attached with Asynchronous set also goes to the background, and gets
    // the 40 x 30 size of the picture.
    io.AttachTBitmap(&picture);
    io.Asynchronous = true;
    std::atomic<bool> onCaller{true};
    const std::thread::id caller = std::this_thread::get_id();
    io.OnFinishWork = [&](TObject*) { onCaller = std::this_thread::get_id() == caller; };
    io.LoadFromFile(pictures.first);
    io.WaitThreads(false);
    EXPECT_FALSE(onCaller);
    ASSERT_FALSE(io.AbortFlag);
    EXPECT_EQ(picture.Width(), 40);
    EXPECT_EQ(picture.Height(), 30);
    EXPECT_TRUE(SamePixels(PixelsOf(io.WorkBitmap()), pictures.firstPixels));
}

// Content detection reads the file: an automatic load leaves it to its thread as well.
TEST(KestovaIOThreads, AutomaticLoadsDetectTheContentInTheBackground) {
    // The hook cannot capture anything, so it records its thread in a static variable; the
    // variable is atomic because it is written on the IO thread and read here.
    static std::atomic<std::thread::id> detectedOn;
    TKVFileFormatEntry format;
    format.FileType = 6000;
    format.Extensions = "DTX";
    format.TestHook = [](TStream&) {
        detectedOn = std::this_thread::get_id();
        // Returning false leaves the file unclaimed; only the thread the detection ran on matters.
        return false;
    };
    RegisterFileFormat(format);
    TScratchFolder folder;
    const std::string unknown = folder.Path("unknown.dat");
    WriteFile(unknown, "no format starts like this");
    TBackgroundIO b;
    b.io->LoadFromFileAuto(unknown);
    b.io->WaitThreads(false);
    UnregisterFileFormat(6000);
    EXPECT_NE(detectedOn.load(), std::thread::id());
    EXPECT_NE(detectedOn.load(), std::this_thread::get_id());
}

TEST(KestovaIOThreads, EveryOperationStartsAThreadOfItsKindAndReturnsAtOnce) {
    TBackgroundIO b(std::make_unique<TGatedIO>());
    auto& gated = static_cast<TGatedIO&>(*b.io);
    TScratchFolder folder;
    const std::string missing = folder.Path("missing");
    TMemoryStream stream;
    const uint8_t buffer[4] = {};
    int finished = 0;
    b.io->OnFinishWork = [&](TObject*) { ++finished; };
    // Waits at the gate, so every case below queues behind it and IOThreadKinds can be checked
    // after each start.
    b.io->LoadFromFileFormat(missing + ".bmp", kvftBMP);  // waits at the gate, holding the others back
    const struct {
        const char* name;
        std::function<int(TKestovaIO&)> start;  // the result of a counted load or an acquisition, else 0
        TKVIOThreadKind kind;
    } cases[] = {
        {"LoadFromFile", [&](TKestovaIO& io) { io.LoadFromFile(missing + ".png"); return 0; }, kvtkFile},
        {"LoadFromFileJPEG", [&](TKestovaIO& io) { io.LoadFromFileJPEG(missing); return 0; }, kvtkFile},
        {"SaveToFile", [&](TKestovaIO& io) { io.SaveToFile(missing + ".bmp"); return 0; }, kvtkFile},
        {"SaveToFilePDF", [&](TKestovaIO& io) { io.SaveToFilePDF(missing + ".pdf"); return 0; }, kvtkFile},
        {"LoadFromStream", [&](TKestovaIO& io) { io.LoadFromStream(stream); return 0; }, kvtkStream},
        {"LoadFromStreamPNG", [&](TKestovaIO& io) { io.LoadFromStreamPNG(stream); return 0; }, kvtkStream},
        {"LoadFromBuffer", [&](TKestovaIO& io) { io.LoadFromBuffer(buffer, 4, kvftNone); return 0; }, kvtkStream},
        {"LoadFromFileTIFF", [&](TKestovaIO& io) { return io.LoadFromFileTIFF(missing + ".tif"); }, kvtkFileCount},
        {"LoadFromStreamGIF", [&](TKestovaIO& io) { return io.LoadFromStreamGIF(stream); }, kvtkStreamCount},
        {"LoadFromFileFormat", [&](TKestovaIO& io) { io.LoadFromFileFormat(missing, kvftPCX); return 0; }, kvtkFileFormat},
        {"LoadFromStreamFormat", [&](TKestovaIO& io) { io.LoadFromStreamFormat(stream, kvftTGA); return 0; }, kvtkStreamFormat},
        {"SaveToStreamFormat", [&](TKestovaIO& io) { io.SaveToStreamFormat(stream, kvftBMP); return 0; }, kvtkStreamFormat},
        {"LoadAVIFrame", [&](TKestovaIO& io) { io.LoadAVIFrame(3); return 0; }, kvtkFrame},
        {"ImportMetafile", [&](TKestovaIO& io) { io.ImportMetafile(missing + ".wmf", 10, 10, true); return 0; }, kvtkMetafile},
        {"LoadFromURL", [&](TKestovaIO& io) { io.LoadFromURL("https://127.0.0.1/a.png"); return 0; }, kvtkURL},
        {"Acquire", [&](TKestovaIO& io) { return int(io.Acquire(0)); }, kvtkAcquire},
    };
    std::vector<TKVIOThreadKind> expected = {kvtkFileFormat};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = c.start(*b.io);
        expected.push_back(c.kind);
        EXPECT_EQ(b.io->IOThreadKinds(), expected);
        // A queued counted load returns -1, an acquisition returns true, which is 1 here, and
        // every other operation gives 0.
        const int expectedResult = c.kind == kvtkFileCount || c.kind == kvtkStreamCount ? -1 : c.kind == kvtkAcquire;
        EXPECT_EQ(result, expectedResult);
    }
    // Nothing can finish while the first operation holds the turn at the gate.
    EXPECT_EQ(finished, 0);
    gated.open = true;
    // Sixteen cases plus the gated call give 17 finishes.
    b.io->WaitThreads(false);
    EXPECT_TRUE(b.io->IOThreadKinds().empty());
    // Every operation finished once (those that raised on the missing files too, and the
    // acquisition that found no scanner). None touched the bitmap.
    EXPECT_EQ(finished, int(std::size(cases)) + 1);
    EXPECT_TRUE(b.bitmap.IsEmpty());
}

TEST(KestovaIOThreads, AnOverrideRunsInTheThreadAndCallsTheComponentDirectly) {
    const TTwoPictures pictures;
    TBackgroundIO b(std::make_unique<TGatedIO>());
    auto& gated = static_cast<TGatedIO&>(*b.io);
    // The gate is open from the start, so the in-thread run goes straight on to the load.
    gated.open = true;
    b.io->LoadFromFileFormat(pictures.first, kvftPXM);
    b.io->WaitThreads(false);
    // Called on the caller's thread, it handed itself to a thread, where it ran again.
    ASSERT_EQ(gated.calls.size(), 2u);
    EXPECT_EQ(gated.calls[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(gated.calls[0].inside);
    EXPECT_NE(gated.calls[1].thread, std::this_thread::get_id());
    EXPECT_TRUE(gated.calls[1].inside);
    // After the wait the caller is outside any IO thread.
    EXPECT_FALSE(b.io->IsInsideIOThread());
    EXPECT_FALSE(b.io->AbortFlag);
    EXPECT_TRUE(SamePixels(PixelsOf(b.bitmap), pictures.firstPixels));
}

TEST(KestovaIOThreads, WaitingWithAbortStopsTheRunningOperationAndCancelsTheWaitingOnes) {
    const TTwoPictures pictures;
    TBackgroundIO b(std::make_unique<TGatedIO>());
    std::atomic<int> finished{0};
    b.io->OnFinishWork = [&](TObject*) { ++finished; };
    // The gate opens only through AbortFlag.
    b.io->LoadFromFileFormat(pictures.first, kvftPXM);
    // Both loads of the second picture are queued behind the gated one and are cancelled by the
    // aborting wait.
    b.io->LoadFromFile(pictures.second);
    b.io->LoadFromFileGIF(pictures.second);
    b.io->WaitThreads(true);
    EXPECT_TRUE(b.io->AbortFlag);
    // The running operation and the two cancelled ones each still finish once.
    EXPECT_EQ(finished, 3);
    EXPECT_FALSE(SamePixels(PixelsOf(b.bitmap), pictures.secondPixels));

    // With none running: AbortFlag is set, nothing finishes.
    b.io->AbortFlag = false;
    b.io->WaitThreads(true);
    EXPECT_TRUE(b.io->AbortFlag);
    EXPECT_EQ(finished, 3);
}

TEST(KestovaIOThreads, WaitingFromAnOperationsEventDoesNotWaitForItself) {
    const TTwoPictures pictures;
    TBackgroundIO b(std::make_unique<TGatedIO>());
    std::atomic<int> finished{0};
    b.io->OnFinishWork = [&](TObject*) {
        // This wait runs on the first operation's own thread; it must not wait for itself, yet it
        // cancels the load still queued.
        if (++finished == 1) b.io->WaitThreads(true);
    };
    b.io->LoadFromFileFormat(pictures.first, kvftPXM);
    b.io->LoadFromFile(pictures.second);  // cancelled by the first one's wait
    static_cast<TGatedIO&>(*b.io).open = true;
    b.io->WaitThreads(false);
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(b.io->AbortFlag);
    // The second load was cancelled, so the bitmap keeps the first picture.
    EXPECT_TRUE(SamePixels(PixelsOf(b.bitmap), pictures.firstPixels));
}

TEST(KestovaIOThreads, DestroyingTheComponentWaitsForItsOperations) {
    const TTwoPictures pictures;
    // The bitmap lives outside the block, so it outlives the component destroyed inside it.
    TKVBitmap first;
    std::atomic<int> finished{0};
    {
        auto io = std::make_unique<TKestovaIO>();
        io->AttachBitmap(&first);
        io->Asynchronous = true;
        io->OnFinishWork = [&](TObject*) { ++finished; };
        io->LoadFromFile(pictures.first);
        io->LoadFromFile(pictures.second);
        // Destruction blocks until both queued loads have run, in order, so the second picture is
        // the one left.
        io.reset();
    }
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(SamePixels(PixelsOf(first), pictures.secondPixels));
}

TEST(KestovaIOThreads, ACountedLoadReturnsMinusOneAndItsCountAfterwards) {
    TScratchFolder folder;
    WriteFile(folder.Path("p.ppm"), PatternPpm(8, 5));
    // Three copies of the same PPM make a three-page TIFF.
    const std::string tiff = MakeFixture(folder.Path("three.tif"), "convert " + Quoted(folder.Path("p.ppm")) + " " +
                                                                          Quoted(folder.Path("p.ppm")) + " " +
                                                                          Quoted(folder.Path("p.ppm")) + " " +
                                                                          Quoted(folder.Path("three.tif")));
    TBackgroundIO b;
    std::atomic<int> countAtFinish{0};
    b.io->OnFinishWork = [&](TObject*) { countAtFinish = b.io->LastCount(); };
    b.io->Params().SetImageIndex(2);
    // Queued, the counted load cannot know the count yet, so it returns -1; the count of 3 is
    // already in LastCount when OnFinishWork runs.
    EXPECT_EQ(b.io->LoadFromFileTIFF(tiff), -1);
    b.io->WaitThreads(false);
    EXPECT_EQ(countAtFinish, 3);
    EXPECT_EQ(b.io->LastCount(), 3);
    EXPECT_FALSE(b.io->AbortFlag);

    // Run directly, it returns the count itself.
    TKestovaIO direct;
    // With no attached bitmap the load is not queued, so it returns the count directly.
    EXPECT_EQ(direct.LoadFromFileTIFF(tiff), 3);
    EXPECT_EQ(direct.LastCount(), 3);
}

TEST(KestovaIOThreads, ABackgroundPdfSaveWritesADocument) {
    const TTwoPictures pictures;
    TBackgroundIO b;
    b.io->LoadFromFile(pictures.first);
    const std::string pdf = pictures.folder.Path("saved.pdf");
    // The save is queued behind the load, so it writes the picture only after the load has
    // finished.
    b.io->SaveToFilePDF(pdf);
    b.io->WaitThreads(false);
    ASSERT_FALSE(b.io->AbortFlag);
    EXPECT_TRUE(QpdfChecks(pdf));
    // pdfinfo's Pages line must show one page.
    const TCommandResult pages = RunTool("pdfinfo " + Quoted(pdf) + " | grep Pages:");
    EXPECT_TRUE(Contains(pages.output, " 1\n")) << pages.output;
}

TEST(KestovaIOThreads, AnExceptionInADriverEndsOnlyItsOperation) {
    const TTwoPictures pictures;
    constexpr int FaultyType = 1001;
    TKVFileFormatEntry entry;
    entry.FileType = FaultyType;
    entry.Description = "Faulty";
    entry.Extensions = "FLT";
    entry.ReadHook = [](TStream&, TKVBitmap&, TIOParamsVals&, bool, TKVProgressRec&) {
        // Every read through this format throws, so the thread has to catch the exception.
        throw std::runtime_error("driver fault");
    };
    RegisterFileFormat(entry);
    WriteFile(pictures.folder.Path("p.flt"), "data");

    TBackgroundIO b;
    std::atomic<int> finished{0};
    std::atomic<bool> abortedAtFinish{false};
    b.io->OnFinishWork = [&](TObject*) {
        if (++finished == 1) abortedAtFinish = b.io->AbortFlag.load();
    };
    // stderr is captured to count the log line written for the exception.
    testing::internal::CaptureStderr();
    b.io->LoadFromFileFormat(pictures.folder.Path("p.flt"), FaultyType);
    b.io->WaitThreads(false);
    const std::string log = testing::internal::GetCapturedStderr();
    // Unregistered so the failing format does not reach other tests.
    UnregisterFileFormat(FaultyType);
    EXPECT_TRUE(b.io->AbortFlag);
    EXPECT_EQ(finished, 1);
    // Already failed when it finished, so that a finishing handler does not keep the picture.
    EXPECT_TRUE(abortedAtFinish);
    EXPECT_EQ(CountOf(log, "Exception in TKVIOThread.Execute\n"), 1u) << log;

    // The component goes on working.
    b.io->LoadFromFile(pictures.second);
    b.io->WaitThreads(false);
    EXPECT_FALSE(b.io->AbortFlag);
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(SamePixels(PixelsOf(b.bitmap), pictures.secondPixels));
}

TEST(KestovaIOThreads, HttpLoadsRunInTheBackgroundToo) {
    const TTwoPictures pictures;
    TTestHttpServer server;
    TTestHttpResponse first, second;
    first.body = ReadFile(pictures.first);
    second.body = ReadFile(pictures.second);
    second.withLength = false;
    server.Answer("/first.ppm", first);
    server.Answer("/second.ppm", second);
    TBackgroundIO b;
    std::atomic<int> finished{0};
    b.io->OnFinishWork = [&](TObject*) { ++finished; };
    const std::string address = "http://" + server.HostAndPort();
    b.io->LoadFromURL(address + "/first.ppm");
    // An http address given to LoadFromFile is queued like LoadFromURL; the second body has no
    // length, and since it loads last it is the picture left.
    b.io->LoadFromFile(address + "/second.ppm");
    b.io->WaitThreads(false);
    EXPECT_FALSE(b.io->AbortFlag);
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(SamePixels(PixelsOf(b.bitmap), pictures.secondPixels));
    EXPECT_EQ(server.Requests().size(), 2u);
}

namespace {

// A scanner that hands over a 4 x 3 page at once and counts its acquisitions.
class TCountingScanner : public TKVAcquireProvider {
public:
    // Holds a reference to the counter, so every scanner made by the factory counts into the same
    // place.
    explicit TCountingScanner(std::atomic<int>& calls) : calls_(calls) {}
    bool SelectSource(int) override { return true; }
    bool Acquire(int, TKVBitmap& bitmap, TIOParamsVals&, TKVProgressRec&) override {
        ++calls_;
        // Fills the bitmap with a 4 x 3, 24-bit RGB page on each call.
        bitmap.Allocate(4, 3, kv24RGB);
        return true;
    }

private:
    std::atomic<int>& calls_;
};

struct TInstalledCountingScanner {
    std::atomic<int> calls{0};
    TInstalledCountingScanner() {
        // The factory captures this, so the counter must outlive it; the destructor removes the
        // factory before the counter goes.
        SetAcquireProviderFactory([this] { return std::make_unique<TCountingScanner>(calls); });
    }
    ~TInstalledCountingScanner() { SetAcquireProviderFactory(nullptr); }
};

}  // namespace

// The acquisition is marked before it is handed to its thread: a second one asked for before the
// first thread ran scans nothing and answers as for a running acquisition.
TEST(KestovaIOThreads, ASecondAcquisitionAskedForBeforeTheFirstRunsScansNothing) {
    TInstalledCountingScanner scanner;
    TBackgroundIO b(std::make_unique<TGatedIO>());
    std::atomic<int> finished{0};
    b.io->OnFinishWork = [&](TObject*) { ++finished; };
    b.io->LoadFromFileFormat("missing.pxm", kvftPXM);  // holds the turn until the gate opens
    EXPECT_TRUE(b.io->Acquire(0));
    // Both calls answer true, but only one acquisition thread is queued, as the next check shows.
    EXPECT_TRUE(b.io->Acquire(0));
    EXPECT_EQ(b.io->IOThreadKinds(), (std::vector<TKVIOThreadKind>{kvtkFileFormat, kvtkAcquire}));
    static_cast<TGatedIO&>(*b.io).open = true;
    b.io->WaitThreads(false);
    // One scan and two finishes: the gated load plus the single acquisition.
    EXPECT_EQ(scanner.calls, 1);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(b.bitmap.GetWidth(), 4);
    EXPECT_FALSE(b.io->Acquiring());
}

// An acquisition cancelled before its turn ends as one that ran: finished once, and the next
// acquisition scans.
TEST(KestovaIOThreads, AnAcquisitionCancelledBeforeItsTurnLetsTheNextOneScan) {
    TInstalledCountingScanner scanner;
    TBackgroundIO b(std::make_unique<TGatedIO>());
    std::atomic<int> finished{0};
    b.io->OnFinishWork = [&](TObject*) { ++finished; };
    b.io->LoadFromFileFormat("missing.pxm", kvftPXM);  // the gate opens through AbortFlag
    EXPECT_TRUE(b.io->Acquire(0));
    // The aborting wait cancels the acquisition before its turn, so the scanner is never called,
    // though the acquisition still finishes.
    b.io->WaitThreads(true);
    EXPECT_EQ(scanner.calls, 0);
    EXPECT_EQ(finished, 2);
    // Cancelling it clears Acquiring, so the next Acquire queues a new thread and scans.
    EXPECT_FALSE(b.io->Acquiring());
    EXPECT_TRUE(b.io->Acquire(0));
    b.io->WaitThreads(false);
    EXPECT_EQ(scanner.calls, 1);
    EXPECT_EQ(b.bitmap.GetWidth(), 4);
}
