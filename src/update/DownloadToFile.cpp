/*
 * Runs one TFeedDownload to its end inside a local event loop, so the caller blocks until the
 * finished signal arrives and then gets its success flag back.
 */
#include "update/DownloadToFile.h"

#include <QEventLoop>

namespace kavlo::update {

bool DownloadToFile(const QString& url, const QString& file, const TDownloadLimits& limits,
                    QString* errorText) {
    TFeedDownload download;
    download.setLimits(limits);
    QEventLoop loop;
    bool result = false;
    // start reports even its own early failures through a queued call, so finished arrives once
    // loop.exec is running; the lambda copies the result out and ends the loop.
    QObject::connect(&download, &TFeedDownload::finished, &loop, [&](bool ok, const QString& error) {
        result = ok;
        if (errorText)
            *errorText = error;
        loop.quit();
    });
    download.start(url, file);
    loop.exec();
    return result;
}

bool DownloadToFile(const QString& url, const QString& file, std::chrono::milliseconds readTimeout,
                    QString* errorText) {
    TDownloadLimits limits;
    limits.ReadTimeout = readTimeout;
    return DownloadToFile(url, file, limits, errorText);
}

} // namespace kavlo::update
