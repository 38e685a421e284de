// The source manager over SANE: every SANE device is a source, its options answer the
// capabilities, and its scan is handed over as a bitmap in memory, strips or a BMP file.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/SaneDevice.h"
#include "platform/Twain.h"

namespace {

// Millimetres per inch. The scan-area options are in millimetres, and the protocol's layouts and
// physical sizes are in inches.
constexpr double MmPerInch = 25.4;

// Set by SetTwainDialogs under the lock. When sourceDialog is null, enabling never shows a dialog.
// When selectDialog is null, UserSelect takes the first device.
TTwainSourceDialog sourceDialog = nullptr;
TTwainSelectDialog selectDialog = nullptr;

// Takes both strings by value so it can lower-case its own copies. For example, "Color Duplex"
// contains "duplex".
bool ContainsNoCase(std::string text, std::string part) {
    auto lower = [](std::string& s) { for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    lower(text);
    lower(part);
    return text.find(part) != std::string::npos;
}

// Maps a SANE status to a protocol condition code. Any status not listed, including unknown ones,
// becomes TWCC_BUMMER.
TW_UINT16 ConditionOf(int status) {
    switch (status) {
    case SANE_STATUS_GOOD: return TWCC_SUCCESS;
    case SANE_STATUS_NO_MEM: return TWCC_LOWMEMORY;
    // The feeder's own troubles, an empty feeder among them, are the protocol's feeder condition.
    case SANE_STATUS_JAMMED:
    case SANE_STATUS_NO_DOCS: return TWCC_PAPERJAM;
    case SANE_STATUS_DEVICE_BUSY: return TWCC_MAXCONNECTIONS;
    case SANE_STATUS_ACCESS_DENIED: return TWCC_DENIED;
    case SANE_STATUS_INVAL: return TWCC_BADVALUE;
    default: return TWCC_BUMMER;
    }
}

// --- SANE options

// The active option of that name as the device describes it now; Index 0 when there is none.
TSaneOption FindOption(TSaneDevice& device, const char* name) {
    // A failed Describe and an inactive option both give the default option, so Found reports
    // false for either.
    TSaneOption option;
    if (!device.Describe(device.FindOption(name), option) || !option.Active) return {};
    return option;
}

// Index 0 is what FindOption returns when there is no option, so only a positive index counts as
// found.
bool Found(const TSaneOption& option) { return option.Index > 0; }

// Only single-valued Int or Fixed options count as numbers. Array options are refused, so
// GetNumber can always read values[0].
bool IsNumber(const TSaneOption& option) {
    return option.Count == 1 && (option.Kind == TSaneValueKind::Int || option.Kind == TSaneValueKind::Fixed);
}

bool GetNumber(TSaneDevice& device, const TSaneOption& option, double& value) {
    std::vector<double> values;
    if (!IsNumber(option) || !device.GetNumbers(option.Index, values)) return false;
    value = values[0];
    return true;
}

// A source takes the value it supports nearest to the one asked for.
double Nearest(const TSaneOption& option, double value) {
    // A range clamps the value. For example, 2400 asked of 50..1200 gives 1200. A word list gives
    // the closest entry, and on a tie min_element keeps the earlier one: 200 asked of {75, 150,
    // 300} gives 150. Any other constraint passes the value through unchanged.
    if (option.Constraint == TSaneConstraint::Range) return std::clamp(value, option.Min, option.Max);
    if (option.Constraint != TSaneConstraint::NumberList || option.Numbers.empty()) return value;
    return *std::min_element(option.Numbers.begin(), option.Numbers.end(),
                             [value](double a, double b) { return std::abs(a - value) < std::abs(b - value); });
}

bool SetNumber(TSaneDevice& device, const TSaneOption& option, double value) {
    // NaN and infinity are refused before Nearest, since clamping or comparing them would not
    // yield a usable value.
    return IsNumber(option) && std::isfinite(value) && device.SetNumbers(option.Index, {Nearest(option, value)});
}

// Gives an empty string when the option is missing or the read fails.
std::string GetString(TSaneDevice& device, const TSaneOption& option) {
    std::string text;
    if (Found(option)) device.GetText(option.Index, text);
    return text;
}

bool SetString(TSaneDevice& device, const TSaneOption& option, const std::string& value) {
    return Found(option) && device.SetText(option.Index, value);
}

// --- The mapping of pixel types to scan modes and depths

TW_UINT16 PixelTypeOfMode(const std::string& mode) {
    // Colour is tested before gray, so a mode name containing both words counts as RGB. A name
    // matching none gives 0xFFFF, which callers treat as "no pixel type".
    if (ContainsNoCase(mode, "color") || ContainsNoCase(mode, "colour")) return TWPT_RGB;
    if (ContainsNoCase(mode, "gray") || ContainsNoCase(mode, "grey")) return TWPT_GRAY;
    if (ContainsNoCase(mode, "lineart") || ContainsNoCase(mode, "binary") || ContainsNoCase(mode, "halftone")) return TWPT_BW;
    return 0xFFFF;
}

// --- Sources

struct Source {
    // state follows the protocol's states. 4 is open, 5 is enabled, 6 is a transfer ready, and 7
    // is transferring. The handlers below allow or refuse each operation by this value.
    TW_IDENTITY identity{};
    std::unique_ptr<TSaneDevice> device = std::make_unique<TSaneDevice>();
    int state = 4;
    // The condition of the last failure. DAT_STATUS reports it and resets it to TWCC_SUCCESS.
    TW_UINT16 condition = TWCC_SUCCESS;
    TW_UINT16 pendingEvent = MSG_NULL;
    // The chosen transfer mechanism. SetCapability only accepts memory when the device does not
    // send three frames.
    TW_UINT16 xferMech = TWSX_NATIVE;
    std::string fileName;
    // The image's caption: the device's maker and model until the application sets another.
    std::string caption;
    bool indicators = true, autoFeed = true, undefinedSize = false;
    // Pages the application still wants; -1 for all the feeder holds.
    int xferCount = -1;
    // The feeder was found without a sheet since the source was opened.
    bool feederEmpty = false;
    // The page being read; an enabled source starts its first page when the page is first asked for.
    bool startPending = false, scanning = false, pageDone = false;
    // The current page's frame parameters. For a three-pass page, StartPage rewrites them into one
    // RGB frame.
    TSaneFrame params;
    int rowsRead = 0;
    // Devices refuse option reads while scanning, so the page's resolution is taken before.
    double xDpi = 0, yDpi = 0;
    // Reported by DAT_PENDINGXFERS. EndTransfer sets it to 0xFFFF while more feeder pages may
    // follow and to 0 otherwise.
    TW_UINT16 pendingCount = 0;
    // A colour page sent as three frames, one per colour, read whole before it is handed over;
    // params then describe the page in the layout of one frame.
    bool threePass = false;
    TSaneFrame frame;
};

struct Manager {
    // Set only by OpenManager and cleared by CloseManager. Identity operations are refused while
    // it is false.
    bool open = false;
    TW_UINT16 condition = TWCC_SUCCESS;
    // The scanner library, shared with other users of it while the manager is open.
    std::unique_ptr<TSaneSession> session;
    std::vector<TSaneDeviceInfo> devices;
    // The index of the next device for MSG_GETNEXT. MSG_GETFIRST and OpenManager reset it to 0.
    size_t cursor = 0;
    // Open sources by identity Id, which is the device's index plus one. The map owns each Source
    // and so its device. Erasing an entry destroys both.
    std::map<TW_UINT32, Source> sources;
};

// Recursive, and held by both exported entry points for the whole call. It guards manager and the
// dialog pointers, and it lets a dialog callback re-enter DSM_Entry from the same thread.
std::recursive_mutex lock;
Manager manager;

// --- Options that stand for capabilities

TSaneOption Resolution(TSaneDevice& device, TW_UINT16 cap) {
    // The per-axis resolution option is preferred, and the shared resolution option is the
    // fallback. That way X and Y both work on devices with only one resolution.
    const TSaneOption own =
        FindOption(device, cap == ICAP_XRESOLUTION ? SANE_NAME_SCAN_X_RESOLUTION : SANE_NAME_SCAN_Y_RESOLUTION);
    return Found(own) ? own : FindOption(device, SANE_NAME_SCAN_RESOLUTION);
}

// The scan-source entries that IsSaneFeeder accepts, filtered by whether their name mentions
// duplex. With duplex false only simplex feeder entries remain, so a device whose feeder entries
// are all duplex reports no simplex feeder.
std::vector<std::string> FeederSources(TSaneDevice& device, bool duplex) {
    std::vector<std::string> list;
    for (const std::string& s : FindOption(device, SANE_NAME_SCAN_SOURCE).Strings)
        if (IsSaneFeeder(s) && ContainsNoCase(s, "duplex") == duplex) list.push_back(s);
    return list;
}

// A bit-depth list containing 1 lets gray mode at depth 1 stand in for black and white.
bool DepthOneIsLineArt(TSaneDevice& device) {
    const std::vector<double> depths = FindOption(device, SANE_NAME_BIT_DEPTH).Numbers;
    return std::find(depths.begin(), depths.end(), 1.0) != depths.end();
}

// Each recognised mode is added once. BW is added when only gray mode can provide it at depth 1.
// The list is then sorted by pixel-type code, so its order does not depend on the device's mode
// order.
std::vector<double> PixelTypes(TSaneDevice& device) {
    std::vector<double> types;
    for (const std::string& mode : FindOption(device, SANE_NAME_SCAN_MODE).Strings) {
        const TW_UINT16 type = PixelTypeOfMode(mode);
        if (type != 0xFFFF && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
    if (DepthOneIsLineArt(device) && std::find(types.begin(), types.end(), TWPT_BW) == types.end() &&
        std::find(types.begin(), types.end(), TWPT_GRAY) != types.end())
        types.insert(types.begin(), TWPT_BW);
    std::sort(types.begin(), types.end());
    return types;
}

int CurrentDepth(TSaneDevice& device) {
    // 8 stays as the result when the device has no single-valued depth option or the read fails.
    double depth = 8;
    GetNumber(device, FindOption(device, SANE_NAME_BIT_DEPTH), depth);
    return static_cast<int>(depth);
}

TW_UINT16 CurrentPixelType(TSaneDevice& device) {
    const TW_UINT16 type = PixelTypeOfMode(GetString(device, FindOption(device, SANE_NAME_SCAN_MODE)));
    // Gray at depth 1 is reported as BW, matching how SetPixelType produces BW on such devices. An
    // unrecognised mode reads as gray.
    if (type == TWPT_GRAY && CurrentDepth(device) == 1) return TWPT_BW;
    return type == 0xFFFF ? TWPT_GRAY : type;
}

// Bits per pixel the device offers for the current pixel type.
std::vector<double> BitDepths(TSaneDevice& device) {
    // BW allows only 1 bit. Other types use the device's depths above 1, tripled for RGB. For
    // example, {1, 8, 16} in colour gives {24, 48}. With no depth option, 8 or 24 is assumed.
    const TW_UINT16 type = CurrentPixelType(device);
    if (type == TWPT_BW) return {1};
    std::vector<double> depths;
    for (double d : FindOption(device, SANE_NAME_BIT_DEPTH).Numbers)
        if (d > 1) depths.push_back(type == TWPT_RGB ? d * 3 : d);
    if (depths.empty()) depths.push_back(type == TWPT_RGB ? 24 : 8);
    return depths;
}

bool SetPixelType(TSaneDevice& device, int type) {
    const TSaneOption mode = FindOption(device, SANE_NAME_SCAN_MODE);
    // The first mode name whose pixel type matches, or an empty string when none does.
    auto modeOf = [&](TW_UINT16 wanted) {
        for (const std::string& m : mode.Strings)
            if (PixelTypeOfMode(m) == wanted) return m;
        return std::string();
    };
    std::string chosen = modeOf(static_cast<TW_UINT16>(type));
    // BW without a lineart mode falls back to gray mode at depth 1. Both sets must succeed.
    if (type == TWPT_BW && chosen.empty() && DepthOneIsLineArt(device))
        return SetString(device, mode, modeOf(TWPT_GRAY)) && SetNumber(device, FindOption(device, SANE_NAME_BIT_DEPTH), 1);
    if (chosen.empty() || !SetString(device, mode, chosen)) return false;
    const TSaneOption depthNow = FindOption(device, SANE_NAME_BIT_DEPTH);
    // Leaving depth at 1 after moving away from BW would make CurrentPixelType keep reporting BW.
    // So depth is moved to 8, or to the nearest value the device allows.
    if (type != TWPT_BW && Found(depthNow) && CurrentDepth(device) == 1) SetNumber(device, depthNow, 8);
    return true;
}

bool SetBitDepth(TSaneDevice& device, double bits) {
    const TW_UINT16 type = CurrentPixelType(device);
    // BW has only one depth, so a request for 1 succeeds without touching the device and any other
    // value fails.
    if (type == TWPT_BW) return bits == 1;
    // The protocol counts bits per pixel and the device counts bits per sample. For example, 24 in
    // RGB asks for 8. The value must be in the device's list exactly; Nearest is not used to pick
    // a close one here.
    const double perSample = type == TWPT_RGB ? bits / 3 : bits;
    const TSaneOption depth = FindOption(device, SANE_NAME_BIT_DEPTH);
    if (perSample <= 1 || std::find(depth.Numbers.begin(), depth.Numbers.end(), perSample) == depth.Numbers.end())
        return false;
    return SetNumber(device, depth, perSample);
}

// A numeric option's values as a container: its range, its word list, or its current value.
TW_HANDLE NumberContainer(TSaneDevice& device, const TSaneOption& option, TW_UINT16 itemType, TW_UINT16& conType) {
    double current = 0;
    if (!GetNumber(device, option, current)) return nullptr;
    if (option.Constraint == TSaneConstraint::Range) {
        conType = TWON_RANGE;
        // A zero step means the device allows any value. It is replaced by the smallest FIX32
        // increment, or by 1 for integer items.
        const double step = option.Step != 0 ? option.Step : (itemType == TWTY_FIX32 ? 1.0 / 65536 : 1);
        // Current and default are both given the device's current value, since no separate default
        // is read from the device.
        return TwainRange(itemType, option.Min, option.Max, step, current, current);
    }
    if (!option.Numbers.empty()) {
        conType = TWON_ENUMERATION;
        const auto at = std::find(option.Numbers.begin(), option.Numbers.end(), current);
        // The current index is the position of the current value in the word list.
        return TwainEnumeration(itemType, option.Numbers, static_cast<TW_UINT32>(at - option.Numbers.begin()), 0);
    }
    conType = TWON_ONEVALUE;
    return TwainOneValue(itemType, current);
}

TW_HANDLE ListContainer(TW_UINT16 itemType, const std::vector<double>& items, double current, TW_UINT16& conType) {
    conType = TWON_ENUMERATION;
    const auto at = std::find(items.begin(), items.end(), current);
    return TwainEnumeration(itemType, items, static_cast<TW_UINT32>(at - items.begin()), 0);
}

// The value a set container asks for: the one value, the enumeration's or the range's current.
bool WantedValue(const TW_CAPABILITY& cap, double& value) {
    TTwainValues values;
    // Fails when the container cannot be read or carries no current value, and SetCapability then
    // answers TWCC_BADVALUE.
    if (!TwainReadContainer(cap.ConType, cap.hContainer, values) || !values.HasCurrent) return false;
    value = values.Current;
    return true;
}

double ScanAreaMax(TSaneDevice& device, const char* name) {
    const TSaneOption option = FindOption(device, name);
    // -1 means no size. Only a millimetre range has a usable maximum. For example, a maximum of
    // 215.9 mm gives 8.5 inches.
    if (!IsNumber(option) || option.Unit != SANE_UNIT_MM || option.Constraint != TSaneConstraint::Range) return -1;
    return option.Max / MmPerInch;
}

// Layout needs all four corner options as single numbers in millimetres. Otherwise the conversion
// by MmPerInch would be wrong.
bool ScanAreaInMm(TSaneDevice& device) {
    for (const char* name : {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y}) {
        const TSaneOption option = FindOption(device, name);
        if (!IsNumber(option) || option.Unit != SANE_UNIT_MM) return false;
    }
    return true;
}

bool IsColourFrame(TSaneFrame::TFormat format) {
    return format == TSaneFrame::Red || format == TSaneFrame::Green || format == TSaneFrame::Blue;
}

// A device set to send colour pages as three frames can give no strips of whole pixels.
bool ScansThreePass(TSaneDevice& device) {
    // Reads the parameters the device reports now, outside any page, and checks whether its frames
    // are single colours.
    TSaneFrame frame;
    return device.Parameters(frame) && IsColourFrame(frame.Format);
}

// --- Capabilities

TW_UINT16 Fail(TW_UINT16& condition, TW_UINT16 code) {
    // Records the condition where DAT_STATUS will find it, and returns TWRC_FAILURE so callers can
    // return the result directly.
    condition = code;
    return TWRC_FAILURE;
}

TW_UINT16 GetCapability(Source& source, TW_CAPABILITY& cap) {
    // MSG_GET and MSG_GETCURRENT both arrive here and get the same container. Any case that leaves
    // container null ends as TWCC_CAPUNSUPPORTED.
    TSaneDevice& h = *source.device;
    TW_UINT16 conType = TWON_ONEVALUE;
    TW_HANDLE container = nullptr;
    switch (cap.Cap) {
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: container = NumberContainer(h, Resolution(h, cap.Cap), TWTY_FIX32, conType); break;
    case ICAP_PIXELTYPE: {
        const std::vector<double> types = PixelTypes(h);
        if (!types.empty()) container = ListContainer(TWTY_UINT16, types, CurrentPixelType(h), conType);
        break;
    }
    case ICAP_BITDEPTH: {
        const TW_UINT16 type = CurrentPixelType(h);
        // The current depth in the protocol's bits per pixel. BW is 1, RGB triples the sample
        // depth (8 gives 24), and gray uses it as is.
        const int depth = type == TWPT_BW ? 1 : CurrentDepth(h) * (type == TWPT_RGB ? 3 : 1);
        container = ListContainer(TWTY_UINT16, BitDepths(h), depth, conType);
        break;
    }
    case ICAP_UNITS: container = TwainOneValue(TWTY_UINT16, TWUN_INCHES); break;
    case ICAP_PIXELFLAVOR: container = TwainOneValue(TWTY_UINT16, TWPF_CHOCOLATE); break;
    case ICAP_PLANARCHUNKY:
        // A three-pass device can only give planar data. Every other device gives chunky pixels.
        container = TwainOneValue(TWTY_UINT16, ScansThreePass(h) ? TWPC_PLANAR : TWPC_CHUNKY);
        break;
    case ICAP_IMAGEFILEFORMAT: container = TwainOneValue(TWTY_UINT16, TWFF_BMP); break;
    case ICAP_XFERMECH: {
        std::vector<double> mechanisms{TWSX_NATIVE, TWSX_FILE};
        // Strips are offered only when rows hold whole pixels. A three-pass page is assembled
        // whole, so it can come only natively or as a file.
        if (!ScansThreePass(h)) mechanisms.push_back(TWSX_MEMORY);
        container = ListContainer(TWTY_UINT16, mechanisms, source.xferMech, conType);
        break;
    }
    case CAP_CAPTION: container = TwainOneText(source.caption); break;
    case ICAP_UNDEFINEDIMAGESIZE: container = TwainOneValue(TWTY_BOOL, source.undefinedSize); break;
    case CAP_INDICATORS: container = TwainOneValue(TWTY_BOOL, source.indicators); break;
    case CAP_UICONTROLLABLE: container = TwainOneValue(TWTY_BOOL, 1); break;
    case CAP_XFERCOUNT: container = TwainOneValue(TWTY_INT16, source.xferCount); break;
    case ICAP_PHYSICALWIDTH:
    case ICAP_PHYSICALHEIGHT: {
        const double size = ScanAreaMax(h, cap.Cap == ICAP_PHYSICALWIDTH ? SANE_NAME_SCAN_BR_X : SANE_NAME_SCAN_BR_Y);
        if (size >= 0) container = TwainOneValue(TWTY_FIX32, size);
        break;
    }
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_THRESHOLD: {
        const char* name = cap.Cap == ICAP_BRIGHTNESS ? SANE_NAME_BRIGHTNESS
                           : cap.Cap == ICAP_CONTRAST ? SANE_NAME_CONTRAST : SANE_NAME_THRESHOLD;
        container = NumberContainer(h, FindOption(h, name), TWTY_FIX32, conType);
        break;
    }
    case CAP_FEEDERENABLED:
        // Reported only when the device has a simplex feeder entry. The value tells whether a
        // feeder is selected now.
        if (!FeederSources(h, false).empty()) container = TwainOneValue(TWTY_BOOL, SaneFeederSelected(h));
        break;
    case CAP_FEEDERLOADED:
    case CAP_AUTOFEED:
        // A feeder found empty says so without asking the device, which refuses its options while
        // the page that found it empty is under way.
        if (cap.Cap == CAP_FEEDERLOADED && source.feederEmpty) container = TwainOneValue(TWTY_BOOL, 0);
        else if (!FeederSources(h, false).empty())
            container = TwainOneValue(TWTY_BOOL, cap.Cap == CAP_FEEDERLOADED || source.autoFeed);
        break;
    case CAP_DUPLEX:
        // 1 when a duplex feeder entry exists, and 0 when the device has a scan-source option but
        // none is duplex. Without a scan-source option the capability is unsupported.
        if (Found(FindOption(h, SANE_NAME_SCAN_SOURCE))) container = TwainOneValue(TWTY_UINT16, FeederSources(h, true).empty() ? 0 : 1);
        break;
    case CAP_DUPLEXENABLED:
        if (!FeederSources(h, true).empty())
            container = TwainOneValue(TWTY_BOOL, ContainsNoCase(GetString(h, FindOption(h, SANE_NAME_SCAN_SOURCE)), "duplex"));
        break;
    default: break;
    }
    if (!container) return Fail(source.condition, TWCC_CAPUNSUPPORTED);
    cap.ConType = conType;
    cap.hContainer = container;
    return TWRC_SUCCESS;
}

bool SetFeeder(TSaneDevice& h, bool enable, bool duplex) {
    const TSaneOption option = FindOption(h, SANE_NAME_SCAN_SOURCE);
    if (enable) {
        const std::vector<std::string> list = FeederSources(h, duplex);
        // Enabling takes the first matching feeder entry. It fails when there is none or the
        // device refuses it.
        return !list.empty() && SetString(h, option, list.front());
    }
    // A source other than the feeder that a person chose stays.
    if (Found(option) && !SaneFeederSelected(h)) return true;
    // The first entry that is not a feeder replaces the feeder. The call fails when every entry is
    // a feeder, or when there is no option and the list is empty.
    for (const std::string& s : option.Strings)
        if (!IsSaneFeeder(s)) return SetString(h, option, s);
    return false;
}

TW_UINT16 SetCapability(Source& source, const TW_CAPABILITY& cap) {
    // Capabilities can be set only while the source is open and not enabled, in state 4.
    if (source.state != 4) return Fail(source.condition, TWCC_SEQERROR);
    TSaneDevice& h = *source.device;
    if (cap.Cap == CAP_CAPTION) {
        TW_UINT16 itemType = 0;
        // The first two bytes of a one-value container hold its item type. Only a STR255 caption
        // is accepted, and a container too short to hold the type counts as the wrong type.
        if (cap.ConType == TWON_ONEVALUE && cap.hContainer && cap.hContainer->Bytes.size() >= 2)
            std::memcpy(&itemType, cap.hContainer->Bytes.data(), 2);
        if (itemType != TWTY_STR255) return Fail(source.condition, TWCC_BADVALUE);
        source.caption = TwainReadText(cap.hContainer);
        return TWRC_SUCCESS;
    }
    double value = 0;
    if (!WantedValue(cap, value)) return Fail(source.condition, TWCC_BADVALUE);
    // supported decides between TWCC_CAPUNSUPPORTED and TWCC_BADVALUE at the end. It starts true,
    // so cases that do not clear it fail only as a bad value.
    bool supported = true, done = false;
    switch (cap.Cap) {
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        const TSaneOption option = Resolution(h, cap.Cap);
        supported = Found(option);
        done = value > 0 && SetNumber(h, option, value);
        break;
    }
    // Supported is judged after the attempt, by whether the device offers any pixel type at all.
    // So an unavailable type on a device with modes is a bad value, not an unsupported capability.
    case ICAP_PIXELTYPE: done = SetPixelType(h, static_cast<int>(value)); supported = !PixelTypes(h).empty(); break;
    case ICAP_BITDEPTH: done = SetBitDepth(h, value); break;
    case ICAP_UNITS: done = value == TWUN_INCHES; break;
    case ICAP_PIXELFLAVOR: done = value == TWPF_CHOCOLATE; break;
    case ICAP_PLANARCHUNKY: done = value == (ScansThreePass(h) ? TWPC_PLANAR : TWPC_CHUNKY); break;
    case ICAP_IMAGEFILEFORMAT: done = value == TWFF_BMP; break;
    case ICAP_XFERMECH:
        done = value == TWSX_NATIVE || value == TWSX_FILE || (value == TWSX_MEMORY && !ScansThreePass(h));
        if (done) source.xferMech = static_cast<TW_UINT16>(value);
        break;
    case ICAP_UNDEFINEDIMAGESIZE: source.undefinedSize = value != 0; done = true; break;
    case CAP_INDICATORS: source.indicators = value != 0; done = true; break;
    case CAP_XFERCOUNT:
        // -1 asks for every page the feeder holds. Any count of at least 1 is kept. Zero and other
        // negative values are refused.
        done = value == -1 || value >= 1;
        if (done) source.xferCount = static_cast<int>(value);
        break;
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_THRESHOLD: {
        const TSaneOption option = FindOption(h, cap.Cap == ICAP_BRIGHTNESS ? SANE_NAME_BRIGHTNESS
                                                 : cap.Cap == ICAP_CONTRAST ? SANE_NAME_CONTRAST : SANE_NAME_THRESHOLD);
        supported = Found(option);
        done = SetNumber(h, option, value);
        break;
    }
    case CAP_FEEDERENABLED:
        supported = !FeederSources(h, false).empty();
        done = supported && SetFeeder(h, value != 0, false);
        break;
    case CAP_AUTOFEED:
        supported = !FeederSources(h, false).empty();
        // autoFeed is stored even when the device has no feeder, and the call still fails as
        // unsupported.
        source.autoFeed = value != 0;
        done = supported;
        break;
    case CAP_DUPLEXENABLED:
        supported = !FeederSources(h, true).empty();
        // Turning duplex off succeeds without a change when the selected source is not duplex.
        // Otherwise it switches to the first simplex feeder entry.
        done = supported && (value != 0 ? SetFeeder(h, true, true) : !ContainsNoCase(GetString(h, FindOption(h, SANE_NAME_SCAN_SOURCE)), "duplex") || SetFeeder(h, true, false));
        break;
    default: supported = false;
    }
    if (!supported) return Fail(source.condition, TWCC_CAPUNSUPPORTED);
    return done ? TWRC_SUCCESS : Fail(source.condition, TWCC_BADVALUE);
}

TW_UINT16 Layout(Source& source, TW_UINT16 msg, TW_IMAGELAYOUT& layout) {
    TSaneDevice& h = *source.device;
    if (!ScanAreaInMm(h)) return Fail(source.condition, TWCC_CAPUNSUPPORTED);
    const char* names[] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    TW_FIX32* edges[] = {&layout.Frame.Left, &layout.Frame.Top, &layout.Frame.Right, &layout.Frame.Bottom};
    // MSG_GET is answered in any state. A corner that cannot be read stays 0, and every number in
    // the layout is set to 1.
    if (msg == MSG_GET) {
        layout = {};
        for (int i = 0; i < 4; ++i) {
            double mm = 0;
            GetNumber(h, FindOption(h, names[i]), mm);
            *edges[i] = TwainToFix32(mm / MmPerInch);
        }
        layout.DocumentNumber = layout.PageNumber = layout.FrameNumber = 1;
        return TWRC_SUCCESS;
    }
    if (msg != MSG_SET) return Fail(source.condition, TWCC_BADPROTOCOL);
    if (source.state != 4) return Fail(source.condition, TWCC_SEQERROR);
    bool all = true;
    // The SetNumber call is written first so each corner is still set after an earlier one fails.
    // The result is still a failure. For example, a right edge of 8.5 inches becomes 215.9 mm.
    for (int i = 0; i < 4; ++i) all = SetNumber(h, FindOption(h, names[i]), TwainFromFix32(*edges[i]) * MmPerInch) && all;
    return all ? TWRC_SUCCESS : Fail(source.condition, TWCC_BADVALUE);
}

// --- Reading a page

// The condition of the device's last failure; a device that found no sheet tells it from then on.
TW_UINT16 DeviceCondition(Source& source) {
    const int status = source.device->Status();
    // feederEmpty stays set until StartPage next begins a page successfully. Until then,
    // CAP_FEEDERLOADED answers from it.
    if (status == SANE_STATUS_NO_DOCS) source.feederEmpty = true;
    return ConditionOf(status);
}

// Starts the device's next page; false (with the condition) when it cannot.
bool StartPage(Source& source, TW_UINT16& condition) {
    TSaneDevice& device = *source.device;
    // The resolutions are read before StartFrame because the device is scanning after it.
    source.xDpi = SaneResolution(device, false);
    source.yDpi = SaneResolution(device, true);
    if (device.StartFrame(source.params)) {
        const TSaneFrame& p = source.params;
        const bool oneFrame = p.Last && (p.Format == TSaneFrame::Gray || p.Format == TSaneFrame::Rgb);
        source.threePass = !p.Last && IsColourFrame(p.Format);
        // Three frames are accepted only when each row is exactly the frame's pixels times whole
        // bytes per sample. A depth of 1 gives 0 bytes per sample and is refused.
        const bool framesKnown = oneFrame || (source.threePass && p.BytesPerLine == p.PixelsPerLine * (p.Depth / 8));
        if (framesKnown && SaneRowsHoldTheirPixels(p)) {
            if (source.threePass) {
                source.frame = p;
                source.params.Format = TSaneFrame::Rgb;
                // The page then looks like one RGB frame of three times the row length. For
                // example, 1000 pixels at 8 bits make 1000 bytes per frame row and 3000 per page
                // row.
                source.params.BytesPerLine = p.BytesPerLine * 3;
            }
            source.scanning = true;
            source.pageDone = false;
            source.rowsRead = 0;
            source.feederEmpty = false;
            return true;
        }
        condition = TWCC_BUMMER;
    } else {
        condition = DeviceCondition(source);
    }
    // Every failed start cancels the device and leaves no page under way, so the next call does
    // not read from a half-started frame.
    device.Cancel();
    source.scanning = false;
    return false;
}

// Whether a page is being read, failing with the condition when none is. A page due and not
// started yet (the first once the source is enabled, the feeder's next once a page ended) starts
// now: a device warming up keeps whoever reads the page waiting, not whoever enabled the source,
// who may be answering a person.
bool PageUnderWay(Source& source) {
    TW_UINT16 condition = TWCC_SEQERROR;
    // std::exchange clears startPending before the attempt, so a page that fails to start is not
    // tried again on the next call. The condition stays TWCC_SEQERROR when no start was due.
    if (!source.scanning && std::exchange(source.startPending, false)) StartPage(source, condition);
    if (!source.scanning) source.condition = condition;
    return source.scanning;
}

// A page read to its last row is also read to the device's end of frame, as devices expect
// before the next page or the cancel.
void EndPage(Source& source) {
    source.startPending = false;
    if (!source.scanning) return;
    // Drains at most 256 reads of 4096 bytes, and only for a page read to its end. A page stopped
    // early is simply cancelled.
    uint8_t rest[4096];
    int got = 0;
    for (int reads = 0; source.pageDone && reads < 256 && source.device->Read(rest, sizeof rest, got) == TSaneDevice::TRead::Data; ++reads) {
    }
    source.device->Cancel();
    source.scanning = false;
}

int BitsPerPixel(const TSaneFrame& p) { return p.Depth * (p.Format == TSaneFrame::Rgb ? 3 : 1); }

// Reads one row in the protocol's layout (1-bit rows with 0 black); false at the end of the page
// or on an error, which leaves the condition.
bool ReadRow(Source& source, uint8_t* row, TW_UINT16& condition) {
    // Lines is negative when the device does not know the page length. Then only the device's end
    // of frame or a short row ends the page.
    if (source.pageDone || (source.params.Lines >= 0 && source.rowsRead >= source.params.Lines)) {
        source.pageDone = true;
        return false;
    }
    const int length = source.params.BytesPerLine;
    int got = 0;
    while (got < length) {
        int n = 0;
        const TSaneDevice::TRead read = source.device->Read(row + got, length - got, n);
        if (read == TSaneDevice::TRead::End) break;
        if (read == TSaneDevice::TRead::Failed) {
            condition = DeviceCondition(source);
            source.pageDone = true;
            return false;
        }
        got += n;
    }
    // A partial last row is dropped and ends the page. rowsRead counts only complete rows.
    if (got < length) {
        source.pageDone = true;
        return false;
    }
    // Every byte of a 1-bit row is inverted, since SANE uses 1 for black in 1-bit frames and the
    // protocol's rows use 0 for black.
    if (source.params.Depth == 1)
        for (int i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    ++source.rowsRead;
    return true;
}

// A device-independent bitmap of the rows: 1, 8 or 24 bits, 16-bit samples cut to their high byte.
std::vector<uint8_t> PackedBitmap(const TSaneFrame& p, const std::vector<uint8_t>& rows, int rowCount, double dpi) {
    const int width = p.PixelsPerLine;
    const int bits = p.Depth == 1 ? 1 : (p.Format == TSaneFrame::Rgb ? 24 : 8);
    // Rows are padded to 4 bytes. For example, 100 pixels at 24 bits make 2431/32 = 75 words,
    // which is 300 bytes. At 1 bit they make 131/32 = 4 words, which is 16 bytes.
    const int64_t stride = ((int64_t(width) * bits + 31) / 32) * 4;
    const int colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    // The layout is a 40-byte header, then a colour table of 2 or 256 entries for 1 and 8 bits
    // (none for 24), then the rows.
    std::vector<uint8_t> dib(40 + colours * 4 + stride * rowCount, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&dib[at], &v, 2); };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    // The height is positive, so rows go bottom to top. The loop below writes row y at rowCount -
    // 1 - y.
    put32(8, static_cast<uint32_t>(rowCount));
    put16(12, 1);
    put16(14, static_cast<uint16_t>(bits));
    put32(20, static_cast<uint32_t>(stride * rowCount));
    // Both resolution fields get the horizontal dpi. For example, 300 dpi divided by 0.0254 m
    // gives 11811 pixels per metre.
    const auto ppm = static_cast<uint32_t>(std::lround(dpi / 0.0254));
    put32(24, ppm);
    put32(28, ppm);
    put32(32, static_cast<uint32_t>(colours));
    for (int i = 0; i < colours; ++i) {
        // 1-bit entries are black then white, so a 0 bit is black as ReadRow arranges. 8-bit
        // entries form a gray ramp.
        const auto level = static_cast<uint8_t>(colours == 2 ? i * 255 : i);
        dib[40 + i * 4] = dib[41 + i * 4] = dib[42 + i * 4] = level;
    }
    const size_t pixels = 40 + colours * 4;
    const int samples = p.Format == TSaneFrame::Rgb ? 3 : 1;
    const int sampleBytes = p.Depth == 16 ? 2 : 1;
    for (int y = 0; y < rowCount; ++y) {
        const uint8_t* src = &rows[size_t(y) * p.BytesPerLine];
        uint8_t* dst = &dib[pixels + size_t(rowCount - 1 - y) * stride];
        if (bits == 1) {
            std::memcpy(dst, src, size_t(width + 7) / 8);
            continue;
        }
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s) {
                // 16-bit samples are in the machine's order; their high byte is the second one.
                const uint8_t v = src[(size_t(x) * samples + s) * sampleBytes + (sampleBytes - 1)];
                // Colour samples are reversed within each pixel, so the bitmap's pixels are stored
                // blue, green, red.
                dst[size_t(x) * samples + (samples == 3 ? 2 - s : 0)] = v;
            }
    }
    return dib;
}

// Reads the frame the device has started to its end, whole rows only and no more than it announced.
bool ReadFrame(Source& source, const TSaneFrame& frame, std::vector<uint8_t>& plane, TW_UINT16& condition) {
    uint8_t buffer[65536];
    for (;;) {
        int n = 0;
        const TSaneDevice::TRead read = source.device->Read(buffer, sizeof buffer, n);
        if (read == TSaneDevice::TRead::End) break;
        if (read == TSaneDevice::TRead::Failed) {
            condition = DeviceCondition(source);
            return false;
        }
        plane.insert(plane.end(), buffer, buffer + n);
        // Stops once the announced rows are in, without waiting for the device's end of frame.
        if (frame.Lines >= 0 && plane.size() >= size_t(frame.Lines) * frame.BytesPerLine) break;
    }
    // Only whole rows are kept, and no more than Lines when that is known.
    size_t rows = plane.size() / size_t(frame.BytesPerLine);
    if (frame.Lines >= 0) rows = std::min(rows, size_t(frame.Lines));
    plane.resize(rows * size_t(frame.BytesPerLine));
    return true;
}

// Reads the three frames of a colour page, in the device's order, into interleaved rows.
bool ReadThreePassRows(Source& source, std::vector<uint8_t>& rows, TW_UINT16& condition) {
    std::vector<uint8_t> planes[3];
    TSaneFrame frame = source.frame;
    for (int pass = 0; pass < 3; ++pass) {
        // Each frame after the first must be started explicitly. The first was started by
        // StartPage and its parameters are in source.frame.
        if (pass > 0 && !source.device->StartFrame(frame)) {
            condition = DeviceCondition(source);
            return false;
        }
        const bool expected = IsColourFrame(frame.Format) && frame.BytesPerLine == source.frame.BytesPerLine &&
                              frame.Depth == source.frame.Depth && frame.Last == (pass == 2);
        // The frame's colour picks its plane. A frame that does not match the first frame's
        // layout, ends the page at the wrong pass, or repeats a colour fails the page.
        const int channel = frame.Format - TSaneFrame::Red;
        if (!expected || !planes[channel].empty()) {
            condition = TWCC_BUMMER;
            return false;
        }
        if (!ReadFrame(source, frame, planes[channel], condition)) return false;
    }
    const size_t frameRow = size_t(source.frame.BytesPerLine);
    // Planes of unequal length are cut to the shortest.
    const size_t rowCount = std::min({planes[0].size(), planes[1].size(), planes[2].size()}) / frameRow;
    const size_t sampleBytes = size_t(source.frame.Depth / 8);
    rows.assign(rowCount * frameRow * 3, 0);
    for (size_t y = 0; y < rowCount; ++y)
        for (size_t x = 0; x < size_t(source.frame.PixelsPerLine); ++x)
            for (size_t c = 0; c < 3; ++c)
                std::memcpy(&rows[(y * frameRow + x * sampleBytes) * 3 + c * sampleBytes],
                            &planes[c][y * frameRow + x * sampleBytes], sampleBytes);
    source.rowsRead = static_cast<int>(rowCount);
    source.pageDone = true;
    return true;
}

// Reads the rest of the page as a device-independent bitmap; false when it fails or is empty.
bool ReadWholePage(Source& source, std::vector<uint8_t>& dib) {
    std::vector<uint8_t> rows;
    std::vector<uint8_t> row(static_cast<size_t>(source.params.BytesPerLine));
    TW_UINT16 condition = TWCC_SUCCESS;
    // Its result is not checked because it always sets the condition when it fails, and the test
    // below catches the failure.
    if (source.threePass) ReadThreePassRows(source, rows, condition);
    else
        while (ReadRow(source, row.data(), condition)) rows.insert(rows.end(), row.begin(), row.end());
    // An error, or a page with no complete row, fails the transfer. An empty page gets
    // TWCC_BUMMER.
    if (condition != TWCC_SUCCESS || source.rowsRead == 0) {
        source.condition = condition != TWCC_SUCCESS ? condition : TWCC_BUMMER;
        return false;
    }
    dib = PackedBitmap(source.params, rows, source.rowsRead, source.xDpi);
    return true;
}

TW_UINT16 ImageInfo(Source& source, TW_IMAGEINFO& info) {
    // Image information needs a transfer to be ready. It may start the pending page to learn its
    // size.
    if (source.state < 6) return Fail(source.condition, TWCC_SEQERROR);
    if (!PageUnderWay(source)) return TWRC_FAILURE;
    const TSaneFrame& p = source.params;
    info = {};
    info.XResolution = TwainToFix32(source.xDpi);
    info.YResolution = TwainToFix32(source.yDpi);
    info.ImageWidth = p.PixelsPerLine;
    // Before the page is finished, the length is the announced one, which may be -1 for an unknown
    // length. Once the page has ended, it is the rows actually read.
    info.ImageLength = source.pageDone ? source.rowsRead : p.Lines;
    info.SamplesPerPixel = static_cast<TW_INT16>(p.Format == TSaneFrame::Rgb ? 3 : 1);
    info.Planar = source.threePass;
    for (int i = 0; i < info.SamplesPerPixel; ++i) info.BitsPerSample[i] = static_cast<TW_INT16>(p.Depth);
    info.BitsPerPixel = static_cast<TW_INT16>(BitsPerPixel(p));
    info.PixelType = static_cast<TW_INT16>(p.Format == TSaneFrame::Rgb ? TWPT_RGB : p.Depth == 1 ? TWPT_BW : TWPT_GRAY);
    return TWRC_SUCCESS;
}

TW_UINT16 MemoryStrip(Source& source, TW_IMAGEMEMXFER& strip) {
    if (source.state < 6 || source.xferMech != TWSX_MEMORY) return Fail(source.condition, TWCC_SEQERROR);
    if (!PageUnderWay(source)) return TWRC_FAILURE;
    // A three-pass page cannot give strips. It is refused even after it has started.
    if (source.threePass) return Fail(source.condition, TWCC_SEQERROR);
    const auto rowBytes = static_cast<uint32_t>(source.params.BytesPerLine);
    if (!strip.Memory.TheMem || strip.Memory.Length < rowBytes) return Fail(source.condition, TWCC_BADVALUE);
    auto* out = static_cast<uint8_t*>(strip.Memory.TheMem);
    // Only whole rows fit in the buffer. For example, 10000 bytes with 3000-byte rows hold 3 rows.
    const uint32_t capacity = strip.Memory.Length / rowBytes;
    const int first = source.rowsRead;
    uint32_t rows = 0;
    TW_UINT16 condition = TWCC_SUCCESS;
    while (rows < capacity && ReadRow(source, out + size_t(rows) * rowBytes, condition)) ++rows;
    // A failed page stays ready to be ended or reset.
    if (condition != TWCC_SUCCESS || (rows == 0 && source.rowsRead == 0)) {
        source.condition = condition != TWCC_SUCCESS ? condition : TWCC_BUMMER;
        source.pageDone = true;
        return TWRC_FAILURE;
    }
    source.state = 7;
    strip.Compression = 0;
    strip.BytesPerRow = rowBytes;
    strip.Columns = static_cast<TW_UINT32>(source.params.PixelsPerLine);
    strip.Rows = rows;
    strip.XOffset = 0;
    // YOffset is the index of the strip's first row within the page.
    strip.YOffset = static_cast<TW_UINT32>(first);
    strip.BytesWritten = rows * rowBytes;
    // The page ends when its known length is read or the device says so; a strip filled exactly
    // to the end is followed by an empty final one only for pages of unknown length.
    if (source.params.Lines >= 0 && source.rowsRead >= source.params.Lines) source.pageDone = true;
    return source.pageDone ? TWRC_XFERDONE : TWRC_SUCCESS;
}

bool WriteBmpFile(const std::string& name, const std::vector<uint8_t>& dib) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) return false;
    uint32_t offBits = 0;
    // Bytes 32 to 35 of the bitmap hold the colour count. The pixels therefore start after the
    // 14-byte file header, the 40-byte header and that many 4-byte entries: 1078 for 8 bits.
    std::memcpy(&offBits, &dib[32], 4);
    offBits = 14 + 40 + offBits * 4;
    uint8_t header[14] = {'B', 'M'};
    const auto size = static_cast<uint32_t>(14 + dib.size());
    std::memcpy(header + 2, &size, 4);
    std::memcpy(header + 10, &offBits, 4);
    const bool written = std::fwrite(header, 1, 14, file) == 14 && std::fwrite(dib.data(), 1, dib.size(), file) == dib.size();
    // The file is always closed. The write counts as done only if every byte was written and the
    // close succeeded.
    return std::fclose(file) == 0 && written;
}

