/*
 * Implements a copy-on-write tree of XML elements. A CXmlContainer is a handle holding a value
 * type and a counted pointer to a node, which is a plain text node, a CXmlDict with entries sorted
 * by key, or a CXmlVector. Copying a handle shares the node, and a change through a handle first
 * detaches it, cloning one level while the children stay shared. Node names are checked against
 * the XML naming rules and, where possible, interned in a process-wide table that is read without
 * a lock. CXmlTreeBin takes finished trees from their owners and deletes them later, on whichever
 * thread calls Empty.
 */
#include "foundation/Xml.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

namespace {

// Made once and never destroyed, so they stay usable from static destructors.
const CCString& SharedText(const char* text)
{
    return *new CCString(text);
}

// The range test relies on kXmlString to kXmlBool standing together in the enum: a new enumerator
// placed between them would count as atomic here.
bool IsAtomicOrEmptyType(TXmlValueType type)
{
    return type == kXmlEmpty || (type >= kXmlString && type <= kXmlBool);
}

const char* TypeWord(TXmlValueType type)
{
    switch (type) {
    case kXmlEmpty:
        return "empty";
    case kXmlDict:
        return "dict";
    case kXmlVector:
        return "vector";
    case kXmlString:
        return "string";
    case kXmlInteger:
        return "integer";
    case kXmlReal:
        return "real";
    case kXmlBool:
        return "bool";
    default:
        return "untyped";
    }
}

void CheckNodeName(const CCString& name)
{
    if (!name.IsValidXmlName())
        ThrowError(kLowLevelBadParameterError,
            CCString("illegal XML tag name character in \"") + name + CCString("\""));
}

void CheckRename(const CCString& name)
{
    if (!name.IsValidXmlName())
        ThrowError(kLowLevelBadParameterError,
            CCString("illegal character in XML tag name or value: \"") + name + CCString("\""));
}

// The interned element names: an open-addressed table that is read without a
// lock and only grows, under one. Bounded, so that a peer sending ever new
// names cannot grow it without end; later names are each node's own.
constexpr std::size_t kNameSlots = 8192;
// Half the slots stay null, so a probe for an unknown name soon meets a null slot and stops
// instead of walking the whole table.
constexpr std::size_t kMaxNames = kNameSlots / 2;
constexpr std::size_t kMaxNameLength = 64;

struct SNameTable
{
    // A slot goes from null to a name once and is not changed again. That is why lookups need no
    // lock, why a null slot proves a name absent, and why a _CXmlName can hold the bare pointer
    // for as long as it likes.
    std::atomic<const CCString*> slots[kNameSlots] {};
    std::mutex lock;
    std::size_t count = 0; // guarded by lock
};

SNameTable& NameTable()
{
    static SNameTable& table = *new SNameTable;
    return table;
}

// The interned copy of the name, or null.
const CCString* InternName(const CCString& name)
{
    // Null is also the answer for an invalid name and for a new name once the table holds
    // kMaxNames. Callers must then keep a copy of their own and check the name themselves.
    if (name.GetLength() > kMaxNameLength)
        return nullptr;
    const std::string_view key(name.GetBytes(), name.GetLength());
    SNameTable& table = NameTable();
    // Linear probing from the hash, wrapping at the end: a start of 8190 tries slots 8190, 8191,
    // 0, 1 and so on.
    const std::size_t start = std::hash<std::string_view>()(key) % kNameSlots;
    const auto find = [&](bool& full) -> const CCString* {
        full = true;
        for (std::size_t i = 0; i < kNameSlots; ++i) {
            // Acquire pairs with the release store below, so a thread that sees the pointer also
            // sees the finished string behind it.
            const CCString* text = table.slots[(start + i) % kNameSlots].load(std::memory_order_acquire);
            if (!text) {
                full = false;
                return nullptr;
            }
            if (text->GetStdString() == key)
                return text;
        }
        return nullptr;
    };
    bool full;
    // The lookup comes before the validity check because a hit needs none: a name gets into the
    // table only after passing it.
    if (const CCString* text = find(full))
        return text;
    if (full || !name.IsValidXmlName())
        return nullptr;
    std::lock_guard<std::mutex> hold(table.lock);
    // Another thread may have added it meanwhile.
    if (const CCString* text = find(full))
        return text;
    if (table.count >= kMaxNames)
        return nullptr;
    for (std::size_t i = 0; i < kNameSlots; ++i) {
        std::atomic<const CCString*>& slot = table.slots[(start + i) % kNameSlots];
        // Relaxed is enough here, since slots are written only under the lock this thread holds,
        // and the pointer is just tested for null.
        if (!slot.load(std::memory_order_relaxed)) {
            // The string is built completely before the store below makes it visible to lookups
            // that run without the lock.
            const CCString* text = new CCString(name);
            slot.store(text, std::memory_order_release);
            ++table.count;
            return text;
        }
    }
    return nullptr;
}

CCString Indent(int indent)
{
    CCString text;
    text.AppendSpaces(5 * indent);
    return text;
}

} // namespace

const CCString& XmlStrElem()
{
    static const CCString& text = SharedText("Elem");
    return text;
}

const CCString& XmlStrItem()
{
    static const CCString& text = SharedText("Item");
    return text;
}

const CCString& XmlStrName()
{
    static const CCString& text = SharedText("Name");
    return text;
}

const CCString& XmlStrID()
{
    static const CCString& text = SharedText("ID");
    return text;
}

