/*
 * Fetches http and https addresses into new files of a folder through the program's curl library
 * wrapper, and reads picture files through the graphic class found for them. A download writes
 * each block straight into a file created exclusively and is stopped past 256 MB or when the
 * download bounds report a breach. On any failure the file is removed and EPdfError is raised with
 * the cause in brackets. Read opens the file once to find its class, then either hands the JPEG
 * over to ReadJpegFile or lets a new graphic of that class load the file.
 */
#include "app/engine/PictureFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pdf/PdfErrors.h"
#include "platform/DownloadBounds.h"
#include "tzpicformats/FileFormatList.h"

namespace {

// 256 << 20 is 268,435,456 bytes; the limit goes to curl as the maximum file size and is counted
// again in WriteBlock as bytes arrive.
constexpr int64_t MaxDownloadBytes = int64_t(256) << 20;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    // Only the prefix's length is compared, without ASCII letter case; a shorter text differs at
    // its terminating null, so the answer is false.
    return ::strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The address's extension when it is short and plain, so the file name stays safe.
std::string SafeExtension(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t schemeEnd = path.find("://");
    // Without the scheme the host is the first segment, so an address that is only a host name has
    // no slash, or its dots come before the slash, and yields no extension.
    if (schemeEnd != std::string::npos) path.erase(0, schemeEnd + 3);
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos || dot < slash) return {};
    const std::string extension = path.substr(dot + 1);
    // A name ending in a dot, or an extension above 8 characters, gives none; only ASCII letters
    // and digits pass, so no separator or further dot can enter the created file name.
    if (extension.empty() || extension.size() > 8) return {};
    for (const char c : extension)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    return "." + extension;
}

// Shared by the write and progress callbacks through curl's user pointers; received counts every
// delivered byte, including the block refused for the limit.
struct TDownload {
    int fd = -1;
    int64_t received = 0;
    int writeError = 0;  // errno of a failed write; -1 when the body exceeded the limit
    TDownloadBounds bounds;
};

// A return smaller than the bytes handed over (here 0) makes curl stop the transfer with a write
// error; writeError records which cause stopped it.
size_t WriteBlock(char* data, size_t size, size_t count, void* user) {
    auto* download = static_cast<TDownload*>(user);
    const size_t bytes = size * count;
    download->bounds.DataReceived(bytes);
    download->received += int64_t(bytes);
    // The block that crosses the limit is counted but not written, and -1 marks the size rather
    // than the disk as the cause.
    if (download->received > MaxDownloadBytes) {
        download->writeError = -1;
        return 0;
    }
    // write may take only part of a block, so it loops until all is written; a 0 return sets no
    // errno, so ENOSPC stands for it.
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = ::write(download->fd, data + done, bytes - done);
        if (n <= 0) {
            download->writeError = n < 0 ? errno : ENOSPC;
            return 0;
        }
        done += size_t(n);
    }
    return bytes;
}

// Called about once a second, also while connecting and while nothing arrives.
int Waiting(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK; the byte counts curl
    // passes are ignored, since the bounds keep their own from WriteBlock.
    return static_cast<TDownload*>(user)->bounds.Exceeded() ? 1 : 0;
}

// Creates the first free "Download<n><extension>" of the folder.
int CreateDownloadFile(const std::string& folder, const std::string& extension, std::string& fileName) {
    // O_EXCL makes open fail with EEXIST when the name is taken, so no existing file is reused or
    // overwritten; any other error ends the search, leaving errno and the last name tried for the
    // caller.
    for (int n = 1; n < 100000; ++n) {
        fileName = folder + "/Download" + std::to_string(n) + extension;
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    return -1;
}

// Why a transfer that reached no server, or lost it, failed, in the words a user knows.
std::string TransferFailure(const TCurlLibrary& library, CURL* curl, CURLcode result, const TDownload& download,
                            const char* details) {
    // A reason from the download bounds takes precedence over whatever code curl returned.
    if (std::string beyond = download.bounds.Failure(result); !beyond.empty()) return beyond;
    if (result == CURLE_COULDNT_RESOLVE_HOST) return "Could not resolve host name";
    if (result == CURLE_COULDNT_RESOLVE_PROXY) return "Could not resolve proxy name";
    long systemError = 0;
    // For a connection that failed, the system error curl kept, such as "Connection refused", says
    // more than curl's own text.
    if (result == CURLE_COULDNT_CONNECT && library.EasyGetinfo(curl, CURLINFO_OS_ERRNO, &systemError) == CURLE_OK &&
        systemError != 0)
        return std::strerror(int(systemError));
    // Next is curl's error buffer, when curl wrote into it; otherwise the bare result code, e.g.
    // "transfer error 56".
    if (*details) return details;
    return "transfer error " + std::to_string(int(result));
}

}  // namespace

