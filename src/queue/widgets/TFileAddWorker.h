#pragma once
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kavlo::queue {

// Opens the files of an Add on a thread of its own, one after another, and reports each as it
// is done, so the list grows row by row while the window stays responsive. More files may be
// queued while it works; Cancel drops what has not been opened yet.
class TFileAddWorker : public QObject {
    Q_OBJECT
public:
    explicit TFileAddWorker(QObject* parent = nullptr);
    ~TFileAddWorker() override;

    // Queues a file; tag comes back with its result.
    void Enqueue(const std::string& path, int tag);
    // Drops the queued files and returns how many; the file being opened still reports.
    // Waits for nothing.
    int Cancel();

signals:
    // On the worker thread; connected queued, it reaches the receiver's thread in order.
    // durationUs: what the file's data holds; claimedUs: the longer length it claims, or -1.
    void probed(const QString& path, int tag, bool ok, qint64 durationUs, qint64 claimedUs, const QString& error,
                bool hasPicture, const QString& warning);

private:
    void Run();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, int>> queue_;
    bool quit_ = false;
    std::atomic<bool> exited_{false};
    std::thread thread_;
};

} // namespace kavlo::queue
