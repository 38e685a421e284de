/*
 * Implements the platform's streams and string list. TStream's generic Size, ReadBuffer,
 * WriteBuffer and CopyFrom are built only on the virtual Read, Write and Seek, which TFileStream
 * supplies over a POSIX file descriptor and TMemoryStream over a byte vector. TMemoryStream and
 * TStringList load through a TFileStream and save through a TAtomicFile that is committed only
 * after the whole write has returned. TStringList keeps text and object pairs, optionally sorted,
 * searched by binary search under a duplicates policy, and compared with or without letter case.
 */
#include "Classes.h"

#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

// Measures by seeking to the end and then back to the remembered offset: at position 10 of a
// 100-byte stream it returns 100 and leaves the position at 10.
int64_t TStream::Size() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

// A short read or write becomes an exception here, so callers of the buffer forms never see a
// partial transfer; a count of zero or less does nothing.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A count of 0 means the whole source from its start; any other count copies from the source's
    // current position.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // The buffer is capped at 1 MiB, so a 3 MiB copy takes three passes, while a 100-byte copy
    // allocates only 100 bytes.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    int64_t remaining = count;
    while (remaining > 0) {
        const int64_t n = std::min<int64_t>(remaining, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        remaining -= n;
    }
    return count;
}

// --- TFileStream

static std::string SystemErrorText() { return std::strerror(errno); }

// The stream error of the call on the file that just failed, with the system's reason and its number.
template <class TError>
[[noreturn]] static void RaiseSystemError(const char* failed, const std::string& fileName) {
    // errno is taken before the message is built, because building the string can change it.
    const int error = errno;
    throw TError(std::string(failed) + " \"" + fileName + "\". " + std::strerror(error), error);
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
    // fmCreate creates or truncates the file for reading and writing; the other modes choose the
    // access from their low two bits.
    if (mode == fmCreate) {
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) RaiseSystemError<EFCreateError>("Cannot create file", fileName);
        return;
    }
    int flags = O_RDONLY;
    if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
    if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
    fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (fd_ >= 0) {
        struct stat st {};
        // Opening a directory for reading can succeed, so it is closed and reported as EISDIR
        // through the usual open error.
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            errno = EISDIR;
        }
    }
    if (fd_ < 0) RaiseSystemError<EFOpenError>("Cannot open file", fileName);
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // Each system call asks for at most 1 GiB and the loop gathers partial reads; at end of
        // file it returns the short count, which ReadBuffer turns into EReadError.
        const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseSystemError<EReadError>("Cannot read", fileName_);
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        // A full disk must say so, not just "write error".
        if (n < 0) RaiseSystemError<EWriteError>("Cannot write", fileName_);
        // A write of zero bytes ends the loop with a short count, which WriteBuffer reports as
        // EWriteError.
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t result = ::lseek(fd_, offset, whence);
    if (result < 0) throw EStreamError("Seek error in \"" + fileName_ + "\". " + SystemErrorText());
    return result;
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(fd_, size) != 0)
        throw EWriteError("Cannot set the size of \"" + fileName_ + "\". " + SystemErrorText());
    // After shrinking, a position past the new end is pulled back to it.
    if (Position() > size) SetPosition(size);
}

void TFileStream::Sync() {
    if (::fsync(fd_) != 0) RaiseSystemError<EWriteError>("Cannot write", fileName_);
}

// --- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // The position may lie past the end after a Seek, so the bytes available are clamped to zero;
    // with a size of 10 and a position of 8, a read of 5 copies 2.
    const int64_t available = std::max<int64_t>(0, Size() - position_);
    const int64_t n = std::clamp<int64_t>(count, 0, available);
    if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Writing past the end grows the vector, and resize zero-fills any gap: writing 3 bytes at
    // position 12 of a 10-byte stream gives 15 bytes, with bytes 10 and 11 zero.
    if (position_ + count > Size()) data_.resize(static_cast<size_t>(position_ + count));
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? position_
                                                            : Size();
    // Seeking past the end is allowed; only a negative position is refused.
    if (base + offset < 0) throw EStreamError("Seek before the start of a memory stream");
    position_ = base + offset;
    return position_;
}

void TMemoryStream::SetSize(int64_t size) {
    // A negative size empties the stream, and the position is kept within the new size.
    data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
    data_.clear();
    // Clearing alone keeps the capacity; shrink_to_fit releases the memory as well.
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.Size();
    // The whole source is read into a separate vector first, so a failed read leaves the old
    // contents and position in place.
    std::vector<uint8_t> data(static_cast<size_t>(size));
    source.ReadBuffer(data.data(), size);
    data_ = std::move(data);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& target) { target.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TAtomicFile file(fileName);
    SaveToStream(file.Stream());
    file.Commit();
}

