#pragma once
// The system log. One function, printf-style, any thread. Each line goes to
// stderr as "YYYY-MM-DD hh:mm:ss.mmm process[pid:tid] message".
#include <string>
#include <vector>

namespace kxp {

void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While alive, keeps the messages (without the prefix, trailing newline
// removed) so that a test can read them. Nested captures each see every line.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;
    void clear();

    // Also stop echoing to stderr while captured (quiet tests).
    static void setEcho(bool echo);

    struct Impl;
private:
    Impl* impl_;
};

}  // namespace kxp
