#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "profiles/IUserMessages.h"

class QObject;

namespace kavlo::queue {

// The window's messages for a thread that is not the main thread: each message or question is
// shown by the window's own IUserMessages on the main thread while the asking thread waits for
// the answer. Cancel wakes a waiting thread at once and answers every question from then on
// without showing it, as the user's No would (a plain message just goes on), so no thread ever
// waits for a window that is going away. Called on the main thread it forwards directly.
class TMainThreadMessages : public IUserMessages {
public:
    // context: an object of the main thread whose event queue carries the questions. It must
    // outlive every asking thread (cancel, then join, then destroy it); questions still queued
    // when it goes are never shown.
    TMainThreadMessages(IUserMessages& target, QObject* context);

    void ShowMessage(const std::string& text) override;
    TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon) override;
    void Beep() override;

    void Cancel();
    bool Cancelled() const;

private:
    // What the asking thread and the main thread share; a queued question keeps it alive.
    struct TShared {
        std::mutex Lock;
        std::condition_variable Answered;
        bool Cancelled = false;
    };

    // Runs ask on the main thread and waits for its answer; fallback when cancelled first.
    TMsgResult Forward(std::function<TMsgResult(IUserMessages&)> ask, TMsgResult fallback);

    IUserMessages& target_;
    QObject* context_;
    std::shared_ptr<TShared> shared_ = std::make_shared<TShared>();
};

} // namespace kavlo::queue
