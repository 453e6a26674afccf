#pragma once

// The test server's side of the list protocol, over its in-memory database.
// For every list word L (the six element lists and the six folder lists):
//
//   "Add" + L        "ElemType", "SelectElem", the target folder's "FolderID"/
//                    "FolderName" (element lists), the element under the tag.
//                    The element gets a new ID; its name must be new. Answers
//                    the stored element; broadcasts "Added" + L ("SelectElem",
//                    the element under the tag).
//   "Dup" + L        "ID"/"Name", "SelectElem", "NewName" (empty: the original's
//                    name followed by " copy", made unique). Answers the
//                    duplicate; broadcasts "Added" + L.
//   "Remove" + L     "ID"/"Name". Broadcasts "Removed" + L (the element under
//                    the tag). A folder list reads "DeleteAllChildren": true
//                    removes the folder's elements first (each with its
//                    "Removed" broadcast), false moves them to the top level
//                    (each with "MovedToFolder").
//   "Replace" + L    "ID"/"Name", "SelectElem", the new element under the tag
//                    (it keeps the replaced element's ID). Broadcasts
//                    "Replaced" + L ("SelectElem", the element under "New" + tag).
//   "Get" + L, "LookupName" + L, "LookupID" + L: the element, its name, its ID.
//   L + "Exists"     true or false, never an error.
//   L + "Count", L + "EnumList": the elements whose keys equal every key of
//                    the payload ("SortByName" excepted); EnumList answers
//                    their dictionaries, sorted by name when "SortByName".
//   L + "SetName", L + "SetDesc", L + "SetDisplayInRemoteUI": "NewName",
//                    "Description", "EnableDisplay"; broadcast "Replaced" + L.
//   "MoveToFolder"   "ElemType", "ID"/"Name" of the element, "FolderID"/
//                    "FolderName" of the target (neither: the top level).
//                    Broadcasts "MovedToFolder" ("ElemType", "ElemID",
//                    "FolderID", "FolderName").
//
// Refusals are CCErrors ("ElementNotFoundError" with the client's not-found
// texts, "NameNotUniqueError", "LowLevelBadParameterError"), which the server
// answers as error replies; nothing changes then. Not locked: the server
// calls it under its own lock.

#include "tests/fakeserver/FakeDatabase.h"

#include "foundation/Xml.h"

#include <string>
#include <vector>

namespace fakeserver {

// One broadcast that follows a list change.
struct CFakeBroadcast
{
    std::string name;
    CXmlContainer data;
};

class CFakeListProtocol
{
public:
    explicit CFakeListProtocol(CFakeDatabase& database)
        : mDatabase(database)
    {
    }

    // Every message name answered here.
    static std::vector<std::string> GetMessageNames();

    // Handles one message and answers its reply payload (an empty string
    // "Data" for commands); the broadcasts that follow are appended.
    CXmlContainer Handle(
        const std::string& name, const CXmlContainer& data, std::vector<CFakeBroadcast>& broadcasts);

private:
    CFakeDatabase& mDatabase;
};

} // namespace fakeserver