// --- TStringList

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index);
    return items_[index].text;
}

void TStringList::SetStrings(int index, const std::string& s) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    CheckIndex(index);
    items_[index].text = s;
}

TObject* TStringList::Objects(int index) const {
    CheckIndex(index);
    return items_[index].object;
}

void TStringList::SetObjects(int index, TObject* object) {
    CheckIndex(index);
    items_[index].object = object;
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
    // Normalises to -1, 0 or 1 so that callers can compare results directly.
    const int c = caseSensitive_ ? a.compare(b) : ::strcasecmp(a.c_str(), b.c_str());
    return (c > 0) - (c < 0);
}

int TStringList::AddObject(const std::string& s, TObject* object) {
    int index = Count();
    // Unsorted lists append; sorted lists insert at the index Find returns. Under dupAccept that
    // is before the equal items already present.
    if (sorted_ && Find(s, index)) {
        if (duplicates_ == TDuplicates::dupIgnore) return index;
        if (duplicates_ == TDuplicates::dupError) throw EStringListError("String list does not allow duplicates");
    }
    items_.insert(items_.begin() + index, Item{s, object});
    return index;
}

void TStringList::Insert(int index, const std::string& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, const std::string& s, TObject* object) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index > Count())
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, Item{s, object});
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
    // Both paths compare through CompareStrings, so the case setting governs lookups in sorted and
    // unsorted lists alike.
    if (int index; sorted_) return Find(s, index) ? index : -1;
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[i].text, s) == 0) return i;
    return -1;
}

int TStringList::IndexOfObject(const TObject* object) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[i].object == object) return i;
    return -1;
}

bool TStringList::Find(const std::string& s, int& index) const {
    int low = 0, high = Count() - 1;
    bool found = false;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int c = CompareStrings(items_[mid].text, s);
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
            if (c == 0) {
                found = true;
                // On a match, dupAccept keeps searching to the left and ends on the first equal
                // item. The other policies set low to the match, which ends the loop with the
                // index of an equal item. For example, in {"a","b","b","c"}, searching for "b"
                // yields index 1 under either rule.
                if (duplicates_ != TDuplicates::dupAccept) low = mid;
            }
        }
    }
    index = low;
    return found;
}

void TStringList::Sort() {
    // A stable sort keeps items that compare equal in their previous order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return CompareStrings(a.text, b.text) < 0; });
}

void TStringList::SetSorted(bool sorted) {
    // Turning sorting on sorts once; turning it off keeps the present order.
    if (sorted && !sorted_) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
    caseSensitive_ = caseSensitive;
    // A different case rule can order items differently, so a sorted list is sorted again.
    if (sorted_) Sort();
}

std::string TStringList::Text() const {
    std::string text;
    // Every item, the last included, ends with CR LF, so an empty list gives an empty string.
    for (const Item& item : items_) text += item.text + "\r\n";
    return text;
}

void TStringList::SetText(const std::string& text) {
    Clear();
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        // CR, LF and CR LF each end a line, and a final break adds no empty item: "a\n\nb" gives
        // "a", "", "b", and "a\r\n" gives only "a".
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
}

std::string TStringList::Values(const std::string& name) const {
    // Only the first item whose text before its first '=' matches the name counts; a missing name
    // and an empty value both return an empty string.
    for (const Item& item : items_) {
        const size_t eq = item.text.find('=');
        if (eq != std::string::npos && CompareStrings(item.text.substr(0, eq), name) == 0)
            return item.text.substr(eq + 1);
    }
    return {};
}

void TStringList::SetValues(const std::string& name, const std::string& value) {
    for (int i = 0; i < Count(); ++i) {
        const std::string& text = items_[i].text;
        const size_t eq = text.find('=');
        if (eq != std::string::npos && CompareStrings(text.substr(0, eq), name) == 0) {
            // An empty value deletes the entry. Otherwise the entry is rewritten with the name as
            // given here, which may differ in case from the stored one.
            if (value.empty())
                Delete(i);
            else
                items_[i].text = name + "=" + value;
            return;
        }
    }
    if (!value.empty()) Add(name + "=" + value);
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    // The file's bytes become the text unchanged, with no conversion of encoding.
    SetText(std::string(stream.Bytes().begin(), stream.Bytes().end()));
}

void TStringList::SaveToFile(const std::string& fileName) const {
    TAtomicFile file(fileName);
    const std::string text = Text();
    file.Stream().WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    file.Commit();
}
