// Races of our own, on purpose: each case must still be reported by
// ThreadSanitizer with tests/tsan.supp in force. Run as: race_canary <case>.

#include "foundation/RunLoop.h"
#include "platform/QtRunLoop.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int gShared = 0;

[[gnu::noinline]] void WriteShared(int value)
{
    gShared = value;
}

[[gnu::noinline]] void WriteSharedByte(char* byte, char value)
{
    *byte = value;
}

// One side writes inside a posted event's handler, below Qt's event delivery;
// the other writes after posting it.
int RaceInPostedEvent(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InstallQtRunLoop();
    bool performed = false;
    auto source = GetMainRunLoop()->CreateSource([&] {
        WriteShared(1);
        performed = true;
    });
    std::thread worker([&] {
        source->Signal();
        WriteShared(2);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!performed && std::chrono::steady_clock::now() < end)
        GetMainRunLoop()->RunFor(10);
    worker.join();
    source.reset();
    UninstallQtRunLoop();
    // Read, so that the writes are kept.
    return performed && gShared != 0 ? 0 : 2;
}

// Both sides write into bytes that Qt allocated.
int RaceOnQtMemory()
{
    QByteArray bytes(64, '\0');
    char* data = bytes.data();
    std::thread worker([data] { WriteSharedByte(data, 'a'); });
    WriteSharedByte(data, 'b');
    worker.join();
    return 0;
}

// One side writes in a slot that Qt Network's reply calls (a web image's
// answer), the other in our own thread: hiding Qt Network's own calls must not
// hide this.
int RaceInNetworkReply(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 2;
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            socket->disconnectFromHost();
        });
    });
    std::thread worker([] { WriteShared(2); });
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/").arg(server.serverPort()))));
    bool finished = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] {
        WriteShared(1);
        finished = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished && std::chrono::steady_clock::now() < end)
        app.processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    reply->deleteLater();
    return finished && gShared != 0 ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* which = argc > 1 ? argv[1] : "";
    if (std::strcmp(which, "posted-event") == 0)
        return RaceInPostedEvent(argc, argv);
    if (std::strcmp(which, "qt-memory") == 0)
        return RaceOnQtMemory();
    if (std::strcmp(which, "network-reply") == 0)
        return RaceInNetworkReply(argc, argv);
    std::fprintf(stderr, "usage: race_canary posted-event|qt-memory|network-reply\n");
    return 2;
}
