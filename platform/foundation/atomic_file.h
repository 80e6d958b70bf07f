#pragma once
// Writing a stored file so that a reader never sees half of it: the bytes go
// to a private temporary file beside the target, are flushed to the disk,
// and the temporary is renamed into place (the folder flushed too). On any
// failure the temporary is removed and whatever was at the target before is
// left as it was. Any thread.
#include <string>
#include <string_view>

namespace kxp {

enum class AtomicReplace {
    Replace,  // an existing file at the path is replaced
    Never,    // an existing file at the path makes the write fail with EEXIST
};

// 0 on success, else the errno value of the step that failed. The file gets
// `permissions` exactly. The folder must exist.
int writeFileAtomically(const std::string& path, std::string_view bytes, AtomicReplace replace,
                        unsigned permissions = 0600);

}  // namespace kxp
