// Pictures loaded from http addresses, served by a server of the test's own on a loopback port.
#include <gtest/gtest.h>

#include "../imaging/PictureFixtures.h"
#include "TestHttpServer.h"
#include "imaging/io/KVHttpLoad.h"
#include "platform/PictureLimits.h"

namespace {

// Watches one component's events.
struct TWatchedIO {
    TKestovaIO io;
    // Counts OnFinishWork calls; every load, including a failed or aborted one, is expected to
    // raise it exactly once.
    int finished = 0;
    // Every OnProgress percent in arrival order, so that a test can compare the whole sequence at
    // once.
    std::vector<int> percents;
    TWatchedIO() {
        // The handlers capture this, so the counts land in this object only while it stays where
        // it was built; the tests always build it in place.
        io.OnFinishWork = [this](TObject*) { ++finished; };
        io.OnProgress = [this](TObject*, int percent) { percents.push_back(percent); };
    }
};

// gtest builds a fresh fixture for each test, so every test starts with its own folder, its own
// server and an empty request log.
class HttpLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The PNG is made from a 13 x 9 PPM by ImageMagick's convert, and its bytes are kept as
        // the body the server sends.
        WriteFile(folder.Path("p.ppm"), PatternPpm(13, 9));
        png = ReadFile(MakeFixture(folder.Path("p.png"), "convert " + Quoted(folder.Path("p.ppm")) + " " +
                                                             Quoted(folder.Path("p.png"))));
        // The expected pixels come from ImageMagick decoding the same PNG, not from the
        // component's own reader.
        pixels = ReadWithImageMagick(folder.Path("p.png"));
        TTestHttpResponse picture;
        picture.body = png;
        server.Answer("/a.png", picture);
        // The second answer sends the same body without a length, so the client cannot know the
        // size before the body ends.
        picture.withLength = false;
        server.Answer("/chunked.png", picture);
    }
    std::string Url(const std::string& path) const { return "http://" + server.HostAndPort() + path; }

    TScratchFolder folder;
    std::string png;
    TRgbImage pixels;
    TTestHttpServer server;
};

}  // namespace

// The scheme is matched in any case, while the host keeps its case. A port that is not a number,
// is empty, is above 65535 or is followed by a second colon leaves the port at 80. Only http with
// two slashes is accepted, and an address without a path gives an empty path.
TEST(HttpAddress, PartsOfAnAddress) {
    const struct {
        const char* url;
        bool http;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://example.test/a/b.png", true, "example.test", 80, "/a/b.png"},
        {"HTTP://Example.Test/a.png", true, "Example.Test", 80, "/a.png"},
        {"hTtP://h:8080/x?y=1", true, "h", 8080, "/x?y=1"},
        {"http://h:abc/x", true, "h", 80, "/x"},
        {"http://h:/x", true, "h", 80, "/x"},
        {"http://h:99999/x", true, "h", 80, "/x"},
        {"http://h:65535/x", true, "h", 65535, "/x"},  // the highest port
        {"http://h:65536/x", true, "h", 80, "/x"},
        {"http://h:81:82/x", true, "h", 80, "/x"},
        {"http://h", true, "h", 80, ""},
        {"http://h:8080", true, "h", 8080, ""},
        {"https://h/x", false, "", 0, ""},
        {"ftp://h/x", false, "", 0, ""},
        {"http:/h/x", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TKVHttpAddress address;
        ASSERT_EQ(KVSplitHttpAddress(c.url, address), c.http);
        // For a rejected address only the false result is checked, not the fields.
        if (!c.http) continue;
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.path, c.path);
    }
}

