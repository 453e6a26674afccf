// Reads arbitrary bytes as typed XML. Whatever reads must write back, compact
// and pretty, and read again to the same tree; whatever fails must fail with
// the documented error kinds.

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <algorithm>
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

// The text in pieces of sizes taken from the text itself, as a packet arrives.
class CPieces : public IXmlTextSource
{
public:
    CPieces(const std::uint8_t* data, std::size_t size)
        : mData(data)
        , mSize(size)
    {
    }
    bool NextPiece(const char*& text, std::size_t& length) override
    {
        if (mAt >= mSize)
            return false;
        const std::size_t step = 1 + (mData[mAt] * 7u + mAt) % 61;
        length = std::min(step, mSize - mAt);
        text = reinterpret_cast<const char*>(mData) + mAt;
        mAt += length;
        return true;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

// Read in pieces: the same tree, or the same failure.
void CheckPiecewise(const std::uint8_t* data, std::size_t size, const CXmlContainer* whole)
{
    CXmlDict root(XmlStrElem());
    CPieces pieces(data, size);
    CXmlReader reader(pieces);
    try {
        reader.Read(&root, false);
    } catch (const CCError& error) {
        if (whole || error.GetKind() != CCString(kFileParseError))
            std::abort();
        return;
    }
    // A text without a document element reads, and fails only after.
    if (!whole) {
        if (root.GetSize() == 1)
            std::abort();
        return;
    }
    if (root.GetSize() != 1 || root.begin()->second != *whole)
        std::abort();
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
        CheckPiecewise(data, size, nullptr);
        return 0;
    }
    CheckPiecewise(data, size, &first);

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
