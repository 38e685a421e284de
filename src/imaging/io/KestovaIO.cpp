/*
 * Loads pictures from files, web addresses, streams, memory buffers, metafiles, video files and
 * scanners into one work bitmap, and saves that bitmap through format drivers or registry hooks.
 * The work bitmap is owned by the component, lent by the caller, lent by an attached view, or a
 * wrapper around a class-library bitmap. Each public operation first offers itself to Dispatched;
 * when it goes to a background thread, that thread calls the same method again, and Dispatched
 * then returns false so the work runs there. BeginOperation clears AbortFlag and the failure
 * reason, Fail records the first reason, and Finishing makes sure DoFinishWork fires. Success ends
 * in RefreshAttached, which shows the result wherever the bitmap came from.
 */
#include "imaging/io/KestovaIO.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "imaging/core/KVBitmap.h"
#include "imaging/core/KVBlend.h"
#include "imaging/core/KVProgress.h"
#include "imaging/core/KVStreams.h"
#include "imaging/io/KVAdjustDPI.h"
#include "imaging/io/KVExif.h"
#include "imaging/io/KVFileFormats.h"
#include "imaging/io/KVFormatDetect.h"
#include "imaging/io/KVFormatDrivers.h"
#include "imaging/io/KVGifAnimation.h"
#include "imaging/io/KVHttpLoad.h"
#include "imaging/io/KVIOThread.h"
#include "imaging/io/KVJpegFilter.h"
#include "imaging/io/KVMetafile.h"
#include "imaging/io/KVVideoAndScanner.h"
#include "platform/Canvas.h"
#include "platform/Files.h"
#include "platform/GraphicClasses.h"
#include "platform/PictureLimits.h"

namespace {

// The search stops at a '/' as well as a '.', so a dot in a directory name is not taken for an
// extension: "dir.v2/Photo.JPG" gives ".jpg", while "dir.v2/README" finds the '/' and gives "".
// The result keeps its dot and is lower case.
std::string LowerExtension(const std::string& fileName) {
    const size_t dot = fileName.find_last_of("./");
    if (dot == std::string::npos || fileName[dot] != '.') return {};
    std::string ext = fileName.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The format a file is saved in, by its extension.
int SaveTypeOf(const std::string& extension) {
    // Every extension in a list is followed by a dot, and the search looks for the extension plus
    // a dot, so only whole extensions match: ".jpe" becomes ".jpe.", which is found in
    // ".jpg.jpeg.jpe.", but ".jp" becomes ".jp.", which matches nothing.
    static const struct {
        const char* extensions;
        int type;
    } table[] = {
        {".jpg.jpeg.jpe.", kvftJPEG}, {".jp2.", kvftJP2},  {".j2k.jpc.j2c.", kvftJ2K},
        {".pcx.", kvftPCX},           {".dcx.", kvftDCX},  {".gif.", kvftGIF},
        {".tif.tiff.fax.g3f.g3n.", kvftTIFF},              {".png.", kvftPNG},
        {".bmp.dib.rle.", kvftBMP},   {".tga.targa.vda.icb.vst.win.", kvftTGA},
        {".pxm.pbm.pgm.ppm.", kvftPXM}, {".ico.", kvftICO}, {".wbmp.", kvftWBMP},
        {".ps.eps.", kvftPS},         {".pdf.", kvftPDF},
    };
    // An empty extension would search for "." and match the first entry, so it is turned away
    // first.
    if (extension.empty()) return kvftNone;
    for (const auto& entry : table)
        if (std::string(entry.extensions).find(extension + ".") != std::string::npos) return entry.type;
    return kvftNone;
}

// Why a picture of the type cannot be read.
std::string NoReaderReason(int fileType) {
    // AVI gets its own reason because LoadFromFile reads it through the media provider and not
    // through a driver.
    if (fileType == kvftAVI) return "AVI video has no stream reader: its frames are read from a file named .avi";
    return "no reader for this picture format";
}

// Class-library colours are 0x00BBGGRR.
TKVRGB RGBOfColor(TColor color) { return TKVRGB{uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)}; }
// The inverse of RGBOfColor: a TKVRGB with b 0x33, g 0x22 and r 0x11 gives 0x332211.
TColor ColorOfRGB(const TKVRGB& rgb) { return TColor(rgb.b) << 16 | TColor(rgb.g) << 8 | rgb.r; }


// The fourth bytes of 32-bit pixels as the bitmap's alpha channel when they say something, as the
// BMP reader takes them: bytes that are all 0 are unused, bytes that are all 255 leave it opaque.
void TakeAlphaBytes(const TBitmap& picture, TKVBitmap& bitmap) {
    // Only 32-bit pixels have a fourth byte to take.
    if (picture.PixelFormat() != TPixelFormat::pf32bit) return;
    const int width = picture.Width(), height = picture.Height();
    // Both flags are needed: bytes that are all 0 never set anyAlpha, and bytes that are all 255
    // never set anyTranslucent. A picture with bytes of both 0 and 255 sets both flags, so its
    // channel is taken.
    bool anyAlpha = false, anyTranslucent = false;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            anyAlpha |= row[4 * x + 3] != 0;
            anyTranslucent |= row[4 * x + 3] != 255;
        }
    }
    if (!anyAlpha || !anyTranslucent) return;
    TKVBitmap& alpha = *bitmap.GetAlphaChannel();
    // The alpha rows are written only inside this write scope.
    TKVAccessScope writing(alpha, kvaWrite);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = picture.ScanLine(y);
        uint8_t* opacity = alpha.GetScanline(y);
        for (int x = 0; x < width; ++x) opacity[x] = row[4 * x + 3];
    }
    // The scan found a byte below 255, so the channel is marked as not fully opaque.
    alpha.SetFull(false);
}

// Metafiles are drawn, not read by a driver.
bool IsMetafileType(int fileType) { return fileType == kvftWMF || fileType == kvftEMF; }

// Runs an operation and then DoFinishWork, also when the operation raises: then with AbortFlag
// set, so that nothing a finishing handler sees passes as done.
template <typename Body> void Finishing(TKestovaIO& io, Body body) {
    try {
        body();
    } catch (...) {
        // The flag is set before finishing, and the exception is thrown on afterwards.
        // DoFinishWork therefore runs exactly once on either path, and the caller still sees the
        // exception.
        io.AbortFlag = true;
        io.DoFinishWork();
        throw;
    }
    io.DoFinishWork();
}

}  // namespace

