#pragma once

// A small HTTP/1.1 responder on 127.0.0.1 (an ephemeral port) for tests of
// web fetches: each path answers with a scripted status, headers and body, or
// trickles its body, or hangs. It records every request line and header block
// and counts connections. Runs on the main thread's event loop.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui_test {

class CLocalHttpResponder
{
public:
    struct SAnswer
    {
        QByteArray head; // status line and headers, without the blank line
        QByteArray body;
        bool withLength = true; // a Content-Length header (else the body ends with the connection)
        int trickleMs = 0; // above 0: one byte of the body at this interval
    };

    CLocalHttpResponder()
    {
        mServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&mServer, &QTcpServer::newConnection, &mContext, [this] {
            while (QTcpSocket* socket = mServer.nextPendingConnection()) {
                ++mConnections;
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray request = buffer->left(end);
                    buffer->remove(0, end + 4);
                    mRequests.push_back(request.toStdString());
                    _Answer(socket, request);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return mServer.serverPort(); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
    void answer(const std::string& path, SAnswer answer) { mAnswers[path] = std::move(answer); }
    int connections() const { return mConnections; }
    const std::vector<std::string>& requests() const { return mRequests; }

private:
    void _Answer(QTcpSocket* socket, const QByteArray& request)
    {
        const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
        const std::string path = words.size() > 1 ? words[1].toStdString() : std::string();
        auto found = mAnswers.find(path);
        SAnswer answer = found != mAnswers.end() ? found->second
                                                 : SAnswer { "HTTP/1.1 404 Not Found", QByteArray(), true, 0 };
        // A guarded path answers only a request carrying its header line.
        if (found != mAnswers.end() && !mGuards[path].isEmpty() && !request.contains(mGuards[path]))
            answer = SAnswer { "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"", QByteArray(), true, 0 };
        QByteArray out = answer.head;
        if (answer.withLength)
            out += "\r\nContent-Length: " + QByteArray::number(answer.body.size());
        else
            out += "\r\nConnection: close";
        out += "\r\n\r\n";
        if (answer.trickleMs <= 0) {
            out += answer.body;
            socket->write(out);
            if (!answer.withLength)
                socket->disconnectFromHost();
            return;
        }
        socket->write(out);
        auto* timer = new QTimer(socket);
        auto left = std::make_shared<QByteArray>(answer.body);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, left] {
            if (left->isEmpty())
                return;
            socket->write(left->left(1));
            left->remove(0, 1);
        });
        timer->start(answer.trickleMs);
    }

public:
    // The path answers only when the request holds this text (an
    // "Authorization: ..." line); otherwise 401 with a Basic challenge.
    void guard(const std::string& path, const QByteArray& headerLine) { mGuards[path] = headerLine; }

private:
    QObject mContext;
    QTcpServer mServer;
    std::map<std::string, SAnswer> mAnswers;
    std::map<std::string, QByteArray> mGuards;
    std::vector<std::string> mRequests;
    int mConnections = 0;
};

} // namespace ui_test
