/*
 * Reads a regular file's size and its modification time in nanoseconds; an empty path, a failed
 * stat or a file that is not regular gives a default TFileStamp.
 */
#include "core/FileStamp.h"

#include <sys/stat.h>

namespace kavlo {

TFileStamp FileStampOf(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    TFileStamp s;
    s.Size = static_cast<int64_t>(st.st_size);
    s.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

} // namespace kavlo
