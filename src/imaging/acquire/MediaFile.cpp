#include "imaging/acquire/MediaFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

extern "C" {
#include <libavutil/mem.h>
}

#include "imaging/acquire/FFmpegSupport.h"
#include "imaging/acquire/FrameIndex.h"
#include "imaging/acquire/MediaMeasures.h"
#include "platform/Exception.h"
#include "platform/PictureLimits.h"

namespace {

// The bound on reading a file's streams; a video of ordinary size needs a fraction of it.
constexpr std::chrono::seconds OpenTime(10);
constexpr AVRational HundredNanoseconds{1, int(TKVMediaFile::Second)};

// Timestamps come from the file: sums and products of them saturate instead of overflowing.
int64_t Add(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}
int64_t Multiply(int64_t a, int64_t b) {
    int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? ((a < 0) != (b < 0) ? INT64_MIN : INT64_MAX) : product;
}

// Bytes in memory served to the demuxer as a seekable file.
struct TMemorySource {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t position = 0;

    static int Read(void* opaque, uint8_t* buffer, int wanted) {
        auto& self = *static_cast<TMemorySource*>(opaque);
        const int64_t count = std::min<int64_t>(wanted, self.size - self.position);
        if (count <= 0) return AVERROR_EOF;
        std::memcpy(buffer, self.data + self.position, size_t(count));
        self.position += count;
        return int(count);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto& self = *static_cast<TMemorySource*>(opaque);
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return self.size;
        const int64_t base = whence == SEEK_CUR ? self.position : whence == SEEK_END ? self.size : 0;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
        if (offset > self.size - base || base + offset < 0) return -1;
        self.position = base + offset;
        return self.position;
    }
};

// The containers of video files. Demuxers beyond them read pictures as one-frame videos, or follow
// playlists and lists of files to other resources, which a video file here never does.
constexpr const char* VideoContainers =
    "avi,mpeg,mpegts,mpegvideo,m4v,asf,mov,matroska,flv,ogg,h264,hevc,dv,nut,ivf,yuv4mpegpipe,wtv,rm,mxf";

// Containers whose index lists every frame of the stream, so that its count is the true one.
bool IndexCountsEveryFrame(const AVFormatContext& format) {
    const std::string_view name = format.iformat->name;
    return name == "avi" || name.starts_with("mov,");
}

int64_t StartOf(const AVStream& stream) { return stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time; }

// Known again after a seek by its bytes.
uint64_t PrintOf(const AVPacket& packet) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(packet.data), size_t(packet.size)));
}

int64_t IndexTimeOf(const AVPacket& packet) {
    return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts != AV_NOPTS_VALUE ? packet.pts : TKVFrameIndex::NoTime;
}

struct TIOCloser {
    void operator()(AVIOContext* io) const {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

}  // namespace

struct TKVMediaFile::TState {
    TFFmpegDeadline deadline;
    std::chrono::milliseconds stall{0};  // how long a decode may go without getting further
    TMemorySource memory;
    std::unique_ptr<AVIOContext, TIOCloser> io;
    std::unique_ptr<AVFormatContext, TFFmpegFormatCloser> format;
    std::unique_ptr<AVCodecContext, TFFmpegCodecCloser> decoder;
    AVStream* stream = nullptr;
    TBgrConverter converter;
    int64_t duration = 0;
    int64_t frameCount = 0;
    std::shared_ptr<const TKVFrameIndex> frames;
    // What opens the file again; its version, when it is a file on disk.
    std::string url, protocols;
    std::optional<TKVFileVersion> version;
    // A packet read ahead of the decode, to be sent to it first; empty when none.
    std::unique_ptr<AVPacket, TFFmpegPacketCloser> pending{av_packet_alloc()};
    // The decode going on: the place of the next packet sent, and of the next frame delivered
    // in the index; -1 when the decoder is not in step with the index.
    int64_t nextPacket = 0;
    int64_t nextFrame = -1;
    // The frame delivered last, for the same frame asked again; -1 when none.
    int64_t lastFrame = -1;
    TBgrFrame last;

