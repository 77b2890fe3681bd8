/*
 * Runs the update check as a chain of asynchronous steps, each handler starting the next. start()
 * reads the settings and either downloads the feed or goes straight to the kept copy. A downloaded
 * feed is parsed on a pool thread and may raise an upgrade offer. A second download then stages a
 * fresh kept copy, which replaces the old one only after it parses as usable. feedVersion_ and
 * news_ are cleared at start and filled only from a usable feed, fresh or kept, and a check that
 * runs to its end calls finish() to report them.
 */
#include "update/TUpdateCheck.h"

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kavlo::update {

TUpdateCheck::TUpdateCheck(TUpdateCheckSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)) {}

// GlobalObject() may return null; DownloadUrl then stays empty, and an offer carries an empty
// address.
TUpdateCheckSetup TUpdateCheck::DefaultSetup() {
    TUpdateCheckSetup setup;
    setup.CacheFolder = QString::fromStdString(CacheFolder());
    setup.ProgramVersion = QString::fromStdString(GetFileVersionText());
    if (const TGlobalObject* global = GlobalObject())
        setup.DownloadUrl = QString::fromStdString(global->DownloadUrl());
    return setup;
}

QString TUpdateCheck::upgradeQuestionText(const QString& appTitle, const QString& feedVersion) {
    return tr("Do you want to upgrade to %1 %2 now?").arg(appTitle, feedVersion);
}

QString TUpdateCheck::upgradeQuestionCaption() {
    return tr("Warning - New Version Available for Download.");
}

QString TUpdateCheck::feedFile() const {
    return QDir(setup_.CacheFolder).filePath(QLatin1String(kFeedFileName));
}

QString TUpdateCheck::keptFile() const {
    return QDir(setup_.CacheFolder).filePath(QLatin1String(kKeptFeedFileName));
}

QString TUpdateCheck::stagedFile() const {
    return keptFile() + QStringLiteral(".new");
}

// A start() while running_ is set is dropped, so two chains never share download_, feedVersion_ or
// news_.
void TUpdateCheck::start(const QString& settingsFile, bool asked) {
    if (running_)
        return;
    running_ = true;
    // Cleared here so that a run finding no usable feed reports an empty version and no news, not
    // the previous run's.
    feedVersion_.clear();
    news_.clear();
    const IniFile ini(settingsFile.toStdString());
    // asked overrides the stored setting; otherwise any nonzero integer under kCheckUpdates
    // enables the network fetch.
    const bool enabled =
        asked || ini.ReadInteger(settings::kSection, settings::kCheckUpdates, settings::kCheckUpdatesDefault) != 0;
    feedUrl_ = QString::fromStdString(
        ini.ReadString(settings::kSection, settings::kFeedUrl, settings::kFeedUrlDefault));
    if (!enabled) {
        // Queued, so that no signal arrives before start() returns even without a kept copy.
        QMetaObject::invokeMethod(this, &TUpdateCheck::useKeptCopy, Qt::QueuedConnection);
        return;
    }
    newDownload(&TUpdateCheck::onFeedDownloaded);
    download_->start(feedUrl_, feedFile());
}

// The previous download is disconnected first, so a late finished() from it cannot reach the
// handler of an earlier step. deleteLater() defers the deletion to the event loop, in case that
// object is still on the call stack.
void TUpdateCheck::newDownload(void (TUpdateCheck::*then)(bool, const QString&)) {
    if (download_) {
        download_->disconnect(this);
        download_->deleteLater();
    }
    download_ = new TFeedDownload(this);
    download_->setLimits(setup_.Limits);
    connect(download_, &TFeedDownload::finished, this, then);
}

// The promise is shared by this thread and the pool task, so it lives until both let go. The
// watcher is a child of this object, so if the object is destroyed first, the watcher goes with it
// and then is never called. The result is copied out before the watcher is scheduled for deletion.
void TUpdateCheck::readFeed(const QString& file, void (TUpdateCheck::*then)(const TFeedContent&)) {
    auto promise = std::make_shared<QPromise<TFeedContent>>();
    auto* watcher = new QFutureWatcher<TFeedContent>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, then] {
        const TFeedContent feed = watcher->result();
        watcher->deleteLater();
        (this->*then)(feed);
    });
    watcher->setFuture(promise->future());
    promise->start();
    // The task captures only the promise and the file name, never this, so it does not touch the
    // object while it runs on the pool thread.
    QThreadPool::globalInstance()->start([promise, file] {
        promise->addResult(ReadFeed(file));
        promise->finish();
    });
}

