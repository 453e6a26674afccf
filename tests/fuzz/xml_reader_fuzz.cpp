// Reads arbitrary bytes as typed XML. Whatever reads must write back, compact
// and pretty, and read again to the same tree; whatever fails must fail with
// the documented error kinds.

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class CQuietSink : public ILogSink
{
public:
    void Write(int, const CCString&) override { }
};

// True when some value text holds a byte the writer drops (controls other
// than TAB, LF, CR, and DEL); such a tree legitimately loses those bytes.
bool HoldsDroppedBytes(const CXmlContainer& value)
{
    if (value.IsDict()) {
        for (const auto& entry : value.GetDict())
            if (HoldsDroppedBytes(entry.second))
                return true;
        return false;
    }
    if (value.IsVector()) {
        for (const auto& item : value.GetVector())
            if (HoldsDroppedBytes(item))
                return true;
        return false;
    }
    for (unsigned char c : value.GetValue().GetStdString()) {
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CQuietSink sink;
    static ILogSink* const previous = SetLogSink(&sink);
    (void)previous;

    CXmlContainer first;
    try {
        first = CXmlReader::ReadContainer(reinterpret_cast<const char*>(data), size);
    } catch (const CCError& error) {
        if (error.GetKind() != CCString(kFileParseError))
            std::abort();
        return 0;
    }

    CCString compact;
    try {
        compact = CXmlWriter::ToText(first);
    } catch (const CCError& error) {
        // Only untyped values (no type attribute) refuse to be written.
        if (error.GetKind() != CCString(kInternalError))
            std::abort();
        return 0;
    }

    // Anything we wrote must read again; an exception here ends the run.
    const CXmlContainer second = CXmlReader::ReadContainer(compact);
    if (second != first && !HoldsDroppedBytes(first))
        std::abort();
    if (CXmlWriter::ToText(second) != compact)
        std::abort();

    const CCString pretty = CXmlWriter::ToText(second, true, true);
    if (CXmlReader::ReadContainer(pretty) != second)
        std::abort();
    return 0;
}
