/*
 * Serves scripted HTTP answers on the loopback address. Each accepted socket buffers its request
 * until the blank line that ends the headers, then takes the path from the request line. It
 * answers once, from the list given to Serve for that path. Counters of connections, requests per
 * path and streamed bytes let tests check what the client asked for and read.
 */
#include "LoopbackServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace kavlo::test {

namespace {

// Both are 256 MiB: the length the Declared answer claims, and the total streamed over all
// connections after which stream() writes nothing more, so a client that never stops reading still
// lets the test end. The limit is checked before each write, so at most one 64 KiB chunk goes past
// it.
constexpr qint64 kDeclaredLength = 256LL * 1024 * 1024;
constexpr qint64 kStreamLimit = 256LL * 1024 * 1024;

// Status codes without a listed phrase get the word Status as their reason.
QByteArray StatusLine(int status) {
    QByteArray reason = status == 200   ? "OK"
                        : status == 302 ? "Found"
                        : status == 404 ? "Not Found"
                        : status == 500 ? "Internal Server Error"
                                        : "Status";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
}

// A negative length leaves out Content-Length, so the body ends only when the connection closes.
// Any extra header text must already end in CRLF.
QByteArray Head(int status, qint64 length, const QByteArray& extra = {}) {
    QByteArray head = StatusLine(status) + "Content-Type: text/xml\r\nConnection: close\r\n" + extra;
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return head + "\r\n";
}

} // namespace

// Port 0 lets the system pick a free port; failing to listen aborts the whole test run through
// qFatal.
LoopbackServer::LoopbackServer() {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        qFatal("loopback server: %s", qPrintable(server_.errorString()));
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackServer::onConnection);
}

// The path is appended right after the port, so it must begin with a slash.
QString LoopbackServer::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

// Replaces any earlier list for the path; request counts already made are kept.
void LoopbackServer::Serve(const QString& path, QList<TServerReply> replies) {
    routes_[path] = std::move(replies);
}

void LoopbackServer::onConnection() {
    // One newConnection signal can stand for several queued sockets, so the loop drains them all.
    // Parenting each socket to the server frees any that are still open when the server goes.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackServer::onData(QTcpSocket* socket) {
    // The request so far lives in a dynamic property on the socket, since the headers can arrive
    // over several readyRead signals.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // Only the first complete header block is answered; anything sent after it on the same
    // connection is ignored.
    if (socket->property("answered").toBool() || !request.contains("\r\n\r\n"))
        return;
    socket->setProperty("answered", true);
    // The path is the second space-separated word, so GET /feed HTTP/1.1 gives /feed. A line with
    // fewer words gives an empty path, which has no route and gets a 404.
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    answer(socket, line.size() >= 2 ? QString::fromLatin1(line[1]) : QString());
}

void LoopbackServer::answer(QTcpSocket* socket, const QString& path) {
    // The count grows even for unknown paths, so Requests reports every attempt. The value before
    // the increment picks the reply, clamped to the last one: with two replies, the third request
    // has index 2 and gets replies[1].
    const int index = requests_[path]++;
    if (!routes_.contains(path) || routes_[path].isEmpty()) {
        socket->write(Head(404, 9) + "not found");
        socket->disconnectFromHost();
        return;
    }
    const QList<TServerReply>& replies = routes_[path];
    const TServerReply r = replies[std::min<qsizetype>(index, replies.size() - 1)];
    switch (r.What) {
    case TServerReply::Complete:
        socket->write(Head(r.Status, r.Body.size()) + r.Body);
        socket->disconnectFromHost();
        break;
    case TServerReply::Redirect:
        socket->write(Head(r.Status, 0, "Location: " + r.Location + "\r\n"));
        socket->disconnectFromHost();
        break;
    case TServerReply::Stall:
        // The full length is declared but only half the body is sent, and the socket stays open,
        // so the client waits until its own timeout.
        socket->write(Head(200, r.Body.size()) + r.Body.left(r.Body.size() / 2));
        break;
    case TServerReply::Trickle: {
        socket->write(Head(200, r.Body.size()));
        // The timer belongs to the socket, so it dies with the connection. The counter sits behind
        // a shared_ptr because captures of a non-mutable lambda are const.
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = r.Body] {
            if (*sent < body.size())
                socket->write(body.mid((*sent)++, 1));
            else
                timer->stop();
        });
        timer->start(r.TrickleMs);
        break;
    }
    case TServerReply::Endless:
    case TServerReply::Declared:
        socket->write(Head(200, r.What == TServerReply::Declared ? kDeclaredLength : -1));
        // Each finished write calls stream() again, so the body keeps going only while the client
        // reads.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { stream(socket); });
        stream(socket);
        break;
    case TServerReply::Truncated:
        // Closing after half the declared body leaves the client short of the length it was
        // promised.
        socket->write(Head(200, r.Body.size()) + r.Body.left(r.Body.size() / 2));
        socket->disconnectFromHost();
        break;
    }
}

// Keeps a little data queued, so that what counts as streamed is what the client could read.
void LoopbackServer::stream(QTcpSocket* socket) {
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0 ||
        streamed_ > kStreamLimit)
        return;
    const QByteArray chunk(64 * 1024, 'x');
    streamed_ += chunk.size();
    socket->write(chunk);
}

} // namespace kavlo::test
