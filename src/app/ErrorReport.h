#pragma once
#include <exception>
#include <string>

#include "profiles/IUserMessages.h"

namespace kavlo {

// What the application error handler shows for an exception that reached the event loop.
struct TErrorReport {
    bool Show = true;
    std::string Text;
    TMsgIcon Icon = TMsgIcon::miError;
};

// The message with a full stop appended when its last character sorts after "." (a letter or
// digit); a text ending in ".", "!" or another character that sorts before "." stays as it is.
std::string WithFullStop(const std::string& message);

// The engine's own error gets the warning icon; every other exception the error icon. There is
// no access violation to swallow here: a fault in native code ends the process on Linux before
// any handler could see it, so every exception that reaches the loop is shown.
TErrorReport ReportForException(std::exception_ptr error);

} // namespace kavlo
