// The demo's loopback file server: what a request path may name, and the
// answers a client gets over a real socket (ranges, errors, methods).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "apps/demo/file_server.h"

namespace fs = std::filesystem;

namespace {

// Every test gets a fresh tree: `root` is the served folder, and `base/secret.txt` sits one level
// above it, so it exists but must never be served. A 404 for it therefore shows a refusal, not a
// missing file.
class FileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process reuse the same path, so whatever is there is removed before the tree is built.
        base = fs::temp_directory_path() / ("kxdemo-files-" + std::to_string(::getpid()));
        fs::remove_all(base);
        root = base / "root";
        fs::create_directories(root / "hls");
        write(root / "clip.mp4", "0123456789");
        write(root / "hls" / "index.m3u8", "#EXTM3U\n");
        write(root / ".stamp", "");
        write(base / "secret.txt", "outside");
        // The link's own path lies inside the root while its target does not. A check on the path
        // text alone would let it through, so this covers following links before deciding.
        fs::create_symlink(base / "secret.txt", root / "link.txt");
    }
    void TearDown() override { fs::remove_all(base); }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a server reads it. The parent folder must already exist.
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

    // One request, the whole answer.
    static std::string fetch(int port, const std::string& request) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A refused connection comes back as an empty string, which no real answer can be. The
        // check after `stop` relies on this.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return "";
        }
        ::send(fd, request.data(), request.size(), 0);
        std::string answer;
        char buf[1024];
        // Reading goes on until `recv` returns 0 or an error, so the end of an answer is the
        // server closing the connection. A connection kept open would make this loop wait.
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<size_t>(n));
        ::close(fd);
        return answer;
    }
    // Each extra header must bring its own line end, as in "Range: bytes=2-4\r\n", because the
    // "\r\n" added last is the blank line that ends the request.
    static std::string get(int port, const std::string& path, const std::string& headers = "") {
        return fetch(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    }

    fs::path base, root;
};

