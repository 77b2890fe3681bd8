#pragma once
#include <string>
#include <utility>

namespace kavlo {

// What went wrong, for callers that react differently to kinds of failure; the message is what
// the user reads (LastErrMsg and the like).
enum class TErrorCode {
    None,
    InvalidArgument, // a name, value or combination the caller gave cannot be used
    NotFound,        // a file, format, codec, program or library symbol that is not there
    Unsupported,     // known but not usable here (an experimental codec without -strict)
    Limit,           // a fixed maximum (files, streams) reached
    Io,              // the operating system or the library refused to read or write
    Library,         // a library call failed (allocation, set-up)
    State,           // called at the wrong time (before Init, while working)
};

// The outcome of one step of set-up or loading: success, or a code and the message text.
class TResult {
public:
    TResult() = default; // success
    static TResult Fail(TErrorCode code, std::string message) { return TResult(code, std::move(message)); }

    bool Succeeded() const { return code_ == TErrorCode::None; }
    explicit operator bool() const { return Succeeded(); }
    TErrorCode Code() const { return code_; }
    const std::string& Message() const { return message_; }

private:
    TResult(TErrorCode code, std::string message) : code_(code), message_(std::move(message)) {
        if (code_ == TErrorCode::None) // a failure always says it is one
            code_ = TErrorCode::InvalidArgument;
    }
    TErrorCode code_ = TErrorCode::None;
    std::string message_;
};

} // namespace kavlo
