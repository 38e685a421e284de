#pragma once
// The bounds every download of the program keeps, so that no server can hold a run: a server may
// stay silent for at most the bound (connecting included), its headers complete within the bound
// from the start, and a transfer ends when less than 1 KiB arrives in a span of the bound (spans
// counted one after another from its start).
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/CurlLibrary.h"

// 30 s; MORDALE_DOWNLOAD_STALL_SECONDS shortens it for tests (a whole number from 1 to 30), nothing
// lengthens it.
long DownloadBoundSeconds();

// One transfer's watch. The transfer's write callback calls DataReceived, its progress callback
// Exceeded; Apply gives the transfer the connection bound libcurl keeps itself and watches its
// header lines.
class TDownloadBounds {
public:
    TDownloadBounds();
    void Apply(const TCurlLibrary& library, CURL* curl);
    void DataReceived(size_t bytes);
    // True once the transfer is to end: silent for the bound, its headers late, or under 1 KiB
    // received in a span of the bound.
    bool Exceeded();
    // Why the bounds ended a transfer that ended with the result: "no data for 30 s", "headers not
    // complete in 30 s" or "too slow: under 1 KiB in 30 s"; empty when they did not end it.
    std::string Failure(CURLcode result) const;

private:
    using TClock = std::chrono::steady_clock;
    static size_t HeaderLine(char* data, size_t size, size_t count, void* user);
    // The bound the transfer broke at the moment; empty when none.
    std::string BrokenBound(TClock::time_point now) const;

    long seconds_;
    TClock::time_point start_, lastData_, spanStart_;
    int64_t spanBytes_ = 0;  // received since spanStart_
    bool headersComplete_ = false;
    std::string failure_;
};