const CCString& XmlStrClass()
{
    static const CCString& text = SharedText("Class");
    return text;
}

const CCString& XmlStrIdList()
{
    static const CCString& text = SharedText("IdList");
    return text;
}

// ---- CXmlAttributeMap ------------------------------------------------------

CXmlAttributeMap::CXmlAttributeMap(const char* const* pairs)
    : mPairs(pairs)
{
    // The array alternates names and values and ends at the first pair with a null in it. For
    // {"a", "1", "b", "2", null} the loop stops at index 4 with mCount at 2. The pointers are
    // kept, not copied, so the array has to outlive the map.
    if (pairs) {
        while (pairs[2 * mCount] && pairs[2 * mCount + 1])
            ++mCount;
    }
}

const char* CXmlAttributeMap::Find(const char* name) const
{
    for (std::size_t i = 0; i < mCount; ++i) {
        if (std::strcmp(mPairs[2 * i], name) == 0)
            return mPairs[2 * i + 1];
    }
    return nullptr;
}

// A missing attribute gives an empty string, just like one whose value is empty. Use Find, which
// returns null for a missing one, where the difference matters.
CCString CXmlAttributeMap::Get(const CCString& name) const
{
    const char* value = Find(name.GetCString());
    return value ? CCString(value) : CCString();
}

std::map<CCString, CCString> CXmlAttributeMap::ToMap() const
{
    std::map<CCString, CCString> map;
    // emplace ignores a key that is already there, so the first of duplicate attributes wins, as
    // it does in Find.
    for (std::size_t i = 0; i < mCount; ++i)
        map.emplace(CCString(GetNameAt(i)), CCString(GetValueAt(i)));
    return map;
}

// ---- IXmlElem --------------------------------------------------------------

IXmlElem::~IXmlElem() = default;

void IXmlElem::EndElement(const CCString& name) { }

void IXmlElem::EndChildElement(IXmlElem* child) { }

void IXmlElem::AppendElementText(const CCString& childName, const char* text, std::size_t length) { }

// ---- _CXmlName -------------------------------------------------------------

std::uintptr_t _CXmlName::_Make(const CCString& name)
{
    if (const CCString* interned = InternName(name))
        return reinterpret_cast<std::uintptr_t>(interned);
    // The name could not be interned, so the node gets its own heap copy. The kOwned mark is
    // stored in the pointer's own bits and tells the destructor to delete the string; interned
    // pointers go without it.
    return reinterpret_cast<std::uintptr_t>(new CCString(name)) | kOwned;
}

_CXmlName::_CXmlName(const CCString& name)
    : mBits(_Make(name))
{
}

// An interned name is copied as a bare pointer. An owned one goes through _Make again, because two
// objects holding the same owned pointer would both delete it.
_CXmlName::_CXmlName(const _CXmlName& other)
    : mBits(other.IsInterned() ? other.mBits : _Make(other.Get()))
{
}

_CXmlName::_CXmlName(_CXmlName&& other) noexcept
    : mBits(other.mBits)
{
    // The source is left with an unmarked pointer to the common empty string, so its destructor
    // deletes nothing and Get still works on it.
    other.mBits = reinterpret_cast<std::uintptr_t>(&CCString::EmptyString());
}

_CXmlName& _CXmlName::operator=(const _CXmlName& other)
{
    // The copy is made before this name is touched. The move assignment then swaps it in, and the
    // temporary frees the old name.
    if (this != &other)
        *this = _CXmlName(other);
    return *this;
}

_CXmlName& _CXmlName::operator=(_CXmlName&& other) noexcept
{
    // The old name is not freed here: it passes to the other object and goes when that one is
    // destroyed.
    std::swap(mBits, other.mBits);
    return *this;
}

_CXmlName::~_CXmlName()
{
    if (!IsInterned())
        delete &Get();
}

// ---- _CXmlBase -------------------------------------------------------------

// Only valid names are interned: those need no check.
_CXmlBase::_CXmlBase(const CCString& name)
    : mName(name)
{
    if (!mName.IsInterned())
        CheckNodeName(name);
}

_CXmlBase::_CXmlBase(const CCString& name, const CCString& value)
    : mName(name)
    , mValue(value)
{
    if (!mName.IsInterned())
        CheckNodeName(name);
}

// The use count belongs to the handles of a node, never to a copy.
_CXmlBase::_CXmlBase(const _CXmlBase& other)
    : IXmlElem(other)
    , mName(other.mName)
    , mValue(other.mValue)
{
}

// The use count is left alone on purpose: the handles pointing at this node still point at it
// after its content has changed.
_CXmlBase& _CXmlBase::operator=(const _CXmlBase& other)
{
    mName = other.mName;
    mValue = other.mValue;
    return *this;
}

_CXmlBase::~_CXmlBase() = default;

void _CXmlBase::SetName(const CCString& name)
{
    // Checked before the assignment, so a rejected name leaves the node with its old one.
    CheckRename(name);
    mName = _CXmlName(name);
}

void _CXmlBase::SetBoolValue(bool value, TXmlBoolSubtype subtype)
{
    switch (subtype) {
    case kXmlBoolOnOff:
        mValue = CCString::FromBoolOnOff(value);
        break;
    case kXmlBoolYesNo:
        mValue = CCString::FromBoolYesNo(value);
        break;
    case kXmlBoolOneZero:
        mValue = CCString::FromBoolOneZero(value);
        break;
    // kXmlBoolCustom has no spelling of its own here and is written as true/false.
    default:
        mValue = CCString::FromBoolTrueFalse(value);
        break;
    }
}

