// The keyring on libsecret. Kept apart from every Qt header: glib's headers
// use the name "signals", which Qt defines as a macro.
//
// Only the Secret Service D-Bus API is used (never libsecret's file backend),
// so that without a running service nothing is written anywhere.
//
// libsecret, with the GIO libraries it brings, is loaded at the first use of
// the keyring (a login), not at the program's start, which it would hold up
// before the first window shows. Without it the keyring is simply not there.

#include "client/Keychain.h"
#include "client/LibrarySymbols.h"

#include <libsecret/secret.h>

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace {

// The library's functions this file calls, and GObject's release, which
// comes with it.
struct SSecret
{
    decltype(&secret_service_get_sync) serviceGet = nullptr;
    decltype(&secret_service_search_sync) serviceSearch = nullptr;
    decltype(&secret_service_store_sync) serviceStore = nullptr;
    decltype(&secret_service_clear_sync) serviceClear = nullptr;
    decltype(&secret_item_get_secret) itemGetSecret = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
};

// The library's functions, loaded once; null when it or one of them is missing.
const SSecret* _Secret()
{
    static std::once_flag once;
    static SSecret functions;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        SSecret& f = functions;
        loaded = FindLibrarySymbol(library, "secret_service_get_sync", f.serviceGet)
            && FindLibrarySymbol(library, "secret_service_search_sync", f.serviceSearch)
            && FindLibrarySymbol(library, "secret_service_store_sync", f.serviceStore)
            && FindLibrarySymbol(library, "secret_service_clear_sync", f.serviceClear)
            && FindLibrarySymbol(library, "secret_item_get_secret", f.itemGetSecret)
            && FindLibrarySymbol(library, "secret_value_new", f.valueNew)
            && FindLibrarySymbol(library, "secret_value_get", f.valueGet)
            && FindLibrarySymbol(library, "secret_value_unref", f.valueUnref)
            && FindLibrarySymbol(library, "g_object_unref", f.objectUnref);
        if (!loaded)
            ::dlclose(library); // else it stays for the life of the process
    });
    return loaded ? &functions : nullptr;
}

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
SecretService* _Service(const SSecret& secret)
{
    GError* error = nullptr;
    SecretService* service = secret.serviceGet(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error)
        g_error_free(error);
    return service;
}

} // namespace

bool KeyringLookup(const SServerPasswordKey& key, EKeyringInteraction interaction, CCString& password)
{
    password = CCString();
    const SSecret* secret = _Secret();
    SecretService* service = secret ? _Service(*secret) : nullptr;
    if (!service)
        return false;

    const CAttributes attributes(key);
    int flags = SECRET_SEARCH_LOAD_SECRETS;
    if (interaction == EKeyringInteraction::kAllowed)
        flags |= SECRET_SEARCH_UNLOCK;
    GError* error = nullptr;
    GList* items = secret->serviceSearch(service, _ServerPasswordSchema(), attributes.Get(),
        static_cast<SecretSearchFlags>(flags), nullptr, &error);
    secret->objectUnref(service);
    if (error) {
        g_error_free(error);
        return false;
    }

    bool found = false;
    if (items) {
        if (SecretValue* value = secret->itemGetSecret(static_cast<SecretItem*>(items->data))) {
            gsize length = 0;
            const gchar* bytes = secret->valueGet(value, &length);
            if (bytes) {
                password = CCString(bytes, length);
                found = true;
            }
            secret->valueUnref(value);
        }
    }
    g_list_free_full(items, secret->objectUnref);
    return found;
}

bool KeyringStore(const SServerPasswordKey& key, const CCString& password)
{
    const SSecret* secret = _Secret();
    SecretService* service = secret ? _Service(*secret) : nullptr;
    if (!service)
        return false;

    const CAttributes attributes(key);
    SecretValue* value
        = secret->valueNew(password.GetBytes(), static_cast<gssize>(password.GetLength()), "text/plain");
    // The label is what keyring managers show; it names no secret.
    const std::string label = "Orvane Server password for " + key.account.GetStdString() + " at "
        + (key.path.IsEmpty() ? std::string("this computer") : key.path.GetStdString()) + ":"
        + std::to_string(key.port);
    GError* error = nullptr;
    const gboolean stored = secret->serviceStore(service, _ServerPasswordSchema(), attributes.Get(),
        SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    secret->valueUnref(value);
    secret->objectUnref(service);
    if (error)
        g_error_free(error);
    return stored != FALSE;
}

bool KeyringRemove(const SServerPasswordKey& key)
{
    const SSecret* secret = _Secret();
    SecretService* service = secret ? _Service(*secret) : nullptr;
    if (!service)
        return false;
    const CAttributes attributes(key);
    GError* error = nullptr;
    const gboolean removed
        = secret->serviceClear(service, _ServerPasswordSchema(), attributes.Get(), nullptr, &error);
    secret->objectUnref(service);
    if (error)
        g_error_free(error);
    return removed != FALSE;
}
