#pragma once

// User defaults on QSettings: values the windows keep between runs (split
// positions, sort orders, column choices), with defaults registered by each
// controller (registerDefaultPrefs) for keys never stored.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QSettings;

class CUserDefaults
{
public:
    // The application's defaults, in the user's Preferences folder. Made on
    // first use.
    static CUserDefaults& Standard();

    explicit CUserDefaults(const QString& filePath);
    ~CUserDefaults();
    CUserDefaults(const CUserDefaults&) = delete;
    CUserDefaults& operator=(const CUserDefaults&) = delete;

    // Registered defaults are never stored; a later registration of a key
    // replaces the earlier one.
    void RegisterDefaults(const QVariantMap& defaults);
    // The stored value, else the registered default, else an invalid value.
    QVariant Value(const QString& key) const;
    bool BoolValue(const QString& key) const { return Value(key).toBool(); }
    qlonglong IntegerValue(const QString& key) const { return Value(key).toLongLong(); }
    QString StringValue(const QString& key) const { return Value(key).toString(); }
    void SetValue(const QString& key, const QVariant& value);
    // Back to the registered default.
    void RemoveValue(const QString& key);
    // Writes to the file now (it is written on destruction anyway).
    void Synchronize();

private:
    std::unique_ptr<QSettings> mSettings;
    QVariantMap mRegistered;
};
