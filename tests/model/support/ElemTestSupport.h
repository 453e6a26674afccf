#pragma once

// Small helpers of the element tests: the compact XML text of a dictionary,
// reading one element through the XML reader, and catching a CCError.

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/MemoryStream.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <optional>
#include <string>
#include <vector>

namespace elemtest {

inline std::string Text(const CXmlDict& dict)
{
    return CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
}

// What the element's own StreamToXml writes, compact.
inline std::string Streamed(const IXmlElem& elem)
{
    CMemoryStream stream(1024, 1024);
    {
        CXmlWriter writer(stream, false);
        writer.Write(elem);
    }
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

inline CXmlDict Parse(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text)).GetDict();
}

// Hands the document element of a text to one receiver, as a list does with
// each element it reads.
class CRootFor : public IXmlElem
{
public:
    explicit CRootFor(IXmlElem& target)
        : mTarget(target)
    {
    }
    IXmlElem* StartChildElement(
        const CCString&, TXmlValueType, TXmlBoolSubtype, const CXmlAttributeMap&) override
    {
        return &mTarget;
    }
    void StreamToXml(CXmlWriter&) const override { }

private:
    IXmlElem& mTarget;
};

inline void ReadInto(IXmlElem& target, const std::string& text)
{
    CRootFor root(target);
    CXmlReader reader(text.data(), text.size()); // reads the caller's bytes in place
    reader.Read(&root);
}

// The error fn throws, or nothing.
template <typename F> std::optional<CCError> ErrorOf(F fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error;
    }
    return std::nullopt;
}

// Records the local log lines while it exists (main thread tests only).
class CLogRecorder : public ILogSink
{
public:
    CLogRecorder()
        : mOverride(this)
    {
    }
    void Write(int type, const CCString& line) override { lines.push_back({ type, line.GetStdString() }); }

    std::vector<std::pair<int, std::string>> lines;

private:
    StLogSinkOverride mOverride;
};

} // namespace elemtest