// The three addresses cover a body with a length, a body without one, and an upper-case scheme.
// Each must give the same pixels, the PNG type and a single finish.
TEST_F(HttpLoad, APictureLoadsWithAndWithoutALengthByItsContent) {
    for (const std::string& url : {Url("/a.png"), Url("/chunked.png"), "HTTP://" + server.HostAndPort() + "/a.png"}) {
        SCOPED_TRACE(url);
        TWatchedIO w;
        w.io.LoadFromURL(url);
        // ASSERT stops at a failed load, since the pixel check would then only compare an empty
        // bitmap.
        ASSERT_FALSE(w.io.AbortFlag);
        EXPECT_TRUE(SamePixels(PixelsOf(w.io.WorkBitmap()), pixels));
        EXPECT_EQ(w.io.Params().FileType, kvftPNG);
        EXPECT_EQ(w.finished, 1);
    }
    // A file name that is an address loads the same way.
    TWatchedIO byName;
    // LoadFromFile sees the http scheme and downloads instead of opening a file.
    byName.io.LoadFromFile(Url("/a.png"));
    ASSERT_FALSE(byName.io.AbortFlag);
    EXPECT_TRUE(SamePixels(PixelsOf(byName.io.WorkBitmap()), pixels));
    EXPECT_EQ(byName.finished, 1);

    // Three loads in the loop and one by name, with no redirects, give exactly four requests in
    // order.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The request line ends at the first CRLF and names only the path, unlike the full address a
    // proxy is sent.
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /a.png HTTP/1.1");
    EXPECT_TRUE(Contains(requests[0], "\r\nCache-Control: no-cache\r\n")) << requests[0];
    EXPECT_TRUE(Contains(requests[0], "\r\nPragma: no-cache\r\n")) << requests[0];
    // Every request, not only the first, must carry the same User-Agent line.
    for (const std::string& request : requests)
        EXPECT_TRUE(Contains(request, "\r\nUser-Agent: Mozilla/4.*\r\n")) << request;
}

TEST_F(HttpLoad, ProgressFollowsPiecesOfAKnownLengthOnly) {
    // Noise does not compress, so the picture spans several pieces.
    const std::string noisy = ReadFile(MakeFixture(folder.Path("noise.png"), "convert -size 240x240 xc: +noise Random -depth 8 " +
                                                                                 Quoted(folder.Path("noise.png"))));
    // More than two 65536-byte pieces makes sure the download reports at least two percents before
    // its final 100.
    ASSERT_GT(noisy.size(), 2u * 65536);
    TTestHttpResponse response;
    response.body = noisy;
    server.Answer("/noise.png", response);
    response.withLength = false;
    server.Answer("/noise-chunked.png", response);

    // The reader's own progress events follow the download's, as when the file is loaded.
    TWatchedIO local;
    // A load from disk records the reader's own percents, which the download's events must then be
    // followed by.
    local.io.LoadFromFile(folder.Path("noise.png"));
    ASSERT_FALSE(local.io.AbortFlag);
    std::vector<int> downloaded;
    // One percent per full piece, truncated. For a 200000-byte body: 65536 gives 32, 131072 gives
    // 65 and 196608 gives 98; the next step, 262144, is past the end.
    for (size_t received = 65536; received < noisy.size(); received += 65536)
        downloaded.push_back(int(received * 100 / noisy.size()));
    // The last, partial piece always reports 100.
    downloaded.push_back(100);
    std::vector<int> expected = downloaded;
    expected.insert(expected.end(), local.percents.begin(), local.percents.end());
    TWatchedIO known;
    known.io.LoadFromURL(Url("/noise.png"));
    ASSERT_FALSE(known.io.AbortFlag);
    EXPECT_EQ(known.percents, expected);
    EXPECT_TRUE(SamePixels(PixelsOf(known.io.WorkBitmap()), ReadWithImageMagick(folder.Path("noise.png"))));

    TWatchedIO unknown;
    unknown.io.LoadFromURL(Url("/noise-chunked.png"));
    ASSERT_FALSE(unknown.io.AbortFlag);
    // Without a length no download percent can be computed, so only the reader's events appear.
    EXPECT_EQ(unknown.percents, local.percents);
    EXPECT_TRUE(SamePixels(PixelsOf(unknown.io.WorkBitmap()), ReadWithImageMagick(folder.Path("noise.png"))));

    // Set from the first progress event, AbortFlag stops the download after that piece.
    TWatchedIO stopped;
    // This replaces the handler from TWatchedIO's constructor but still records the percent before
    // aborting.
    stopped.io.OnProgress = [&](TObject*, int percent) {
        stopped.percents.push_back(percent);
        stopped.io.AbortFlag = true;
    };
    stopped.io.LoadFromURL(Url("/noise.png"));
    EXPECT_TRUE(stopped.io.AbortFlag);
    // After the first piece's percent the download stops but still reports 100, and no reader
    // percents follow since nothing is decoded.
    EXPECT_EQ(stopped.percents, (std::vector<int>{downloaded.front(), 100}));
    EXPECT_TRUE(stopped.io.WorkBitmap().IsEmpty());
    EXPECT_EQ(stopped.finished, 1);
}