bool IsInternetAddress(const std::string& name) {
    return StartsWithNoCase(name, "http://") || StartsWithNoCase(name, "https://");
}

std::string TEnginePictureFiles::Download(const std::string& url, const std::string& folder) {
    if (!IsInternetAddress(url)) throw EPdfError(SFileNotFound, url);
    const TCurlLibrary* library = CurlLibrary();
    // Without the curl library there is no handle, and the error is the same as for a failed init.
    CURL* curl = library ? library->EasyInit() : nullptr;
    if (!curl) throw EPdfError(SInvalidSystemCall, "InternetOpen");

    std::string fileName;
    TDownload download;
    download.fd = CreateDownloadFile(folder, SafeExtension(url), fileName);
    if (download.fd < 0) {
        // errno is saved before the cleanup call, which could change it.
        const int error = errno;
        library->EasyCleanup(curl);
        throw EPdfError(SCantOpenFile, folder + "/Download (" + std::strerror(error) + ")");
    }
    // The buffer starts empty so that TransferFailure can tell whether curl wrote a message into
    // it.
    char details[CURL_ERROR_SIZE] = "";
    library->EasySetopt(curl, CURLOPT_URL, url.c_str());
    // Redirects, at most 5, are limited to http and https like the first request.
    library->EasySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    library->EasySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    library->EasySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    library->EasySetopt(curl, CURLOPT_MAXREDIRS, 5L);
    download.bounds.Apply(*library, curl);
    library->EasySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxDownloadBytes));
    // Any HTTP status of 400 or above ends the transfer with CURLE_HTTP_RETURNED_ERROR instead of
    // saving the error page.
    library->EasySetopt(curl, CURLOPT_FAILONERROR, 1L);
    library->EasySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    library->EasySetopt(curl, CURLOPT_ERRORBUFFER, details);
    library->EasySetopt(curl, CURLOPT_WRITEFUNCTION, WriteBlock);
    library->EasySetopt(curl, CURLOPT_WRITEDATA, &download);
    library->EasySetopt(curl, CURLOPT_XFERINFOFUNCTION, Waiting);
    library->EasySetopt(curl, CURLOPT_XFERINFODATA, &download);
    // Progress callbacks are off by default in curl; 0 turns Waiting on.
    library->EasySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode result = library->EasyPerform(curl);
    long status = 0;
    // The status is read even after a failure, for the "HTTP 404" wording.
    library->EasyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const std::string failure =
        result == CURLE_OK ? std::string() : TransferFailure(*library, curl, result, download, details);
    library->EasyCleanup(curl);
    const int closeError = ::close(download.fd) == 0 ? 0 : errno;
    // Success needs a clean transfer, a clean close and at least one byte; an empty body is a
    // failure.
    if (result == CURLE_OK && closeError == 0 && download.received > 0) return fileName;

    ::unlink(fileName.c_str());
    // The causes are tried in order: a disk or close error, the size limit, an HTTP error status,
    // an empty body, and last any other transfer failure with its reason.
    if (download.writeError > 0 || closeError)
        throw EPdfError(SWriteError, std::strerror(download.writeError > 0 ? download.writeError : closeError));
    if (download.writeError < 0 || result == CURLE_FILESIZE_EXCEEDED)
        throw EPdfError(SFileNotFound, url + " (larger than " + std::to_string(MaxDownloadBytes >> 20) + " MB)");
    if (result == CURLE_HTTP_RETURNED_ERROR)
        throw EPdfError(SFileNotFound, url + " (HTTP " + std::to_string(status) + ")");
    if (result == CURLE_OK) throw EPdfError(SFileNotFound, url + " (nothing received)");
    throw EPdfError(SInvalidSystemCall, "InternetOpenURL (" + failure + ")");
}

TPictureFileContent TEnginePictureFiles::Read(const std::string& fileName, bool passJpeg) {
    TGraphicClassRef graphicClass;
    {
        TFileStream stream(fileName, fmOpenRead);
        // The stream is closed before the graphic opens the file itself; a file of no known class
        // raises EInvalidGraphic naming it.
        graphicClass = GraphicClassOfFile(stream, fileName);
    }
    if (!graphicClass) throw EInvalidGraphic("Unknown picture format: " + fileName);
    TPictureFileContent content;
    // When the caller passes JPEGs through, only Jpeg is filled and no graphic is created.
    if (passJpeg && graphicClass == JPEGImageClass()) {
        content.Jpeg = ReadJpegFile(fileName);
        return content;
    }
    content.Graphic = graphicClass->Create();
    content.Graphic->LoadFromFile(fileName);
    return content;
}

void InstallPictureFiles() {
    // Repeated calls keep an installed reader of this class in place, with its state; a reader of
    // any other class is replaced.
    if (!dynamic_cast<TEnginePictureFiles*>(PictureFileReader())) SetPictureFileReader(std::make_unique<TEnginePictureFiles>());
}
