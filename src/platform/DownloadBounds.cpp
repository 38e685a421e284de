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

TDownloadBounds::TDownloadBounds() : seconds_(DownloadBoundSeconds()), start_(TClock::now()), lastData_(start_) {}

void TDownloadBounds::Apply(const TCurlLibrary& library, CURL* curl) {
    library.EasySetopt(curl, CURLOPT_CONNECTTIMEOUT, seconds_);
    // libcurl measures the speed of the body only, so a server dripping header lines is cut too.
    library.EasySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, (LeastBytes + seconds_ - 1) / seconds_);
    library.EasySetopt(curl, CURLOPT_LOW_SPEED_TIME, seconds_);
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
    bounds.DataReceived();
    return bytes;
}

std::string TDownloadBounds::BrokenBound(TClock::time_point now) const {
    const auto bound = std::chrono::seconds(seconds_);
    const std::string span = std::to_string(seconds_) + " s";
    if (now - lastData_ >= bound) return "no data for " + span;
    if (!headersComplete_ && now - start_ >= bound) return "headers not complete in " + span;
    return {};
}

bool TDownloadBounds::Exceeded() {
    if (failure_.empty()) failure_ = BrokenBound(TClock::now());
    return !failure_.empty();
}

std::string TDownloadBounds::Failure(CURLcode result) const {
    if (!failure_.empty()) return failure_;
    if (result != CURLE_OPERATION_TIMEDOUT) return {};
    // libcurl's own limits: connecting is silence; a speed too low before the headers ended is late headers.
    const std::string broken = BrokenBound(TClock::now());
    return broken.empty() ? "too slow: under 1 KiB in " + std::to_string(seconds_) + " s" : broken;
}
