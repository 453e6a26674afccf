#include "foundation/Observable.h"

#include <algorithm>
#include <set>
#include <utility>

struct CObservation::Registry
{
    struct Entry
    {
        std::string key;
        CObservable::Callback callback;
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
    mRegistry->entries.emplace(token, CObservation::Registry::Entry{key, std::move(callback)});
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

std::vector<std::string> CObservable::AffectedKeys(const std::vector<std::string>& keys) const
{
    const KeyDependencies& table = DependentKeys();
    std::vector<std::string> out;
    std::set<std::string> seen;
    // Breadth first, so a key is told before the keys that follow from it; the
    // seen set ends cycles in a badly written table.
    std::vector<std::string> pending(keys.begin(), keys.end());
    for (std::size_t i = 0; i < pending.size(); ++i)
    {
        if (!seen.insert(pending[i]).second)
            continue;
        out.push_back(pending[i]);
        auto it = table.find(pending[i]);
        if (it != table.end())
            pending.insert(pending.end(), it->second.begin(), it->second.end());
    }
    return out;
}

void CObservable::NotifyChanged(const std::string& key) const { NotifyChanged(std::vector<std::string>{key}); }

void CObservable::NotifyChanged(const std::vector<std::string>& keys) const
{
    // Hold the registry: a callback may destroy the model.
    std::shared_ptr<CObservation::Registry> registry = mRegistry;
    const std::vector<std::string> affected = AffectedKeys(keys);
    std::vector<std::uint64_t> tokens;
    tokens.reserve(registry->entries.size());
    for (const auto& [token, entry] : registry->entries)
        tokens.push_back(token);
    for (const std::string& key : affected)
    {
        for (std::uint64_t token : tokens)
        {
            auto it = registry->entries.find(token);
            if (it == registry->entries.end())
                continue;
            if (!it->second.key.empty() && it->second.key != key)
                continue;
            // A copy: the callback may remove its own entry.
            Callback callback = it->second.callback;
            callback(key);
        }
    }
}

std::size_t CObservable::ObserverCount() const { return mRegistry->entries.size(); }
