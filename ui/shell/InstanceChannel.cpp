#include "ui/shell/InstanceChannel.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "platform/StringBridge.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSocketName[] = "orvane-client";
constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 2000;
// A sender that has not said all within this time is dropped.
constexpr int kReadTimeoutMs = 5000;
constexpr int kMaxMessageBytes = 1 << 20;
constexpr std::size_t kMaxFiles = 1000;
constexpr int kMaxPathBytes = 4096;

// A folder of this user's that no one else may enter or change.
bool _IsPrivateFolder(const QByteArray& path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool _PeerIsThisUser(const QLocalSocket& socket)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return size == sizeof peer && peer.uid == ::getuid();
}

bool _IsPath(const QByteArray& line)
{
    if (line.isEmpty() || line.size() > kMaxPathBytes || line.front() != '/')
        return false;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(line);
    return !utf8.hasError() && !text.isEmpty();
}

} // namespace

CInstanceChannel::CInstanceChannel() = default;

CInstanceChannel::~CInstanceChannel()
{
    if (mServer)
        mServer->close();
}

QString CInstanceChannel::RuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && _IsPrivateFolder(runtime))
        return QString::fromLocal8Bit(runtime);
    const QByteArray own = QFile::encodeName(QDir::tempPath() + QStringLiteral("/orvane-")
        + QString::number(static_cast<qulonglong>(::getuid())));
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // An existing folder counts only when it is this user's, private and no link.
    return _IsPrivateFolder(own) ? QFile::decodeName(own) : QString();
}

QString CInstanceChannel::SocketPath()
{
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(kSocketName);
}

QByteArray CInstanceChannel::EncodeMessage(const std::vector<CCString>& files)
{
    QByteArray message;
    for (const CCString& file : files)
        message += QByteArray(file.GetCString(), static_cast<qsizetype>(file.GetLength())) + '\n';
    return message + '\n';
}

bool CInstanceChannel::DecodeMessage(const QByteArray& message, std::vector<CCString>& files)
{
    files.clear();
    if (message.size() > kMaxMessageBytes || !message.endsWith('\n'))
        return false;
    if (message == "\n")
        return true;
    if (!message.endsWith("\n\n"))
        return false;
    const QList<QByteArray> lines = message.left(message.size() - 2).split('\n');
    if (static_cast<std::size_t>(lines.size()) > kMaxFiles)
        return false;
    std::vector<CCString> paths;
    for (const QByteArray& line : lines) {
        if (!_IsPath(line))
            return false;
        paths.emplace_back(line.toStdString());
    }
    files = std::move(paths);
    return true;
}

bool CInstanceChannel::HandToRunningClient(const std::vector<CCString>& files)
{
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    // A client listens: whatever happens to the message, this one must not
    // connect beside it.
    socket.write(EncodeMessage(files));
    if (!socket.waitForBytesWritten(kWriteTimeoutMs))
        LogError(CCString("the running client did not take the files"));
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWriteTimeoutMs);
    return true;
}

bool CInstanceChannel::Listen()
{
    const QString path = SocketPath();
    if (path.isEmpty()) {
        LogError(CCString("no private runtime folder: other clients will not find this one"));
        return false;
    }
    mServer = std::make_unique<QLocalServer>();
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(mServer.get(), &QLocalServer::newConnection, this, [this] { _Accept(); });
    if (!mServer->listen(path)) {
        // Nobody answered on it (the caller asked first): a dead client's socket.
        QLocalServer::removeServer(path);
        if (!mServer->listen(path)) {
            LogError(CCString("unable to listen for other clients: ") + FromQString(mServer->errorString()));
            mServer.reset();
            return false;
        }
    }
    return true;
}

void CInstanceChannel::_Accept()
{
    while (QLocalSocket* socket = mServer->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!_PeerIsThisUser(*socket)) {
            LogError(CCString("refused a connection from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (!(*buffer == "\n" || buffer->endsWith("\n\n")))
                return;
            std::vector<CCString> files;
            const bool valid = DecodeMessage(*buffer, files);
            socket->disconnectFromServer();
            if (!valid) {
                LogError(CCString("dropped a message that is not a list of files"));
                return;
            }
            // After this handler, so that what the files start (alerts,
            // requests) does not run inside the socket's signal.
            QPointer<CInstanceChannel> self(this);
            QTimer::singleShot(0, this, [self, files] {
                if (!self)
                    return;
                if (files.empty()) {
                    if (self->onReopen)
                        self->onReopen();
                } else if (self->onOpenFiles) {
                    self->onOpenFiles(files);
                }
            });
        });
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
    }
}
