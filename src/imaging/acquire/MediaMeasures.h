#pragma once
// What decoding a video file from its start measured, kept for the next opens of the same file
// while it stays as it was: a conversion opens a video once for each frame it names, a preview
// once for each frame it shows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TKVFrameIndex;

// A file as it was when opened: another version of it has another place on the disk, size or
// time of change. With the packets of it that a count may decode.
struct TKVFileVersion {
    int64_t device = 0, inode = 0, size = 0, modified = 0, changed = 0;  // times in nanoseconds
    int64_t countedPackets = 0;
    bool operator==(const TKVFileVersion&) const = default;

    // Nothing when the file cannot be looked at.
    static std::optional<TKVFileVersion> Of(const std::string& fileName, int64_t countedPackets);
};

struct TKVMediaMeasure {
    std::shared_ptr<const TKVFrameIndex> frames;
    int64_t frameCount = 0, duration = 0;
};

// Of the few files measured last; safe from any thread.
std::optional<TKVMediaMeasure> FindMediaMeasure(const TKVFileVersion& version);
void KeepMediaMeasure(const TKVFileVersion& version, const TKVMediaMeasure& measure);