TEST_F(HttpLoad, FailuresSetAbortFlagAndFinishOnceWithoutLoading) {
    // Bodies that are pictures, so that loading one would show.
    TTestHttpResponse missing;
    missing.status = "404 Not Found";
    // The failing answers carry a real PNG, so that a client ignoring the status would load a
    // picture and fail the check.
    missing.body = png;
    server.Answer("/missing.png", missing);
    TTestHttpResponse failing = missing;
    failing.status = "503 Service Unavailable";
    server.Answer("/failing.png", failing);
    // The redirect leads to https, which is refused, so only the first request reaches the server.
    server.Answer("/to-https.png", TestHttpRedirect("https://" + server.HostAndPort() + "/a.png"));
    // A redirect to itself shows the limit: after three followed redirects the fourth is not
    // followed.
    server.Answer("/loop.png", TestHttpRedirect("/loop.png"));
    TTestHttpResponse noPicture;
    // The download itself works here; the load must still fail because no reader recognises the
    // content.
    noPicture.body = "<html>not a picture</html>";
    server.Answer("/page.png", noPicture);
    const struct {
        std::string url;
        size_t requests;  // that reach the server
    } cases[] = {
        {Url("/missing.png"), 1},
        {Url("/failing.png"), 1},
        {Url("/to-https.png"), 1},
        {Url("/loop.png"), 4},  // the first request and three redirects
        {Url("/page.png"), 1},
        {"https://" + server.HostAndPort() + "/a.png", 0},
        {"ftp://" + server.HostAndPort() + "/a.png", 0},
        {"http://127.0.0.1:1/a.png", 0},  // nobody listens
        {"http://user@" + server.HostAndPort() + "/a.png", 0},
    };
    // Server().Requests() grows over all cases, so each case compares the difference from the
    // previous total.
    size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TWatchedIO w;
        w.io.LoadFromURL(c.url);
        EXPECT_TRUE(w.io.AbortFlag);
        EXPECT_EQ(w.finished, 1);
        EXPECT_TRUE(w.io.WorkBitmap().IsEmpty());
        const size_t now = server.Requests().size();
        EXPECT_EQ(now - before, c.requests);
        before = now;
    }
}

TEST_F(HttpLoad, ARedirectWithinHttpIsFollowed) {
    server.Answer("/moved.png", TestHttpRedirect(Url("/a.png")));
    // A redirect that gives only a path is followed on the same server; the redirect with a full
    // address then leads to /a.png, three requests in all.
    server.Answer("/moved-twice.png", TestHttpRedirect("/moved.png"));
    TWatchedIO w;
    w.io.LoadFromURL(Url("/moved-twice.png"));
    ASSERT_FALSE(w.io.AbortFlag);
    EXPECT_TRUE(SamePixels(PixelsOf(w.io.WorkBitmap()), pixels));
    EXPECT_EQ(server.Requests().size(), 3u);
}

