/*
 * Turns an ErrorCode into text, either its own name or a sentence to show to a viewer.
 * errorDescription first strips the address with shownAddress, then decides from the result
 * whether the item is local, looks for an HTTP status in the detail and picks the sentence by
 * code. A code with no sentence of its own ends in a general one that quotes the detail. The
 * functions keep no changing state and depend only on their arguments.
 */
#include "engine/api/error.h"

#include <cctype>

#include "engine/api/player.h"

namespace kxe {

// There is no default case, so a compiler can warn when an enumerator is added without a name; a
// number cast to ErrorCode that matches none leaves the switch and gets Unknown. The strings are
// literals, so the pointer stays valid and must not be freed.
const char* errorCodeName(ErrorCode code) {
    switch (code) {
        case ErrorCode::None: return "None";
        case ErrorCode::IoUnspecified: return "IoUnspecified";
        case ErrorCode::IoFileNotFound: return "IoFileNotFound";
        case ErrorCode::IoNetworkUnreachable: return "IoNetworkUnreachable";
        case ErrorCode::IoTimeout: return "IoTimeout";
        case ErrorCode::IoHttpClientError: return "IoHttpClientError";
        case ErrorCode::IoHttpServerError: return "IoHttpServerError";
        case ErrorCode::IoTooManyRedirects: return "IoTooManyRedirects";
        case ErrorCode::IoInvalidHeader: return "IoInvalidHeader";
        case ErrorCode::IoForbiddenProtocol: return "IoForbiddenProtocol";
        case ErrorCode::IoIsDirectory: return "IoIsDirectory";
        case ErrorCode::IoSymlinkLoop: return "IoSymlinkLoop";
        case ErrorCode::IoNamedPipe: return "IoNamedPipe";
        case ErrorCode::IoSocketFile: return "IoSocketFile";
        case ErrorCode::IoDeviceNotReadable: return "IoDeviceNotReadable";
        case ErrorCode::IoCertificateRefused: return "IoCertificateRefused";
        case ErrorCode::DemuxUnspecified: return "DemuxUnspecified";
        case ErrorCode::DemuxNoStreams: return "DemuxNoStreams";
        case ErrorCode::DemuxMalformed: return "DemuxMalformed";
        case ErrorCode::DecodeUnspecified: return "DecodeUnspecified";
        case ErrorCode::DecodeUnsupportedCodec: return "DecodeUnsupportedCodec";
        case ErrorCode::AudioOutputFailed: return "AudioOutputFailed";
        case ErrorCode::CacheUnspecified: return "CacheUnspecified";
        case ErrorCode::CacheBadPath: return "CacheBadPath";
    }
    return "Unknown";
}

namespace {

// The address as a viewer knows it: without the cache's prefix or file:.
std::string shownAddress(std::string address) {
    const std::string cache = CacheUrlPrefix;
    if (address.compare(0, cache.size(), cache) == 0) address.erase(0, cache.size());
    if (address.compare(0, 7, "file://") == 0) address.erase(0, 7);
    else if (address.compare(0, 5, "file:") == 0) address.erase(0, 5);
    return address;
}

// "404 Not Found" out of FFmpeg's "Server returned 404 Not Found"; "" when
// the detail names no status of three digits.
std::string httpStatus(const std::string& detail) {
    static const std::string said = "Server returned ";
    const size_t at = detail.find(said);
    if (at == std::string::npos) return "";
    std::string status = detail.substr(at + said.size());
    // The length test guards the three indexes after it, and the casts matter because isdigit is
    // undefined for negative char values. A detail with 5XX in place of a number fails here, so
    // the caller uses its wording without a status.
    if (status.size() < 3 || !std::isdigit(static_cast<unsigned char>(status[0])) ||
        !std::isdigit(static_cast<unsigned char>(status[1])) || !std::isdigit(static_cast<unsigned char>(status[2])))
        return "";
    // FFmpeg adds its own gloss: "403 Forbidden (access denied)".
    if (size_t end = status.find_first_of("(,"); end != std::string::npos) status.erase(end);
    while (!status.empty() && status.back() == ' ') status.pop_back();
    return status;
}

}  // namespace

std::string errorDescription(ErrorCode code, const std::string& address, const std::string& detail) {
    const std::string a = shownAddress(address);
    const bool local = a.find("://") == std::string::npos;
    const std::string status = httpStatus(detail);
    switch (code) {
        case ErrorCode::None: return "";
        case ErrorCode::IoFileNotFound: return local ? "No file at " + a : "Nothing was found at " + a;
        case ErrorCode::IoHttpClientError:
            // A detail of "Server returned 403 Forbidden (access denied)" yields "403 Forbidden"
            // here: the gloss is cut at the bracket and the space before it trimmed.
            return status.empty() ? "The server refused the request for " + a : "The server answered " + status + " for " + a;
        case ErrorCode::IoHttpServerError:
            return status.empty() ? "The server gave no usable answer for " + a
                                  : "The server answered " + status + " for " + a;
        case ErrorCode::IoNetworkUnreachable: return "Cannot connect to the server of " + a;
        case ErrorCode::IoTimeout: return local ? "Reading " + a + " took too long" : "No answer in time for " + a;
        case ErrorCode::IoTooManyRedirects: return "Too many redirects for " + a;
        case ErrorCode::IoCertificateRefused:
            // A reason given in the detail replaces the general sentence instead of being added to
            // it.
            return detail.empty() ? "The server's certificate for " + a + " was refused" : "Cannot play " + a + ": " + detail;
        case ErrorCode::IoInvalidHeader: return "A request header for " + a + " is not valid";
        case ErrorCode::IoForbiddenProtocol: return "The player does not fetch media the way " + a + " asks";
        case ErrorCode::IoIsDirectory: return a + " is a folder, not a media file";
        case ErrorCode::IoSymlinkLoop: return a + " is a loop of symbolic links";
        case ErrorCode::IoNamedPipe: return a + " is a named pipe, not a media file";
        case ErrorCode::IoSocketFile: return a + " is a socket, not a media file";
        case ErrorCode::IoDeviceNotReadable: return a + " is a device with nothing to read";
        case ErrorCode::DemuxNoStreams: return a + " holds no audio or video";
        case ErrorCode::DemuxMalformed: return a + " is damaged or not a media file";
        case ErrorCode::DemuxUnspecified: return "Cannot read the media in " + a;
        case ErrorCode::DecodeUnsupportedCodec: return a + " is in a format the player cannot decode";
        case ErrorCode::DecodeUnspecified: return "Cannot decode " + a;
        case ErrorCode::AudioOutputFailed: return "No sound output could be opened for " + a;
        case ErrorCode::CacheUnspecified: return "The disk cache failed for " + a;
        case ErrorCode::CacheBadPath: return "The disk cache's folder cannot be used for " + a;
        // Leaves the switch for the last return, as does a value outside the enum.
        case ErrorCode::IoUnspecified: break;
    }
    // What the engine said is all there is to tell.
    return "Cannot play " + a + (detail.empty() ? "" : " (" + detail + ")");
}

}  // namespace kxe
