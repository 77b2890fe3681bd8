#include "app/TSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <unistd.h>

namespace kavlo {

namespace {

constexpr int kConnectMs = 1000;
constexpr int kWriteMs = 3000;
// A hand-over is a list of paths; anything longer than this is not one of ours.
constexpr qint64 kMaxMessage = 4 * 1024 * 1024;

} // namespace

TSingleInstance::TSingleInstance(const QString& key, QObject* parent)
    : QObject(parent), serverName_(ServerNameFor(key)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &TSingleInstance::ReadConnection);
}

TSingleInstance::~TSingleInstance() { server_.close(); }

QString TSingleInstance::ServerNameFor(const QString& key) {
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("kavlo-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

bool TSingleInstance::Claim(const QStringList& files) {
    // Ask first: a listen with the user-only option renames its socket over an existing one, so
    // it would succeed and take the name from the program that is running.
    if (HandOver(files)) {
        handed_ = true;
        return false;
    }
    // Nobody answers on the name; a program that crashed may have left its socket file behind.
    QLocalServer::removeServer(serverName_);
    return server_.listen(serverName_);
}

bool TSingleInstance::HandOver(const QStringList& files) {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    QByteArray message;
    for (const QString& f : files)
        message += QFileInfo(f).absoluteFilePath().toUtf8() + '\n';
    message += '\n'; // an empty line ends the list
    socket.write(message);
    if (!socket.waitForBytesWritten(kWriteMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteMs);
    return true;
}

void TSingleInstance::ReadConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessage) {
                socket->abort();
                return;
            }
            if (!buffer->endsWith("\n\n") && *buffer != "\n")
                return;
            QStringList files;
            for (const QByteArray& line : buffer->split('\n'))
                if (!line.isEmpty())
                    files << QString::fromUtf8(line);
            buffer->clear();
            emit activationRequested(files);
        });
    }
}

} // namespace kavlo