// Blends every pixel toward the background by its alpha byte, leaving the alpha channel in place;
// FlattenOverBackground is the variant that also removes it.
void ComposeOverBackground(TKVBitmap& bitmap, TColor background) {
    TKVBitmap& alpha = *bitmap.GetAlphaChannel();
    alpha.SyncFull();
    // SyncFull refreshes the fully-opaque mark first, so an opaque picture is left untouched.
    if (alpha.Full()) return;
    // The rows are read as TKVRGB below, which holds only for 24-bit pixels.
    if (bitmap.GetPixelFormat() != kv24RGB) bitmap.ConvertPixelFormat(kv24RGB);
    const TKVRGB back = RGBOfColor(background);
    // Each call of the sides checks the class-library bitmap behind: once, not once a pixel.
    const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<TKVRGB*>(bitmap.GetScanline(y));
        const uint8_t* opacity = alpha.GetScanline(y);
        for (int x = 0; x < width; ++x) {
            // Each channel mixes the pixel's own value with the background's value, weighted by
            // the opacity byte at the same position.
            row[x].b = KVBlendOpacity(row[x].b, back.b, opacity[x]);
            row[x].g = KVBlendOpacity(row[x].g, back.g, opacity[x]);
            row[x].r = KVBlendOpacity(row[x].r, back.r, opacity[x]);
        }
    }
}

void FlattenOverBackground(TKVBitmap& bitmap, TColor background) {
    // A bitmap with no alpha channel is already opaque and is left as it is.
    if (!bitmap.GetHasAlphaChannel()) return;
    ComposeOverBackground(bitmap, background);
    // Once composed, the channel is dropped, so the result is opaque and can be shown by something
    // that has no alpha.
    bitmap.RemoveAlphaChannel();
}

// Starts with an owned, empty work bitmap. The thread set gets two callbacks. The first only fails
// the operation. The second is told the thread kind: for an acquisition it first clears the
// acquisition mark, then it fails and finishes.
TKestovaIO::TKestovaIO()
    : ownedWork_(std::make_unique<TKVBitmap>()),
      work_(ownedWork_.get()),
      threads_(std::make_unique<TKVIOThreads>([this] { Fail(); },
                                              [this](TKVIOThreadKind kind) {
                                                  // An acquisition is marked before its thread.
                                                  if (kind == kvtkAcquire) EndAcquire();
                                                  // Fail comes before DoFinishWork, so the finishing
                                                  // handlers see AbortFlag set.
                                                  Fail();
                                                  DoFinishWork();
                                              })),
      params_(std::make_unique<TIOParamsVals>(this)) {}

// Waits for background operations without asking them to stop, before the view handler is removed.
TKestovaIO::~TKestovaIO() {
    WaitThreads(false);
    DetachView();
}

// --- Background operations

bool TKestovaIO::Dispatched(TKVIOThreadKind kind, std::function<void()> operation) {
    // An owned work bitmap that wraps an attached class-library bitmap holds the caller's pixels.
    const bool ownPixels = OwnsWorkBitmap() && !attachedTBitmap_;
    // The operation runs on the caller's thread in three cases: the call is already the re-entered
    // one on an IO thread, Asynchronous is off, or the work bitmap is the component's own bitmap
    // and wraps no class-library picture. For example, after AttachBitmap(nullptr) with
    // Asynchronous on, loads still run here.
    if (threads_->IsInside() || !Asynchronous || ownPixels) return false;
    // The operation is the same public call captured again; on the thread IsInside sends it
    // straight to the work.
    threads_->Start(kind, std::move(operation));
    return true;
}

void TKestovaIO::WaitThreads(bool setAbort) {
    // Only the flag: the reason belongs to the operation running on its thread, which may be
    // writing it.
    threads_->Wait(setAbort, [this] { AbortFlag = true; });
}

bool TKestovaIO::IsInsideIOThread() const { return threads_->IsInside(); }

std::vector<TKVIOThreadKind> TKestovaIO::IOThreadKinds() const { return threads_->Kinds(); }

// --- Work bitmap

void TKestovaIO::AttachTBitmap(TBitmap* bitmap) {
    // A null picture drops any attachment and leaves the component on a fresh owned bitmap.
    if (!bitmap) {
        AttachBitmap(nullptr);
        return;
    }
    // The view and the control picture are forgotten first, so their handlers no longer take the
    // bitmap back.
    DetachView();
    image_ = nullptr;
    attachedTBitmap_ = bitmap;
    // An owned work bitmap is reused. A bitmap lent by the caller is replaced by a new owned one,
    // so the caller's bitmap is not made to wrap the picture.
    if (!ownedWork_) {
        ownedWork_ = std::make_unique<TKVBitmap>();
        work_ = ownedWork_.get();
    }
    work_->EncapsulateTBitmap(bitmap, true);
}

// With a bitmap, the owned one is freed and the caller's is used in its place; the component keeps
// only a pointer to it, so the caller's bitmap has to outlive the attachment. With nullptr, a
// fresh owned bitmap takes its place.
void TKestovaIO::AttachBitmap(TKVBitmap* bitmap) {
    DetachView();
    attachedTBitmap_ = nullptr;
    image_ = nullptr;
    if (bitmap) {
        ownedWork_.reset();
        work_ = bitmap;
    } else {
        ownedWork_ = std::make_unique<TKVBitmap>();
        work_ = ownedWork_.get();
    }
}

void TKestovaIO::SetAttachedKestova(TKVView* view) {
    // Detaches any earlier view or picture first; a null view leaves the component on its own
    // bitmap.
    AttachBitmap(nullptr);
    if (!view) return;
    view_ = view;
    TakeViewBitmap();
    // On each change of the view, the bitmap and resolution are taken again. When the view is
    // destroyed, the component forgets it and goes back to a bitmap of its own.
    viewHandler_ = view->AddChangeHandler(
        [this](TObject*, TKVView*, bool destroying) {
            if (!destroying) {
                TakeViewBitmap();
                TakeViewResolution();
                return;
            }
            // The view frees its handlers itself; the component only forgets it.
            viewHandler_ = nullptr;
            view_ = nullptr;
            AttachBitmap(nullptr);
        },
        this);
}

void TKestovaIO::SetAttachedTImage(TBitmap* picture) {
    AttachTBitmap(picture);
    // Set after AttachTBitmap, which clears image_.
    image_ = picture;
}

void TKestovaIO::Notification(TObject* component, TOperation operation) {
    // Only the removal of the attached view or the attached control picture matters here.
    if (operation != opRemove || !component) return;
    // Neither the view's bitmap nor the control's picture may be written once they are gone.
    if (component == view_ || component == image_) AttachBitmap(nullptr);
}

void TKestovaIO::DetachView() {
    // The handler is removed only while a view is attached, and both pointers are cleared whether
    // or not one was.
    if (view_) view_->RemoveChangeHandler(viewHandler_);
    view_ = nullptr;
    viewHandler_ = nullptr;
}

// What the view shows is the picture, at the resolution the view was told or its user set.
void TKestovaIO::TakeViewResolution() {
    // A view resolution of 0 means it has none, so the parameter record keeps its own value.
    if (view_->ResolutionX() != 0) params_->SetDpiX(view_->ResolutionX());
    if (view_->ResolutionY() != 0) params_->SetDpiY(view_->ResolutionY());
}

