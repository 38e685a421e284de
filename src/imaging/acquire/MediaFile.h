#pragma once
// One video file opened for frame access. Opening decodes the video once from its start, which
// counts its frames as a player shows them and notes the key frames a later decode can start
// from; a frame is then found by decoding from the nearest such key frame before it, and frames
// asked for one after the other come from one decode going on. Every open and every grab is
// bounded, so that a damaged or hostile file cannot hang, yet a long file is counted to its end
// and its last frame found: a decode goes on as long as it keeps getting further.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TKVBitmap;
struct TBgrFrame;
struct AVPacket;
class TKVFrameIndex;

// What bounds the decodes of a video: the one that counts its frames when it is opened, and those
// that look for a frame.
struct TKVDecodeLimits {
    // Packets the count decodes at most; past them the frames are estimated (an index of a million
    // frames takes some ten megabytes; at 25 frames a second they last eleven hours).
    int64_t packets = int64_t(1) << 20;
    // The time a decode may go without getting further: the count without reaching further into
    // the file, a decode to a frame without coming to the next frame on its way.
    int64_t stallMilliseconds = 10'000;
};

class TKVMediaFile {
public:
    // Time values are in units of 100 ns.
    static constexpr int64_t Second = 10'000'000;

    explicit TKVMediaFile(const std::string& fileName, const TKVDecodeLimits& limits = {});
    // Reads the video from memory; the bytes must outlive the object.
    TKVMediaFile(const uint8_t* data, size_t size, const TKVDecodeLimits& limits = {});
    ~TKVMediaFile();
    TKVMediaFile(const TKVMediaFile&) = delete;
    TKVMediaFile& operator=(const TKVMediaFile&) = delete;

    // True when a video stream was found and its decoder opened.
    bool IsConnected() const;
    // Why the file could not be opened; empty when it was.
    const std::string& Problem() const { return problem_; }
    // 0 when unknown.
    int64_t Duration() const;
    // The frames the container's index counts; 0 when it keeps none.
    int64_t IndexedFrameCount() const;
    // The frames a decode of the whole file delivers, when the count reached its end; else the
    // index's count where the container keeps a true one, else the frames decoded and the rest at
    // their rate.
    int64_t FrameCount() const;
    // 0 when the stream declares no frame rate.
    int64_t AvgTimePerFrame() const;
    int Width() const;
    int Height() const;
    // Frame index (from 0, in the order shown) into a kv24RGB bitmap; false, with the bitmap
    // unchanged, for an index outside FrameCount or a frame that does not decode. Past the
    // counted part of a file the count did not reach the end of, the frame is the one shown at the
    // index's multiple of the frame time.
    bool GetFrame(int64_t index, TKVBitmap& bitmap);

private:
    struct TState;
    struct TPacketCount;
    enum class TGrab { Found, Late, Nothing };
    // protocols: the FFmpeg protocols the demuxer may open, separated by commas.
    void Open(const std::string& url, const char* protocols, const TKVDecodeLimits& limits);
    int64_t DeclaredDuration() const;
    TPacketCount DecodeFromStart(int64_t mostPackets, TKVFrameIndex& frames);
    void CountFrames(int64_t mostPackets);
    // The next packet of the video stream that holds data; false at the end of the file.
    bool NextVideoPacket(AVPacket& packet);
    // (Re)opens the container, its video stream read from the start; the problem when it cannot.
    std::string OpenContainer();
    // Opens the container again to read from its start; false, with the file closed, when it cannot.
    bool Rewind();
    // Makes the decoder start afresh at the key packet, whose own frame is the given one; at the
    // file's start (frame 0) for a key packet below 0, or when the key packet cannot be found.
    // False when the file could not be read again.
    bool StartDecodeAt(int64_t keyPacket, int64_t frame);
    // Seeks and reads on until the next packet is the key packet; false when that fails.
    bool SeekToKey(int64_t keyPacket, int64_t time);
    // Reads the packets before the key packet from the file's start; false when that fails.
    bool SkipFromFileStart(int64_t keyPacket);
    // Decodes on to the frame; false when the decode ends or strays from the index.
    bool DecodeTo(int64_t index, TBgrFrame& grabbed);
    // The frame shown at the stream timestamp: the first to begin no earlier than `early` before it.
    bool GetFrameShownAt(int64_t target, int64_t early, TKVBitmap& bitmap);
    // Seeks back from the timestamp (FileStart: to the first packet) and decodes up to the target;
    // Late when the first frame decoded lies past it (unless allowed).
    static constexpr int64_t FileStart = INT64_MIN;
    TGrab Grab(int64_t from, int64_t target, int64_t early, bool lateAllowed, TBgrFrame& grabbed);
    std::unique_ptr<TState> state_;
    std::string problem_;
};
