#pragma once
// The frames of a video in the order they are shown, as one decode from its start delivers them,
// and the key packets a later decode may start from instead and still deliver the same frames.
// Packets count from 0 in the order they are read, frames from 0 in the order they are shown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class TKVFrameIndex {
public:
    static constexpr int64_t NoTime = INT64_MIN;

    // Where a decode may start: at this key packet, whose own frame is this one.
    struct TStart {
        int64_t packet, frame;
    };

    // Filled while decoding from the start. A key packet gives its time (NoTime when it has none)
    // and a print of its bytes, by which it is known again after a seek.
    void AddPacket(bool key, int64_t time, uint64_t print);
    // The decoder delivered the next frame, made from the given packet (-1 when it cannot tell).
    void AddFrame(int64_t packet, bool keyFrame);
    // The decode ended: settles which key packets a decode may start from.
    void Finish();

    int64_t Packets() const { return packets_; }
    int64_t Frames() const { return int64_t(packetOfFrame_.size()); }
    // -1 when the decoder did not tell.
    int64_t PacketOfFrame(int64_t frame) const { return packetOfFrame_[size_t(frame)]; }
    // The latest start whose frame is not after the given one; none: the decode starts at the file's start.
    std::optional<TStart> StartFor(int64_t frame) const;
    // Times to seek to, in the order to try, for the next packets read to come to the key packet:
    // its own and that of the key packet before it, those that are known.
    std::vector<int64_t> SeekTimes(int64_t keyPacket) const;
    // The key packet that a key packet read after a seek is: the one with its print (and, where
    // several have that print, its time); -1 when there is not exactly one.
    int64_t FindKey(uint64_t print, int64_t time) const;
    bool IsKey(int64_t packet, uint64_t print) const;
    // Packets there can be after a seek before the next key packet.
    int64_t LargestKeyGap() const { return largestKeyGap_; }

private:
    struct TKey {
        int64_t packet;
        int64_t time;
        uint64_t print;
        int64_t frame = -1;  // the frame made from it
        int outputs = 0;     // how many frames were made from it
        bool keyFrame = false;
    };
    // keys_.size() when the packet is no key packet.
    size_t KeyPlace(int64_t packet) const;
    void NoteKeyGap();
    int64_t packets_ = 0;
    int64_t largestKeyGap_ = 0;
    std::vector<int64_t> packetOfFrame_;
    std::vector<TKey> keys_;                              // in the order read
    std::vector<std::pair<uint64_t, size_t>> byPrint_;  // prints and places in keys_, sorted
    std::vector<TStart> starts_;
};
