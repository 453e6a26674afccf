/*
 * Hands local files and web pages to the user's default applications through QDesktopServices. The
 * free OpenURL checks the text and passes its encoded form to whichever launcher is registered;
 * CQtDesktopLauncher then runs ParseWebURL again, so a direct call to the launcher meets the same
 * rule.
 */
#include "platform/Desktop.h"

#include "foundation/FileChooser.h"
#include "platform/StringBridge.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

bool ParseWebURL(const CCString& text, QUrl& url)
{
    // ToQString stops at the first zero byte, so without this test only the part before it would
    // be checked.
    if (text.IsEmpty() || text.GetStdString().find('\0') != std::string::npos)
        return false;
    const QString string = ToQString(text);
    if (string.isNull())
        return false;
    url = QUrl(string.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

class CQtDesktopLauncher final : public IDesktopLauncher
{
public:
    bool OpenFile(const CCString& path) override
    {
        const QString local = ToQString(path);
        // Also catches a path that is not valid UTF-8, for which ToQString gives a null string.
        if (local.isEmpty())
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(local));
    }

    bool OpenURL(const CCString& text) override
    {
        QUrl url;
        return ParseWebURL(text, url) && QDesktopServices::openUrl(url);
    }
};

} // namespace

bool IsOpenableWebURL(const CCString& text, CCString* normalised)
{
    QUrl url;
    if (!ParseWebURL(text, url))
        return false;
    if (normalised)
        *normalised = FromQString(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)));
    return true;
}

void OpenURL(const CCString& text) noexcept
{
    try {
        CCString url;
        if (!IsOpenableWebURL(text, &url))
            return;
        if (IDesktopLauncher* launcher = GetDesktopLauncher())
            launcher->OpenURL(url);
    } catch (...) {
    }
}

void InstallDesktopServices()
{
    static CQtDesktopLauncher launcher;
    SetDesktopLauncher(&launcher);
}
