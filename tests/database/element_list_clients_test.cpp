// The five element lists without a connection: their words, their full
// loads (and how a failed one leaves the cache), the device list's load from
// a vector, the variable list's single instance, the refused changes by
// name, and the order in which the views hear of a change.

#include "database/ElementListClients.h"
#include "tests/database/support/ElemListTestSupport.h"
#include "tests/database/support/ListTestSupport.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace elemlisttest;
using listtest::CTestMainThread;
using listtest::ErrorOf;

namespace {

// A list whose full load is answered by `reply` (which may throw) and counted.
template <typename TList> class TScripted : public TList
{
public:
    // Must be set before a load, since calling an empty std::function throws
    // std::bad_function_call. LoadFromFixtureReplies sets it on the five lists before their first
    // FetchAll, and a test swaps it to change the next answer.
    std::function<CXmlContainer()> reply;
    int requests = 0;

protected:
    // Replaces just the sending step of the load, so FetchAll still runs the list's own decoding
    // and cache code on the container that comes back. The request items are ignored.
    CXmlContainer _SendFullLoadRequest(const CClientMgr::TReplyItems&) override
    {
        // Counted before the reply runs, so a request whose reply throws is counted too.
        ++requests;
        return reply();
    }
};

using CGroups = TScripted<CActionGroupListClient>;
using CDevices = TScripted<CDeviceListClient>;
using CSchedules = TScripted<CEventScheduleListClient>;
using CTriggers = TScripted<CEventTriggerListClient>;
using CVariables = TScripted<CVariableListClient>;

CXmlContainer Vector(const CXmlVector& vector)
{
    return CXmlContainer(vector);
}

// A reply throws this in place of returning a container. The failure test then expects the same
// kind to come out of FetchAll, which shows that the list passes the error on unchanged.
CCError Timeout()
{
    return CCError(kServerCommunicationError, "timeout waiting for response", false);
}

class ElemListTest : public ::testing::Test
{
protected:
    void SetUp() override { LoadFromFixtureReplies(); }

    // Run by SetUp and again before each kind of failure. A failed load empties four of the lists
    // and leaves its script behind, so both the replies and the contents have to be put back
    // before the next round.
    void LoadFromFixtureReplies()
    {
        groups->reply
            = [] { return Vector(WireVector<CActionGroup>({ Group(11, "Morning") }, "ActionGroup")); };
        devices->reply = [] {
            return Vector(WireVector<CDeviceWrapper>({ Device(21, "Porch"), Device(22, "Hall") }, "Device"));
        };
        schedules->reply
            = [] { return Vector(WireVector<CEventSchedule>({ Schedule(31, "Sunset") }, "TDTrigger")); };
        triggers->reply
            = [] { return Vector(WireVector<CEventWrapper>({ Trigger(41, "Motion") }, "Trigger")); };
        variables->reply
            = [] { return Vector(WireVector<CVariableElem>({ Variable(51, "Away", "false") }, "Variable")); };
        groups->FetchAll();
        devices->FetchAll();
        schedules->FetchAll();
        triggers->FetchAll();
        variables->FetchAll();
    }

    // The five lists, as rows of a table.
    struct SList
    {
        const char* name;
        // The closures capture the fixture and look up its list when called, so a row is usable
        // while the fixture lives and that list has not been reset.
        std::function<void()> fetchAll;
        std::function<std::string()> contents;
        std::function<void()> removeByName;
        std::function<void()> replaceByName;
        // True for the devices alone. After a failed load their old contents must still be there,
        // while the other four lists must be empty.
        bool keepsCacheOnFailure;
        // Puts a new reply in place of the list's present one. It takes a plain std::function, so
        // one table of failures can serve five different list types.
        std::function<void(std::function<CXmlContainer()>)> script;
    };

