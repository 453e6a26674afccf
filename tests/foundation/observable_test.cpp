/*
 * Checks how a model tells its observers about changed keys, including keys that depend on the
 * changed one. Observe returns a handle that keeps the registration alive, and NotifyChanged
 * expands the keys through the model's table before calling the matching observers. Observers may
 * remove each other or destroy the model while being told.
 */
#include "foundation/Observable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class PluginLike : public CObservable
{
protected:
    // Returned by reference, so the table is static and outlives the call.
    const KeyDependencies& DependentKeys() const override
    {
        static const KeyDependencies kTable = {
            {"enabled", {"canEditPrefs", "menuTitle"}},
            {"canEditPrefs", {"menuTitle"}},
            // A careless cycle must not recurse.
            {"a", {"b"}},
            {"b", {"a"}},
        };
        return kTable;
    }
};

TEST(Observable, DependentKeysAreToldOnceEachInOrder)
{
    PluginLike model;
    std::vector<std::string> told;
    CObservation all = model.Observe(CObservable::kAnyKey, [&](const std::string& k) { told.push_back(k); });

    struct Case
    {
        std::vector<std::string> changed;
        std::vector<std::string> expected;
    };
    // In the first case menuTitle is reached through both other keys yet told once. In the last,
    // the changed keys come first in the order given, and their dependents follow.
    const Case cases[] = {
        {{"enabled"}, {"enabled", "canEditPrefs", "menuTitle"}},
        {{"name"}, {"name"}},
        {{"a"}, {"a", "b"}},
        {{"canEditPrefs", "enabled"}, {"canEditPrefs", "enabled", "menuTitle"}},
    };
    for (const Case& c : cases)
    {
        told.clear();
        model.NotifyChanged(c.changed);
        EXPECT_EQ(told, c.expected) << c.changed.front();
    }
}

TEST(Observable, KeyedObserversHearOnlyTheirKeys)
{
    PluginLike model;
    int prefs = 0;
    int either = 0;
    CObservation one = model.Observe("canEditPrefs", [&](const std::string&) { ++prefs; });
    CObservation two = model.Observe(std::vector<std::string>{"name", "menuTitle"}, [&](const std::string&) { ++either; });
    // Reaches canEditPrefs and menuTitle through the table, so each observer hears one call; the
    // change to "name" then gives the second observer its other one.
    model.NotifyChanged("enabled");
    model.NotifyChanged("name");
    EXPECT_EQ(prefs, 1);
    EXPECT_EQ(either, 2);
}

TEST(Observable, RemovalDuringNotificationAndOutlivingTheModel)
{
    auto model = std::make_unique<PluginLike>();
    int laterCalls = 0;
    // Declared ahead of the first observer so that its callback can refer to it, but filled
    // afterwards so that it is called second.
    CObservation later;
    // The first observer removes the second before it is reached.
    CObservation first = model->Observe("x", [&](const std::string&) { later.Reset(); });
    later = model->Observe("x", [&](const std::string&) { ++laterCalls; });
    model->NotifyChanged("x");
    EXPECT_EQ(laterCalls, 0);
    EXPECT_FALSE(later.IsActive());

    // An observer that destroys the model mid-notification; its own observation
    // outlives the model and resets harmlessly.
    CObservation killer = model->Observe("y", [&](const std::string&) { model.reset(); });
    model->NotifyChanged("y");
    EXPECT_EQ(model, nullptr);
    EXPECT_FALSE(killer.IsActive());
    killer.Reset();
    first.Reset();
}

TEST(Observable, ObservationEndsWithItsHandle)
{
    PluginLike model;
    int calls = 0;
    {
        CObservation scoped = model.Observe("k", [&](const std::string&) { ++calls; });
        // Moving hands over the registration without adding one, so the observer count stays at 1
        // and ends with the new handle.
        CObservation moved = std::move(scoped);
        EXPECT_FALSE(scoped.IsActive());
        model.NotifyChanged("k");
        EXPECT_EQ(model.ObserverCount(), 1u);
    }
    model.NotifyChanged("k");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(model.ObserverCount(), 0u);
}

} // namespace
