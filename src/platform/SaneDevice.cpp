/*
 * Wraps the SANE C interface for the rest of the program. TSaneSession counts its users under one
 * lock, so the library is initialised once and exited by the last user. The same lock guards the
 * installed device dialog and the choices remembered per device, which Open writes back to each
 * device it opens. TSaneDevice turns option descriptors into TSaneOption records and checks every
 * value against them before the device sees it. A page runs as StartFrame or Start, then Read
 * until End; Cancel first waits for a backend's reader to deliver its first data before stopping
 * it.
 */
#include "platform/SaneDevice.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

// Guards sessions, versionCode, deviceDialog and rememberedChoices. sessions counts only the
// sessions that succeeded, and versionCode stays 0 until the first initialisation, which Version
// then reports as "0.0.0".
std::mutex sessionLock;
int sessions = 0;
SANE_Int versionCode = 0;
TSaneDeviceDialog deviceDialog = nullptr;
std::map<std::string, std::vector<TSaneChoice>> rememberedChoices;

SANE_Handle Handle(void* handle) { return static_cast<SANE_Handle>(handle); }

std::string Text(SANE_String_Const text) { return text ? text : ""; }

// SANE's fixed type keeps 16 fractional bits, so SANE_UNFIX divides by 65536: a word of 98304
// reads as 1.5 for a fixed option and as 98304 for an int or bool one.
double WordValue(SANE_Value_Type type, SANE_Word word) { return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : word; }

bool IsNumberKind(TSaneValueKind kind) {
    return kind == TSaneValueKind::Bool || kind == TSaneValueKind::Int || kind == TSaneValueKind::Fixed;
}

// The word the device stores for a value of the option, or false when the value does not fit
// the option's kind and constraint.
bool WordOf(const TSaneOption& option, double value, SANE_Word& word) {
    // Refuses NaN and infinities before any conversion, since casting them to a word has no
    // defined result.
    if (!std::isfinite(value)) return false;
    switch (option.Kind) {
    case TSaneValueKind::Bool:
        if (value != 0 && value != 1) return false;
        word = value != 0 ? SANE_TRUE : SANE_FALSE;
        return true;
    case TSaneValueKind::Int:
        // An int option's value is rounded half away from zero, so 299.5 stores 300; anything
        // beyond the 32-bit range cannot be stored and is refused.
        if (std::abs(value) > 2147483647.0) return false;
        word = static_cast<SANE_Word>(std::lround(value));
        break;
    case TSaneValueKind::Fixed:
        // A fixed word has 16 integer bits, so magnitudes of 32768 and more cannot be represented.
        if (std::abs(value) >= 32768.0) return false;
        word = SANE_FIX(value);
        break;
    default: return false;
    }
    // The constraint is checked on the value the device will actually receive, not on the one
    // asked for. SANE_FIX truncates, so 0.1 becomes 6553, which reads back as about 0.099991; that
    // is still within the list tolerance of 1e-4 of an allowed 0.1.
    const double stored = option.Kind == TSaneValueKind::Fixed ? SANE_UNFIX(word) : word;
    if (option.Constraint == TSaneConstraint::Range)
        return stored >= option.Min - 1e-9 && stored <= option.Max + 1e-9;
    if (option.Constraint == TSaneConstraint::NumberList)
        return std::any_of(option.Numbers.begin(), option.Numbers.end(),
                           [&](double allowed) { return std::abs(allowed - stored) < 1e-4; });
    return true;
}

TSaneFrame::TFormat FormatOf(SANE_Frame format) {
    switch (format) {
    case SANE_FRAME_GRAY: return TSaneFrame::Gray;
    case SANE_FRAME_RGB: return TSaneFrame::Rgb;
    case SANE_FRAME_RED: return TSaneFrame::Red;
    case SANE_FRAME_GREEN: return TSaneFrame::Green;
    case SANE_FRAME_BLUE: return TSaneFrame::Blue;
    default: return TSaneFrame::Unsupported;
    }
}

