/*
 * Builds a made-up home database from a spec and a seed, and compares its lists with what a client
 * holds. The constructor allots all IDs first, then fills the folder and element lists through the
 * Make methods, which refer to other elements by those IDs. A running variant number picks the
 * main variety of an element and mRandom, one generator shared by all methods, the rest, so a draw
 * added or moved changes what is made after it. The model classes write each finished dictionary,
 * which lets FirstDifference compare it with the client's. FillDatabase and InstallInto hand the
 * lists to a fake server.
 */
#include "tests/support/testdb/TestDatabase.h"

#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/FolderElem.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"
#include "model/events/ConditionElem.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventTrigger.h"
#include "model/events/EventWrapper.h"
#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeServer.h"

#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>

namespace testdb {

namespace {

// These values index the arrays of six below, mIDs, mFolderIDs and the counts in the constructor,
// so the order must be the same in all of them. _MakeAction also passes some of them on as the
// target type of an action.
enum : int {
    kTypeActionGroup = 0,
    kTypeDevice = 1,
    kTypeSchedule = 2,
    kTypeTrigger = 3,
    kTypeVariable = 4,
    kTypeControlPage = 5,
};

// The words are the keys of mLists. Schedules go under TDTrigger, not under a word of their own
// name, and the constructor spells the same words out again when it fills the lists.
const char* const kElemListWords[6]
    = { "ActionGroup", "Device", "TDTrigger", "Trigger", "Variable", "ControlPage" };
const char* const kFolderListWords[6] = { "ActionGroupFolder", "DeviceFolder", "TDTriggerFolder",
    "TriggerFolder", "VariableFolder", "ControlPageFolder" };
// Folders per element type.
const std::size_t kFolderCounts[6] = { 20, 40, 10, 15, 25, 8 };

// Pads with leading zeros up to the width and never cuts: 42 at width 5 gives 00042, while 123456
// at width 5 stays 123456. Names that end in a padded index therefore stay distinct beyond the
// width.
std::string Padded(std::uint64_t value, int width)
{
    // A 64-bit value has at most 20 digits and the widths used here are 3 to 5, so 32 bytes leave
    // room for the terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
    return buffer;
}

CCString Text(const std::string& text)
{
    return CCString(text);
}

// Rooms, with the characters XML must escape and text beyond ASCII.
const char* const kRooms[] = { "Kitchen", "Living Room", "Hall & Stairs", "Bedroom <2>", "Garage", "Patio",
    "Büro", "Salle à manger", "Den \"North\"", "Kid's Room", "Basement", "Attic" };

// ---- devices ----------------------------------------------------------------------------

struct CDeviceRecipe
{
    // Chooses the properties and states that MakeDevice writes, and is the key under which the
    // constructor files the device in mDevicesByClass for _PickDevice.
    std::int32_t classCode;
    // MakeDevice gives 1 and 0 their own address fields. Other values take its plugin branch,
    // which needs pluginID and typeIdPlugin to be set; the recipes here use 999 for that.
    std::int32_t protocol;
    const char* typeName;
    std::uint64_t typeFlags2;
    const char* pluginID; // plugin devices
    const char* typeIdPlugin;
    // More than a label: MakeDevice compares it with Keypad to decide on the keypad fields, so
    // renaming that word would drop them.
    const char* word; // the kind word in the name
};

// The position in the table is the variant number, so inserting or moving a row changes the kind
// of the devices after it. With these 22 rows the first camera is device 12; a database with fewer
// devices has none of class 8.
const CDeviceRecipe kDeviceRecipes[] = {
    { 1, 1, "ApplianceLinc", 0x11, nullptr, nullptr, "Appliance" },
    { 2, 1, "SwitchLinc Dimmer", 0x13, nullptr, nullptr, "Dimmer" },
    { 3, 1, "Motion Sensor", 0x40, nullptr, nullptr, "Motion" },
    { 4, 1, "I/O-Linc Controller", 0x4000, nullptr, nullptr, "IO" },
    { 5, 1, "EZFlora Sprinkler Controller", 0x1000, nullptr, nullptr, "Sprinkler" },
    { 6, 1, "Thermostat (2441TH)", 0x8000, nullptr, nullptr, "Thermostat" },
    { 9, 1, "FanLinc", 0x11, nullptr, nullptr, "Fan" },
    { 1, 0, "Appliance Module", 0x1, nullptr, nullptr, "X10 Appliance" },
    { 2, 0, "Lamp Module", 0x3, nullptr, nullptr, "X10 Lamp" },
    { 3, 0, "Motion Detector", 0x40, nullptr, nullptr, "X10 Motion" },
    { 0, 999, "Weather Station", 0, "com.example.weather", "station", "Weather" },
    { 7, 1, "IRLinc Transmitter", 0x10000, nullptr, nullptr, "IR" },
    { 8, 999, "Camera", 0x20000, "com.example.cameras", "ipcam", "Camera" },
    { 2, 999, "Z-Wave Dimmer", 0x13, "com.halvernsystems.orvaneplugin.zwave", "zwDimmer", "ZW Dimmer" },
    { 1, 999, "ZigBee Outlet", 0x11, "com.halvernsystems.orvaneplugin.zigbee", "zbRelay", "ZB Outlet" },
    { 3, 999, "UPB Input", 0x40, "com.halvernsystems.orvaneplugin.upb", "upbSensor", "UPB Input" },
    { 6, 999, "Smart Thermostat", 0x8000, "com.example.nest", "thermostat", "Smart Thermostat" },
    { 5, 999, "Irrigation Controller", 0x1000, "com.example.rachio", "controller", "Irrigation" },
    { 4, 1, "EZIO8SA", 0x4000, nullptr, nullptr, "EZIO" },
    { 9, 999, "Z-Wave Fan", 0x11, "com.halvernsystems.orvaneplugin.zwave", "zwFan", "ZW Fan" },
    { 1, 1, "KeypadLinc Relay", 0x11, nullptr, nullptr, "Keypad" },
    { 0, 1, "Unknown INSTEON Device", 0, nullptr, nullptr, "Unknown" },
};

// Goes round the table, so any index is valid: 24 % 22 is 2, the motion sensor. The constructor,
// DeviceName and MakeDevice all come here with the same index, which keeps class, name and content
// of a device in step.
const CDeviceRecipe& RecipeOf(std::uint64_t variant)
{
    return kDeviceRecipes[variant % std::size(kDeviceRecipes)];
}

// ---- actions -----------------------------------------------------------------------------

const std::size_t kActionVariants = 21;

// ---- schedules -------------------------------------------------------------------------

const std::size_t kScheduleVariants = 20; // 4 time types x 5 date types

// ---- triggers ----------------------------------------------------------------------------

const int kTriggerClasses[] = { kEventClass_DevStateChange, kEventClass_VarValChange,
    kEventClass_InstnCmdRcvd, kEventClass_X10CmdRcvd, kEventClass_EmailRcvd, kEventClass_InterfaceInited,
    kEventClass_InterfaceFailed, kEventClass_PowerFailure, kEventClass_ServerStartup,
    kEventClass_ServerShutdown, kEventClass_PluginTrigger, kEventClass_Trigger };

// A fresh element loaded from the dictionary, written again: the dictionary in
// the model's own server form.
template <typename T> CXmlDict Reloaded(T fresh, const CXmlDict& dict)
{
    // Fields set by hand in the dictionary have not been through the model yet. Loading them into
    // an empty element and writing that gives the form in which the model itself would store them.
    fresh.SED(dict);
    return fresh.WriteElemDict(kElemDictForm_Server);
}

std::vector<std::string> MakeListWords()
{
    // Element words come first, then folder words, twelve in all. The constructor makes one list
    // for each of them.
    std::vector<std::string> words(std::begin(kElemListWords), std::end(kElemListWords));
    words.insert(words.end(), std::begin(kFolderListWords), std::end(kFolderListWords));
    return words;
}

} // namespace

// ---- CRandom ---------------------------------------------------------------------------------

std::uint64_t CRandom::Next()
{
    // This is the SplitMix64 generator. The state only moves by an odd constant and wraps at 64
    // bits, so it passes through every 64-bit value before it repeats, whatever the seed, zero
    // included.
    std::uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    // The output is mixed from a copy of the state. Each xor-shift and each multiplication by an
    // odd number can be undone, so two different states never give the same result.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// ---- CTestDatabase ---------------------------------------------------------------------------

CTestDatabase::CTestDatabase(const CTestDatabaseSpec& spec)
    : mSpec(spec)
    , mRandom(spec.seed)
{
    // Every word gets its list here, even if it stays empty, so that the at() calls below find it
    // and GetList accepts each word from GetListWords.
    for (const std::string& word : GetListWords())
        mLists.emplace(word, CXmlVector(CCString("Data")));

    // Every ID first, so that elements can refer to any other.
    const std::size_t counts[6] = { spec.actionGroups, spec.devices, spec.schedules, spec.triggers,
        spec.variables, spec.controlPages };
    // Folder IDs are drawn before element IDs, type by type. As NewID counts upwards, every folder
    // has a lower ID than every element.
    for (int type = 0; type < 6; ++type)
        for (std::size_t i = 0; i < kFolderCounts[type]; ++i)
            mFolderIDs[type].push_back(NewID());
    for (int type = 0; type < 6; ++type)
        for (std::size_t i = 0; i < counts[type]; ++i)
            mIDs[type].push_back(NewID());
    // Has to be complete before the first action is made: action groups are built before devices,
    // and _PickDevice looks up this map to find a target of the right class.
    for (std::size_t i = 0; i < spec.devices; ++i)
        mDevicesByClass[RecipeOf(i).classCode].push_back(mIDs[kTypeDevice][i]);

    // Folders draw from mRandom too, for some of their descriptions, so a change to kFolderCounts
    // also changes the elements built afterwards.
    for (int type = 0; type < 6; ++type) {
        CXmlVector& folders = mLists.at(kFolderListWords[type]);
        for (std::size_t i = 0; i < kFolderCounts[type]; ++i)
            folders.Append(MakeFolder(mFolderIDs[type][i], FolderName(type, i), i));
    }

    CXmlVector& groups = mLists.at("ActionGroup");
    // The folder is drawn while the arguments are evaluated, before the draws inside
    // MakeActionGroup. The name takes none: it follows from the index alone. The loops below work
    // in the same way.
    for (std::size_t i = 0; i < spec.actionGroups; ++i)
        groups.Append(
            MakeActionGroup(mIDs[kTypeActionGroup][i], ActionGroupName(i), _PickFolder(kTypeActionGroup), i));
    CXmlVector& devices = mLists.at("Device");
    // The same i goes to the name, the recipe and mDevicesByClass. Passing another variant here
    // would file devices under a class they do not have.
    for (std::size_t i = 0; i < spec.devices; ++i)
        devices.Append(MakeDevice(mIDs[kTypeDevice][i], DeviceName(i), _PickFolder(kTypeDevice), i));
    CXmlVector& schedules = mLists.at("TDTrigger");
    for (std::size_t i = 0; i < spec.schedules; ++i)
        schedules.Append(
            MakeSchedule(mIDs[kTypeSchedule][i], ScheduleName(i), _PickFolder(kTypeSchedule), i));
    CXmlVector& triggers = mLists.at("Trigger");
    for (std::size_t i = 0; i < spec.triggers; ++i)
        triggers.Append(MakeTrigger(mIDs[kTypeTrigger][i], TriggerName(i), _PickFolder(kTypeTrigger), i));
    CXmlVector& variables = mLists.at("Variable");
    for (std::size_t i = 0; i < spec.variables; ++i)
        variables.Append(
            MakeVariable(mIDs[kTypeVariable][i], VariableName(i), _PickFolder(kTypeVariable), i));
    CXmlVector& pages = mLists.at("ControlPage");
    for (std::size_t i = 0; i < spec.controlPages; ++i)
        pages.Append(
            MakeControlPage(mIDs[kTypeControlPage][i], ControlPageName(i), _PickFolder(kTypeControlPage), i));
}

const std::vector<std::string>& CTestDatabase::GetListWords()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<std::string> words = MakeListWords();
    return words;
}

const CXmlVector& CTestDatabase::GetList(const std::string& listWord) const
{
    // A word outside GetListWords raises an error instead of yielding an empty list, so a misspelt
    // word in a test shows up at once.
    auto it = mLists.find(listWord);
    if (it == mLists.end())
        ThrowError(kLowLevelBadParameterError, CCString("unknown list word ") + CCString(listWord));
    return it->second;
}

std::size_t CTestDatabase::GetElementCount() const
{
    // Counts folders as well as elements, since both kinds of list are in mLists. With all counts
    // in the spec at zero the result is still 118, the sum of kFolderCounts.
    std::size_t count = 0;
    for (const auto& list : mLists)
        count += list.second.GetSize();
    return count;
}

void CTestDatabase::FillDatabase(fakeserver::CFakeDatabase& database) const
{
    for (const auto& list : mLists) {
        // The target is the database's own list, so the assignment replaces what it held. The name
        // and the detaching come afterwards because they apply to the new content.
        CXmlVector& target = database.GetList(list.first);
        target = list.second;
        target.SetName(CCString("Data"));
        target._DetachChildren(true);
    }
}

void CTestDatabase::InstallInto(fakeserver::CFakeServer& server) const
{
    // Goes through the server's SetList, one call per list, where FillDatabase writes straight
    // into a database object.
    for (const auto& list : mLists)
        server.SetList(list.first, list.second);
}

std::uint64_t CTestDatabase::NewID()
{
    // The step is 1 to 97, so IDs rise strictly and have gaps, and no two elements share one,
    // whatever their types. Since they start above zero, 0 stays free to mean no folder or no
    // target.
    mNextID += 1 + mRandom.Below(97);
    return mNextID;
}

std::size_t CTestDatabase::DeviceVariantCount()
{
    // Variants from 0 up to this count, exclusive, give each recipe once; the next one starts
    // again with the first.
    return std::size(kDeviceRecipes);
}

std::size_t CTestDatabase::TriggerVariantCount()
{
    return std::size(kTriggerClasses);
}

std::size_t CTestDatabase::ScheduleVariantCount()
{
    // Time type and date type come from variant % 4 and variant / 4 % 5, so any 20 variants in a
    // row meet each pair once.
    return kScheduleVariants;
}

std::size_t CTestDatabase::ActionVariantCount()
{
    // The constant has to match the switch in _MakeAction: cases 0 to 19 and the default for 20. A
    // new case needs a higher count or it is never reached.
    return kActionVariants;
}

// ---- names -----------------------------------------------------------------------------------

CCString CTestDatabase::DeviceName(std::uint64_t index)
{
    // Room and kind repeat, and the index at the end makes the name unique. Index 13 gives room 1
    // of 12 and recipe 13 of 22: Living Room ZW Dimmer 00013.
    return Text(
        std::string(kRooms[index % std::size(kRooms)]) + " " + RecipeOf(index).word + " " + Padded(index, 5));
}

CCString CTestDatabase::TriggerName(std::uint64_t index)
{
    // The escapes are an en dash in UTF-8. Index 2 gives a name with both the dash and the
    // ampersand of Hall & Stairs.
    return Text("Trigger " + Padded(index, 5) + " \xE2\x80\x93 " + kRooms[index % std::size(kRooms)]);
}

CCString CTestDatabase::ScheduleName(std::uint64_t index)
{
    // The suffix is text for every third index and has no link to the date type that MakeSchedule
    // chooses.
    return Text("Schedule " + Padded(index, 5) + (index % 3 == 0 ? " (weekdays)" : ""));
}

CCString CTestDatabase::ActionGroupName(std::uint64_t index)
{
    return Text("Scene " + Padded(index, 5) + " & " + kRooms[index % std::size(kRooms)]);
}

CCString CTestDatabase::VariableName(std::uint64_t index)
{
    static const char* const kPrefixes[]
        = { "var", "Temp_Outside", "isAway", "count", "mode_\xC3\xA9t\xC3\xA9" };
    // Index 9 takes prefix 9 % 5 = 4, the one with accented letters, so some variable names go
    // beyond ASCII.
    return Text(std::string(kPrefixes[index % std::size(kPrefixes)]) + "_" + Padded(index, 5));
}

CCString CTestDatabase::ControlPageName(std::uint64_t index)
{
    // The room stands in angle brackets, and some rooms bring their own: index 3 gives Page 003
    // <Bedroom <2>>, which a writer must escape at both levels.
    return Text("Page " + Padded(index, 3) + " <" + kRooms[index % std::size(kRooms)] + ">");
}

CCString CTestDatabase::FolderName(int elemType, std::uint64_t index)
{
    static const char* const kWords[6]
        = { "Scenes", "Devices", "Schedules", "Triggers", "Variables", "Pages" };
    return Text(std::string(kWords[elemType % 6]) + " \xE2\x80\xA2 " + kRooms[index % std::size(kRooms)] + " "
        + Padded(index, 3));
}

// ---- pieces ----------------------------------------------------------------------------------

CCString CTestDatabase::_Description(std::uint64_t index)
{
    // Three of the nine outcomes are empty, so about a third of the descriptions are missing. Each
    // call takes exactly one draw, whichever text results; index only changes the wording.
    switch (mRandom.Below(9)) {
    case 0:
    case 1:
    case 2:
        return CCString();
    case 3:
        return Text("Installed in " + std::to_string(2010 + index % 12));
    case 4:
        // Line breaks and tabs must come back unchanged, not folded into spaces.
        return Text("First line\nsecond line\tand a tab");
    case 5:
        return Text("Uses <angle brackets> & \"quotes\" and 'apostrophes' #" + std::to_string(index));
    case 6:
        // Split where a hex escape is followed by b or f, which are hex digits and would otherwise
        // be read as part of the escape.
        return Text("\xC3\x9C"
                    "berpr\xC3\xBC"
                    "fung \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC");
    case 7:
        // An XML parser turns a literal carriage return and line feed into a line feed alone. The
        // text survives only if the writer puts the carriage return as a character reference.
        return Text("Windows line\r\nend");
    default: {
        std::string text;
        for (int i = 0; i < 12; ++i)
            text += "A longer description, item " + std::to_string(i) + ". ";
        return Text(text);
    }
    }
}

std::uint64_t CTestDatabase::_PickFolder(int elemType)
{
    // About a quarter of the elements stay at the top level.
    if (mRandom.Chance(25))
        return 0;
    // Picks among the folders of the same type. Each entry of kFolderCounts is above zero, so a 0
    // from this method always comes from the draw above.
    return _Pick(mFolderIDs[elemType]);
}

std::uint64_t CTestDatabase::_Pick(const std::vector<std::uint64_t>& ids)
{
    // An empty list gives 0 without a draw, which keeps Below from being asked for a number below
    // zero. The callers write that 0 as the ID, so in a small spec a reference may name no
    // element.
    return ids.empty() ? 0 : ids[mRandom.Below(ids.size())];
}

std::uint64_t CTestDatabase::_PickDevice(std::int32_t classCode)
{
    // Falls back to a device of any class when the wanted one is not there, and to 0 when there
    // are no devices. An action can therefore point to a device of another kind in a small
    // database.
    auto it = mDevicesByClass.find(classCode);
    if (it == mDevicesByClass.end())
        return _Pick(mIDs[kTypeDevice]);
    return _Pick(it->second);
}

// ---- folders ---------------------------------------------------------------------------------

CXmlDict CTestDatabase::MakeFolder(std::uint64_t id, const CCString& name, std::uint64_t variant)
{
    // Most variety here follows the variant: folders 1, 5 and 9 may get a description, and 2, 7
    // and 12 are hidden in the remote UI. The description is drawn only for the folders that get
    // one.
    CFolderElem folder(name);
    folder.SetID(id);
    if (variant % 4 == 1)
        folder.SetDescription(_Description(variant));
    if (variant % 5 == 2)
        folder.SetDisplayInRemoteUI(false);
    return folder.WriteElemDict(kElemDictForm_Server);
}

// ---- devices ---------------------------------------------------------------------------------

CXmlDict CTestDatabase::MakeDevice(
    std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant)
{
    // The device is put together key by key in three stages: fields common to all, fields of its
    // protocol, then properties and states of its class. Passing it through CDeviceWrapper at the
    // end gives the model's form.
    const CDeviceRecipe& recipe = RecipeOf(variant);
    // A reference, not a copy: draws must advance the shared generator, or the next element would
    // repeat the same sequence.
    CRandom& rnd = mRandom;

    // The server's stored form of the device, then the model's.
    CXmlDict d(CCString("Device"));
    d["Class"].SetLong(recipe.classCode);
    d["Protocol"].SetLong(recipe.protocol);
    d["Name"].SetString(name);
    d["ID"].SetULong(id);
    // At the top level the key is left out, not written as 0. The same goes for an empty
    // description below.
    if (folderID != 0)
        d["FolderID"].SetULong(folderID);
    const CCString description = _Description(variant);
    if (!description.IsEmpty())
        d["Description"].SetString(description);
    d["TypeName"].SetString(recipe.typeName);
    d["TypeFlags2"].SetULong(recipe.typeFlags2);
    // The three times are drawn independently, so they come in any order and a state change may be
    // later than LastChanged.
    d["LastChanged"].SetULong(560000000 + rnd.Below(30000000));
    d["LastStateChanged"].SetULong(560000000 + rnd.Below(30000000));
    d["LastPropChanged"].SetULong(560000000 + rnd.Below(30000000));
    if (rnd.Chance(5))
        d["Configured"].SetBool(false);
    if (rnd.Chance(4)) {
        // Receiving is off for all devices that get here and sending for about half of them, so
        // both combinations turn up.
        d["EnableRX"].SetBool(false);
        d["EnableTX"].SetBool(rnd.Chance(50));
    }
    if (rnd.Chance(3))
        d["ErrorState"].SetString("timeout");
    if (rnd.Chance(6))
        d["DisplayInRemoteUI"].SetBool(false);

    switch (recipe.protocol) {
    case 1:
        // The remainder keeps the result between 0x100000 and 0xFFFFFE, six hex digits in every
        // case. ID 100 gives 791900, which is 0xC155C, and so the address 0x1C155C.
        d["Address"].SetULong(0x100000 + (id * 7919) % 0xEFFFFF);
        d["TypeIdInsteon"].SetULong(0x0100 + variant % 0x400);
        d["TypeFlagsInsteon"].SetULong(rnd.Chance(50) ? 0x4000 : 0x8000);
        d["VersionByte"].SetULong(0x40 + rnd.Below(8));
        // The word is compared as text through std::string; comparing the two char pointers would
        // not be reliable.
        if (recipe.classCode == 1 && recipe.word == std::string("Keypad")) {
            d["TypeNumControlGroups"].SetULong(8);
            d["TypeNumRespondGroups"].SetULong(8);
            d["TypeLinksDbFormat"].SetULong(2);
            d["GroupID"].SetULong(id);
            // Buttons are counted from 1: variant 20, the first keypad, gets 20 % 8 + 1 = 5.
            // GroupID above is the device's own ID, so each keypad forms its own group.
            d["TargetIndex"].SetULong(1 + variant % 8);
        }
        // The class is tested first, so the draw is taken for class 0 alone.
        if (recipe.classCode == 0 && rnd.Chance(50))
            d["Placeholder"].SetBool(true);
        break;
    case 0:
        // The low four bits of the variant go to the high byte and the next four to the low byte.
        // Variant 30, an X10 lamp, has 14 and 1, giving 0xE01.
        d["Address"].SetULong(((variant % 16) << 8) | (variant / 16 % 16));
        d["TypeFlagsX10"].SetULong(0x3);
        break;
    default:
        // Every protocol other than 0 and 1 ends here, so a recipe with a new number must have
        // both plugin strings; the null pointers of the other recipes must not reach these calls.
        d["PluginID"].SetString(recipe.pluginID);
        d["PluginUiName"].SetString(Text(std::string(recipe.typeName) + " Plugin"));
        d["TypeIdPlugin"].SetString(recipe.typeIdPlugin);
        break;
    }

    CXmlDict props(CCString("Properties"));
    CXmlDict states(CCString("States"));
    // Drawn before the switch, so one value serves both the state and the matching field of the
    // device, and the two agree.
    const bool on = rnd.Chance(40);
    switch (recipe.classCode) {
    case 1: // relay
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        d["IsOn"].SetBool(on);
        if (rnd.Chance(30)) {
            props["DelayedOffChangeType"].SetULong(1);
            props["DelayedOffChangeInterval"].SetULong(300);
        }
        break;
    case 2: { // dimmer
        // An off dimmer has level 0 and one that is on at least 1, so onOffState, brightnessLevel,
        // its text and BrightValue never contradict each other.
        const std::uint64_t level = on ? 1 + rnd.Below(100) : 0;
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        states["brightnessLevel"].SetULong(level);
        states["brightnessLevel.ui"].SetString(Text(std::to_string(level) + "%"));
        d["IsOn"].SetBool(on);
        d["BrightValue"].SetULong(level);
        props["DefaultOnBrightValue"].SetULong(100);
        props["DefaultRampRateIndex"].SetULong(rnd.Below(32));
        props["SupportsStatusRequest"].SetBool(true);
        break;
    }
    case 3: // sensor
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        props["ShowMotionSensorUI"].SetBool(true);
        // The level is written only together with the property that says the sensor has a battery;
        // it runs from 0 to 100.
        if (rnd.Chance(50)) {
            props["SupportsBatteryLevel"].SetBool(true);
            states["batteryLevel"].SetULong(rnd.Below(101));
        }
        if (recipe.protocol == 999) {
            states["sensorValue"].SetDouble(static_cast<double>(rnd.Below(1000)) / 10.0, 1);
            states["sensorValue.ui"].SetString(Text(std::to_string(rnd.Below(100))
                + " \xC2\xB0"
                  "F"));
        }
        d["IsOn"].SetBool(on);
        break;
    case 4: { // multi-I/O
        // The same number goes to NumBinaryInputs and sets the length of the list below, so the
        // two match.
        const std::uint64_t inputs = 1 + rnd.Below(8);
        props["NumBinaryInputs"].SetULong(inputs);
        props["NumBinaryOutputs"].SetULong(1 + rnd.Below(4));
        props["NumAnalogInputs"].SetULong(rnd.Below(3));
        props["NumSensorInputs"].SetULong(rnd.Below(2));
        std::string inputStates;
        // Joins the values with commas and puts none before the first: three inputs may give
        // true,false,true.
        for (std::uint64_t i = 0; i < inputs; ++i)
            inputStates += std::string(i ? "," : "") + (rnd.Chance(50) ? "true" : "false");
        props["InputBinaryStates"].SetString(Text(inputStates));
        props["OutputBinaryStates"].SetString("false,true");
        props["LabelInputBinaryOn"].SetString("closed");
        props["LabelInputBinaryOff"].SetString("open");
        states["binaryInput1"].SetBool(on, kXmlBoolOnOff);
        states["binaryOutput1"].SetBool(!on, kXmlBoolOnOff);
        if (rnd.Chance(30))
            d["LegacyOpenCloseInputLogic"].SetBool(true);
        break;
    }
    case 5: { // sprinkler
        // Four to eight zones. Names, durations, enabled flags and the active zone are all derived
        // from this one number.
        const std::uint64_t zones = 4 + rnd.Below(5);
        props["NumZones"].SetULong(zones);
        CXmlVector names(CCString("ZoneNames"));
        CXmlVector durations(CCString("MaxZoneDurations"));
        // Zones count from 1, which leaves 0 free below for no active zone. Zone 2 has an
        // ampersand in its name to exercise escaping inside a list.
        for (std::uint64_t z = 1; z <= zones; ++z) {
            names.Append(Text("Zone " + std::to_string(z) + (z == 2 ? " & Drip" : "")));
            durations.Append(static_cast<std::int64_t>(10 + rnd.Below(50)));
        }
        props.Add(names);
        props.Add(durations);
        // Sets the lowest bits, one per zone: six zones give 64 - 1 = 63, all enabled.
        props["ZoneEnabledFlags"].SetULong((1u << zones) - 1);
        props["PumpControlOn"].SetBool(rnd.Chance(30));
        // Never beyond the zones the device has. The state and ActiveSprinkler take the same
        // value.
        const std::int64_t active = rnd.Chance(30) ? static_cast<std::int64_t>(1 + rnd.Below(zones)) : 0;
        states["activeZone"].SetLong(active);
        d["SprinklerFlags"].SetULong(rnd.Below(4));
        d["ActiveSprinkler"].SetLong(active);
        break;
    }
    case 6: { // thermostat
        // Heat lies between 60.0 and 69.5 and cool between 70.0 and 79.5, in half degrees, so the
        // heating setpoint is always below the cooling one.
        const double heat = 60.0 + static_cast<double>(rnd.Below(20)) / 2.0;
        const double cool = 70.0 + static_cast<double>(rnd.Below(20)) / 2.0;
        props["NumTemperatureInputs"].SetULong(1 + rnd.Below(2));
        props["NumHumidityInputs"].SetULong(rnd.Below(2));
        props["InputTemperatureValues"].SetString(Text(std::to_string(60 + rnd.Below(30)) + ".5"));
        props["CurrentOperationMode"].SetULong(rnd.Below(4));
        props["CurrentFanMode"].SetULong(rnd.Below(2));
        props["SupportsHvacFanMode"].SetBool(true);
        props["SupportsHvacOperationMode"].SetBool(true);
        props["SupportsCoolSetpoint"].SetBool(true);
        props["SupportsHeatSetpoint"].SetBool(true);
        props["ShowCoolHeatEquipmentStateUI"].SetBool(rnd.Chance(50));
        states["setpointHeat"].SetDouble(heat, 1);
        states["setpointCool"].SetDouble(cool, 1);
        states["hvacOperationMode"].SetULong(rnd.Below(4));
        states["temperatureInput1"].SetDouble(65.5, 1);
        d["ActiveSetpointHeat"].SetDouble(heat, -1);
        d["ActiveSetpointCool"].SetDouble(cool, -1);
        break;
    }
    case 9: { // speed control
        // As with the dimmer, 0 goes with off and 1 to 100 with on.
        const std::uint64_t speed = on ? 1 + rnd.Below(100) : 0;
        states["onOffState"].SetBool(on, kXmlBoolOnOff);
        states["speedLevel"].SetULong(speed);
        states["speedIndex"].SetULong(speed / 34);
        d["IsOn"].SetBool(on);
        d["SpeedValue"].SetULong(speed);
        d["NumDiscreteVals"].SetULong(4);
        break;
    }
    default: // plain devices, IR and video
        // Classes 0, 7 and 8 come here, and those of a plugin get states of its own. The others
        // leave props and states empty, so neither dictionary is added below.
        if (recipe.protocol == 999) {
            // Quarter steps from 0 to 99.75, which two decimals write exactly.
            states["temperature"].SetDouble(static_cast<double>(rnd.Below(400)) / 4.0, 2);
            states["condition"].SetString(rnd.Chance(50) ? "Partly cloudy" : "Rain & wind");
            states["online"].SetBool(true, kXmlBoolYesNo);
            // Has to name one of the states written above, as the device shows the value of that
            // state.
            d["DisplayStateId"].SetString("temperature");
        }
        break;
    }
    if (!props.IsEmpty())
        d.Add(props);
    if (!states.IsEmpty())
        d.Add(states);
    if (rnd.Chance(10)) {
        d["StateImageTypeRaw"].SetULong(4);
        d["StateImageCustomPath"].SetString(Text("/images/custom/" + Padded(variant, 4) + ".png"));
    }
    // Plugin properties sit one level deeper, in a dictionary named after the plugin ID inside
    // MetaProps.
    if (recipe.protocol == 999) {
        CXmlDict meta(CCString("MetaProps"));
        CXmlDict mine(CCString(recipe.pluginID));
        mine["address"].SetString(Text("node " + std::to_string(variant % 232)));
        mine["version"].SetString("1.4.2");
        meta.Add(mine);
        d.Add(meta);
    }

    // The same round trip as in Reloaded: the list holds what the model writes, not the keys as
    // they were set above.
    CDeviceWrapper device;
    device.SED(d);
    return device.WriteElemDict(kElemDictForm_Server);
}

// ---- actions ---------------------------------------------------------------------------------

CXmlDict CTestDatabase::_MakeAction(std::uint64_t variant)
{
    // Makes one step of an action list. The variant modulo 21 picks the kind of action, and the
    // fields common to all kinds are added after the switch. Triggers, schedules, action groups
    // and page elements all get their steps here.
    CRandom& rnd = mRandom;
    CActionWrapper step;
    switch (variant % kActionVariants) {
    case 0:
    case 1:
    case 2:
    case 3: {
        // The class must be set before the typed access in the next line; each case follows this
        // order, because the class decides what kind of action the wrapper holds.
        step.SetClass(CActionBase::kClass_Device);
        CActionControlDevice& a = *step.AsControlDevice();
        static const std::uint32_t kActions[]
            = { CActionControlDevice::kDevAction_TurnOn, CActionControlDevice::kDevAction_SetBrightness,
                  CActionControlDevice::kDevAction_Toggle, CActionControlDevice::kDevAction_AllLightsOff };
        // In these cases the remainder is 0 to 3, so it is a valid index into kActions.
        a.SetDeviceAction(kActions[variant % kActionVariants]);
        a.SetDeviceID(_PickDevice(variant % 2 ? 2 : 1), false);
        if (variant % kActionVariants == 1)
            a.SetActionValue(static_cast<std::int64_t>(rnd.Below(101)));
        // The action for all lights goes by house code, so the device set above is cleared again
        // and a code from 0 to 15 takes its place.
        if (variant % kActionVariants == 3) {
            a.SetDeviceID(0, false);
            a.SetHouseCode(static_cast<std::int32_t>(rnd.Below(16)));
        }
        a.SetDoesForceValue(rnd.Chance(20));
        break;
    }
    case 4: {
        step.SetClass(CActionBase::kClass_Sprinkler);
        CActionControlSprinkler& a = *step.AsControlSprinkler();
        a.SetDeviceID(_PickDevice(5), false);
        // Zone index and durations are filled in for both actions, whichever one the draw selects.
        a.SetSprinklerAction(rnd.Chance(50) ? CActionControlSprinkler::kSprinkler_ZoneOn
                                            : CActionControlSprinkler::kSprinkler_RunSchedule);
        a.SetZoneIndex(static_cast<std::uint16_t>(1 + rnd.Below(8)));
        CXmlVector durations(CCString("ZoneDurations"));
        for (int z = 0; z < 4; ++z)
            durations.Append(static_cast<std::int64_t>(rnd.Below(30)));
        a.SetZoneDurations(durations);
        break;
    }
    case 5:
    case 6: {
        step.SetClass(CActionBase::kClass_Thermostat);
        CActionControlThermostat& a = *step.AsControlThermostat();
        a.SetDeviceID(_PickDevice(6), false);
        // The two cases share the device and differ in the value they carry: a setpoint from 62.5
        // to 71.5, or a mode from 0 to 6.
        if (variant % kActionVariants == 5) {
            a.SetHVACAction(CActionControlThermostat::kHVAC_SetHeatSetpoint);
            a.SetHVACActionValue(62.5 + static_cast<double>(rnd.Below(10)));
        } else {
            a.SetHVACAction(CActionControlThermostat::kHVAC_SetSystemMode);
            a.SetHVACActionMode(static_cast<std::uint32_t>(rnd.Below(7)));
        }
        break;
    }
    case 7: {
        step.SetClass(CActionBase::kClass_IO);
        CActionControlIO& a = *step.AsControlIO();
        a.SetDeviceID(_PickDevice(4), false);
        a.SetIOAction(CActionControlIO::kIO_OutputOn);
        a.SetOutputIndex(static_cast<std::uint16_t>(1 + rnd.Below(4)));
        break;
    }
    case 8: {
        step.SetClass(CActionBase::kClass_SpeedControl);
        CActionControlSpeedControl& a = *step.AsControlSpeedControl();
        a.SetDeviceID(_PickDevice(9), false);
        a.SetSpeedControlAction(CActionControlSpeedControl::kSpeed_SetLevel);
        // The bound is 1001 so that 1000 itself can come up.
        a.SetSpeedControlActionValue(static_cast<std::int64_t>(rnd.Below(1001)));
        break;
    }
    case 9:
        step.SetClass(CActionBase::kClass_Sensor);
        // Set on the wrapper, as nothing but the target is given for this class.
        step.SetDeviceID(_PickDevice(3), false);
        break;
    case 10: {
        step.SetClass(CActionBase::kClass_General);
        CActionControlGeneral& a = *step.AsControlGeneral();
        a.SetDeviceID(_Pick(mIDs[kTypeDevice]), false);
        a.SetGeneralAction(rnd.Chance(50) ? CActionControlGeneral::kGeneral_Beep
                                          : CActionControlGeneral::kGeneral_StatusRequest);
        break;
    }
    case 11:
        step.SetClass(CActionBase::kClass_ExecuteGroup);
        // Any group can be drawn, also the one this step belongs to or one not built yet; only its
        // ID is needed. Code that follows such references has to expect cycles.
        step.AsExecuteGroup()->SetActionGroupID(_Pick(mIDs[kTypeActionGroup]));
        break;
    case 12: {
        step.SetClass(CActionBase::kClass_ExecuteScript);
        CActionExecuteScript& a = *step.AsExecuteScript();
        a.SetScriptType(rnd.Chance(50) ? CActionExecuteScript::kScriptType_Python
                                       : CActionExecuteScript::kScriptType_AppleScript);
        a.SetScriptUseLink(false);
        // Has a comparison in each direction, quotes, an ampersand, a line break and a tab, so the
        // source must survive escaping and keep its white space.
        a.SetScriptSource(Text("if x < 3 and y > 2:\n\tlog(\"a & b\")  # " + std::to_string(variant)));
        break;
    }
    case 13: {
        step.SetClass(CActionBase::kClass_ExecuteScene);
        CActionExecuteScene& a = *step.AsExecuteScene();
        a.SetSendGroupAction(static_cast<std::int32_t>(rnd.Below(4)));
        a.SetSendGroupNum(static_cast<std::uint16_t>(rnd.Below(256)));
        break;
    }
    case 14: {
        step.SetClass(CActionBase::kClass_EnableDisable);
        CActionEnableDisable& a = *step.AsEnableDisable();
        // Drawn once and used for both type and ID, so that the ID always belongs to an element of
        // the stated type.
        const bool trigger = rnd.Chance(50);
        a.SetTargetType(trigger ? kTypeTrigger : kTypeDevice);
        a.SetTargetID(_Pick(mIDs[trigger ? kTypeTrigger : kTypeDevice]));
        a.SetDoEnable(rnd.Chance(50));
        break;
    }
    case 15: {
        step.SetClass(CActionBase::kClass_ModifyVariable);
        CActionModifyVariable& a = *step.AsModifyVariable();
        a.SetVarID(_Pick(mIDs[kTypeVariable]));
        a.SetVarAction(static_cast<std::int32_t>(rnd.Below(3)));
        a.SetVarValue(Text(std::to_string(rnd.Below(1000))));
        break;
    }
    case 16: {
        step.SetClass(CActionBase::kClass_RemoveDelayed);
        CActionRemoveDelayedActions& a = *step.AsRemoveDelayedActions();
        // Either one device or all of them; in the second case no target type or ID is set.
        if (rnd.Chance(50)) {
            a.SetTargetType(kTypeDevice);
            a.SetTargetID(_Pick(mIDs[kTypeDevice]));
        } else {
            a.SetTargetAll(true);
        }
        break;
    }
    case 17: {
        step.SetClass(CActionBase::kClass_SendEmail);
        CActionSendEmail& a = *step.AsSendEmail();
        a.SetEmailTo(CCString("alice@example.com, bob@example.org"));
        a.SetEmailSubject(Text("Alert #" + std::to_string(variant) + " <garage>"));
        a.SetEmailBody(CCString("The garage door is open.\nTemperature & humidity follow."));
        break;
    }
    case 18:
        step.SetClass(CActionBase::kClass_ResetInterface);
        break;
    case 19: {
        // A plugin action needs its plugin ID and type along with the class. The property
        // dictionary below is named after the same plugin ID.
        step.SetClass(CActionBase::kClass_Plugin, CCString("com.example.sonos"), CCString("playFavorite"));
        CActionPlugin& a = *step.AsPlugin();
        a.SetTypeIdAndLabel(CCString("playFavorite"), CCString("Play Favorite"));
        a.SetDeviceID(_PickDevice(8), false);
        CXmlDict props(CCString("com.example.sonos"));
        props["favorite"].SetString(Text("Morning Jazz " + std::to_string(variant % 7)));
        props["volume"].SetULong(rnd.Below(100));
        props["fade"].SetBool(rnd.Chance(50));
        a.SetProps(props);
        break;
    }
    default:
        // The plain action: nothing but what it speaks.
        step.SetClass(CActionBase::kClass_None);
        break;
    }
    // The common fields, in every class.
    if (rnd.Chance(15))
        step.GetAction()->SetSpeakText(Text("Step " + std::to_string(variant) + " done"));
    // Multiples of 60, from 60 to 1800. The amount and the replace flag are set only for a delayed
    // step.
    if (rnd.Chance(20)) {
        step.SetDelayAction(true);
        step.SetDelayAmount(60 * (1 + rnd.Below(30)));
        step.SetReplaceExistingDelayedAction(rnd.Chance(50));
    }
    // Independent of the delay above, so one step can have both. The countdown runs from 60 to
    // 3600.
    if (rnd.Chance(10)) {
        step.SetAutoComplement(true);
        step.SetComplementCountdown(60 * (1 + rnd.Below(60)));
    }
    if (rnd.Chance(3))
        step.SetConfigured(false);
    return step.SaveXml();
}

CXmlDict CTestDatabase::MakeActionGroup(
    std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant)
{
    CActionGroup group(name, _Description(variant));
    group.SetID(id);
    group.SetFolderID(folderID);
    if (variant % 7 == 3)
        group.SetDisplayInRemoteUI(false);
    // Empty groups too; the steps go round every action class.
    const std::uint64_t steps = variant % 11 == 0 ? 0 : 1 + mRandom.Below(6);
    // The group is written before it has steps. They are added to its dictionary as XML, and
    // Reloaded then takes the whole through the model.
    CXmlDict dict = group.WriteElemDict(kElemDictForm_Server);
    CXmlVector actions(CActionGroup::kActionSteps());
    // Neighbouring groups start three kinds apart and go on from there: group 5 with four steps
    // has the variants 15 to 18, from the scene action to the interface reset.
    for (std::uint64_t s = 0; s < steps; ++s)
        actions.Append(_MakeAction(variant * 3 + s));
    dict.Add(actions);
    return Reloaded(CActionGroup(), dict);
}

// ---- conditions ------------------------------------------------------------------------------

CXmlDict CTestDatabase::_MakeCondition(int depth)
{
    // Returns one condition as a dictionary. For a rule list it calls itself for the members, and
    // depth tells the inner calls that they may not make another list.
    CRandom& rnd = mRandom;
    CConditionElem rule;
    static const int kTypes[]
        = { CConditionElem::kType_Always, CConditionElem::kType_Dark, CConditionElem::kType_Daylight,
              CConditionElem::kType_Variable, CConditionElem::kType_Script, CConditionElem::kType_Time,
              CConditionElem::kType_Date, CConditionElem::kType_DeviceState, CConditionElem::kType_RuleList };
    // The rule list must stay the last entry of kTypes: inside a list the range is one shorter and
    // leaves it out, which limits nesting to one level and ends the recursion.
    const int type = kTypes[rnd.Below(depth > 0 ? std::size(kTypes) - 1 : std::size(kTypes))];
    rule.SetType(type);
    switch (type) {
    case CConditionElem::kType_Variable:
        rule.SetVarID(_Pick(mIDs[kTypeVariable]));
        rule.SetVarState(static_cast<int>(rnd.Below(10)));
        if (rnd.Chance(70)) {
            // The first value is below 100 and the second from 100 to 199, so as a range they are
            // in the right order.
            rule.SetCompareVarToValue(true);
            rule.SetVarValue(Text(std::to_string(rnd.Below(100))));
            rule.SetVarValue2(Text(std::to_string(100 + rnd.Below(100))));
        } else {
            rule.SetCompareVarToValue(false);
            rule.SetVarID2(_Pick(mIDs[kTypeVariable]));
        }
        break;
    case CConditionElem::kType_Script:
        rule.SetScriptSource(CCString("return hour() > 17 && isHome"));
        break;
    case CConditionElem::kType_Time:
        rule.SetTimeDateCompareOperator(static_cast<int>(rnd.Below(6)));
        // Times lie below 86400, the number of seconds in a day. About half of the rules have -1
        // in place of an end, and a drawn end may come before the start.
        rule.SetStartTimeDate(static_cast<std::int64_t>(rnd.Below(86400)));
        rule.SetEndTimeDate(rnd.Chance(50) ? static_cast<std::int64_t>(rnd.Below(86400)) : -1);
        break;
    case CConditionElem::kType_Date:
        rule.SetTimeDateCompareOperator(static_cast<int>(rnd.Below(6)));
        // Whole days, as multiples of 86400 from day 0 to day 364, again with start and end drawn
        // separately.
        rule.SetStartTimeDate(static_cast<std::int64_t>(86400 * rnd.Below(365)));
        rule.SetEndTimeDate(static_cast<std::int64_t>(86400 * rnd.Below(365)));
        break;
    case CConditionElem::kType_DeviceState:
        rule.SetDevID(_Pick(mIDs[kTypeDevice]));
        rule.SetDevState(rnd.Chance(50) ? CCString("onOffState") : CCString("brightnessLevel"));
        rule.SetDevComp(static_cast<int>(rnd.Below(10)));
        rule.SetDevValue(Text(std::to_string(rnd.Below(100))));
        rule.SetDevValue2(Text(std::to_string(rnd.Below(100))));
        break;
    case CConditionElem::kType_RuleList: {
        CConditionList list;
        list.SetLogic(static_cast<int>(rnd.Below(3)));
        // Zero to three members, so that empty lists are covered too.
        const std::uint64_t count = rnd.Below(4);
        for (std::uint64_t i = 0; i < count; ++i) {
            CConditionElem nested;
            nested.LoadXml(_MakeCondition(depth + 1));
            list.AddCondition(nested);
        }
        // Handed over after the loop, when the list has its members.
        rule.SetConditionList(list);
        break;
    }
    default:
        break;
    }
    return rule.SaveXml(kElemDictForm_Server);
}

// ---- triggers --------------------------------------------------------------------------------

CXmlDict CTestDatabase::MakeTrigger(
    std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant)
{
    // Sets the fields the model offers first, then writes the dictionary and adds the rest by key,
    // and reloads it at the end. The variant goes round the twelve classes of kTriggerClasses.
    CRandom& rnd = mRandom;
    const int classId = kTriggerClasses[variant % std::size(kTriggerClasses)];
    CEventWrapper trigger(kEventClass_Event, name, _Description(variant));
    if (classId == kEventClass_PluginTrigger)
        trigger.SetClass(
            classId, CCString("com.example.doorbell"), Text("ring" + std::to_string(variant % 3)));
    else
        trigger.SetClass(classId);
    // Taken once the class is set, so that ID and folder go to the event of that class.
    CEventBase& event = trigger.GetEvent();
    event.SetID(id);
    event.SetFolderID(folderID);
    switch (classId) {
    case kEventClass_DevStateChange: {
        CEventDevStateChange& t = trigger.GetDevStateChange();
        t.SetDeviceID(_Pick(mIDs[kTypeDevice]));
        // Adds 0 to 6 to the first constant, so it relies on the kinds of change having
        // consecutive values.
        t.SetStateChange(CEventDevStateChange::kChange_BecomesOn + static_cast<int>(rnd.Below(7)));
        t.SetStateSelector(rnd.Chance(50) ? CCString("onOffState") : CCString("brightnessLevel"));
        t.SetStateValue(Text(std::to_string(rnd.Below(100))));
        break;
    }
    case kEventClass_VarValChange: {
        CEventVarValChange& t = trigger.GetVarValChange();
        t.SetVarID(_Pick(mIDs[kTypeVariable]));
        t.SetVarChange(static_cast<int>(rnd.Below(7)));
        t.SetVarValue(
            rnd.Chance(50) ? CCString("true") : Text("level <" + std::to_string(rnd.Below(9)) + ">"));
        break;
    }
    case kEventClass_InstnCmdRcvd: {
        CEventInstnCmdRcvd& t = trigger.GetInstnCmdRcvd();
        static const int kCommands[] = { CEventInstnCmdRcvd::kInstn_On, CEventInstnCmdRcvd::kInstn_Off,
            CEventInstnCmdRcvd::kInstn_Brighten, CEventInstnCmdRcvd::kInstn_AllOn,
            CEventInstnCmdRcvd::kInstn_AnyCommand, CEventInstnCmdRcvd::kInstn_StatusBroadcast };
        t.SetDeviceSource(rnd.Chance(80) ? CEventTrigger::kSource_Device : CEventTrigger::kSource_AnyDevice);
        t.SetDeviceID(_Pick(mIDs[kTypeDevice]));
        t.SetInstnCommand(kCommands[rnd.Below(std::size(kCommands))]);
        t.SetGroupNum(static_cast<std::uint8_t>(1 + rnd.Below(8)));
        break;
    }
    case kEventClass_X10CmdRcvd: {
        CEventX10CmdRcvd& t = trigger.GetX10CmdRcvd();
        // One draw decides the source and with it which detail is filled in: a device, an address
        // or an A/V function. For the source that matches none of the three tests, no detail is
        // set.
        const std::uint64_t source = rnd.Below(4);
        t.SetDeviceSource(static_cast<int>(source));
        t.SetX10Command(static_cast<int>(rnd.Below(18)));
        if (source == CEventTrigger::kSource_Device)
            t.SetDeviceID(_PickDevice(1));
        if (source == CEventTrigger::kSource_X10Address)
            t.SetX10Address(static_cast<std::uint16_t>((rnd.Below(16) << 8) | rnd.Below(16)));
        if (source == CEventTrigger::kSource_None)
            t.SetAvFunction(static_cast<std::uint32_t>(CEventX10CmdRcvd::kDefaultAvFunction + rnd.Below(5)));
        break;
    }
    case kEventClass_EmailRcvd: {
        CEventEmailRcvd& t = trigger.GetEmailRcvd();
        t.SetEmailType(static_cast<int>(rnd.Below(2)));
        t.SetSubject(Text("Alarm <" + std::to_string(variant) + "> & more"));
        t.SetFrom(CCString("alerts@example.com"));
        break;
    }
    case kEventClass_PluginTrigger:
        // The lambda is called on the spot and passes its result as the argument. Its dictionary
        // has the plugin ID given to SetClass above, and the two must agree.
        event.SetMetaProps(CCString("com.example.doorbell"), [&] {
            CXmlDict props(CCString("com.example.doorbell"));
            props["button"].SetULong(1 + rnd.Below(4));
            props["camera"].SetString("front");
            return props;
        }());
        break;
    default:
        break;
    }
    trigger.SetConfigured(!rnd.Chance(4));
    trigger.SetStealth(rnd.Chance(5));
    if (rnd.Chance(7))
        event.SetDisplayInRemoteUI(false);

    CXmlDict dict = trigger.WriteElemDict(kElemDictForm_Server);
    // What only the server changes: the two flags, the actions and the condition.
    if (rnd.Chance(15))
        dict["Enabled"].SetBool(false);
    if (rnd.Chance(10))
        dict["UploadToInterface"].SetBool(false);
    if (classId == kEventClass_PluginTrigger) {
        dict["PluginUiName"].SetString("Doorbell Plugin");
        dict["TypeLabelPlugin"].SetString("Button pressed");
    }
    // Keeps what the model wrote for the action group, if it wrote one, and otherwise starts a new
    // dictionary of that name. Either way only the step list is built here.
    CXmlDict steps(dict.Get("ActionGroup").IsDict() ? dict.Get("ActionGroup").GetDict()
                                                    : CXmlDict(CCString("ActionGroup")));
    CXmlVector list(CActionGroup::kActionSteps());
    const std::uint64_t count = rnd.Below(4);
    // Steps are seven variants apart, and there are at most three, so one trigger never has two
    // steps of the same kind: variant 12 gives kinds 12, 19 and 26 % 21 = 5.
    for (std::uint64_t s = 0; s < count; ++s)
        list.Append(_MakeAction(variant + s * 7));
    steps.Add(list);
    dict.Add(steps);
    // Depth 0 allows a rule list at this level.
    CXmlDict condition = _MakeCondition(0);
    dict.Add(condition);
    return Reloaded(CEventWrapper(), dict);
}

// ---- schedules -------------------------------------------------------------------------------

CXmlDict CTestDatabase::MakeSchedule(
    std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant)
{
    // Proceeds like MakeTrigger: model fields, then the dictionary with the server's fields, steps
    // and condition, then the reload. Time type and date type each choose which further fields are
    // set.
    CRandom& rnd = mRandom;
    CEventSchedule schedule(name, _Description(variant));
    schedule.SetID(id);
    schedule.SetFolderID(folderID);
    const int timeType = static_cast<int>(variant % 4);
    // Advances once every four variants while the time type changes with each one: variant 7 has
    // time type 3 and date type 1.
    const int dateType = static_cast<int>(variant / 4 % 5);
    schedule.SetTimeType(timeType);
    schedule.SetDateType(dateType);
    // A few internal schedules, which the lists cache but do not show.
    if (variant % 97 == 5)
        schedule.SetType(2);
    else if (variant % 13 == 1)
        schedule.SetType(1);
    schedule.SetAutoDelete(rnd.Chance(5));
    switch (timeType) {
    case CEventSchedule::kTimeType_TimeOfDay:
        schedule.SetTime(rnd.Below(86400));
        break;
    case CEventSchedule::kTimeType_Sunrise:
    case CEventSchedule::kTimeType_Sunset:
        // Between 3600 before and 3599 after the sun event.
        schedule.SetSunDelta(static_cast<std::int64_t>(rnd.Below(7200)) - 3600);
        schedule.SetUseStartCap(rnd.Chance(40));
        schedule.SetUseEndCap(rnd.Chance(40));
        // The caps are drawn apart from the flags that turn them on, so a cap may be in use with
        // its time unset, or set but not in use.
        schedule.SetTimeStartCap(rnd.Chance(50) ? rnd.Below(86400) : CEventSchedule::kUnsetTime);
        schedule.SetTimeEndCap(rnd.Chance(50) ? rnd.Below(86400) : CEventSchedule::kUnsetTime);
        break;
    default:
        schedule.SetCountdown(60 * (1 + rnd.Below(120)));
        break;
    }
    if (rnd.Chance(20))
        schedule.SetRandomizeAmount(60 * rnd.Below(30));
    switch (dateType) {
    case CEventSchedule::kDateType_WeekdaysEveryNWeeks:
        // From 1 to 127, so at least one of the seven day bits is set. The flags for days of the
        // month and for weeks below start at 1 for the same reason.
        schedule.SetDayFlags(1 + rnd.Below(127));
        break;
    case CEventSchedule::kDateType_DaysOfMonthEveryNMonths:
        schedule.SetDayOfMonthFlags(1 + rnd.Below(0x7FFFFFFF));
        break;
    case CEventSchedule::kDateType_WeekdayOfWeeksEveryNMonths:
        schedule.SetWeekFlags(1 + rnd.Below(31));
        schedule.SetWeekDay(static_cast<std::uint8_t>(rnd.Below(7)));
        break;
    default:
        break;
    }
    // Only the yearly type may have interval 0; the others get 1 to 4.
    schedule.SetRepeatInterval(
        dateType == CEventSchedule::kDateType_DateEveryNYears ? rnd.Below(3) : 1 + rnd.Below(4));
    // Days stop at 28, so each date exists in every month. The year is 0 in about half of the
    // schedules and otherwise 2010 to 2024.
    schedule.SetDateStart(static_cast<std::uint8_t>(1 + rnd.Below(12)),
        static_cast<std::uint8_t>(1 + rnd.Below(28)),
        rnd.Chance(50) ? 0 : static_cast<std::int32_t>(2010 + rnd.Below(15)));
    if (rnd.Chance(30)) {
        schedule.SetUseEndLimit(true);
        // Years from 2025 on, so the end is later than any start year drawn above.
        schedule.SetDateEnd(static_cast<std::uint8_t>(1 + rnd.Below(12)),
            static_cast<std::uint8_t>(1 + rnd.Below(28)), static_cast<std::int32_t>(2025 + rnd.Below(5)));
    }
    schedule.SetConfigured(!rnd.Chance(4));
    schedule.SetStealth(rnd.Chance(5));
    if (rnd.Chance(7))
        schedule.SetDisplayInRemoteUI(false);

    CXmlDict dict = schedule.WriteElemDict(kElemDictForm_Server);
    // The server's own fields: flags, the root of a repeated schedule and the
    // next firing times it computed.
    if (rnd.Chance(15))
        dict["Enabled"].SetBool(false);
    if (rnd.Chance(10))
        dict["UploadToInterface"].SetBool(false);
    // Any schedule can be the root, the one being made included.
    if (rnd.Chance(10))
        dict["RootID"].SetULong(_Pick(mIDs[kTypeSchedule]));
    // Both times are written or neither. The actual one is the base plus 0 to 599, so it is never
    // earlier than the base.
    if (rnd.Chance(80)) {
        const std::uint64_t next = 600000000 + rnd.Below(40000000);
        dict["NextTriggerBase"].SetULong(next);
        dict["NextTriggerActual"].SetULong(next + rnd.Below(600));
    }
    CXmlDict steps(dict.Get("ActionGroup").IsDict() ? dict.Get("ActionGroup").GetDict()
                                                    : CXmlDict(CCString("ActionGroup")));
    CXmlVector list(CActionGroup::kActionSteps());
    const std::uint64_t count = rnd.Below(4);
    // Since 5 and 21 have no common factor, the first steps of 21 schedules in a row go through
    // all kinds of action, provided each has a step.
    for (std::uint64_t s = 0; s < count; ++s)
        list.Append(_MakeAction(variant * 5 + s));
    steps.Add(list);
    dict.Add(steps);
    dict.Add(_MakeCondition(0));
    return Reloaded(CEventSchedule(), dict);
}

// ---- variables -------------------------------------------------------------------------------

CXmlDict CTestDatabase::MakeVariable(
    std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant)
{
    // The remainder by 7 picks the form of the value: boolean, number as text, empty, text with
    // markup and a line break, text beyond ASCII, and for 5 and 6 a typed number.
    CRandom& rnd = mRandom;
    CVariableElem variable(name, CCString(), variant % 9 == 4);
    variable.SetID(id);
    variable.SetFolderID(folderID);
    if (variant % 6 == 1)
        variable.SetDescription(_Description(variant));
    if (variant % 8 == 3)
        variable.SetDisplayInRemoteUI(false);
    switch (variant % 7) {
    case 0:
        variable.SetValueBool(rnd.Chance(50));
        break;
    case 1:
        variable.SetValue(Text(std::to_string(rnd.Below(100000))));
        break;
    case 2:
        variable.SetValue(CCString());
        break;
    case 3:
        variable.SetValue(Text("status <" + std::to_string(rnd.Below(10)) + "> & \"ok\"\nsecond line"));
        break;
    case 4:
        variable.SetValue(CCString("\xE2\x82\xAC 12,50 \xE2\x80\x94 caf\xC3\xA9"));
        break;
    default: {
        // Values the server stored with a type of their own.
        CXmlDict dict = variable.WriteElemDict(kElemDictForm_Server);
        // Remainder 5 gives an integer from -1000 to 999, remainder 6 a number from 0.00 to 99.99
        // with two decimals.
        if (variant % 7 == 5)
            dict["Value"].SetLong(static_cast<std::int64_t>(rnd.Below(2000)) - 1000);
        else
            dict["Value"].SetDouble(static_cast<double>(rnd.Below(10000)) / 100.0, 2);
        // The constructor asks for arguments, so empty ones are passed; the content comes from the
        // dictionary.
        return Reloaded(CVariableElem(CCString(), CCString(), false), dict);
    }
    }
    return variable.WriteElemDict(kElemDictForm_Server);
}

// ---- control pages ---------------------------------------------------------------------------

CXmlDict CTestDatabase::_MakePageElem(std::uint64_t index, bool listPage)
{
    // Elements of a list page get the target, caption text and actions but no position, size or
    // look, as listPage skips those blocks. The type follows the index in turn, not a draw.
    CRandom& rnd = mRandom;
    static const std::int32_t kTypes[] = { kPageControl_Device, kPageControl_Variable, kPageControl_Image,
        kPageControl_RefreshingImage, kPageControl_ServerStatus, kPageControl_ServerIcon, kPageControl_None };
    const std::int32_t type = kTypes[index % std::size(kTypes)];
    CXmlDict d(CCString("PageElem"));
    d["ControlType"].SetULong(static_cast<std::uint64_t>(type));
    if (type == kPageControl_Device) {
        d["TargetElemID"].SetULong(_Pick(mIDs[kTypeDevice]));
        if (rnd.Chance(50))
            d["TargetElemSubKey"].SetString("brightnessLevel");
    } else if (type == kPageControl_Variable) {
        d["TargetElemID"].SetULong(_Pick(mIDs[kTypeVariable]));
    }
    if (!listPage) {
        d["Position"].SetLongPair(
            static_cast<std::int64_t>(rnd.Below(900)), static_cast<std::int64_t>(rnd.Below(700)));
        d["Size"].SetLongPair(
            static_cast<std::int64_t>(16 + rnd.Below(200)), static_cast<std::int64_t>(16 + rnd.Below(150)));
        // The server status is the one type shown as text: it has no image and always its text.
        // The others have the image, and text in about 40 of 100 cases.
        d["ShowStateImage"].SetBool(type != kPageControl_ServerStatus);
        d["ShowStateText"].SetBool(type == kPageControl_ServerStatus || rnd.Chance(40));
        if (type == kPageControl_Image || type == kPageControl_Device)
            d["ImageFileName"].SetString(Text("lights/bulb " + std::to_string(index % 5) + ".png"));
        if (type == kPageControl_RefreshingImage) {
            d["ImageFileURL"].SetString(
                Text("http://camera.local/snapshot.jpg?i=" + std::to_string(index) + "&s=2"));
            d["ImageRefreshDuration"].SetULong(1000 * (1 + rnd.Below(10)));
        }
        if (rnd.Chance(30)) {
            d["StateTextAlignment"].SetULong(rnd.Below(3));
            d["StateTextFontType"].SetULong(100 * rnd.Below(4));
            d["StateTextFontColor"].SetRgbColor(static_cast<std::uint8_t>(rnd.Below(256)), 0, 255);
            d["StateTextPointSize"].SetULong(8 + rnd.Below(30));
        }
        if (rnd.Chance(10))
            d["Rotation"].SetLong(90);
        if (rnd.Chance(10))
            d["Alpha"].SetLong(50);
    }
    if (rnd.Chance(60)) {
        d["CaptionName"].SetString(
            Text("Caption " + std::to_string(index) + (index % 4 == 0 ? " & <more>" : "")));
        if (!listPage) {
            d["CaptionCurWidth"].SetULong(40 + rnd.Below(100));
            d["CaptionCurHeight"].SetULong(14 + rnd.Below(20));
            d["CaptionWraps"].SetBool(rnd.Chance(30));
            d["CaptionPlacement"].SetULong(rnd.Below(6));
            d["CaptionFontType"].SetULong(100 * rnd.Below(3));
            d["CaptionPointSize"].SetULong(9 + rnd.Below(20));
        }
    }
    // Cases 2 and 3 set nothing, so about half of the elements have no client action.
    switch (rnd.Below(4)) {
    case 0:
        d["ClientActionType"].SetULong(kPageClientAction_GoToPage);
        // May be the page the element is on, since all page IDs are known by now.
        d["LinkTargetID"].SetULong(_Pick(mIDs[kTypeControlPage]));
        d["LinkOpensInNewWindow"].SetBool(rnd.Chance(50));
        break;
    case 1:
        d["ClientActionType"].SetULong(kPageClientAction_OpenURL);
        d["LinkTarget"].SetString(Text("https://example.com/page?a=1&b=" + std::to_string(index)));
        d["LinkOpensInNewWindow"].SetBool(true);
        break;
    default:
        break;
    }
    // The action group is written even when it has no step, so the empty form is covered as well.
    CXmlDict group(CCString("ActionGroup"));
    CXmlVector steps(CActionGroup::kActionSteps());
    if (rnd.Chance(40))
        steps.Append(_MakeAction(index * 11));
    group.Add(steps);
    d.Add(group);
    if (rnd.Chance(10)) {
        CXmlDict props(CCString("Properties"));
        props["customKey"].SetString("customValue");
        d.Add(props);
    }
    // Done by hand instead of through Reloaded, because the writer here also needs listPage and
    // the template passes only the form.
    CPageElem elem;
    elem.SED(d);
    return elem.WriteElemDict(kElemDictForm_Server, listPage);
}

CXmlDict CTestDatabase::MakeControlPage(
    std::uint64_t id, const CCString& name, std::uint64_t folderID, std::uint64_t variant)
{
    CRandom& rnd = mRandom;
    // Every fifth page, 4, 9, 14 and so on, is a list page. The category below and each element of
    // the page depend on this same value.
    const bool listPage = variant % 5 == 4;
    CControlPage page(name, _Description(variant), CCPoint { 1024, 768 });
    page.SetID(id);
    page.SetFolderID(folderID);
    if (rnd.Chance(40))
        page.SetColor(CCColor { static_cast<std::uint8_t>(rnd.Below(256)), 40, 80 });
    if (rnd.Chance(40))
        page.SetImageFileName(Text("backgrounds/floor " + std::to_string(variant % 4) + ".png"));
    if (rnd.Chance(30))
        page.SetHideTabBarInTavik(false);
    if (rnd.Chance(7))
        page.SetDisplayInRemoteUI(false);
    CXmlDict dict = page.WriteElemDict(kElemDictForm_Server);
    // Set in the written dictionary, so it takes effect in the model through the reload at the
    // end.
    dict["Category"].SetLong(listPage ? CControlPage::kCategory_List : CControlPage::kCategory_Graphical);
    if (rnd.Chance(20))
        dict["FilterOnFolder"].SetBool(true);
    if (variant % 23 == 7)
        dict["HiddenInUI"].SetBool(true);
    if (rnd.Chance(15)) {
        CXmlDict props(CCString("Properties"));
        props["theme"].SetString("dark");
        props["refresh"].SetULong(30);
        dict.Add(props);
    }
    CXmlVector elems(CCString("PageElemList"));
    // Pages 0, 13, 26 and so on are empty and take no draw here; the others have 1 to 30 elements.
    const std::uint64_t count = variant % 13 == 0 ? 0 : 1 + rnd.Below(30);
    // A page has at most 30 elements and starts 31 after the one before, so no two pages use the
    // same element index: page 2 ends at 91 or earlier and page 3 starts at 93.
    for (std::uint64_t i = 0; i < count; ++i)
        elems.Append(_MakePageElem(variant * 31 + i, listPage));
    dict.Add(elems);
    return Reloaded(CControlPage(), dict);
}

// ---- differences -----------------------------------------------------------------------------

namespace {

// " A, B": the top-level keys whose values differ or that only one side has.
std::string DifferingKeys(const CXmlContainer& a, const CXmlContainer& b)
{
    if (!a.IsDict() || !b.IsDict())
        return " its type";
    std::string keys;
    // Collects the keys of both sides, each once and in sorted order, so the report reads the same
    // whichever side lacks a key.
    std::set<CCString> all;
    for (const auto& entry : a.GetDict())
        all.insert(entry.first);
    for (const auto& entry : b.GetDict())
        all.insert(entry.first);
    for (const CCString& key : all) {
        const bool inA = a.GetDict().HasKey(key);
        const bool inB = b.GetDict().HasKey(key);
        // Presence is compared as well as the value, so that a missing key counts as a difference
        // even if Get returned something equal for it.
        if (inA != inB || a.GetDict().Get(key) != b.GetDict().Get(key))
            keys += (keys.empty() ? " " : ", ") + key.GetStdString();
    }
    // Called for two containers that are not equal, so if all entries match, the difference must
    // lie in the container itself.
    return keys.empty() ? " its name or type" : keys;
}

} // namespace

// Compares position by position and reports the first mismatch, or returns an empty string if both
// lists are the same. Order matters: an element missing in the middle shows up as a difference at
// its place, against the element that moved up.
std::string FirstDifference(
    const std::string& listWord, const CXmlVector& expected, const std::vector<CXmlDict>& actual)
{
    const std::size_t count = std::min<std::size_t>(expected.GetSize(), actual.size());
    for (std::size_t i = 0; i < count; ++i) {
        const CXmlContainer& want = expected[static_cast<std::int64_t>(i)];
        // Wrapped so that both sides are containers and can go through the same comparison and
        // writer.
        const CXmlContainer got(actual[i]);
        if (want == got)
            continue;
        std::ostringstream out;
        out << listWord << ": element " << i << " (\"" << want.GetDict().GetValue("Name").GetStdString()
            << "\") differs in" << DifferingKeys(want, got) << "\n--- server:\n"
            << CXmlWriter::ToText(want, true).GetStdString() << "--- client:\n"
            << CXmlWriter::ToText(got, true).GetStdString();
        return out.str();
    }
    // Reached only when the common part is equal, so the lists differ at the end alone. With five
    // elements expected and three present, count is 3 and expected[3] is the first one missing;
    // otherwise actual[count] is the first extra.
    if (expected.GetSize() != actual.size()) {
        std::ostringstream out;
        out << listWord << ": the server has " << expected.GetSize() << " elements, the client "
            << actual.size();
        if (expected.GetSize() > count)
            out << "; first missing:\n"
                << CXmlWriter::ToText(expected[static_cast<std::int64_t>(count)], true).GetStdString();
        else
            out << "; first extra:\n"
                << CXmlWriter::ToText(CXmlContainer(actual[count]), true).GetStdString();
        return out.str();
    }
    return std::string();
}

} // namespace testdb
