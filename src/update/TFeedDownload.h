#pragma once
#include "update/SafeXml.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryFile;

namespace kavlo::update {

inline constexpr std::chrono::milliseconds kReadTimeout{15000};

struct TDownloadLimits {
    // No byte from the server for this long fails the download.
    std::chrono::milliseconds ReadTimeout = kReadTimeout;
    // A server that trickles a byte now and then never trips the read time-out; this bounds the
    // whole download, redirects included.
    std::chrono::milliseconds TotalTimeout{60000};
    qint64 MaxBytes = kMaxFeedBytes;
    int MaxRedirects = 5;
};

// One HTTP(S) GET into a file, without blocking the thread: the body goes to a temporary file in
// the target's folder and is renamed over the target only when complete (and, when a body check
// is set, accepted by it), so a failed or refused download leaves the previous file as it was.
// Only http and https addresses are fetched, redirects included. finished() follows every
// start() exactly once, never from within start() itself.
class TFeedDownload : public QObject {
    Q_OBJECT
public:
    // Decides on the complete body, written to bodyFile, before it replaces the target.
    using TBodyCheck = std::function<bool(const QString& bodyFile, QString* reason)>;

    explicit TFeedDownload(QObject* parent = nullptr);
    ~TFeedDownload() override;

    void setLimits(const TDownloadLimits& limits) { limits_ = limits; }
    void setBodyCheck(TBodyCheck check) { bodyCheck_ = std::move(check); }

    void start(const QString& url, const QString& file);
    bool isRunning() const { return running_; }

signals:
    void finished(bool ok, const QString& errorText);

private:
    void request(const QUrl& url);
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void complete();
    void fail(const QString& reason);
    void failLater(const QString& reason);
    void dropReply();

    TDownloadLimits limits_;
    TBodyCheck bodyCheck_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QTemporaryFile> body_;
    QTimer idleTimer_;
    QTimer totalTimer_;
    QString target_;
    QUrl url_;
    QString statusFailure_; // an error status seen in the headers, reported once they are done
    qint64 received_ = 0;
    qint64 expected_ = -1;
    int redirects_ = 0;
    int run_ = 0;
    bool redirecting_ = false;
    bool running_ = false;
};

} // namespace kavlo::update
