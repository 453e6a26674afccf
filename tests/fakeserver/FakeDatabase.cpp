/*
 * Keeps the test house in memory and fills it from a typed-XML tree. A static table names the
 * lists; the constructor makes one empty vector per row, and the lookups and the loader go by the
 * same table. LoadFile parses into a fresh database and replaces this one only when that has
 * succeeded, while Load checks the whole tree before it assigns from it. After loading,
 * preferences that the file left out are filled in from the interface status list.
 */
#include "tests/fakeserver/FakeDatabase.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fakeserver {

namespace {

// A null request marks a folder list, and the lookups below rely on that to tell it from the
// element list with the same type number.
const CListInfo kLists[] = {
    { "ActionGroup", "ActionGroup", 0, "GetActionGroupList" },
    { "Device", "Device", 1, "GetDeviceList" },
    { "TDTrigger", "TDTrigger", 2, "GetEventScheduleList" },
    { "Trigger", "Trigger", 3, "GetEventTriggerList" },
    { "Variable", "Variable", 4, "GetVariableList" },
    { "ControlPage", "ControlPage", 5, "GetControlPageList" },
    { "ActionGroupFolder", "Folder", 0, nullptr },
    { "DeviceFolder", "Folder", 1, nullptr },
    { "TDTriggerFolder", "Folder", 2, nullptr },
    { "TriggerFolder", "Folder", 3, nullptr },
    { "VariableFolder", "Folder", 4, nullptr },
    { "ControlPageFolder", "Folder", 5, nullptr },
};

} // namespace

const CListInfo* GetListInfos(std::size_t& count)
{
    count = std::size(kLists);
    return kLists;
}

// The result points into the static table, so it stays valid for the whole run and is not the
// caller's to free.
const CListInfo* FindListByWord(const std::string& listWord)
{
    for (const auto& info : kLists)
        if (listWord == info.listWord)
            return &info;
    return nullptr;
}

const CListInfo* FindListByFullLoad(const std::string& requestName)
{
    // The null test must come first, since comparing a std::string with a null pointer is
    // undefined.
    for (const auto& info : kLists)
        if (info.fullLoad && requestName == info.fullLoad)
            return &info;
    return nullptr;
}

const CListInfo* FindFolderList(int elemType)
{
    // The type number alone fits two rows: 1 belongs to both "Device" and "DeviceFolder", and the
    // missing full-load request selects the second.
    for (const auto& info : kLists)
        if (!info.fullLoad && info.elemType == elemType)
            return &info;
    return nullptr;
}

CFakeDatabase::CFakeDatabase()
    : mPrefs("Prefs")
    , mPluginStatusList("Data")
    , mInterfaceStatusList("Data")
    , mLogHistory("Data")
    , mPluginConfigUiList("Data")
{
    // With every known word present from the start, GetList can take an absent key to mean an
    // unknown word.
    for (const auto& info : kLists)
        mLists.emplace(info.listWord, CXmlVector("Data"));
}

void CFakeDatabase::LoadFile(const std::string& path)
{
    // Binary mode hands the bytes to the parser as they are, without line-end translation.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        ThrowError(kFileNotFoundError, CCString("cannot read database file ") + CCString(path));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    CXmlContainer root;
    try {
        root = CXmlReader::ReadContainer(text.data(), text.size());
    } catch (const CCError& error) {
        // Rethrown so that the message also names the file that did not parse.
        ThrowError(kFileParseError, CCString(path) + CCString(": ") + error.GetDescription());
    }
    // Filled aside and assigned at the end, so an exception on the way leaves this database as it
    // was. The assignment replaces every member, so the last group ID and the scene names start
    // afresh too.
    CFakeDatabase loaded;
    // Set before Load so that a "Name" entry in the file overrides it; "house.xml" without one is
    // called "house".
    loaded.mName = std::filesystem::path(path).stem().string();
    loaded.mFilePath = std::filesystem::absolute(path).string();
    loaded.Load(root);
    *this = loaded;
}

