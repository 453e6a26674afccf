/*
 * Keeps the common part of a list element (name, description, IDs, remote display flag, meta
 * props) and moves it between memory and XML. While reading, child elements and text gather in a
 * scratch dictionary; the closing tag hands a copy of it to SED, which fills the fields. Writing
 * goes the other way, through WriteElemDict. Three mode flags decide whether name, ID and folder
 * ID are in use: with a mode off, the getters and setters throw, and reading and writing skip the
 * key. CElemID is a lighter reference to an element, an ID and a name written under prefixed keys.
 */
#include "model/elements/ListElem.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "model/elements/ListElemWrapper.h"

#include <typeinfo>

namespace {

const CCString kKeyName("Name");
const CCString kKeyDescription("Description");
const CCString kKeyID("ID");
const CCString kKeyFolderID("FolderID");
const CCString kKeyDisplayInRemoteUI("DisplayInRemoteUI");
const CCString kKeyMetaProps("MetaProps");
const CCString kDataName("Data");

} // namespace

// ---- CElemID -------------------------------------------------------------------

CElemID::CElemID(std::uint64_t id)
    : mID(id)
{
}

CElemID::CElemID(const CCString& name)
    : mName(name)
{
}

CElemID::CElemID(const CListElemWrapper& wrapper)
    : mID(wrapper.GID())
    , mName(wrapper.GetName())
{
}

CElemID::~CElemID() = default;

const CElemID& CElemID::GetEmpty()
{
    // Allocated and not deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static const CElemID& empty = *new CElemID();
    return empty;
}

void CElemID::GetKeyNames(const CCString& prefix, CCString& idKey, CCString& nameKey)
{
    idKey = prefix + kKeyID;
    nameKey = prefix + kKeyName;
}

void CElemID::AddKeysToDict(CXmlDict& dict, const CCString& prefix) const
{
    // A zero ID or an empty name counts as not set and is left out. With prefix "Src", ID 7 and
    // name "Hall", the dictionary gets "SrcID" 7 and "SrcName" "Hall".
    if (mID != 0)
        dict[prefix + kKeyID].SetULong(mID);
    if (!mName.IsEmpty())
        dict[prefix + kKeyName].SetString(mName);
}

CXmlDict CElemID::ToXmlDict(const CCString& prefix) const
{
    CXmlDict dict(kDataName);
    AddKeysToDict(dict, prefix);
    return dict;
}

CXmlContainer CElemID::ToXmlContainer(const CCString& prefix) const
{
    return CXmlContainer(ToXmlDict(prefix));
}

// ---- CListElem -------------------------------------------------------------------

CListElem::CListElem(const CCString& tag, bool usesNameKeys, const CCString& name,
    const CCString& description, bool usesIDKeys, bool usesFolderIDs)
    : mReadDict(tag)
    , mTag(tag)
    , mName(name)
    , mDescription(description)
    , mUsesNameKeys(usesNameKeys)
    , mUsesIDKeys(usesIDKeys)
    , mUsesFolderIDs(usesFolderIDs)
    , mMetaProps(kKeyMetaProps)
{
}

CListElem::CListElem(const CListElem& other) = default;

CListElem::~CListElem() = default;

IXmlElem* CListElem::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    return mReadDict.StartChildElement(name, type, subtype, attributes);
}

void CListElem::EndElement(const CCString& name)
{
    if (name != mTag)
        ThrowError(kLowLevelBadParameterError);
    // Empty the scratch dictionary even when loading fails, so a failed read
    // leaves nothing behind for the next one.
    CXmlDict dict(mReadDict.Get());
    mReadDict.Clear();
    SED(dict);
}

// Nothing to take over here: StartChildElement had mReadDict make the child, and the fields are
// filled in EndElement.
void CListElem::EndChildElement(IXmlElem*) { }

void CListElem::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    mReadDict.AppendElementText(childName, text, length);
}

