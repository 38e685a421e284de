// A SANE backend that sends pages unlike what it announces, as SANE's own test device never does.
// SANE's dll backend loads it as "fake" from LD_LIBRARY_PATH. Each page is described by the
// environment variable MORDALE_FAKE_SANE when it starts: "gray|rgb|planes depth pixels-per-line
// bytes-per-line announced-lines sent-lines", announced -1 for a length not known beforehand;
// planes are three frames of one colour each, red, green and blue, each frame as described. Sent
// -1 is a device that never ends its page: it sends rows until it breaks down, a mebibyte on.
// Byte i of row y is (7y + i) mod 256. It counts the pages ended before they answered a read.
// Its source is the flatbed or a feeder, one or two sides, holding the sheets the tests put in;
// sheet n (from 1) adds 100n to each byte, and a start with the feeder empty finds no document.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TPage {
    SANE_Parameters parameters{};
    int sentLines = 0;
};

const SANE_Device device{"page", "Mordale", "fake page", "flatbed scanner"};
const SANE_Device* devices[] = {&device, nullptr};
const SANE_Option_Descriptor countOption{SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS,
                                         SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word), SANE_CAP_SOFT_DETECT,
                                         SANE_CONSTRAINT_NONE, {nullptr}};
const char flatbed[] = "Flatbed";
const SANE_String_Const sources[] = {flatbed, "Automatic Document Feeder", "Automatic Document Feeder Duplex", nullptr};
constexpr SANE_Int sourceSize = 64;
const SANE_Option_Descriptor sourceOption{SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE, SANE_DESC_SCAN_SOURCE,
                                          SANE_TYPE_STRING, SANE_UNIT_NONE, sourceSize,
                                          SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_STRING_LIST,
                                          {sources}};

TPage page;
bool scanning = false;
long long sent = 0;  // bytes of the page sent
bool answered = false;  // a read of the page brought data or its end
int cancels = 0, cancelsBeforeAnswer = 0;
int plane = 0;  // the colour of the next frame of a page sent in planes, from red
char source[sourceSize] = "Flatbed";
int sheetsLoaded = 0, sheetsFed = 0;
int sheet = 0;  // the page's sheet of the feeder, 0 on the flatbed

bool ReadPage(TPage& described) {
    const char* text = std::getenv("MORDALE_FAKE_SANE");
    char format[8] = {};
    SANE_Parameters& p = described.parameters;
    if (!text || std::sscanf(text, "%7s %d %d %d %d %d", format, &p.depth, &p.pixels_per_line, &p.bytes_per_line,
                             &p.lines, &described.sentLines) != 6)
        return false;
    const bool planes = std::strcmp(format, "planes") == 0;
    const SANE_Frame whole = std::strcmp(format, "rgb") == 0 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p.format = planes ? SANE_Frame(SANE_FRAME_RED + plane) : whole;
    p.last_frame = !planes || plane == 2 ? SANE_TRUE : SANE_FALSE;
    return true;
}

}  // namespace

extern "C" {

SANE_Status sane_fake_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version) *version = SANE_VERSION_CODE(1, 0, 0);
    return SANE_STATUS_GOOD;
}

void sane_fake_exit() {}

SANE_Status sane_fake_get_devices(const SANE_Device*** list, SANE_Bool) {
    *list = devices;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_fake_open(SANE_String_Const name, SANE_Handle* handle) {
    if (name[0] != '\0' && std::strcmp(name, device.name) != 0) return SANE_STATUS_INVAL;
    *handle = &page;
    return SANE_STATUS_GOOD;
}

void sane_fake_close(SANE_Handle) { scanning = false; }

const SANE_Option_Descriptor* sane_fake_get_option_descriptor(SANE_Handle, SANE_Int option) {
    return option == 0 ? &countOption : option == 1 ? &sourceOption : nullptr;
}

SANE_Status sane_fake_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void* value, SANE_Int* info) {
    if (info) *info = 0;
    if (option == 0 && action == SANE_ACTION_GET_VALUE) {
        *static_cast<SANE_Word*>(value) = 2;
        return SANE_STATUS_GOOD;
    }
    if (option != 1) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) {
        std::memcpy(value, source, sourceSize);
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE) return SANE_STATUS_INVAL;
    const char* wanted = static_cast<const char*>(value);
    for (const SANE_String_Const* listed = sources; *listed; ++listed)
        if (std::strcmp(wanted, *listed) == 0) {
            std::strcpy(source, wanted);
            return SANE_STATUS_GOOD;
        }
    return SANE_STATUS_INVAL;
}

SANE_Status sane_fake_get_parameters(SANE_Handle, SANE_Parameters* parameters) {
    TPage described;
    if (!scanning && !ReadPage(described)) return SANE_STATUS_INVAL;
    *parameters = scanning ? page.parameters : described.parameters;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_fake_start(SANE_Handle) {
    if (!ReadPage(page)) return SANE_STATUS_INVAL;
    const bool fromFeeder = std::strcmp(source, flatbed) != 0;
    if (fromFeeder && plane == 0 && sheetsFed == sheetsLoaded) return SANE_STATUS_NO_DOCS;
    if (plane == 0) sheet = fromFeeder ? ++sheetsFed : 0;
    plane = page.parameters.last_frame ? 0 : plane + 1;
    scanning = true;
    sent = 0;
    answered = false;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_fake_read(SANE_Handle, SANE_Byte* data, SANE_Int size, SANE_Int* length) {
    *length = 0;
    if (!scanning) return SANE_STATUS_CANCELLED;
    const long long row = page.parameters.bytes_per_line;
    const bool endless = page.sentLines < 0;
    const long long total = endless ? 1 << 20 : row * page.sentLines;
    answered = true;
    if (sent >= total) return endless ? SANE_STATUS_IO_ERROR : SANE_STATUS_EOF;
    while (*length < size && sent < total) {
        data[(*length)++] = static_cast<SANE_Byte>(7 * (sent / row) + sent % row + 100 * sheet);
        ++sent;
    }
    return SANE_STATUS_GOOD;
}

void sane_fake_cancel(SANE_Handle) {
    if (scanning) {
        ++cancels;
        if (!answered) ++cancelsBeforeAnswer;
    }
    scanning = false;
    plane = 0;
}

// For the tests: the device as it starts, the flatbed chosen and that many sheets in the feeder.
void mordale_fake_sane_restart(int sheets) {
    std::strcpy(source, flatbed);
    sheetsLoaded = sheets;
    sheetsFed = 0;
}

// For the tests: pages cancelled while being read, and those of them cancelled before any answer.
int mordale_fake_sane_cancels(int* beforeAnswer) {
    *beforeAnswer = cancelsBeforeAnswer;
    return cancels;
}

}  // extern "C"
