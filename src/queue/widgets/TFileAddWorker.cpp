#include "queue/widgets/TFileAddWorker.h"

#include "core/Dispatcher.h"
#include "queue/TListProbe.h"

#include <chrono>
#include <thread>

namespace kavlo::queue {

TFileAddWorker::TFileAddWorker(QObject* parent) : QObject(parent) {
    thread_ = std::thread([this] { Run(); });
}

TFileAddWorker::~TFileAddWorker() {
    {
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    // The file being opened may log, and a log handler may run on the main thread: serve it
    // while waiting, or both threads would wait for each other. Only those calls: the list that
    // owns this worker is being destroyed, and no other event may reach it now.
    while (!exited_.load()) {
        CurrentDispatcher().ServeCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread_.join();
}

void TFileAddWorker::Enqueue(const std::string& path, int tag) {
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.emplace_back(path, tag);
    }
    wake_.notify_all();
}

int TFileAddWorker::Cancel() {
    std::lock_guard<std::mutex> g(lock_);
    const int dropped = static_cast<int>(queue_.size());
    queue_.clear();
    return dropped;
}

void TFileAddWorker::Run() {
    struct TExitFlag {
        std::atomic<bool>& flag;
        ~TExitFlag() { flag = true; }
    } exitFlag{exited_};
    // The probe's engine lives and dies on this thread.
    TListProbe probe;
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        wake_.wait(g, [this] { return quit_ || !queue_.empty(); });
        if (quit_)
            return;
        auto [path, tag] = queue_.front();
        queue_.pop_front();
        g.unlock();
        const TListProbeResult r = probe.Probe(path);
        emit probed(QString::fromStdString(path), tag, r.Ok, r.DurationUs, r.ClaimedUs, QString::fromStdString(r.Error),
                    r.HasPicture, QString::fromStdString(r.Warning));
        g.lock();
    }
}

} // namespace kavlo::queue