TW_UINT16 ImageTransfer(Source& source, TW_UINT16 dat, TW_MEMREF data) {
    // A page that cannot come in strips (one sent as three frames) comes whole while strips were chosen.
    const bool mechanism = dat == DAT_IMAGEFILEXFER ? source.xferMech == TWSX_FILE : source.xferMech != TWSX_FILE;
    if (source.state != 6 || !mechanism) return Fail(source.condition, TWCC_SEQERROR);
    if (!PageUnderWay(source)) return TWRC_FAILURE;
    std::vector<uint8_t> dib;
    if (!ReadWholePage(source, dib)) return TWRC_FAILURE;
    if (dat == DAT_IMAGEFILEXFER && !WriteBmpFile(source.fileName, dib)) {
        // A partly written file is removed, so no damaged image stays under the name the
        // application gave.
        std::remove(source.fileName.c_str());
        return Fail(source.condition, TWCC_DENIED);
    }
    source.state = 7;
    if (dat == DAT_IMAGEFILEXFER) return TWRC_XFERDONE;
    TW_HANDLE handle = TwainAlloc(0);
    // The handle's bytes are the bitmap without a file header, and the caller receives the handle
    // through data.
    handle->Bytes = std::move(dib);
    *static_cast<TW_HANDLE*>(data) = handle;
    return TWRC_XFERDONE;
}

