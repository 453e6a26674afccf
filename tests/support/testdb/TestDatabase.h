#pragma once

// A generated database for the end-to-end tests and the benchmarks: every
// list the server keeps, filled deterministically (a fixed seed gives the same
// bytes on every run) with elements of every kind the client models.
//
// Each element is built with the model classes and written with
// WriteElemDict(kElemDictForm_Server), so the server holds exactly the
// dictionaries a correct client writes back for it. Fields that only the
// server sets (flags such as "Enabled", next-trigger times, device states) are
// put into that dictionary and loaded into a fresh model object before the
// final write, so they too are in the model's own form.
//
// IDs are unique across the whole database, names unique within their list.
// Elements reference each other (actions name devices, variables and groups;
// triggers and conditions name devices and variables; page elements name
// devices, variables and pages) by IDs of the generated elements.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fakeserver {
class CFakeDatabase;
class CFakeServer;
} // namespace fakeserver

namespace testdb {

inline constexpr std::uint64_t kDefaultSeed = 0x0D1A5EEDu;

struct CTestDatabaseSpec
{
    std::size_t devices = 10000;
    std::size_t triggers = 2000;
    std::size_t schedules = 2000;
    std::size_t actionGroups = 2000;
    std::size_t variables = 5000;
    std::size_t controlPages = 200;
    std::uint64_t seed = kDefaultSeed;
};

// splitmix64: small, fast and the same on every platform.
class CRandom
{
public:
    explicit CRandom(std::uint64_t seed)
        : mState(seed)
    {
    }
    std::uint64_t Next();
    // 0 to n - 1 (0 for n 0).
    std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
    // True in percent of the calls.
    bool Chance(unsigned percent) { return Below(100) < percent; }

private:
    std::uint64_t mState;
};

// The six element lists and the six folder lists, by list word ("Device",
// "DeviceFolder", ...), in the server's form.
class CTestDatabase
{
public:
    explicit CTestDatabase(const CTestDatabaseSpec& spec = CTestDatabaseSpec());

    const CTestDatabaseSpec& GetSpec() const { return mSpec; }
    // The list of a list word (a vector named "Data"); an unknown word:
    // "LowLevelBadParameterError".
    const CXmlVector& GetList(const std::string& listWord) const;
    // Every list word, element lists first, then the folder lists.
    static const std::vector<std::string>& GetListWords();
    std::size_t GetElementCount() const;

    // Stores every list in the database / the server (each replaces the list
    // of its word).
    void FillDatabase(fakeserver::CFakeDatabase& database) const;
    void InstallInto(fakeserver::CFakeServer& server) const;

    // ---- making more elements (for scripted changes) ------------------------------
    // One element of the list in the server's form. variant picks the class
    // or kind (every class comes round as variant counts up); references go to
    // the generated elements; folderID 0 is the top level.
    CXmlDict MakeDevice(
        std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant);
    CXmlDict MakeTrigger(
        std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant);
    CXmlDict MakeSchedule(
        std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant);
    CXmlDict MakeActionGroup(
        std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant);
    CXmlDict MakeVariable(
        std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant);
    CXmlDict MakeControlPage(
        std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant);
    CXmlDict MakeFolder(std::uint64_t id, const CCString& name, std::uint64_t variant);

    // A new ID above every ID handed out so far.
    std::uint64_t NewID();
    // Names as the generator makes them for the element of that index (unique
    // within the list for distinct indexes).
    static CCString DeviceName(std::uint64_t index);
    static CCString TriggerName(std::uint64_t index);
    static CCString ScheduleName(std::uint64_t index);
    static CCString ActionGroupName(std::uint64_t index);
    static CCString VariableName(std::uint64_t index);
    static CCString ControlPageName(std::uint64_t index);
    static CCString FolderName(int elemType, std::uint64_t index);

    // The IDs of the generated elements of an element type (0 to 5), and of
    // its folders.
    const std::vector<std::uint64_t>& GetIDs(int elemType) const { return mIDs[elemType]; }
    const std::vector<std::uint64_t>& GetFolderIDs(int elemType) const { return mFolderIDs[elemType]; }

    CRandom& GetRandom() { return mRandom; }

    // The number of device classes / trigger kinds / time-and-date shapes /
    // action classes the variants cycle through.
    static std::size_t DeviceVariantCount();
    static std::size_t TriggerVariantCount();
    static std::size_t ScheduleVariantCount();
    static std::size_t ActionVariantCount();

private:
    CCString _Description(std::uint64_t index);
    std::uint64_t _PickFolder(int elemType);
    std::uint64_t _Pick(const std::vector<std::uint64_t>& ids);
    std::uint64_t _PickDevice(std::int32_t classCode);
    CXmlDict _MakeAction(std::uint64_t variant);
    CXmlDict _MakeCondition(int depth);
    CXmlDict _MakePageElem(std::uint64_t index, bool listPage);

    CTestDatabaseSpec mSpec;
    CRandom mRandom;
    std::uint64_t mNextID = 100000000;
    std::vector<std::uint64_t> mIDs[6];
    std::vector<std::uint64_t> mFolderIDs[6];
    std::map<std::int32_t, std::vector<std::uint64_t>> mDevicesByClass;
    std::map<std::string, CXmlVector> mLists;
};

// Where two lists first differ, for test messages: empty when they are equal;
// otherwise the index and both dictionaries as pretty text (or which list is
// shorter).
std::string FirstDifference(
    const std::string& listWord, const CXmlVector& expected, const std::vector<CXmlDict>& actual);

} // namespace testdb