// A view that keeps a TKVBitmap lends it; one that shows a class-library bitmap has it wrapped.
void TKestovaIO::TakeViewBitmap() {
    // A lent TKVBitmap replaces the owned bitmap, and nothing is wrapped.
    if (TKVBitmap* bitmap = view_->GetKVBitmap()) {
        ownedWork_.reset();
        work_ = bitmap;
        attachedTBitmap_ = nullptr;
        return;
    }
    if (!ownedWork_) {
        ownedWork_ = std::make_unique<TKVBitmap>();
        work_ = ownedWork_.get();
    }
    // A view that shows neither kind of bitmap leaves the owned work bitmap as it was, with
    // nothing attached.
    attachedTBitmap_ = view_->GetTBitmap();
    if (attachedTBitmap_) work_->EncapsulateTBitmap(attachedTBitmap_, true);
}

void TKestovaIO::RefreshAttached() {
    // A class-library bitmap has no separate alpha channel, so transparency is first composed onto
    // the component's background.
    if (attachedTBitmap_) FlattenOverBackground(*work_, Background());
    if (!view_) {
        // What shows the class-library bitmap repaints on its change event.
        if (attachedTBitmap_) attachedTBitmap_->SetModified(true);
        return;
    }
    // A view is a window: a background thread only asks it to show the picture.
    if (IsInsideIOThread()) {
        view_->PostImageChange(params_->DpiX(), params_->DpiY());
        return;
    }
    view_->SetDpiX(params_->DpiX());
    view_->SetDpiY(params_->DpiY());
    view_->Update();
    view_->DoImageChange();
}

TBitmap* TKestovaIO::GetTBitmap() {
    // When the work bitmap keeps its pixels in a class-library bitmap, that bitmap is returned;
    // otherwise the attached picture is returned, or nullptr when there is none.
    if (work_ && work_->Location() == kvTBitmap) return work_->GetTBitmap();
    return attachedTBitmap_;
}

bool TKestovaIO::CheckWorkBitmap(std::initializer_list<TKVPixelFormat> allowed) {
    if (!work_) return false;
    // The attached picture is wrapped again before each use, so the work bitmap matches the
    // picture's current size and pixels.
    if (attachedTBitmap_) work_->EncapsulateTBitmap(attachedTBitmap_, true);
    // An empty list accepts any pixel format; otherwise the work bitmap's format must be one of
    // those listed.
    return allowed.size() == 0 || std::find(allowed.begin(), allowed.end(), work_->GetPixelFormat()) != allowed.end();
}