    std::vector<SList> Lists()
    {
        // The names given to the by-name calls are those that LoadFromFixtureReplies loads, so a
        // refusal cannot be put down to an element that is missing. A change to the fixture's
        // names has to be made here as well.
        return {
            { "groups", [this] { groups->FetchAll(); }, [this] { return Contents(*groups); },
                [this] { groups->RemoveByName("Morning"); },
                [this] { groups->ReplaceByName("Morning", Group(11, "Evening"), true); }, false,
                [this](auto reply) { groups->reply = reply; } },
            { "devices", [this] { devices->FetchAll(); }, [this] { return Contents(*devices); },
                [this] { devices->RemoveByName("Porch"); },
                [this] { devices->ReplaceByName("Porch", Device(21, "Door"), true); }, true,
                [this](auto reply) { devices->reply = reply; } },
            { "schedules", [this] { schedules->FetchAll(); }, [this] { return Contents(*schedules); },
                [this] { schedules->RemoveByName("Sunset"); },
                [this] { schedules->ReplaceByName("Sunset", Schedule(31, "Dawn"), false); }, false,
                [this](auto reply) { schedules->reply = reply; } },
            { "triggers", [this] { triggers->FetchAll(); }, [this] { return Contents(*triggers); },
                [this] { triggers->RemoveByName("Motion"); },
                [this] { triggers->ReplaceByName("Motion", Trigger(41, "Still"), false); }, false,
                [this](auto reply) { triggers->reply = reply; } },
            { "variables", [this] { variables->FetchAll(); }, [this] { return Contents(*variables); },
                [this] { variables->RemoveByName("Away"); },
                [this] { variables->ReplaceByName("Away", Variable(51, "Home"), true); }, false,
                [this](auto reply) { variables->reply = reply; } },
        };
    }

    // Declared ahead of the lists on purpose: members are destroyed in reverse order, so the lists
    // go first, while the main thread and the views they report to still exist.
    CTestMainThread mainThread;
    CRecordingViews views;
    std::unique_ptr<CGroups> groups = std::make_unique<CGroups>();
    std::unique_ptr<CDevices> devices = std::make_unique<CDevices>();
    std::unique_ptr<CSchedules> schedules = std::make_unique<CSchedules>();
    std::unique_ptr<CTriggers> triggers = std::make_unique<CTriggers>();
    // Held by pointer so that a test can destroy the list midway, as the single-instance test
    // does, and make another one in its place.
    std::unique_ptr<CVariables> variables = std::make_unique<CVariables>();
};

} // namespace

TEST_F(ElemListTest, EachListSpeaksItsOwnWords)
{
    // A generic lambda, because the five lists are of unrelated template types. The other words
    // are built from the one word: for "Device" they are "NewDevice", "AddedDevice",
    // "RemovedDevice" and "ReplacedDevice".
    auto check = [](const auto& list, std::int32_t type, const std::string& word) {
        EXPECT_EQ(list.GetElemType(), type) << word;
        EXPECT_EQ(list.GetTag(), word);
        EXPECT_EQ(list.GetListWord(), word);
        EXPECT_EQ(list.GetReplacedElemKey(), "New" + word);
        EXPECT_EQ(list.GetAddedBroadcast(), "Added" + word);
        EXPECT_EQ(list.GetRemovedBroadcast(), "Removed" + word);
        EXPECT_EQ(list.GetReplacedBroadcast(), "Replaced" + word);
    };
    // The type numbers are written out rather than taken from the lists, so a renumbering shows up
    // here. The views' log lines name elements by the same numbers, such as "type 1" for a device.
    check(*groups, 0, "ActionGroup");
    check(*devices, 1, "Device");
    check(*schedules, 2, "TDTrigger");
    check(*triggers, 3, "Trigger");
    check(*variables, 4, "Variable");

    // Each list follows its own broadcasts from the moment it exists.
    mainThread.Deliver("AddedActionGroup", Payload(Group(12, "Night"), "ActionGroup"));
    // The class is given so that the check on device 23 below can show that the whole device was
    // decoded, not just its ID and name.
    mainThread.Deliver("AddedDevice", Payload(Device(23, "Yard", kDeviceClass_Dimmer), "Device"));
    mainThread.Deliver("AddedTDTrigger", Payload(Schedule(32, "Noon"), "TDTrigger"));
    mainThread.Deliver("AddedTrigger", Payload(Trigger(42, "Door open"), "Trigger"));
    mainThread.Deliver("AddedVariable", Payload(Variable(52, "Guests"), "Variable"));
    // Added elements go behind the loaded ones. Each entry of the text is the ID, a space, the
    // name and "; ".
    EXPECT_EQ(Contents(*groups), "11 Morning; 12 Night; ");
    EXPECT_EQ(Contents(*devices), "21 Porch; 22 Hall; 23 Yard; ");
    EXPECT_EQ(devices->FindByID(23)->GetDevice().GetClass(), kDeviceClass_Dimmer);
    EXPECT_EQ(Contents(*schedules), "31 Sunset; 32 Noon; ");
    EXPECT_EQ(Contents(*triggers), "41 Motion; 42 Door open; ");
    EXPECT_EQ(Contents(*variables), "51 Away; 52 Guests; ");
}

