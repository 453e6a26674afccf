/*
 * Fills the handler map with functions that find a free page name, change one element of a page,
 * and list or deliver image files. The two page handlers lock the shared mutex and work on the
 * database, the element change by way of the list protocol. The image handlers only read the file
 * system below ImageRoot and take no lock. File names and subfolders from a request are checked
 * before they are joined to a folder.
 */
#include "tests/fakeserver/FakePages.h"

#include "foundation/Base64.h"
#include "foundation/CCError.h"
#include "tests/fakeserver/FakeListProtocol.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fakeserver {

namespace {

namespace fs = std::filesystem;

const CXmlDict& DictOf(const CXmlContainer& data)
{
    return data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
}

fs::path ImageRoot()
{
    return fs::path(ORVANE_FAKESERVER_DATA) / "pages";
}

// A name also counts as taken when only its preview page exists. Otherwise a new page could get a
// name whose preview name is already in use.
bool PageNameTaken(const CXmlVector& pages, const CCString& name)
{
    const CCString preview = CCString(kPreviewPagePrefix) + name;
    for (const CXmlContainer& each : pages) {
        const CCString held = DictOf(each).GetValue(CCString("Name"));
        if (held == name || held == preview)
            return true;
    }
    return false;
}

// A name from the client never leaves the folder it names.
bool InsideFolder(const fs::path& folder, const std::string& name)
{
    if (name.empty())
        return false;
    const fs::path relative(name);
    // Joining an absolute path to a folder with "/" discards the folder, so such a name has to be
    // refused before the join.
    if (relative.is_absolute())
        return false;
    // Compares whole path components: "a/../b.png" is refused, while "a..b.png" is an ordinary
    // file name and passes.
    for (const fs::path& part : relative)
        if (part == "..")
            return false;
    return fs::is_regular_file(folder / relative);
}

// Stricter than InsideFolder: one folder level without a slash, and ".." is refused anywhere in
// the text, even in "a..b".
bool PlainSubfolder(const std::string& name)
{
    return !name.empty() && name.find("..") == std::string::npos && name.find('/') == std::string::npos;
}

CFakeReply FileReply(const fs::path& folder, const std::string& name)
{
    if (!InsideFolder(folder, name))
        return CFakeReply::String("");
    // Binary mode, since text mode translates line ends on some platforms and would alter the
    // image bytes.
    std::ifstream in(folder / name, std::ios::binary);
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function instead of a vector.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return CFakeReply::String(Base64EncodeToString(bytes.data(), bytes.size()).GetStdString());
}

CFakeReply FileListReply(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The overload with an error code returns false for a folder that does not exist, so the reply
    // is an empty list and not an exception.
    if (fs::is_directory(folder, error))
        for (const auto& entry : fs::recursive_directory_iterator(folder, error))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), folder).generic_string());
    // Directory iteration has no defined order; sorting gives the client the same list each time.
    std::sort(names.begin(), names.end());
    CXmlVector files(CCString("Data"));
    for (const std::string& name : names) {
        CXmlDict file(CCString("File"));
        file["FileUIName"].SetString(CCString(name));
        files.Append(file);
    }
    return CFakeReply::Data(CXmlContainer(files));
}

CFakeReply Broadcasting(const CXmlContainer& payload, const std::vector<CFakeBroadcast>& broadcasts)
{
    CFakeReply reply = CFakeReply::Data(payload);
    for (const CFakeBroadcast& broadcast : broadcasts)
        reply = reply.ThenBroadcast(broadcast.name, broadcast.data);
    return reply;
}

} // namespace

