#pragma once

// Models that windows watch by key.
//
// A model names its keys and calls NotifyChanged(key) after a change; every
// observer of that key, and of each key that depends on it (the model's
// dependent-key table, followed transitively), is told once. Plain C++, so the
// plugin, control-page and window layers share one mechanism; widgets bind to
// these keys in ui/kit. Main thread only.
//
// Observers may add or remove observers, or destroy the model, from inside a
// callback: a removed observer is never called again, even later in the same
// notification.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// key -> the keys whose values follow from it ("enabled" -> {"canEditPrefs"}).
using KeyDependencies = std::map<std::string, std::vector<std::string>>;

class CObservable;

// Removes its observer when destroyed or reset; safe to outlive the model.
class CObservation
{
public:
    CObservation() = default;
    CObservation(CObservation&& other) noexcept;
    CObservation& operator=(CObservation&& other) noexcept;
    CObservation(const CObservation&) = delete;
    CObservation& operator=(const CObservation&) = delete;
    ~CObservation();

    void Reset();
    bool IsActive() const;

private:
    friend class CObservable;
    struct Registry;
    CObservation(std::weak_ptr<Registry> registry, std::uint64_t token);

    std::weak_ptr<Registry> mRegistry;
    std::uint64_t mToken = 0;
};

class CObservable
{
public:
    using Callback = std::function<void(const std::string& key)>;

    // An empty key observes every key.
    static constexpr const char* kAnyKey = "";

    CObservable();
    CObservable(const CObservable&) = delete;
    CObservable& operator=(const CObservable&) = delete;
    virtual ~CObservable();

    [[nodiscard]] CObservation Observe(const std::string& key, Callback callback);
    [[nodiscard]] CObservation Observe(const std::vector<std::string>& keys, Callback callback);

    // Tells the key and every key that follows from it, each once.
    void NotifyChanged(const std::string& key) const;
    // Tells several keys in one pass; a key reached twice is told once.
    void NotifyChanged(const std::vector<std::string>& keys) const;

    // The keys told when `key` changes, `key` first.
    std::vector<std::string> AffectedKeys(const std::vector<std::string>& keys) const;

    std::size_t ObserverCount() const;

protected:
    // The model's table of dependent keys; a static table in the subclass.
    virtual const KeyDependencies& DependentKeys() const;

private:
    std::shared_ptr<CObservation::Registry> mRegistry;
};
