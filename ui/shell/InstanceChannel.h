#pragma once

// One client per user session. The first client listens on a local socket in
// the user's runtime folder; a client started while it runs hands it the
// files it was given (or, without files, asks it to come forward, as a click
// on the application would) and ends without connecting to any server.
//
// The socket takes connections of this user only, and a message is nothing
// but absolute file paths, one a line, ended by an empty line; anything else
// is dropped whole. Main thread only.

#include "foundation/CCString.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;

class CInstanceChannel : public QObject
{
public:
    CInstanceChannel();
    ~CInstanceChannel() override;
    CInstanceChannel(const CInstanceChannel&) = delete;
    CInstanceChannel& operator=(const CInstanceChannel&) = delete;

    // $XDG_RUNTIME_DIR when it is a folder of this user's that only this user
    // can enter; else a private folder (0700) of this user's under the
    // temporary folder, made when missing. Empty when neither can be had.
    static QString RuntimeFolder();
    static QString SocketPath();

    // Hands the files (none: the reopen request) to the client that listens;
    // false when none does.
    static bool HandToRunningClient(const std::vector<CCString>& files);

    // The message of these files; the files of a message (false: not one).
    static QByteArray EncodeMessage(const std::vector<CCString>& files);
    static bool DecodeMessage(const QByteArray& message, std::vector<CCString>& files);

    // Starts listening (a socket left by a client that died is replaced);
    // false when the socket cannot be had. What arrives goes to the handlers.
    bool Listen();
    std::function<void(const std::vector<CCString>& files)> onOpenFiles;
    std::function<void()> onReopen;

private:
    void _Accept();

    std::unique_ptr<QLocalServer> mServer;
};