// Ends the page. The feeder's next sheet is fed only once its page is asked for, since an
// application that has the pages it wants resets the transfers and a sheet fed would be lost
// to it; until then the count is not known. None is fed once the application has all the pages
// it asked for.
TW_UINT16 EndTransfer(Source& source, TW_PENDINGXFERS& pending) {
    if (source.state < 6) return Fail(source.condition, TWCC_SEQERROR);
    // Taken before EndPage, which does not change pageDone. Only a page read to its end lets the
    // feeder continue.
    const bool wholePage = source.pageDone;
    EndPage(source);
    // A count of -1 is never decremented, so it keeps asking for all the pages the feeder holds.
    if (source.xferCount > 0) --source.xferCount;
    const bool more = wholePage && source.xferCount != 0 && SaneFeederSelected(*source.device);
    source.startPending = more;
    source.pendingCount = more ? 0xFFFF : 0;
    // With more pages the source stays ready for the next transfer in state 6. Otherwise it
    // returns to enabled, state 5.
    source.state = more ? 6 : 5;
    pending.Count = source.pendingCount;
    pending.EOJ = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 EnableSource(Source& source, TW_USERINTERFACE& ui) {
    if (source.state != 4) return Fail(source.condition, TWCC_SEQERROR);
    // A dialog that refuses cancels the enabling, and the source stays in state 4.
    if (ui.ShowUI && sourceDialog && !sourceDialog(source.identity, *source.device)) return TWRC_CANCEL;
    source.startPending = true;
    source.state = 5;
    // The first page is only marked pending. It starts when first asked for, through PageUnderWay.
    // The event loop then reports the transfer as ready.
    source.pendingEvent = MSG_XFERREADY;
    return TWRC_SUCCESS;
}

TW_UINT16 SourceOperation(Source& source, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    // Only DAT_PENDINGXFERS and DAT_IMAGEFILEXFER may come without data. They use a local
    // structure or the stored file name instead.
    if (!data && dat != DAT_PENDINGXFERS && dat != DAT_IMAGEFILEXFER) return Fail(source.condition, TWCC_BADVALUE);
    if (dg == DG_CONTROL) switch (dat) {
    case DAT_STATUS:
        static_cast<TW_STATUS*>(data)->ConditionCode = source.condition;
        source.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    case DAT_CAPABILITY: {
        auto& cap = *static_cast<TW_CAPABILITY*>(data);
        if (msg == MSG_GET || msg == MSG_GETCURRENT) return GetCapability(source, cap);
        if (msg == MSG_SET) return SetCapability(source, cap);
        return Fail(source.condition, TWCC_CAPBADOPERATION);
    }
    case DAT_USERINTERFACE:
        if (msg == MSG_ENABLEDS) return EnableSource(source, *static_cast<TW_USERINTERFACE*>(data));
        // Disabling is allowed only from state 5, so never during a transfer. Any page under way
        // is ended first.
        if (msg != MSG_DISABLEDS || source.state != 5) return Fail(source.condition, TWCC_SEQERROR);
        EndPage(source);
        source.pendingEvent = MSG_NULL;
        source.state = 4;
        return TWRC_SUCCESS;
    case DAT_EVENT: {
        auto& event = *static_cast<TW_EVENT*>(data);
        event.TWMessage = MSG_NULL;
        if (source.state < 5 || source.pendingEvent == MSG_NULL) return TWRC_NOTDSEVENT;
        event.TWMessage = source.pendingEvent;
        // Delivering MSG_XFERREADY moves the source to state 6, where transfers are allowed. The
        // event is reported once.
        if (source.pendingEvent == MSG_XFERREADY) source.state = 6;
        source.pendingEvent = MSG_NULL;
        return TWRC_DSEVENT;
    }
    case DAT_PENDINGXFERS: {
        TW_PENDINGXFERS ignored{};
        auto& pending = data ? *static_cast<TW_PENDINGXFERS*>(data) : ignored;
        if (msg == MSG_ENDXFER) return EndTransfer(source, pending);
        if (msg == MSG_GET) {
            // In states 6 and 7 at least one transfer is pending, namely the current page, even
            // when pendingCount is 0.
            pending.Count = source.state >= 6 ? (source.pendingCount ? source.pendingCount : 1) : 0;
            return TWRC_SUCCESS;
        }
        // Reset is allowed only in state 6. It ends the page and drops the pages still to come,
        // returning to state 5.
        if (msg != MSG_RESET || source.state != 6) return Fail(source.condition, TWCC_SEQERROR);
        EndPage(source);
        pending.Count = source.pendingCount = 0;
        source.state = 5;
        return TWRC_SUCCESS;
    }
    case DAT_SETUPMEMXFER: {
        if (source.state < 6) return Fail(source.condition, TWCC_SEQERROR);
        if (!PageUnderWay(source)) return TWRC_FAILURE;
        const auto row = static_cast<TW_UINT32>(source.params.BytesPerLine);
        auto& setup = *static_cast<TW_SETUPMEMXFER*>(data);
        setup.MinBufSize = row;
        // The preferred size is as many rows as fit in 64 KiB, and at least one. For example,
        // 2550-byte rows give 25 rows (63750 bytes), and the maximum is max(63750, 64 rows) =
        // 163200.
        setup.Preferred = row * std::max<TW_UINT32>(1, 65536 / row);
        setup.MaxBufSize = std::max<TW_UINT32>(setup.Preferred, row * 64);
        return TWRC_SUCCESS;
    }
    case DAT_SETUPFILEXFER: {
        auto& setup = *static_cast<TW_SETUPFILEXFER*>(data);
        if (msg == MSG_GET) {
            std::memset(setup.FileName, 0, sizeof setup.FileName);
            // Cut to one byte less than the buffer, so the name always ends with a zero after the
            // memset.
            std::memcpy(setup.FileName, source.fileName.data(), std::min(source.fileName.size(), sizeof setup.FileName - 1));
            setup.Format = TWFF_BMP;
            setup.VRefNum = 0;
            return TWRC_SUCCESS;
        }
        if (msg != MSG_SET) return Fail(source.condition, TWCC_BADPROTOCOL);
        if (setup.Format != TWFF_BMP) return Fail(source.condition, TWCC_BADVALUE);
        // strnlen keeps a name that fills the whole buffer without a terminating zero from being
        // read past its end.
        source.fileName.assign(setup.FileName, strnlen(setup.FileName, sizeof setup.FileName));
        return TWRC_SUCCESS;
    }
    default: break;
    }
    if (dg == DG_IMAGE) switch (dat) {
    case DAT_IMAGEINFO: return ImageInfo(source, *static_cast<TW_IMAGEINFO*>(data));
    case DAT_IMAGELAYOUT: return Layout(source, msg, *static_cast<TW_IMAGELAYOUT*>(data));
    case DAT_IMAGEMEMXFER: return MemoryStrip(source, *static_cast<TW_IMAGEMEMXFER*>(data));
    case DAT_IMAGENATIVEXFER:
    case DAT_IMAGEFILEXFER:
        // A file transfer needs a name set beforehand through DAT_SETUPFILEXFER.
        if (dat == DAT_IMAGEFILEXFER && source.fileName.empty()) return Fail(source.condition, TWCC_SEQERROR);
        return ImageTransfer(source, dat, data);
    default: break;
    }
    return Fail(source.condition, TWCC_BADPROTOCOL);
}

// --- The manager's own operations

void FillIdentity(TW_IDENTITY& identity, size_t deviceIndex) {
    const TSaneDeviceInfo& device = manager.devices[deviceIndex];
    // Identity Ids are the device's index plus one, so 0 never names a device. OpenSource undoes
    // this mapping.
    identity = TwainIdentity(static_cast<TW_UINT32>(deviceIndex + 1), device.Vendor, device.Model, device.Name);
}

TW_UINT16 OpenManager() {
    if (manager.open) return Fail(manager.condition, TWCC_SEQERROR);
    auto session = std::make_unique<TSaneSession>();
    // A session that fails to start leaves the manager closed with TWCC_BUMMER. The device list is
    // read once, when the manager opens.
    if (!session->Ok()) return Fail(manager.condition, TWCC_BUMMER);
    manager.devices = SaneDevices(*session);
    manager.session = std::move(session);
    manager.open = true;
    manager.cursor = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 CloseManager() {
    // Closing is refused while any source is open, so the session is never ended under an open
    // device.
    if (!manager.open || !manager.sources.empty()) return Fail(manager.condition, TWCC_SEQERROR);
    manager.session.reset();
    manager.open = false;
    manager.devices.clear();
    return TWRC_SUCCESS;
}

TW_UINT16 OpenSource(TW_IDENTITY& wanted) {
    size_t index = 0;
    // A non-zero Id picks the device directly. With a zero Id the product name is compared with at
    // most the first 33 characters of each device name. No match leaves index at the list's size,
    // which fails below.
    if (wanted.Id != 0) index = wanted.Id - 1;
    else if (wanted.ProductName[0] != 0) {
        const std::string name(wanted.ProductName, strnlen(wanted.ProductName, sizeof wanted.ProductName));
        index = std::find_if(manager.devices.begin(), manager.devices.end(),
                             [&](const TSaneDeviceInfo& d) { return d.Name.substr(0, 33) == name; }) - manager.devices.begin();
    }
    if (index >= manager.devices.size()) return Fail(manager.condition, TWCC_NODS);
    // The caller's identity is overwritten with the device's full identity, so it carries the Id
    // under which the source is kept.
    FillIdentity(wanted, index);
    // Each device can be open only once at a time.
    if (manager.sources.count(wanted.Id)) return Fail(manager.condition, TWCC_MAXCONNECTIONS);
    Source source;
    if (!source.device->Open(*manager.session, manager.devices[index].Name)) {
        const int status = source.device->Status();
        // An invalid-argument status is reported as no such source. Other statuses keep their
        // mapped condition.
        return Fail(manager.condition, status == SANE_STATUS_INVAL ? TWCC_NODS : ConditionOf(status));
    }
    source.identity = wanted;
    source.caption = manager.devices[index].Vendor + " " + manager.devices[index].Model;
    manager.sources.emplace(wanted.Id, std::move(source));
    return TWRC_SUCCESS;
}

TW_UINT16 CloseSource(const TW_IDENTITY& identity) {
    const auto it = manager.sources.find(identity.Id);
    if (it == manager.sources.end()) return Fail(manager.condition, TWCC_NODS);
    // Only a source that is open and not enabled can be closed.
    if (it->second.state != 4) return Fail(it->second.condition, TWCC_SEQERROR);
    manager.sources.erase(it);
    return TWRC_SUCCESS;
}

TW_UINT16 UserSelect(TW_IDENTITY& identity) {
    if (manager.devices.empty()) return Fail(manager.condition, TWCC_NODS);
    std::vector<TW_IDENTITY> list(manager.devices.size());
    for (size_t i = 0; i < list.size(); ++i) FillIdentity(list[i], i);
    const int chosen = selectDialog ? selectDialog(list) : 0;
    // A negative or out-of-range choice counts as cancelled, and the identity is left unchanged.
    if (chosen < 0 || static_cast<size_t>(chosen) >= list.size()) return TWRC_CANCEL;
    identity = list[static_cast<size_t>(chosen)];
    return TWRC_SUCCESS;
}

TW_UINT16 ManagerOperation(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (dg != DG_CONTROL) return Fail(manager.condition, TWCC_BADPROTOCOL);
    if (dat == DAT_PARENT) {
        if (msg == MSG_OPENDSM) return OpenManager();
        if (msg == MSG_CLOSEDSM) return CloseManager();
        return Fail(manager.condition, TWCC_BADPROTOCOL);
    }
    // Opening and closing the manager need no data. Every other manager operation does.
    if (!data) return Fail(manager.condition, TWCC_BADVALUE);
    if (dat == DAT_STATUS) {
        static_cast<TW_STATUS*>(data)->ConditionCode = manager.condition;
        manager.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (!manager.open) return Fail(manager.condition, TWCC_SEQERROR);
    if (dat != DAT_IDENTITY) return Fail(manager.condition, TWCC_BADPROTOCOL);
    auto& identity = *static_cast<TW_IDENTITY*>(data);
    switch (msg) {
    case MSG_GETFIRST:
    case MSG_GETNEXT:
        // MSG_GETNEXT continues from the cursor, which starts at 0 after OpenManager. Once past
        // the last device it answers TWRC_ENDOFLIST.
        if (msg == MSG_GETFIRST) manager.cursor = 0;
        if (manager.cursor >= manager.devices.size()) return TWRC_ENDOFLIST;
        FillIdentity(identity, manager.cursor++);
        return TWRC_SUCCESS;
    case MSG_OPENDS: return OpenSource(identity);
    case MSG_CLOSEDS: return CloseSource(identity);
    case MSG_USERSELECT: return UserSelect(identity);
    default: return Fail(manager.condition, TWCC_BADPROTOCOL);
    }
}

}  // namespace

void SetTwainDialogs(TTwainSourceDialog source, TTwainSelectDialog select) {
    std::lock_guard guard(lock);
    sourceDialog = source;
    selectDialog = select;
}

TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data) {
    std::lock_guard guard(lock);
    // A call without an origin fails without setting any condition.
    if (!origin) return TWRC_FAILURE;
    if (!dest) return ManagerOperation(dg, dat, msg, data);
    const auto it = manager.sources.find(dest->Id);
    // A destination that is not an open source records TWCC_BADDEST on the manager, since there is
    // no source to hold it.
    if (it == manager.sources.end()) return Fail(manager.condition, TWCC_BADDEST);
    return SourceOperation(it->second, dg, dat, msg, data);
}