    void ForgetDecode() {
        nextFrame = -1;
        av_packet_unref(pending.get());
    }
};

// What the decode from the start found of the packets it read.
struct TKVMediaFile::TPacketCount {
    int64_t packets = 0;
    bool wholeFile = false;
    int64_t end = AV_NOPTS_VALUE;  // the latest timestamp at which a frame ends
};

// A name is always a local file, never a URL of another protocol.
TKVMediaFile::TKVMediaFile(const std::string& fileName, const TKVDecodeLimits& limits)
    : state_(std::make_unique<TState>()) {
    state_->version = TKVFileVersion::Of(fileName, limits.packets);
    Open("file:" + fileName, "file", limits);
}

TKVMediaFile::TKVMediaFile(const uint8_t* data, size_t size, const TKVDecodeLimits& limits)
    : state_(std::make_unique<TState>()) {
    state_->memory = {data, int64_t(size), 0};
    constexpr int bufferSize = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, bufferSize, 0, &state_->memory, TMemorySource::Read,
                                                  nullptr, TMemorySource::Seek)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        problem_ = "Out of memory";
        return;
    }
    state_->io.reset(io);
    Open("", "none", limits);
}

TKVMediaFile::~TKVMediaFile() = default;

void TKVMediaFile::Open(const std::string& url, const char* protocols, const TKVDecodeLimits& limits) {
    QuietFFmpegLog();
    TState& state = *state_;
    if (!state.pending) {
        problem_ = "Out of memory";
        return;
    }
    state.url = url;
    state.protocols = protocols;
    state.stall = std::chrono::milliseconds(limits.stallMilliseconds);
    state.deadline.Start(OpenTime);
    problem_ = OpenContainer();
    if (!problem_.empty()) return;
    AVFormatContext* format = state.format.get();
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        problem_ = "No video stream";
        return;
    }
    state.stream = format->streams[index];
    state.decoder.reset(OpenDecoder(*state.stream));
    if (!state.decoder) problem_ = "No decoder for this video";
    else problem_ = PictureSizeProblem(Width(), Height(), 24, -1);
    if (!problem_.empty()) state.decoder.reset();
    else CountFrames(limits.packets);
}