void TKestovaIO::DoFinishWork() {
    // Progress is reported at 100 before the finish event, so a handler always sees the operation
    // as complete.
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

// The record points at the component's own AbortFlag and failure reason, so a driver can stop the
// operation and report into them directly.
TKVProgressRec TKestovaIO::MakeProgress() {
    TKVProgressRec progress;
    progress.OnProgress = OnProgress;
    progress.Sender = this;
    progress.AbortFlag = &AbortFlag;
    progress.FailureReason = &failureReason_;
    return progress;
}

void TKestovaIO::Fail(const std::string& reason) {
    // Only the first reason is kept: Fail("a") followed by Fail("b") keeps "a". An empty reason
    // leaves room for a later one.
    if (failureReason_.empty()) failureReason_ = reason;
    AbortFlag = true;
}

void TKestovaIO::BeginOperation() {
    AbortFlag = false;
    failureReason_.clear();
}

void TKestovaIO::ClearWorkBitmap() {
    // The attached picture itself is shrunk to 0×0 and wrapped again, so what shows it is emptied
    // as well.
    if (attachedTBitmap_) {
        attachedTBitmap_->SetSize(0, 0);
        work_->EncapsulateTBitmap(attachedTBitmap_, true);
    } else {
        work_->FreeImage(true);
    }
}

void TKestovaIO::ApplyDefaultDPI() {
    // Values below 2 count as unset, so a stored 0 or 1 becomes the default.
    if (params_->DpiX() < 2) params_->SetDpiX(DefaultDpiX);
    if (params_->DpiY() < 2) params_->SetDpiY(DefaultDpiY);
}

void TKestovaIO::ApplyAutoAdjustDPI() {
    // Only a non-null result replaces the work bitmap's contents.
    if (const std::unique_ptr<TKVBitmap> resized = KVAdjustBitmapDPI(*work_, *params_, FilteredAdjustDPI))
        work_->Assign(resized.get());
}

void TKestovaIO::AutoAdjustLoaded() {
    if (!AutoAdjustDPI) return;
    // A resize that throws fails the load and empties the work bitmap, instead of passing the
    // exception on.
    try {
        ApplyAutoAdjustDPI();
    } catch (const Exception& e) {
        Fail(e.what());
        ClearWorkBitmap();
    }
}

// --- Loading

void TKestovaIO::LoadStream(TStream& stream, int fileType, const std::string& fileName, const TReadPicture& read) {
    // The order of steps: check the bitmap, reset the picture info, find the reader, read, then
    // apply the DPI default and adjustment, and record the name and type only on success.
    BeginOperation();
    if (!CheckWorkBitmap()) {
        Fail();
        return;
    }
    params_->ResetInfo();
    const TKVFormatDriver* driver = FindFormatDriver(fileType);
    if (!driver || !driver->Read) {
        Fail(NoReaderReason(fileType));
        return;
    }
    // Cleared first, so that a picture without transparency does not keep the previous picture's
    // channel.
    work_->RemoveAlphaChannel();
    TKVProgressRec progress = MakeProgress();
    // A PNG picture's own background colour becomes the component's.
    if (fileType == kvftPNG) params_->PngBackground = RGBOfColor(background_);
    try {
        // A caller's reader, such as the GIF frame composer, replaces the driver's reader, but the
        // driver must still have a reader for the format to be accepted.
        if (read) read(stream, *work_, *params_, progress);
        else driver->Read(stream, *work_, *params_, progress);
    } catch (...) {
        // Any exception leaves an empty, failed work bitmap and is then thrown on.
        Fail();
        ClearWorkBitmap();
        throw;
    }
    if (fileType == kvftPNG) background_ = ColorOfRGB(params_->PngBackground);
    // A stopped or failed read leaves no partial picture behind.
    if (AbortFlag) {
        ClearWorkBitmap();
        return;
    }
    ApplyDefaultDPI();
    AutoAdjustLoaded();
    // AutoAdjustLoaded may fail, and then the file is not recorded.
    if (AbortFlag) return;
    params_->FileName = fileName;
    params_->FileType = fileType;
    RefreshAttached();
}

void TKestovaIO::LoadThroughHook(TStream& stream, int fileType, const std::string& fileName) {
    BeginOperation();
    const TKVFileFormatEntry* entry = GetFileFormatByType(fileType);
    // Name and type are cleared first, so a load that fails leaves neither behind.
    params_->FileName.clear();
    params_->FileType = kvftNone;
    params_->ResetInfo();
    if (!entry || !entry->ReadHook || !CheckWorkBitmap()) {
        Fail(NoReaderReason(fileType));
        return;
    }
    params_->FileName = fileName;
    params_->FileType = fileType;
    TKVProgressRec progress = MakeProgress();
    try {
        // The false asks the hook for the pixels; ReadParams passes true to ask for the parameters
        // only.
        entry->ReadHook(stream, *work_, *params_, false, progress);
    } catch (const Exception& e) {
        // The message becomes the reason. The bitmap is cleared below, because Fail has set
        // AbortFlag.
        Fail(e.what());
    } catch (...) {
        Fail();
        ClearWorkBitmap();
        throw;
    }
    if (AbortFlag) ClearWorkBitmap();
    else RefreshAttached();
}

void TKestovaIO::LoadFromFile(const std::string& fileName) {
    // The steps run in order: web address, empty name, .avi, unknown extension, metafile, and then
    // the format named by the extension, with the content deciding if that fails.
    if (Dispatched(kvtkFile, [this, fileName] { LoadFromFile(fileName); })) return;
    BeginOperation();
    const std::string extension = LowerExtension(fileName);
    if (KVIsHttpAddress(fileName)) {
        // LoadFromURL dispatches and finishes on its own.
        LoadFromURL(fileName);
        return;
    }
    if (fileName.empty()) {
        Finishing(*this, [&] { Fail(); });
        return;
    }
    if (extension == ".avi") {
        Finishing(*this, [&] {
            // A picture named .avi must not leave the previous picture behind as if loaded.
            const bool loaded = OpenAVIFile(fileName) > 0 && GrabAVIFrame(0);
            CloseAVIFile();
            // A picture named .avi must not leave the previous picture behind as if loaded.
            AbortFlag = !loaded;
            // The type is recorded only when a frame was loaded; otherwise the work bitmap is
            // emptied.
            if (loaded) params_->FileType = kvftAVI;
            else ClearWorkBitmap();
        });
        return;
    }
    const TKVFileFormatEntry* entry = GetFileFormatByExt(extension);
    if (!entry) {
        Finishing(*this, [&] { Fail("no picture format has the extension " + extension); });
        return;
    }
    const int named = entry->FileType;
    if (IsMetafileType(named)) {
        // LoadFromFileFormat finishes on its own, so it is not wrapped in Finishing here.
        LoadFromFileFormat(fileName, named);
        return;
    }
    Finishing(*this, [&] {
        LoadFileAs(fileName, named);
        if (!AbortFlag) return;
        // Bytes of another format behind the name, as other programs read them: the content decides.
        const int detected = DetectFileFormat(fileName, false);
        // For example, "photo.jpg" that holds PNG bytes fails as JPEG, is detected as PNG and is
        // loaded again as PNG. Metafile content is not retried this way.
        if (detected != kvftNone && detected != named && !IsMetafileType(detected)) LoadFileAs(fileName, detected);
    });
}

void TKestovaIO::LoadFromURL(const std::string& url) {
    // libcurl refused to start, as a missing http library: nothing to finish.
    if (!KVHttpAvailable()) {
        Fail();
        return;
    }
    // Availability is checked before dispatch, so a missing library fails at once on the caller's
    // thread.
    if (Dispatched(kvtkURL, [this, url] { LoadFromURL(url); })) return;
    BeginOperation();
    TKVHttpRequest request;
    if (!KVSplitHttpAddress(url, request.address)) {
        Finishing(*this, [&] { Fail(); });
        return;
    }
    // An address with no path ends the operation without a failure and without loading anything.
    if (request.address.path.empty()) {
        DoFinishWork();
        return;
    }
    request.proxyHost = ProxyHost;
    request.proxyUser = ProxyUserName;
    request.proxyPassword = ProxyUserPassword;
    request.progress = [this](int percent) {
        if (OnProgress) OnProgress(this, percent);
    };
    // The download watches AbortFlag, so a stop requested during it takes effect.
    request.abort = &AbortFlag;
    TMemoryStream body;
    bool received = false;
    try {
        // A download that finished after a stop was requested still counts as not received.
        received = KVHttpGet(request, body) && !AbortFlag;
    } catch (...) {
        Fail();
        DoFinishWork();
        throw;
    }
    // Nothing of a failed, refused or stopped download reaches the readers.
    if (!received) {
        Finishing(*this, [&] { Fail(); });
        return;
    }
    body.SetPosition(0);
    // Dispatched answers as it did at the start of this call, so the stream is read here, before
    // the local body goes out of scope.
    LoadFromStream(body);
}

void TKestovaIO::LoadFromFileAuto(const std::string& fileName) {
    // Detection reads the file, so it belongs to the background thread as much as the load.
    if (Dispatched(kvtkFile, [this, fileName] { LoadFromFileAuto(fileName); })) return;
    // DetectFileFormat reads the file, which is why it runs after dispatch.
    const int type = DetectFileFormat(fileName, false);
    // AVI frames come from the media file, which a name ending in .avi opens.
    if (type != kvftNone && type != kvftAVI) LoadFromFileFormat(fileName, type);
    else LoadFromFile(fileName);
}

void TKestovaIO::LoadFromFileFormat(const std::string& fileName, int fileType) {
    if (Dispatched(kvtkFileFormat, [this, fileName, fileType] { LoadFromFileFormat(fileName, fileType); })) return;
    if (IsMetafileType(fileType)) {
        // A metafile is imported at its own size, with transparency.
        ImportMetafile(fileName, -1, -1, true);
        return;
    }
    Finishing(*this, [&] { LoadFileAs(fileName, fileType); });
}

void TKestovaIO::LoadFileAs(const std::string& fileName, int fileType) {
    BeginOperation();
    const TKVFileFormatEntry* entry = GetFileFormatByType(fileType);
    // No registry entry means no reader, and the load fails before the file is opened.
    if (!entry) return Fail(NoReaderReason(fileType));
    // Stays set if opening the file throws; LoadStream and LoadThroughHook clear it as they begin.
    AbortFlag = true;
    TFileStream stream(fileName, fmOpenRead);
    if (entry->BuiltIn) LoadStream(stream, fileType, fileName);
    else LoadThroughHook(stream, fileType, fileName);
}

void TKestovaIO::LoadFileOfType(const std::string& fileName, int fileType) {
    if (Dispatched(kvtkFile, [this, fileName, fileType] { LoadFileOfType(fileName, fileType); })) return;
    Finishing(*this, [&] {
        AbortFlag = true;
        TFileStream stream(fileName, fmOpenRead);
        LoadStream(stream, fileType, fileName);
    });
}

void TKestovaIO::LoadStreamOfType(TStream& stream, int fileType) {
    // The stream is captured by reference, so the caller must keep it alive until the background
    // load finishes.
    if (Dispatched(kvtkStream, [this, &stream, fileType] { LoadStreamOfType(stream, fileType); })) return;
    Finishing(*this, [&] { LoadStream(stream, fileType, {}); });
}

namespace {

// Counted from the stream's position, which is kept.
int PageCount(TStream& stream, int fileType) {
    const TKVFormatDriver* driver = FindFormatDriver(fileType);
    // A format without a driver, or without a page counter, counts 0 pages.
    return driver && driver->PageCount ? driver->PageCount(stream) : 0;
}

}  // namespace

int TKestovaIO::LoadCountedFile(const std::string& fileName, int fileType) {
    // Returns -1 when the work went to a thread; the count is then left in lastCount_ by the
    // thread's run.
    if (Dispatched(kvtkFileCount, [this, fileName, fileType] { LoadCountedFile(fileName, fileType); })) return -1;
    lastCount_ = 0;
    Finishing(*this, [&] {
        AbortFlag = true;
        TFileStream stream(fileName, fmOpenRead);
        // Counting comes before reading and keeps the stream's position, so the load starts where
        // the count did.
        lastCount_ = PageCount(stream, fileType);
        LoadStream(stream, fileType, fileName);
    });
    return lastCount_;
}

int TKestovaIO::LoadCountedStream(TStream& stream, int fileType) {
    if (Dispatched(kvtkStreamCount, [this, &stream, fileType] { LoadCountedStream(stream, fileType); })) return -1;
    lastCount_ = 0;
    Finishing(*this, [&] {
        lastCount_ = PageCount(stream, fileType);
        LoadStream(stream, fileType, {});
    });
    return lastCount_;
}

void TKestovaIO::LoadGIFFrameBy(TStream& stream, TGIFFrameComposer& composer) {
    // The stream and the composer are captured by reference, so both must outlive the background
    // load.
    if (Dispatched(kvtkStreamFormat, [this, &stream, &composer] { LoadGIFFrameBy(stream, composer); })) return;
    Finishing(*this, [&] {
        LoadStream(stream, kvftGIF, {}, [&composer](TStream& s, TKVBitmap& b, TIOParamsVals& p, TKVProgressRec& r) {
            composer.Compose(s, b, p, r);
        });
    });
}

void TKestovaIO::LoadFromStream(TStream& stream) {
    if (Dispatched(kvtkStream, [this, &stream] { LoadFromStream(stream); })) return;
    BeginOperation();
    // A stream whose content matches no known format fails without any reader being tried.
    const int type = DetectStreamFormat(stream);
    if (type == kvftNone) {
        Finishing(*this, [&] { Fail("the content is of no known picture format"); });
        return;
    }
    LoadFromStreamFormat(stream, type);
}

void TKestovaIO::LoadFromStreamFormat(TStream& stream, int fileType) {
    if (Dispatched(kvtkStreamFormat, [this, &stream, fileType] { LoadFromStreamFormat(stream, fileType); })) return;
    Finishing(*this, [&] {
        // Each run, including the re-entered one on the thread, starts with a clear flag and
        // reason.
        BeginOperation();
        const TKVFileFormatEntry* entry = GetFileFormatByType(fileType);
        if (!entry) Fail(NoReaderReason(fileType));
        else if (entry->BuiltIn) LoadStream(stream, fileType, {});
        else LoadThroughHook(stream, fileType, {});
    });
}

namespace {

// The metafile drawn on a 24-bit bitmap of the background colour.
TBitmap DrawMetafile(const TGraphic& picture, int width, int height, TColor background) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    TCanvas& canvas = bitmap.Canvas();
    // Filled with the background first, so pixels the drawing leaves alone keep that colour.
    canvas.Brush.Color = background;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.FillRect(Rect(0, 0, width, height));
    picture.Draw(canvas, Rect(0, 0, width, height));
    return bitmap;
}

}  // namespace

