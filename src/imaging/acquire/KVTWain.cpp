/*
 * Drives a scanner through the TWAIN source manager: it opens the manager and a source, writes and
 * reads the user's capability settings, and takes pages into TKVBitmap objects by native, file or
 * memory transfer. Session keeps the TWAIN state number in state_, raises it one step at a time
 * and lowers it again in its destructor, so every way out leaves the source and manager closed.
 * KVTW_BeginAcquire opens, negotiates and enables the source. The TAcquisition it returns then
 * runs the event loop in Transfer and closes. Failures reach the parameter object's LastError and
 * LastErrorText unless a step runs quiet, and each step can be traced to a log file.
 */
#include "imaging/acquire/KVTWain.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>

#include "imaging/acquire/VideoFrame.h"
#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVProgress.h"
#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVFormatDetect.h"
#include "imaging/io/KVFormatDrivers.h"
#include "imaging/io/KVVideoAndScanner.h"
#include "platform/Classes.h"
#include "platform/FlagScope.h"
#include "platform/PictureLimits.h"
#include "platform/TempFiles.h"

namespace {

// Appends a time-stamped line only when a log name is set and that file already exists, so
// creating the file is what turns tracing on.
void Log(const std::string& message) {
    if (KVTWainLogName.empty()) return;
    std::ifstream exists(KVTWainLogName);
    if (!exists) return;
    std::ofstream log(KVTWainLogName, std::ios::app);
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    log << stamp << " : " << message << '\n';
}

// The outcome line of a step: "  step : Ok" or "  step : FAILED!".
bool Outcome(const char* step, bool ok) {
    Log(std::string("  ") + step + (ok ? " : Ok" : " : FAILED!"));
    return ok;
}

// Flips every bit of each row's (width + 7) / 8 bytes. A 10-pixel row has 2 bytes, and the 6
// padding bits of the second byte are flipped too.
void Invert1Bit(TKVBitmap& bitmap) {
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int i = 0; i < (bitmap.GetWidth() + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
}

// A private file for the source to write, of a name no longer than the source takes, removed
// when it goes out of scope.
class TempTransferFile {
public:
    // The folder is TMPDIR when it is set and not empty, else /tmp. The pattern must be shorter
    // than the setup record's FileName field, leaving room for a terminating zero. mkstemp creates
    // and opens the file under a unique suffix; only the name is kept, so the descriptor is closed
    // at once.
    TempTransferFile() {
        const char* folder = std::getenv("TMPDIR");
        folder_ = folder && *folder ? folder : "/tmp";
        std::string pattern = folder_ + "/mordale-scan." + std::to_string(getpid()) + ".XXXXXX";
        if (pattern.size() >= sizeof TW_SETUPFILEXFER::FileName) {
            problem_ = "its name would be longer than the scanner takes";
            return;
        }
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            problem_ = std::system_category().message(errno);
            return;
        }
        close(fd);
        name_ = pattern;
        ticket_ = RememberTempFile(name_);
    }
    // Removes the file only when one was made, whether or not the transfer that used it succeeded,
    // and hands the ticket back.
    ~TempTransferFile() {
        if (name_.empty()) return;
        std::remove(name_.c_str());
        ForgetTempFile(ticket_);
    }
    TempTransferFile(const TempTransferFile&) = delete;
    TempTransferFile& operator=(const TempTransferFile&) = delete;
    // Empty when no file was made; the reason then tells why.
    const std::string& Name() const { return name_; }
    // Meaningful only when Name is empty: problem_ then holds either the length text or the
    // system's message for mkstemp's errno.
    std::string Reason() const { return "No file for the scanned page can be made in " + folder_ + ": " + problem_ + "."; }

private:
    std::string folder_, name_, problem_;
    int ticket_ = 0;
};

// One strip of a page of unknown length, kept until the page's length is known.
struct StoredStrip {
    // The strip's description as the source returned it; its Memory.TheMem still points into the
    // shared transfer buffer, so it is pointed at data before the strip is copied again.
    TW_IMAGEMEMXFER record;
    std::vector<uint8_t> data;
};

// Holds one connection to the source manager and at most one open source. Each step checks state_
// before acting and moves it only on success, so the destructor's CloseSource then CloseManager
// undo exactly what was reached.
class Session {
public:
    // app_ starts as a placeholder identity of single spaces, and only TakeIdentity puts the
    // application's names in. mode_ is the transfer mode asked for; SetCapabilities may lower it
    // to Native or force it to File.
    explicit Session(TKVTWainParams& params)
        : params_(params), app_(TwainIdentity(0, " ", " ", " ", " ")), mode_(params.TransferMode()) {}
    ~Session() {
        CloseSource();
        CloseManager();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void TakeIdentity() {
        app_ = TwainIdentity(0, params_.AppManufacturer, params_.AppProductFamily, params_.AppProductName,
                             params_.AppVersionInfo);
    }

    bool OpenManager() {
        Log("KVTW_OpenSourceManager");
        // ManagerLoaded and state 2 are set before the call. A failed open therefore leaves state_
        // at 2, and CloseManager, which acts only at 3, makes no call.
        params_.Connection.ManagerLoaded = true;
        state_ = 2;
        if (!Outcome("KVTW_OpenSourceManager", Mgr(DAT_PARENT, MSG_OPENDSM, nullptr))) return false;
        state_ = 3;
        return true;
    }

    void CloseManager() {
        if (state_ != 3) return;
        const TFlagScope quiet(quiet_, true);
        Log("KVTW_CloseSourceManager");
        if (Outcome("KVTW_CloseSourceManager", Mgr(DAT_PARENT, MSG_CLOSEDSM, nullptr))) state_ = 2;
    }

    // Enumerates into the list; stops at the end or at the first failure.
    void ListSources(std::vector<TW_IDENTITY>& list) {
        TW_IDENTITY identity{};
        // The walk ends when Mgr returns false, normally with TWRC_ENDOFLIST, which Call does not
        // record as a failure. Entries with an empty product name are skipped, and identity is
        // zeroed each round so a short answer keeps no earlier name.
        for (TW_UINT16 msg = MSG_GETFIRST; Mgr(DAT_IDENTITY, msg, &identity); msg = MSG_GETNEXT) {
            if (identity.ProductName[0] != 0) list.push_back(identity);
            identity = {};
        }
    }

    bool UserSelect(std::string& name) {
        TW_IDENTITY identity{};
        if (!Mgr(DAT_IDENTITY, MSG_USERSELECT, &identity)) return false;
        // ProductName may fill its whole array without a terminating zero, so strnlen bounds the
        // copy by the array's size.
        name.assign(identity.ProductName, strnlen(identity.ProductName, sizeof identity.ProductName));
        return true;
    }

    // The caller has filled the parameter object's source list: filling it here would open a
    // second manager session inside this one.
    bool OpenSource() {
        Log("KVTW_OpenSource");
        if (state_ != 3) return Outcome("KVTW_OpenSource", false);
        const std::string wanted = params_.GetSourceName(params_.SelectedSource());
        source_ = {};
        // With a name, the manager's sources are walked until one matches. source_ keeps the last
        // identity seen, so a name that matches none is caught by comparing again after the loop
        // and recorded as TWCC_NODS. With no name, source_ stays zeroed and MSG_OPENDS is sent
        // with that blank identity.
        if (!wanted.empty()) {
            TW_IDENTITY identity{};
            for (TW_UINT16 msg = MSG_GETFIRST; Mgr(DAT_IDENTITY, msg, &identity); msg = MSG_GETNEXT) {
                source_ = identity;
                if (wanted == identity.ProductName) break;
                identity = {};
            }
            if (wanted != source_.ProductName) {
                Record(TWRC_FAILURE, TWCC_NODS, false);
                return Outcome("KVTW_OpenSource", false);
            }
        }
        if (!Outcome("KVTW_OpenSource", Mgr(DAT_IDENTITY, MSG_OPENDS, &source_))) return false;
        state_ = 4;
        return true;
    }

    void CloseSource() {
        const TFlagScope quiet(quiet_, true);
        // Walks down one state at a time: pending transfers at 6 or 7, disabling at 5, closing at
        // 4. Each step moves state_ only on success, so a refusal stops the walk there and no
        // close is sent to a source still enabled.
        if (state_ >= 6) AbortAllPendingTransfers();
        if (state_ == 5) DisableSource();
        if (state_ != 4) return;
        Log("KVTW_CloseSource");
        if (Outcome("KVTW_CloseSource", Mgr(DAT_IDENTITY, MSG_CLOSEDS, &source_))) state_ = 3;
    }

    bool EnableSource() {
        Log("KVTW_EnableSource");
        // ShowUI comes from VisibleDialog; ModalUI is always 1 and no parent window is given.
        TW_USERINTERFACE ui{static_cast<TW_BOOL>(params_.VisibleDialog), 1, nullptr};
        Log("  KVTW_EnableSource : ShowUI=" + std::to_string(ui.ShowUI) + " ModalUI=1");
        if (!Outcome("KVTW_EnableSource", DS(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui))) return false;
        state_ = 5;
        return true;
    }

    void DisableSource() {
        const TFlagScope quiet(quiet_, true);
        Log("KVTW_DisableSource");
        TW_USERINTERFACE ui{};
        if (state_ == 5 && Outcome("KVTW_DisableSource", DS(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui)))
            state_ = 4;
    }

    void AbortAllPendingTransfers() {
        const TFlagScope quiet(quiet_, true);
        Log("KVTW_AbortAllPendingXfers");
        TW_PENDINGXFERS pending{};
        // At 7 the current transfer is ended, and the source's pending count decides between 6
        // (more pages) and 5. At 6, whether reached now or before, the rest are discarded with
        // MSG_RESET, leaving 5.
        if (state_ == 7 && DS(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending))
            state_ = pending.Count != 0 ? 6 : 5;
        if (state_ == 6 && DS(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending)) state_ = 5;
    }

    // Writes the user's settings into the source; single failures do not stop the negotiation.
    void SetCapabilities();
    void GetCapabilities(bool setFirst);

    // Runs the source until an image arrived, the source asks to be closed or has nothing to say.
    void EventLoop(TKVBitmap& bitmap, const TKVTWainPageCallback& onPage, bool nativePixelFormat,
                   TKVProgressRec& progress, TIOParamsVals* ioParams);

    // A source in compatibility mode is asked nothing but a file transfer.
    void AskPages(int count) {
        const TFlagScope quiet(quiet_, true);
        // -1 asks for any number of pages and 1 for a single one. A source lacking CAP_XFERCOUNT
        // fails only this quiet step.
        if (!params_.CompatibilityMode) SetOne(CAP_XFERCOUNT, TWTY_INT16, count);
    }
    bool Acquired() const { return acquired_; }
    bool InvertBW() const { return invertBW_; }

private:
    // Every TWAIN triplet goes through here, and only TWRC_SUCCESS returns true. TWRC_ENDOFLIST
    // and TWRC_XFERDONE also return false but are not recorded, so callers that need them read
    // lastRC_. For other codes the condition is asked of the source once one is open (state 4 or
    // above), of the manager before that, and is TWCC_BUMMER when that query fails too.
    bool Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        lastRC_ = DSM_Entry(&app_, dest, dg, dat, msg, data);
        if (lastRC_ != TWRC_SUCCESS && lastRC_ != TWRC_ENDOFLIST && lastRC_ != TWRC_XFERDONE) {
            TW_STATUS status{};
            const TW_UINT16 code =
                DSM_Entry(&app_, state_ >= 4 ? dest : nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS
                    ? status.ConditionCode : TWCC_BUMMER;
            Record(lastRC_, code, dest != nullptr);
        }
        return lastRC_ == TWRC_SUCCESS;
    }
    bool Mgr(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) { return Call(nullptr, DG_CONTROL, dat, msg, data); }
    bool DS(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) { return Call(&source_, dg, dat, msg, data); }

    // A cancel, or a failure that comes without a condition, has no reason to tell: the text of
    // condition 0 says the operation worked.
    void Record(TW_UINT16 rc, TW_UINT16 condition, bool fromSource) {
        // The condition is always logged. Only outside quiet steps does it become the caller's
        // LastError and LastErrorText, the text left empty for TWCC_SUCCESS.
        Log((fromSource ? "KVTW_DS : " : "KVTW_Mgr : ") + KVTW_ConditionText(condition));
        if (quiet_) return;
        condition_ = condition;
        params_.LastError = rc;
        params_.LastErrorText = condition == TWCC_SUCCESS ? std::string() : KVTW_ConditionText(condition);
    }
    // A page refused on this side, where no condition of the source tells why.
    bool Refuse(const std::string& reason) {
        // condition_ is reset so that FeederRanOut does not take this refusal for a feeder
        // condition.
        condition_ = TWCC_SUCCESS;
        params_.LastError = TWRC_FAILURE;
        params_.LastErrorText = reason;
        Log("KVTW_XferReady : " + reason);
        return false;
    }
    // Whether the page that failed last found the feeder out of sheets, as the source tells after
    // a feeder condition. Compatibility mode, which sets nothing, is asked too: only to explain
    // a failure.
    bool FeederRanOut() {
        // Only paper-jam and double-feed conditions lead to the question. loaded starts true, so a
        // source that cannot tell CAP_FEEDERLOADED counts as not run out.
        if (condition_ != TWCC_PAPERJAM && condition_ != TWCC_PAPERDOUBLEFEED) return false;
        const TFlagScope quiet(quiet_, true);
        bool loaded = true;
        return ReadBool(CAP_FEEDERLOADED, loaded) && !loaded;
    }
    // A page the feeder had no sheet for ends a run of pages that came, which is no failure; with
    // none come, the failure names the empty feeder.
    void TellAnEmptyFeeder() {
        if (!FeederRanOut()) return;
        if (!acquired_) {
            Refuse("The document feeder is empty.");
            return;
        }
        // At least one page arrived, so the empty feeder only ended the run, and the error left by
        // the failed page is cleared.
        params_.LastError = 0;
        params_.LastErrorText.clear();
    }

    // Capability helpers.
    // The capability's container, freed by the caller; false when the source has none to give.
    bool GetCapability(TW_CAPABILITY& capability) {
        char hex[8];
        // The capability number is logged as four hex digits, so 4660 is written as $1234.
        std::snprintf(hex, sizeof hex, "%04X", capability.Cap);
        Log(std::string("GetCapability : $") + hex);
        // ConType and hContainer are reset so that a source answering nothing leaves a null
        // handle, not a stale one, for the caller to free.
        capability.ConType = TWON_DONTCARE16;
        capability.hContainer = nullptr;
        return Outcome("GetCapability", DS(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability));
    }
    bool GetValues(TW_UINT16 cap, TTwainValues& values) {
        TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
        if (!GetCapability(capability)) return false;
        const bool read = TwainReadContainer(capability.ConType, capability.hContainer, values);
        // The container is freed whether or not it could be read.
        TwainFree(capability.hContainer);
        return read;
    }
    bool Set(TW_UINT16 cap, TW_UINT16 conType, TW_HANDLE container) {
        TTwainValues ignored;
        // The capability is read first, so a set is sent only to a source that answers for it. Set
        // owns the container and frees it on both paths.
        if (!GetValues(cap, ignored)) {
            TwainFree(container);
            return false;
        }
        TW_CAPABILITY capability{cap, conType, container};
        const bool set = DS(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
        TwainFree(container);
        return set;
    }
    bool SetOne(TW_UINT16 cap, TW_UINT16 itemType, double value) {
        // The writer name only labels the log; any item type other than bool and FIX32 is logged
        // under the UINT16 writer.
        const char* writer = itemType == TWTY_BOOL    ? "SetOnBoolCapability"
                             : itemType == TWTY_FIX32 ? "SetOneDoubleAsFIX32Capability"
                                                      : "SetOneUINT16Capability";
        Log(writer);
        return Outcome(writer, Set(cap, TWON_ONEVALUE, TwainOneValue(itemType, value)));
    }
    template <typename T>
    bool SetList(TW_UINT16 cap, TW_UINT16 itemType, TKVValueList<T>& list);
    template <typename T>
    bool ReadList(TW_UINT16 cap, TKVValueList<T>& list);
    bool ReadOne(TW_UINT16 cap, double& value) {
        TTwainValues values;
        if (!GetValues(cap, values) || values.ConType != TWON_ONEVALUE) return false;
        value = values.Current;
        return true;
    }
    bool ReadBool(TW_UINT16 cap, bool& value) {
        double v = 0;
        if (!ReadOne(cap, v)) return false;
        value = v != 0;
        return true;
    }
    void MakeInches() {
        TTwainValues units;
        if (GetValues(ICAP_UNITS, units) && units.HasCurrent && units.Current != TWUN_INCHES)
            SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES);
    }

    // Transfers.
    bool ImageInfo(TW_IMAGEINFO& info);
    // The bitmap sized and formatted for the image; false for an image without width or length.
    bool Prepare(const TW_IMAGEINFO& info, TKVBitmap& bitmap, bool nativePixelFormat);
    void FillParams(const TW_IMAGEINFO& info, TIOParamsVals* ioParams);
    // The image into the bitmap in the session's mode; true when it arrived whole.
    bool TransferImage(TKVBitmap& bitmap, bool nativePixelFormat, TKVProgressRec& progress, TIOParamsVals* ioParams);
    bool NativeTransfer(TKVBitmap& bitmap);
    bool MemoryTransfer(TKVBitmap& bitmap, TW_IMAGEINFO info, bool nativePixelFormat, TKVProgressRec& progress,
                        TIOParamsVals* ioParams);
    bool FileTransfer(TKVBitmap& bitmap);
    // The source's caption of the image; empty when it has none.
    std::string Caption();

    TKVTWainParams& params_;
    TW_IDENTITY app_, source_{};
    int state_ = 1;
    TW_UINT16 lastRC_ = TWRC_SUCCESS;
    // The condition of the last failure the caller is told of.
    TW_UINT16 condition_ = TWCC_SUCCESS;
    // Set while steps run whose failures fail no acquisition (settings a source may lack, reading
    // what it offers, the walk down the states): they are logged, and the caller's last error
    // stays that of the step that failed the acquisition, or none.
    bool quiet_ = false;
    TKVTransferMode mode_;
    TKVTransferMode imageMode_ = TKVTransferMode::Native;
    bool acquired_ = false, invertBW_ = false;
};

template <typename T>
bool Session::SetList(TW_UINT16 cap, TW_UINT16 itemType, TKVValueList<T>& list) {
    // Each change flag sends its own set, in the order items, current, range, and result is that
    // of the last set sent. With items and current both changed, the one-value set's outcome
    // replaces the enumeration's. An unchanged list sends nothing and counts as written. A current
    // value not among the items puts the enumeration's current index at 0.
    const char* writer = itemType == TWTY_FIX32 ? "SetDoubleAsFIX32Capability" : "SetIntegerAsUINT16Capability";
    Log(writer);
    bool result = true;
    const uint8_t flags = list.ChangeFlags();
    if (flags & kvlItemsChanged) {
        std::vector<double> items;
        for (int i = 0; i < list.Count(); ++i) items.push_back(list.GetItem(i));
        const int current = std::max(0, list.IndexOf(list.CurrentValue()));
        result = Set(cap, TWON_ENUMERATION, TwainEnumeration(itemType, items, static_cast<TW_UINT32>(current), 0));
    }
    if (flags & kvlCurrentChanged) result = Set(cap, TWON_ONEVALUE, TwainOneValue(itemType, list.CurrentValue()));
    if (flags & kvlRangeChanged)
        result = Set(cap, TWON_RANGE, TwainRange(itemType, list.RangeMin(), list.RangeMax(), list.RangeStep(), 0,
                                                 list.CurrentValue()));
    return Outcome(writer, result);
}

template <typename T>
bool Session::ReadList(TW_UINT16 cap, TKVValueList<T>& list) {
    // Works like GetValues, but converts into the list, whose items, range and current value are
    // replaced.
    TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
    if (!GetCapability(capability)) return false;
    const bool read = KVTW_ContainerToList(cap, capability.ConType, capability.hContainer, list);
    TwainFree(capability.hContainer);
    return read;
}

void Session::SetCapabilities() {
    const TFlagScope quiet(quiet_, true);
    Log("KVTW_SetCapabilities");
    if (params_.CompatibilityMode) {
        // A source transfers a file only when its mechanism says so: the one setting made.
        mode_ = TKVTransferMode::File;
        SetOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE);
        return;
    }
    // Units are made inches before resolutions, scaling and frame edges are written, since the
    // source takes those values in its current units.
    MakeInches();
    TTwainValues flavour;
    // Chocolate (zero is darkest) is asked for. When the source keeps vanilla, invertBW_ has 1-bit
    // pages inverted after transfer so their bits keep one meaning.
    SetOne(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_CHOCOLATE);
    invertBW_ = GetValues(ICAP_PIXELFLAVOR, flavour) && flavour.HasCurrent && flavour.Current == TWPF_VANILLA;
    if (params_.UndefinedImageSize) SetOne(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, 1);
    // Contrast, brightness and threshold are written only when the user changed them. Resolutions
    // and scaling go through SetList every time, which itself sends nothing for an unchanged list.
    for (auto [cap, list] : {std::pair{ICAP_CONTRAST, &params_.Contrast}, std::pair{ICAP_BRIGHTNESS, &params_.Brightness},
                             std::pair{ICAP_THRESHOLD, &params_.Threshold}})
        if (list->ChangeFlags() != 0) SetList(cap, TWTY_FIX32, *list);
    if (params_.Rotation != 0) SetOne(ICAP_ROTATION, TWTY_FIX32, params_.Rotation);
    SetList(ICAP_XRESOLUTION, TWTY_FIX32, params_.XResolution);
    SetList(ICAP_YRESOLUTION, TWTY_FIX32, params_.YResolution);
    SetList(ICAP_XSCALING, TWTY_FIX32, params_.XScaling);
    SetList(ICAP_YSCALING, TWTY_FIX32, params_.YScaling);
    // Pixel types past RGB are brought down to RGB before the type is written.
    if (params_.PixelType.CurrentValue() > TWPT_RGB) params_.PixelType.SetCurrentValue(TWPT_RGB);
    bool typeWritten = SetList(ICAP_PIXELTYPE, TWTY_UINT16, params_.PixelType);
    SetList(ICAP_BITDEPTH, TWTY_UINT16, params_.BitDepth);
    TTwainValues planar, type;
    // Chunky (interleaved) samples are asked for only when the pixel type was written and the
    // source reports RGB. typeWritten then also carries the outcome of that set, and memory mode
    // depends on it.
    if (GetValues(ICAP_PLANARCHUNKY, planar) && planar.HasCurrent && planar.Current != TWPC_CHUNKY && typeWritten &&
        GetValues(ICAP_PIXELTYPE, type) && type.HasCurrent && type.Current == TWPT_RGB)
        typeWritten = SetOne(ICAP_PLANARCHUNKY, TWTY_UINT16, TWPC_CHUNKY);
    TTwainValues mechanisms, mechanism;
    if (mode_ == TKVTransferMode::Memory) {
        // Memory mode survives only when the pixel type (and chunky order) was written, the source
        // lists TWSX_MEMORY, and that mechanism reads back as current after being set. Otherwise
        // the session falls back to native.
        const bool offered = typeWritten && GetValues(ICAP_XFERMECH, mechanisms) &&
                             std::find(mechanisms.Items.begin(), mechanisms.Items.end(), TWSX_MEMORY) != mechanisms.Items.end();
        const bool memory = offered && SetOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY) &&
                            GetValues(ICAP_XFERMECH, mechanism) && mechanism.HasCurrent && mechanism.Current == TWSX_MEMORY;
        if (!memory) mode_ = TKVTransferMode::Native;
    }
    if (mode_ != TKVTransferMode::Memory) SetOne(ICAP_XFERMECH, TWTY_UINT16, mode_ == TKVTransferMode::File ? TWSX_FILE : TWSX_NATIVE);
    SetOne(CAP_FEEDERENABLED, TWTY_BOOL, params_.FeederEnabled);
    if (params_.FeederEnabled) SetOne(CAP_AUTOFEED, TWTY_BOOL, params_.AutoFeed);
    if (params_.Orientation.ChangeFlags() != 0) SetList(ICAP_ORIENTATION, TWTY_UINT16, params_.Orientation);
    if (params_.StandardSize.ChangeFlags() != 0) SetList(ICAP_SUPPORTEDSIZES, TWTY_UINT16, params_.StandardSize);
    SetOne(CAP_INDICATORS, TWTY_BOOL, params_.ProgressIndicators);
    SetOne(CAP_DUPLEXENABLED, TWTY_BOOL, params_.DuplexEnabled);
    if (params_.AcquireFrameEnabled) {
        TW_IMAGELAYOUT layout{};
        TW_FIX32* edges[] = {&layout.Frame.Left, &layout.Frame.Top, &layout.Frame.Right, &layout.Frame.Bottom};
        for (size_t i = 0; i < 4; ++i) *edges[i] = TwainToFix32(params_.AcquireFrame[i]);
        DS(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
    }
}

// Reading replaces each list's contents, so the change flags are saved first. Afterwards they are
// restored when setFirst, keeping the user's changes to be written again, or cleared when the
// lists just mirror the source.
void Session::GetCapabilities(bool setFirst) {
    const TFlagScope quiet(quiet_, true);
    if (setFirst) SetCapabilities();
    std::vector<std::pair<TKVList*, uint8_t>> saved;
    for (TKVList* list : std::initializer_list<TKVList*>{&params_.XResolution, &params_.YResolution, &params_.XScaling,
                                                         &params_.YScaling, &params_.PixelType, &params_.BitDepth,
                                                         &params_.Orientation, &params_.Contrast, &params_.Brightness,
                                                         &params_.StandardSize, &params_.Threshold})
        saved.emplace_back(list, list->ChangeFlags());
    if (!params_.CompatibilityMode) MakeInches();
    // In compatibility mode only the two resolutions are read; every other setting keeps its
    // value.
    if (!ReadList(ICAP_XRESOLUTION, params_.XResolution)) params_.XResolution.Clear();
    if (!ReadList(ICAP_YRESOLUTION, params_.YResolution)) params_.YResolution.Clear();
    if (!params_.CompatibilityMode) {
        // A source without scaling gets a one-item list of 1.0, meaning unscaled. Other missing
        // capabilities get empty lists, false flags or the defaults shown here: gamma 2.2,
        // orientation 0, indicators on.
        for (auto [cap, list] : {std::pair{ICAP_XSCALING, &params_.XScaling}, std::pair{ICAP_YSCALING, &params_.YScaling}})
            if (!ReadList(cap, *list)) {
                list->Clear();
                list->Add(1.0);
                list->SetCurrentValue(1.0);
            }
        for (auto [cap, list] : {std::pair{ICAP_CONTRAST, &params_.Contrast}, std::pair{ICAP_BRIGHTNESS, &params_.Brightness},
                                 std::pair{ICAP_THRESHOLD, &params_.Threshold}})
            if (!ReadList(cap, *list)) list->Clear();
        double value = 0;
        params_.Rotation = ReadOne(ICAP_ROTATION, value) ? static_cast<int>(value) : 0;
        if (!ReadList(ICAP_PIXELTYPE, params_.PixelType)) params_.PixelType.Clear();
        if (!ReadList(ICAP_BITDEPTH, params_.BitDepth)) params_.BitDepth.Clear();
        params_.Gamma = ReadOne(ICAP_GAMMA, value) ? value : 2.2;
        params_.PhysicalHeight = ReadOne(ICAP_PHYSICALHEIGHT, value) ? value : 0;
        params_.PhysicalWidth = ReadOne(ICAP_PHYSICALWIDTH, value) ? value : 0;
        for (auto [cap, flag] : {std::pair{CAP_FEEDERENABLED, &params_.FeederEnabled}, std::pair{CAP_AUTOFEED, &params_.AutoFeed},
                                 std::pair{CAP_FEEDERLOADED, &params_.FeederLoaded},
                                 std::pair{CAP_UICONTROLLABLE, &params_.UIControllable},
                                 std::pair{CAP_DUPLEXENABLED, &params_.DuplexEnabled},
                                 std::pair{CAP_PAPERDETECTABLE, &params_.PaperDetectable}})
            if (!ReadBool(cap, *flag)) *flag = false;
        params_.Duplex = ReadOne(CAP_DUPLEX, value) && value != 0;
        if (!ReadList(ICAP_ORIENTATION, params_.Orientation)) {
            params_.Orientation.Clear();
            params_.Orientation.Add(0);
        }
        if (!ReadList(ICAP_SUPPORTEDSIZES, params_.StandardSize)) params_.StandardSize.Clear();
        if (!ReadBool(CAP_INDICATORS, params_.ProgressIndicators)) params_.ProgressIndicators = true;
        TW_IMAGELAYOUT layout{};
        // The frame is read back only when the user enabled it, so a frame left off keeps its
        // values.
        if (params_.AcquireFrameEnabled && DS(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout)) {
            const TW_FIX32 edges[] = {layout.Frame.Left, layout.Frame.Top, layout.Frame.Right, layout.Frame.Bottom};
            for (size_t i = 0; i < 4; ++i) params_.AcquireFrame[i] = TwainFromFix32(edges[i]);
        }
    }
    for (auto [list, flags] : saved) list->SetChangeFlags(setFirst ? flags : 0);
}

// --- Transfers

TKVPixelFormat FormatOf(int bitsPerPixel, bool nativePixelFormat) {
    // 1-bit pages stay 1-bit either way. Otherwise every depth becomes 24-bit RGB unless the
    // native format is wanted. Then 8, 16 and 48 bits get their own formats, and any other depth
    // stays 24-bit.
    if (bitsPerPixel == 1) return kv1Bit;
    if (!nativePixelFormat) return kv24RGB;
    switch (bitsPerPixel) {
    case 8: return kv8Gray;
    case 16: return kv16Gray;
    case 48: return kvRGB48;
    default: return kv24RGB;
    }
}

// Fills info for the page now ready and chooses imageMode_ from mode_. A memory transfer gives way
// to a native one when the page's type is past RGB, its samples are planar or it is compressed,
// since KVTW_CopyBuffer only reads uncompressed interleaved rows. File transfers keep the file
// mode.
bool Session::ImageInfo(TW_IMAGEINFO& info) {
    info = {};
    if (!DS(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info)) {
        Log("KVTW_XferReady.ImageInfo : not available!");
        return false;
    }
    imageMode_ = mode_;
    if (mode_ != TKVTransferMode::File && (info.PixelType > TWPT_RGB || info.Planar || info.Compression != 0))
        imageMode_ = TKVTransferMode::Native;
    return true;
}

bool Session::Prepare(const TW_IMAGEINFO& info, TKVBitmap& bitmap, bool nativePixelFormat) {
    // A negative width or length is a page whose size the source knows only at its end. The bitmap
    // is then left as it is and sized after the memory transfer finishes.
    if (info.ImageWidth < 0 || info.ImageLength < 0) return true;
    // The size is checked before anything is allocated, so a page beyond the picture limits is
    // refused without allocating for it.
    const std::string problem = PictureSizeProblem(info.ImageWidth, info.ImageLength, info.BitsPerPixel, -1);
    if (!problem.empty()) return Refuse("The scanned page cannot be taken: " + problem + ".");
    const TKVPixelFormat format = FormatOf(info.BitsPerPixel, nativePixelFormat);
    if (bitmap.GetWidth() != info.ImageWidth || bitmap.GetHeight() != info.ImageLength || bitmap.GetPixelFormat() != format)
        bitmap.Allocate(info.ImageWidth, info.ImageLength, format);
    return true;
}

void Session::FillParams(const TW_IMAGEINFO& info, TIOParamsVals* ioParams) {
    if (!ioParams) return;
    // Depths 1 to 8 are one sample, and 24 and 48 are three samples of 8 or 16 bits. Other depths
    // leave the previous bits and samples in place. Resolutions are FIX32 values rounded to whole
    // dots, so 299.6 becomes 300.
    if (info.BitsPerPixel >= 1 && info.BitsPerPixel <= 8) {
        ioParams->BitsPerSample = info.BitsPerPixel;
        ioParams->SamplesPerPixel = 1;
    } else if (info.BitsPerPixel == 24 || info.BitsPerPixel == 48) {
        ioParams->BitsPerSample = info.BitsPerPixel / 3;
        ioParams->SamplesPerPixel = 3;
    }
    ioParams->SetDpiX(static_cast<int>(std::lround(TwainFromFix32(info.XResolution))));
    ioParams->SetDpiY(static_cast<int>(std::lround(TwainFromFix32(info.YResolution))));
    ioParams->Width = info.ImageWidth;
    ioParams->Height = info.ImageLength;
}

bool Session::NativeTransfer(TKVBitmap& bitmap) {
    TW_HANDLE handle = nullptr;
    // The handle is taken by a unique_ptr so it is freed on every path out. XFERDONE and CANCEL
    // both move to state 7, where the transfer must be ended, while a failure leaves 6. Only
    // XFERDONE carries a page, and decoding exceptions become a refusal.
    DS(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    std::unique_ptr<TW_MEMBLOCK> owned(handle);
    state_ = lastRC_ == TWRC_XFERDONE || lastRC_ == TWRC_CANCEL ? 7 : 6;
    if (lastRC_ != TWRC_XFERDONE) return false;
    if (!owned) return Refuse("The scanner handed over no page.");
    try {
        KVDecodeVideoFrame(owned->Bytes, bitmap);
    } catch (const std::exception& e) {
        return Refuse(std::string("The scanned page cannot be read: ") + e.what() + ".");
    }
    return true;
}

bool Session::FileTransfer(TKVBitmap& bitmap) {
    TempTransferFile file;
    TW_SETUPFILEXFER setup{};
    if (file.Name().empty()) return Refuse(file.Reason());
    // The current setup is read first to learn the source's file format. TIFF, BMP, JFIF and PNG
    // are kept, and any other format becomes BMP.
    if (!DS(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup)) return false;
    // The field is zero-filled first because the copy carries no terminating zero.
    // TempTransferFile made the name shorter than the field, so at least one zero remains.
    std::memset(setup.FileName, 0, sizeof setup.FileName);
    std::memcpy(setup.FileName, file.Name().data(), file.Name().size());
    if (setup.Format != TWFF_TIFF && setup.Format != TWFF_BMP && setup.Format != TWFF_JFIF && setup.Format != TWFF_PNG)
        setup.Format = TWFF_BMP;
    setup.VRefNum = 0;
    if (!DS(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup)) return false;
    DS(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    state_ = lastRC_ == TWRC_XFERDONE || lastRC_ == TWRC_CANCEL ? 7 : 6;
    if (lastRC_ != TWRC_XFERDONE) return false;
    // The file is read by its content, not its name, and is removed when file leaves scope either
    // way.
    return KVTW_LoadTransferFile(file.Name(), bitmap) || Refuse("The file the scanner wrote holds no picture that can be read.");
}

bool Session::MemoryTransfer(TKVBitmap& bitmap, TW_IMAGEINFO info, bool nativePixelFormat, TKVProgressRec& progress,
                             TIOParamsVals* ioParams) {
    // With an undefined size each strip is copied out and kept, since the bitmap cannot be sized
    // until the source tells the length after the last strip.
    const bool undefined = info.ImageWidth < 0 || info.ImageLength < 0;
    TW_SETUPMEMXFER setup{};
    if (!DS(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup)) return false;
    // A preferred size of 0 or above 64 MiB (67108864 bytes) is refused before the buffer is
    // allocated.
    if (setup.Preferred == 0 || setup.Preferred > (64u << 20))
        return Refuse("The scanner asks for a transfer buffer of " + std::to_string(setup.Preferred) + " bytes.");
    std::vector<uint8_t> buffer(setup.Preferred, 0);
    std::vector<StoredStrip> stored;
    int64_t storedBytes = 0;
    // Stored bytes are capped at six per pixel of the picture limit, the size of a 48-bit pixel. A
    // limit of 100 million pixels lets the page grow to 600 million bytes.
    const int64_t storedLimit = PictureLimits().maxPixels * 6;
    for (;;) {
        TW_IMAGEMEMXFER strip{};
        strip.Compression = TWON_DONTCARE16;
        // Every field is DONTCARE so the source fills it in. The one application-owned buffer is
        // reused for every strip.
        strip.BytesPerRow = strip.Columns = strip.Rows = strip.XOffset = strip.YOffset = strip.BytesWritten = TWON_DONTCARE32;
        strip.Memory = {TWMF_APPOWNS | TWMF_HANDLE, setup.Preferred, buffer.data()};
        DS(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        // SUCCESS is a strip with more to follow and XFERDONE the last strip; both hold data and
        // mean state 7.
        if (lastRC_ == TWRC_SUCCESS || lastRC_ == TWRC_XFERDONE) {
            state_ = 7;
            Log("CopyBuffer compression=" + std::to_string(strip.Compression) + " BytesPerRow=" +
                std::to_string(strip.BytesPerRow) + " Columns=" + std::to_string(strip.Columns) + " Rows=" +
                std::to_string(strip.Rows) + " XOffset=" + std::to_string(strip.XOffset) + " YOffset=" +
                std::to_string(strip.YOffset) + " BytesWritten=" + std::to_string(strip.BytesWritten));
            if (!undefined) {
                KVTW_CopyBuffer(strip, buffer.size(), info.BitsPerPixel, nativePixelFormat, bitmap);
            } else {
                // Only the bytes the strip describes are kept, BytesPerRow times Rows and at most
                // the buffer's size, so 400 bytes per row and 50 rows keep 20000 bytes.
                const int64_t bytes = std::min<int64_t>(int64_t(strip.BytesPerRow) * strip.Rows, int64_t(buffer.size()));
                storedBytes += bytes;
                if (storedBytes > storedLimit)
                    return Refuse("The scanned page grew past the largest picture of " +
                                  std::to_string(PictureLimits().maxPixels) + " pixels.");
                stored.push_back({strip, std::vector<uint8_t>(buffer.begin(), buffer.begin() + bytes)});
            }
            if (lastRC_ == TWRC_XFERDONE) break;
            // Progress is the rows done, YOffset plus Rows, reported only when the size is known.
            // An abort between strips leaves the image unfinished in state 7, for the event loop's
            // abort walk to end.
            if (!undefined) progress.Report(static_cast<int>((int64_t(strip.YOffset) + strip.Rows)));
            if (progress.Aborted()) return false;
            continue;
        }
        // Cancel, failure and codes the protocol does not give here all end the image unfinished.
        state_ = lastRC_ == TWRC_CANCEL ? 7 : state_;
        return false;
    }
    if (undefined) {
        // The page is complete, so the source now knows its length.
        if (!ImageInfo(info)) return false;
        if (info.ImageWidth < 0 || info.ImageLength < 0) return Refuse("The scanner tells no size for the page it sent.");
        if (!Prepare(info, bitmap, nativePixelFormat)) return false;
        FillParams(info, ioParams);
        // The bitmap is sized by now. The kept strips are copied in the order they came, each
        // pointed at its own copy and placed by its recorded offsets.
        for (StoredStrip& s : stored) {
            s.record.Memory.TheMem = s.data.data();
            KVTW_CopyBuffer(s.record, s.data.size(), info.BitsPerPixel, nativePixelFormat, bitmap);
        }
    }
    return true;
}

std::string Session::Caption() {
    const TFlagScope quiet(quiet_, true);
    // Compatibility mode asks nothing, so the caption is empty there. A source without CAP_CAPTION
    // also gives empty text, quietly.
    TW_CAPABILITY capability{CAP_CAPTION, TWON_DONTCARE16, nullptr};
    if (params_.CompatibilityMode || !GetCapability(capability)) return {};
    std::string text = TwainReadText(capability.hContainer);
    TwainFree(capability.hContainer);
    return text;
}

bool Session::TransferImage(TKVBitmap& bitmap, bool nativePixelFormat, TKVProgressRec& progress, TIOParamsVals* ioParams) {
    TW_IMAGEINFO info;
    // Size, mode and parameters are settled before any transfer, so ioParams tells the page's
    // dimensions even when the transfer then fails.
    if (!ImageInfo(info) || !Prepare(info, bitmap, nativePixelFormat)) return false;
    FillParams(info, ioParams);
    bool whole = false;
    switch (imageMode_) {
    case TKVTransferMode::Native: whole = NativeTransfer(bitmap); break;
    case TKVTransferMode::File: whole = FileTransfer(bitmap); break;
    case TKVTransferMode::Memory: {
        TKVProgressRec strips = progress;
        // The memory transfer gets a copy of progress whose PercentFactor is 100 divided by the
        // page length, 0.1 for 1000 rows, against its rows-done reports. An unknown or zero length
        // gives factor 0.
        strips.PercentFactor = info.ImageLength > 0 ? 100.0 / info.ImageLength : 0;
        whole = MemoryTransfer(bitmap, info, nativePixelFormat, strips, ioParams);
        break;
    }
    }
    // The caption belongs to the image just transferred, so it is read before the transfer ends.
    if (whole && ioParams) ioParams->TiffImageDescription = Caption();
    return whole;
}

void Session::EventLoop(TKVBitmap& bitmap, const TKVTWainPageCallback& onPage, bool nativePixelFormat,
                        TKVProgressRec& progress, TIOParamsVals* ioParams) {
    // Polls the source with MSG_PROCESSEVENT and no platform event. Any answer other than
    // TWRC_DSEVENT ends the loop, as does a close request, and messages other than MSG_XFERREADY
    // are passed over.
    while (state_ >= 5 && !acquired_) {
        TW_EVENT event{nullptr, MSG_NULL};
        if (DSM_Entry(&app_, &source_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT) return;
        if (event.TWMessage == MSG_CLOSEDSREQ) return;
        if (event.TWMessage != MSG_XFERREADY) continue;
        state_ = 6;
        // Without a page callback, one page goes into bitmap. Whatever the outcome, the pending
        // transfers are then aborted and the loop returns.
        if (!onPage) {
            Log("KVTW_XferReady");
            bool whole = TransferImage(bitmap, nativePixelFormat, progress, ioParams);
            if (whole && bitmap.GetPixelFormat() == kv1Bit && invertBW_) Invert1Bit(bitmap);
            acquired_ = whole;
            if (!whole) TellAnEmptyFeeder();
            // A failed page zeroes the reported size, so callers do not take the prepared size for
            // a page.
            if (!whole && ioParams) ioParams->Width = ioParams->Height = 0;
            AbortAllPendingTransfers();
            Log("  KVTW_XferReady : end");
            return;
        }
        // Every page the feeder holds, each in a bitmap of its own.
        Log("KVTW_XferReadyMulti");
        // Each round transfers one page into a fresh bitmap and hands it to onPage. Ending the
        // transfer then moves to 6 when the source has more, which repeats the loop, or to 5,
        // which stops it. A failed page, an abort or any other state also stops the run, and the
        // abort walk below settles what is pending.
        while (state_ == 6 && !progress.Aborted()) {
            TKVBitmap page;
            if (!TransferImage(page, nativePixelFormat, progress, ioParams)) {
                TellAnEmptyFeeder();
                break;
            }
            if (page.GetPixelFormat() == kv1Bit && invertBW_) Invert1Bit(page);
            onPage(page, ioParams);
            acquired_ = true;
            const TFlagScope quiet(quiet_, true);
            TW_PENDINGXFERS pending{};
            if (state_ == 7 && DS(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending)) state_ = pending.Count != 0 ? 6 : 5;
        }
        AbortAllPendingTransfers();
        Log("  KVTW_XferReadyMulti : end");
        return;
    }
}

}  // namespace

// Condition codes index the table directly. Codes past its end and the two empty places get the
// fallback text with the number, so 7 gives Unknown Condition 7.
std::string KVTW_ConditionText(unsigned code) {
    static const char* const texts[] = {
        "Operation worked.",
        "General failure. Unload Source immediately.",
        "Not enough memory to complete operation.",
        "Source Manager unable to find the specified Source.",
        "Source is connected to maximum supported number of applications.",
        "Source or Source Manager reported an error to the user and handled the error; no application action required.",
        "Capability not supported by Source or operation (get,set) is not supported on capability, or capability had "
        "dependencies on other capabilities and cannot be operated upon at this time",
        nullptr,
        nullptr,
        "Unrecognized operation triplet.",
        "Data parameter out of supported range.",
        "Illegal operation for current Source Manager Source state.",
        "Unknown destination in DSM_Entry.",
        "Capability not supported by Source.",
        "Operation not supported on capability.",
        "Capability has dependencies on other capabilities and cannot be operated upon at this time.",
        "File System operation is denied (file is protected).",
        "Operation failed because file already exists.",
        "File not found.",
        "Operation failed because directory is not empty.",
        "Transfer failed because of a feeder error",
        "Transfer failed because of a feeder error",
    };
    if (code < std::size(texts) && texts[code]) return texts[code];
    return "Unknown Condition " + std::to_string(code);
}

// Copies one memory strip into the already sized bitmap at its XOffset and YOffset. Rows are
// limited to those wholly inside the buffer, and columns to those inside the row, the strip and
// the bitmap. With 300 bytes per row, a 65536-byte buffer and 24 bits per pixel, that is at most
// 218 rows of 100 columns. A null buffer, a zero row length or an offset at or past the width
// copies nothing.
void KVTW_CopyBuffer(const TW_IMAGEMEMXFER& strip, size_t bufferSize, int bitsPerPixel, bool nativePixelFormat,
                     TKVBitmap& bitmap) {
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    if (!strip.Memory.TheMem || strip.BytesPerRow == 0 || strip.XOffset >= uint32_t(std::max(width, 0))) return;
    // Only rows wholly inside the strip's buffer, only columns inside both the row and the bitmap.
    const uint64_t rowsInBuffer = bufferSize / strip.BytesPerRow;
    const uint64_t rows = std::min<uint64_t>(strip.Rows, rowsInBuffer);
    const uint64_t columnsInRow = uint64_t(strip.BytesPerRow) * 8 / uint64_t(std::max(bitsPerPixel, 1));
    const int columns = static_cast<int>(std::min<uint64_t>({strip.Columns, columnsInRow, uint64_t(width - strip.XOffset)}));
    const int x0 = static_cast<int>(strip.XOffset);
    const TKVPixelFormat format = bitmap.GetPixelFormat();
    const auto* source = static_cast<const uint8_t*>(strip.Memory.TheMem);
    for (uint64_t i = 0; i < rows; ++i) {
        const uint64_t y = uint64_t(strip.YOffset) + i;
        if (y >= uint64_t(height)) break;
        const uint8_t* src = source + i * strip.BytesPerRow;
        uint8_t* dst = bitmap.GetScanline(static_cast<int>(y));
        // 1- and 24-bit rows end the copy for any other bitmap format. 8, 16 and 48 bits are
        // copied into their native format when that is wanted, otherwise spread into 24-bit
        // pixels. Any depth not listed ends the copy.
        switch (bitsPerPixel) {
        case 1:
            if (format != kv1Bit) return;
            for (int x = 0; x < columns; ++x) {
                // Bits run most significant first, so pixel x is in byte x / 8 under mask 0x80 >>
                // x % 8. With XOffset 3, source pixel 6 lands on bit 9: the second byte, mask
                // 0x40.
                const bool set = src[x >> 3] & (0x80 >> (x & 7));
                const int bit = x0 + x;
                if (set) dst[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
                else dst[bit >> 3] &= static_cast<uint8_t>(~(0x80 >> (bit & 7)));
            }
            break;
        case 8:
            for (int x = 0; x < columns; ++x) {
                if (nativePixelFormat && format == kv8Gray) dst[x0 + x] = src[x];
                else if (format == kv24RGB) std::memset(dst + (x0 + x) * 3, src[x], 3);
            }
            break;
        case 16:
            for (int x = 0; x < columns; ++x) {
                if (nativePixelFormat && format == kv16Gray) std::memcpy(dst + (x0 + x) * 2, src + x * 2, 2);
                else if (format == kv24RGB) std::memset(dst + (x0 + x) * 3, src[x * 2 + 1], 3);
            }
            break;
        case 24:
            if (format != kv24RGB) return;
            for (int x = 0; x < columns; ++x) {
                // The three bytes of each pixel are written into the bitmap in reverse order.
                dst[(x0 + x) * 3] = src[x * 3 + 2];
                dst[(x0 + x) * 3 + 1] = src[x * 3 + 1];
                dst[(x0 + x) * 3 + 2] = src[x * 3];
            }
            break;
        case 48:
            for (int x = 0; x < columns; ++x) {
                if (nativePixelFormat && format == kvRGB48) std::memcpy(dst + (x0 + x) * 6, src + x * 6, 6);
                else if (format == kv24RGB)
                    for (int s = 0; s < 3; ++s) dst[(x0 + x) * 3 + 2 - s] = src[x * 6 + s * 2 + 1];
            }
            break;
        default: return;
        }
    }
}

// Replaces the list with the container's items. A range also sets its minimum, maximum and step,
// and the current value is set when the container has one. A one-value resolution below zero is
// taken as 300.
template <typename T>
bool KVTW_ContainerToList(TW_UINT16 cap, TW_UINT16 conType, TW_HANDLE container, TKVValueList<T>& list) {
    TTwainValues values;
    if (!TwainReadContainer(conType, container, values)) return false;
    list.Clear();
    auto convert = [](double v) { return static_cast<T>(v); };
    if (values.ConType == TWON_ONEVALUE && (cap == ICAP_XRESOLUTION || cap == ICAP_YRESOLUTION) && values.Current < 0)
        values.Current = values.Items[0] = 300;
    for (double v : values.Items) list.Add(convert(v));
    if (values.ConType == TWON_RANGE) {
        list.SetRangeMin(convert(values.Min));
        list.SetRangeMax(convert(values.Max));
        list.SetRangeStep(convert(values.Step));
    }
    if (values.HasCurrent) list.SetCurrentValue(convert(values.Current));
    return true;
}
// Instantiated for the two list types that the session reads.
template bool KVTW_ContainerToList(TW_UINT16, TW_UINT16, TW_HANDLE, TKVDoubleList&);
template bool KVTW_ContainerToList(TW_UINT16, TW_UINT16, TW_HANDLE, TKVIntegerList&);

// The format is detected from the file's content and read by that format's driver, with a progress
// record whose abort flag only the driver can set. Success needs a picture of nonzero width and
// height; any exception counts as no picture.
bool KVTW_LoadTransferFile(const std::string& fileName, TKVBitmap& bitmap) {
    try {
        TFileStream stream(fileName, fmOpenRead);
        const TKVFormatDriver* driver = FindFormatDriver(DetectStreamFormat(stream));
        if (!driver || !driver->Read) return false;
        std::atomic<bool> abort{false};
        TKVProgressRec progress;
        progress.AbortFlag = &abort;
        TIOParamsVals params(nullptr);
        driver->Read(stream, bitmap, params, progress);
        return !abort && bitmap.GetWidth() > 0 && bitmap.GetHeight() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool KVTW_SelectImageSource(std::string& name, TKVTWainParams& params) {
    // A short session under the placeholder identity, closed again by Session's destructor on
    // return.
    Session session(params);
    return session.OpenManager() && session.UserSelect(name);
}

void KVTW_GetSourceList(std::vector<TW_IDENTITY>& list, TKVTWainParams& params) {
    // The list is cleared first, so a manager that cannot be opened leaves it empty.
    list.clear();
    Session session(params);
    if (session.OpenManager()) session.ListSources(list);
}

namespace {

// Owns the Session between KVTW_BeginAcquire and Transfer. A caller that drops it without
// transferring still closes source and manager through the Session's destructor.
class TAcquisition final : public TKVTWainAcquisition {
public:
    explicit TAcquisition(TKVTWainParams& params) : session_(params) {}
    Session& Steps() { return session_; }

    bool Transfer(TKVBitmap& bitmap, const TKVTWainPageCallback& onPage, bool nativePixelFormat,
                  TKVProgressRec& progress, TIOParamsVals* ioParams) override {
        session_.EventLoop(bitmap, onPage, nativePixelFormat, progress, ioParams);
        Log("  KVTW_Acquire : end");
        // Source before manager, because CloseManager acts only once state_ is back at 3.
        session_.CloseSource();
        session_.CloseManager();
        return session_.Acquired();
    }

private:
    Session session_;
};

}  // namespace

std::unique_ptr<TKVTWainAcquisition> KVTW_BeginAcquire(TKVTWainParams& params, bool multiPage) {
    Log("KVTW_Acquire");
    // The last error is cleared so that it tells only of this acquisition.
    params.LastError = 0;
    params.LastErrorText.clear();
    if (params.CompatibilityMode) params.FileTransfer = true;
    // Filled before the session opens a manager, because OpenSource looks the selected name up in
    // this list.
    params.FillSourceList();
    auto acquisition = std::make_unique<TAcquisition>(params);
    Session& session = acquisition->Steps();
    session.TakeIdentity();
    // On any failure the acquisition is destroyed here, and its Session walks down whatever states
    // were reached.
    if (!session.OpenManager() || !session.OpenSource()) return nullptr;
    // Capabilities are negotiated while the source is open but not yet enabled, in state 4.
    session.SetCapabilities();
    // A single acquisition asks for one page, so a feeder takes no sheet past it.
    session.AskPages(multiPage ? -1 : 1);
    if (!session.EnableSource()) return nullptr;
    return acquisition;
}

bool KVTW_Acquire(TKVBitmap& bitmap, const TKVTWainPageCallback& onPage, TKVTWainParams& params,
                  bool nativePixelFormat, TKVProgressRec& progress, TIOParamsVals* ioParams) {
    // A page callback means many pages. The acquisition is released after Transfer, or at once
    // when it could not begin.
    const std::unique_ptr<TKVTWainAcquisition> acquisition = KVTW_BeginAcquire(params, onPage != nullptr);
    return acquisition && acquisition->Transfer(bitmap, onPage, nativePixelFormat, progress, ioParams);
}

bool KVTW_GetCapabilities(TKVTWainParams& params, bool setFirst) {
    if (params.CompatibilityMode) params.FileTransfer = true;
    params.FillSourceList();
    Session session(params);
    // Opens manager and source just to read the settings, writing them first when setFirst. The
    // session closes both on return.
    if (!session.OpenManager() || !session.OpenSource()) return false;
    session.GetCapabilities(setFirst);
    return true;
}

// Only marks the manager as unloaded; no TWAIN call is made.
void KVTW_FreeResources(TKVTWainConnection& connection) { connection.ManagerLoaded = false; }