// Adds a piece of text to the value, so a value may arrive in several calls. The length decides
// how much is read; with length 0 the pointer is not looked at.
void _CXmlBase::_AppendValue(const char* text, std::size_t length)
{
    if (length == 0)
        return;
    if (mValue.IsEmpty())
        mValue.Assign(text, length);
    else
        mValue.Append(text, length);
}

_CXmlBase* _CXmlBase::_Clone() const
{
    return new _CXmlBase(*this);
}

void _CXmlBase::_DetachChildren(bool force) { }

void _CXmlBase::_ReleaseSharedChildren() { }

// The node does not know its own type, so the container passes in type and subtype. An integer
// node "Size" with value 12 at indent 1 gives five spaces and then "Size : 12 (integer)". An empty
// one ends in "None (empty)", and a type without a label shows just the value.
CCString _CXmlBase::Describe(TXmlValueType type, TXmlBoolSubtype subtype, int indent) const
{
    CCString text = Indent(indent);
    text.Append(mName.Get());
    text.Append(" : ");
    if (type == kXmlEmpty) {
        text.Append("None (empty)");
        return text;
    }
    text.Append(mValue);
    const char* label = nullptr;
    switch (type) {
    case kXmlString:
        label = "(string)";
        break;
    case kXmlInteger:
        label = "(integer)";
        break;
    case kXmlReal:
        label = "(real)";
        break;
    case kXmlBool:
        switch (subtype) {
        case kXmlBoolOnOff:
            label = "(on/off bool)";
            break;
        case kXmlBoolYesNo:
            label = "(yes/no bool)";
            break;
        case kXmlBoolOneZero:
            label = "(one/zero bool)";
            break;
        case kXmlBoolCustom:
            label = "(custom bool)";
            break;
        default:
            label = "(bool)";
            break;
        }
        break;
    default:
        break;
    }
    if (label) {
        text.Append(" ");
        text.Append(label);
    }
    return text;
}

// ---- CXmlContainer ---------------------------------------------------------

CXmlContainer::CXmlContainer()
    : mNode(new _CXmlBase(XmlStrElem()))
    , mType(kXmlEmpty)
    , mSubtype(kXmlBoolTrueFalse)
    , mAlwaysCopy(false)
{
}

// Builds the shared empty container. The mAlwaysCopy flag makes every copy taken from it clone the
// node instead of sharing it.
CXmlContainer::CXmlContainer(_EmptyTag)
    : CXmlContainer()
{
    mAlwaysCopy = true;
}

CXmlContainer::CXmlContainer(
    TXmlValueType type, const CCString& name, const CCString& value, TXmlBoolSubtype subtype)
    : mNode(nullptr)
    , mType(type)
    , mSubtype(subtype)
    , mAlwaysCopy(false)
{
    // The node class has to match mType, because GetDict, GetVector and operator== cast on the
    // strength of mType alone. Dict and vector nodes start without children and ignore the value
    // argument; the default case ignores it too.
    switch (type) {
    case kXmlDict:
        mNode = new CXmlDict(name);
        break;
    case kXmlVector:
        mNode = new CXmlVector(name);
        break;
    case kXmlString:
    case kXmlInteger:
    case kXmlReal:
    case kXmlBool:
        mNode = new _CXmlBase(name, value);
        break;
    default:
        mNode = new _CXmlBase(name);
        break;
    }
}

// Copies the dictionary into a new node; its children are shared with the original until one side
// detaches them. An empty name keeps the dictionary's own name.
CXmlContainer::CXmlContainer(const CXmlDict& dict, const CCString& name)
    : mNode(nullptr)
    , mType(kXmlDict)
    , mSubtype(kXmlBoolTrueFalse)
    , mAlwaysCopy(false)
{
    // Checked before the node is allocated: if this constructor throws, the destructor does not
    // run and nothing would delete the node.
    if (!name.IsEmpty())
        CheckRename(name);
    CXmlDict* node = new CXmlDict(dict);
    if (!name.IsEmpty())
        node->mName = _CXmlName(name);
    mNode = node;
}

CXmlContainer::CXmlContainer(const CXmlVector& vector, const CCString& name)
    : mNode(nullptr)
    , mType(kXmlVector)
    , mSubtype(kXmlBoolTrueFalse)
    , mAlwaysCopy(false)
{
    if (!name.IsEmpty())
        CheckRename(name);
    CXmlVector* node = new CXmlVector(vector);
    if (!name.IsEmpty())
        node->mName = _CXmlName(name);
    mNode = node;
}

// The new handle is an ordinary one even when the source is marked mAlwaysCopy, so copies of the
// copy share their node as usual.
CXmlContainer::CXmlContainer(const CXmlContainer& other)
    : mNode(other.mNode)
    , mType(other.mType)
    , mSubtype(other.mSubtype)
    , mAlwaysCopy(false)
{
    if (other.mAlwaysCopy) {
        // The shared source is used by every thread: never touch its count.
        mNode = other.mNode->_Clone();
        mNode->_DetachChildren(true);
    } else {
        ++mNode->mUseCount;
    }
}

