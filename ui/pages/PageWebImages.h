#pragma once

// Pictures of refreshing-image elements, fetched from their web addresses.
//
// An address is fetched once, asynchronously (Qt Network does the transfer
// off the main thread), when it is asked for: only http and https addresses
// with a host are requested (anything else is refused without a request),
// each answer is capped in size and in time, and only a 200 answer holding a
// PNG or JPEG picture is decoded. A decoded picture stays until the cache
// goes; an address that failed is fetched again only when it is asked for
// again with retry set. Addresses may carry a user and password for a
// camera: they are used for the request but never written to the log.
//
// Main thread only.

#include "foundation/CCString.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <set>

class QNetworkAccessManager;
class QNetworkReply;

// The address without "forcebasic:" anywhere in it: what is fetched and drawn.
CCString PageImageFetchAddress(const CCString& storedAddress);
// The address with any user and password taken out, for logs and stored
// defaults; other text is kept as it is.
CCString PageImageAddressWithoutCredentials(const CCString& address);

class CPageWebImages : public QObject
{
    Q_OBJECT

public:
    static constexpr std::int64_t kDefaultMaxBytes = 8 * 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 5000;
    static constexpr int kMaxSide = 10000;
    static constexpr std::int64_t kMaxPixels = 4096 * 4096;

    explicit CPageWebImages(QObject* parent = nullptr);
    ~CPageWebImages() override;

    // Tests shorten these.
    void setLimits(std::int64_t maxBytes, int timeoutMs);

    // Starts fetching the address (already stripped of "forcebasic:") unless
    // it is empty, on its way, decoded (unless again is set: the new picture
    // then replaces the old one when it arrives), or failed before and retry
    // is off.
    void request(const CCString& address, bool retry, bool again = false);
    // The decoded picture, or null when there is none (yet).
    const QImage* image(const CCString& address) const;
    bool isPending(const CCString& address) const;
    bool hasFailed(const CCString& address) const;
    // Requests sent so far (for tests).
    int requestCount() const { return mRequestCount; }

signals:
    // A fetch ended, decoded or failed.
    void finished(const QString& address, bool decoded);

private:
    struct SFetch
    {
        CCString address;
        QByteArray data;
        bool tooLarge = false;
    };

    void _ReadMore(QNetworkReply* reply);
    void _Finish(QNetworkReply* reply);
    void _Fail(const CCString& address);

    QNetworkAccessManager* mNetwork;
    std::int64_t mMaxBytes = kDefaultMaxBytes;
    int mTimeoutMs = kDefaultTimeoutMs;
    std::map<CCString, QImage> mImages;
    std::set<CCString> mFailed;
    std::map<QNetworkReply*, SFetch> mFetches;
    int mRequestCount = 0;
};
