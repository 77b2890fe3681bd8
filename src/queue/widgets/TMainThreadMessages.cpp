/*
 * Forwards each message, question and beep to the target IUserMessages on the context object's
 * thread. From that thread the call runs directly. From any other thread the call is queued to the
 * context's event loop, and the caller blocks on the shared condition variable until the answer is
 * stored or Cancel is called. Cancel sets a flag under the same mutex that both sides check, so
 * any question asked after it returns its fallback without being shown.
 */
#include "queue/widgets/TMainThreadMessages.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace kavlo::queue {

TMainThreadMessages::TMainThreadMessages(IUserMessages& target, QObject* context)
    : target_(target), context_(context) {}

void TMainThreadMessages::ShowMessage(const std::string& text) {
    Forward(
        [text](IUserMessages& m) {
            m.ShowMessage(text);
            return TMsgResult::mrOk;
        },
        TMsgResult::mrOk);
}

TMsgResult TMainThreadMessages::MessageBox(const std::string& text, const std::string& caption,
                                           TMsgButtons buttons, TMsgIcon icon) {
    // When cancelled, a yes/no question falls back to No and every other button set falls back to
    // OK.
    return Forward([=](IUserMessages& m) { return m.MessageBox(text, caption, buttons, icon); },
                   buttons == TMsgButtons::mbYesNo ? TMsgResult::mrNo : TMsgResult::mrOk);
}

void TMainThreadMessages::Beep() {
    Forward(
        [](IUserMessages& m) {
            m.Beep();
            return TMsgResult::mrOk;
        },
        TMsgResult::mrOk);
}

void TMainThreadMessages::Cancel() {
    {
        std::lock_guard<std::mutex> lock(shared_->Lock);
        shared_->Cancelled = true;
    }
    // Notified after the lock is released: a thread blocked in Forward wakes, sees Cancelled and
    // returns its fallback.
    shared_->Answered.notify_all();
}

bool TMainThreadMessages::Cancelled() const {
    std::lock_guard<std::mutex> lock(shared_->Lock);
    return shared_->Cancelled;
}

TMsgResult TMainThreadMessages::Forward(std::function<TMsgResult(IUserMessages&)> ask, TMsgResult fallback) {
    if (QThread::currentThread() == context_->thread())
        return Cancelled() ? fallback : ask(target_);

    struct TPending {
        bool Done = false;
        TMsgResult Answer = TMsgResult::mrOk;
    };
    // The answer slot is shared with the queued lambda, so it stays valid even when the asking
    // thread has already returned on Cancel.
    auto pending = std::make_shared<TPending>();
    std::unique_lock<std::mutex> lock(shared_->Lock);
    // Posted under the lock: whoever cancels and then destroys the context waits for this first.
    if (shared_->Cancelled)
        return fallback;
    IUserMessages* target = &target_;
    QMetaObject::invokeMethod(
        context_,
        [shared = shared_, pending, ask = std::move(ask), target] {
            {
                std::lock_guard<std::mutex> g(shared->Lock);
                if (shared->Cancelled)
                    return;
            }
            // The box turns an event loop of its own; the lock is not held meanwhile.
            const TMsgResult answer = ask(*target);
            {
                std::lock_guard<std::mutex> g(shared->Lock);
                pending->Answer = answer;
                pending->Done = true;
            }
            shared->Answered.notify_all();
        },
        Qt::QueuedConnection);
    // wait releases the lock while blocked, which lets the queued lambda take it to store the
    // answer; the predicate filters out spurious wakeups.
    shared_->Answered.wait(lock, [&] { return pending->Done || shared_->Cancelled; });
    // If Cancel won the race, an answer stored later by the lambda is never read.
    return pending->Done ? pending->Answer : fallback;
}

} // namespace kavlo::queue
