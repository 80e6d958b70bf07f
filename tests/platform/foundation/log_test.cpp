#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"

using namespace kxp;

namespace {
// Runs f with stderr sent to a temporary file; returns what was written.
template <class F>
std::string captureStderr(F f) {
    char tmpl[] = "/tmp/kx-log-XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    f();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(tmpl);
    return out;
}
}  // namespace

TEST(NSLog, LineFormatAndCapture) {
    LogCapture capture;
    std::string err = captureStderr([] {
        NSLog("answer %d, %s", 42, "ok");
        NSLog("trailing newline\n");
    });
    std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ([^\[\]]+)\[(\d+):(\d+)\] (.*))");
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < err.size()) {
        size_t nl = err.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        lines.push_back(err.substr(pos, nl - pos));
        pos = nl + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << err;  // the trailing newline was not doubled
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    EXPECT_EQ(m[3].str(), std::to_string(getpid()));
    EXPECT_EQ(m[5].str(), "answer 42, ok");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"answer 42, ok", "trailing newline"}));
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(NSLog, LongMessagesAndQuietCaptureFromThreads) {
    LogCapture outer;
    std::string err = captureStderr([] {
        LogCapture inner;
        LogCapture::setEcho(false);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i) NSLog("t%d i%d %s", t, i, std::string(1000, 'x').c_str());
            });
        }
        for (auto& th : threads) th.join();
        LogCapture::setEcho(true);
        EXPECT_EQ(inner.lines().size(), 200u);
    });
    EXPECT_TRUE(err.empty());  // echo was off while captured
    ASSERT_EQ(outer.lines().size(), 200u);
    for (const auto& l : outer.lines()) EXPECT_EQ(l.size(), l.find(' ', 4) + 1 + 1000) << l.substr(0, 20);
    EXPECT_TRUE(outer.contains("t3 i49 xxx"));
}