// A width or height of -1 means the drawing's own size, or a size in proportion to the other side;
// 0 makes the import fail.
void TKestovaIO::ImportMetafile(const std::string& fileName, int width, int height, bool withAlpha) {
    // Larger drawings are scaled down to this longer side.
    constexpr int64_t LargestSide = 16000;
    if (Dispatched(kvtkMetafile, [=, this] { ImportMetafile(fileName, width, height, withAlpha); })) return;
    Finishing(*this, [&] {
        BeginOperation();
        // Stays set until the end, so every early return below leaves a failed operation.
        AbortFlag = true;
        const TGraphicClass metafileClass = GraphicClassForExtension(LowerExtension(fileName));
        if (width == 0 || height == 0 || !metafileClass || !CheckWorkBitmap()) return;
        params_->ResetInfo();
        std::unique_ptr<TGraphic> picture = metafileClass();
        try {
            picture->LoadFromFile(fileName);
        } catch (const EInvalidGraphic& e) {
            Fail(e.what());
            return;
        }
        int64_t w = width, h = height;
        const int64_t ownWidth = picture->Width(), ownHeight = picture->Height();
        if (ownWidth <= 0 || ownHeight <= 0) return;
        if (width < 0 && height < 0) w = ownWidth, h = ownHeight;
        else if (width < 0) w = h * ownWidth / ownHeight;
        else if (height < 0) h = w * ownHeight / ownWidth;
        // For example, 40000×10000 has a longer side of 40000 and becomes 16000×4000.
        if (w > LargestSide || h > LargestSide) {
            const int64_t longer = std::max(w, h);
            w = std::max<int64_t>(w * LargestSide / longer, 1);
            h = std::max<int64_t>(h * LargestSide / longer, 1);
        }
        // Proportional sizing can round down to 0: a width of 100 for an own size of 10000×1 gives
        // a height of 100·1/10000 = 0, and the import fails.
        if (w <= 0 || h <= 0) return;
        TBitmap drawn = DrawMetafile(*picture, int(w), int(h), Background());
        work_->Assign(&drawn);
        // The drawing is made a second time on the key colour; pixels still of that colour become
        // transparent (0) and all others opaque (255). A pixel the drawing itself paints in the
        // key colour also reads as transparent.
        if (withAlpha) {
            // Pixels still of an unlikely key colour were not painted.
            constexpr TColor Key = 0x010203;
            TBitmap keyed = DrawMetafile(*picture, int(w), int(h), Key);
            TKVBitmap* alpha = work_->GetAlphaChannel();
            for (int y = 0; y < int(h); ++y)
                for (int x = 0; x < int(w); ++x) alpha->SetByte(x, y, keyed.Pixel(x, y) == Key ? 0 : 255);
        }
        params_->FileName = fileName;
        {
            TFileStream stream(fileName, fmOpenRead);
            // The stored type comes from the file's content, not from its name.
            params_->FileType = IsEMFStream(stream) ? kvftEMF : kvftWMF;
        }
        // The record describes the drawn result: 8-bit RGB at the default resolution, with no
        // palette.
        params_->BitsPerSample = 8;
        params_->SamplesPerPixel = 3;
        params_->Width = int(w);
        params_->Height = int(h);
        params_->SetDpiX(DefaultDpiX);
        params_->SetDpiY(DefaultDpiY);
        params_->ColorMap.clear();
        AbortFlag = false;
        RefreshAttached();
    });
}

