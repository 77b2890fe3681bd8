#pragma once
#include "update/TFeedDownload.h"

#include <QString>

namespace kavlo::update {

// The blocking form of TFeedDownload for tests and command-line use: waits in a local event loop
// (a QCoreApplication must exist) and returns whether the file was written; the reason of a
// failure goes to *errorText. Windows use TFeedDownload itself.
bool DownloadToFile(const QString& url, const QString& file, const TDownloadLimits& limits,
                    QString* errorText = nullptr);
bool DownloadToFile(const QString& url, const QString& file,
                    std::chrono::milliseconds readTimeout = kReadTimeout, QString* errorText = nullptr);

} // namespace kavlo::update
