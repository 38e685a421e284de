/*
 * Keeps a registry-like tree of keys in memory and in one text file, each key holding ordered
 * name/value strings. keys_ stores each key under its folded, normalised path, so lookups ignore
 * ASCII case and stray separators while each key keeps the spelling it was created with. A key's
 * values keep the order in which they were first written, and valueIndex maps each folded name to
 * its place. The constructor loads and parses the file and records in loadProblem_ why it could
 * not be used as it was. Save then moves that file aside before writing the whole tree.
 */
#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "Exception.h"
#include "Files.h"
#include "Paths.h"

// The file holds "[key\path]" lines, each followed by its "name=value" lines; an empty name is the
// key's default value. Key components, names and values are percent-escaped where a raw character
// would be misread: "%", control characters (so CR and LF), blanks at either end, and in names "="
// and "[". Loading keeps the complete, well-formed lines and skips the rest, so a damaged file
// loses only what is damaged; a last line without its line feed (an edit by hand) counts. A file
// with NUL bytes (binary, never written by us), beyond the size cap, unreadable or empty reads as
// empty; such a file, and one with lines that were skipped, is moved aside, not overwritten, by
// the next save.

namespace {

constexpr char Separator = '\\';
// 16 MiB; reading stops once the text grows past this.
constexpr size_t MaxFileSize = 16 << 20;
// The names a bad file may take: .bad, then .bad2 up to .bad9.
constexpr int MaxKeptFiles = 9;
constexpr const char* NotSaved = "The settings were not saved: ";

// Only ASCII letters fold, without the locale, so other bytes, such as those of UTF-8 text,
// compare exactly.
char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Empty components are dropped, so "\a\\b\" gives "a" and "b", and a key of separators alone gives
// none, which is the root.
std::vector<std::string> Components(const std::string& key) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = key.find(Separator, start);
        std::string part = key.substr(start, end - start);
        if (!part.empty()) parts.push_back(std::move(part));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string Escape(const std::string& s, const char* alsoEscaped) {
    constexpr char HexDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A blank is escaped only as the first or last character, so "a b" stays as it is while "
        // a" becomes "%20a".
        const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == s.size());
        if (c < 0x20 || c == 0x7F || c == '%' || edgeBlank || std::strchr(alsoEscaped, c)) {
            out += '%';
            out += HexDigits[c >> 4];
            // Each escaped byte becomes "%" followed by two uppercase hexadecimal digits of its
            // value, so "%" itself becomes "%25".
            out += HexDigits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // A "%" needs two more characters after it, so "ab%4" is refused.
        if (i + 2 >= s.size()) return std::nullopt;
        const int high = HexValue(s[i + 1]), low = HexValue(s[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Both digit cases are accepted, so "%3d" and "%3D" decode to the same byte.
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

std::string ParentOf(const std::string& foldedPath) {
    // A top-level key such as "a" has the empty path, the root, as its parent.
    const size_t separator = foldedPath.rfind(Separator);
    return separator == std::string::npos ? std::string() : foldedPath.substr(0, separator);
}

// With no separator, rfind's npos plus one wraps to 0 and the whole path is returned.
std::string LastComponent(const std::string& path) { return path.substr(path.rfind(Separator) + 1); }

}  // namespace

TSettingsStore::TSettingsStore(std::string fileName, std::string looseKey)
    : fileName_(std::move(fileName)), looseKey_(std::move(looseKey)) {
    // The file is read at construction. A load problem does not throw; it is kept for the next
    // Save.
    Load();
}

std::string TSettingsStore::BadFileName() const {
    for (int number = 1; number <= MaxKeptFiles; ++number) {
        const std::string name = fileName_ + ".bad" + (number == 1 ? std::string() : std::to_string(number));
        struct stat info;
        // lstat is used, so even a dangling symbolic link takes its number. Only a name that
        // surely does not exist is free, and any other error skips that number too. The result is
        // empty when all nine are taken.
        if (::lstat(name.c_str(), &info) != 0 && errno == ENOENT) return name;
    }
    return {};
}

std::string TSettingsStore::Fold(const std::string& key) {
    std::string folded = key;
    std::ranges::transform(folded, folded.begin(), FoldChar);
    return folded;
}

std::string TSettingsStore::Normalize(const std::string& key) {
    std::string path;
    for (const std::string& part : Components(key)) {
        if (!path.empty()) path += Separator;
        path += part;
    }
    return path;
}

const std::string* TSettingsStore::FindValue(const Key& key, const std::string& name) {
    const auto it = key.valueIndex.find(Fold(name));
    // valueIndex maps the folded name to the value's place in values, which keeps the name as it
    // was first written.
    return it == key.valueIndex.end() ? nullptr : &key.values[it->second].second;
}

void TSettingsStore::SetValue(Key& key, const std::string& name, const std::string& value) {
    // A new name goes to the end. An existing one, whatever its case now, keeps its place and
    // first spelling and only gets the new value.
    const auto [it, added] = key.valueIndex.try_emplace(Fold(name), key.values.size());
    if (added)
        key.values.emplace_back(name, value);
    else
        key.values[it->second].second = value;
}

const TSettingsStore::Key* TSettingsStore::FindKey(const std::string& key) const {
    auto it = keys_.find(Fold(Normalize(key)));
    return it == keys_.end() ? nullptr : &it->second;
}

// Creates the key and its missing parents; existing ones keep the case they were written in.
TSettingsStore::Key& TSettingsStore::EnsureKey(const std::string& key) {
    const std::vector<std::string> parts = Components(key);
    // The root key has the empty path.
    if (parts.empty()) return keys_.try_emplace("", Key{.path = ""}).first->second;
    Key* current = nullptr;
    for (const std::string& part : parts) {
        const std::string path = current ? current->path + Separator + part : part;
        // try_emplace leaves an existing key untouched. Creating "A\B" after "a" therefore yields
        // the entries "a", spelt "a", and "a\b", spelt "a\B".
        current = &keys_.try_emplace(Fold(path), Key{.path = path}).first->second;
    }
    return *current;
}

// The root always exists, even before anything is stored in it.
bool TSettingsStore::KeyExists(const std::string& key) const { return Normalize(key).empty() || FindKey(key); }

void TSettingsStore::CreateKey(const std::string& key) { EnsureKey(key); }

bool TSettingsStore::DeleteKey(const std::string& key) {
    const std::string folded = Fold(Normalize(key));
    // The root holds everything and, as in the registry, cannot be deleted.
    if (folded.empty() || !keys_.erase(folded)) return false;
    // The separator in the prefix keeps deleting "a\b" from also removing "a\bc".
    const std::string prefix = folded + Separator;
    std::erase_if(keys_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    return true;
}

std::vector<std::string> TSettingsStore::KeyNames(const std::string& key) const {
    const std::string folded = Fold(Normalize(key));
    std::vector<std::string> names;
    for (const auto& [foldedPath, entry] : keys_)
        if (!foldedPath.empty() && ParentOf(foldedPath) == folded) names.push_back(LastComponent(entry.path));
    return names;
}

bool TSettingsStore::ValueExists(const std::string& key, const std::string& name) const {
    return ReadString(key, name).has_value();
}

std::optional<std::string> TSettingsStore::ReadString(const std::string& key, const std::string& name) const {
    const Key* entry = FindKey(key);
    const std::string* value = entry ? FindValue(*entry, name) : nullptr;
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

void TSettingsStore::WriteString(const std::string& key, const std::string& name, const std::string& value) {
    SetValue(EnsureKey(key), name, value);
}

bool TSettingsStore::DeleteValue(const std::string& key, const std::string& name) {
    auto it = keys_.find(Fold(Normalize(key)));
    if (it == keys_.end()) return false;
    Key& entry = it->second;
    const auto found = entry.valueIndex.find(Fold(name));
    if (found == entry.valueIndex.end()) return false;
    const size_t place = found->second;
    entry.values.erase(entry.values.begin() + static_cast<std::ptrdiff_t>(place));
    entry.valueIndex.erase(found);
    // The values after the deleted one move down by one, so their indexes shrink to match:
    // deleting place 1 of three turns index 2 into 1.
    for (auto& [folded, index] : entry.valueIndex)
        if (index > place) --index;
    return true;
}

std::vector<std::string> TSettingsStore::ValueNames(const std::string& key) const {
    std::vector<std::string> names;
    if (const Key* entry = FindKey(key))
        for (const auto& value : entry->values) names.push_back(value.first);
    return names;
}

void TSettingsStore::Load() {
    // Non-blocking, so that a pipe in the file's place cannot hold the program.
    const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A missing file is no problem: the store starts empty and the next save creates the file.
    if (fd < 0) {
        if (errno != ENOENT) loadProblem_ = std::strerror(errno);
        return;
    }
    struct stat info;
    // A directory or device in the file's place is refused, so the next save moves it aside.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        loadProblem_ = "not a regular file";
        ::close(fd);
        return;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) loadProblem_ = std::strerror(errno);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        // The cap is checked after each 64 KiB chunk, so at most one chunk beyond it is read
        // before stopping.
        if (text.size() > MaxFileSize) {
            loadProblem_ = "larger than " + std::to_string(MaxFileSize >> 20) + " MiB";
            break;
        }
    }
    ::close(fd);
    // The byte-order mark some editors put first is no part of the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // Any problem found while reading leaves the text unparsed, so the store stays empty.
    if (loadProblem_.empty() && text.find('\0') != std::string::npos) loadProblem_ = "not a text file";
    if (loadProblem_.empty()) Parse(text);
}

void TSettingsStore::Parse(const std::string& text) {
    // A file of only blanks and line ends counts as empty.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        loadProblem_ = "empty";
        return;
    }
    Key* current = nullptr;
    bool keyLineSeen = false, looseValues = false;
    size_t lineNumber = 0, firstSkipped = 0;
    const auto skip = [&] {
        if (firstSkipped == 0) firstSkipped = lineNumber;
    };
    for (size_t start = 0; start < text.size();) {
        const size_t newline = text.find('\n', start);
        const size_t end = newline == std::string::npos ? text.size() : newline;
        std::string_view line(text.data() + start, end - start);
        // Moves past the line feed; a last line without one ends at the text's end, and the loop
        // then stops.
        start = end + 1;
        ++lineNumber;
        // Lines ended with CR LF lose the CR.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Blank lines separate keys and do not count as skipped.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (line.starts_with('[')) {
            keyLineSeen = true;
            // Values after a bad key line have no key, so they are skipped rather than added to
            // the previous key.
            current = nullptr;
            if (!line.ends_with(']') || line.size() < 2) {
                skip();
                continue;
            }
            std::string path;
            bool wellFormed = true;
            // The text between the brackets is split at separators first and each part unescaped
            // after. One bad escape rejects the whole line, and "[]" names the root.
            for (const std::string& part : Components(std::string(line.substr(1, line.size() - 2)))) {
                const auto component = Unescape(part);
                wellFormed = wellFormed && component.has_value();
                if (wellFormed) path += Separator + *component;
            }
            if (wellFormed)
                current = &EnsureKey(path);
            else
                skip();
            continue;
        }
        const size_t equals = line.find('=');
        // Lines with "=" that come before any key line go to looseKey_ when one is given; after
        // the first key line, such lines are skipped.
        if (!current && !keyLineSeen && !looseKey_.empty() && equals != std::string_view::npos) {
            current = &EnsureKey(looseKey_);
            looseValues = true;
        }
        // A value line needs a current key and an "=". The first "=" ends the name, and both the
        // name and the value must unescape.
        const auto name = current && equals != std::string_view::npos ? Unescape(line.substr(0, equals)) : std::nullopt;
        const auto value = name ? Unescape(line.substr(equals + 1)) : std::nullopt;
        if (value)
            SetValue(*current, *name, *value);
        else
            skip();
    }
    // Loose values are kept but still mark the file to be moved aside, so the next save rewrites
    // it with a proper key line. For skipped lines, only the first one's number is reported.
    if (looseValues)
        loadProblem_ = "its values have no [" + Escape(looseKey_, "") + "] line before them";
    else if (firstSkipped > 0)
        loadProblem_ = "line " + std::to_string(firstSkipped) + " cannot be read";
}

// The settings that could not be read stay in the bad file for the user to recover.
void TSettingsStore::MoveBadFileAside() {
    const std::string kept = BadFileName();
    const std::string cannot = NotSaved + fileName_ + " cannot be used as it is (" + loadProblem_ + ") and cannot be kept";
    if (kept.empty())
        throw EWriteError(cannot + " aside, since " + fileName_ + ".bad to " + fileName_ + ".bad" +
                          std::to_string(MaxKeptFiles) + " all exist.");
    // A file already gone needs no moving. Any other failure throws, and nothing is written.
    if (::rename(fileName_.c_str(), kept.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        throw EWriteError(cannot + " as " + kept + " (" + std::strerror(error) + ").", error);
    }
    // Once the file is moved aside, later saves overwrite it normally.
    loadProblem_.clear();
}

void TSettingsStore::Save() {
    // A key without values needs no line of its own when a sub-key's line brings it back.
    std::set<std::string> parents;
    for (const auto& [foldedPath, entry] : keys_)
        if (!foldedPath.empty()) parents.insert(ParentOf(foldedPath));
    std::string text;
    for (const auto& [foldedPath, entry] : keys_) {
        // A key without values is left out only when a sub-key's line recreates it on loading; a
        // key with neither values nor sub-keys still gets its own line. The root is written as
        // "[]" when it has values or no top-level key follows.
        if (entry.values.empty() && parents.contains(foldedPath)) continue;
        std::string header;
        for (const std::string& part : Components(entry.path)) {
            if (!header.empty()) header += Separator;
            // Path components are escaped one by one, so the separators between them stay raw.
            header += Escape(part, "");
        }
        text += "[" + header + "]\n";
        // In names, "=" would end the name early and a leading "[" would read as a key line, so
        // both are escaped; values may hold them as they are.
        for (const auto& [name, value] : entry.values) text += Escape(name, "=[") + "=" + Escape(value, "") + "\n";
        text += "\n";
    }

    try {
        const size_t slash = fileName_.rfind('/');
        // The file's directory is created first; a file whose only slash is the first character
        // needs none.
        if (slash != std::string::npos && slash > 0) ForceDirectories(fileName_.substr(0, slash));
    } catch (const Exception& error) {
        throw EWriteError(NotSaved + fileName_ + " cannot be written (" + error.Message() + ").");
    }
    // The bad file goes aside before the new one is written, so it is never replaced.
    if (!loadProblem_.empty()) MoveBadFileAside();
    try {
        TAtomicFile file(fileName_);
        file.Stream().WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        file.Commit();
    } catch (const EStreamError& error) {
        // The system's reason alone: the failing call may name the hidden file written first.
        const std::string reason = error.SystemError ? std::strerror(error.SystemError) : error.Message();
        throw EWriteError(NotSaved + fileName_ + " cannot be written (" + reason + ").", error.SystemError);
    }
}

std::string AppSettingsFileName() { return ConfigHome() + "/Brelvant/mordale.conf"; }
