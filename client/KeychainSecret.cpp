// The keyring on libsecret. Kept apart from every Qt header: glib's headers
// use the name "signals", which Qt defines as a macro.
//
// Only the Secret Service D-Bus API is used (never libsecret's file backend),
// so that without a running service nothing is written anywhere.

#include "client/Keychain.h"

#include <libsecret/secret.h>

#include <string>

namespace {

const SecretSchema* _ServerPasswordSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s {};
        s.name = "com.halvernsystems.Orvane.ServerPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "server", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[2] = { "path", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[3] = { "port", SECRET_SCHEMA_ATTRIBUTE_INTEGER };
        return s;
    }();
    return &schema;
}

// The attribute table of a key; the strings live in the key and in port.
class CAttributes
{
public:
    explicit CAttributes(const SServerPasswordKey& key)
        : mPort(std::to_string(key.port))
        , mTable(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(mTable, const_cast<char*>("server"), const_cast<char*>(key.server.GetCString()));
        g_hash_table_insert(
            mTable, const_cast<char*>("account"), const_cast<char*>(key.account.GetCString()));
        g_hash_table_insert(mTable, const_cast<char*>("path"), const_cast<char*>(key.path.GetCString()));
        g_hash_table_insert(mTable, const_cast<char*>("port"), const_cast<char*>(mPort.c_str()));
    }
    ~CAttributes() { g_hash_table_unref(mTable); }
    CAttributes(const CAttributes&) = delete;
    CAttributes& operator=(const CAttributes&) = delete;
    GHashTable* Get() const { return mTable; }

private:
    std::string mPort;
    GHashTable* mTable;
};

// The process's connection to the Secret Service, or null (error dropped).
SecretService* _Service()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error)
        g_error_free(error);
    return service;
}

} // namespace

bool KeyringLookup(const SServerPasswordKey& key, EKeyringInteraction interaction, CCString& password)
{
    password = CCString();
    SecretService* service = _Service();
    if (!service)
        return false;

    const CAttributes attributes(key);
    int flags = SECRET_SEARCH_LOAD_SECRETS;
    if (interaction == EKeyringInteraction::kAllowed)
        flags |= SECRET_SEARCH_UNLOCK;
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, _ServerPasswordSchema(), attributes.Get(),
        static_cast<SecretSearchFlags>(flags), nullptr, &error);
    g_object_unref(service);
    if (error) {
        g_error_free(error);
        return false;
    }

    bool found = false;
    if (items) {
        if (SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(items->data))) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            if (bytes) {
                password = CCString(bytes, length);
                found = true;
            }
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

bool KeyringStore(const SServerPasswordKey& key, const CCString& password)
{
    SecretService* service = _Service();
    if (!service)
        return false;

    const CAttributes attributes(key);
    SecretValue* value
        = secret_value_new(password.GetBytes(), static_cast<gssize>(password.GetLength()), "text/plain");
    // The label is what keyring managers show; it names no secret.
    const std::string label = "Orvane Server password for " + key.account.GetStdString() + " at "
        + (key.path.IsEmpty() ? std::string("this computer") : key.path.GetStdString()) + ":"
        + std::to_string(key.port);
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(service, _ServerPasswordSchema(), attributes.Get(),
        SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    g_object_unref(service);
    if (error)
        g_error_free(error);
    return stored != FALSE;
}

bool KeyringRemove(const SServerPasswordKey& key)
{
    SecretService* service = _Service();
    if (!service)
        return false;
    const CAttributes attributes(key);
    GError* error = nullptr;
    const gboolean removed
        = secret_service_clear_sync(service, _ServerPasswordSchema(), attributes.Get(), nullptr, &error);
    g_object_unref(service);
    if (error)
        g_error_free(error);
    return removed != FALSE;
}
