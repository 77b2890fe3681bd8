#pragma once
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace kavlo {

// One running program per user and settings file. The first start listens on a local socket;
// a later start hands its command-line files to the running one and ends, and the running
// window comes forward with those files added.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // key tells instances apart (the settings file: a test's temporary home is a program of its
    // own).
    explicit TSingleInstance(const QString& key, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when this process now serves as the running program. False when another one runs:
    // then files have been handed to it (Handed() says whether that worked).
    bool Claim(const QStringList& files);
    bool Handed() const { return handed_; }
    QString ServerName() const { return serverName_; }

    static QString ServerNameFor(const QString& key);

signals:
    // A later start asked to be shown, with these files (absolute paths, possibly none).
    void activationRequested(const QStringList& files);

private:
    bool HandOver(const QStringList& files);
    void ReadConnection();

    QString serverName_;
    QLocalServer server_;
    bool handed_ = false;
};

} // namespace kavlo
