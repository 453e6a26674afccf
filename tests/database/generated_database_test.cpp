// The generated database of the end-to-end test and the benchmarks: every
// kind is there, IDs and names are unique, the same seed gives the same
// database, and every element is already in the model's own server form (a
// fresh element loaded from it writes it back unchanged, which is what the
// client's caches rely on).

#include "controlpages/ControlPage.h"
#include "database/FolderElem.h"
#include "model/actions/ActionGroup.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventWrapper.h"
#include "tests/support/testdb/TestDatabase.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Built once: generating the database takes a few seconds under the sanitizers.
const testdb::CTestDatabase& Database()
{
    // The pointer is never deleted, so the object lives until the process ends and no destructor
    // runs for it at exit. Being const, it can serve several tests without one of them altering
    // what the next one sees.
    static const testdb::CTestDatabase* const database = new testdb::CTestDatabase();
    return *database;
}

// The lists that hold elements proper. The matching folder list is reached by appending "Folder"
// to the word, so "Device" leads to "DeviceFolder".
const char* const kElementListWords[]
    = { "ActionGroup", "Device", "TDTrigger", "Trigger", "Variable", "ControlPage" };

std::uint64_t IDOf(const CXmlContainer& elem)
{
    return elem.GetDict().Get("ID").GetULong();
}

