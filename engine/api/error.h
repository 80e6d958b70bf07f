#pragma once
// Engine error codes, grouped by kind in ranges.
#include <cstdint>
#include <string>

namespace kxe {

enum class ErrorCode : int32_t {
    None = 0,
    // 1000: input and network
    IoUnspecified = 1000,
    IoFileNotFound = 1001,
    IoNetworkUnreachable = 1002,
    IoTimeout = 1003,
    IoHttpClientError = 1004,  // 4xx
    IoHttpServerError = 1005,  // 5xx
    IoTooManyRedirects = 1006,
    IoInvalidHeader = 1007,
    IoForbiddenProtocol = 1008,
    // Local inputs that are not a file the engine can read, refused before
    // anything blocks on them.
    IoIsDirectory = 1009,
    IoSymlinkLoop = 1010,
    IoNamedPipe = 1011,  // a FIFO
    IoSocketFile = 1012,
    IoDeviceNotReadable = 1013,  // a character device with nothing to read
    // An https server whose certificate is not trusted or names another host.
    IoCertificateRefused = 1014,
    // 2000: container
    DemuxUnspecified = 2000,
    DemuxNoStreams = 2001,
    DemuxMalformed = 2002,
    // 3000: decoding
    DecodeUnspecified = 3000,
    DecodeUnsupportedCodec = 3001,
    // 4000: audio output
    AudioOutputFailed = 4000,
    // 5000: disk cache
    CacheUnspecified = 5000,
    CacheBadPath = 5001,
};

// "IoTimeout", ... ; "Unknown" for a value not listed.
const char* errorCodeName(ErrorCode code);

// The failure in words a host can show: what happened, with the HTTP status,
// the address or the file ("The server answered 404 Not Found for
// http://host/x.mp4", "No file at /media/x.mp4"); never a code name. `address`
// is the item's, in any form the engine takes (the cache prefix and file: are
// left out); `detail` is what the engine learnt of the failure (FFmpeg's
// words, a refusal's reason), kept where the code alone says too little.
// "" for None.
std::string errorDescription(ErrorCode code, const std::string& address, const std::string& detail);

}  // namespace kxe
