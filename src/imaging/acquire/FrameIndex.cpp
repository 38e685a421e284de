#include "imaging/acquire/FrameIndex.h"

#include <algorithm>

// Counts the packets since the last key packet (or the start) into the largest gap.
void TKVFrameIndex::NoteKeyGap() {
    largestKeyGap_ = std::max(largestKeyGap_, packets_ - (keys_.empty() ? 0 : keys_.back().packet));
}

void TKVFrameIndex::AddPacket(bool key, int64_t time, uint64_t print) {
    if (key) {
        NoteKeyGap();
        keys_.push_back({packets_, time, print});
    }
    ++packets_;
}

size_t TKVFrameIndex::KeyPlace(int64_t packet) const {
    const auto key = std::lower_bound(keys_.begin(), keys_.end(), packet,
                                      [](const TKey& k, int64_t p) { return k.packet < p; });
    return key != keys_.end() && key->packet == packet ? size_t(key - keys_.begin()) : keys_.size();
}

void TKVFrameIndex::AddFrame(int64_t packet, bool keyFrame) {
    if (const size_t place = KeyPlace(packet); place < keys_.size()) {
        TKey& key = keys_[place];
        key.frame = Frames();
        key.keyFrame = keyFrame;
        ++key.outputs;
    }
    packetOfFrame_.push_back(packet);
}

// A decode started at a key packet delivers the key's own frame first (decoders pass over the
// frames shown before it, which need earlier packets), then the same frames as a decode from the
// start, as long as no frame shown after the key's was made from an earlier packet. The key packet
// must be one the decoder found to make one whole picture on its own.
void TKVFrameIndex::Finish() {
    NoteKeyGap();
    std::vector<int64_t> earliestAfter(packetOfFrame_.size() + 1, INT64_MAX);
    for (size_t frame = packetOfFrame_.size(); frame-- > 0;)
        earliestAfter[frame] = std::min(earliestAfter[frame + 1], packetOfFrame_[frame]);
    starts_.clear();
    for (const TKey& key : keys_) {
        // Such keys show their frames in the order they are read.
        if (key.outputs == 1 && key.keyFrame && earliestAfter[size_t(key.frame) + 1] > key.packet)
            starts_.push_back({key.packet, key.frame});
    }
    byPrint_.clear();
    for (size_t i = 0; i < keys_.size(); ++i) byPrint_.emplace_back(keys_[i].print, i);
    std::sort(byPrint_.begin(), byPrint_.end());
}

std::optional<TKVFrameIndex::TStart> TKVFrameIndex::StartFor(int64_t frame) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), frame,
                                        [](int64_t f, const TStart& start) { return f < start.frame; });
    if (after == starts_.begin()) return std::nullopt;
    return *(after - 1);
}

std::vector<int64_t> TKVFrameIndex::SeekTimes(int64_t keyPacket) const {
    std::vector<int64_t> times;
    const size_t place = KeyPlace(keyPacket);
    if (place == keys_.size()) return times;
    if (keys_[place].time != NoTime) times.push_back(keys_[place].time);
    if (place > 0 && keys_[place - 1].time != NoTime) times.push_back(keys_[place - 1].time);
    return times;
}

// Key packets of the same bytes (a still scene of separately compressed frames) differ by time
// where the container gives each its own.
int64_t TKVFrameIndex::FindKey(uint64_t print, int64_t time) const {
    const auto first = std::lower_bound(byPrint_.begin(), byPrint_.end(), std::make_pair(print, size_t(0)));
    const auto last = std::upper_bound(first, byPrint_.end(), std::make_pair(print, SIZE_MAX));
    if (last - first == 1) return keys_[first->second].packet;
    int64_t found = -1;
    for (auto entry = first; entry != last; ++entry) {
        if (keys_[entry->second].time != time) continue;
        if (found >= 0) return -1;
        found = keys_[entry->second].packet;
    }
    return found;
}

bool TKVFrameIndex::IsKey(int64_t packet, uint64_t print) const {
    const size_t place = KeyPlace(packet);
    return place < keys_.size() && keys_[place].print == print;
}
