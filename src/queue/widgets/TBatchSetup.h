#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/IniFile.h"
#include "core/TlvFilesRecord.h"
#include "profiles/TProfileSettings.h"
#include "queue/TBatchRun.h"
#include "queue/widgets/TMainThreadMessages.h"

class QObject;

namespace kavlo {
class TCustomFFmpegEngine;
}

namespace kavlo::queue {

// Start's set-up of a batch (TBatchRun::Build: every checked file opened and its engine task
// built) on a thread of its own, so the window's event loop goes on meanwhile. It works on
// copies of the rows' records and of the profile's choices as Start found them, so nothing the
// window does meanwhile changes the batch; messages and questions are shown on the main thread.
// Nothing else may use the engine until the set-up has ended.
class TBatchSetup {
public:
    // What Start read on the main thread.
    struct TRequest {
        std::vector<int> Rows;                 // the checked rows, in list order
        std::map<int, TlvFilesRecord> Records; // their records
        std::string SettingsFile;
        std::string FormatFile;
        int Code = 1;
        TProfileValues Choices;
    };

    // Starts at once. done runs on context's thread after the set-up has ended (never when
    // context is destroyed first); context must outlive this object.
    TBatchSetup(TCustomFFmpegEngine& engine, TRequest request, IUserMessages& messages, QObject* context,
                std::function<void()> done);
    // Cancels and waits, serving only the workers' main-thread calls.
    ~TBatchSetup();
    TBatchSetup(const TBatchSetup&) = delete;
    TBatchSetup& operator=(const TBatchSetup&) = delete;

    // Stops before the next file and answers a waiting or later question as No would.
    void Cancel();
    bool Cancelled() const { return messages_.Cancelled(); }
    bool Ended() const { return ended_.load(); }
    // Main thread: returns once the set-up thread has ended. With windowsLive the event loop
    // turns meanwhile; otherwise only the workers' main-thread calls are served (for waits in a
    // destructor, where no other event may reach a window).
    void Wait(bool windowsLive);

    // After Wait: one result per file set up, or the reason the builder refused the profile as a
    // whole (the results are then empty).
    const std::vector<TBatchFileResult>& Results() const { return results_; }
    const std::string& Error() const { return error_; }
    const std::vector<int>& TaskRows() const { return taskRows_; }
    // The rows' records as the set-up left them (the builder notes the zoom mode it used).
    const TlvFilesRecord* Record(int row) const;
    const std::map<int, TlvFilesRecord>& Records() const { return request_.Records; }
    const std::vector<int>& Rows() const { return request_.Rows; }

private:
    void Run();

    TCustomFFmpegEngine& engine_;
    TRequest request_;
    TMainThreadMessages messages_;
    QObject* context_;
    std::function<void()> done_;
    IniFile settings_;
    IniFile formatFile_;
    TProfileSettings choices_;
    std::vector<TBatchFileResult> results_;
    std::vector<int> taskRows_;
    std::string error_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

} // namespace kavlo::queue
