/*
 * Implements the shared test helpers: a scratch folder made with mkdtemp and removed with its
 * tree, and shell commands run through popen whose output the qpdf, ImageMagick and exiftool
 * checks parse. It also holds file and text helpers and scope guards for environment variables and
 * the C locale. Pictures come back from ImageMagick as binary PPM, which ParsePpm turns into a
 * TRgbImage. TLocaleProvider first tries a locale as the system has it, and only then sets LOCPATH
 * through a TEnvironmentGuard that it keeps for its lifetime. Each locale lookup runs under a
 * TLocaleLookupLeakGuard.
 */
#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Exception.h"

TScratchFolder::TScratchFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string. It
    // creates the folder with owner-only access.
    std::string pattern = (std::filesystem::temp_directory_path() / "mordale-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
}

TScratchFolder::~TScratchFolder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Tests take write permission away from folders; give it back so that everything can go.
    for (auto it = fs::recursive_directory_iterator(folder_, ignored); !ignored && it != fs::end(it);
         it.increment(ignored))
        if (std::error_code unknown; it->symlink_status(unknown).type() == fs::file_type::directory)
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, unknown);
    fs::remove_all(folder_, ignored);
}

std::vector<std::string> TScratchFolder::Files() const {
    std::vector<std::string> names;
    // Keeps bare names without the folder, sorted so that tests can compare them with a fixed
    // list.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TCommandResult RunTool(const std::string& command, bool withErrors) {
    // Status -1 stays for a command that could not be started or did not exit normally, such as
    // one killed by a signal.
    TCommandResult result{-1, {}};
    // With withErrors, 2>&1 merges standard error into the captured output.
    FILE* pipe = ::popen((command + (withErrors ? " 2>&1" : "")).c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    // Single quotes stop all shell expansion, and each embedded quote closes the quoting, adds an
    // escaped quote and reopens it: the text it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Only Exception and its subclasses are caught; any other exception reaches the test.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Counts matches that do not overlap, since the search resumes after each match, so "aa"
    // occurs once in "aaa".
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) ++count;
    return count;
}

size_t OpensOf(const std::string& trace, const std::string& path) {
    size_t count = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (Contains(line, "open") && Contains(line, "\"" + path + "\"")) ++count;
    return count;
}

::testing::AssertionResult QpdfChecks(const std::string& path, const std::string& password) {
    // Quotes the password as one shell word, and passes no option at all when it is empty.
    const std::string option = password.empty() ? "" : " --password=" + Quoted(password);
    const TCommandResult result = RunTool("qpdf --check" + option + " " + Quoted(path));
    // Exit 0: no problems; 3: warnings only, which we count as damage too.
    if (result.status == 0 && Contains(result.output, "No syntax or stream encoding errors"))
        return ::testing::AssertionSuccess();
    // Fails with qpdf's own report attached unless it exited 0 and printed its clean-report line.
    return ::testing::AssertionFailure() << "qpdf --check " << path << " exited " << result.status << ":\n"
                                         << result.output;
}

TRgbImage ParsePpm(const std::string& data) {
    TRgbImage image;
    std::istringstream header(data);
    std::string magic;
    int maxValue = 0;
    // Reads the magic, width, height and maxval as whitespace-separated tokens.
    header >> magic >> image.width >> image.height >> maxValue;
    if (!header || magic != "P6" || maxValue != 255) return {};
    // Skips the single whitespace byte after maxval that ends the header; the pixel data starts
    // after it.
    const size_t start = size_t(header.tellg()) + 1;
    if (start > data.size()) return {};
    image.pixels.assign(data.begin() + long(start), data.end());
    // Requires exactly 3 bytes per pixel, so a 2 x 2 image needs 12. Any other size gives an empty
    // image.
    if (image.pixels.size() != size_t(image.width) * image.height * 3) return {};
    return image;
}

TRgbImage ReadPpm(const std::string& path) { return ParsePpm(ReadFile(path)); }

TRgbImage ReadWithImageMagick(const std::string& path) {
    // "[0]" selects the first frame and "ppm:-" writes binary PPM to standard output. Standard
    // error stays out of the captured data so it cannot corrupt it.
    const TCommandResult result = RunTool("convert " + Quoted(path + "[0]") + " -depth 8 ppm:-", false);
    return result.status == 0 ? ParsePpm(result.output) : TRgbImage{};
}