TEST_F(FileServerTest, OnlyFilesInsideTheFolderAreNamed) {
    const std::string r = root.string();
    // Expected paths are built from the canonical root, since the temporary folder may itself be
    // reached through a link. `resolve` is still given the plain path.
    const std::string inside = fs::canonical(root).string();
    struct Case {
        const char* path;
        std::string file;  // "" = refused
    } cases[] = {
        {"/clip.mp4", inside + "/clip.mp4"},
        {"/hls/index.m3u8?x=1", inside + "/hls/index.m3u8"},
        {"/hls%2Findex.m3u8", inside + "/hls/index.m3u8"},
        {"/../secret.txt", ""},
        {"/hls/../../secret.txt", ""},
        {"/%2e%2e/secret.txt", ""},
        {"/hls/%2E%2E/clip.mp4", ""},
        {"/.stamp", ""},
        {"/link.txt", ""},  // a link out of the folder
        {"/clip.mp4%00.png", ""},
        {"/hls\\..\\clip.mp4", ""},
        {"//clip.mp4", ""},
        {"/hls/", ""},
        {"clip.mp4", ""},
        {"/missing.mp4", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(kxdemo::FileServer::resolve(r, c.path), c.file) << c.path;
}

TEST_F(FileServerTest, AnswersWholeFilesRangesAndErrorsOnLoopback) {
    kxdemo::FileServer server(root.string());
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(server.url("hls/index.m3u8"), "http://127.0.0.1:" + std::to_string(server.port()) + "/hls/index.m3u8");

    // `rfind` with position 0 can match only at the start, so this is a starts-with test.
    std::string whole = get(server.port(), "/clip.mp4");
    EXPECT_EQ(whole.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << whole;
    EXPECT_NE(whole.find("Content-Length: 10\r\n"), std::string::npos);
    EXPECT_NE(whole.find("Content-Type: video/mp4\r\n"), std::string::npos);
    EXPECT_EQ(whole.substr(whole.size() - 10), "0123456789");

    // Positions are inclusive and the file has ten bytes: "bytes=-2" means the last two, so it
    // starts at 10 - 2 = 8 and gives "89". An end past the file is cut to 9, but a start at 10 has
    // no byte to give and is answered 416 with the size alone.
    struct Range {
        const char* header;
        const char* status;
        const char* body;
        const char* contentRange;
    } ranges[] = {
        {"bytes=2-4", "206", "234", "bytes 2-4/10"},
        {"bytes=7-", "206", "789", "bytes 7-9/10"},
        {"bytes=-2", "206", "89", "bytes 8-9/10"},
        {"bytes=5-99", "206", "56789", "bytes 5-9/10"},
        {"bytes=10-", "416", "", "bytes */10"},
        {"bytes=4-2", "416", "", "bytes */10"},
        {"items=0-1", "416", "", "bytes */10"},
    };
    for (const Range& r : ranges) {
        std::string answer = get(server.port(), "/clip.mp4", std::string("Range: ") + r.header + "\r\n");
        // "HTTP/1.1 " is nine characters long, so the three characters from offset 9 are the
        // status code.
        EXPECT_EQ(answer.substr(9, 3), r.status) << r.header;
        EXPECT_NE(answer.find(std::string("Content-Range: ") + r.contentRange), std::string::npos) << r.header;
        EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), r.body) << r.header;
    }

    EXPECT_EQ(get(server.port(), "/../secret.txt").substr(9, 3), "404");
    EXPECT_EQ(get(server.port(), "/link.txt").substr(9, 3), "404");
    EXPECT_EQ(fetch(server.port(), "POST /clip.mp4 HTTP/1.1\r\n\r\n").substr(9, 3), "405");
    std::string head = fetch(server.port(), "HEAD /clip.mp4 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(head.substr(9, 3), "200");
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << "HEAD has no body";
    // This request has no line end at all, so the server has to answer because of its size.
    // Waiting for the blank line would leave both sides waiting.
    EXPECT_EQ(fetch(server.port(), "GET /" + std::string(20000, 'a')).substr(9, 3), "431");

    // The slow prefix names the same file; only the start waits.
    std::string slow = get(server.port(), "/slow/clip.mp4");
    EXPECT_EQ(slow.substr(9, 3), "200");
    EXPECT_EQ(slow.substr(slow.size() - 10), "0123456789");
    EXPECT_EQ(get(server.port(), "/slow/../secret.txt").substr(9, 3), "404");

    // The port is kept from before `stop`, so the last request goes to the very port that was
    // answering.
    const int port = server.port();
    server.stop();
    EXPECT_EQ(get(port, "/clip.mp4"), "") << "nothing listens after stop";
}

}  // namespace

TEST_F(FileServerTest, StopEndsASlowAnswerStillWaiting) {
    kxdemo::FileServer server(root.string());
    ASSERT_TRUE(server.start());
    // The client thread overwrites this through the captured reference, with an empty string if it
    // could not connect. It may be read only after `join`.
    std::string answer = "unset";
    std::thread client([&] { answer = get(server.port(), "/slow/clip.mp4"); });
    // The client is connected or about to be; either way stop must not wait
    // for the slow start, and the client sees a closed connection or nothing.
    server.stop();
    client.join();
    EXPECT_EQ(answer.find("0123456789"), std::string::npos) << answer;
}

// The flaky path: the first answer is cut after its first bytes, and the
// server then answers 503 for a while (the demo's healing item).
TEST_F(FileServerTest, AFlakyPathIsCutThenUnavailable) {
    // The body is 5000 bytes longer than the cut, so a cut answer cannot be mistaken for a whole
    // one.
    const std::string body(kxdemo::FileServer::flakyCutBytes + 5000, 'x');
    write(root / "big.mp4", body);
    kxdemo::FileServer server(root.string());
    ASSERT_TRUE(server.start());
    const std::string first = get(server.port(), "/flaky/big.mp4");
    EXPECT_NE(first.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    // The four characters of "\r\n\r\n" are skipped, so what remains from here is the body alone.
    const size_t bodyAt = first.find("\r\n\r\n") + 4;
    EXPECT_EQ(first.size() - bodyAt, static_cast<size_t>(kxdemo::FileServer::flakyCutBytes)) << "cut short of its length";
    // This depends on the request above having used up the first, cut answer. The order of the two
    // cannot be changed.
    EXPECT_EQ(get(server.port(), "/flaky/big.mp4").substr(9, 3), "503");
    EXPECT_EQ(get(server.port(), "/big.mp4").substr(9, 3), "200") << "the plain path is not in trouble";
}

TEST_F(FileServerTest, TheLiveFolderIsServedUnderItsPrefixAndNothingOutsideIt) {
    // The live folder is a sibling of the root, so no path below the root leads to it. It is
    // reachable only through the folder set on the server before it starts.
    fs::create_directories(base / "live");
    write(base / "live" / "live.m3u8", "#EXTM3U\n#EXTINF:1,\nseg.ts\n");
    kxdemo::FileServer server(root.string());
    server.setLiveFolder((base / "live").string());
    ASSERT_TRUE(server.start());
    const std::string playlist = get(server.port(), "/live/live.m3u8");
    EXPECT_EQ(playlist.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << playlist;
    EXPECT_NE(playlist.find("#EXTINF:1,"), std::string::npos);
    // `clip.mp4` does exist in the root, so a 404 shows that a name missing from the live folder
    // is not looked up there instead.
    EXPECT_EQ(get(server.port(), "/live/clip.mp4").rfind("HTTP/1.1 404", 0), 0u) << "the samples are not below it";
    EXPECT_EQ(get(server.port(), "/live/../secret.txt").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(get(server.port(), "/clip.mp4").rfind("HTTP/1.1 200", 0), 0u) << "the rest is served as before";
}
