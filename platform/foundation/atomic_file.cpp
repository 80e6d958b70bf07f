/*
 * Gets bytes into place through a temporary name. writeFileAtomically creates, writes, sets
 * permissions, flushes, closes and moves, in that order; the first errno skips the later steps
 * except the close and the clean-up. The mode changes just the last move: rename overwrites, while
 * renameNoReplace refuses a taken name.
 */
#include "platform/foundation/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kxp {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write may accept fewer bytes than asked, so the loop advances by what was taken. A zero result
// becomes EIO, as retrying it could loop forever.
int writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        left -= static_cast<size_t>(w);
    }
    return 0;
}

// Moves the temporary into place without ever replacing what is there.
int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two lead to the link fallback below; any other errno, such as EEXIST, is the final
    // answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // Filesystems without the flag: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

int writeFileAtomically(const std::string& path, std::string_view bytes, AtomicReplace replace,
                        unsigned permissions) {
    if (path.empty() || path.back() == '/') return EINVAL;
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int error = writeAll(fd, bytes);
    // mkostemp creates the file as 0600; fchmod then sets the mode without applying the umask.
    if (!error && ::fchmod(fd, static_cast<mode_t>(permissions)) != 0)
        error = errno;
    // Must come before the rename, or a crash could leave the target name on data that never
    // reached the disk.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error) {
        if (replace == AtomicReplace::Replace) error = ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
        else error = renameNoReplace(temp, path);
    }
    if (error) {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself must reach the disk too.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already in place, so a folder that cannot be opened does not undo the success.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

}  // namespace kxp
