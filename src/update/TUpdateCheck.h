#pragma once
#include "update/FeedModel.h"
#include "update/TFeedDownload.h"
#include "update/TNewsItem.h"

#include <QList>
#include <QObject>
#include <QString>

namespace kavlo::update {

struct TUpdateCheckSetup {
    QString CacheFolder;    // where the fresh feed and the kept copy live
    QString ProgramVersion; // the running program's version text, e.g. " 3.300 "
    QString DownloadUrl;    // handed on with an offer
    TDownloadLimits Limits;
};

// The update check and news feed of the main window's first show. start() returns at once; the
// feed is fetched while the window paints and takes input. When the fresh feed announces a newer
// version, upgradeOffered() comes first (a connected window asks upgradeQuestionText() and may
// close); then the kept copy is refreshed from the server, and newsReady() and finished() end the
// check. Without a connection, with a broken feed, or with "CheckUpdates" = 0 (then nothing goes
// to the network at all), the news come from the kept copy and nothing is offered.
class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    explicit TUpdateCheck(TUpdateCheckSetup setup, QObject* parent = nullptr);
    // The program's own cache folder, version text and download address.
    static TUpdateCheckSetup DefaultSetup();

    // Reads "FeedUrl" and "CheckUpdates" from the settings file. Ignored while a check runs.
    // asked: the user asked for this check (Help menu), which runs whatever "CheckUpdates" says.
    void start(const QString& settingsFile, bool asked = false);
    bool isRunning() const { return running_; }

    // After finished(): the version text the feed gave (empty without a usable feed) and the
    // news items.
    const QString& feedVersion() const { return feedVersion_; }
    const QList<TNewsItem>& newsItems() const { return news_; }

    // The question a window asks with upgradeOffered(), with Yes and No and the question icon.
    static QString upgradeQuestionText(const QString& appTitle, const QString& feedVersion);
    static QString upgradeQuestionCaption();

signals:
    void upgradeOffered(const QString& version, const QString& downloadUrl);
    void newsReady(const QList<kavlo::update::TNewsItem>& items);
    // Why a download failed or a feed was skipped, for the log.
    void logMessage(const QString& text);
    void finished();

private:
    QString feedFile() const;
    QString keptFile() const;
    QString stagedFile() const;
    // Reads a feed file on a pool thread (a feed may be a megabyte of hostile XML) and hands the
    // content to then on this object's thread; nothing arrives once this object is gone.
    void readFeed(const QString& file, void (TUpdateCheck::*then)(const TFeedContent&));
    void onFeedDownloaded(bool ok, const QString& error);
    void onFeedRead(const TFeedContent& feed);
    void onStagedCopyDownloaded(bool ok, const QString& error);
    void onStagedCopyRead(const TFeedContent& feed);
    void useKeptCopy();
    void onKeptCopyRead(const TFeedContent& feed);
    void newDownload(void (TUpdateCheck::*then)(bool, const QString&));
    void logProblems(const QStringList& problems);
    void finish();

    TUpdateCheckSetup setup_;
    TFeedDownload* download_ = nullptr;
    QString feedUrl_;
    QString feedVersion_;
    QList<TNewsItem> news_;
    bool running_ = false;
};

} // namespace kavlo::update
