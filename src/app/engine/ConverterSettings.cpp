/*
 * Reads and writes the engine's settings as string values under one settings key. LoadSettings
 * checks each value and keeps the field's current value when the stored text is empty or unusable.
 * It warns once about a settings file that cannot be used and once about each unusable caption
 * font. SaveSettings writes every setting back, replacing a paper name the writer does not know
 * and writing the custom sides only with the custom paper. Fonts travel as
 * "name,size,colour[,style...]" text through FontToText and ReadFontText.
 */
#include "app/engine/ConverterSettings.h"

#include <array>
#include <string_view>

#include "app/engine/AppFolders.h"
#include "app/engine/Converter.h"
#include "pdf/PdfKalmora.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "tzlib/FileHelpers.h"
#include "tzlib/Errors.h"
#include "tzlib/Registry.h"
#include "tzlib/TextFormats.h"

namespace {

// Read values and font texts are cut to this many characters.
constexpr size_t MaxValue = 255;
// The index equals the enum value, which SaveSettings relies on when it picks the name.
constexpr std::string_view ModeNames[] = {"Single", "Book"};
constexpr std::string_view OrientationNames[] = {"Portrait", "Landscape"};
// Only these counts are accepted; any other text leaves PicsPerPage unchanged.
constexpr std::string_view PicsPerPageTexts[] = {"1", "2", "4", "6", "8", "12", "24"};

struct TStyleName {
    TFontStyle style;
    const char* name;
};
constexpr TStyleName StyleNames[] = {
    {fsBold, "Bold"}, {fsItalic, "Italic"}, {fsUnderline, "Underline"}, {fsStrikeOut, "StrikeOut"}};

// The number in the text, or nothing for text that is no number.
std::optional<int> IntegerOf(const std::string& text) {
    try {
        return ParseInteger(text, true);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void ReadMargin(const std::string& text, int& margin) {
    // Empty, non-numeric or negative text keeps the margin: "-5" is ignored, while "150" sets 15
    // mm.
    const std::optional<int> value = text.empty() ? std::nullopt : IntegerOf(text);
    if (value && *value >= 0) margin = *value;
}

void ReadCaptionPos(const std::string& text, TCaptionPos& pos) {
    const std::optional<int> value = text.empty() ? std::nullopt : IntegerOf(text);
    // Only 0 to 2 are taken, so "3" keeps the current position.
    if (value && *value >= cpAbove && *value <= cpHidden) pos = static_cast<TCaptionPos>(*value);
}

// Index in the table, or -1 when the text is empty or not in it.
int TableIndex(const std::string& text, std::span<const std::string_view> table) {
    return text.empty() ? -1 : IndexOfText(text, table);
}

bool IsPaperName(const std::string& name) {
    // The search starts at 1, so entry 0 of PaperSizes never matches.
    for (int i = 1; i < PaperSizeCount; ++i)
        if (SameText(name, PaperSizes[i].name)) return true;
    return false;
}

bool HasValidCustomPaper(const TConverter& c) {
    return c.HasCustomPaper() && IsPaperSide(c.CustomPaperWidth) && IsPaperSide(c.CustomPaperHeight);
}

// A custom paper counts only with both of its sides within the page limits.
void ReadCustomPaper(const std::string& width, const std::string& height, TConverter& c) {
    // Both sides must parse and lie in 11 to 50800; otherwise the paper and both sides are left as
    // they were.
    const std::optional<int> w = width.empty() ? std::nullopt : IntegerOf(width);
    const std::optional<int> h = height.empty() ? std::nullopt : IntegerOf(height);
    if (!w || !h || !IsPaperSide(*w) || !IsPaperSide(*h)) return;
    c.PaperSizeName = CustomPaperName;
    c.CustomPaperWidth = *w;
    c.CustomPaperHeight = *h;
}

std::string ColorText(TColor color) {
    std::string ident;
    // A named colour is stored without its two-character prefix, which ColorOfText adds back.
    return ColorToIdent(color, ident) ? ident.substr(2) : ColorToString(color);
}

std::optional<TColor> ColorOfText(const std::string& text) {
    TColor color;
    // A named colour is tried first, then only '$' text is parsed as a number: "Red" can match,
    // "123" gives nothing.
    if (IdentToColor("cl" + text, color)) return color;
    if (!text.starts_with('$')) return std::nullopt;
    try {
        return StringToColor(text);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

constexpr unsigned WarningIcon = 0x30;

// The key depends on the executable's name without extension, so differently named executables
// read different keys.
std::string ProgramKey() { return "Software\\Brelvant\\" + FileNameWithoutExt(ExecutablePath()); }

// The user learns where the old file goes before anything replaces it.
void TellKeptSettingsFile(const TRegistry& registry) {
    const TSettingsStore& store = registry.Store();
    if (store.LoadProblem().empty() || SilentMode) return;
    // When the current path holds no values, the message says defaults are used.
    const bool nothingRead = store.ValueNames(registry.CurrentPath()).empty();
    const std::string kept = store.BadFileName();
    // An empty kept name means the file could not be set aside, and the message says nothing will
    // be saved.
    ShowMessageBox("The settings file " + store.FileName() + " cannot be used as it is (" + store.LoadProblem() + ").\n" +
                       (kept.empty() ? std::string("It cannot be kept aside, so the settings will not be saved.")
                                     : "It is kept as " + kept + ".") +
                       (nothingRead ? " The default settings are used." : " The settings it holds are used."),
                   WarningIcon);
}

// A caption font the file holds but the program cannot use is named once, with the font used
// instead: the next save writes that one.
void ReadCaptionFont(const TRegistry& registry, const char* name, const std::string& text, TFont& font) {
    // ReadFontText leaves the font untouched on a problem, so the message names the font already
    // in place.
    const std::string problem = ReadFontText(text, font);
    if (problem.empty() || SilentMode) return;
    ShowMessageBox("The settings file " + registry.Store().FileName() + " holds " + name + "=" + text +
                       ", which cannot be used (" + problem + ").\n" + FontToText(font) + " is used instead.",
                   WarningIcon);
}

}  // namespace

std::unique_ptr<TRegistry> OpenSettingsKey() {
    const std::string key = ProgramKey();
    auto registry = std::make_unique<TRegistry>(AppSettingsFileName(), TRootKey::HKEY_LOCAL_MACHINE, key);
    registry->OpenKey(key, true);
    return registry;
}

std::string FontToText(const TFont& font) {
    // A bold black Arial at 10 points gives "Arial,10,Black,Bold", cut to 255 characters.
    std::string text = font.Name + "," + std::to_string(font.Size) + "," + ColorText(font.Color);
    for (const TStyleName& style : StyleNames)
        if (font.Style & style.style) text += std::string(",") + style.name;
    return LeftCharacters(text, MaxValue);
}

std::string ReadFontText(const std::string& text, TFont& font) {
    TStringList parts;
    SplitText(text, ',', parts);
    // Working on a copy means a rejected text returns before the font changes; styles restart
    // empty, so only listed styles apply.
    TFont read = font;
    read.Style = 0;
    // With fewer than three parts, the name, size and colour stay and the styles end up cleared.
    if (parts.Count() >= 3) {
        const std::optional<int> size = IntegerOf(parts.Strings(1));
        const std::optional<TColor> color = ColorOfText(parts.Strings(2));
        // Checks run in the order name, size, colour; only the first failure is reported.
        if (parts.Strings(0).empty()) return "it names no font";
        if (!size || *size < MinCaptionPoints || *size > MaxCaptionPoints)
            return "a caption's size is from " + std::to_string(MinCaptionPoints) + " to " +
                   std::to_string(MaxCaptionPoints) + " points";
        if (!color) return "its colour is not one the program knows";
        read.Name = parts.Strings(0);
        read.Size = *size;
        read.Color = *color;
    }
    // Style words are matched with SameText; unknown words are ignored.
    for (int i = 3; i < parts.Count(); ++i)
        for (const TStyleName& style : StyleNames)
            if (SameText(parts.Strings(i), style.name)) read.Style |= style.style;
    font = read;
    return {};
}

void LoadSettings(TConverter& c) {
    const std::unique_ptr<TRegistry> registry = OpenSettingsKey();
    // The warning about the file comes before any value is read.
    TellKeptSettingsFile(*registry);
    const auto read = [&](const char* name) { return LeftCharacters(registry->ReadString(name), MaxValue); };

    if (const std::string author = read("Author"); !author.empty()) c.SetAuthor(author);
    ReadMargin(read("BottomMargin"), c.BottomMargin);
    ReadMargin(read("LeftMargin"), c.LeftMargin);
    ReadMargin(read("RightMargin"), c.RightMargin);
    ReadMargin(read("TopMargin"), c.TopMargin);
    const std::string unit = read("LengthUnit");
    // An empty value or "CM" in any case means metric; any other text means inches.
    c.Metric = unit.empty() || SameText(unit, "CM");
    if (const int mode = TableIndex(read("Mode"), ModeNames); mode >= 0) c.Mode = static_cast<TConvertMode>(mode);
    if (const int orientation = TableIndex(read("Orientation"), OrientationNames); orientation >= 0)
        c.Orientation = static_cast<TBookOrientation>(orientation);
    if (const std::string overwrite = read("Overwrite"); !overwrite.empty())
        c.Overwrite = ParseBoolean(overwrite, false, false);
    // A known paper is stored with the case it has in the file; the custom paper counts only when
    // its stored sides are valid.
    if (const std::string paper = read("PaperSizeName"); IsPaperName(paper))
        c.PaperSizeName = paper;
    else if (paper == CustomPaperName)
        ReadCustomPaper(read("CustomPaperWidth"), read("CustomPaperHeight"), c);
    ReadCaptionFont(*registry, "PicDatesFont", read("PicDatesFont"), c.PicDatesFont);
    ReadCaptionPos(read("PicDatesPos"), c.PicDatesPos);
    ReadCaptionFont(*registry, "PicNamesFont", read("PicNamesFont"), c.PicNamesFont);
    ReadCaptionPos(read("PicNamesPos"), c.PicNamesPos);
    // A folder that no longer exists leaves PicDirectory, which is not part of the converter,
    // unchanged.
    if (const std::string folder = read("PicDirectory"); !folder.empty() && FolderExists(folder)) PicDirectory = folder;
    if (const std::string resolution = read("PicResolution"); !resolution.empty()) {
        const std::optional<int> dpi = IntegerOf(resolution);
        // Empty text keeps the resolution; non-numeric or non-positive text resets it to 96.
        c.PicResolution = dpi && *dpi > 0 ? *dpi : 96;
    }
    if (const int perPage = TableIndex(read("PicsPerPage"), PicsPerPageTexts); perPage >= 0)
        c.PicsPerPage = static_cast<uint8_t>(std::stoi(std::string(PicsPerPageTexts[perPage])));
}

void SaveSettings(TConverter& c) {
    const std::unique_ptr<TRegistry> registry = OpenSettingsKey();
    registry->WriteString("Author", c.GetAuthor());
    registry->WriteString("BottomMargin", std::to_string(c.BottomMargin));
    registry->WriteString("LeftMargin", std::to_string(c.LeftMargin));
    registry->WriteString("RightMargin", std::to_string(c.RightMargin));
    registry->WriteString("TopMargin", std::to_string(c.TopMargin));
    registry->WriteString("ExeFileName", ExecutablePath());
    registry->WriteString("LengthUnit", c.Metric ? "Cm" : "Inch");
    // Book mode writes "Book"; every other mode writes "Single".
    registry->WriteString("Mode", std::string(ModeNames[c.Mode == cmBook]));
    registry->WriteString("Orientation", std::string(OrientationNames[c.Orientation == boLandscape]));
    // Only the writer's own paper names and a custom paper of a valid size reach the file. The
    // custom paper's sides are written with it alone and read only when it is the paper.
    if (HasValidCustomPaper(c)) {
        registry->WriteString("PaperSizeName", CustomPaperName);
        registry->WriteString("CustomPaperWidth", std::to_string(c.CustomPaperWidth));
        registry->WriteString("CustomPaperHeight", std::to_string(c.CustomPaperHeight));
    } else {
        // An unknown paper name is replaced by the locale's default rather than written as it is.
        registry->WriteString("PaperSizeName", IsPaperName(c.PaperSizeName) ? c.PaperSizeName : DefaultPaperSizeName());
    }
    registry->WriteString("PicDatesFont", FontToText(c.PicDatesFont));
    registry->WriteString("PicDatesPos", std::to_string(c.PicDatesPos));
    registry->WriteString("PicDirectory", RemoveBackslash(PicDirectory));
    registry->WriteString("PicNamesFont", FontToText(c.PicNamesFont));
    registry->WriteString("PicNamesPos", std::to_string(c.PicNamesPos));
    registry->WriteString("PicResolution", std::to_string(c.PicResolution));
    registry->WriteString("PicsPerPage", std::to_string(c.PicsPerPage));
    // Written as 1 or 0 for ParseBoolean to read back.
    registry->WriteString("Overwrite", IntToShortStr(c.Overwrite ? 1 : 0));
    registry->CloseKey();
}