void CListElem::StreamToXml(CXmlWriter& writer) const
{
    writer.Write(CXmlContainer(WriteElemDict(kElemDictForm_Stream)));
}

std::unique_ptr<CListElem> CListElem::Clone() const
{
    return std::make_unique<CListElem>(*this);
}

void CListElem::_CheckCopyFromSource(const CListElem* source) const
{
    if (!source)
        ThrowError(kUnexpectedNullError, "copyFrom has NULL source");
    // Compares the dynamic types, so a source of a derived class is refused even though its
    // pointer converts.
    if (typeid(*source) != typeid(*this))
        ThrowError(kLowLevelBadParameterError,
            "copyFrom source and destination type mismatch (object may have changed classes)");
}

void CListElem::copyFrom(const CListElem* source)
{
    _CheckCopyFromSource(source);
    if (source != this)
        *this = *source;
}

void CListElem::ClearID()
{
    // Without ID keys this does nothing, where _CID throws, so it can be called on an element of
    // either mode.
    if (mUsesIDKeys)
        mID = 0;
}

void CListElem::Unshare()
{
    if (!mMetaProps.IsEmpty())
        mMetaProps.Get()._DetachChildren(false);
}

const CCString& CListElem::GetName() const
{
    if (!mUsesNameKeys)
        ThrowError(
            kLowLevelBadParameterError, "GetName(): list elem type not configured to use unique name keys");
    return mName;
}

void CListElem::SetName(const CCString& name)
{
    if (!mUsesNameKeys)
        ThrowError(
            kLowLevelBadParameterError, "SetName(): list elem type not configured to use unique name keys");
    mName = name;
}

std::uint64_t CListElem::GetFolderID() const
{
    if (!mUsesFolderIDs)
        ThrowError(kLowLevelBadParameterError, "GID(): list elem type not configured to use folder ID keys");
    return mFolderID;
}

void CListElem::SetFolderID(std::uint64_t id)
{
    if (!mUsesFolderIDs)
        ThrowError(kLowLevelBadParameterError, "GID(): list elem type not configured to use folder ID keys");
    mFolderID = id;
}

void CListElem::SetMetaProps(const CCString& key, const CXmlDict& dict)
{
    if (key.IsEmpty())
        ThrowError(kUnexpectedNullError, "null metaKey passed to SetMetaProps");
    // An empty dictionary means removal of the entry for key.
    if (dict.IsEmpty()) {
        if (!mMetaProps.IsEmpty())
            mMetaProps.Get().Remove(key);
        return;
    }
    // The entry is filed under the dictionary's own name, so a copy is renamed to key and the
    // caller's dictionary keeps its name.
    CXmlDict copy(dict);
    copy.SetName(key);
    mMetaProps.Get().Add(copy);
}

const CXmlDict& CListElem::GetMetaProps(const CCString& key) const
{
    if (key.IsEmpty())
        ThrowError(kUnexpectedNullError, "null metaKey passed to GetMetaProps");
    const CXmlContainer& entry = GetAllMetaProps().Get(key);
    // An entry that is not a dictionary gives the shared empty one, so callers need no null check.
    // Otherwise the reference points into this element's meta props; do not hold it across a
    // SetMetaProps call.
    return entry.IsDict() ? entry.GetDict() : CXmlDict::GetEmptyDict();
}

const CXmlDict& CListElem::GetAllMetaProps() const
{
    // Never changed, so every thread may read it.
    static const CXmlDict* const empty = new CXmlDict(kKeyMetaProps);
    const CXmlDict* metaProps = mMetaProps.Find();
    return metaProps ? *metaProps : *empty;
}