void TKestovaIO::LoadFromBuffer(const void* buffer, int64_t size, int fileType) {
    // The stream over the buffer must live as long as the load, so the thread makes its own.
    if (Dispatched(kvtkStream, [=, this] { LoadFromBuffer(buffer, size, fileType); })) return;
    // The memory stream is made on whichever thread runs the load; the caller must keep the buffer
    // alive until then.
    TKVMemStream stream(buffer, size);
    if (fileType == kvftNone) LoadFromStream(stream);
    else LoadFromStreamFormat(stream, fileType);
}

void TKestovaIO::LoadFromTBitmap(TBitmap& picture) {
    AbortFlag = false;
    if (!CheckWorkBitmap()) {
        Fail();
        return;
    }
    // The alpha channel is removed before the copy, so transparency comes only from the picture's
    // own fourth bytes.
    work_->RemoveAlphaChannel();
    work_->Assign(&picture);
    TakeAlphaBytes(picture, *work_);
    RefreshAttached();
}

// --- Saving

void TKestovaIO::SaveStream(TStream& stream, int fileType) {
    AbortFlag = false;
    if (!CheckWorkBitmap()) {
        Fail();
        return;
    }
    TKVProgressRec progress = MakeProgress();
    // JPEG goes through SaveJPEG, which first writes the IPTC and EXIF markers.
    if (fileType == kvftJPEG) {
        SaveJPEG(stream, progress);
        return;
    }
    if (const TKVFormatDriver* driver = FindFormatDriver(fileType)) {
        if (!driver->Write) {
            Fail();
            return;
        }
        // A TIFF or PCX picture in a stream of several goes behind a header giving its length.
        const char* tag = fileType == kvftPCX ? "PCX2" : fileType == kvftTIFF ? "TIFF" : nullptr;
        const bool headed = tag && StreamHeaders;
        const int64_t start = stream.Position();
        uint8_t header[12] = {};
        if (tag) std::memcpy(header, tag, 4);
        if (headed) stream.WriteBuffer(header, 12);
        driver->Write(stream, *work_, *params_, progress);
        // Without headers there is nothing to patch. After a stop, the header keeps a length of 0.
        if (!headed || AbortFlag) return;
        const int64_t end = stream.Position();
        const auto length = uint32_t(end - start - 12);
        for (int i = 0; i < 4; ++i) header[8 + i] = uint8_t(length >> (8 * i));
        // The position goes back to rewrite the header with its length, and then returns to the
        // end so further writes follow the picture.
        stream.SetPosition(start);
        stream.WriteBuffer(header, 12);
        stream.SetPosition(end);
        return;
    }
    const TKVFileFormatEntry* entry = GetFileFormatByType(fileType);
    // Built-in formats are saved only through their drivers; a registry entry needs its own write
    // hook.
    if (!entry || entry->BuiltIn || !entry->WriteHook) {
        Fail();
        return;
    }
    // Formats added to the registry take 24-bit or 1-bit pictures.
    if (work_->GetPixelFormat() != kv24RGB && work_->GetPixelFormat() != kv1Bit) work_->ConvertPixelFormat(kv24RGB);
    params_->FileType = fileType;
    try {
        entry->WriteHook(stream, *work_, *params_, progress);
    } catch (const Exception& e) {
        // Only Exception is turned into a failure; other exceptions pass on to the caller.
        Fail(e.what());
    }
}

void TKestovaIO::SaveJPEG(TStream& stream, TKVProgressRec& progress) {
    TIOParamsVals& p = *params_;
    // IPTC is rewritten when it was modified, or when there are IPTC records but no JPEG markers
    // at all.
    if (p.IptcInfo.Modified() || (p.IptcInfo.Count() > 0 && p.JpegMarkers.Count() == 0)) {
        constexpr uint8_t APP13 = 237;
        const std::vector<uint8_t> iptc = p.IptcInfo.SaveToBuffer(true);
        const int index = p.JpegMarkers.IndexOf(APP13);
        // Four cases: empty IPTC with an existing marker deletes it; non-empty IPTC with an
        // existing marker replaces it; non-empty with none adds one; empty with none does nothing.
        if (iptc.empty() && index >= 0) p.JpegMarkers.DeleteMarker(index);
        else if (!iptc.empty() && index >= 0) p.JpegMarkers.SetMarker(index, APP13, int64_t(iptc.size()), iptc.data());
        else if (!iptc.empty()) p.JpegMarkers.AddMarker(APP13, iptc.data(), int64_t(iptc.size()));
    }
    // EXIF data, when present, always replaces the APP1 marker or adds one.
    if (p.ExifHasData) {
        constexpr uint8_t APP1 = 225;
        const std::vector<uint8_t> exif = KVSaveEXIFToBuffer(p);
        const int index = p.JpegMarkers.IndexOf(APP1);
        if (index >= 0) p.JpegMarkers.SetMarker(index, APP1, int64_t(exif.size()), exif.data());
        else p.JpegMarkers.AddMarker(APP1, exif.data(), int64_t(exif.size()));
    }
    const int64_t start = stream.Position();
    // The header layout is the same as in SaveStream: "JFIF", 4 zero bytes, and the little-endian
    // length from byte 8.
    uint8_t header[12] = {'J', 'F', 'I', 'F'};
    if (StreamHeaders) stream.WriteBuffer(header, 12);
    WriteJPEGStream(stream, *work_, p, progress);
    if (!StreamHeaders) return;
    const int64_t end = stream.Position();
    const auto length = uint32_t(end - start - 12);
    for (int i = 0; i < 4; ++i) header[8 + i] = uint8_t(length >> (8 * i));
    stream.SetPosition(start);
    stream.WriteBuffer(header, 12);
    stream.SetPosition(end);
}

void TKestovaIO::SaveToFile(const std::string& fileName) {
    if (Dispatched(kvtkFile, [this, fileName] { SaveToFile(fileName); })) return;
    // "a.JPEG" gives ".jpeg" and kvftJPEG. An extension outside the table is looked up among the
    // registry formats that have a write hook.
    int type = SaveTypeOf(LowerExtension(fileName));
    if (type == kvftNone && !fileName.empty()) {
        const TKVFileFormatEntry* entry = GetFileFormatByExt(LowerExtension(fileName));
        if (entry && entry->WriteHook && !entry->BuiltIn) type = entry->FileType;
    }
    SaveFileOfType(fileName, type);
}