CXmlContainer& CXmlContainer::operator=(const CXmlContainer& other)
{
    if (this == &other)
        return *this;
    // `other` may live inside the node released below (a child assigned to its
    // own holder): take everything from it first.
    _CXmlBase* node;
    if (other.mAlwaysCopy) {
        node = other.mNode->_Clone();
        node->_DetachChildren(true);
    } else {
        node = other.mNode;
        // Raised before _Release, so when both handles already share the node its count cannot
        // drop to zero in between.
        ++node->mUseCount;
    }
    const TXmlValueType type = other.mType;
    const TXmlBoolSubtype subtype = other.mSubtype;
    _Release();
    mNode = node;
    mType = type;
    mSubtype = subtype;
    return *this;
}

CXmlContainer::~CXmlContainer()
{
    _Release();
}

// Gives up this handle's share and deletes the node with the last one. A null node is allowed,
// since Put and _ReleaseSharedChildren leave such handles behind for the destructor.
void CXmlContainer::_Release()
{
    if (mNode && --mNode->mUseCount == 0)
        delete mNode;
    mNode = nullptr;
}

const CXmlContainer& CXmlContainer::GetEmptyContainer()
{
    static const CXmlContainer& empty = *new CXmlContainer(_EmptyTag());
    return empty;
}

// The copy-on-write step: gives this handle a node that no other handle holds. A node held once is
// kept unless force is set. The clone is shallow, so its children are shared with the old node and
// must be detached in turn before they are changed.
void CXmlContainer::_Detach(bool force)
{
    if (!mNode || (!force && mNode->mUseCount == 1))
        return;
    // Cloned before the old node is released, so a failing allocation leaves the handle as it was.
    _CXmlBase* copy = mNode->_Clone();
    _Release();
    mNode = copy;
}

void CXmlContainer::Swap(CXmlContainer& other) noexcept
{
    std::swap(mNode, other.mNode);
    std::swap(mType, other.mType);
    std::swap(mSubtype, other.mSubtype);
    std::swap(mAlwaysCopy, other.mAlwaysCopy);
}

// Detaches the whole tree, so that afterwards no node in it is shared with another handle. Without
// force, nodes held once are kept; with force, each level is copied as well, which is why the flag
// is passed down.
void CXmlContainer::DetachDeep(bool force)
{
    _Detach(force);
    mNode->_DetachChildren(force);
}

const CXmlDict& CXmlContainer::GetDict() const
{
    if (mType != kXmlDict)
        ThrowError(kLowLevelBadParameterError,
            CCString("element \"") + mNode->mName.Get() + CCString("\" is ") + CCString(TypeWord(mType))
                + CCString(", not a dict"));
    return *static_cast<const CXmlDict*>(mNode);
}

// The const overload does the type check; the detach then keeps changes away from other handles.
// It happens only at this call: if the container is copied afterwards, writes through a reference
// obtained earlier reach both copies, so fetch the reference again after copying.
CXmlDict& CXmlContainer::GetDict()
{
    static_cast<const CXmlContainer*>(this)->GetDict();
    _Detach(false);
    return *static_cast<CXmlDict*>(mNode);
}

const CXmlVector& CXmlContainer::GetVector() const
{
    if (mType != kXmlVector)
        ThrowError(kLowLevelBadParameterError,
            CCString("element \"") + mNode->mName.Get() + CCString("\" is ") + CCString(TypeWord(mType))
                + CCString(", not a vector"));
    return *static_cast<const CXmlVector*>(mNode);
}

CXmlVector& CXmlContainer::GetVector()
{
    static_cast<const CXmlContainer*>(this)->GetVector();
    _Detach(false);
    return *static_cast<CXmlVector*>(mNode);
}

// Common start of the atomic setters: gets a node of its own, then refuses dicts, vectors and
// untyped elements. Because of this check, a setter cannot turn a CXmlDict node into one marked as
// a string, so mType keeps matching the node class.
void CXmlContainer::_PrepareAtomicSet()
{
    _Detach(false);
    if (!IsAtomicOrEmptyType(mType))
        ThrowError(kInternalError, "OverrideAtomicValueType: wrong old value type (expected atomic)");
}

void CXmlContainer::SetString(const CCString& text)
{
    _PrepareAtomicSet();
    mNode->mValue = text;
    mType = kXmlString;
    mSubtype = kXmlBoolTrueFalse;
}

void CXmlContainer::SetLong(std::int64_t value)
{
    _PrepareAtomicSet();
    mNode->mValue = CCString(static_cast<long long>(value));
    mType = kXmlInteger;
    mSubtype = kXmlBoolTrueFalse;
}

void CXmlContainer::SetShort(std::int16_t value)
{
    // Widening to 64 bits keeps the value exact, so the text and type are the same as from
    // SetLong.
    SetLong(value);
}

void CXmlContainer::SetUShort(std::uint16_t value)
{
    SetLong(value);
}

void CXmlContainer::SetULong(std::uint64_t value)
{
    _PrepareAtomicSet();
    mNode->mValue = CCString(static_cast<unsigned long long>(value));
    mType = kXmlInteger;
    mSubtype = kXmlBoolTrueFalse;
}

void CXmlContainer::SetDouble(double value, int places)
{
    _PrepareAtomicSet();
    mNode->mValue = CCString(value, places);
    mType = kXmlReal;
    mSubtype = kXmlBoolTrueFalse;
}

