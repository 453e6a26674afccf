/*
 * Answers the list messages by changing or reading the element and folder lists of the database. A
 * table built once from the list descriptions turns a message name into an operation and a list;
 * Handle looks the name up there, finds the element by ID or name, checks the request, changes the
 * list and then appends the broadcasts that tell of the change. The helpers above Handle share one
 * convention: ID 0 and an empty name both mean "not given". Refusals are thrown before the first
 * write, so a refused request leaves the lists as they were.
 */
#include "tests/fakeserver/FakeListProtocol.h"

#include "foundation/CCError.h"

#include <algorithm>
#include <map>

namespace fakeserver {

namespace {

// The operation without its list: "Add" plus any list word maps to the same kAdd, and the list
// comes from the COpInfo beside it.
enum class EOp {
    kAdd,
    kDup,
    kRemove,
    kReplace,
    kGet,
    kLookupName,
    kLookupID,
    kExists,
    kCount,
    kEnumList,
    kSetName,
    kSetDesc,
    kSetDisplay,
    kMoveToFolder,
    kSetVariableValue,
};

// The list pointer is not owned; it points into the array that GetListInfos returns, so that array
// has to outlive the table.
struct COpInfo
{
    EOp op;
    const CListInfo* list; // null for "MoveToFolder"
};

// Maps each full message name to its operation and list, so Handle never has to take a name apart.
// For a list word "X" the table holds "AddX", "XExists", "XSetName" and so on.
const std::map<std::string, COpInfo>& OpTable()
{
    // Built on the first call and never deleted, so the table stays usable while other static
    // objects are being destroyed at exit.
    static const std::map<std::string, COpInfo>& table = *[] {
        auto* t = new std::map<std::string, COpInfo>;
        std::size_t count;
        const CListInfo* lists = GetListInfos(count);
        for (std::size_t i = 0; i < count; ++i) {
            const CListInfo* list = &lists[i];
            const std::string word = list->listWord;
            (*t)["Add" + word] = { EOp::kAdd, list };
            (*t)["Dup" + word] = { EOp::kDup, list };
            (*t)["Remove" + word] = { EOp::kRemove, list };
            (*t)["Replace" + word] = { EOp::kReplace, list };
            (*t)["Get" + word] = { EOp::kGet, list };
            (*t)["LookupName" + word] = { EOp::kLookupName, list };
            (*t)["LookupID" + word] = { EOp::kLookupID, list };
            (*t)[word + "Exists"] = { EOp::kExists, list };
            (*t)[word + "Count"] = { EOp::kCount, list };
            (*t)[word + "EnumList"] = { EOp::kEnumList, list };
            (*t)[word + "SetName"] = { EOp::kSetName, list };
            (*t)[word + "SetDesc"] = { EOp::kSetDesc, list };
            (*t)[word + "SetDisplayInRemoteUI"] = { EOp::kSetDisplay, list };
            // An element list and its folder list carry the same elemType; the fullLoad test keeps
            // the variables' folder list from overwriting this entry.
            if (list->fullLoad && list->elemType == 4)
                (*t)["SetVariableValue"] = { EOp::kSetVariableValue, list };
        }
        (*t)["MoveToFolder"] = { EOp::kMoveToFolder, nullptr };
        return t;
    }();
    return table;
}

// Finds the element list of a type, passing over the folder list that shares the number. An
// unknown type ends in an error, so callers use the result without a null test.
const CListInfo* ElemListOfType(std::int64_t elemType)
{
    std::size_t count;
    const CListInfo* lists = GetListInfos(count);
    for (std::size_t i = 0; i < count; ++i)
        if (lists[i].fullLoad && lists[i].elemType == elemType)
            return &lists[i];
    ThrowError(kLowLevelBadParameterError,
        CCString("unknown element type ") + CCString(static_cast<long>(elemType)));
}

// The reply to commands that have nothing to report: an empty string under "Data".
CXmlContainer EmptyReply()
{
    return CXmlContainer(kXmlString, "Data", "");
}

// Answers 0 for anything but a dictionary, and IndexOf never searches for 0 as an ID.
std::uint64_t IDOf(const CXmlContainer& elem)
{
    return elem.IsDict() ? elem.GetDict().Get("ID").GetULong() : 0;
}

CCString NameOf(const CXmlContainer& elem)
{
    return elem.IsDict() ? elem.GetDict().GetValue(CCString("Name")) : CCString();
}

// Every operation that needs named parameters reads its payload through here, so a payload of
// another kind is refused before a list is touched.
const CXmlDict& DictOf(const CXmlContainer& data)
{
    if (!data.IsDict())
        ThrowError(kLowLevelBadParameterError, "payload is no dictionary");
    return data.GetDict();
}

// The index of the element with the ID, or with the name; -1 when none.
std::int64_t IndexOf(const CXmlVector& list, std::uint64_t id, const CCString& name)
{
    // A nonzero ID decides alone and the name is then ignored. With ID 0 the first element of that
    // name wins, and an empty name matches nothing, not even an element without a name.
    for (std::size_t i = 0; i < list.GetSize(); ++i) {
        const CXmlContainer& elem = list[static_cast<std::int64_t>(i)];
        if (id != 0 ? IDOf(elem) == id : (!name.IsEmpty() && NameOf(elem) == name))
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

// The element a reference ("ID"/"Name", or with the prefix) names; missing:
// "ElementNotFoundError" with the client's texts.
std::int64_t Find(const CXmlVector& list, const CXmlDict& ref, int elemType, const std::string& prefix = "")
{
    // The prefix lets one request name two things: "MoveToFolder" reads the element from
    // "ID"/"Name" and, with the prefix "Folder", its target from "FolderID"/"FolderName".
    const std::uint64_t id = ref.Get(CCString(prefix + "ID")).GetULong();
    const CCString name = ref.GetValue(CCString(prefix + "Name"));
    const std::int64_t index = IndexOf(list, id, name);
    if (index >= 0)
        return index;
    // The error text follows the key that was searched: an unknown ID 5 sent with the name "Hall"
    // is reported as ID 5, since the name was not tried.
    if (id != 0)
        ThrowError(kElementNotFoundError, ElementNotFoundText(id, elemType));
    if (!name.IsEmpty())
        ThrowError(kElementNotFoundError, ElementNotFoundText(name, elemType));
    ThrowError(kElementNotFoundError, ElementNotFoundText(elemType));
}

// A name for a new element: taken by no element but the one at skip.
void CheckNameFree(const CXmlVector& list, const CCString& name, std::int64_t skip = -1)
{
    if (name.IsEmpty())
        ThrowError(kInvalidParameterError, "element name must not be empty");
    // ID 0 makes IndexOf search by name. Callers that change an existing element pass its index as
    // skip, so saving it under its present name is no clash.
    const std::int64_t other = IndexOf(list, 0, name);
    if (other >= 0 && other != skip)
        ThrowError(kNameNotUniqueError, CCString("name already used: ") + name);
}

// True when the element has every key of the filter with an equal value; an empty filter matches
// every dictionary.
bool Matches(const CXmlContainer& elem, const CXmlDict& filter)
{
    if (!elem.IsDict())
        return false;
    const CXmlDict& dict = elem.GetDict();
    for (const auto& entry : filter) {
        if (entry.first == CCString("SortByName"))
            continue;
        // A missing key is a mismatch, so a filter on "FolderID" leaves out the top-level
        // elements, from which that key is removed.
        if (!dict.HasKey(entry.first))
            return false;
        const CXmlContainer& value = dict.Get(entry.first);
        // Two plain values are compared by GetValue() alone. Once either side is a dictionary or a
        // vector, the whole containers are compared.
        const bool atomic
            = !value.IsDict() && !value.IsVector() && !entry.second.IsDict() && !entry.second.IsVector();
        if (atomic ? value.GetValue() != entry.second.GetValue() : value != entry.second)
            return false;
    }
    return true;
}

} // namespace

// The names come in the map's sorted order, and Handle accepts exactly these.
std::vector<std::string> CFakeListProtocol::GetMessageNames()
{
    std::vector<std::string> names;
    for (const auto& entry : OpTable())
        names.push_back(entry.first);
    return names;
}

// Runs one message to its end: the list is changed first, then the broadcasts are appended in the
// order in which they are to be sent. Errors leave as exceptions.
CXmlContainer CFakeListProtocol::Handle(
    const std::string& name, const CXmlContainer& data, std::vector<CFakeBroadcast>& broadcasts)
{
    const auto found = OpTable().find(name);
    if (found == OpTable().end())
        ThrowError(kHandlerError, CCString("not a list message: ") + CCString(name));
    const EOp op = found->second.op;
    const CListInfo* info = found->second.list;

    // IDs are unique across the whole database.
    auto nextID = [this] {
        // Looks through element and folder lists alike. If 12 is the highest ID in any of them,
        // the next is 13; an empty database starts at 1, so 0 is never given out.
        std::uint64_t highest = 0;
        std::size_t count;
        const CListInfo* lists = GetListInfos(count);
        for (std::size_t i = 0; i < count; ++i)
            for (const CXmlContainer& elem : mDatabase.GetList(lists[i].listWord))
                highest = std::max(highest, IDOf(elem));
        return highest + 1;
    };
    // Appends the element and answers a reference to the stored one, at index size - 1. The
    // reference is good only until the list changes again, so callers use it at once.
    auto store = [](CXmlVector& list, const CXmlDict& elem) -> CXmlContainer& {
        list.Append(elem);
        CXmlContainer& stored = list[static_cast<std::int64_t>(list.GetSize()) - 1];
        stored.DetachDeep(true);
        return stored;
    };
    auto broadcast = [&broadcasts](const std::string& broadcastName, const CXmlDict& payload) {
        broadcasts.push_back({ broadcastName, CXmlContainer(payload) });
    };
    // Builds the "Replaced" broadcast from the element as it now stands, so call it after the
    // change. Only the copy gets the "New" name; the stored element keeps its tag.
    auto replaced = [&](const CListInfo& list, const CXmlContainer& elem, bool select) {
        CXmlDict payload("Data");
        payload["SelectElem"].SetBool(select);
        CXmlDict copy(elem.GetDict());
        copy.SetName(CCString("New") + CCString(list.tag));
        payload.Add(copy);
        broadcast(std::string("Replaced") + list.listWord, payload);
    };
    // Shared by "Added" and "Removed": the first carries "SelectElem", the second leaves the key
    // out, and select is then ignored.
    auto withTag = [](const CListInfo& list, const CXmlContainer& elem, bool withSelect, bool select) {
        CXmlDict payload("Data");
        if (withSelect)
            payload["SelectElem"].SetBool(select);
        CXmlDict copy(elem.GetDict());
        copy.SetName(list.tag);
        payload.Add(copy);
        return payload;
    };
    auto movedToFolder
        = [&](int elemType, std::uint64_t elemID, std::uint64_t folderID, const CCString& folderName) {
              CXmlDict payload("Data");
              payload["ElemType"].SetUShort(static_cast<std::uint16_t>(elemType));
              payload["ElemID"].SetULong(elemID);
              payload["FolderID"].SetULong(folderID);
              payload["FolderName"].SetString(folderName);
              broadcast("MovedToFolder", payload);
          };

    // Handled before the switch because its table entry has a null list, which the lines after
    // this block dereference. The list comes from the request's "ElemType" instead.
    if (op == EOp::kMoveToFolder) {
        const CXmlDict& request = DictOf(data);
        const std::int64_t elemType = request.Get("ElemType").GetLong();
        const CListInfo* elemList = ElemListOfType(elemType);
        CXmlVector& list = mDatabase.GetList(elemList->listWord);
        const std::int64_t index = Find(list, request, elemList->elemType);
        std::uint64_t folderID = 0;
        CCString folderName;
        // Either key asks for a folder; with neither, folderID stays 0 and the element goes to the
        // top level. The folder is looked up before the element is changed, so an unknown folder
        // leaves it where it was.
        if (request.Get("FolderID").GetULong() != 0 || !request.GetValue(CCString("FolderName")).IsEmpty()) {
            const CXmlVector& folders = mDatabase.GetList(FindFolderList(elemList->elemType)->listWord);
            const CXmlContainer& folder = folders[Find(folders, request, elemList->elemType, "Folder")];
            // ID and name are taken from the stored folder, so the broadcast has both even when
            // the request gave only one.
            folderID = IDOf(folder);
            folderName = NameOf(folder);
        }
        // The top level is marked by the absence of "FolderID", not by a stored 0.
        CXmlDict& elem = list[index].GetDict();
        if (folderID != 0)
            elem["FolderID"].SetULong(folderID);
        else
            elem.Remove("FolderID");
        movedToFolder(elemList->elemType, IDOf(list[index]), folderID, folderName);
        return EmptyReply();
    }

    // A null fullLoad marks a folder list. Folders have no parent folder here, so "Add" reads the
    // target folder for element lists only.
    const bool isFolderList = info->fullLoad == nullptr;
    const CCString tag(info->tag);
    CXmlVector& list = mDatabase.GetList(info->listWord);

    switch (op) {
    case EOp::kAdd: {
        const CXmlDict& request = DictOf(data);
        const CXmlContainer& sent = request.Get(tag);
        if (!sent.IsDict())
            ThrowError(kLowLevelBadParameterError, CCString("no element under ") + tag);
        CXmlDict elem(sent.GetDict());
        elem.SetName(tag);
        CheckNameFree(list, elem.GetValue(CCString("Name")));
        if (!isFolderList) {
            // A "FolderID" inside the sent element is dropped; only the one beside it in the
            // request counts, and it must name an existing folder.
            elem.Remove("FolderID");
            if (request.Get("FolderID").GetULong() != 0
                || !request.GetValue(CCString("FolderName")).IsEmpty()) {
                const CXmlVector& folders = mDatabase.GetList(FindFolderList(info->elemType)->listWord);
                elem["FolderID"].SetULong(IDOf(folders[Find(folders, request, info->elemType, "Folder")]));
            }
        }
        // Overwrites any ID the client sent. The reply and the broadcast both carry the stored
        // element, which is how clients learn the new ID.
        elem["ID"].SetULong(nextID());
        const CXmlContainer& stored = store(list, elem);
        broadcast(std::string("Added") + info->listWord,
            withTag(*info, stored, true, request.Get("SelectElem").GetBool()));
        return stored;
    }
    case EOp::kDup: {
        const CXmlDict& request = DictOf(data);
        const std::int64_t index = Find(list, request, info->elemType);
        CCString newName = request.GetValue(CCString("NewName"));
        if (newName.IsEmpty()) {
            // Named as the kind's own rules allow: a variable's name takes no spaces.
            const CCString gap(!isFolderList && info->elemType == 4 ? "_" : " ");
            const CCString base = NameOf(list[index]) + gap + CCString("copy");
            newName = base;
            // Counts up from 2 until the name is free: "Lamp" gives "Lamp copy", then "Lamp copy
            // 2" and "Lamp copy 3"; a variable "Level" gives "Level_copy", then "Level_copy_2".
            for (long n = 2; IndexOf(list, 0, newName) >= 0; ++n)
                newName = base + gap + CCString(n);
        }
        // Matters for a name given in the request: if it is taken, the request is refused, not
        // numbered.
        CheckNameFree(list, newName);
        // Copies all keys, "FolderID" included, so the duplicate lands in the original's folder.
        // Only name and ID differ.
        CXmlDict elem(list[index].GetDict());
        elem["Name"].SetString(newName);
        elem["ID"].SetULong(nextID());
        const CXmlContainer& stored = store(list, elem);
        broadcast(std::string("Added") + info->listWord,
            withTag(*info, stored, true, request.Get("SelectElem").GetBool()));
        return stored;
    }
    case EOp::kRemove: {
        const CXmlDict& request = DictOf(data);
        const std::int64_t index = Find(list, request, info->elemType);
        // A copy, because the broadcast still needs the element after it has left the list.
        const CXmlContainer removed = list[index];
        if (isFolderList) {
            const std::uint64_t folderID = IDOf(removed);
            const CListInfo* elemList = ElemListOfType(info->elemType);
            CXmlVector& elems = mDatabase.GetList(elemList->listWord);
            const bool deleteChildren = request.Get("DeleteAllChildren").GetBool();
            // The index moves on only past elements that stay. After RemoveAt(0) the former
            // element 1 stands at 0, so a step forward would skip it.
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(elems.GetSize());) {
                CXmlContainer& child = elems[i];
                if (child.GetDict().Get("FolderID").GetULong() != folderID) {
                    ++i;
                    continue;
                }
                if (deleteChildren) {
                    // Copied before RemoveAt, since child refers to the slot that is about to go.
                    const CXmlContainer gone = child;
                    elems.RemoveAt(i);
                    broadcast(
                        std::string("Removed") + elemList->listWord, withTag(*elemList, gone, false, false));
                } else {
                    child.GetDict().Remove("FolderID");
                    // Folder ID 0 with an empty name tells clients that the element is now at the
                    // top level.
                    movedToFolder(info->elemType, IDOf(child), 0, CCString());
                    ++i;
                }
            }
        }
        list.RemoveAt(IndexOf(list, IDOf(removed), NameOf(removed)));
        broadcast(std::string("Removed") + info->listWord, withTag(*info, removed, false, false));
        return EmptyReply();
    }
    case EOp::kReplace: {
        const CXmlDict& request = DictOf(data);
        const std::int64_t index = Find(list, request, info->elemType);
        const CXmlContainer& sent = request.Get(tag);
        if (!sent.IsDict())
            ThrowError(kLowLevelBadParameterError, CCString("no element under ") + tag);
        CXmlDict elem(sent.GetDict());
        elem.SetName(tag);
        CheckNameFree(list, elem.GetValue(CCString("Name")), index);
        // The ID in the sent element is ignored. Its "FolderID", unlike with "Add", is kept as
        // sent, so a client has to include it for the element to stay in its folder.
        elem["ID"].SetULong(IDOf(list[index]));
        list[index] = CXmlContainer(elem);
        list[index].DetachDeep(true);
        replaced(*info, list[index], request.Get("SelectElem").GetBool());
        return EmptyReply();
    }
    case EOp::kGet:
        return list[Find(list, DictOf(data), info->elemType)];
    case EOp::kLookupName:
        return CXmlContainer(kXmlString, "Data", NameOf(list[Find(list, DictOf(data), info->elemType)]));
    case EOp::kLookupID: {
        CXmlContainer reply(kXmlInteger, "Data");
        reply.SetULong(IDOf(list[Find(list, DictOf(data), info->elemType)]));
        return reply;
    }
    case EOp::kExists: {
        const CXmlDict& request = DictOf(data);
        CXmlContainer reply(kXmlBool, "Data");
        // Uses IndexOf, not Find, because a missing element is an answer here and not an error.
        reply.SetBool(IndexOf(list, request.Get("ID").GetULong(), request.GetValue(CCString("Name"))) >= 0);
        return reply;
    }
    case EOp::kCount:
    case EOp::kEnumList: {
        // A payload that is no dictionary counts as an empty filter, so the whole list is counted
        // or listed.
        const CXmlDict& filter = data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
        // The matches are gathered in a vector of their own, so sorting changes the order of the
        // reply and not that of the stored list.
        std::vector<CXmlContainer> hits;
        for (const CXmlContainer& elem : list)
            if (Matches(elem, filter))
                hits.push_back(elem);
        if (op == EOp::kCount) {
            CXmlContainer reply(kXmlInteger, "Data");
            reply.SetULong(hits.size());
            return reply;
        }
        if (filter.Get("SortByName").GetBool())
            std::stable_sort(hits.begin(), hits.end(),
                [](const CXmlContainer& a, const CXmlContainer& b) { return NameOf(a) < NameOf(b); });
        CXmlVector reply("Data");
        for (const CXmlContainer& elem : hits)
            reply.Append(elem);
        return CXmlContainer(reply);
    }
    case EOp::kSetName:
    case EOp::kSetDesc:
    case EOp::kSetDisplay: {
        const CXmlDict& request = DictOf(data);
        const std::int64_t index = Find(list, request, info->elemType);
        if (op == EOp::kSetName) {
            const CCString newName = request.GetValue(CCString("NewName"));
            CheckNameFree(list, newName, index);
            list[index].GetDict()["Name"].SetString(newName);
        } else if (op == EOp::kSetDesc) {
            const CCString text = request.GetValue(CCString("Description"));
            // An empty text removes the key, so no empty description is stored.
            if (text.IsEmpty())
                list[index].GetDict().Remove("Description");
            else
                list[index].GetDict()["Description"].SetString(text);
        } else if (request.Get("EnableDisplay").GetBool()) {
            // Being displayed is the default and is stored as no key at all; only a hidden element
            // carries "DisplayInRemoteUI", set to false.
            list[index].GetDict().Remove("DisplayInRemoteUI");
        } else {
            list[index].GetDict()["DisplayInRemoteUI"].SetBool(false);
        }
        // Sent for all three setters with "SelectElem" false, and with the whole element, not just
        // the changed key.
        replaced(*info, list[index], false);
        return EmptyReply();
    }
    case EOp::kSetVariableValue: {
        const CXmlDict& request = DictOf(data);
        const std::int64_t index = Find(list, request, info->elemType);
        // The value is stored as text, whatever it looks like.
        list[index].GetDict()["Value"].SetString(request.GetValue(CCString("Value")));
        replaced(*info, list[index], false);
        return EmptyReply();
    }
    // Already answered before the switch; the case is listed so that the switch names every
    // operation.
    case EOp::kMoveToFolder:
        break;
    }
    ThrowError(kInternalError, "unhandled list message");
}

} // namespace fakeserver