TEST_F(ElemListTest, FullLoadsKeepTheServersOrderAndTellNoView)
{
    // Makes sure that the loads done by SetUp filled the lists. With empty lists the checks below
    // would say little about a load that replaces earlier contents.
    for (const SList& list : Lists())
        EXPECT_NE(list.contents(), "") << list.name;
    views.log.clear();

    // The elements are out of order both by ID (13, 11, 12) and by name (C, A, B), so a cache that
    // sorted by either would give a different text.
    groups->reply = [] {
        return Vector(
            WireVector<CActionGroup>({ Group(13, "C"), Group(11, "A"), Group(12, "B") }, "ActionGroup"));
    };
    groups->FetchAll();
    EXPECT_EQ(Contents(*groups), "13 C; 11 A; 12 B; ");
    devices->reply = [] {
        return Vector(WireVector<CDeviceWrapper>({ Device(29, "Z"), Device(20, "A") }, "Device"));
    };
    devices->FetchAll();
    EXPECT_EQ(Contents(*devices), "29 Z; 20 A; ");
    // Compares pointers: the name and the ID must lead to the same cached object, not to two equal
    // ones. Porch, from the load before, must be gone from the name lookup, as a load replaces and
    // does not add.
    EXPECT_EQ(devices->FindByName("A"), devices->FindByID(20));
    EXPECT_EQ(devices->FindByName("Porch"), nullptr);
    EXPECT_TRUE(views.log.empty());
}

TEST_F(ElemListTest, AFailedFullLoadReachesTheCallerAndLeavesNoPartlyLoadedCache)
{
    const struct
    {
        const char* what;
        // The key is there for the signature only; the three replies ignore it and fail the same
        // way for the five lists.
        std::function<CXmlContainer(const char* key)> reply;
        const char* kind;
    } failures[] = {
        { "timeout", [](const char*) -> CXmlContainer { throw Timeout(); }, kServerCommunicationError },
        { "no vector", [](const char*) { return CXmlContainer(kXmlString, "Data", ""); },
            kLowLevelBadParameterError },
        { "an item that is no dictionary",
            [](const char*) {
                // The outer shape is right, a vector, but its one item is a string where the load
                // needs a dictionary. The error therefore comes from decoding the item, not from
                // checking the reply as a whole.
                CXmlVector vector("Data");
                vector.Append("text");
                return CXmlContainer(vector);
            },
            kLowLevelBadParameterError },
    };
    for (const auto& failure : failures) {
        // Starts the round from full lists. Without it the second round would find four lists
        // already empty, and an empty result would no longer show that the failure had cleared
        // them.
        LoadFromFixtureReplies();
        for (const SList& list : Lists()) {
            SCOPED_TRACE(std::string(list.name) + ", " + failure.what);
            const std::string before = list.contents();
            // The lists are fixture members and keep their script after this table is gone, so the
            // lambda holds its own copy of the reply.
            auto reply = failure.reply;
            list.script([reply] { return reply(""); });
            auto error = ErrorOf(list.fetchAll);
            // An ASSERT, not an EXPECT, because the next line reads the error and must not run
            // without one.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->GetKind(), failure.kind);
            // For the devices this is "21 Porch; 22 Hall; " as before; for the other four it is
            // the empty text.
            EXPECT_EQ(list.contents(), list.keepsCacheOnFailure ? before : "");
        }
    }

    // An element the cache refuses stops the load: nothing of it is kept.
    groups->reply = [] {
        // Group 3 of the vector repeats ID 1 after A and B have been accepted, so the load fails
        // with two good elements already read. The checks below make sure that they are gone from
        // the list, the ID lookup and the name lookup alike.
        return Vector(
            WireVector<CActionGroup>({ Group(1, "A"), Group(2, "B"), Group(1, "C") }, "ActionGroup"));
    };
    auto repeated = ErrorOf([&] { groups->FetchAll(); });
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->GetKind(), kIDNotUniqueError);
    EXPECT_EQ(Contents(*groups), "");
    EXPECT_EQ(groups->FindByID(1), nullptr);
    EXPECT_EQ(groups->FindByName("A"), nullptr);
    // The log has not been cleared in this test, so this covers the loads of SetUp and the reloads
    // between rounds as well as the failed ones.
    EXPECT_TRUE(views.log.empty());
}

