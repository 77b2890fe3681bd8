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
    QByteArray Headers; // extra header lines, each ending in CRLF

    static TServerReply Ok(QByteArray body) { return {Complete, 200, std::move(body), {}, 0, {}}; }
    // The body zlib-compressed, sent with "Content-Encoding: deflate" and the compressed length.
    static TServerReply Deflated(const QByteArray& body) {
        return {Complete, 200, qCompress(body, 9).mid(4), {}, 0, "Content-Encoding: deflate\r\n"};
    }
    static TServerReply Stalling(QByteArray body) { return Of(Stall, std::move(body)); }
    static TServerReply Trickling(QByteArray body, int ms) {
        TServerReply r = Of(Trickle, std::move(body));
        r.TrickleMs = ms;
        return r;
    }
    static TServerReply Declaring() { return Of(Declared, {}); }
    static TServerReply Streaming() { return Of(Endless, {}); }
    static TServerReply Truncating(QByteArray body) { return Of(Truncated, std::move(body)); }
    static TServerReply Of(Kind what, QByteArray body) {
        TServerReply r;
        r.What = what;
        r.Body = std::move(body);
        return r;
    }
    static TServerReply Error(int status) { return {Complete, status, "failure page", {}, 0, {}}; }
    static TServerReply MovedTo(QByteArray location) {
        return {Redirect, 302, {}, std::move(location), 0, {}};
    }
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
