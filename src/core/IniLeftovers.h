#pragma once
#include <string>
#include <sys/types.h>

namespace kavlo {

// The file a settings file is written to before it is renamed over the file: beside it, named
// after the writing process ("<file>.tmp<pid>").
std::string TemporarySaveName(const std::string& path, pid_t pid);

// Removes the temporary files of saves that a killed program left beside `path` (their process
// is gone); a running program's save in progress is left alone. The number removed.
int RemoveLeftoverSaves(const std::string& path);

} // namespace kavlo
