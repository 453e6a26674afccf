#pragma once

// The string table: every user-visible text of the client that is looked up by
// key (alert messages with their "_sub", "_button" and "_flags" companions,
// labels, menu texts, URLs). The texts come from two typed-XML string lists
// among the built-in resources, 'StrL' 128 and then 'StrL' 129; a key in both
// takes the text of 129.
//
// Filled once by the constructor and read-only afterwards, so any thread may
// look texts up.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstddef>
#include <cstdint>

class CXmlWriter;

inline constexpr char kStringListRootName[] = "StringList";
inline constexpr std::int16_t kStringListCoreResID = 128;
inline constexpr std::int16_t kStringListResID = 129;

class CStringMgr : public IXmlElem
{
public:
    // Reads both lists. A missing list throws "UnexpectedNullError"; a list
    // that does not parse throws the reader's "FileParseError", and so does
    // one whose root is not the dictionary "StringList".
    CStringMgr();
    ~CStringMgr() override;
    CStringMgr(const CStringMgr&) = delete;
    CStringMgr& operator=(const CStringMgr&) = delete;

    // The key's text; the empty text when no list holds the key.
    const CCString& GetString(const CCString& key) const;

    // Merges one list over the table; nothing for no bytes.
    void _ParseXml(const void* bytes, std::size_t length);

    const CXmlDict& GetTable() const { return mTable; }

    // IXmlElem: the root must be the dictionary "StringList".
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void StreamToXml(CXmlWriter& writer) const override;

private:
    CXmlDict mTable;
    CXmlDict mReadTarget;
};
