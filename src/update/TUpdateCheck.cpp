#include "update/TUpdateCheck.h"

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace kavlo::update {

TUpdateCheck::TUpdateCheck(TUpdateCheckSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)) {}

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

void TUpdateCheck::start(const QString& settingsFile) {
    if (running_)
        return;
    running_ = true;
    feedVersion_.clear();
    news_.clear();
    const IniFile ini(settingsFile.toStdString());
    const bool enabled =
        ini.ReadInteger(settings::kSection, settings::kCheckUpdates, settings::kCheckUpdatesDefault) != 0;
    feedUrl_ = QString::fromStdString(
        ini.ReadString(settings::kSection, settings::kFeedUrl, settings::kFeedUrlDefault));
    if (!enabled) {
        // Even the kept copy is read later, so that no signal arrives before start() returns.
        QMetaObject::invokeMethod(this, &TUpdateCheck::useKeptCopy, Qt::QueuedConnection);
        return;
    }
    delete download_;
    download_ = new TFeedDownload(this);
    download_->setLimits(setup_.Limits);
    connect(download_, &TFeedDownload::finished, this, &TUpdateCheck::onFeedDownloaded);
    download_->start(feedUrl_, feedFile());
}

void TUpdateCheck::onFeedDownloaded(bool ok, const QString& error) {
    if (!ok) {
        emit logMessage(tr("Update check: %1").arg(error));
        return useKeptCopy();
    }
    TFeedContent fresh = ReadFeed(feedFile());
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
    // The kept copy is fetched again, as a copy of the server's feed, but it only replaces the
    // one on disk when it reads as a usable feed itself: a server that breaks between the two
    // requests must not cost the news of the next offline start.
    download_->disconnect(this);
    download_->deleteLater();
    download_ = new TFeedDownload(this);
    download_->setLimits(setup_.Limits);
    download_->setBodyCheck([](const QString& bodyFile, QString* reason) {
        const TFeedContent feed = ReadFeed(bodyFile);
        if (!feed.Usable && reason)
            *reason = feed.Problems.join(QLatin1String("; "));
        return feed.Usable;
    });
    connect(download_, &TFeedDownload::finished, this, &TUpdateCheck::onKeptCopyRefreshed);
    download_->start(feedUrl_, keptFile());
}

void TUpdateCheck::onKeptCopyRefreshed(bool ok, const QString& error) {
    if (!ok)
        emit logMessage(tr("Update check: the kept copy of the feed was not refreshed: %1").arg(error));
    finish();
}

void TUpdateCheck::useKeptCopy() {
    if (QFileInfo::exists(keptFile())) {
        const TFeedContent kept = ReadFeed(keptFile());
        logProblems(kept.Problems);
        if (kept.Usable) {
            feedVersion_ = kept.Version;
            news_ = kept.Items;
        }
    }
    finish();
}

void TUpdateCheck::logProblems(const QStringList& problems) {
    for (const QString& problem : problems)
        emit logMessage(tr("Update check: %1").arg(problem));
}

void TUpdateCheck::finish() {
    running_ = false;
    emit newsReady(news_);
    emit finished();
}

} // namespace kavlo::update