TSaneFrame FrameOf(const SANE_Parameters& p) {
    TSaneFrame frame;
    frame.Format = FormatOf(p.format);
    frame.BytesPerLine = p.bytes_per_line;
    frame.PixelsPerLine = p.pixels_per_line;
    // The library gives a negative line count when the page length is not known in advance; every
    // such value becomes -1.
    frame.Lines = p.lines < 0 ? -1 : p.lines;
    frame.Depth = p.depth;
    frame.Last = p.last_frame != SANE_FALSE;
    return frame;
}

}  // namespace

TSaneSession::TSaneSession() {
    std::lock_guard guard(sessionLock);
    // Only the first session initialises the library. When that fails, the count stays 0 and ok_
    // stays false, so the next session tries again and this one's destructor does nothing.
    if (sessions == 0 && sane_init(&versionCode, nullptr) != SANE_STATUS_GOOD) return;
    ++sessions;
    ok_ = true;
}

TSaneSession::~TSaneSession() {
    if (!ok_) return;
    std::lock_guard guard(sessionLock);
    // The last successful session to end exits the library; a failed session never changed the
    // count.
    if (--sessions == 0) sane_exit();
}

std::string TSaneSession::Version() {
    std::lock_guard guard(sessionLock);
    return std::to_string(SANE_VERSION_MAJOR(versionCode)) + "." + std::to_string(SANE_VERSION_MINOR(versionCode)) + "." +
           std::to_string(SANE_VERSION_BUILD(versionCode));
}

std::vector<TSaneDeviceInfo> SaneDevices(const TSaneSession& session) {
    std::vector<TSaneDeviceInfo> devices;
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices as well as local ones. The array ends with a null
    // pointer and stays valid only until the next sane_get_devices or sane_exit, so its strings
    // are copied out.
    if (!session.Ok() || sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return devices;
    for (; *list; ++list)
        devices.push_back({Text((*list)->name), Text((*list)->vendor), Text((*list)->model), Text((*list)->type)});
    return devices;
}

void SetSaneDeviceDialog(TSaneDeviceDialog dialog) {
    std::lock_guard guard(sessionLock);
    deviceDialog = dialog;
}

void RememberSaneChoices(const std::string& device, const std::vector<TSaneChoice>& choices) {
    std::lock_guard guard(sessionLock);
    // Each new choice first removes any earlier one for the same option and then goes to the end.
    // The list therefore keeps the order of the latest choices: [mode, resolution] followed by
    // [mode] becomes [resolution, mode].
    std::vector<TSaneChoice>& kept = rememberedChoices[device];
    for (const TSaneChoice& choice : choices) {
        std::erase_if(kept, [&](const TSaneChoice& earlier) { return earlier.Option == choice.Option; });
        kept.push_back(choice);
    }
}

void ForgetSaneChoices() {
    std::lock_guard guard(sessionLock);
    rememberedChoices.clear();
}

int ChooseSaneDevice(const std::vector<TSaneDeviceInfo>& devices) {
    TSaneDeviceDialog dialog = nullptr;
    {
        std::lock_guard guard(sessionLock);
        // The dialog pointer is copied under the lock and called after the lock is released, so a
        // dialog may itself call functions that take the lock.
        dialog = deviceDialog;
    }
    if (devices.empty()) return -1;
    const int chosen = dialog ? dialog(devices) : 0;
    // An index outside the list, such as a negative or stale one from a dialog, becomes -1, the
    // same as a cancel.
    return chosen >= 0 && static_cast<size_t>(chosen) < devices.size() ? chosen : -1;
}

bool TSaneDevice::Open(const TSaneSession& session, const std::string& name) {
    // Closing first releases any device this object already held, cancelling its page if one was
    // under way.
    Close();
    error_.clear();
    if (!session.Ok()) {
        error_ = "The scanner library could not be started.";
        return false;
    }
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.c_str(), &handle);
    if (status != SANE_STATUS_GOOD) return Fail(status);
    handle_ = handle;
    name_ = name;
    std::vector<TSaneChoice> choices;
    {
        std::lock_guard guard(sessionLock);
        // The choices are copied under the lock, so applying them, which talks to the device, runs
        // without holding it.
        if (const auto kept = rememberedChoices.find(name); kept != rememberedChoices.end()) choices = kept->second;
    }
    // A choice the device no longer takes (another option made it inactive) is passed over.
    for (const TSaneChoice& choice : choices) Apply(FindOption(choice.Option), choice);
    return true;
}

