/*
 * Gathers the library's log output and the program's own messages into whole lines and hands them
 * to the single logger's OnLog handler. LogCallback is installed into the library. It filters
 * against gLevelMirror, prefixes each new line with the sender's class name and address, and
 * buffers text per thread until a newline ends it. Completed lines are delivered after the list
 * lock is released. The logger registers itself in gInstance when constructed and clears it when
 * destroyed, and FFLogger creates an owned logger when none exists.
 */
#include "media/TFFLogger.h"

#include "core/Dispatcher.h"
#include "core/TextUtils.h"

#include <cstdio>
#include <list>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace kavlo {

namespace {

// Indexed by TLogLevel ordinal, so the order must match the enumeration.
const char* const kLevelNames[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};

// The not yet completed line of one thread.
struct TLogItem {
    uint32_t threadId;
    std::string text;
};

// Partial lines of every thread that is in the middle of a line. An item goes away as soon as
// its line is complete, so threads that come and go leave nothing behind.
struct TLogList {
    std::mutex lock;
    std::list<TLogItem> items;
};

// Destroyed in reverse order: the owned logger goes first, the list and the lock after it.
std::mutex gInstanceLock;
// Read without a lock by the callback and FFLogger; written under gInstanceLock only.
std::atomic<TFFLogger*> gInstance{nullptr};
// The library level the callback filters against; changed only by ApplyLevel.
std::atomic<int> gLevelMirror{AV_LOG_INFO};
TLogList gLogList;
std::unique_ptr<TFFLogger> gOwnedLogger;

// One library message is formatted into a buffer of this size; longer ones are cut.
constexpr size_t kLogBufferSize = 2048;

// Tries a 512-byte stack buffer first; a longer result is formatted again from vl, so the first
// pass uses a va_copy. For 700 characters, the first vsnprintf returns 700, the string gets 701
// bytes, and it is trimmed to 700.
std::string FormatV(const char* fmt, va_list vl) {
    va_list copy;
    va_copy(copy, vl);
    char small[512];
    int n = std::vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof(small))
        return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, vl);
    out.resize(static_cast<size_t>(n));
    return out;
}

bool EndsWithNewline(const char* s) {
    if (!s)
        return false;
    size_t n = std::char_traits<char>::length(s);
    return n > 0 && s[n - 1] == '\n';
}

} // namespace

int LogLevelToLibrary(TLogLevel level) {
    return (static_cast<int>(level) - 1) * 8;
}

TLogLevel LibraryToLogLevel(int libraryLevel) {
    // Traces: 24 gives 3 + 1 = llWarning; 28 gives llWarning too; -8 gives 0 = llQuiet; 56 gives
    // 8, clamped to llDebug.
    int v = libraryLevel / 8 + 1; // C++ division truncates toward zero
    if (v < llQuiet)
        v = llQuiet;
    if (v > llDebug)
        v = llDebug;
    return static_cast<TLogLevel>(v);
}

const char* LogLevelName(TLogLevel level) {
    int i = static_cast<int>(level);
    // Out-of-range values give an empty string instead of reading past the table.
    return (i >= llQuiet && i <= llDebug) ? kLevelNames[i] : "";
}

uint32_t CurrentThreadId() {
    // Kernel thread ids are unique only among live threads, so a new thread may reuse an old
    // thread's id.
    return static_cast<uint32_t>(::gettid());
}

// The level is read but not applied: gLevelMirror keeps AV_LOG_INFO until SetLogLevel or
// InstallLogCallback runs.
TFFLogger::TFFLogger() : level_(LibraryToLogLevel(av_log_get_level())) {
    std::lock_guard<std::mutex> lock(gInstanceLock);
    if (gInstance.load())
        throw std::logic_error("Allow creating only one instance of TFFLogger.");
    gInstance.store(this);
}

TFFLogger::~TFFLogger() {
    std::lock_guard<std::mutex> lock(gInstanceLock);
    // The default library callback is restored before gInstance is cleared.
    if (callbackInstalled_)
        av_log_set_callback(av_log_default_callback);
    if (gInstance.load() == this)
        gInstance.store(nullptr);
}

void TFFLogger::ApplyLevel(TLogLevel level) {
    int lib = LogLevelToLibrary(level);
    av_log_set_level(lib);
    gLevelMirror.store(lib);
}

void TFFLogger::SetLogLevel(TLogLevel level) {
    // exchange makes setting the current level again a no-op.
    if (level_.exchange(level) != level)
        ApplyLevel(level);
}

void TFFLogger::SetLogLevelByName(const std::string& name) {
    // Names are tried first; "32" then parses as a library level, and 32 / 8 + 1 gives llInfo.
    for (int i = llQuiet; i <= llDebug; ++i) {
        if (SameText(name, kLevelNames[i])) {
            SetLogLevel(static_cast<TLogLevel>(i));
            return;
        }
    }
    int value = 0;
    if (!TryParseInt(name, value))
        throw std::invalid_argument("'" + name + "' is not a valid integer value");
    SetLogLevel(LibraryToLogLevel(value));
}