// The subtype is kept next to the text and takes part in operator==, so a "yes" set as yes/no
// differs from a plain string "yes".
void CXmlContainer::SetBool(bool value, TXmlBoolSubtype subtype)
{
    _PrepareAtomicSet();
    mNode->SetBoolValue(value, subtype);
    mType = kXmlBool;
    mSubtype = subtype;
}

// There is no pair type: the two numbers are stored as text and the element becomes a string, as
// it does in SetRgbColor.
void CXmlContainer::SetLongPair(std::int64_t first, std::int64_t second)
{
    _PrepareAtomicSet();
    mNode->mValue = CCString::FromLongPair(first, second);
    mType = kXmlString;
    mSubtype = kXmlBoolTrueFalse;
}

void CXmlContainer::SetRgbColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    _PrepareAtomicSet();
    mNode->mValue = CCString::FromRgbColor(red, green, blue);
    mType = kXmlString;
    mSubtype = kXmlBoolTrueFalse;
}

void CXmlContainer::SetName(const CCString& name)
{
    _Detach(false);
    mNode->SetName(name);
}

// Type and subtype are compared first, which also makes the casts below valid for both sides.
// Atomic values are compared as text, not as numbers: reals written "1.5" and "1.50" are
// different.
bool operator==(const CXmlContainer& a, const CXmlContainer& b)
{
    if (a.mType != b.mType || a.mSubtype != b.mSubtype)
        return false;
    if (a.mNode == b.mNode)
        return true;
    switch (a.mType) {
    case kXmlDict:
        return static_cast<const CXmlDict*>(a.mNode)->IsEqual(*static_cast<const CXmlDict*>(b.mNode));
    case kXmlVector:
        return static_cast<const CXmlVector*>(a.mNode)->IsEqual(*static_cast<const CXmlVector*>(b.mNode));
    default:
        return a.GetName() == b.GetName() && a.GetValue() == b.GetValue();
    }
}

// ---- CXmlDict --------------------------------------------------------------

CXmlDict::CXmlDict(const CCString& name)
    : _CXmlBase(name)
{
}

CXmlDict::CXmlDict(const CXmlDict& other)
    : _CXmlBase(other)
    , mEntries(other.mEntries)
    , mUnsorted(other.mUnsorted)
{
}

CXmlDict& CXmlDict::operator=(const CXmlDict& other)
{
    if (this != &other) {
        // other may live inside one of the entries replaced here: copy first.
        TEntries entries(other.mEntries);
        const bool unsorted = other.mUnsorted;
        _CXmlBase::operator=(other);
        mEntries.swap(entries);
        mUnsorted = unsorted;
        _ForgetTextEntry();
    }
    return *this;
}

CXmlDict::~CXmlDict() = default;

const CXmlDict& CXmlDict::GetEmptyDict()
{
    static const CXmlDict& empty = *new CXmlDict(CCString("Data"));
    return empty;
}

_CXmlBase* CXmlDict::_Clone() const
{
    return new CXmlDict(*this);
}

namespace {

bool EntryBefore(const CXmlDictEntry& entry, const CCString& key)
{
    return entry.first < key;
}

} // namespace

// Binary search, which needs entries in key order without duplicates. That holds whenever
// mUnsorted is false, and _Settle restores it.
CXmlDict::const_iterator CXmlDict::_Find(const CCString& key) const
{
    if (mUnsorted) {
        // Only while the reader fills the dictionary: the last of equal keys
        // is the one that counts.
        for (auto it = mEntries.end(); it != mEntries.begin();) {
            --it;
            if (it->first == key)
                return it;
        }
        return mEntries.end();
    }
    auto it = std::lower_bound(mEntries.begin(), mEntries.end(), key, EntryBefore);
    return it != mEntries.end() && it->first == key ? it : mEntries.end();
}

// Returns the entry for the key, adding an empty one at its sorted place if there is none.
// Settling comes first because the binary search and the insertion point both depend on the order.
// An insertion can invalidate iterators and references to other entries.
CXmlDict::iterator CXmlDict::_FindOrInsert(const CCString& key, bool& inserted)
{
    _Settle();
    auto it = std::lower_bound(mEntries.begin(), mEntries.end(), key, EntryBefore);
    inserted = it == mEntries.end() || it->first != key;
    if (inserted) {
        // Tested before inserting, so a bad key leaves nothing behind.
        CheckRename(key);
        _ForgetTextEntry();
        it = mEntries.emplace(it, key, kXmlEmpty, kXmlBoolTrueFalse);
    }
    return it;
}

// Brings the entries into key order and drops duplicates. The functions that insert, remove or
// reorder entries call _ForgetTextEntry, and a new one has to do the same.
void CXmlDict::_Settle()
{
    if (!mUnsorted)
        return;
    _ForgetTextEntry();
    // The sort must be stable, or the last of equal keys would no longer be the last one read.
    // Entries b=1, a=2, b=3 become a=2, b=1, b=3; the loop below skips b=1 because its successor
    // has the same key, moves b=3 into its place and leaves a=2, b=3.
    std::stable_sort(mEntries.begin(), mEntries.end(),
        [](const CXmlDictEntry& a, const CXmlDictEntry& b) { return a.first < b.first; });
    // Of equal keys the last one read stays.
    auto kept = mEntries.begin();
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
        const auto next = it + 1;
        if (next != mEntries.end() && next->first == it->first)
            continue;
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    mEntries.erase(kept, mEntries.end());
    mUnsorted = false;
}

