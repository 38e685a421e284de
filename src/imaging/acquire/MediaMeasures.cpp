/*
 * Keeps the measures of the files opened last, most recent first, behind one mutex so that any
 * thread may look them up or add to them. A lookup matches a whole file version, so a file changed
 * on disk or counted with another packet limit finds nothing. Keeping a measure replaces any for
 * the same version and then trims the oldest by count and by the index packets they hold together.
 */
#include "imaging/acquire/MediaMeasures.h"

#include <sys/stat.h>

#include <deque>
#include <mutex>
#include <utility>

#include "imaging/acquire/FrameIndex.h"

namespace {

// The measures kept at most, and the packets of their indexes in all (the index of a file of a
// million frames takes some ten megabytes).
constexpr size_t Kept = 4;
constexpr int64_t KeptPackets = int64_t(1) << 20;

std::mutex lock;
std::deque<std::pair<TKVFileVersion, TKVMediaMeasure>> measures;  // the latest first

int64_t Nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

}  // namespace

std::optional<TKVFileVersion> TKVFileVersion::Of(const std::string& fileName, int64_t countedPackets) {
    struct stat status;
    // A file that cannot be looked at gets no version, so it is never looked up or kept.
    if (::stat(fileName.c_str(), &status) != 0) return std::nullopt;
    return TKVFileVersion{int64_t(status.st_dev), int64_t(status.st_ino), int64_t(status.st_size),
                          Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim), countedPackets};
}

std::optional<TKVMediaMeasure> FindMediaMeasure(const TKVFileVersion& version) {
    std::lock_guard guard(lock);
    // A linear scan is enough: at most Kept entries are held.
    for (const auto& [kept, measure] : measures)
        if (kept == version) return measure;
    return std::nullopt;
}

void KeepMediaMeasure(const TKVFileVersion& version, const TKVMediaMeasure& measure) {
    std::lock_guard guard(lock);
    std::erase_if(measures, [&](const auto& entry) { return entry.first == version; });
    measures.emplace_front(version, measure);
    int64_t packets = 0;
    for (size_t kept = 0; kept < measures.size(); ++kept) {
        packets += measures[kept].second.frames->Packets();
        // The newest entry always stays, however many packets it holds. With 600k and then 500k
        // packets, the sum passes KeptPackets at the second entry and only the first is kept.
        if (kept > 0 && (kept == Kept || packets > KeptPackets)) {
            measures.resize(kept);
            break;
        }
    }
}