void TKestovaIO::SaveFileOfType(const std::string& fileName, int type) {
    if (Dispatched(kvtkFile, [this, fileName, type] { SaveFileOfType(fileName, type); })) return;
    Finishing(*this, [&] {
        AbortFlag = true;
        // A missing name or an unknown type leaves AbortFlag set and the operation failed.
        if (fileName.empty() || type == kvftNone) return;
        TAtomicFile file(fileName);
        SaveStream(file.Stream(), type);
        // The file is committed, and its name recorded, only when the write was not stopped.
        if (!AbortFlag) {
            file.Commit();
            params_->FileName = fileName;
        }
    });
}

void TKestovaIO::SaveToStreamFormat(TStream& stream, int fileType) {
    if (Dispatched(kvtkStreamFormat, [this, &stream, fileType] { SaveToStreamFormat(stream, fileType); })) return;
    Finishing(*this, [&] { SaveStream(stream, fileType); });
}

// --- Parameters

void TKestovaIO::ReadParams(TStream& stream, int fileType) {
    BeginOperation();
    params_->FileType = fileType;
    params_->ResetInfo();
    TKVProgressRec progress = MakeProgress();
    // Reading a header reports no progress.
    progress.OnProgress = nullptr;
    const TKVFormatDriver* driver = FindFormatDriver(fileType);
    const TKVFileFormatEntry* entry = GetFileFormatByType(fileType);
    // The driver's header reader is preferred. Otherwise a registry hook is asked for the
    // parameters only, and is handed a bitmap that is then thrown away.
    if (driver && driver->ReadHeader) {
        driver->ReadHeader(stream, *params_, progress);
    } else if (entry && !entry->BuiltIn && entry->ReadHook) {
        TKVBitmap unused;
        entry->ReadHook(stream, unused, *params_, true, progress);
    } else {
        Fail(NoReaderReason(fileType));
    }
    // A failed read records no type.
    if (AbortFlag) params_->FileType = kvftNone;
}

void TKestovaIO::ParamsFromFile(const std::string& fileName) {
    ParamsFromFileFormat(fileName, DetectFileFormat(fileName, true));
}

void TKestovaIO::ParamsFromFileFormat(const std::string& fileName, int fileType) {
    Finishing(*this, [&] {
        BeginOperation();
        try {
            // Failing to open the file also becomes a failure, with its message as the reason.
            TFileStream stream(fileName, fmOpenRead);
            ReadParams(stream, fileType);
        } catch (const Exception& e) {
            Fail(e.what());
            params_->FileType = kvftNone;
        }
        // The name is recorded even when reading failed.
        params_->FileName = fileName;
    });
}

void TKestovaIO::ParamsFromStream(TStream& stream) { ParamsFromStreamFormat(stream, DetectStreamFormat(stream)); }

void TKestovaIO::ParamsFromStreamFormat(TStream& stream, int fileType) {
    Finishing(*this, [&] {
        BeginOperation();
        try {
            ReadParams(stream, fileType);
        } catch (const Exception& e) {
            Fail(e.what());
            params_->FileType = kvftNone;
        }
    });
}

// --- Video files and scanners

int TKestovaIO::OpenMediaFile(const std::string& fileName) {
    // Any earlier video is closed first, even when the new one cannot be opened.
    CloseMediaFile();
    media_ = CreateMediaProvider();
    const int frames = media_ ? media_->Open(fileName, *params_) : 0;
    // The flag and reason are cleared after opening, so the result below is judged on its own.
    BeginOperation();
    if (frames == 0) {
        // The reason tells a missing video library apart from a file that cannot be read.
        Fail(media_ ? "no video frame can be read from the file" : "no video library");
        media_.reset();
    }
    else params_->FileName = mediaName_ = fileName;
    // Set even when 0, so the record never keeps an earlier file's count.
    params_->MediaFrameCount = frames;
    return frames;
}

void TKestovaIO::LoadMediaFrame(int index) {
    BeginOperation();
    // Fails without a reason when no video is open or there is no work bitmap.
    AbortFlag = !media_ || !CheckWorkBitmap();
    if (AbortFlag) return;
    params_->SetImageIndex(index);
    if (media_->LoadFrame(index, *work_, *params_)) {
        RefreshAttached();
        return;
    }
    // The message counts frames from 1: index 0 reads as "frame 1".
    Fail("frame " + std::to_string(index + 1) + " cannot be decoded");
    ClearWorkBitmap();
}

void TKestovaIO::CloseMediaFile() {
    media_.reset();
    mediaName_.clear();
}

int TKestovaIO::OpenAVIFile(const std::string& fileName) {
    AbortFlag = false;
    // AVI files have their own provider, apart from the one OpenMediaFile uses.
    CloseAVIFile();
    params_->SetImageCount(0);
    params_->FileName = fileName;
    // No type until a frame is grabbed; LoadFromFile sets kvftAVI on success.
    params_->FileType = kvftNone;
    avi_ = CreateMediaProvider();
    aviFrames_ = avi_ ? avi_->Open(fileName, *params_) : 0;
    if (aviFrames_ == 0) {
        avi_.reset();
        AbortFlag = true;
        return 0;
    }
    params_->SetImageCount(aviFrames_);
    params_->AviFrameCount = aviFrames_;
    params_->AviFrameDelay = 0;
    return aviFrames_;
}

void TKestovaIO::LoadAVIFrame(int index) {
    if (Dispatched(kvtkFrame, [this, index] { LoadAVIFrame(index); })) return;
    Finishing(*this, [&] {
        AbortFlag = false;
        GrabAVIFrame(index);
    });
}

bool TKestovaIO::GrabAVIFrame(int index) {
    // The index must lie in [0, frame count): with 10 frames, index 10 is refused.
    if (!CheckWorkBitmap() || !avi_ || index < 0 || index >= aviFrames_) return false;
    // The flag takes the provider's answer, so a frame that cannot be decoded fails the operation.
    AbortFlag = !avi_->LoadFrame(index, *work_, *params_);
    if (AbortFlag) return false;
    params_->SetImageCount(aviFrames_);
    params_->SetDpiX(DefaultDpiX);
    params_->SetDpiY(DefaultDpiY);
    RefreshAttached();
    return true;
}

void TKestovaIO::CloseAVIFile() {
    avi_.reset();
    aviFrames_ = 0;
}

TKVCapture* TKestovaIO::GetDirectShow() {
    // Created on first request and connected to the view attached at that moment; a later change
    // of view does not reconnect it.
    if (!capture_) capture_ = CreateCapture(view_);
    return capture_.get();
}

