#pragma once

// The test server's in-memory database: one vector of element dictionaries per
// list word, the server preferences, and the database's name and path. Not
// locked; the server guards it.
//
// The database file is a typed-XML dictionary (any root name) whose optional
// children are:
//   "Name"                     string: the database name (default: the file
//                              name without its extension)
//   L + "List" for each list   vector of element dictionaries, for example
//   word L                     "DeviceList" of "Device" items, "TDTriggerList"
//                              of "TDTrigger" items, "DeviceFolderList" of
//                              "Folder" items
//   "Prefs"                    dict: the server preferences, one child per key
//   "PluginStatusList"         vector of "Plugin" dictionaries: the plugins
//                              the server reports
//   "InterfaceStatusList"      vector of "InterfaceStatus" dictionaries: its
//                              built-in interfaces
//   "LogHistory"               vector of "LogEntry" dictionaries: the event
//                              log so far, oldest first
//   "PluginConfigUiList"       vector of dictionaries, one per plugin whose
//                              preferences dialog the server answers for:
//                              "PluginId", "Xml" (the dialog's configuration
//                              XML), "Values", "Errors" (field id to the text
//                              validation shows when it refuses the field)
//                              and "Patterns" (field id to the masks its value
//                              may fit, separated by commas: "A" stands for a
//                              letter, "9" for a digit, "?" for any character,
//                              any other character for itself; a field with an
//                              error text and no mask is always refused)
// Any other child is refused, so a misspelt list does not pass as empty.

#include "foundation/Xml.h"

#include <cstdint>
#include <map>
#include <string>

namespace fakeserver {

// One list of the list protocol.
struct CListInfo
{
    const char* listWord; // "Device", "DeviceFolder", ...
    const char* tag; // element name of one element: "Device", "Folder", ...
    int elemType; // 0 action groups ... 5 control pages
    const char* fullLoad; // the full-load request, or null for folder lists ("GetFolderList")
};

// The six element lists, then the six folder lists in element-type order.
const CListInfo* GetListInfos(std::size_t& count);
const CListInfo* FindListByWord(const std::string& listWord);
const CListInfo* FindListByFullLoad(const std::string& requestName);
const CListInfo* FindFolderList(int elemType);

class CFakeDatabase
{
public:
    CFakeDatabase();

    // "FileNotFoundError" when the file cannot be read, "FileParseError" when
    // its text or shape is wrong; the database is unchanged then.
    void LoadFile(const std::string& path);
    void Load(const CXmlContainer& root);

    const std::string& GetName() const { return mName; }
    void SetName(const std::string& name) { mName = name; }
    const std::string& GetFilePath() const { return mFilePath; }
    void SetFilePath(const std::string& path) { mFilePath = path; }

    // The list of a known list word, as a vector named "Data";
    // "LowLevelBadParameterError" for an unknown word.
    CXmlVector& GetList(const std::string& listWord);
    const CXmlVector& GetList(const std::string& listWord) const;

    CXmlDict& GetPrefs() { return mPrefs; }
    const CXmlDict& GetPrefs() const { return mPrefs; }

    // The vectors that are no element lists, each named "Data".
    CXmlVector& GetPluginStatusList() { return mPluginStatusList; }
    const CXmlVector& GetPluginStatusList() const { return mPluginStatusList; }
    CXmlVector& GetInterfaceStatusList() { return mInterfaceStatusList; }
    const CXmlVector& GetInterfaceStatusList() const { return mInterfaceStatusList; }
    CXmlVector& GetLogHistory() { return mLogHistory; }
    const CXmlVector& GetLogHistory() const { return mLogHistory; }
    CXmlVector& GetPluginConfigUiList() { return mPluginConfigUiList; }
    const CXmlVector& GetPluginConfigUiList() const { return mPluginConfigUiList; }

    // The last group ID handed out, so that no two are the same.
    std::uint64_t GetLastGroupId() const { return mLastGroupId; }
    void SetLastGroupId(std::uint64_t id) { mLastGroupId = id; }

    // The names of the interface's scenes (controller groups), by group number.
    std::map<int, std::string>& GetSceneNames() { return mSceneNames; }

private:
    // The type, port and switch of each built-in interface of the status
    // list, as the preferences the interface settings windows read.
    void _StoreInterfacePrefs();
    CXmlVector* _OtherVector(const std::string& key);

    std::string mName = "Test Database";
    std::string mFilePath;
    std::map<std::string, CXmlVector> mLists;
    CXmlDict mPrefs;
    CXmlVector mPluginStatusList;
    CXmlVector mInterfaceStatusList;
    CXmlVector mLogHistory;
    CXmlVector mPluginConfigUiList;
    std::uint64_t mLastGroupId = 0;
    std::map<int, std::string> mSceneNames;
};

} // namespace fakeserver
