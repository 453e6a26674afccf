/*
 * Loads the two built-in string lists into one table at construction and answers key lookups from
 * it. This object is itself the XML root handler: the reader fills a scratch dictionary through
 * it, which is merged over the table only after the whole list has been read.
 */
#include "client/StringMgr.h"

#include "foundation/CCError.h"
#include "foundation/Resources.h"
#include "foundation/XmlText.h"

CStringMgr::CStringMgr()
    : mTable(kStringListRootName)
    , mReadTarget(kStringListRootName)
{
    for (const std::int16_t id : { kStringListCoreResID, kStringListResID }) {
        StResLoader list(kResTypeStringList, id);
        _ParseXml(list.GetData(), static_cast<std::size_t>(list.GetSize()));
    }
}

CStringMgr::~CStringMgr() = default;

void CStringMgr::_ParseXml(const void* bytes, std::size_t length)
{
    if (!bytes || length == 0)
        return;
    mReadTarget.Clear();
    try {
        CXmlReader reader(static_cast<const char*>(bytes), length);
        reader.Read(this);
    } catch (...) {
        // A list that fails halfway leaves nothing in the table or in the scratch dictionary.
        mReadTarget.Clear();
        throw;
    }
    mTable.Merge(mReadTarget);
    mReadTarget.Clear();
}

const CCString& CStringMgr::GetString(const CCString& key) const
{
    // A missing key reads as the shared empty value, whose text is empty.
    return mTable.Get(key).GetValue();
}

IXmlElem* CStringMgr::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    if (type != kXmlDict || name != CCString(kStringListRootName))
        ThrowError(kFileParseError);
    // The root's entries land in the scratch dictionary, not in the table.
    return &mReadTarget;
}

void CStringMgr::StreamToXml(CXmlWriter& writer) const
{
    mTable.StreamToXml(writer);
}
