// libFuzzer target for the cookie jar, which reads what any server sends:
// lines of input are Set-Cookie values stored for one URL, then a request
// URL. Nothing may crash it, and the Cookie header it makes may never hold
// a byte that would end the header or start another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/ffmpeg/cookie_jar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    kxe::ff::CookieJar jar;
    const char* origins[] = {"http://a.example.com/media/v/item.mp4", "https://127.0.0.1:8443/", "http://[::1]/x"};
    size_t line = 0;
    std::string last;
    for (size_t at = 0; at <= input.size(); ++line) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        last = input.substr(at, end - at);
        jar.store(last, origins[line % 3], 1'800'000'000);
        at = end + 1;
    }
    if (jar.size() > kxe::ff::CookieJar::kMaxCookies) std::abort();
    const std::string requests[] = {origins[0], origins[1], last, "https://b.example.com/"};
    for (const std::string& url : requests) {
        const std::string header = jar.cookieHeader(url, 1'800'000'000);
        for (unsigned char c : header)
            if ((c < 0x20 && c != '\t') || c == 0x7f) std::abort();
    }
    return 0;
}