std::string TKVMediaFile::OpenContainer() {
    TState& state = *state_;
    state.format.reset();
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return "Out of memory";
    state.deadline.Attach(*format);
    if (state.io) {
        avio_seek(state.io.get(), 0, SEEK_SET);
        format->pb = state.io.get();
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", state.protocols.c_str(), 0);
    av_dict_set(&options, "format_whitelist", VideoContainers, 0);
    const int opened = avformat_open_input(&format, state.url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return "Not a video file";  // avformat_open_input freed the context
    state.format.reset(format);
    return FindStreamInfo(*format) ? std::string() : "Damaged video file";
}

// Seeking to the start by time may land later, where the first timestamp of the file is: only a
// container opened afresh reads from its very start. A file that cannot be opened again is closed.
bool TKVMediaFile::Rewind() {
    TState& state = *state_;
    state.ForgetDecode();
    avcodec_flush_buffers(state.decoder.get());
    const int index = state.stream->index;
    state.stream = nullptr;
    if (OpenContainer().empty() && index < int(state.format->nb_streams) &&
        state.format->streams[index]->codecpar->codec_id == state.decoder->codec_id) {
        state.stream = state.format->streams[index];
        return true;
    }
    state.decoder.reset();
    return false;
}

bool TKVMediaFile::IsConnected() const { return state_->decoder != nullptr; }

int64_t TKVMediaFile::Duration() const { return IsConnected() ? state_->duration : 0; }

int64_t TKVMediaFile::DeclaredDuration() const {
    const AVStream& stream = *state_->stream;
    if (stream.duration > 0) return av_rescale_q(stream.duration, stream.time_base, HundredNanoseconds);
    const int64_t duration = state_->format->duration;
    return duration > 0 ? av_rescale_q(duration, AV_TIME_BASE_Q, HundredNanoseconds) : 0;
}

bool TKVMediaFile::NextVideoPacket(AVPacket& packet) {
    TState& state = *state_;
    if (state.pending->size > 0) {
        av_packet_move_ref(&packet, state.pending.get());
        return true;
    }
    while (!state.deadline.Expired() && av_read_frame(state.format.get(), &packet) >= 0) {
        // An empty packet would tell the decoder that the stream ended.
        if (packet.stream_index == state.stream->index && packet.size > 0) return true;
        av_packet_unref(&packet);
    }
    return false;
}

// Each packet goes to the decoder with its place as its timestamp, which the decoder hands on
// to the frame made from it, so that the index knows where each frame it delivers came from. The
// decode runs on while it keeps reaching further into the file, which a file can only do so long;
// one that stalls or reads the same bytes over and over is cut short.
TKVMediaFile::TPacketCount TKVMediaFile::DecodeFromStart(int64_t mostPackets, TKVFrameIndex& frames) {
    TState& state = *state_;
    AVFormatContext& format = *state.format;
    TPacketCount count;
    std::unique_ptr<AVCodecContext, TFFmpegCodecCloser> decoder(OpenCountingDecoder(*state.stream));
    std::unique_ptr<AVPacket, TFFmpegPacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, TFFmpegFrameCloser> frame(av_frame_alloc());
    state.deadline.Start(state.stall);
    int64_t reached = -1;
    bool draining = false;
    while (decoder && packet && frame && !state.deadline.Expired()) {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
            frames.AddFrame(frame->pts == AV_NOPTS_VALUE ? -1 : frame->pts, frame->key_frame);
        if (draining) break;
        if (!NextVideoPacket(*packet)) {
            // A damaged tail ends the video where reading it stops, as for any player.
            count.wholeFile = !state.deadline.Expired();
            draining = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        if (count.packets >= mostPackets) {
            av_packet_unref(packet.get());
            break;
        }
        // Where the packet lies: the packets read ahead to find the streams lie before the reading.
        if (const int64_t at = packet->pos >= 0 ? packet->pos : format.pb ? avio_tell(format.pb) : -1; at > reached) {
            reached = at;
            state.deadline.Start(state.stall);
        }
        ++count.packets;
        const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (time != AV_NOPTS_VALUE) count.end = std::max(count.end, Add(time, std::max<int64_t>(packet->duration, 0)));
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        frames.AddPacket(key, IndexTimeOf(*packet), key ? PrintOf(*packet) : 0);
        packet->pts = frames.Packets() - 1;
        avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
    }
    // Frames still held by the decoder of a file read in part may be shown after packets unread.
    frames.Finish();
    return count;
}

// A file whose count reached its end is counted frame by frame, which is exact whatever the
// container declares; of one cut short, the rest is estimated.
void TKVMediaFile::CountFrames(int64_t mostPackets) {
    TState& state = *state_;
    if (const std::optional<TKVMediaMeasure> kept = state.version ? FindMediaMeasure(*state.version) : std::nullopt) {
        state.frames = kept->frames;
        state.frameCount = kept->frameCount;
        state.duration = kept->duration;
        // The container just opened reads from the start.
        state.nextPacket = 0;
        state.nextFrame = 0;
        return;
    }
    const AVStream& stream = *state.stream;
    auto frames = std::make_shared<TKVFrameIndex>();
    const TPacketCount count = DecodeFromStart(mostPackets, *frames);
    state.frames = frames;
    const int64_t decoded = frames->Frames();
    const int64_t declared = DeclaredDuration();
    const int64_t counted =
        count.end == AV_NOPTS_VALUE ? 0 : av_rescale_q(Add(count.end, -StartOf(stream)), stream.time_base, HundredNanoseconds);
    state.duration = std::max(declared, counted);
    if (count.wholeFile) {
        state.frameCount = decoded;
        // A stream without timestamps lasts as long as its frames at its rate.
        if (counted <= 0) state.duration = std::max(declared, Multiply(decoded, AvgTimePerFrame()));
    } else if (IndexCountsEveryFrame(*state.format) && stream.nb_frames > 0) {
        state.frameCount = std::max(decoded, stream.nb_frames);
    } else if (counted > 0) {
        state.frameCount = std::max(decoded, av_rescale(count.packets, state.duration, counted));
    } else {
        const int64_t frameTime = AvgTimePerFrame();
        state.frameCount = std::max(decoded, frameTime > 0 ? state.duration / frameTime : 0);
    }
    // A decode cut short by its time bound may go further another time.
    if (state.version && !state.deadline.Expired())
        KeepMediaMeasure(*state.version, {state.frames, state.frameCount, state.duration});
}

int64_t TKVMediaFile::IndexedFrameCount() const { return IsConnected() ? std::max<int64_t>(state_->stream->nb_frames, 0) : 0; }

int64_t TKVMediaFile::FrameCount() const { return IsConnected() ? state_->frameCount : 0; }

int64_t TKVMediaFile::AvgTimePerFrame() const { return IsConnected() ? AvgTimePerFrameOf(*state_->stream) : 0; }

int TKVMediaFile::Width() const { return state_->stream ? state_->stream->codecpar->width : 0; }
int TKVMediaFile::Height() const { return state_->stream ? state_->stream->codecpar->height : 0; }

// The frame delivered last is kept; a frame after it comes from the decode going on unless a start
// lies between. A decode from a key that strays from the index is done again from the file's start.
bool TKVMediaFile::GetFrame(int64_t index, TKVBitmap& bitmap) {
    if (!IsConnected() || index < 0 || index >= state_->frameCount) return false;
    TState& state = *state_;
    state.deadline.Start(state.stall);
    if (index >= state.frames->Frames()) {
        const AVStream& stream = *state.stream;
        const int64_t frameTime = AvgTimePerFrame() > 0 ? AvgTimePerFrame() : Duration() / state.frameCount;
        const int64_t target = Add(StartOf(stream), av_rescale_q(Multiply(index, frameTime), HundredNanoseconds, stream.time_base));
        return GetFrameShownAt(target, av_rescale_q(AvgTimePerFrame(), HundredNanoseconds, stream.time_base) / 2, bitmap);
    }
    if (index != state.lastFrame) {
        const std::optional<TKVFrameIndex::TStart> start = state.frames->StartFor(index);
        const bool inStep = state.nextFrame >= 0 && state.nextFrame <= index && (!start || start->frame < state.nextFrame);
        state.lastFrame = -1;
        try {
            bool found = (inStep || StartDecodeAt(start ? start->packet : -1, start ? start->frame : 0)) &&
                         DecodeTo(index, state.last);
            if (!found && (inStep || start) && IsConnected()) found = StartDecodeAt(-1, 0) && DecodeTo(index, state.last);
            if (!found) return false;
        } catch (const Exception&) {
            state.ForgetDecode();
            return false;
        }
        state.lastFrame = index;
    }
    CopyToBitmap(state.last, bitmap);
    return true;
}

// A key packet is sought by the times the index knows, then from the file's start; the packets
// before it are read but not decoded.
bool TKVMediaFile::StartDecodeAt(int64_t keyPacket, int64_t frame) {
    TState& state = *state_;
    state.ForgetDecode();
    avcodec_flush_buffers(state.decoder.get());
    if (keyPacket >= 0) {
        bool found = false;
        for (const int64_t time : state.frames->SeekTimes(keyPacket))
            if ((found = SeekToKey(keyPacket, time))) break;
        if (found || SkipFromFileStart(keyPacket)) {
            state.nextPacket = keyPacket;
            state.nextFrame = frame;
            return true;
        }
        if (!IsConnected()) return false;
    }
    if (!Rewind()) return false;
    state.nextPacket = 0;
    state.nextFrame = 0;
    return true;
}

// Demuxers seek by their own timestamps, which may lead anywhere near: the first key packet read
// tells by its bytes where the reading is, and from there packets are counted.
bool TKVMediaFile::SeekToKey(int64_t keyPacket, int64_t time) {
    TState& state = *state_;
    if (av_seek_frame(state.format.get(), state.stream->index, time, AVSEEK_FLAG_BACKWARD) < 0) return false;
    std::unique_ptr<AVPacket, TFFmpegPacketCloser> packet(av_packet_alloc());
    int64_t at = -1, unplaced = 0;
    while (packet && NextVideoPacket(*packet)) {
        if (at >= 0) ++at;
        else if (packet->flags & AV_PKT_FLAG_KEY) at = state.frames->FindKey(PrintOf(*packet), IndexTimeOf(*packet));
        if (at == keyPacket && state.frames->IsKey(keyPacket, PrintOf(*packet))) {
            av_packet_move_ref(state.pending.get(), packet.get());
            return true;
        }
        av_packet_unref(packet.get());
        if (at >= keyPacket || (at < 0 && ++unplaced > state.frames->LargestKeyGap())) break;
    }
    return false;
}

bool TKVMediaFile::SkipFromFileStart(int64_t keyPacket) {
    TState& state = *state_;
    if (!Rewind()) return false;
    std::unique_ptr<AVPacket, TFFmpegPacketCloser> packet(av_packet_alloc());
    for (int64_t at = 0; packet && NextVideoPacket(*packet); ++at) {
        // Each packet on the way gets further; the index bounds how many there are.
        state.deadline.Start(state.stall);
        if (at == keyPacket && state.frames->IsKey(keyPacket, PrintOf(*packet))) {
            av_packet_move_ref(state.pending.get(), packet.get());
            return true;
        }
        av_packet_unref(packet.get());
        if (at >= keyPacket) break;
    }
    return false;
}

bool TKVMediaFile::DecodeTo(int64_t index, TBgrFrame& grabbed) {
    TState& state = *state_;
    AVCodecContext& decoder = *state.decoder;
    std::unique_ptr<AVPacket, TFFmpegPacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, TFFmpegFrameCloser> frame(av_frame_alloc());
    bool draining = false;
    while (packet && frame && !state.deadline.Expired()) {
        const int received = avcodec_receive_frame(&decoder, frame.get());
        if (received == 0) {
            const int64_t from = frame->pts == AV_NOPTS_VALUE ? -1 : frame->pts;
            const int64_t shown = state.nextFrame++;
            if (shown >= state.frames->Frames() || state.frames->PacketOfFrame(shown) != from) break;
            // Each frame on the way gets further; the index bounds how many there are.
            if (shown < index) {
                state.deadline.Start(state.stall);
                continue;
            }
            state.converter.Convert(*frame, grabbed);
            return true;
        }
        if (received != AVERROR(EAGAIN) || draining) break;
        if (NextVideoPacket(*packet)) {
            packet->pts = state.nextPacket++;
            avcodec_send_packet(&decoder, packet.get());
            av_packet_unref(packet.get());
        } else {
            draining = true;
            avcodec_send_packet(&decoder, nullptr);
        }
    }
    state.ForgetDecode();
    return false;
}

bool TKVMediaFile::GetFrameShownAt(int64_t target, int64_t early, TKVBitmap& bitmap) {
    TBgrFrame grabbed;
    try {
        // An inexact index may seek past the frame, or to where nothing decodes: then from the start.
        if (Grab(target, target, early, false, grabbed) != TGrab::Found &&
            Grab(FileStart, target, early, true, grabbed) != TGrab::Found)
            return false;
    } catch (const Exception&) {
        return false;
    }
    CopyToBitmap(grabbed, bitmap);
    return true;
}

TKVMediaFile::TGrab TKVMediaFile::Grab(int64_t from, int64_t target, int64_t early, bool lateAllowed,
                                       TBgrFrame& grabbed) {
    TState& state = *state_;
    const int64_t frameTicks = av_rescale_q(AvgTimePerFrame(), HundredNanoseconds, state.stream->time_base);
    std::unique_ptr<AVPacket, TFFmpegPacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, TFFmpegFrameCloser> frame(av_frame_alloc());
    if (!packet || !frame) return TGrab::Nothing;
    state.ForgetDecode();
    if (from == FileStart) {
        if (!Rewind()) return TGrab::Nothing;
    } else if (av_seek_frame(state.format.get(), state.stream->index, from, AVSEEK_FLAG_BACKWARD) < 0) {
        avformat_seek_file(state.format.get(), state.stream->index, INT64_MIN, from, from, 0);
    }
    avcodec_flush_buffers(state.decoder.get());
    grabbed.rows.clear();
    int64_t lastShown = AV_NOPTS_VALUE;  // the last timestamp decoded,
    int64_t framesAfterLastShown = 0;     // and the frames without one that followed it
    bool draining = false;
    while (!state.deadline.Expired()) {
        const int received = avcodec_receive_frame(state.decoder.get(), frame.get());
        if (received == 0) {
            int64_t shown = frame->best_effort_timestamp;
            if (shown != AV_NOPTS_VALUE) {
                lastShown = shown;
                framesAfterLastShown = 0;
            } else if (lastShown != AV_NOPTS_VALUE) {
                // A frame without a timestamp follows the last one that had one.
                shown = Add(lastShown, Multiply(++framesAfterLastShown, frameTicks));
            }
            const bool known = shown != AV_NOPTS_VALUE;
            if (!lateAllowed && grabbed.rows.empty() && known && shown > Add(target, early)) return TGrab::Late;
            state.converter.Convert(*frame, grabbed);
            if (!known || Add(shown, early) >= target) return TGrab::Found;
        } else if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && draining)) {
            // Past the last frame: the last one decoded stands.
            return grabbed.rows.empty() ? TGrab::Nothing : TGrab::Found;
        } else if (received != AVERROR(EAGAIN)) {
            return TGrab::Nothing;
        } else if (NextVideoPacket(*packet)) {
            avcodec_send_packet(state.decoder.get(), packet.get());
            av_packet_unref(packet.get());
        } else {
            draining = true;
            avcodec_send_packet(state.decoder.get(), nullptr);
        }
    }
    return TGrab::Nothing;
}
