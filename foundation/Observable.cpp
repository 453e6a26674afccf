#include "foundation/Observable.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

struct CObservation::Registry
{
    struct Entry
    {
        std::string key;
        // Shared, so a notification holds the callback without copying it.
        std::shared_ptr<const CObservable::Callback> callback;
    };
    std::uint64_t nextToken = 1;
    // Ordered by token, so observers are told in the order they registered.
    std::map<std::uint64_t, Entry> entries;
};

CObservation::CObservation(std::weak_ptr<Registry> registry, std::uint64_t token)
    : mRegistry(std::move(registry)), mToken(token)
{
}

CObservation::CObservation(CObservation&& other) noexcept
    : mRegistry(std::move(other.mRegistry)), mToken(std::exchange(other.mToken, 0))
{
}

CObservation& CObservation::operator=(CObservation&& other) noexcept
{
    if (this != &other)
    {
        Reset();
        mRegistry = std::move(other.mRegistry);
        mToken = std::exchange(other.mToken, 0);
    }
    return *this;
}

CObservation::~CObservation() { Reset(); }

void CObservation::Reset()
{
    if (auto registry = mRegistry.lock())
        registry->entries.erase(mToken);
    mRegistry.reset();
    mToken = 0;
}

bool CObservation::IsActive() const
{
    auto registry = mRegistry.lock();
    return registry && registry->entries.count(mToken) != 0;
}

CObservable::CObservable() : mRegistry(std::make_shared<CObservation::Registry>()) {}

CObservable::~CObservable() = default;

const KeyDependencies& CObservable::DependentKeys() const
{
    static const KeyDependencies kNone;
    return kNone;
}

CObservation CObservable::Observe(const std::string& key, Callback callback)
{
    const std::uint64_t token = mRegistry->nextToken++;
    mRegistry->entries.emplace(token,
        CObservation::Registry::Entry{key, std::make_shared<const Callback>(std::move(callback))});
    return CObservation(mRegistry, token);
}

CObservation CObservable::Observe(const std::vector<std::string>& keys, Callback callback)
{
    // One observation for several keys: the callback filters.
    auto wanted = std::make_shared<std::set<std::string>>(keys.begin(), keys.end());
    return Observe(std::string(kAnyKey), [wanted, cb = std::move(callback)](const std::string& key) {
        if (wanted->count(key))
            cb(key);
    });
}

namespace {

// The keys told for `keys`, first each of them, then those that follow, each
// once; pointers into `keys` and the table, so nothing is copied.
std::vector<const std::string*> AffectedKeyPointers(
    const std::vector<std::string>& keys, const KeyDependencies& table)
{
    std::vector<const std::string*> pending;
    pending.reserve(keys.size());
    for (const std::string& key : keys)
        pending.push_back(&key);
    std::vector<const std::string*> out;
    out.reserve(pending.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(pending.size() * 2);
    // Breadth first, so a key is told before the keys that follow from it; the
    // seen set ends cycles in a badly written table.
    for (std::size_t i = 0; i < pending.size(); ++i)
    {
        const std::string* key = pending[i];
        if (!seen.insert(*key).second)
            continue;
        out.push_back(key);
        if (table.empty())
            continue;
        auto it = table.find(*key);
        if (it != table.end())
            for (const std::string& follower : it->second)
                pending.push_back(&follower);
    }
    return out;
}

} // namespace

std::vector<std::string> CObservable::AffectedKeys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> out;
    for (const std::string* key : AffectedKeyPointers(keys, DependentKeys()))
        out.push_back(*key);
    return out;
}

void CObservable::NotifyChanged(const std::string& key) const
{
    NotifyChanged(std::vector<std::string>{key});
}

void CObservable::NotifyChanged(const std::vector<std::string>& keys) const
{
    // Nobody watches: a replace of an unseen element costs nothing here.
    if (mRegistry->entries.empty())
        return;
    // Hold the registry: a callback may destroy the model.
    std::shared_ptr<CObservation::Registry> registry = mRegistry;
    const std::vector<const std::string*> affected = AffectedKeyPointers(keys, DependentKeys());
    std::vector<std::uint64_t> tokens;
    tokens.reserve(registry->entries.size());
    for (const auto& [token, entry] : registry->entries)
        tokens.push_back(token);
    for (const std::string* key : affected)
    {
        for (std::uint64_t token : tokens)
        {
            auto it = registry->entries.find(token);
            if (it == registry->entries.end())
                continue;
            if (!it->second.key.empty() && it->second.key != *key)
                continue;
            // Held: the callback may remove its own entry.
            const std::shared_ptr<const Callback> callback = it->second.callback;
            (*callback)(*key);
        }
    }
}

std::size_t CObservable::ObserverCount() const { return mRegistry->entries.size(); }
