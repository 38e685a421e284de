#include "platform/DownloadBounds.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr long BoundSeconds = 30;
constexpr long LeastBytes = 1024;  // in every span of the bound

}  // namespace

long DownloadBoundSeconds() {
    const char* text = std::getenv("MORDALE_DOWNLOAD_STALL_SECONDS");
    if (!text) return BoundSeconds;
    const char* end = text + std::strlen(text);
    long seconds = 0;
    const auto [stop, error] = std::from_chars(text, end, seconds);
    const bool whole = error == std::errc() && stop == end;
    return whole && seconds >= 1 && seconds <= BoundSeconds ? seconds : BoundSeconds;
}

TDownloadBounds::TDownloadBounds()
    : seconds_(DownloadBoundSeconds()), start_(TClock::now()), lastData_(start_), spanStart_(start_) {}

// libcurl's own low-speed limit is not used: it judges the speed of its last few seconds, so a
// server sending a burst every few seconds kept it satisfied while sending under 1 KiB in 30 s.
void TDownloadBounds::Apply(const TCurlLibrary& library, CURL* curl) {
    library.EasySetopt(curl, CURLOPT_CONNECTTIMEOUT, seconds_);
    library.EasySetopt(curl, CURLOPT_HEADERFUNCTION, HeaderLine);
    library.EasySetopt(curl, CURLOPT_HEADERDATA, this);
}

// Every response's headers, a redirect's too, begin with its status line and end with an empty line.
size_t TDownloadBounds::HeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& bounds = *static_cast<TDownloadBounds*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) bounds.headersComplete_ = false;
    if (line == "\r\n" || line == "\n") bounds.headersComplete_ = true;
    bounds.DataReceived(bytes);
    return bytes;
}

std::string TDownloadBounds::BrokenBound(TClock::time_point now) const {
    const auto bound = std::chrono::seconds(seconds_);
    const std::string span = std::to_string(seconds_) + " s";
    if (now - lastData_ >= bound) return "no data for " + span;
    if (!headersComplete_ && now - start_ >= bound) return "headers not complete in " + span;
    if (now - spanStart_ >= bound && spanBytes_ < LeastBytes) return "too slow: under 1 KiB in " + span;
    return {};
}

void TDownloadBounds::DataReceived(size_t bytes) {
    lastData_ = TClock::now();
    spanBytes_ += int64_t(bytes);
}

bool TDownloadBounds::Exceeded() {
    const TClock::time_point now = TClock::now();
    if (failure_.empty()) failure_ = BrokenBound(now);
    // Spans follow one another from the transfer's start, each counted afresh.
    if (now - spanStart_ >= std::chrono::seconds(seconds_)) {
        spanStart_ = now;
        spanBytes_ = 0;
    }
    return !failure_.empty();
}

std::string TDownloadBounds::Failure(CURLcode result) const {
    if (!failure_.empty()) return failure_;
    // libcurl's own bound, on connecting, which is silence.
    return result == CURLE_OPERATION_TIMEDOUT ? "no data for " + std::to_string(seconds_) + " s" : std::string();
}