std::string CellLevels(const TRgbImage& image) {
    std::string text;
    // Starts at 3 and steps by 6 to sample the middle of each 6 x 6 cell: a 72-pixel width gives x
    // from 3 to 69, which is 12 cells.
    for (int y = 3; y < image.height; y += 6) {
        for (int x = 3; x < image.width; x += 6)
            for (int c = 0; c < 3; ++c) text += char('0' + image.At(x, y)[c] * 3 / 256);
        text += '\n';
    }
    return text;
}

int ExiftoolsTurn(const std::string& path) {
    const std::string shown = RunTool("exiftool -s3 -n -Orientation " + Quoted(path), false).output;
    // Accepts only exiftool's -s3 -n form, one digit from 1 to 8 and a newline. Anything else,
    // including a missing tag, counts as 1.
    return shown.size() == 2 && shown[0] >= '1' && shown[0] <= '8' && shown[1] == '\n' ? shown[0] - '0' : 1;
}

TRgbImage TurnedAsExiftoolReadsIt(const std::string& path) {
    // ImageMagick keeps the stored pixels unless told to turn them.
    static const char* const turns[] = {"", "", "-flop", "-rotate 180", "-flip", "-transpose", "-rotate 90",
                                        "-transverse", "-rotate 270"};
    // Indexes by the EXIF orientation, which ExiftoolsTurn always keeps between 1 and 8. Entry 0
    // is never used, and orientation 1 needs no turn.
    const std::string turn = turns[ExiftoolsTurn(path)];
    const TCommandResult result = RunTool("convert " + Quoted(path + "[0]") + " " + turn + " -depth 8 ppm:-", false);
    return result.status == 0 ? ParsePpm(result.output) : TRgbImage{};
}

int MakeMixedDisposalGif(const std::string& path, const std::string& previous) {
    const TCommandResult made = RunTool(
        "convert -size 72x54 xc:'rgb(10,20,30)' "
        "-dispose " + previous + " -page 72x54+12+6 -size 24x18 xc:red "
        "-dispose background -page +30+24 -size 30x24 xc:lime "
        "-dispose " + previous + " -page +6+30 "
        "\\( -size 36x18 xc:blue -fill white -draw 'rectangle 12,6 17,11' -transparent white \\) "
        "-dispose none -page +36+0 -size 18x18 xc:yellow "
        "-dispose background -page +0+0 -size 12x12 xc:magenta "
        "-dispose none -page +48+36 -size 24x18 xc:cyan -loop 0 " + Quoted(path));
    // A failed convert is reported to the running test, but the count is still returned.
    EXPECT_EQ(made.status, 0) << made.output;
    // Returns seven: the 72 x 54 background canvas and the six frames placed with -page after it.
    return 7;
}

std::vector<TDamagedExifPhoto> DamagedExifPhotos() {
    const std::string folder = std::string(MORDALE_FUZZ_REGRESSIONS) + "/jpeglayout/";
    // An orientation of eight values lying past the block; a TIFF header whose number is not 42;
    // an orientation beside a first entry of impossible size. Both the latter end with a second
    // block of another orientation.
    return {{folder + "exif-orientation-count8.jpg", 1},
            {folder + "exif-orientation-header-search.jpg", 8},
            {folder + "exif-orientation-bad-width-entry.jpg", 8}};
}

TEnvironmentGuard::TEnvironmentGuard(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // Leaves old_ empty when the variable was unset, so the destructor unsets it again rather than
    // setting it to an empty value.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

TEnvironmentGuard::~TEnvironmentGuard() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

namespace {

bool LocaleWorks(const std::string& name) {
    // Creates the locale and frees it at once, only to learn whether the name resolves, without
    // changing the process locale.
    const TLocaleLookupLeakGuard guard;
    const locale_t locale = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!locale) return false;
    ::freelocale(locale);
    return true;
}

}  // namespace

TLocaleProvider::TLocaleProvider(const std::string& name) {
    if (LocaleWorks(name)) {
        available_ = true;
        return;
    }
    // Sets LOCPATH only when the system lacks the locale, and the provider holds it for as long as
    // it lives.
    locPath_.emplace("LOCPATH", MORDALE_TEST_LOCALES);
    available_ = LocaleWorks(name);
}

// Copies the current locale name into old_ before switching, because the string that setlocale
// returns may be overwritten by its next call.
TCLocaleGuard::TCLocaleGuard(const std::string& name) : old_(std::setlocale(LC_ALL, nullptr)) {
    const TLocaleLookupLeakGuard guard;
    ok_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

TCLocaleGuard::~TCLocaleGuard() {
    const TLocaleLookupLeakGuard guard;
    // Restores the locale that was current when the guard was made, whether or not the switch
    // succeeded.
    std::setlocale(LC_ALL, old_.c_str());
}
