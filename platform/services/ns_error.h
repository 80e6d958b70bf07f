#pragma once
// NSError: what failed, for completions that report an error or nil.
#include <cstdint>
#include <memory>
#include <string>

namespace kxp {

struct NSError {
    std::string domain;
    int64_t code = 0;
    std::string localizedDescription;
};
using NSErrorPtr = std::shared_ptr<NSError>;

inline NSErrorPtr makeError(std::string domain, int64_t code, std::string description) {
    return std::make_shared<NSError>(NSError{std::move(domain), code, std::move(description)});
}

}  // namespace kxp
