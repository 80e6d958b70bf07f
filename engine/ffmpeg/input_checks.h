#pragma once
// What the input layer checks before and after FFmpeg opens an item: local
// paths the engine must not open (they would block or cannot be read), and
// the cause of an HTTP failure FFmpeg reports only as EIO.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/api/error.h"
#include "engine/ffmpeg/av.h"

namespace kxe::ff {

std::string lowerAscii(std::string s);
std::string trimSpaces(const std::string& s);
// "http" for "http://x", "" for a plain path.
std::string schemeOf(const std::string& url);

// The path of a local address (a plain path or a file: URL), "" otherwise.
std::string localPathOf(const std::string& url);

struct LocalCheck {
    ErrorCode error = ErrorCode::None;  // None: open it
    std::string message;
};
// Regular files and block devices pass; a character device passes when it
// has bytes to read now. A FIFO (whose open blocks without a writer), a
// socket, a folder and a symlink loop are refused, each with its own code.
// A missing path passes: the open says it is missing.
LocalCheck checkLocalInput(const std::string& path);

// FFmpeg reports a redirect loop, a failed name lookup, a reply that is not
// HTTP and other faults alike as EIO. Asks the server once more, by hand, to
// tell them apart. Its connections check certificates as `tls` says
// ("tls_verify", "ca_file").
ErrorCode diagnoseHttp(std::string url, const std::string& headers, const AVIOInterruptCB* cb, int64_t timeoutUs,
                       const AVDictionary* tls);

// Whether a TCP connection to the URL's host can be made, within `budgetUs`:
// an open that ran out of time while FFmpeg kept retrying a refused
// connection is unreachable, not stalled.
bool refusesConnections(const std::string& url, std::function<bool()> cancelled, int64_t budgetUs);

}  // namespace kxe::ff
