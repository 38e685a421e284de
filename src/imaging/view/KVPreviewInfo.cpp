/*
 * Builds the filter strings of the open and save dialogs from the format registry, looks up
 * entries in such a filter, and turns a picture's parameters into the texts of the preview's
 * information labels. A filter is a run of "Description|patterns" pairs joined by "|", so entry
 * i's description follows bar 2(i-1) and its patterns follow bar 2i-1. KVVideoDescription depends
 * on the entry layout KVOpenFilter builds: a common entry first, then all files, then one entry
 * per format. KVPreviewInfoTexts reads only the parameters it is given.
 */
#include "imaging/view/KVPreviewInfo.h"

#include <cctype>

#include "imaging/io/IOParamsVals.h"
#include "imaging/io/KVFileFormats.h"

namespace {

std::string Lowered(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "jpg" for "/a/b.JPG"; empty without one.
std::string LowerExtension(const std::string& fileName) {
    // When there is no "/", rfind gives npos and npos + 1 wraps to 0, so the whole name is used. A
    // dot in a folder name is thus never mistaken for an extension.
    const std::string name = fileName.substr(fileName.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Lowered(name.substr(dot + 1));
}

std::string Word(int id, TMsgLanguage language) { return KVGetMessageText(id, language); }

// "|Description (EXT1;EXT2)|*.ext1;*.ext2" for every format that can be read, or written.
std::string FormatEntries(bool writable, std::string* common) {
    std::string entries;
    // For Extensions "JPG;JPEG" this builds patterns "*.jpg;*.jpeg" and upper "JPG;JPEG". Formats
    // without the needed hook or without extensions are skipped.
    for (const TKVFileFormatEntry* format : GetFileFormats()) {
        const bool taken = writable ? format->WriteHook != nullptr : format->ReadHook != nullptr;
        if (!taken || format->Extensions.empty()) continue;
        std::string patterns, upper;
        size_t start = 0;
        // The "<=" lets the last extension, which has no ";" after it, be taken: find returns
        // npos, min clamps it to size, and start becomes size + 1, which ends the loop. Empty
        // pieces, as from ";;", are dropped.
        while (start <= format->Extensions.size()) {
            const size_t end = std::min(format->Extensions.find(';', start), format->Extensions.size());
            const std::string extension = format->Extensions.substr(start, end - start);
            if (!extension.empty()) {
                if (!patterns.empty()) patterns += ';', upper += ';';
                patterns += "*." + Lowered(extension);
                upper += extension;
            }
            start = end + 1;
        }
        entries += "|" + format->Description + " (" + upper + ")|" + patterns;
        if (!common) continue;
        if (!common->empty()) *common += ';';
        *common += patterns.substr(0, patterns.find(';'));
    }
    return entries;
}

}  // namespace

std::string KVOpenFilter(TMsgLanguage language) {
    std::string common;
    std::string entries = FormatEntries(false, &common);
    // The video patterns are appended by hand because they come from no registry entry.
    common += ";*.avi;*.mpg;*.wmv";
    entries += "|";
    entries += Word(125, language) + " (AVI)|*.avi|Mpeg (MPEG)|*.mpeg;*.mpg|Windows Media Video (WMV)|*.wmv";
    // The common entry comes first and the "*.*" entry second; KVVideoDescription starts its
    // search at entry 3 for that reason.
    return Word(131, language) + "|" + common + "|" + Word(132, language) + "|*.*" + entries;
}

std::string KVSaveFilter(TMsgLanguage language) {
    const std::string entries = FormatEntries(true, nullptr) + "|" + Word(125, language) + " (AVI)|*.avi";
    // FormatEntries starts each entry with "|", so the leading bar is dropped. The save filter has
    // no common or all-files entry.
    return entries.substr(1);
}

// Index 1 gives the patterns after the first bar, index 2 those after the third. Out of range, or
// an index below 1, gives an empty string.
std::string KVFilterPatterns(const std::string& filter, int index) {
    if (index < 1) return {};
    size_t start = 0;
    // Entry i's patterns follow the (2i - 1)th "|".
    for (int bars = 0; bars < 2 * index - 1; ++bars) {
        start = filter.find('|', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    return filter.substr(start, filter.find('|', start) - start);
}

std::string KVFirstExtension(const std::string& patterns) {
    const std::string first = patterns.substr(0, patterns.find(';'));
    const size_t dot = first.find('.');
    // "*.jpg;*.jpeg" gives ".jpg", keeping the dot. "*.*" gives empty because a "*" follows the
    // dot, and a pattern without a dot gives empty too.
    return dot == std::string::npos || first.find('*', dot) != std::string::npos ? std::string() : first.substr(dot);
}

bool KVIsVideoFile(const std::string& fileName) {
    const TKVFileFormatEntry* entry = GetFileFormatByExt(LowerExtension(fileName));
    // An extension the registry does not know is also treated as a video.
    return !entry || entry->FileType == kvftNone || entry->FileType == kvftAVI;
}

std::string KVVideoDescription(const std::string& fileName, TMsgLanguage language) {
    const std::string extension = LowerExtension(fileName);
    if (extension.empty() || !KVIsVideoFile(fileName)) return {};
    const std::string filter = KVOpenFilter(language);
    const std::string pattern = ";*." + extension + ";";
    // The entries after the common one and "All Files".
    for (int index = 3; !KVFilterPatterns(filter, index).empty(); ++index) {
        if ((std::string(";") + KVFilterPatterns(filter, index) + ";").find(pattern) == std::string::npos) continue;
        size_t start = 0;
        // Entry index's description starts after bar 2(index - 1).
        for (int bars = 0; bars < 2 * (index - 1); ++bars) start = filter.find('|', start) + 1;
        return filter.substr(start, filter.find('|', start) - start);
    }
    return {};
}

std::string KVByteSizeText(int64_t bytes) {
    // Kilobytes are truncated: 1536 gives "1 KB", and 1000 gives "1000 byte".
    return bytes >= 1024 ? std::to_string(bytes / 1024) + " KB" : std::to_string(bytes) + " byte";
}

TKVPreviewInfo KVPreviewInfoTexts(const TIOParamsVals& params, int64_t fileSize, int frameCount,
                                  TMsgLanguage language) {
    // A JPEG preview may have been decoded reduced: the file's own size counts.
    const bool jpeg = params.FileType == kvftJPEG && params.JpegFrameWidth > 0;
    const int64_t width = jpeg ? params.JpegFrameWidth : params.Width;
    const int64_t height = jpeg ? params.JpegFrameHeight : params.Height;
    TKVPreviewInfo info;
    info.pic1 = std::to_string(width) + " x " + std::to_string(height) + " pixel";
    if (frameCount > 1) info.pic1 += " , " + std::to_string(frameCount) + " frames";
    const int bits = params.SamplesPerPixel * params.BitsPerSample;
    std::string colours;
    // Four 8-bit samples are reported as 16777216 rather than 2^32. Three 16-bit samples are
    // written as "2^48" instead of the full number.
    if (params.SamplesPerPixel == 4 && params.BitsPerSample == 8)
        colours = "16777216";
    else if (params.SamplesPerPixel == 3 && params.BitsPerSample == 16)
        colours = "2^48";
    else if (bits < 63)
        colours = std::to_string(int64_t(1) << bits);
    else
        colours = "2^" + std::to_string(bits);
    info.pic2 = colours + " " + Word(58, language) + " (" + std::to_string(bits) + " bit)";
    info.pic3 = std::to_string(params.DpiX()) + " x " + std::to_string(params.DpiY()) + " dpi";
    // Memory is counted at 1 bit per pixel for bilevel pictures and 24 for all others, with each
    // row padded to 4 bytes. For example, 100 x 50 at 24 bits gives (2400 + 31) / 32 = 75 words,
    // or 300 bytes per row, so 15000 bytes, shown as "14 KB".
    const int memoryBits = params.SamplesPerPixel == 1 && params.BitsPerSample == 1 ? 1 : 24;
    const int64_t memory = height * (((width * memoryBits + 31) / 32) * 4);
    info.info2 = Word(126, language) + ": " + KVByteSizeText(fileSize) + "   " + Word(127, language) + ": " +
                 KVByteSizeText(memory);
    info.info1 = IOParamsDescription(params);
    return info;
}
