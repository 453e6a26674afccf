#pragma once

// Shared pieces of the list tests: a plain element type with every key, a
// main thread without a run loop (enough to register handlers and serve them
// by hand), a recording outline and small helpers.

#include "database/CachedListClient.h"
#include "database/FolderElem.h"
#include "database/ViewSinks.h"

#include "foundation/CCError.h"
#include "foundation/CommandHandler.h"
#include "foundation/MainThread.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"
#include "model/elements/ListElem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace listtest {

// An element with a name, an ID and a folder, as the variable list has.
class CTestElem : public CListElem
{
public:
    explicit CTestElem(const CCString& name = CCString(), std::uint64_t id = 0, std::uint64_t folderID = 0)
        : CListElem("Variable", true, name, CCString(), true, true)
    {
        SetID(id);
        SetFolderID(folderID);
    }
    CTestElem(const CTestElem&) = default;
    CTestElem& operator=(const CTestElem&) = default;
};

inline CFolderElem Folder(std::uint64_t id, const char* name)
{
    CFolderElem folder(name);
    folder.SetID(id);
    return folder;
}

template <typename F> std::optional<CCError> ErrorOf(F fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error;
    }
    return std::nullopt;
}

inline std::string Text(const CXmlContainer& value)
{
    return CXmlWriter::ToText(value).GetStdString();
}
inline std::string Text(const CXmlDict& dict)
{
    return Text(CXmlContainer(dict));
}
inline CXmlDict Dict(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text)).GetDict();
}

// A main thread without a run loop: handlers register with it and tests
// serve them as the queue would.
class CTestMainThread : public CCMainThread
{
public:
    CTestMainThread()
        : CCMainThread(10000)
    {
    }
    ~CTestMainThread() override { GetCommandManager().RemoveHandlers(nullptr); }
    void ProcessTimers(bool) override { }
    int64_t ProcessEvents(int) override { return 0; }

    // Runs the handler of the name with the payload, as the queue runs a
    // server broadcast.
    void Deliver(const char* name, const CXmlContainer& data)
    {
        StCommandLocker locker(GetCommandManager(), name, false);
        locker.Call(data);
    }
    void Deliver(const char* name, const std::string& dataText)
    {
        Deliver(name, CXmlReader::ReadContainer(CCString(dataText)));
    }
};

// The outline, as a list of the calls it received.
class CRecordingDataTree : public IDataTreeSink
{
public:
    void HandleServerAddFolder(std::int32_t elemType, const CFolderElem& folder, bool select) override
    {
        calls.push_back("add type " + std::to_string(elemType) + " " + Describe(folder) + Select(select));
    }
    void HandleServerRemoveFolder(std::uint64_t folderID, std::int32_t elemType) override
    {
        calls.push_back("remove " + std::to_string(folderID) + " type " + std::to_string(elemType));
    }
    void HandleServerReplaceFolder(
        std::uint64_t folderID, std::int32_t elemType, const CFolderElem& folder, bool select) override
    {
        calls.push_back("replace " + std::to_string(folderID) + " type " + std::to_string(elemType) + " "
            + Describe(folder) + Select(select));
    }
    void HandleServerMoveItem(std::int32_t elemType, std::uint64_t elemID, std::uint64_t folderID,
        const CCString& folderName) override
    {
        calls.push_back("move type " + std::to_string(elemType) + " elem " + std::to_string(elemID) + " to "
            + std::to_string(folderID) + " \"" + folderName.GetStdString() + "\"");
    }

    static std::string Describe(const CFolderElem& folder)
    {
        return std::to_string(folder.GID()) + " \"" + folder.GetName().GetStdString() + "\"";
    }
    static std::string Select(bool select) { return select ? " selected" : ""; }

    std::vector<std::string> calls;
};

} // namespace listtest