TLogEvent TFFLogger::OnLog() const {
    // The handler is returned as a copy, so Deliver calls it without holding the lock while
    // SetOnLog may replace it.
    std::lock_guard<std::mutex> lock(handlerLock_);
    return onLog_;
}

void TFFLogger::SetOnLog(TLogEvent handler) {
    std::lock_guard<std::mutex> lock(handlerLock_);
    onLog_ = std::move(handler);
}

void TFFLogger::InstallLogCallback() {
    av_log_set_callback(&TFFLogger::LogCallback);
    callbackInstalled_ = true;
    ApplyLevel(level_.load());
}

int TFFLogger::LevelMirror() {
    return gLevelMirror.load();
}

void TFFLogger::Deliver(void* sender, uint32_t threadId, TLogLevel level, const std::string& msg) {
    TLogEvent handler = OnLog();
    if (!handler)
        return;
    if (triggerInMainThread_.load())
        SyncCall([&] { handler(sender, threadId, level, msg); });
    else
        handler(sender, threadId, level, msg);
}

void TFFLogger::Log(void* sender, TLogLevel level, const std::string& msg) {
    TLogLevel current = level_.load();
    // llQuiet is 0, so it never exceeds the current level; with the level at llWarning, llVerbose
    // still passes.
    if (level <= current || (level == llVerbose && current != llQuiet))
        Deliver(sender, CurrentThreadId(), level, msg);
}

void TFFLogger::LogFmt(void* sender, TLogLevel level, const char* fmt, ...) {
    va_list vl;
    va_start(vl, fmt);
    std::string msg = FormatV(fmt, vl);
    va_end(vl);
    Log(sender, level, msg);
}

void TFFLogger::LogCallback(void* avcl, int level, const char* fmt, va_list vl) {
    // Negative levels such as AV_LOG_QUIET are not masked.
    if (level >= 0)
        level &= 0xff; // the upper bits may carry a colour tint
    // Checked before any formatting, so filtered messages cost no formatting.
    if (level > gLevelMirror.load())
        return;

    char prefix[256] = "";
    if (avcl) {
        // Follows the library's convention that a logging context starts with a pointer to its
        // AVClass.
        const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
        if (cls) {
            const char* name = cls->item_name ? cls->item_name(avcl) : cls->class_name;
            std::snprintf(prefix, sizeof(prefix), "[%s @ %p] ", name ? name : "", avcl);
        }
    }

    char buffer[kLogBufferSize] = {};
    // n is the full length; 2048 or more means the text was cut to 2047 characters.
    int n = std::vsnprintf(buffer, sizeof(buffer), fmt, vl);
    // A cut message keeps its line end, so the line it ends is still delivered.
    if (n >= static_cast<int>(sizeof(buffer)) && EndsWithNewline(fmt))
        buffer[sizeof(buffer) - 2] = '\n';

    const uint32_t threadId = CurrentThreadId();
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(gLogList.lock);
        auto it = gLogList.items.begin();
        while (it != gLogList.items.end() && it->threadId != threadId)
            ++it;
        // A thread starting a new line gets an item at the front of the list.
        if (it == gLogList.items.end())
            it = gLogList.items.insert(gLogList.items.begin(), TLogItem{threadId, std::string()});
        // Only the first piece of a line gets the sender prefix; later pieces are appended bare.
        if (it->text.empty())
            it->text = std::string(prefix) + buffer;
        else
            it->text += buffer;
        size_t pos;
        // For the text "a\nb", "a" is delivered and "b" waits for the next piece.
        while ((pos = it->text.find('\n')) != std::string::npos) {
            lines.push_back(it->text.substr(0, pos));
            it->text.erase(0, pos + 1);
        }
        // An item is removed once its text ends exactly at a newline.
        if (it->text.empty())
            gLogList.items.erase(it);
    }

    TFFLogger* logger = gInstance.load();
    // With no logger, completed lines are dropped, but a partial line stays buffered.
    if (!logger || lines.empty())
        return;
    // Every line gets the level of the call that completed it, even when its earlier pieces came
    // at another level.
    const TLogLevel lineLevel = LibraryToLogLevel(level);
    for (const std::string& line : lines) {
        // An exception must not unwind through the library's C frames.
        try {
            // For library lines, the logger itself is passed as the sender.
            logger->Deliver(logger, threadId, lineLevel, line);
        } catch (...) {
        }
    }
}

TFFLogger& FFLogger() {
    // Fast path without a lock; the second check under createLock stops two first callers from
    // both constructing a logger, which would make the second constructor throw.
    if (TFFLogger* existing = gInstance.load())
        return *existing;
    static std::mutex createLock;
    std::lock_guard<std::mutex> lock(createLock);
    if (TFFLogger* existing = gInstance.load())
        return *existing;
    // Owned until static destruction; a logger the program constructs itself is returned instead
    // whenever one exists.
    gOwnedLogger = std::make_unique<TFFLogger>();
    return *gOwnedLogger;
}

} // namespace kavlo