// The form argument has no effect here. With name keys on, the name is written even when empty;
// the other fields appear only when they differ from their defaults. Name "Hall", ID 7 and folder
// 0, with all modes on and nothing else set, give just "Name" and "ID".
CXmlDict CListElem::WriteElemDict(int) const
{
    CXmlDict dict(mTag);
    if (mUsesNameKeys)
        dict[kKeyName].SetString(mName);
    if (!mDescription.IsEmpty())
        dict[kKeyDescription].SetString(mDescription);
    if (mUsesIDKeys && mID != 0)
        dict[kKeyID].SetULong(mID);
    if (mUsesFolderIDs && mFolderID != 0)
        dict[kKeyFolderID].SetULong(mFolderID);
    if (!mDisplayInRemoteUI)
        dict[kKeyDisplayInRemoteUI].SetBool(false);
    if (!mMetaProps.IsEmpty())
        dict.Add(*mMetaProps.Find());
    return dict;
}

void CListElem::SED(const CXmlDict& dict)
{
    if (mUsesNameKeys) {
        // A name that is already set counts as loaded, also when it came from the constructor or
        // SetName, so load only into an element whose name is still empty.
        if (!mName.IsEmpty())
            ThrowError(kSingletonError, "CLE::SED() can only be called once");
        mName = dict.GetValue(kKeyName);
    }
    if (const CXmlContainer* value = dict.Find(kKeyDescription))
        mDescription = value->GetValue();
    // From here on an absent key leaves the field as it was, which fits WriteElemDict leaving out
    // defaults.
    if (mUsesIDKeys && dict.HasKey(kKeyID))
        mID = dict.Get(kKeyID).GetULong();
    if (mUsesFolderIDs && dict.HasKey(kKeyFolderID))
        mFolderID = dict.Get(kKeyFolderID).GetULong();
    if (const CXmlContainer* value = dict.Find(kKeyDisplayInRemoteUI))
        mDisplayInRemoteUI = value->GetBool();
    const CXmlContainer& metaProps = dict.Get(kKeyMetaProps);
    if (metaProps.IsDict()) {
        CXmlDict& mine = mMetaProps.Get();
        mine = metaProps.GetDict();
        // WriteElemDict adds this dictionary under its own name, so the name is set again after
        // the assignment.
        mine.SetName(kKeyMetaProps);
    }
}

std::uint64_t CListElem::GID() const
{
    if (!mUsesIDKeys)
        ThrowError(kLowLevelBadParameterError, "GID(): list elem type not configured to use unique ID keys");
    return mID;
}

void CListElem::SetID(std::uint64_t id)
{
    if (!mUsesIDKeys)
        ThrowError(kLowLevelBadParameterError, "_CID(): list elem type not configured to use unique ID keys");
    mID = id;
}

void CListElem::_CID()
{
    if (!mUsesIDKeys)
        ThrowError(kLowLevelBadParameterError, "_CID(): list elem type not configured to use unique ID keys");
    mID = 0;
}

// Call this before reading starts: EndElement accepts only mTag as the closing tag, and
// WriteElemDict names its dictionary after it.
void CListElem::_SetXmlTag(const CCString& tag)
{
    mReadDict.SetName(tag);
    mTag = tag;
}

// Switching a mode off does not clear the stored value; it only stops being written and reachable
// through its getter, and shows again when the mode returns.
void CListElem::_SetKeyModes(bool usesNameKeys, bool usesIDKeys, bool usesFolderIDs)
{
    mUsesNameKeys = usesNameKeys;
    mUsesIDKeys = usesIDKeys;
    mUsesFolderIDs = usesFolderIDs;
}

void CListElem::AddElemIDToDict(CXmlDict& dict) const
{
    // ID keys take precedence over name keys. An element with ID keys whose ID is still 0 adds
    // nothing, and its name is not used instead.
    if (mUsesIDKeys) {
        if (mID != 0)
            dict[kKeyID].SetULong(mID);
    } else if (mUsesNameKeys) {
        if (!mName.IsEmpty())
            dict[kKeyName].SetString(mName);
    } else {
        ThrowError(kInternalError, "elem must use unique IDs or name");
    }
}

CXmlContainer CListElem::ToElemIDContainer() const
{
    CXmlDict dict(kDataName);
    AddElemIDToDict(dict);
    return CXmlContainer(dict);
}