// A missing key gives the shared empty container, not an error. Use Find to tell a missing entry
// from an empty one.
const CXmlContainer& CXmlDict::Get(const CCString& key) const
{
    auto it = _Find(key);
    return it != mEntries.end() ? it->second : CXmlContainer::GetEmptyContainer();
}

const CXmlContainer* CXmlDict::Find(const CCString& key) const
{
    auto it = _Find(key);
    return it != mEntries.end() ? &it->second : nullptr;
}

// Finds or creates the entry for writing. The reference points into mEntries, so adding or
// removing other keys can invalidate it.
CXmlContainer& CXmlDict::operator[](const CCString& key)
{
    bool inserted;
    auto it = _FindOrInsert(key, inserted);
    if (inserted)
        return it->second;
    CXmlContainer& entry = it->second;
    // An entry assigned from another container shares that container's node and name. After d["a"]
    // = x with x named "b", the next d["a"] renames the node to "a"; the detach comes first so
    // that x keeps its name.
    entry._Detach(false);
    if (entry.mNode->mName.Get() != key) {
        CheckRename(key);
        entry.mNode->mName = _CXmlName(key);
    }
    return entry;
}

std::uint64_t CXmlDict::GetULong(const CCString& key, std::uint64_t defaultValue) const
{
    auto it = _Find(key);
    return it != mEntries.end() ? it->second.GetULong() : defaultValue;
}

std::uint16_t CXmlDict::GetUShort(const CCString& key, std::uint16_t defaultValue) const
{
    auto it = _Find(key);
    return it != mEntries.end() ? it->second.GetUShort() : defaultValue;
}

bool CXmlDict::GetBool(const CCString& key, bool defaultValue) const
{
    auto it = _Find(key);
    return it != mEntries.end() ? it->second.GetBool() : defaultValue;
}

void CXmlDict::Add(const CXmlDict& dict)
{
    _Add(CXmlContainer(dict));
}

void CXmlDict::Add(const CXmlVector& vector)
{
    _Add(CXmlContainer(vector));
}

// The entry is filed under its own element name and replaces whatever was stored there.
void CXmlDict::_Add(const CXmlContainer& entry)
{
    bool inserted;
    _FindOrInsert(entry.GetName(), inserted)->second = entry;
}

void CXmlDict::Merge(const CXmlDict& other)
{
    if (&other == this)
        return;
    if (other.mUnsorted) {
        // The other dictionary is const and cannot be settled in place, so a sorted copy is merged
        // instead.
        CXmlDict sorted(other);
        sorted._Settle();
        Merge(sorted);
        return;
    }
    _Settle();
    // One pass over both, not an insert per entry: merging a large table
    // into another costs their sizes, not their product.
    TEntries merged;
    merged.reserve(mEntries.size() + other.mEntries.size());
    auto mine = mEntries.begin();
    auto theirs = other.mEntries.begin();
    // Takes the smaller key each time; on equal keys the entry of the other dictionary wins and
    // ours is skipped. Merging a=9, b=3 into a=1, c=2 gives a=9, b=3, c=2. The name and value of
    // this dictionary stay as they are.
    while (mine != mEntries.end() || theirs != other.mEntries.end()) {
        if (theirs == other.mEntries.end() || (mine != mEntries.end() && mine->first < theirs->first)) {
            merged.push_back(std::move(*mine++));
            continue;
        }
        if (mine != mEntries.end() && mine->first == theirs->first)
            ++mine;
        merged.push_back(*theirs++);
    }
    // `other` may live inside an entry replaced here: it is read to the end
    // before the old entries go.
    mEntries.swap(merged);
    _ForgetTextEntry();
}

void CXmlDict::Remove(const CCString& key)
{
    _Settle();
    auto it = _Find(key);
    if (it == mEntries.end())
        return;
    _ForgetTextEntry();
    mEntries.erase(it);
}

void CXmlDict::Clear()
{
    mEntries.clear();
    mUnsorted = false;
    _ForgetTextEntry();
}

// Walks the keys in stored order: start with an empty key and pass each result back in. With keys
// "a" and "b" the calls yield "a", "b", then false with the key emptied. A key that is not found
// also ends the walk, so do not remove the current key before asking for the next.
bool CXmlDict::GetNextKey(CCString& key) const
{
    TEntries::const_iterator it;
    if (key.IsEmpty()) {
        it = mEntries.begin();
    } else {
        it = _Find(key);
        if (it != mEntries.end())
            ++it;
    }
    if (it == mEntries.end()) {
        key = CCString();
        return false;
    }
    key = it->first;
    return true;
}

bool CXmlDict::IsEqual(const CXmlDict& other) const
{
    if (this == &other)
        return true;
    if (mName.Get() != other.mName.Get() || mValue != other.mValue
        || mEntries.size() != other.mEntries.size())
        return false;
    // Entries are compared position by position, which relies on both dictionaries being in key
    // order.
    for (auto a = mEntries.begin(), b = other.mEntries.begin(); a != mEntries.end(); ++a, ++b) {
        if (a->first != b->first || a->second != b->second)
            return false;
    }
    return true;
}

void CXmlDict::_DetachChildren(bool force)
{
    for (auto& entry : mEntries) {
        entry.second._Detach(force);
        entry.second.mNode->_DetachChildren(force);
    }
}

CCString CXmlDict::Describe(TXmlValueType type, TXmlBoolSubtype subtype, int indent) const
{
    CCString text = Indent(indent);
    text.Append(mName.Get());
    text.Append(" : (dict)");
    for (const auto& entry : mEntries) {
        text.Append("\n");
        text.Append(entry.second.Describe(indent + 1));
    }
    return text;
}

