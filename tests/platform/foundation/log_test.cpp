/*
 * Checks the lines NSLog writes to stderr and the messages LogCapture keeps in memory.
 * captureStderr points the stderr descriptor at a temporary file while a callback runs and returns
 * the text, which the first test splits at newlines and passes to parseLine. The second test logs
 * from several threads with echo off, and expects silence on stderr but every message in both of
 * two nested captures. The redirection affects the whole process, so it is undone before the file
 * is read back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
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
    // The duplicated descriptor shares its file offset with fd, which now stands after the written
    // text, so reading must start over from the beginning.
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(tmpl);
    return out;
}

struct LogLine {
    std::string process, pid, tid, message;
};

// Parses "YYYY-MM-DD hh:mm:ss.mmm process[pid:tid] message"; false when it is not one.
bool parseLine(const std::string& l, LogLine& out) {
    // A 'd' stands for any digit, and every other character must match exactly.
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
    if (l.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        // isdigit is undefined for negative values, which a plain char may hold.
        bool digit = std::isdigit(static_cast<unsigned char>(l[i])) != 0;
        if (shape[i] == 'd' ? !digit : l[i] != shape[i]) return false;
    }
    // Each search starts at the previous hit, and a search from npos finds nothing, so one check
    // afterwards is enough. "app[12:34] hi" gives pid 12, tid 34 and message "hi"; brackets in the
    // message do no harm, as the first "] " wins.
    size_t open = l.find('[', shape.size()), colon = l.find(':', open), close = l.find("] ", colon);
    if (open == std::string::npos || colon == std::string::npos || close == std::string::npos) return false;
    out.process = l.substr(shape.size(), open - shape.size());
    out.pid = l.substr(open + 1, colon - open - 1);
    out.tid = l.substr(colon + 1, close - colon - 1);
    out.message = l.substr(close + 2);
    auto allDigits = [](const std::string& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return !out.process.empty() && allDigits(out.pid) && allDigits(out.tid);
}
}  // namespace

TEST(NSLog, LineFormatAndCapture) {
    LogCapture capture;
    std::string err = captureStderr([] {
        NSLog("answer %d, %s", 42, "ok");
        NSLog("trailing newline\n");
    });
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < err.size()) {
        size_t nl = err.find('\n', pos);
        // Must stop the test here: npos + 1 wraps to 0, and the loop would start again without
        // end.
        ASSERT_NE(nl, std::string::npos);
        lines.push_back(err.substr(pos, nl - pos));
        pos = nl + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << err;  // the trailing newline was not doubled
    LogLine parsed;
    ASSERT_TRUE(parseLine(lines[0], parsed)) << lines[0];
    EXPECT_EQ(parsed.process, "kx_foundation_tests");
    EXPECT_EQ(parsed.pid, std::to_string(getpid()));
    EXPECT_EQ(parsed.message, "answer 42, ok");
    ASSERT_TRUE(parseLine(lines[1], parsed)) << lines[1];
    EXPECT_EQ(parsed.message, "trailing newline");
    // The capture holds bare messages, without the time and process prefix or the final newline.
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
        // All threads must finish before echo comes back on, or a late message would reach stderr.
        for (auto& th : threads) th.join();
        LogCapture::setEcho(true);
        EXPECT_EQ(inner.lines().size(), 200u);
    });
    EXPECT_TRUE(err.empty());  // echo was off while captured
    ASSERT_EQ(outer.lines().size(), 200u);
    // Searching from index 4 skips the first space and finds the one after the second number. For
    // "t0 i7 " that is index 5, so the length must be 5 + 1 + 1000 = 1006, which shows that
    // nothing was cut off.
    for (const auto& l : outer.lines()) EXPECT_EQ(l.size(), l.find(' ', 4) + 1 + 1000) << l.substr(0, 20);
    EXPECT_TRUE(outer.contains("t3 i49 xxx"));
}