void TSaneDevice::Close() {
    // A page still under way is cancelled first, which may wait for the backend's reader, and only
    // then is the handle closed.
    if (midFrame_) Cancel();
    if (handle_) sane_close(Handle(handle_));
    handle_ = nullptr;
    name_.clear();
}

int TSaneDevice::OptionCount() {
    SANE_Int count = 0;
    // By the SANE standard, option 0 is an int holding the number of options, itself included. A
    // device answering 5 therefore has options 1 to 4.
    if (!handle_ || sane_control_option(Handle(handle_), 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return 0;
    return std::max(count, 0);
}

bool TSaneDevice::Describe(int index, TSaneOption& option) {
    // Index 0 is the count option, not an option of its own.
    if (!handle_ || index <= 0 || index >= OptionCount()) return false;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(Handle(handle_), index);
    if (!d) return false;
    option = {};
    option.Index = index;
    option.Name = Text(d->name);
    option.Title = Text(d->title);
    option.Description = Text(d->desc);
    option.Unit = d->unit;
    option.Active = SANE_OPTION_IS_ACTIVE(d->cap);
    // The soft-detect capability means the value can be read from the device, which is what
    // Readable records.
    option.Readable = (d->cap & SANE_CAP_SOFT_DETECT) != 0;
    option.Settable = SANE_OPTION_IS_SETTABLE(d->cap);
    option.Automatic = (d->cap & SANE_CAP_AUTOMATIC) != 0;
    switch (d->type) {
    case SANE_TYPE_BOOL: option.Kind = TSaneValueKind::Bool; break;
    case SANE_TYPE_INT: option.Kind = TSaneValueKind::Int; break;
    case SANE_TYPE_FIXED: option.Kind = TSaneValueKind::Fixed; break;
    case SANE_TYPE_STRING: option.Kind = TSaneValueKind::String; break;
    case SANE_TYPE_BUTTON: option.Kind = TSaneValueKind::Button; break;
    default: option.Kind = TSaneValueKind::Group; break;
    }
    // A number option holds its size divided by the word size: 16 bytes are four values, and a
    // bool or int of one word is one value. Buttons and groups keep Count 0, and a negative size
    // counts as 0.
    if (IsNumberKind(option.Kind)) option.Count = std::max<SANE_Int>(d->size, 0) / SANE_Int(sizeof(SANE_Word));
    else if (option.Kind == TSaneValueKind::String) {
        option.Count = 1;
        option.TextSize = std::max<SANE_Int>(d->size, 0);
    }
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range && IsNumberKind(option.Kind)) {
        option.Constraint = TSaneConstraint::Range;
        option.Min = WordValue(d->type, d->constraint.range->min);
        option.Max = WordValue(d->type, d->constraint.range->max);
        // Step is the range's quantisation; by the SANE standard, 0 means any value within the
        // range.
        option.Step = WordValue(d->type, d->constraint.range->quant);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list && IsNumberKind(option.Kind)) {
        option.Constraint = TSaneConstraint::NumberList;
        // The word list's first element is its length, so the values are elements 1 up to that
        // length.
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
            option.Numbers.push_back(WordValue(d->type, d->constraint.word_list[i]));
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list &&
               option.Kind == TSaneValueKind::String) {
        option.Constraint = TSaneConstraint::StringList;
        // The string list ends with a null pointer.
        for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s) option.Strings.emplace_back(*s);
    }
    return true;
}

int TSaneDevice::FindOption(const std::string& name) {
    const int count = OptionCount();
    int inactive = -1;
    // Starts at 1 to skip the count option. With no open device the count is 0 and -1 comes back,
    // which every method taking an index refuses.
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(Handle(handle_), i);
        if (!d || !d->name || name != d->name) continue;
        if (SANE_OPTION_IS_ACTIVE(d->cap)) return i;
        // Only the first inactive match is kept, and it is used only when no active option has
        // that name.
        if (inactive < 0) inactive = i;
    }
    return inactive;
}