void CXmlDict::LogContents(bool debugOnly, TXmlValueType type, int indent) const
{
    const CCString text = Describe(type, kXmlBoolTrueFalse, indent);
    if (debugOnly)
        LogDebug(text);
    else
        LogMessage(text);
}

// ---- CXmlVector ------------------------------------------------------------

CXmlVector::CXmlVector(const CCString& name)
    : _CXmlBase(name)
{
}

CXmlVector::CXmlVector(const CXmlVector& other)
    : _CXmlBase(other)
    , mItems(other.mItems)
{
}

CXmlVector& CXmlVector::operator=(const CXmlVector& other)
{
    if (this != &other) {
        // other may live inside one of the items replaced here: copy first.
        TItems items(other.mItems);
        _CXmlBase::operator=(other);
        mItems.swap(items);
    }
    return *this;
}

CXmlVector::~CXmlVector() = default;

const CXmlVector& CXmlVector::GetEmptyVector()
{
    static const CXmlVector& empty = *new CXmlVector(CCString("Data"));
    return empty;
}

_CXmlBase* CXmlVector::_Clone() const
{
    return new CXmlVector(*this);
}

void CXmlVector::Append(const CCString& text)
{
    mItems.emplace_back(kXmlString, XmlStrItem(), text);
}

void CXmlVector::_AppendInteger(std::int64_t value)
{
    mItems.emplace_back(kXmlInteger, XmlStrItem(), CCString(static_cast<long long>(value)));
}

void CXmlVector::Append(bool value)
{
    mItems.emplace_back(kXmlBool, XmlStrItem(), CCString::FromBoolTrueFalse(value));
}

void CXmlVector::Append(double value, int places)
{
    mItems.emplace_back(kXmlReal, XmlStrItem(), CCString(value, places));
}

void CXmlVector::Append(const CXmlDict& dict)
{
    // The dictionary is copied into a new container and keeps its own element name, unlike the
    // text and number items, which are called "Item".
    mItems.emplace_back(dict);
}

void CXmlVector::Append(const CXmlContainer& item)
{
    // Shares the node with the caller's container; whichever side is changed first through its
    // handle detaches itself.
    mItems.push_back(item);
}

const CXmlContainer& CXmlVector::operator[](std::int64_t index) const
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= mItems.size())
        ThrowError(kLowLevelBadParameterError,
            CCString("index ") + CCString(static_cast<long long>(index)) + CCString(" outside vector \"")
                + mName.Get() + CCString("\" of ") + CCString(static_cast<unsigned long long>(mItems.size()))
                + CCString(" items"));
    return mItems[static_cast<std::size_t>(index)];
}

CXmlContainer& CXmlVector::operator[](std::int64_t index)
{
    // Borrows the range check of the const overload. Nothing is detached here, since the
    // container's own setters and its mutable GetDict and GetVector do that.
    return const_cast<CXmlContainer&>(static_cast<const CXmlVector&>(*this)[index]);
}

void CXmlVector::RemoveAt(std::int64_t index)
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= mItems.size())
        ThrowError(kElementNotFoundError,
            CCString("index ") + CCString(static_cast<long long>(index)) + CCString(" outside vector \"")
                + mName.Get() + CCString("\" of ") + CCString(static_cast<unsigned long long>(mItems.size()))
                + CCString(" items"));
    mItems.erase(mItems.begin() + index);
}

// Matches only plain string items named "Item", the kind Append makes from text. An integer item
// with the same text does not count.
bool CXmlVector::Contains(const CCString& text) const
{
    for (const auto& item : mItems) {
        if (item.GetType() == kXmlString && item.GetSubtype() == kXmlBoolTrueFalse
            && item.GetName() == XmlStrItem() && item.GetValue() == text)
            return true;
    }
    return false;
}

