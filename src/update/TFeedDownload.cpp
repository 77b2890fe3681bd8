/*
 * Downloads one URL into a temporary file beside the target and, once it is complete and accepted,
 * renames it over the target. start checks the address and opens the temporary file, and request
 * issues each GET and follows redirects by hand. The reply slots watch status, size and data, and
 * a run ends in a finished signal from complete or fail. Two single-shot timers bound the silence
 * and the whole run; running_ shuts out a second start and any work after the end.
 */
#include "update/TFeedDownload.h"

#include "core/Version.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kavlo::update {

namespace {

bool IsWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

double Seconds(std::chrono::milliseconds ms) {
    return static_cast<double>(ms.count()) / 1000.0;
}

} // namespace

TFeedDownload::TFeedDownload(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {
    idleTimer_.setSingleShot(true);
    totalTimer_.setSingleShot(true);
    // fail does nothing once running_ is false, so a timeout after the run has ended has no
    // effect.
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        fail(tr("No data from %1 for %2 s").arg(url_.host()).arg(Seconds(limits_.ReadTimeout)));
    });
    connect(&totalTimer_, &QTimer::timeout, this, [this] {
        fail(tr("The download from %1 took longer than %2 s")
                 .arg(url_.host())
                 .arg(Seconds(limits_.TotalTimeout)));
    });
}

TFeedDownload::~TFeedDownload() {
    dropReply();
}

void TFeedDownload::start(const QString& url, const QString& file) {
    // A start while running is ignored: nothing changes and no signal follows.
    if (running_)
        return;
    running_ = true;
    // run_ numbers the starts, so failLater can tell a stale queued failure from one of the
    // current run.
    ++run_;
    target_ = file;
    url_ = QUrl(url);
    received_ = 0;
    expected_ = -1;
    redirects_ = 0;
    if (!IsWebScheme(url_))
        return failLater(tr("Only http and https addresses are fetched, not \"%1\"").arg(url.left(200)));

    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return failLater(tr("Cannot create the folder %1").arg(info.absolutePath()));
    // Same folder as the target, so the final rename stays on one file system and is atomic.
    body_ = std::make_unique<QTemporaryFile>(info.absoluteFilePath() + QStringLiteral(".XXXXXX.part"));
    if (!body_->open())
        return failLater(tr("Cannot write %1: %2").arg(body_->fileTemplate(), body_->errorString()));
    // The total timer starts once per run and so covers every redirect hop; the idle timer
    // restarts for each request.
    totalTimer_.start(limits_.TotalTimeout);
    request(url_);
}

void TFeedDownload::request(const QUrl& url) {
    url_ = url;
    // Per-hop state is reset here, but received_ is not, since redirect bodies are never counted
    // and it stays 0 until the final answer.
    redirecting_ = false;
    statusFailure_.clear();
    expected_ = -1;
    QNetworkRequest req(url);
    // Redirects are followed here, so that every hop is checked for its scheme and counted.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kavlo/%1.%2.%3.%4")
                                                        .arg(kVersionMajor)
                                                        .arg(kVersionMinor)
                                                        .arg(kVersionRelease)
                                                        .arg(kVersionBuild));
    reply_ = network_->get(req);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &TFeedDownload::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &TFeedDownload::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &TFeedDownload::onReplyFinished);
    // Any progress restarts the idle timer, so ReadTimeout bounds a silence, not the whole
    // transfer.
    connect(reply_, &QNetworkReply::downloadProgress, this,
            [this] { idleTimer_.start(limits_.ReadTimeout); });
    idleTimer_.start(limits_.ReadTimeout);
}

void TFeedDownload::onMetaData() {
    idleTimer_.start(limits_.ReadTimeout);
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (IsRedirect(status)) {
        redirecting_ = true;
        return;
    }
    if (status >= 400) {
        // Qt reports the status as an error of its own once this signal returns; aborting inside
        // it would report a second one.
        const QString reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        statusFailure_ = tr("HTTP %1 %2 from %3").arg(status).arg(reason, url_.toString());
        // statusFailure_ also makes onReadyRead drop the error body and lets onReplyFinished
        // report this reason rather than Qt's.
        return failLater(statusFailure_);
    }
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) {
        // A known Content-Length refuses an oversized answer before its body arrives, and at the
        // end it reveals a truncated one.
        expected_ = length.toLongLong();
        if (expected_ > limits_.MaxBytes)
            return fail(tr("The answer from %1 is %2 bytes, more than the %3 accepted")
                            .arg(url_.host())
                            .arg(expected_)
                            .arg(limits_.MaxBytes));
    }
}

