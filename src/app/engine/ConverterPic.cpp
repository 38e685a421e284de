/*
 * Builds and describes the pictures of the engine's list, each a file or one frame of a file. Add
 * and AddFrame create a picture, give it a picture source (a new one, or one shared with earlier
 * pictures of the same file), copy the source's header into the public fields and append it to the
 * converter's Pics list. EnsureLoaded opens and decodes the picture into the converter's
 * input/output object and records it as CurrentPic, so a second call for the same picture does
 * nothing. The remaining methods build the names shown in the list, in error messages and in book
 * captions.
 */
#include "app/engine/ConverterPic.h"

#include <memory>

#include "app/engine/AppFolders.h"
#include "app/engine/Converter.h"
#include "tzlib/Errors.h"
#include "tzlib/FileHelpers.h"
#include "tzlib/TextFormats.h"

namespace {

// Display texts are cut to this many characters.
constexpr size_t MaxText = 255;

constexpr const char* ColorModeLabels[] = {
    "Black-and-white",     "4 colors (2 bits)",   "8 colors (3 bits)",   "16 colors (4 bits)",
    "32 colors (5 bits)",  "64 colors (6 bits)",  "128 colors (7 bits)", "256 colors (8 bits)",
    "65536 colors (16 bits)", "True color (24 bits)", "True color (48 bits)", "2 colors (1 bit)",
};
// The table is indexed by colour-mode code, so a mode added without a label stops the build.
static_assert(std::size(ColorModeLabels) == TwoColorsMode + 1);

// With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::string ColorModeText(int code) {
    // Out-of-range codes, such as -1 or 12, give an empty string.
    return code >= 0 && code < int(std::size(ColorModeLabels)) ? ColorModeLabels[code] : std::string();
}

std::string AskedPictureName(const std::string& fileName, int frameIndex) {
    // Frame index 0 gives "a.gif#1"; a negative index gives the file name alone.
    return frameIndex < 0 ? fileName : fileName + "#" + std::to_string(frameIndex + 1);
}

std::shared_ptr<TPictureSource> TConverterPic::ReadGifOf(const TConverter& converter, const std::string& fileName) {
    if (PicKindOfFile(fileName) != pkGif) return nullptr;
    // The search runs from the end and stops at the first match, so only the last picture of the
    // file counts; if its source has changed, the result is null and earlier pictures are not
    // tried.
    for (int i = converter.Pics.Count() - 1; i >= 0; --i) {
        const TConverterPic& pic = *converter.GetPic(i);
        if (pic.FileName == fileName) return pic.source_->Unchanged() ? pic.source_ : nullptr;
    }
    return nullptr;
}

TConverterPic* TConverterPic::Add(TConverter& converter, const std::string& fileName, int frameIndex) {
    std::unique_ptr<TConverterPic> pic(new TConverterPic(converter));
    // A reused source supplies the header without the file being opened again.
    if (std::shared_ptr<TPictureSource> read = ReadGifOf(converter, fileName)) {
        pic->FileName = fileName;
        pic->source_ = std::move(read);
        pic->TakeHeader();
    } else {
        pic->SetFileName(fileName);
    }
    // A negative index means no frame was asked for: frame 0 is used, but GetAskedName shows the
    // plain file name.
    pic->FrameIndex = frameIndex < 0 ? 0 : frameIndex;
    pic->frameNamed_ = frameIndex >= 0;
    // The unique_ptr deletes the picture if SetFileName or AddObject throws; once it has been
    // added, the list holds it and the pointer is released.
    converter.Pics.AddObject(pic->GetDisplayText(), pic.get());
    return pic.release();
}

TConverterPic* TConverterPic::AddFrame(const TConverterPic& of, int frameIndex) {
    std::unique_ptr<TConverterPic> pic(new TConverterPic(of.Converter));
    pic->FileName = of.FileName;
    pic->source_ = of.source_;
    pic->TakeHeader();
    pic->FrameIndex = frameIndex;
    pic->frameNamed_ = true;
    of.Converter.Pics.AddObject(pic->GetDisplayText(), pic.get());
    return pic.release();
}

void TConverterPic::SetFileName(const std::string& fileName) {
    FileName = fileName;
    source_ = std::make_shared<TPictureSource>(fileName);
    Kind = source_->Kind();
    // Only multi-frame kinds are opened here; other files are first opened by EnsureLoaded.
    if (Kind == pkTiff || Kind == pkGif || Kind == pkVideo) Open();
}

void TConverterPic::TakeHeader() {
    const TPictureHeader& header = source_->Header();
    Kind = source_->Kind();
    Width = header.Width;
    Height = header.Height;
    ColorMode = header.ColorMode;
    FrameCount = header.FrameCount;
    FrameStep = header.FrameStep;
}

void TConverterPic::Open() {
    source_->Open(Converter.IO(), FrameIndex);
    TakeHeader();
}

void TConverterPic::LoadFrame() {
    source_->Decode(Converter.IO(), FrameIndex, Converter.RunGifComposers());
    TakeHeader();
    // CurrentPic is set only after Decode returns, so a failed decode leaves the previous picture
    // marked as held.
    Converter.CurrentPic = this;
}

void TConverterPic::EnsureLoaded() {
    if (Converter.CurrentPic == this) return;
    Open();
    // A video's frames are read from the media Open opened; other files are decoded now.
    if (Kind == pkVideo) {
        LoadFrame();
        return;
    }
    try {
        LoadFrame();
    } catch (const std::exception& reason) {
        RaiseCantLoadImage(FileName, reason);
    }
}

void TConverterPic::SetFrameIndex(int index) {
    FrameIndex = index;
    frameNamed_ = true;
    const int at = GetIndex();
    // The list entry changes only when the display text shows a frame and the picture is in the
    // list.
    if (FrameCount > 1 && at >= 0) Converter.Pics.SetStrings(at, GetDisplayText());
}

std::string TConverterPic::GetShownFileName() const {
    // Files in the temporary folder are scanner pages, shown as "Scanner:" followed by the base
    // name.
    return IsInTempFolder(FileName) ? "Scanner:" + BaseName(FileName) : FileName;
}

std::string TConverterPic::GetDisplayText() const {
    // Unlike GetAskedName, this shows the frame whenever the file has several frames, whether or
    // not one was asked for.
    return LeftCharacters(AskedPictureName(GetShownFileName(), FrameCount > 1 ? FrameIndex : -1), MaxText);
}

std::string TConverterPic::GetAskedName() const { return AskedPictureName(GetShownFileName(), frameNamed_ ? FrameIndex : -1); }

std::string TConverterPic::GetCaptionName() const {
    std::string name = FileNameWithoutExt(FileName);
    // FrameIndex 2 gives "name #3".
    if (FrameCount > 1) name.append(" #").append(std::to_string(FrameIndex + 1));
    return name;
}

std::string TConverterPic::GetDateText() const { return DateToStr(GetFileDate(FileName)); }

int TConverterPic::GetIndex() const { return Converter.Pics.IndexOfObject(this); }