std::int64_t CXmlVector::IndexOf(std::int64_t value) const
{
    // The number is turned into text once and compared as text, so an item holding "007" is not
    // found when looking for 7. The result is the first match, or -1.
    const CCString text(static_cast<long long>(value));
    for (std::size_t i = 0; i < mItems.size(); ++i) {
        const CXmlContainer& item = mItems[i];
        if (item.GetType() == kXmlInteger && item.GetSubtype() == kXmlBoolTrueFalse
            && item.GetName() == XmlStrItem() && item.GetValue() == text)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

bool CXmlVector::IsEqual(const CXmlVector& other) const
{
    if (this == &other)
        return true;
    if (mName.Get() != other.mName.Get() || mValue != other.mValue || mItems.size() != other.mItems.size())
        return false;
    for (std::size_t i = 0; i < mItems.size(); ++i) {
        if (mItems[i] != other.mItems[i])
            return false;
    }
    return true;
}

void CXmlVector::_DetachChildren(bool force)
{
    for (auto& item : mItems) {
        item._Detach(force);
        item.mNode->_DetachChildren(force);
    }
}

CCString CXmlVector::Describe(TXmlValueType type, TXmlBoolSubtype subtype, int indent) const
{
    CCString text = Indent(indent);
    text.Append(mName.Get());
    text.Append(" : (list)");
    for (const auto& item : mItems) {
        text.Append("\n");
        text.Append(item.Describe(indent + 1));
    }
    return text;
}

void CXmlVector::LogContents(bool debugOnly, TXmlValueType type, int indent) const
{
    const CCString text = Describe(type, kXmlBoolTrueFalse, indent);
    if (debugOnly)
        LogDebug(text);
    else
        LogMessage(text);
}

// ---- CXmlLazyDict ----------------------------------------------------------

CXmlLazyDict::CXmlLazyDict(const CCString& name)
    : mName(name)
{
    // Checked now although the dictionary is created later, so a bad name fails where it is given
    // and not at the first Get.
    if (!mName.IsInterned())
        CheckNodeName(name);
}

CXmlLazyDict::CXmlLazyDict(const CXmlLazyDict& other)
    : mName(other.mName)
    , mDict(other.mDict ? std::make_unique<CXmlDict>(*other.mDict) : nullptr)
{
}

CXmlLazyDict& CXmlLazyDict::operator=(const CXmlLazyDict& other)
{
    if (this != &other) {
        // The copy is made before any member changes, so a failed allocation leaves this object as
        // it was.
        std::unique_ptr<CXmlDict> dict = other.mDict ? std::make_unique<CXmlDict>(*other.mDict) : nullptr;
        mName = other.mName;
        mDict = std::move(dict);
    }
    return *this;
}

CXmlLazyDict::~CXmlLazyDict() = default;

// Creates the dictionary on first use, under the name held at that moment; later calls return the
// same one.
CXmlDict& CXmlLazyDict::Get()
{
    if (!mDict)
        mDict = std::make_unique<CXmlDict>(mName.Get());
    return *mDict;
}

void CXmlLazyDict::SetName(const CCString& name)
{
    CheckRename(name);
    mName = _CXmlName(name);
    // A dictionary that already exists has its own copy of the name and must be renamed along with
    // it.
    if (mDict)
        mDict->SetName(name);
}

// ---- CCString::SplitList into a vector ---------------------------------------

void CCString::SplitList(CXmlVector& items, bool keepEmpty) const
{
    std::vector<CCString> parts;
    SplitList(parts, keepEmpty);
    // The parts are added after the items already there; the vector is not cleared.
    for (const CCString& part : parts)
        items.Append(part);
}

// ---- letting go of trees -----------------------------------------------------

void CXmlDict::_ReleaseSharedChildren()
{
    // Drops this tree's hold on subtrees that other handles share and descends into the rest, so
    // the nodes left belong to this tree alone. A node held twice within the tree loses its first
    // handle here and stays with the second. Released children are left with a null node, so the
    // dictionary is fit only for deletion afterwards.
    for (auto& entry : mEntries) {
        CXmlContainer& child = entry.second;
        if (!child.mNode)
            continue;
        if (child.mNode->mUseCount > 1)
            child._Release();
        else
            child.mNode->_ReleaseSharedChildren();
    }
}

void CXmlVector::_ReleaseSharedChildren()
{
    for (CXmlContainer& child : mItems) {
        if (!child.mNode)
            continue;
        if (child.mNode->mUseCount > 1)
            child._Release();
        else
            child.mNode->_ReleaseSharedChildren();
    }
}

CXmlTreeBin::~CXmlTreeBin()
{
    Empty();
}

// Takes the tree out of the caller's container, which is left holding a fresh empty element, and
// queues it for deletion by Empty. The shared empty container is left untouched.
void CXmlTreeBin::Put(CXmlContainer& tree)
{
    if (tree.mAlwaysCopy)
        return;
    CXmlContainer taken;
    taken.Swap(tree);
    if (taken.mNode->mUseCount > 1)
        return; // shared: the other handles keep it, the release is ours
    // Done here, on the calling thread, so that the later deletion, perhaps on another thread,
    // does not change the use count of a node that somebody else still holds.
    taken.mNode->_ReleaseSharedChildren();
    _CXmlBase* node = taken.mNode;
    // The list owns the node from here on; without this line the destructor of taken would delete
    // it too.
    taken.mNode = nullptr;
    bool wake;
    {
        std::lock_guard<std::mutex> hold(mLock);
        // Only the Put that finds the list empty wakes: of three trees put before the next Empty,
        // the first one calls mWake.
        wake = mNodes.empty();
        mNodes.push_back(node);
    }
    if (wake) {
        // mLock is already free at this point, so the wake function may call Empty or IsEmpty. It
        // must not call SetWake, which would wait for the mWakeLock held here.
        std::lock_guard<std::mutex> hold(mWakeLock);
        if (mWake)
            mWake();
    }
}

void CXmlTreeBin::SetWake(std::function<void()> wake)
{
    // Waits for a wake call in progress, so once this returns the former function is no longer
    // running. Setting an empty function turns waking off.
    std::lock_guard<std::mutex> hold(mWakeLock);
    mWake = std::move(wake);
}

void CXmlTreeBin::Empty()
{
    std::vector<_CXmlBase*> nodes;
    {
        std::lock_guard<std::mutex> hold(mLock);
        // The list is taken under the lock and deleted outside it, so threads calling Put do not
        // wait while large trees are torn down.
        nodes.swap(mNodes);
    }
    // Deleted directly, without looking at the use count: Put queues only nodes held by a single
    // handle and takes over that handle's share.
    for (_CXmlBase* node : nodes)
        delete node;
}

bool CXmlTreeBin::IsEmpty() const
{
    std::lock_guard<std::mutex> hold(mLock);
    return mNodes.empty();
}
