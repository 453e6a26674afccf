/*
 * Picks a canned reply by plain substring search on the script source and keeps no state between
 * calls. The error marker is looked for first and ends the reply early, so the Boolean searches
 * see only source without it.
 */
#include "tests/fakeserver/FakeConditions.h"

namespace fakeserver {

namespace {

const std::string kErrorMarker = "oops";

// Characters (not bytes) before the byte index of UTF-8 text.
std::int64_t CharactersBefore(const std::string& text, std::size_t index)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: in "é oops" the
    // marker is at byte 3 but character 2.
    std::int64_t count = 0;
    for (std::size_t i = 0; i < index && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

std::vector<std::string> CFakeConditions::GetMessageNames()
{
    return { "CompileScriptSource", "ExecuteScriptSource" };
}

CXmlDict CFakeConditions::Handle(const std::string& name, const CXmlContainer& data)
{
    const std::string source
        = data.IsDict() ? data.GetDict().GetValue(CCString("Source")).GetStdString() : std::string();
    CXmlDict reply(CCString("Data"));
    const std::size_t found = source.find(kErrorMarker);
    if (found != std::string::npos) {
        const std::int64_t start = CharactersBefore(source, found);
        reply["ErrorStr"].SetString(CCString("Expected expression but found unknown token \"oops\"."));
        reply["ErrorStartPos"].SetLong(start);
        // One past the last character; the marker is ASCII, so its byte size is also its character
        // count.
        reply["ErrorEndPos"].SetLong(start + static_cast<std::int64_t>(kErrorMarker.size()));
        return reply;
    }
    reply["ErrorStr"].SetString(CCString());
    if (name == "ExecuteScriptSource") {
        // Tested first, so a source holding both texts answers false, whichever comes earlier.
        if (source.find("return false") != std::string::npos)
            reply["BooleanReturn"].SetBool(false);
        else if (source.find("return true") != std::string::npos)
            reply["BooleanReturn"].SetBool(true);
    }
    return reply;
}

} // namespace fakeserver
