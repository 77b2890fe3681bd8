#pragma once
#include <functional>
#include <string>

namespace kavlo::queue {

// Powers the computer off through systemd-logind (PowerOff on the system bus, not interactive).
// False with the reason when there is no system bus, no logind, or logind refuses (no right to
// power off, an inhibitor, ...).
bool ShutDownComputer(std::string& error);

// Replaces the power-off for the whole process, so tests record the request instead; an empty
// function restores logind.
using TShutDownFn = std::function<bool(std::string& error)>;
void SetShutDownForTests(TShutDownFn fn);

} // namespace kavlo::queue
