// The time bound of every download: 30 s, which the environment may shorten for tests and nothing
// lengthens.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/DownloadBounds.h"

namespace {

TEST(DownloadBounds, TheBoundIsThirtySecondsAndOnlyShortened) {
    const struct {
        std::optional<std::string> value;
        long seconds;
    } cases[] = {
        {std::nullopt, 30}, {"", 30},   {"1", 1},    {"2", 2},     {"29", 29}, {"30", 30},
        {"31", 30},         {"600", 30}, {"0", 30},  {"-5", 30},   {"5x", 30}, {" 5", 30},
        {"99999999999999999999", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        const TEnvironmentGuard bound("MORDALE_DOWNLOAD_STALL_SECONDS", c.value);
        EXPECT_EQ(DownloadBoundSeconds(), c.seconds);
    }
}

}  // namespace