void TFeedDownload::onReadyRead() {
    if (!reply_)
        return;
    idleTimer_.start(limits_.ReadTimeout);
    const QByteArray data = reply_->readAll();
    // readAll still drains the reply, but redirect and error bodies are neither counted nor
    // written.
    if (redirecting_ || !statusFailure_.isEmpty())
        return;
    received_ += data.size();
    // With MaxBytes 1024, chunks of 1000 and then 100 bytes reach 1100, and the run fails before
    // the second chunk is written.
    if (received_ > limits_.MaxBytes)
        return fail(tr("The answer from %1 is more than the %2 bytes accepted")
                        .arg(url_.host())
                        .arg(limits_.MaxBytes));
    if (body_->write(data) != data.size())
        fail(tr("Cannot write %1: %2").arg(body_->fileName(), body_->errorString()));
}

void TFeedDownload::onReplyFinished() {
    if (!reply_)
        return;
    // Takes any last data first; that can call fail, hence the running_ check after it.
    onReadyRead();
    if (!running_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // reply_ is cleared before any fail, so dropReply will not abort a reply that has finished.
    // deleteLater is used because this runs inside the reply's own signal.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (redirecting_) {
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location").trimmed());
        if (location.isEmpty())
            return fail(tr("HTTP %1 from %2 without a new address").arg(status).arg(url_.toString()));
        // Resolving lets a relative Location such as "/feed.xml" take the current scheme and host.
        // With MaxRedirects 5, the sixth redirect fails.
        const QUrl next = url_.resolved(location);
        if (++redirects_ > limits_.MaxRedirects)
            return fail(tr("More than %1 redirects from %2").arg(limits_.MaxRedirects).arg(url_.toString()));
        if (!IsWebScheme(next))
            return fail(tr("%1 redirects to \"%2\", which is not an http or https address")
                            .arg(url_.toString(), next.toString().left(200)));
        return request(next);
    }
    if (!statusFailure_.isEmpty())
        return fail(statusFailure_);
    if (reply->error() != QNetworkReply::NoError)
        return fail(tr("%1: %2").arg(url_.toString(), reply->errorString()));
    if (status < 200 || status > 299)
        return fail(tr("HTTP %1 from %2").arg(status).arg(url_.toString()));
    // E.g. Content-Length 500 with 300 bytes received fails here instead of keeping a short file.
    if (expected_ >= 0 && received_ != expected_)
        return fail(tr("The answer from %1 ended after %2 of %3 bytes")
                        .arg(url_.host())
                        .arg(received_)
                        .arg(expected_));
    complete();
}

void TFeedDownload::complete() {
    idleTimer_.stop();
    totalTimer_.stop();
    if (!body_->flush())
        return fail(tr("Cannot write %1: %2").arg(body_->fileName(), body_->errorString()));
    body_->close();
    QString reason;
    // The check sees the closed temporary file before it replaces anything; a refusal leaves the
    // target untouched, and fail's body_.reset drops the temporary file.
    if (bodyCheck_ && !bodyCheck_(body_->fileName(), &reason))
        return fail(tr("The answer from %1 is refused: %2").arg(url_.host(), reason));
    // rename(2) replaces the target in one step; QFile::rename would refuse an existing target.
    const QByteArray from = QFile::encodeName(body_->fileName());
    const QByteArray to = QFile::encodeName(target_);
    if (std::rename(from.constData(), to.constData()) != 0)
        return fail(tr("Cannot replace %1: %2").arg(target_, QString::fromLocal8Bit(std::strerror(errno))));
    // After the rename the temporary name no longer exists, so automatic removal is turned off
    // before the object is destroyed.
    body_->setAutoRemove(false);
    body_.reset();
    // running_ is cleared before the signal, so a slot connected to finished may start another
    // download.
    running_ = false;
    emit finished(true, QString());
}

void TFeedDownload::fail(const QString& reason) {
    if (!running_)
        return;
    running_ = false;
    idleTimer_.stop();
    totalTimer_.stop();
    dropReply();
    body_.reset();
    emit finished(false, reason);
}

void TFeedDownload::failLater(const QString& reason) {
    // A queued failure must not end a later start() of this object.
    QMetaObject::invokeMethod(
        this,
        [this, reason, run = run_] {
            if (run == run_)
                fail(reason);
        },
        Qt::QueuedConnection);
}

void TFeedDownload::dropReply() {
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    // Disconnecting before abort keeps the signals abort sends from reaching onReplyFinished or
    // the other slots.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

} // namespace kavlo::update
