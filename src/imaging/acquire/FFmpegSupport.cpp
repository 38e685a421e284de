/*
 * Wraps the FFmpeg calls the acquisition code needs: one-time setup of logging and devices, a
 * deadline that can cut blocking calls short, and decoding under the program's picture limits.
 * Decoded frames are turned into packed BGR24 rows by TBgrConverter, whose scaler is kept between
 * calls, and CopyToBitmap moves those rows into a 24-bit bitmap. Decoders and stream probing both
 * run single-threaded and with max_pixels capped at PictureLimits, so oversized frames are refused
 * before they are allocated. AvgTimePerFrameOf gives a frame's length in 100-nanosecond units.
 */
#include "imaging/acquire/FFmpegSupport.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
}

#include "imaging/core/KVBitmap.h"
#include "platform/Exception.h"
#include "platform/PictureLimits.h"

void QuietFFmpegLog() {
    static std::once_flag once;
    // call_once makes later calls, from any thread, do nothing.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

void RegisterFFmpegDevices() {
    static std::once_flag once;
    std::call_once(once, avdevice_register_all);
}

void TFFmpegDeadline::Attach(AVFormatContext& context) {
    // FFmpeg polls this during blocking calls; returning 1 once the deadline has expired makes it
    // abort them. opaque points to this object, so it must outlive the context's use.
    context.interrupt_callback.callback = [](void* self) {
        return static_cast<TFFmpegDeadline*>(self)->Expired() ? 1 : 0;
    };
    context.interrupt_callback.opaque = this;
}

TBgrConverter::~TBgrConverter() { sws_freeContext(scaler_); }

void TBgrConverter::Convert(const AVFrame& frame, TBgrFrame& target) {
    // Checked before any scaler or buffer is made for the frame.
    CheckPictureSize(frame.width, frame.height, 24, -1);
    // The cached context is reused while size and formats stay the same. Width and height are
    // kept, so only the pixel format changes.
    scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, AVPixelFormat(frame.format), frame.width,
                                   frame.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler_) throw EInvalidGraphic("Unsupported video pixel format");
    // Rows are packed without padding: 640 pixels give 1920 bytes a row.
    const int stride = frame.width * 3;
    target.width = frame.width;
    target.height = frame.height;
    target.rows.resize(size_t(stride) * size_t(frame.height) + ScalerOverrun);
    uint8_t* planes[4] = {target.rows.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    // sws_scale returns the number of output rows; any count other than the frame's height counts
    // as a failure.
    if (sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides) != frame.height)
        throw EInvalidGraphic("Video frame conversion failed");
}

void CopyToBitmap(const TBgrFrame& frame, TKVBitmap& bitmap) {
    // Reallocates only when the format or size differs, so a stream of same-sized frames reuses
    // one bitmap.
    if (bitmap.GetPixelFormat() != kv24RGB || bitmap.GetWidth() != frame.width || bitmap.GetHeight() != frame.height)
        bitmap.Allocate(frame.width, frame.height, kv24RGB);
    const size_t stride = size_t(frame.width) * 3;
    // Copied row by row through GetScanline, so the bitmap's own row layout is not assumed.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(bitmap.GetScanline(y), frame.rows.data() + stride * size_t(y), stride);
}

int64_t AvgTimePerFrameOf(const AVStream& stream) {
    AVRational rate = stream.avg_frame_rate;
    // When the average rate is unknown, the stream's base rate is used instead.
    if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
    // 10,000,000 × den / num: 25/1 gives 400000, and 30000/1001 gives 333667 after rounding. With
    // no usable rate, the result is 0.
    return rate.num > 0 && rate.den > 0 ? av_rescale(10'000'000, rate.den, rate.num) : 0;
}

namespace {

enum class TDecodeFor { Pixels, Counting };

AVCodecContext* OpenDecoderFor(const AVStream& stream, TDecodeFor purpose) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    // Null when there is no decoder, when allocation fails, or when the stream's parameters cannot
    // be applied or the decoder opened. In that last case, the context is freed first.
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    // One thread: frames are wanted one at a time, and a hostile stream stays on our time bound.
    context->thread_count = 1;
    // The decoder refuses frames beyond the picture limits before it allocates them.
    context->max_pixels = std::min<int64_t>(PictureLimits().maxPixels, INT_MAX);
    if (purpose == TDecodeFor::Counting) {
        // What decoders pass over at these settings changes pixels, never which frames come out
        // or in what order: the bitstream is still read whole.
        context->skip_idct = AVDISCARD_ALL;
        context->skip_loop_filter = AVDISCARD_ALL;
        context->flags2 |= AV_CODEC_FLAG2_FAST;
        context->lowres = codec->max_lowres;
    }
    if (avcodec_parameters_to_context(context, stream.codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

}  // namespace

AVCodecContext* OpenDecoder(const AVStream& stream) { return OpenDecoderFor(stream, TDecodeFor::Pixels); }

AVCodecContext* OpenCountingDecoder(const AVStream& stream) { return OpenDecoderFor(stream, TDecodeFor::Counting); }

// One option dictionary per stream, with the same pixel cap and single thread as the decoders.
// Each dictionary is freed afterwards, whatever the result.
bool FindStreamInfo(AVFormatContext& format) {
    std::vector<AVDictionary*> options(format.nb_streams, nullptr);
    const std::string maxPixels = std::to_string(std::min<int64_t>(PictureLimits().maxPixels, INT_MAX));
    for (AVDictionary*& streamOptions : options) {
        av_dict_set(&streamOptions, "max_pixels", maxPixels.c_str(), 0);
        av_dict_set(&streamOptions, "threads", "1", 0);
    }
    const bool found = avformat_find_stream_info(&format, options.data()) >= 0;
    for (AVDictionary*& streamOptions : options) av_dict_free(&streamOptions);
    return found;
}