bool TSaneDevice::GetNumbers(int index, std::vector<double>& values, bool inactiveToo) {
    TSaneOption option;
    // Describe refuses a bad index, so a -1 from FindOption fails here.
    if (!Describe(index, option) || !IsNumberKind(option.Kind) || option.Count <= 0 ||
        !(option.Active || inactiveToo) || !option.Readable)
        return false;
    // The buffer holds exactly the number of words the descriptor's size declares, since the
    // device writes that many.
    std::vector<SANE_Word> words(static_cast<size_t>(option.Count));
    if (sane_control_option(Handle(handle_), index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    const SANE_Value_Type type = option.Kind == TSaneValueKind::Fixed ? SANE_TYPE_FIXED : SANE_TYPE_INT;
    values.clear();
    for (SANE_Word word : words) values.push_back(WordValue(type, word));
    return true;
}

bool TSaneDevice::GetText(int index, std::string& value, bool inactiveToo) {
    const SANE_Option_Descriptor* d = handle_ && index > 0 && index < OptionCount()
                                          ? sane_get_option_descriptor(Handle(handle_), index) : nullptr;
    // The descriptor is read directly rather than through Describe, because only its type, size
    // and capabilities matter here; a size of 0 leaves no room even for the ending zero.
    if (!d || d->type != SANE_TYPE_STRING || d->size <= 0 || !(SANE_OPTION_IS_ACTIVE(d->cap) || inactiveToo) ||
        !(d->cap & SANE_CAP_SOFT_DETECT))
        return false;
    // One byte more than the device may write keeps the text ended whatever it writes.
    std::vector<char> text(static_cast<size_t>(d->size) + 1, '\0');
    if (sane_control_option(Handle(handle_), index, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD)
        return false;
    // strnlen bounds the length by the declared size, even when the device left no zero inside it.
    value.assign(text.data(), strnlen(text.data(), static_cast<size_t>(d->size)));
    return true;
}

bool TSaneDevice::SetNumbers(int index, const std::vector<double>& values) {
    TSaneOption option;
    if (!Describe(index, option) || !IsNumberKind(option.Kind) || !option.Active || !option.Settable ||
        values.size() != static_cast<size_t>(option.Count))
        return false;
    std::vector<SANE_Word> words(values.size());
    // Every value is converted and checked before anything is written, so one refused value leaves
    // the whole array on the device unchanged.
    for (size_t i = 0; i < values.size(); ++i)
        if (!WordOf(option, values[i], words[i])) return false;
    return Write(index, SANE_ACTION_SET_VALUE, words.data());
}

bool TSaneDevice::SetText(int index, const std::string& value) {
    const SANE_Option_Descriptor* d = handle_ && index > 0 && index < OptionCount()
                                          ? sane_get_option_descriptor(Handle(handle_), index) : nullptr;
    // A text needs a byte for its ending zero, so an option of size 8 takes at most 7 characters.
    // An embedded zero is refused, since the device would cut the text there.
    if (!d || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) ||
        value.size() >= static_cast<size_t>(std::max<SANE_Int>(d->size, 0)) || value.find('\0') != std::string::npos)
        return false;
    // With a string list, only an exact, case-sensitive match of a listed entry is accepted.
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
        bool listed = false;
        for (const SANE_String_Const* s = d->constraint.string_list; *s && !listed; ++s) listed = value == *s;
        if (!listed) return false;
    }
    // The buffer has the option's full size, zero-filled, because the device reads that many
    // bytes.
    std::vector<char> text(static_cast<size_t>(d->size), '\0');
    std::memcpy(text.data(), value.data(), value.size());
    return Write(index, SANE_ACTION_SET_VALUE, text.data());
}

bool TSaneDevice::SetAutomatic(int index) {
    TSaneOption option;
    if (!Describe(index, option) || !option.Automatic || !option.Active || !option.Settable) return false;
    // An automatic setting carries no value.
    return Write(index, SANE_ACTION_SET_AUTO, nullptr);
}

bool TSaneDevice::Press(int index) {
    TSaneOption option;
    if (!Describe(index, option) || option.Kind != TSaneValueKind::Button || !option.Active || !option.Settable) return false;
    // Pressing a button is a set action with no value.
    return Write(index, SANE_ACTION_SET_VALUE, nullptr);
}

bool TSaneDevice::Apply(int index, const TSaneChoice& choice) {
    TSaneOption option;
    if (!Describe(index, option)) return false;
    // An automatic choice is tried before the kind is looked at, so it works for any option that
    // allows automatic values; otherwise a group or button fails.
    if (choice.Automatic) return SetAutomatic(index);
    if (option.Kind == TSaneValueKind::String) return SetText(index, choice.Text);
    return IsNumberKind(option.Kind) && SetNumbers(index, choice.Numbers);
}

bool TSaneDevice::Write(int index, int action, void* value) {
    SANE_Int info = 0;
    const SANE_Status status = sane_control_option(Handle(handle_), index, static_cast<SANE_Action>(action), value, &info);
    // reshaped_ reflects only the latest write and is false after a failed one. SANE_INFO_INEXACT
    // means the device stored a different value than the one written. SANE_INFO_RELOAD_OPTIONS
    // means other options' descriptions may have changed, so TSaneOption records taken earlier
    // should be described again.
    reshaped_ = status == SANE_STATUS_GOOD && (info & (SANE_INFO_INEXACT | SANE_INFO_RELOAD_OPTIONS)) != 0;
    return status == SANE_STATUS_GOOD;
}

bool TSaneDevice::Fail(int status) {
    status_ = status;
    // The library's own message for the status becomes ErrorText.
    error_ = sane_strstatus(static_cast<SANE_Status>(status));
    return false;
}

bool TSaneDevice::Parameters(TSaneFrame& frame) {
    SANE_Parameters p{};
    if (!handle_ || sane_get_parameters(Handle(handle_), &p) != SANE_STATUS_GOOD) return false;
    frame = FrameOf(p);
    return true;
}

bool TSaneDevice::StartFrame(TSaneFrame& frame) {
    error_.clear();
    if (!handle_) return false;
    SANE_Status status = sane_start(Handle(handle_));
    SANE_Parameters p{};
    // The parameters are fetched after the start, when they describe the frame that will really
    // come.
    if (status == SANE_STATUS_GOOD) status = sane_get_parameters(Handle(handle_), &p);
    if (status != SANE_STATUS_GOOD) {
        // A failed start is cancelled, so the handle is ready for the next start.
        sane_cancel(Handle(handle_));
        return Fail(status);
    }
    frame = FrameOf(p);
    midFrame_ = true;
    // A new frame has delivered nothing yet, which makes a later Cancel wait for its reader.
    readerUnderWay_ = false;
    return true;
}

bool SaneRowsHoldTheirPixels(const TSaneFrame& frame) {
    const bool depthKnown = frame.Depth == 1 || frame.Depth == 8 || frame.Depth == 16;
    const bool gray = frame.Format == TSaneFrame::Gray && depthKnown;
    // One bit per sample is line art, which has no colour.
    const bool colour = frame.Format != TSaneFrame::Gray && frame.Format != TSaneFrame::Unsupported &&
                        (frame.Depth == 8 || frame.Depth == 16);
    // 64-bit arithmetic keeps width times depth times three from overflowing. A 16-bit RGB row of
    // 2550 pixels needs 2550 × 16 × 3 = 122400 bits, which is 15300 bytes; a 1-bit gray row of
    // 2551 pixels rounds up to 319 bytes. A device announcing fewer bytes per line is refused.
    const int64_t rowBits = int64_t(frame.PixelsPerLine) * frame.Depth * (frame.Format == TSaneFrame::Rgb ? 3 : 1);
    return (gray || colour) && frame.PixelsPerLine > 0 && (rowBits + 7) / 8 <= frame.BytesPerLine;
}

bool TSaneDevice::Start(TSaneFrame& frame) {
    if (!StartFrame(frame)) return false;
    // Pages in one frame only: three-pass colour stays unread.
    const bool oneFrame = frame.Last && (frame.Format == TSaneFrame::Gray || frame.Format == TSaneFrame::Rgb);
    if (oneFrame && SaneRowsHoldTheirPixels(frame)) return true;
    // The frame has already started, so it is cancelled. Format becomes Unsupported, so a caller
    // looking at the frame sees why it was refused.
    frame.Format = TSaneFrame::Unsupported;
    Cancel();
    error_ = "The device delivers its pages in a form that cannot be read.";
    return false;
}

TSaneDevice::TRead TSaneDevice::Read(uint8_t* buffer, int size, int& got) {
    got = 0;
    if (!handle_ || size <= 0) return TRead::Failed;
    SANE_Int n = 0;
    const SANE_Status status = sane_read(Handle(handle_), buffer, size, &n);
    if (status == SANE_STATUS_EOF) {
        // At the frame's end nothing is left mid-frame, so a later Cancel does not wait for a
        // reader.
        midFrame_ = false;
        return TRead::End;
    }
    if (status != SANE_STATUS_GOOD) {
        Fail(status);
        return TRead::Failed;
    }
    // The count is clamped to what the buffer can hold.
    got = std::clamp<SANE_Int>(n, 0, size);
    if (got > 0) readerUnderWay_ = true;
    return TRead::Data;
}

void TSaneDevice::Cancel() {
    if (!handle_) return;
    // exchange clears midFrame_ in every case, so a second Cancel does not wait again. The wait
    // happens only for a started frame that has sent no data yet.
    if (std::exchange(midFrame_, false) && !readerUnderWay_) AwaitReader();
    sane_cancel(Handle(handle_));
}

// Backends that read a page through a reader thread of their own kill it at once on a cancel. One
// killed while it still starts (allocating, building the page) can die holding a lock of the C
// library, and the next allocation or library load hangs. Once the page's first data have come
// the reader is past that, so a frame is cancelled only then, or after the frame's end.
void TSaneDevice::AwaitReader() {
    // Whatever this read brings is discarded, since the frame is about to be cancelled.
    uint8_t scratch[4096];
    SANE_Int got = 0;
    const SANE_Status status = sane_read(Handle(handle_), scratch, sizeof scratch, &got);
    // Data or the frame's end show that the reader is past its start.
    if ((status == SANE_STATUS_GOOD && got > 0) || status == SANE_STATUS_EOF) return;
    // A read that failed proves nothing; the descriptor a backend offers for its data shows the
    // first data without reading them. The bound only keeps a reader that died from holding us.
    SANE_Int descriptor = -1;
    if (sane_get_select_fd(Handle(handle_), &descriptor) != SANE_STATUS_GOOD || descriptor < 0) return;
    pollfd data{descriptor, POLLIN, 0};
    // Waits at most 2000 milliseconds, then the caller cancels regardless.
    poll(&data, 1, 2000);
}

double SaneResolution(TSaneDevice& device, bool vertical) {
    std::vector<double> value;
    const char* axis = vertical ? SANE_NAME_SCAN_Y_RESOLUTION : SANE_NAME_SCAN_X_RESOLUTION;
    // FindOption's -1 makes GetNumbers fail, so a device without the axis option falls through to
    // the common one. For an array option, the first value is taken.
    if (device.GetNumbers(device.FindOption(axis), value) || device.GetNumbers(device.FindOption(SANE_NAME_SCAN_RESOLUTION), value))
        return value.empty() ? 0 : value[0];
    return 0;
}

bool IsSaneFeeder(const std::string& source) {
    std::string lower = source;
    // Lowering works per byte in ASCII, so "ADF Duplex" and "Automatic Document Feeder" both count
    // as feeders.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("feeder") != std::string::npos || lower.find("adf") != std::string::npos;
}

bool SaneFeederSelected(TSaneDevice& device) {
    std::string source;
    // False when the device has no source option or the option cannot be read.
    return device.GetText(device.FindOption(SANE_NAME_SCAN_SOURCE), source) && IsSaneFeeder(source);
}