// The handlers keep references to the database and the mutex, so both must outlive the map's
// entries.
void InstallPageHandlers(
    std::map<std::string, TFakeHandler>& handlers, CFakeDatabase& database, std::mutex& mutex)
{
    handlers["FindControlPageUniqueName"] = [&database, &mutex](const CFakePacket&) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlVector& pages = database.GetList("ControlPage");
        const CCString base("New Control Page");
        CCString candidate = base;
        // The list is finite, so some number is free. With "New Control Page" and "_preview_New
        // Control Page 2" held, 2 is passed over because of the preview and the answer is "New
        // Control Page 3".
        for (long n = 2; PageNameTaken(pages, candidate); ++n)
            candidate = base + CCString(" ") + CCString(n);
        return CFakeReply::String(candidate.GetStdString());
    };
    handlers["PreviewControlPageElemChange"] = [&database, &mutex](const CFakePacket& request) {
        std::lock_guard<std::mutex> hold(mutex);
        const CXmlDict& data = DictOf(request.data);
        CFakeListProtocol protocol(database);
        std::vector<CFakeBroadcast> none;
        // Holds only the identifying keys that the request has. It is used twice, to read the page
        // and later to address the replace.
        CXmlDict ref("Data");
        for (const char* key : { "ID", "Name" })
            if (data.HasKey(CCString(key)))
                ref[CCString(key)] = data.Get(CCString(key));
        CXmlContainer page = protocol.Handle("GetControlPage", CXmlContainer(ref), none);
        page.DetachDeep(true);
        CXmlDict edited(page.GetDict());
        // A page without an element list starts from an empty one, so the only index it accepts is
        // 0, which appends.
        CXmlVector elems(CCString("PageElemList"));
        if (edited.Get(CCString("PageElemList")).IsVector())
            elems = edited.Get(CCString("PageElemList")).GetVector();
        const std::uint64_t index = data.Get(CCString("ControlID")).GetULong();
        const CXmlContainer& elem = data.Get(CCString("PageElem"));
        // Refused before anything is written. With three elements, 0 to 2 replace, 3 appends and 4
        // is an error; the index is unsigned, so there is no negative case.
        if (!elem.IsDict() || index > elems.GetSize())
            return CFakeReply::Error(kLowLevelBadParameterError, "no such page element");
        if (index == elems.GetSize())
            elems.Append(elem.GetDict());
        else
            elems[static_cast<std::int64_t>(index)] = elem;
        // The old list is removed first, so that the page is left with one list of that name.
        edited.Remove(CCString("PageElemList"));
        edited.Add(elems);
        CXmlDict replace("Data");
        for (const auto& entry : ref)
            replace[entry.first] = entry.second;
        replace["SelectElem"].SetBool(false);
        replace.Add(edited);
        // Unlike those of the read above, the broadcasts of the replace are kept and sent along
        // with the answer.
        std::vector<CFakeBroadcast> broadcasts;
        const CXmlContainer answer = protocol.Handle("ReplaceControlPage", CXmlContainer(replace), broadcasts);
        return Broadcasting(answer, broadcasts);
    };
    handlers["GetWebBackgroundImageFileList"]
        = [](const CFakePacket&) { return FileListReply(ImageRoot() / "backgrounds"); };
    handlers["GetWebControlImageFileList"] = [](const CFakePacket& request) {
        const std::string subfolder = request.data.GetValue().GetStdString();
        // An empty path is no directory, so a refused subfolder is answered with an empty list and
        // not with an error.
        if (!PlainSubfolder(subfolder))
            return FileListReply(fs::path());
        return FileListReply(ImageRoot() / "controls" / subfolder);
    };
    handlers["GetWebBackgroundImageFile"] = [](const CFakePacket& request) {
        return FileReply(ImageRoot() / "backgrounds", request.data.GetValue().GetStdString());
    };
    handlers["GetWebControlImageFile"] = [](const CFakePacket& request) {
        const CXmlDict& data = DictOf(request.data);
        const std::string subfolder = data.GetValue(CCString("Folder")).GetStdString();
        // The two parts are checked separately: the folder here, the name in FileReply, where it
        // may contain subfolders of its own.
        if (!PlainSubfolder(subfolder))
            return CFakeReply::String("");
        return FileReply(ImageRoot() / "controls" / subfolder, data.GetValue(CCString("Name")).GetStdString());
    };
    handlers["ShowWebBackgroundImagesFolder"] = [](const CFakePacket&) { return CFakeReply::Empty(); };
}

} // namespace fakeserver