// With no path, nothing is requested and nothing is loaded, yet AbortFlag stays clear and the load
// still finishes once.
TEST_F(HttpLoad, AnAddressWithoutAPathLoadsNothingAndIsNoFailure) {
    TWatchedIO w;
    w.io.LoadFromURL("http://" + server.HostAndPort());
    EXPECT_FALSE(w.io.AbortFlag);
    EXPECT_EQ(w.finished, 1);
    EXPECT_TRUE(w.io.WorkBitmap().IsEmpty());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpLoad, ABodyLargerThanThePictureLimitsIsRefused) {
    TPictureLimits limits;
    limits.maxPixels = 1000;
    limits.freeBytes = 2000;
    const TPictureLimitsOverride small(limits);
    // The ASSERT pins the body limit at 10000 under these limits, so the cases below sit one byte
    // over it and exactly at it.
    ASSERT_EQ(KVHttpBodyLimit(), 10000);
    TTestHttpResponse large;
    // Zero bytes pad the PNG to 10001 bytes; fits.png shows that such padding alone does not stop
    // a load.
    large.body = png + std::string(10001 - png.size(), '\0');
    server.Answer("/large.png", large);
    // Without a length, the limit has to be applied while the body arrives rather than from the
    // header.
    large.withLength = false;
    server.Answer("/large-chunked.png", large);
    TTestHttpResponse fits;
    fits.body = png + std::string(10000 - png.size(), '\0');
    server.Answer("/fits.png", fits);
    const struct {
        const char* path;
        bool loads;
    } cases[] = {{"/large.png", false}, {"/large-chunked.png", false}, {"/fits.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TWatchedIO w;
        w.io.LoadFromURL(Url(c.path));
        EXPECT_EQ(w.io.AbortFlag, !c.loads);
        EXPECT_EQ(w.finished, 1);
        EXPECT_EQ(w.io.WorkBitmap().IsEmpty(), !c.loads);
    }
}

// With the download bound shortened to 2 s: a server that says nothing, one that drips its
// headers, and one that drips its body are left; one that keeps sending more than 1 KiB in 2 s is
// not, however long it takes.
TEST_F(HttpLoad, NoServerHoldsTheDownloadBeyondItsBounds) {
    // The stall bound is read from this environment variable; the guard sets it to 2 s for this
    // test.
    const TEnvironmentGuard bound("MORDALE_DOWNLOAD_STALL_SECONDS", "2");
    TTestHttpResponse silent;
    // A silent answer sends nothing at all, so only the bound ends the wait.
    silent.silent = true;
    server.Answer("/silent.png", silent);
    // Each drip ends after 10 s with the whole picture, which a download without the bounds takes.
    TTestHttpResponse headers;
    headers.body = png;
    headers.dripHeaderLines = 40;
    headers.pause = std::chrono::milliseconds(250);
    server.Answer("/drip-headers.png", headers);
    TTestHttpResponse body;
    body.body = png + std::string(1000, '\0');
    // At 250 ms per piece, a 2 s span holds about 8 pieces, some 240 bytes, which is below the 1
    // KiB the bound asks for.
    body.pieces = 40;  // about 30 bytes each
    body.pause = std::chrono::milliseconds(250);
    server.Answer("/drip-body.png", body);
    TTestHttpResponse steady;
    // 1100 bytes every 0.1 s for 3 s: a span of the bound lacks its 1 KiB only when the machine
    // holds the sender for most of it.
    steady.body = png + std::string(33000 - png.size(), '\0');
    // The whole body takes about 3 s, longer than the 2 s bound, so a plain overall time limit
    // would refuse it.
    steady.pieces = 30;
    steady.pause = std::chrono::milliseconds(100);
    server.Answer("/steady.png", steady);
    const struct {
        const char* path;
        bool loads;
    } cases[] = {{"/silent.png", false}, {"/drip-headers.png", false}, {"/drip-body.png", false}, {"/steady.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TWatchedIO w;
        w.io.LoadFromURL(Url(c.path));
        EXPECT_EQ(w.io.AbortFlag, !c.loads);
        EXPECT_EQ(w.finished, 1);
        // Only the steady case loads, so only its pixels are compared.
        if (c.loads) {
            EXPECT_TRUE(SamePixels(PixelsOf(w.io.WorkBitmap()), pixels));
        }
    }
}

// The request line carries the whole address with the scheme in lower case. A port that is not a
// number is dropped, as it is for direct loads.
TEST_F(HttpLoad, TheProxyIsAskedForTheWholeAddressWithItsCredentials) {
    const struct {
        std::string url;
        const char* requestLine;
    } cases[] = {
        {"http://pictures.test:8080/a.png", "GET http://pictures.test:8080/a.png HTTP/1.1"},
        {"http://pictures.test:abc/a.png", "GET http://pictures.test/a.png HTTP/1.1"},
        {"HTTP://pictures.test/a.png", "GET http://pictures.test/a.png HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TWatchedIO w;
        // The test server acts as the proxy and still answers with the picture.
        w.io.ProxyHost = server.HostAndPort();
        w.io.ProxyUserName = "user";
        w.io.ProxyUserPassword = "secret";
        w.io.LoadFromURL(c.url);
        ASSERT_FALSE(w.io.AbortFlag);
        EXPECT_TRUE(SamePixels(PixelsOf(w.io.WorkBitmap()), pixels));
        // back() is the request this case just made.
        const std::string request = server.Requests().back();
        EXPECT_EQ(request.substr(0, request.find("\r\n")), c.requestLine);
        // base64 of "user:secret"
        EXPECT_TRUE(Contains(request, "\r\nProxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n")) << request;
        EXPECT_TRUE(Contains(request, "\r\nUser-Agent: Mozilla/4.*\r\n")) << request;
    }
}
