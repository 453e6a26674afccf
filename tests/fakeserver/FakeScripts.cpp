/*
 * Answers script requests by searching the source text for a few fixed words. The marker decides
 * between an error with its position and success; only a successful execution looks further, for a
 * return value. No state is kept between calls.
 */
#include "tests/fakeserver/FakeScripts.h"

namespace fakeserver {

namespace {

// Matched as plain text, so "whoops" or a comment holding it also counts.
const std::string kMarker = "oops";

// Characters before byte index in UTF-8 text (continuation bytes do not count).
std::int64_t CharactersBefore(const std::string& text, std::size_t index)
{
    // In "é oops" the marker starts at byte 3, but only 2 characters precede it.
    std::int64_t count = 0;
    for (std::size_t i = 0; i < index && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    return count;
}

} // namespace

std::vector<std::string> CFakeScripts::GetMessageNames()
{
    return { "CompileScriptSource", "ExecuteScriptSource" };
}

CXmlDict CFakeScripts::Handle(const std::string& name, const CXmlContainer& data)
{
    const std::string source
        = data.IsDict() ? data.GetDict().GetValue(CCString("Source")).GetStdString() : std::string();
    CXmlDict reply(CCString("Data"));
    if (name == "CompileScriptSource")
        reply["AttributedSource"].SetString(CCString("YnBsaXN0MDDUAQIDBAUGBwpYJHZlcnNpb24="));
    const std::size_t found = source.find(kMarker);
    if (found == std::string::npos) {
        reply["ErrorStr"].SetString(CCString());
        reply["ErrorStartPos"].SetLong(0);
        reply["ErrorEndPos"].SetLong(0);
        // What a condition script returns, when it says.
        if (name == "ExecuteScriptSource") {
            // Looked for first, so a source holding both returns answers false.
            if (source.find("return false") != std::string::npos)
                reply["BooleanReturn"].SetBool(false);
            else if (source.find("return true") != std::string::npos)
                reply["BooleanReturn"].SetBool(true);
        }
        return reply;
    }
    const std::int64_t start = CharactersBefore(source, found);
    reply["ErrorStr"].SetString(CCString("NameError: name 'oops' is not defined"));
    reply["ErrorStartPos"].SetLong(start);
    // The end is exclusive; the marker is ASCII, so its byte count equals its character count.
    reply["ErrorEndPos"].SetLong(start + static_cast<std::int64_t>(kMarker.size()));
    return reply;
}

} // namespace fakeserver
