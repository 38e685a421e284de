// Starts pages of SANE's test device and ends each at once, the way a person cancels, for as many
// rounds as asked ("failing": every read fails first). Built without the sanitizers: their
// allocator hides the hang that a reader thread killed too early leaves in the C library's.
// Exit status: 0 done, 1 wrong arguments, 2 no device, 3 reads would not fail, 4 a page did not
// start, 5 a read did not fail.
#include <cstdlib>
#include <string>

#include "platform/SaneDevice.h"

int main(int argc, char** argv) {
    if (argc != 3) return 1;
    const int rounds = std::atoi(argv[1]);
    const bool failingReads = std::string(argv[2]) == "failing";
    TSaneSession session;
    TSaneDevice scanner;
    if (!scanner.Open(session, "test:0")) return 2;
    if (failingReads && !scanner.SetText(scanner.FindOption("read-return-value"), "SANE_STATUS_JAMMED")) return 3;
    for (int i = 0; i < rounds; ++i) {
        TSaneFrame frame;
        if (!scanner.Start(frame)) return 4;
        uint8_t byte = 0;
        int got = 0;
        if (failingReads && scanner.Read(&byte, 1, got) != TSaneDevice::TRead::Failed) return 5;
        scanner.Cancel();
    }
    return 0;
}
