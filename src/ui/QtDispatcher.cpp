#include "ui/QtDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace kavlo::ui {

QtDispatcher::QtDispatcher() : main_(std::this_thread::get_id()) {}

bool QtDispatcher::IsMainThread() const { return std::this_thread::get_id() == main_; }

void QtDispatcher::SyncCall(const std::function<void()>& fn) {
    if (IsMainThread()) {
        fn();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw std::runtime_error("No application object to run a main-thread call on");
    std::exception_ptr failure;
    // The worker stays blocked until the main thread has run fn; an exception it throws comes
    // back to the worker, where the caller expects it.
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void QtDispatcher::ProcessPending() {
    if (IsMainThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A worker's call is a meta-call event posted to the application object: only those run.
void QtDispatcher::ServeCalls() {
    if (IsMainThread())
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
}

void QtDispatcher::WaitAndProcess(std::chrono::milliseconds timeout) {
    if (!IsMainThread())
        return;
    // The timer bounds the wait: processEvents returns after handling the first event that
    // arrives, the timer's own at the latest.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(static_cast<int>(timeout.count()));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace kavlo::ui
