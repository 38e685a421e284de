/*
 * Runs a loopback http server on a thread of its own. The constructor binds a port the system
 * picks, listens, and starts Serve, which accepts connections one at a time and hands each to
 * Handle before closing it. Handle reads the request head, records it and looks up the response by
 * path under the mutex it shares with Answer and Requests. It then sends that response with a
 * length, in chunks, or in timed pieces. The destructor shuts the listener down so that accept
 * fails and Serve returns before the join.
 */
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// Loops because send may take fewer bytes than asked, and stops quietly on a failed or zero send,
// as when the client has gone. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test
// process.
void SendAll(int socket, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::send(socket, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// Builds lowercase hexadecimal for chunk sizes by prepending one digit at a time, so 1000 becomes
// "3e8". The do loop still gives "0" for zero.
std::string Hex(size_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value);
    return text;
}

// Waits the pause; false when the client left meanwhile.
bool ClientStays(int client, std::chrono::milliseconds pause) {
    // Readable input during the pause means either data or end of stream. No readiness, or a poll
    // error, counts as the client staying.
    pollfd watched{client, POLLIN, 0};
    if (::poll(&watched, 1, int(pause.count())) <= 0) return true;
    char byte;
    // A peek that returns 0 (orderly close) or fails means the client left; the peeked byte stays
    // unread.
    return ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// The path of a request line's target, also of an absolute address.
std::string PathOf(const std::string& requestLine) {
    const size_t start = requestLine.find(' ');
    const size_t end = requestLine.find(' ', start + 1);
    std::string target = requestLine.substr(start + 1, end - start - 1);
    const size_t scheme = target.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    return target;
}

}  // namespace

TTestHttpServer::TTestHttpServer() {
    // The zeroed address has port 0, so bind picks a free port and getsockname then reads which
    // one it chose.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 8);
    // The thread starts last, once listener_ and port_ are set, since Serve reads listener_.
    thread_ = std::thread([this] { Serve(); });
}

TTestHttpServer::~TTestHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown before this wakes the blocked accept with an error so that Serve returns. The
    // listener is closed only after the join, while no thread uses it.
    thread_.join();
    ::close(listener_);
}

// Replaces any response stored for the same path. The lock is needed because the server thread
// reads the table at the same time.
void TTestHttpServer::Answer(const std::string& path, const TTestHttpResponse& response) {
    const std::lock_guard lock(mutex_);
    responses_[path] = response;
}

std::string TTestHttpServer::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

// Returns a copy taken under the lock, so the caller can use it while the server thread keeps
// appending.
std::vector<std::string> TTestHttpServer::Requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// Connections are served strictly in turn, so a slow or silent response delays the next accept.
void TTestHttpServer::Serve() {
    for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        Handle(client);
        ::close(client);
    }
}

void TTestHttpServer::Handle(int client) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the head; a request body is not read. A client that
    // closes first leaves nothing recorded.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, size_t(n));
    }
    // Keeps the head through the CRLF of its last header line and drops the blank line and
    // anything read past it.
    request.erase(request.find("\r\n\r\n") + 2);
    TTestHttpResponse response;
    response.status = "404 Not Found";
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto found = responses_.find(PathOf(request.substr(0, request.find("\r\n"))));
        if (found != responses_.end()) response = found->second;
    }
    // Drains input until the client closes, so the client sees an open connection that never
    // answers.
    if (response.silent) {
        while (::recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        return;
    }
    std::string head = "HTTP/1.1 " + response.status + "\r\nConnection: close\r\n" + response.headers;
    if (response.dripHeaderLines > 0) {
        // std::exchange sends the status line and headers now and empties head, so the later send
        // adds only the framing line.
        SendAll(client, std::exchange(head, {}));
        for (int line = 0; line < response.dripHeaderLines; ++line) {
            if (!ClientStays(client, response.pause)) return;
            SendAll(client, "X-Drip: more\r\n");
        }
    }
    if (response.withLength) {
        SendAll(client, head + "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n");
        // A pieces value below one counts as one, and the piece size rounds up: a 10-byte body in
        // 3 pieces goes as 4, 4 and 2 bytes.
        const size_t pieces = size_t(std::max(response.pieces, 1));
        const size_t piece = (response.body.size() + pieces - 1) / pieces;
        for (size_t at = 0; at < response.body.size(); at += piece) {
            // Pauses only between pieces, never before the first.
            if (at > 0 && !ClientStays(client, response.pause)) return;
            SendAll(client, response.body.substr(at, piece));
        }
        return;
    }
    SendAll(client, head + "Transfer-Encoding: chunked\r\n\r\n");
    // Sends each chunk of at most 1000 bytes after its size in hex, then the zero chunk that ends
    // the body; an empty body sends only that.
    constexpr size_t Chunk = 1000;
    for (size_t at = 0; at < response.body.size(); at += Chunk) {
        const std::string piece = response.body.substr(at, Chunk);
        SendAll(client, Hex(piece.size()) + "\r\n" + piece + "\r\n");
    }
    SendAll(client, "0\r\n\r\n");
}

TTestHttpResponse TestHttpRedirect(const std::string& location) {
    TTestHttpResponse response;
    response.status = "302 Found";
    response.headers = "Location: " + location + "\r\n";
    return response;
}