// A failed download is logged and falls back to the kept copy, not to the feed file, which may
// still hold an older body.
void TUpdateCheck::onFeedDownloaded(bool ok, const QString& error) {
    if (!ok) {
        emit logMessage(tr("Update check: %1").arg(error));
        return useKeptCopy();
    }
    readFeed(feedFile(), &TUpdateCheck::onFeedRead);
}

// Problems are logged even when the feed is usable; version and news are taken from the fresh feed
// before any offer is made.
void TUpdateCheck::onFeedRead(const TFeedContent& fresh) {
    logProblems(fresh.Problems);
    if (!fresh.Usable)
        return useKeptCopy();
    feedVersion_ = fresh.Version;
    news_ = fresh.Items;
    if (CompareFeedVersion(fresh.Version, setup_.ProgramVersion) == TVersionOffer::Offer) {
        // The receiver may close its window, and with it this object, while it asks.
        QPointer<TUpdateCheck> alive(this);
        emit upgradeOffered(fresh.Version, setup_.DownloadUrl);
        if (!alive)
            return;
    }
    // The kept copy is fetched again from the server, but it replaces the one on disk only when
    // it reads as a usable feed itself: a server that breaks between the two requests must not
    // cost the news of the next start without a connection.
    newDownload(&TUpdateCheck::onStagedCopyDownloaded);
    // The same address is fetched again into keptFile() plus ".new", so the rename below stays
    // within the cache folder.
    download_->start(feedUrl_, stagedFile());
}

// On failure the old kept copy stays as it was, and the news already taken from the fresh feed are
// still reported.
void TUpdateCheck::onStagedCopyDownloaded(bool ok, const QString& error) {
    if (!ok) {
        emit logMessage(tr("Update check: the kept copy of the feed was not refreshed: %1").arg(error));
        return finish();
    }
    readFeed(stagedFile(), &TUpdateCheck::onStagedCopyRead);
}

void TUpdateCheck::onStagedCopyRead(const TFeedContent& feed) {
    // The path is encoded with QFile::encodeName because the C stdio calls below take native file
    // names.
    const QByteArray from = QFile::encodeName(stagedFile());
    if (!feed.Usable) {
        emit logMessage(tr("Update check: the kept copy of the feed was not refreshed: %1")
                            .arg(feed.Problems.join(QLatin1String("; "))));
        // The refused staged file is deleted so it does not linger beside the kept copy.
        std::remove(from.constData());
        return finish();
    }
    // rename(2) replaces the kept copy in one step.
    if (std::rename(from.constData(), QFile::encodeName(keptFile()).constData()) != 0) {
        emit logMessage(tr("Update check: cannot replace %1: %2")
                            .arg(keptFile(), QString::fromLocal8Bit(std::strerror(errno))));
        // On a failed rename the staged file is removed and the previous kept copy remains.
        std::remove(from.constData());
    }
    // finish() runs whatever the rename did, because the news from the fresh feed are already set.
    finish();
}

void TUpdateCheck::useKeptCopy() {
    // Without a kept file, finish() reports news_ as start() left it: empty.
    if (!QFileInfo::exists(keptFile()))
        return finish();
    readFeed(keptFile(), &TUpdateCheck::onKeptCopyRead);
}

void TUpdateCheck::onKeptCopyRead(const TFeedContent& kept) {
    logProblems(kept.Problems);
    // An unusable kept copy leaves version and news empty; only its problems reach the log.
    if (kept.Usable) {
        feedVersion_ = kept.Version;
        news_ = kept.Items;
    }
    finish();
}

void TUpdateCheck::logProblems(const QStringList& problems) {
    for (const QString& problem : problems)
        emit logMessage(tr("Update check: %1").arg(problem));
}

void TUpdateCheck::finish() {
    // running_ is cleared before the signals, so a receiver of finished() can call start() again.
    running_ = false;
    emit newsReady(news_);
    emit finished();
}

} // namespace kavlo::update
