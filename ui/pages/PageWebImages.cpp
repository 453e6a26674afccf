#include "ui/pages/PageWebImages.h"

#include "foundation/Log.h"
#include "platform/StringBridge.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <string>

namespace {

bool IsFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// What a log line may show of the address.
std::string Shown(const CCString& address)
{
    return std::string(PageImageAddressWithoutCredentials(address).GetCString());
}

// Only these two are decoded, whatever the answer's content type says.
const char* PictureFormat(const QByteArray& data)
{
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    if (data.startsWith(QByteArray(kPng, 8)))
        return "png";
    if (data.size() > 3 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xD8
        && static_cast<unsigned char>(data[2]) == 0xFF)
        return "jpeg";
    return nullptr;
}

QImage Decode(const QByteArray& data, int maxSide)
{
    const char* format = PictureFormat(data);
    if (!format)
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // Checked before decoding: a small file may unpack to a huge picture.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1 || size.width() > maxSide || size.height() > maxSide
        || static_cast<std::int64_t>(size.width()) * size.height() > CPageWebImages::kMaxPixels)
        return QImage();
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

CCString PageImageFetchAddress(const CCString& storedAddress)
{
    CCString address = storedAddress;
    // Until none is left: taking one out can join the text around it into another.
    while (address.ReplaceAll(CCString("forcebasic:"), CCString())) { }
    return address;
}

CCString PageImageAddressWithoutCredentials(const CCString& address)
{
    // Every "scheme://user:password@host" in the text loses "user:password@".
    const std::string text(address.GetCString(), address.GetLength());
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t scheme = text.find("://", from);
        if (scheme == std::string::npos)
            break;
        const std::size_t start = scheme + 3;
        std::size_t end = text.find_first_of("/?# \t\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        out.append(text, from, start - from);
        const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        from = at != std::string::npos && at >= start && at < end ? at + 1 : start;
    }
    out.append(text, from, std::string::npos);
    return CCString(std::move(out));
}

CPageWebImages::CPageWebImages(QObject* parent)
    : QObject(parent)
    , mNetwork(new QNetworkAccessManager(this))
{
}

CPageWebImages::~CPageWebImages()
{
    // Replies still running end here without telling anybody.
    for (auto& [reply, fetch] : mFetches) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    mFetches.clear();
}

void CPageWebImages::setLimits(std::int64_t maxBytes, int timeoutMs)
{
    mMaxBytes = maxBytes;
    mTimeoutMs = timeoutMs;
}

const QImage* CPageWebImages::image(const CCString& address) const
{
    const auto found = mImages.find(address);
    return found == mImages.end() ? nullptr : &found->second;
}

bool CPageWebImages::isPending(const CCString& address) const
{
    for (const auto& [reply, fetch] : mFetches)
        if (fetch.address == address)
            return true;
    return false;
}

bool CPageWebImages::hasFailed(const CCString& address) const
{
    return mFailed.count(address) != 0;
}

void CPageWebImages::request(const CCString& address, bool retry, bool again)
{
    if (address.IsEmpty() || (mImages.count(address) != 0 && !again) || isPending(address))
        return;
    if (hasFailed(address) && !retry)
        return;
    mFailed.erase(address);
    const QUrl url(ToQString(address), QUrl::StrictMode);
    if (!IsFetchable(url)) {
        LogErrorF("control page image URL invalid: %s", Shown(address).c_str());
        mFailed.insert(address);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(mTimeoutMs);
    QNetworkReply* reply = mNetwork->get(request);
    ++mRequestCount;
    mFetches.emplace(reply, SFetch { address, QByteArray(), false });
    // A redirection may not leave the web (file:, ftp: ...).
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl& to) {
        if (IsFetchable(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        auto found = mFetches.find(reply);
        if (found != mFetches.end() && length.isValid() && length.toLongLong() > mMaxBytes) {
            found->second.tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { _ReadMore(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { _Finish(reply); });
    // The transfer time-out above only watches silence; this bounds a trickle.
    QPointer<QNetworkReply> watched(reply);
    QTimer::singleShot(mTimeoutMs, reply, [watched] {
        if (watched && watched->isRunning())
            watched->abort();
    });
}

void CPageWebImages::_ReadMore(QNetworkReply* reply)
{
    auto found = mFetches.find(reply);
    if (found == mFetches.end())
        return;
    SFetch& fetch = found->second;
    const std::int64_t room = mMaxBytes - fetch.data.size();
    const QByteArray chunk = reply->read(room + 1);
    fetch.data.append(chunk);
    if (fetch.data.size() > mMaxBytes) {
        fetch.tooLarge = true;
        fetch.data.clear();
        reply->abort();
    }
}

void CPageWebImages::_Fail(const CCString& address)
{
    mFailed.insert(address);
    emit finished(ToQString(address), false);
}

void CPageWebImages::_Finish(QNetworkReply* reply)
{
    auto found = mFetches.find(reply);
    if (found == mFetches.end())
        return;
    reply->deleteLater();
    if (!found->second.tooLarge && reply->error() == QNetworkReply::NoError)
        _ReadMore(reply);
    SFetch fetch = std::move(found->second);
    mFetches.erase(reply);
    const std::string shown = Shown(fetch.address);
    if (fetch.tooLarge) {
        LogErrorF("control page image URL failed to load (larger than %lld bytes): %s",
            static_cast<long long>(mMaxBytes), shown.c_str());
        _Fail(fetch.address);
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200) {
        const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        LogErrorF("control page image URL failed to load (%d - %s): %s", status.toInt(),
            PageImageAddressWithoutCredentials(CCString(reason.toStdString())).GetCString(), shown.c_str());
        _Fail(fetch.address);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        LogErrorF("control page image URL failed to load: %s", shown.c_str());
        // Qt's message may repeat the address, credentials and all.
        LogErrorF("control page image URL error: %s",
            PageImageAddressWithoutCredentials(FromQString(reply->errorString())).GetCString());
        _Fail(fetch.address);
        return;
    }
    QImage image = Decode(fetch.data, kMaxSide);
    if (image.isNull()) {
        LogErrorF("control page image URL failed to load: %s", shown.c_str());
        _Fail(fetch.address);
        return;
    }
    mImages[fetch.address] = std::move(image);
    emit finished(ToQString(fetch.address), true);
}
