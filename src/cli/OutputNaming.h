#pragma once
#include <string>

namespace kavlo::cli {

// Creates the output folder with all missing parents. False with the reason when it cannot be
// made; the converter then fails every file with that text rather than writing elsewhere.
bool EnsureOutputFolder(const std::string& folder, std::string& error);

} // namespace kavlo::cli
