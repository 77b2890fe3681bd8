#include "queue/widgets/TBatchSetup.h"

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <exception>

#include "core/Dispatcher.h"
#include "engine/TCustomFFmpegEngine.h"
#include "profiles/JobOptionBuilder.h"

namespace kavlo::queue {

TBatchSetup::TBatchSetup(TCustomFFmpegEngine& engine, TRequest request, IUserMessages& messages,
                         QObject* context, std::function<void()> done)
    : engine_(engine), request_(std::move(request)), messages_(messages, context), context_(context),
      done_(std::move(done)), settings_(request_.SettingsFile), formatFile_(request_.FormatFile),
      choices_(request_.Choices) {
    thread_ = std::thread([this] { Run(); });
}

TBatchSetup::~TBatchSetup() {
    Cancel();
    Wait(false);
}

void TBatchSetup::Cancel() {
    messages_.Cancel();
}

void TBatchSetup::Wait(bool windowsLive) {
    // The file being opened may log, and a log handler may run on the main thread: those calls
    // are served while waiting, or both threads would wait for each other.
    while (!ended_.load()) {
        if (windowsLive) {
            CurrentDispatcher().WaitAndProcess(std::chrono::milliseconds(10));
        } else {
            CurrentDispatcher().ServeCalls();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (thread_.joinable())
        thread_.join();
}

const TlvFilesRecord* TBatchSetup::Record(int row) const {
    const auto it = request_.Records.find(row);
    return it == request_.Records.end() ? nullptr : &it->second;
}

void TBatchSetup::Run() {
    try {
        TBatchProfile profile;
        profile.Code = request_.Code;
        profile.FormatFile = &formatFile_;
        profile.Choices = &choices_;
        profile.Messages = &messages_;
        profile.ExtraOutputOptions = StoredOutputOptions(settings_);
        // The probe inside lives and dies on this thread.
        TBatchRun run(TBatchRun::RecordsIn(request_.Records));
        profile.OutputName = [this, &run](const std::string& source, const std::string& suffix) {
            return MakeOutputFileName(source, suffix, settings_, messages_, run.ReservedOutputs());
        };
        profile.StopRequested = [this] { return messages_.Cancelled(); };
        results_ = run.Build(engine_, request_.Rows, profile);
        taskRows_ = run.TaskRows();
    } catch (const std::exception& e) {
        results_.clear();
        error_ = e.what();
    } catch (...) {
        results_.clear();
        error_ = "unknown error";
    }
    // Posted before the end is marked: whoever waits for the end may destroy the context next.
    QMetaObject::invokeMethod(context_, done_, Qt::QueuedConnection);
    ended_ = true;
}

} // namespace kavlo::queue