TKVAcquireProvider* TKestovaIO::AcquireProvider() {
    // While no provider is installed this stays null, so each call tries again.
    if (!acquire_) acquire_ = CreateAcquireProvider();
    return acquire_.get();
}

TKVTWainParams* TKestovaIO::GetTWainParams() {
    TKVAcquireProvider* source = AcquireProvider();
    return source ? source->ScannerSettings() : nullptr;
}

std::string TKestovaIO::AcquireErrorText() {
    TKVAcquireProvider* source = AcquireProvider();
    // When no provider is installed, the text explains that instead.
    return source ? source->LastErrorText() : "No scanner library is installed.";
}

bool TKestovaIO::SelectAcquireSource(int api) {
    TKVAcquireProvider* source = AcquireProvider();
    return source && source->SelectSource(api);
}

bool TKestovaIO::Acquire(int api) {
    // One acquisition at a time, marked before it is handed to a thread: a call while one runs
    // (from its events, from a window's event loop while the scanner's dialog shows or while the
    // page is read in the background) changes nothing.
    if (acquiring_.exchange(true)) return true;
    // Cleared here rather than on the thread, so that a stop asked for once this returned holds.
    AbortFlag = false;
    // AbandonAcquire clears the mark, fails the operation and finishes it.
    if (!CheckWorkBitmap()) return AbandonAcquire();
    // The source's dialog belongs to the caller's thread, which owns the windows; in the
    // background only the page is read.
    TKVPageReader read;
    try {
        read = BeginPage(api);
    } catch (...) {
        AbandonAcquire();
        throw;
    }
    // The reader is captured by copy, so it lives on with the thread.
    if (Dispatched(kvtkAcquire, [this, read] { FinishAcquire(read); })) return true;
    return FinishAcquire(read);
}

TKVPageReader TKestovaIO::BeginPage(int api) {
    TKVAcquireProvider* source = AcquireProvider();
    // With no provider, the reader is empty, and AcquirePage counts the acquisition as failed.
    if (!source) return {};
    if (api == 1) GetWia();  // its transfer reports through the component
    TKVPageReader read = source->BeginAcquire(api);
    // The scanner's own dialog had the keyboard focus.
    if (api == 0 && view_) view_->TakeFocusBack();
    return read;
}

bool TKestovaIO::FinishAcquire(const TKVPageReader& read) {
    bool acquired = false;
    try {
        // An exception clears the acquisition mark through AbandonAcquire before it is thrown on.
        acquired = AcquirePage(read);
    } catch (...) {
        AbandonAcquire();
        throw;
    }
    // Cleared before the finishing events, so that they may start the next acquisition.
    EndAcquire();
    DoFinishWork();
    return acquired;
}

bool TKestovaIO::AbandonAcquire() {
    EndAcquire();
    Fail();
    DoFinishWork();
    return false;
}

bool TKestovaIO::AcquirePage(const TKVPageReader& read) {
    TKVProgressRec progress = MakeProgress();
    TKVBitmap page;
    page.SetDitherMode(work_->DitherMode());  // the work bitmap takes it with the pixels
    // An empty reader, from a cancel or a source failure, counts as a page that did not arrive.
    const bool arrived = read && read(page, *params_, progress);
    if (!arrived) {
        Fail();
        RefreshAttached();
        return false;
    }
    // Stored and shown with its resolution, unless OnAcquireBitmap takes it: then the work
    // bitmap, and what shows it, stay as they were.
    TIOParamsVals* record = params_.get();
    DoAcquireBitmap(page, record);
    // AutoAdjustLoaded may fail after the page was taken, and then the acquisition reports false.
    return !AbortFlag;
}

void TKestovaIO::DoAcquireBitmap(TKVBitmap& bitmap, TIOParamsVals*& params) {
    // With no work bitmap the page is dropped and no event is raised.
    if (!CheckWorkBitmap()) return;
    bool handled = false;
    DoAcquireBitmapEvent(bitmap, handled);
    if (handled) return;
    // When a record is given, its scanned values go into the component's record. Afterwards the
    // caller's pointer names the component's record.
    if (params) KVTakeScannedParams(*params_, *params);
    params = params_.get();
    work_->Assign(&bitmap);
    AutoAdjustLoaded();
    RefreshAttached();
}

void TKestovaIO::DoAcquireBitmapEvent(TKVBitmap& bitmap, bool& handled) {
    if (OnAcquireBitmap) OnAcquireBitmap(this, bitmap, handled);
}

bool TKestovaIO::WiaProgress(int percent) {
    if (OnProgress) OnProgress(this, percent);
    // Returns false, which stops the transfer, once a stop has been requested.
    return !AbortFlag;
}

TKVWia* TKestovaIO::GetWia() {
    TKVAcquireProvider* source = AcquireProvider();
    // The device reports its progress through WiaProgress, so OnProgress and AbortFlag apply to
    // it.
    return source ? source->Wia(this, params_.get(), [this](int percent) { return WiaProgress(percent); }) : nullptr;
}

// --- Parameters preview

namespace {

// Guards the installed dialog, which may be replaced while previews run on another thread.
std::mutex previewsDialogLock;

// Installed during static initialisation, so it must exist before first use.
TKVPreviewsDialog& PreviewsDialog() {
    // A function-local static is built on its first call, so an installer running during another
    // file's static initialisation never meets an unbuilt object.
    static TKVPreviewsDialog dialog;
    return dialog;
}

}  // namespace

void SetPreviewsDialog(TKVPreviewsDialog dialog) {
    const std::lock_guard guard(previewsDialogLock);
    PreviewsDialog() = std::move(dialog);
}

void TKestovaIO::SetDitherMode(int mode) {
    // The mode is kept in the preview settings and also passed to the current work bitmap.
    TKVPreviewSettings::SetDitherMode(mode);
    if (work_) work_->SetDitherMode(mode);
}

// The handler goes first; if it does not handle the request, the built-in dialog needs a non-empty
// picture. That picture is converted in place to 24-bit unless it is already 24-bit or 1-bit.
bool TKestovaIO::DoPreviews(uint16_t pages) {
    bool handled = false;
    if (OnDoPreviews) OnDoPreviews(this, handled);
    if (handled) return true;
    if (!CheckWorkBitmap() || work_->IsEmpty()) return false;
    if (work_->GetPixelFormat() != kv24RGB && work_->GetPixelFormat() != kv1Bit) work_->ConvertPixelFormat(kv24RGB);
    TKVPreviewsDialog dialog;
    {
        const std::lock_guard guard(previewsDialogLock);
        // The dialog is copied under the lock and called outside it, so a long dialog does not
        // block installing another. With no dialog installed, the call returns false.
        dialog = PreviewsDialog();
    }
    const bool confirmed = dialog && dialog(*this, pages);
    // The picture is shown again whether or not the dialog was confirmed.
    RefreshAttached();
    return confirmed;
}