TEST(TestDatabase, HoldsEveryKindWithUniqueIDsAndNames)
{
    const testdb::CTestDatabase& db = Database();
    // The sizes a database built without an explicit spec must have. A change to those defaults
    // has to be repeated here.
    const std::map<std::string, std::size_t> sizes = { { "Device", 10000 }, { "Trigger", 2000 },
        { "TDTrigger", 2000 }, { "ActionGroup", 2000 }, { "Variable", 5000 }, { "ControlPage", 200 } };
    for (const auto& [word, size] : sizes)
        EXPECT_EQ(db.GetList(word).GetSize(), size) << word;

    // One set spans every list, so an ID shared by a device and a folder counts as a repeat. The
    // set of names below is new for each list, so two lists may use the same name.
    std::set<std::uint64_t> ids;
    std::size_t total = 0;
    for (const std::string& word : testdb::CTestDatabase::GetListWords()) {
        std::set<std::string> names;
        for (const CXmlContainer& elem : db.GetList(word)) {
            ++total;
            ids.insert(IDOf(elem));
            EXPECT_TRUE(names.insert(elem.GetDict().GetValue("Name").GetStdString()).second)
                << word << " repeats the name " << elem.GetDict().GetValue("Name").GetStdString();
        }
        EXPECT_FALSE(db.GetList(word).IsEmpty()) << word;
    }
    // The set drops repeats while the total counts every element: IDs 5, 6 and 6 would give 2
    // against 3.
    EXPECT_EQ(ids.size(), total);
    // Zero cannot be an element's ID, because a FolderID of 0 marks an element at the top level.
    EXPECT_EQ(ids.count(0), 0u);

    // Every device class, trigger kind, schedule time and date type, action class.
    std::set<std::int64_t> classes, protocols, triggerKinds, timeTypes, dateTypes, actionClasses,
        controlTypes;
    // Works on any dictionary that holds ActionSteps. A trigger carries that dictionary nested
    // under "ActionGroup", while an entry of the action group list is such a dictionary itself.
    auto collectActions = [&](const CXmlDict& group) {
        for (const CXmlContainer& step : group.Get("ActionSteps").GetVector())
            actionClasses.insert(step.GetDict().Get("Class").GetLong());
    };
    for (const CXmlContainer& d : db.GetList("Device")) {
        classes.insert(d.GetDict().Get("Class").GetLong());
        protocols.insert(d.GetDict().Get("Protocol").GetLong());
    }
    for (const CXmlContainer& t : db.GetList("Trigger")) {
        triggerKinds.insert(t.GetDict().Get("Class").GetLong());
        collectActions(t.GetDict().Get("ActionGroup").GetDict());
    }
    for (const CXmlContainer& s : db.GetList("TDTrigger")) {
        timeTypes.insert(s.GetDict().Get("TimeType").GetLong());
        dateTypes.insert(s.GetDict().Get("DateType").GetLong());
    }
    for (const CXmlContainer& g : db.GetList("ActionGroup"))
        collectActions(g.GetDict());
    for (const CXmlContainer& p : db.GetList("ControlPage"))
        for (const CXmlContainer& e : p.GetDict().Get("PageElemList").GetVector())
            controlTypes.insert(e.GetDict().Get("ControlType").GetLong());
    // The sets are compared for equality, so a kind that is missing fails and so does a value that
    // is not listed here.
    EXPECT_EQ(classes, (std::set<std::int64_t> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(protocols, (std::set<std::int64_t> { 0, 1, 999 }));
    EXPECT_EQ(triggerKinds,
        (std::set<std::int64_t> { 500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 598 }));
    EXPECT_EQ(timeTypes, (std::set<std::int64_t> { 0, 1, 2, 3 }));
    EXPECT_EQ(dateTypes, (std::set<std::int64_t> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(actionClasses,
        (std::set<std::int64_t> { 0, 1, 2, 3, 4, 7, 8, 9, 100, 101, 102, 200, 201, 202, 300, 301, 999 }));
    EXPECT_EQ(controlTypes, (std::set<std::int64_t> { 0, 1, 2, 100, 101, 200, 201 }));

    // Elements sit in folders of their own type, or at the top level.
    for (const char* word : kElementListWords) {
        std::set<std::uint64_t> folders;
        for (const CXmlContainer& f : db.GetList(std::string(word) + "Folder"))
            folders.insert(IDOf(f));
        std::size_t inFolders = 0;
        for (const CXmlContainer& elem : db.GetList(word)) {
            // A folder ID other than 0 must belong to the folder list of the same word. A device
            // filed under a trigger folder would fail, even though that ID exists in the database.
            const std::uint64_t folder = elem.GetDict().Get("FolderID").GetULong();
            if (folder != 0) {
                ++inFolders;
                EXPECT_EQ(folders.count(folder), 1u) << word;
            }
        }
        // Together the two bounds demand a mixture: at least one element in a folder and at least
        // one at the top level.
        EXPECT_GT(inFolders, 0u) << word;
        EXPECT_LT(inFolders, db.GetList(word).GetSize()) << word;
    }
}

TEST(TestDatabase, IsTheSameForTheSameSeed)
{
    // Small sizes keep the three extra databases of this test cheap to build.
    testdb::CTestDatabaseSpec spec;
    spec.devices = 60;
    spec.triggers = spec.schedules = spec.actionGroups = 30;
    spec.variables = 20;
    spec.controlPages = 5;
    testdb::CTestDatabase first(spec);
    testdb::CTestDatabase second(spec);
    // The seed changes after the first two databases are built, so the third differs from them in
    // its seed alone.
    spec.seed += 1;
    testdb::CTestDatabase other(spec);
    bool differs = false;
    for (const std::string& word : testdb::CTestDatabase::GetListWords()) {
        EXPECT_TRUE(first.GetList(word).IsEqual(second.GetList(word))) << word;
        // One differing list is enough, since a list may come out alike under both seeds.
        differs = differs || !first.GetList(word).IsEqual(other.GetList(word));
    }
    EXPECT_TRUE(differs);
}

// What the client's caches do with each dictionary, without the connection:
// a fresh element loaded from it writes it back unchanged. A failure here is
// the model's, not the synchronisation's.
template <typename T> void ExpectReloadsUnchanged(const CXmlVector& list, const char* word, T (*make)())
{
    // Filled in the order of the source list, so that the two can be compared position by
    // position.
    std::vector<CXmlDict> written;
    for (const CXmlContainer& elem : list) {
        // A new object for each element, so no field left over from the previous one can hide a
        // value that loading failed to set.
        T fresh = make();
        fresh.SED(elem.GetDict());
        written.push_back(fresh.WriteElemDict(kElemDictForm_Server));
    }
    // An empty string means no difference; otherwise the text goes into the failure message.
    const std::string difference = testdb::FirstDifference(word, list, written);
    EXPECT_TRUE(difference.empty()) << difference;
}

TEST(TestDatabase, EveryElementReloadsToItself)
{
    const testdb::CTestDatabase& db = Database();
    // The element type has to be spelled out. A lambda converts to the function pointer parameter,
    // but the compiler cannot deduce the type from it.
    ExpectReloadsUnchanged<CActionGroup>(
        db.GetList("ActionGroup"), "ActionGroup", [] { return CActionGroup(); });
    // The class and protocol given here are just starting values. The list holds ten classes and
    // three protocols, so loading must overwrite both for the round trip to succeed.
    ExpectReloadsUnchanged<CDeviceWrapper>(db.GetList("Device"), "Device",
        [] { return CDeviceWrapper(kDeviceClass_Device, kDeviceProtocol_Insteon); });
    ExpectReloadsUnchanged<CEventSchedule>(
        db.GetList("TDTrigger"), "TDTrigger", [] { return CEventSchedule(); });
    ExpectReloadsUnchanged<CEventWrapper>(db.GetList("Trigger"), "Trigger", [] { return CEventWrapper(); });
    ExpectReloadsUnchanged<CVariableElem>(
        db.GetList("Variable"), "Variable", [] { return CVariableElem(CCString(), CCString(), false); });
    ExpectReloadsUnchanged<CControlPage>(
        db.GetList("ControlPage"), "ControlPage", [] { return CControlPage(); });
    // Of the folder lists, just the device one goes through the round trip here.
    ExpectReloadsUnchanged<CFolderElem>(
        db.GetList("DeviceFolder"), "DeviceFolder", [] { return CFolderElem(); });
}

} // namespace
