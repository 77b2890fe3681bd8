#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace kavlo::test {

// What the server does for one request of a path.
struct TServerReply {
    enum Kind {
        Complete,  // status, headers and the whole body with its length
        Redirect,  // a 302 to Location
        Stall,     // headers and the first part of the body, then silence with the connection open
        Trickle,   // a declared body sent one byte every TrickleMs
        Endless,   // a body without declared length, written until the client goes away
        Declared,  // a declared length far beyond what the client accepts, written until it goes away
        Truncated, // a declared length, half the body, then the connection closed
    };
    Kind What = Complete;
    int Status = 200;
    QByteArray Body;
    QByteArray Location;
    int TrickleMs = 50;

    static TServerReply Ok(QByteArray body) { return {Complete, 200, std::move(body), {}, 0}; }
    static TServerReply Error(int status) { return {Complete, status, "failure page", {}, 0}; }
    static TServerReply MovedTo(QByteArray location) { return {Redirect, 302, {}, std::move(location), 0}; }
};

// A minimal HTTP/1.1 server on 127.0.0.1 for the download tests: one request per connection,
// answers scripted per path (a list is served in order, its last answer repeated).
class LoopbackServer : public QObject {
    Q_OBJECT
public:
    LoopbackServer();
    QString Url(const QString& path) const;
    void Serve(const QString& path, QList<TServerReply> replies);
    void Serve(const QString& path, TServerReply reply) {
        Serve(path, QList<TServerReply>{std::move(reply)});
    }

    int Connections() const { return connections_; }
    int Requests(const QString& path) const { return requests_.value(path); }
    // Bytes of body handed to the socket in Endless and Declared answers, all connections together.
    qint64 StreamedBytes() const { return streamed_; }

private:
    void onConnection();
    void onData(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QString& path);
    void stream(QTcpSocket* socket);

    QTcpServer server_;
    QHash<QString, QList<TServerReply>> routes_;
    QHash<QString, int> requests_;
    int connections_ = 0;
    qint64 streamed_ = 0;
};

} // namespace kavlo::test
