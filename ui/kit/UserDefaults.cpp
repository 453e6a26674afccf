/*
 * Keeps settings in an INI file through QSettings and answers a read in two steps, the stored
 * value first and then a default held only in memory, so removing a stored key uncovers its
 * default again.
 */
#include "ui/kit/UserDefaults.h"

#include "client/Folders.h"
#include "platform/StringBridge.h"

#include <QSettings>

CUserDefaults& CUserDefaults::Standard()
{
    static CUserDefaults defaults(
        ToQString(GetUserPrefsFolder().GetPath()) + QStringLiteral("/com.halvernsystems.Orvane.conf"));
    return defaults;
}

CUserDefaults::CUserDefaults(const QString& filePath)
    : mSettings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

CUserDefaults::~CUserDefaults() = default;

void CUserDefaults::RegisterDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        mRegistered.insert(it.key(), it.value());
}

QVariant CUserDefaults::Value(const QString& key) const
{
    const QVariant stored = mSettings->value(key);
    // A stored false or empty text is still a valid QVariant and so wins over the registered
    // default.
    return stored.isValid() ? stored : mRegistered.value(key);
}

void CUserDefaults::SetValue(const QString& key, const QVariant& value)
{
    mSettings->setValue(key, value);
}

void CUserDefaults::RemoveValue(const QString& key)
{
    mSettings->remove(key);
}

void CUserDefaults::Synchronize()
{
    mSettings->sync();
}
