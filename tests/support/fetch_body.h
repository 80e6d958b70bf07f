#pragma once
// The body at a URL, read through FFmpeg's own protocols ("" when it fails),
// for the tests that ask a test server what it saw.
#include <string>

#include "platform/av/owners.h"

namespace kxtest {

inline std::string fetchBody(const std::string& url) {
    AVIOContext* io = nullptr;
    if (avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, nullptr) < 0) return "";
    std::string body;
    unsigned char buf[4096];
    int n;
    while ((n = avio_read(io, buf, sizeof buf)) > 0) body.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    avio_closep(&io);
    return body;
}

}  // namespace kxtest
