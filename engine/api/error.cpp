#include "engine/api/error.h"

namespace kxe {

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

}  // namespace kxe