TEST_F(ElemListTest, DeviceLoadFromAVectorSendsNothingAndSwapsOnlyAWholeVector)
{
    // SetUp's own load has already been counted, so the count starts afresh here.
    devices->requests = 0;
    const CXmlVector fresh = WireVector<CDeviceWrapper>({ Device(25, "Lamp"), Device(24, "Fan") }, "Device");
    // Given a vector, FetchAll decodes that and does not call _SendFullLoadRequest, which is why
    // the count stays at 0.
    devices->FetchAll(&fresh);
    EXPECT_EQ(devices->requests, 0);
    EXPECT_EQ(Contents(*devices), "25 Lamp; 24 Fan; ");

    CXmlVector notADict("Data");
    // A good device comes first, so the load fails only after one item has been decoded. If 26
    // were put straight into the cache, the contents check below would show it.
    notADict.Append(Wire(Device(26, "Ok"), "Device"));
    notADict.Append("text");
    const struct
    {
        const char* what;
        CXmlVector vector;
        const char* kind;
    } cases[] = {
        { "repeated ID",
            WireVector<CDeviceWrapper>({ Device(1, "A"), Device(2, "B"), Device(1, "C") }, "Device"),
            kIDNotUniqueError },
        { "repeated name", WireVector<CDeviceWrapper>({ Device(1, "A"), Device(2, "A") }, "Device"),
            kNameNotUniqueError },
        { "ID 0", WireVector<CDeviceWrapper>({ Device(1, "A"), Device(0, "B") }, "Device"), kInternalError },
        { "an item that is no dictionary", notADict, kLowLevelBadParameterError },
    };
    // The cases run one after another on the same list with no reload between them, so each also
    // shows that the refusal before it left a usable cache. The other three vectors begin with a
    // good device of ID 1, which must not be found afterwards.
    for (const auto& c : cases) {
        auto error = ErrorOf([&] { devices->FetchAll(&c.vector); });
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->GetKind(), c.kind) << c.what;
        EXPECT_EQ(Contents(*devices), "25 Lamp; 24 Fan; ") << c.what;
        // The old name and ID lookups must still agree on one object; matching contents alone
        // would not show a name map left half changed.
        EXPECT_EQ(devices->FindByName("Lamp"), devices->FindByID(25)) << c.what;
        EXPECT_EQ(devices->FindByID(1), nullptr) << c.what;
    }
    EXPECT_EQ(devices->requests, 0);
    EXPECT_TRUE(views.log.empty());

    // Unnamed devices are no name clash, and never found by the empty name.
    const CXmlVector unnamed = WireVector<CDeviceWrapper>({ Device(7, ""), Device(8, "") }, "Device");
    devices->FetchAll(&unnamed);
    EXPECT_EQ(Contents(*devices), "7 ; 8 ; ");
    EXPECT_EQ(devices->FindByName(""), nullptr);
}