// Replaces only what the root holds: called directly, it leaves the lists and preferences that the
// root does not mention as they were.
void CFakeDatabase::Load(const CXmlContainer& root)
{
    if (!root.IsDict())
        ThrowError(kFileParseError, "database root is not a dictionary");
    // Checked whole before anything changes, so a refused file leaves no trace.
    for (const auto& entry : root.GetDict()) {
        const std::string key = entry.first.GetStdString();
        if (key == "Name") {
            continue;
        } else if (key == "Prefs") {
            if (!entry.second.IsDict())
                ThrowError(kFileParseError, "database \"Prefs\" is not a dictionary");
        } else if (_OtherVector(key)) {
            if (!entry.second.IsVector())
                ThrowError(kFileParseError, CCString("database entry is not a vector: ") + entry.first);
        } else if (key.size() > 4 && key.compare(key.size() - 4, 4, "List") == 0
            && FindListByWord(key.substr(0, key.size() - 4))) {
            // The last four characters are cut to get the list word, so "DeviceFolderList" is
            // looked up as "DeviceFolder". A bare "List" is too short to get here and is refused
            // as unknown.
            if (!entry.second.IsVector())
                ThrowError(kFileParseError, CCString("database list is not a vector: ") + entry.first);
        } else {
            ThrowError(kFileParseError, CCString("unknown database entry: ") + entry.first);
        }
    }
    for (const auto& entry : root.GetDict()) {
        const std::string key = entry.first.GetStdString();
        if (key == "Name") {
            mName = entry.second.GetValue().GetStdString();
        } else if (key == "Prefs") {
            mPrefs = CXmlDict(entry.second.GetDict());
            mPrefs.SetName("Prefs");
        } else if (CXmlVector* other = _OtherVector(key)) {
            *other = entry.second.GetVector();
            other->SetName("Data");
        } else {
            // The first pass has proved both the suffix and the word, so neither the cut nor
            // GetList can fail here.
            CXmlVector& list = GetList(key.substr(0, key.size() - 4));
            list = entry.second.GetVector();
            // GetList promises a vector named "Data", whatever the assigned one was called.
            list.SetName("Data");
        }
    }
    // The tree may have come from another thread's parse; keep nothing shared.
    for (auto& list : mLists)
        list.second._DetachChildren(true);
    mPrefs._DetachChildren(true);
    for (CXmlVector* other : { &mPluginStatusList, &mInterfaceStatusList, &mLogHistory, &mPluginConfigUiList })
        other->_DetachChildren(true);
    // Must follow the loop above: it reads the new status list, and an assignment to the
    // preferences afterwards would lose what it adds.
    _StoreInterfacePrefs();
}

void CFakeDatabase::_StoreInterfacePrefs()
{
    // A server keeps the built-in interfaces' settings as preferences: the
    // settings windows read their type, port and switch from there. What the
    // file's preferences hold already stays.
    for (const CXmlContainer& each : mInterfaceStatusList) {
        if (!each.IsDict())
            continue;
        const CXmlDict& status = each.GetDict();
        const long type = status.Get("InterfaceType").GetLong();
        // Only these two types have preference names of their own; other interfaces are passed
        // over.
        if (type != 0 && type != 1)
            continue;
        // For example, type 0 with "SubType" 2 and port "COM3" gives "InsteonX10InterfaceType" 2
        // and "InsteonX10PortName" "COM3".
        const std::string prefix = type == 0 ? "InsteonX10" : "X10RF";
        // Checked for each key separately, so a file may set one preference and have the others
        // filled in. If two statuses share a type, the first to supply a value wins.
        const auto missing = [this](const std::string& key) { return !mPrefs.HasKey(CCString(key)); };
        const long subType = status.Get("SubType").GetLong();
        // A negative subtype, like an empty port below, leaves its preference unset; the enabled
        // switch is stored whether true or false.
        if (subType >= 0 && missing(prefix + "InterfaceType"))
            mPrefs[CCString(prefix + "InterfaceType")].SetLong(subType);
        const CCString port = status.GetValue(CCString("SerialPort"));
        if (!port.IsEmpty() && missing(prefix + "PortName"))
            mPrefs[CCString(prefix + "PortName")].SetString(port);
        if (missing(prefix + "IsEnabled"))
            mPrefs[CCString(prefix + "IsEnabled")].SetBool(status.GetBool(CCString("Enabled")));
    }
}

// Load uses the result twice, first as a test of the key and then as the target of the assignment;
// null sends it on to the list words.
CXmlVector* CFakeDatabase::_OtherVector(const std::string& key)
{
    if (key == "PluginStatusList")
        return &mPluginStatusList;
    if (key == "InterfaceStatusList")
        return &mInterfaceStatusList;
    if (key == "LogHistory")
        return &mLogHistory;
    if (key == "PluginConfigUiList")
        return &mPluginConfigUiList;
    return nullptr;
}

CXmlVector& CFakeDatabase::GetList(const std::string& listWord)
{
    // Uses find because operator[] would quietly add an empty list for a misspelt word.
    auto it = mLists.find(listWord);
    if (it == mLists.end())
        ThrowError(kLowLevelBadParameterError, CCString("unknown list word ") + CCString(listWord));
    return it->second;
}

const CXmlVector& CFakeDatabase::GetList(const std::string& listWord) const
{
    // The cast is only there to share the lookup; the other overload changes nothing itself.
    return const_cast<CFakeDatabase*>(this)->GetList(listWord);
}

} // namespace fakeserver