TEST_F(ElemListTest, OnlyOneVariableListLivesAtATime)
{
    // The fixture's list is alive at this point, so the constructor itself has to throw. The
    // lambda leaves no second object behind.
    auto second = ErrorOf([] { CVariableListClient another; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetKind(), kSingletonError);
    EXPECT_EQ(second->GetMessage(), "CVariableListClient already exists");
    // The refused one took nothing over: the live list still hears its broadcasts.
    mainThread.Deliver("AddedVariable", Payload(Variable(53, "Late"), "Variable"));
    EXPECT_EQ(Contents(*variables), "51 Away; 53 Late; ");

    // Destroying the first list frees the place, and it must happen before the next one is made or
    // that constructor would throw as above.
    variables.reset();
    CVariableListClient next;
    mainThread.Deliver("AddedVariable", Payload(Variable(54, "Fresh"), "Variable"));
    // The new list has loaded nothing and takes over nothing from the old one, so neither Away nor
    // Late appears, just the element broadcast after it was made.
    EXPECT_EQ(Contents(next), "54 Fresh; ");
}

TEST_F(ElemListTest, ChangesByNameAreRefused)
{
    views.log.clear();
    for (const SList& list : Lists()) {
        const std::string before = list.contents();
        // Both closures name an element that is in the cache, so the refusal is about the lookup
        // by name itself. The message is the same for both calls and for the five lists.
        for (const auto& change : { list.removeByName, list.replaceByName }) {
            auto error = ErrorOf(change);
            ASSERT_TRUE(error) << list.name;
            EXPECT_EQ(error->GetKind(), kInternalError);
            EXPECT_EQ(error->GetMessage(), "lookup by ID required (instead of name)");
            EXPECT_EQ(list.contents(), before) << list.name;
        }
    }
    EXPECT_TRUE(views.log.empty());
}

TEST_F(ElemListTest, ViewsHearOfAChangeOnlyOnceTheCacheHasIt)
{
    std::vector<std::string> seen;
    // The probe looks into the cache at the moment the device view is told, so the strings record
    // what a view would find if it read the list from inside its handler.
    views.devices.probe = [&](std::uint64_t id) {
        const CDeviceWrapper* cached = devices->FindByID(id);
        seen.push_back(std::to_string(id) + (cached ? " " + cached->GetName().GetStdString() : " gone"));
    };
    mainThread.Deliver("AddedDevice", Payload(Device(23, "Yard"), "Device", 1));
    // A replacement travels under the key "NewDevice", the "New" word checked above, not under
    // "Device" as the added and removed ones do.
    mainThread.Deliver("ReplacedDevice", Payload(Device(23, "Garden"), "NewDevice", 0));
    mainThread.Deliver("RemovedDevice", Payload(Device(23, "Garden"), "Device"));
    // At the time of the notice an added device can be found, a replaced one already has its new
    // name, and a removed one is gone.
    EXPECT_EQ(seen, (std::vector<std::string> { "23 Yard", "23 Garden", "23 gone" }));
}

TEST_F(ElemListTest, TheElemArrayNoticesStayPairedWhenTheListModelThrows)
{
    // Inherits the recording model and changes the one handler that a replacement calls. As it
    // throws without recording, the log holds no "devices replace" line.
    struct CThrowingModel : TRecordingListModel<CDeviceWrapper>
    {
        using TRecordingListModel::TRecordingListModel;
        bool HandleServerReplace(std::uint64_t, const CDeviceWrapper&) override
        {
            throw std::runtime_error("model failed");
        }
    } model("devices", views.log);
    // Declared after the model, so the override ends before the model it points to is destroyed.
    StListModelSinkOverride<CDeviceWrapper> sink(&model);
    views.log.clear();
    // The error thrown by the view is not swallowed: it reaches the caller of ReplaceByID with its
    // own type.
    EXPECT_THROW(devices->ReplaceByID(21, Device(21, "Door"), true), std::runtime_error);
    // The closing notice must come even while the exception passes through. The main window and
    // the outline, which would be told after the model, hear nothing.
    EXPECT_EQ(views.log, (TViewLog { "will change elemArray", "did change elemArray" }));
    // The cache is changed before the views are told, so a failing view does not undo the
    // replacement.
    EXPECT_EQ(devices->FindByID(21)->GetName(), "Door");
}

TEST(ElemListWithoutViews, ChangesAreAppliedAndNoOneIsTold)
{
    // No recording views are set up here, unlike in the fixture. The main thread is still declared
    // first, so that it outlives the lists that take their broadcasts from it.
    CTestMainThread mainThread;
    CDeviceListClient devices;
    CVariableListClient variables;
    mainThread.Deliver("AddedDevice", Payload(Device(1, "Lamp"), "Device", 1));
    mainThread.Deliver("ReplacedDevice", Payload(Device(1, "Light"), "NewDevice", 1));
    mainThread.Deliver("AddedVariable", Payload(Variable(2, "Away"), "Variable", 1));
    mainThread.Deliver("RemovedVariable", Payload(Variable(2, "Away"), "Variable"));
    // Swaps the whole cache with no view to reload. The new order, 3 before 1, is the vector's
    // order and not that of the IDs.
    mainThread.Deliver("ReplacedAllDevices",
        CXmlContainer(WireVector<CDeviceWrapper>({ Device(3, "Fan"), Device(1, "Light") }, "Device")));
    EXPECT_EQ(Contents(devices), "3 Fan; 1 Light; ");
    EXPECT_EQ(Contents(variables), "");
}

TEST_F(ElemListTest, PositionalChangesOfAWrapperListKeepItsMapsInStep)
{
    // Position 0 holds device 21, Porch. The name lookup has to drop the old name and take the new
    // one in the same step, which the next two checks confirm.
    devices->ReplaceAt(0, Device(21, "Door"));
    EXPECT_EQ(devices->FindByName("Door"), devices->FindByID(21));
    EXPECT_EQ(devices->FindByName("Porch"), nullptr);
    // Hall belongs to device 22 at position 1, so the rename is refused although the ID stays its
    // own.
    auto clash = ErrorOf([&] { devices->ReplaceAt(0, Device(21, "Hall")); });
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->GetKind(), kNameNotUniqueError);
    // The old name must leave the lookup although no new one takes its place, because an empty
    // name is not entered.
    devices->ReplaceAt(1, Device(22, ""));
    EXPECT_EQ(devices->FindByName(""), nullptr);
    EXPECT_EQ(devices->FindByName("Hall"), nullptr);
    // Device 22 moves up to position 0 once 21 is removed, so positions taken before a removal no
    // longer hold.
    devices->RemoveAt(0);
    EXPECT_EQ(devices->FindByID(21), nullptr);
    EXPECT_EQ(devices->FindByName("Door"), nullptr);
    EXPECT_EQ(Contents(*devices), "22 ; ");
}
