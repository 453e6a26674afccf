#pragma once

// The typed XML tree: the one value the whole program exchanges (packet
// payloads, settings files, preferences, database elements).
//
// A value is reached through a CXmlContainer, a small handle naming one typed
// node. Copies of a handle share the node until one of them changes it (copy on
// write). The nodes are _CXmlBase (an atomic value, always held as text),
// CXmlDict (named children iterated in byte order of their keys) and CXmlVector
// (an ordered list of children that keep their own element names).
//
// Use counts are plain integers, not locked: a handle and every handle sharing
// a node with it belong to one thread at a time. Call DetachDeep() on the
// sending thread before a tree crosses to another thread.
//
// The text form (reader and writer) lives in foundation/XmlText.h.

#include "foundation/CCString.h"
#include "foundation/NodePool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

class CXmlWriter;
class CXmlContainer;
class CXmlDict;
class CXmlVector;
class CXmlTreeBin;

// Value type codes; the words are those of the text form.
enum TXmlValueType : std::int32_t {
    kXmlUnknown = -1, // untyped: read without a recognised type attribute; cannot be written
    kXmlEmpty = 1, // "empty"
    kXmlDict = 10, // "dict"
    kXmlVector = 11, // "vector"
    kXmlString = 12, // "string"
    kXmlInteger = 13, // "integer"
    kXmlReal = 14, // "real"
    kXmlBool = 15, // "bool"
};

// Bool subtypes, meaningful only with kXmlBool; they choose the words written.
enum TXmlBoolSubtype : std::uint16_t {
    kXmlBoolTrueFalse = 0, // "true"/"false", no subtype attribute
    kXmlBoolOnOff = 1, // "onOff": "on"/"off"
    kXmlBoolYesNo = 2, // "yesNo": "yes"/"no"
    kXmlBoolOneZero = 3, // "oneZero": "1"/"0"
    kXmlBoolCustom = 4, // "custom": "true"/"false"
};

// Deepest nesting of elements that is read or written. Deeper input fails
// with an error instead of running the stack out in the recursive walks.
constexpr int kXmlMaxDepth = 256;

// Shared texts, made once on first use.
const CCString& XmlStrElem(); // "Elem", the name of a default container
const CCString& XmlStrItem(); // "Item", the name of items added by CXmlVector::Append
const CCString& XmlStrName(); // "Name"
const CCString& XmlStrID(); // "ID"
const CCString& XmlStrClass(); // "Class"
const CCString& XmlStrIdList(); // "IdList"

// The attributes of one start tag, as the parser reports them: a view of
// name/value pairs that is valid only during IXmlElem::StartChildElement.
// Receivers that want to keep an attribute copy it (Get, ToMap).
class CXmlAttributeMap
{
public:
    CXmlAttributeMap() = default;
    // A null-terminated array of name, value, name, value, ... (expat's form);
    // the pairs end at the first missing name or value.
    explicit CXmlAttributeMap(const char* const* pairs);

    std::size_t GetCount() const { return mCount; }
    const char* GetNameAt(std::size_t index) const { return mPairs[2 * index]; }
    const char* GetValueAt(std::size_t index) const { return mPairs[2 * index + 1]; }
    // The value of the attribute, or null when absent.
    const char* Find(const char* name) const;
    bool HasKey(const CCString& name) const { return Find(name.GetCString()) != nullptr; }
    // The value of the attribute, or the empty text when absent.
    CCString Get(const CCString& name) const;
    std::map<CCString, CCString> ToMap() const;

private:
    const char* const* mPairs = nullptr;
    std::size_t mCount = 0;
};

// Everything that can be read from or written to typed XML text.
//
// Readable classes usually collect their children in a scratch CXmlDict
// (forwarding StartChildElement and AppendElementText to it), load their
// fields in EndElement and clear it.
class IXmlElem
{
public:
    virtual ~IXmlElem();

    // A child's start tag was read. Returns the object that receives the
    // child's own children and text, or null when this object takes the
    // child's text itself through AppendElementText.
    virtual IXmlElem* StartChildElement(
        const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
        = 0;
    // Called on an object that StartChildElement returned, at its end tag.
    virtual void EndElement(const CCString& name);
    // Called on the parent right after the child's EndElement.
    virtual void EndChildElement(IXmlElem* child);
    // Text of an atomic child; may arrive in several pieces, each appended.
    virtual void AppendElementText(const CCString& childName, const char* text, std::size_t length);
    // Writes the object as one element.
    virtual void StreamToXml(CXmlWriter& writer) const = 0;

protected:
    IXmlElem() = default;
    IXmlElem(const IXmlElem&) = default;
    IXmlElem& operator=(const IXmlElem&) = default;
};

// A node's element name. Names come from a small set, so nodes share one
// interned copy of each (made once, never freed) instead of each holding its
// own; a name that is not interned (too long, the table full, or not a valid
// name) is the node's own copy.
class _CXmlName
{
public:
    // The empty name (not a valid one: only a placeholder).
    _CXmlName() noexcept
        : mBits(reinterpret_cast<std::uintptr_t>(&CCString::EmptyString()))
    {
    }
    explicit _CXmlName(const CCString& name);
    _CXmlName(const _CXmlName& other);
    _CXmlName(_CXmlName&& other) noexcept;
    _CXmlName& operator=(const _CXmlName& other);
    _CXmlName& operator=(_CXmlName&& other) noexcept;
    ~_CXmlName();
    const CCString& Get() const { return *reinterpret_cast<const CCString*>(mBits & ~kOwned); }
    // Interned names are valid element names (CCString::IsValidXmlName).
    bool IsInterned() const { return (mBits & kOwned) == 0; }

private:
    static constexpr std::uintptr_t kOwned = 1;
    static std::uintptr_t _Make(const CCString& name);
    // The text's address; the low bit set when the text is this name's own.
    std::uintptr_t mBits;
};

// An atomic node: element name and value text. The type code lives in the
// handle, not in the node. Base of the dictionary and vector nodes.
class _CXmlBase : public IXmlElem
{
public:
    // Names must be valid element names (CCString::IsValidXmlName), else
    // "LowLevelBadParameterError".
    explicit _CXmlBase(const CCString& name);
    _CXmlBase(const CCString& name, const CCString& value);
    _CXmlBase(const _CXmlBase& other);
    _CXmlBase& operator=(const _CXmlBase& other);
    ~_CXmlBase() override;

    // Nodes of every kind come from the node pool; the virtual destructor
    // hands the pool the size of the node's own class.
    static void* operator new(std::size_t size) { return NodePool::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { NodePool::Free(block, size); }

    const CCString& GetName() const { return mName.Get(); }
    const _CXmlName& _GetXmlName() const { return mName; }
    void SetName(const CCString& name);
    const CCString& GetValue() const { return mValue; }
    void SetValue(const CCString& value) { mValue = value; }
    // Writes the word pair of the subtype: on/off, yes/no, 1/0 or true/false.
    void SetBoolValue(bool value, TXmlBoolSubtype subtype);

    // IXmlElem: an atomic node has no children ("FileParseError") and writes
    // itself as a string.
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void StreamToXml(CXmlWriter& writer) const override;

    // Writes the node as one element of the given type ("InternalError" when
    // the type does not fit the node).
    virtual void StreamToXml(CXmlWriter& writer, TXmlValueType type, TXmlBoolSubtype subtype) const;
    virtual void StreamChildrenToXml(CXmlWriter& writer) const;
    // Gives every child handle a private node, all the way down (only the
    // shared ones unless force is set).
    virtual void _DetachChildren(bool force);
    // Lets go of every child handle whose node another handle shares, all the
    // way down, leaving null handles, fit only to be destroyed: what stays is
    // reachable from this node alone.
    virtual void _ReleaseSharedChildren();
    // Debug description: five spaces per indent level, name, " : ", value and
    // a type label; collections list their children one level deeper.
    virtual CCString Describe(TXmlValueType type, TXmlBoolSubtype subtype, int indent) const;

protected:
    // A copy of this node whose children (if any) are shared with it.
    virtual _CXmlBase* _Clone() const;
    void _AppendValue(const char* text, std::size_t length);

    _CXmlName mName;
    CCString mValue;

private:
    friend class CXmlContainer;
    friend class CXmlDict;
    friend class CXmlVector;
    friend class CXmlTreeBin;
    // Handles sharing this node; meaningful only for nodes owned by handles.
    std::uint64_t mUseCount = 1;
};

// A handle to one named, typed node, shared copy-on-write.
class CXmlContainer final
{
public:
    // Type empty, a new node named "Elem" with an empty value.
    CXmlContainer();
    // Types 12-15 make an atomic node with that name and value; 10 an empty
    // dictionary; 11 an empty vector; any other code an atomic node without
    // value (which cannot be written). The subtype is stored unchanged.
    CXmlContainer(TXmlValueType type, const CCString& name, const CCString& value = CCString(),
        TXmlBoolSubtype subtype = kXmlBoolTrueFalse);
    // A new dictionary (vector) node holding the argument's name, value and
    // entries (items); the children are shared, not copied. A non-empty name
    // renames the new node.
    explicit CXmlContainer(const CXmlDict& dict, const CCString& name = CCString());
    explicit CXmlContainer(const CXmlVector& vector, const CCString& name = CCString());
    CXmlContainer(const CXmlContainer& other);
    CXmlContainer& operator=(const CXmlContainer& other);
    ~CXmlContainer();

    // The shared empty value (type empty, named "Elem"); a copy of it takes a
    // private node at once, so nothing ever changes the shared one.
    static const CXmlContainer& GetEmptyContainer();

    // ---- reading: never throws (except GetDict/GetVector), never detaches --
    TXmlValueType GetType() const { return mType; }
    TXmlBoolSubtype GetSubtype() const { return mSubtype; }
    const CCString& GetName() const { return mNode->mName.Get(); }
    const CCString& GetValue() const { return mNode->mValue; }
    bool IsDict() const { return mType == kXmlDict; }
    bool IsVector() const { return mType == kXmlVector; }

    // Lenient conversions of the value text, whatever the type (an empty text
    // gives 0 or false).
    std::int64_t GetLong() const { return mNode->mValue.ToLong(); }
    std::uint64_t GetULong() const { return mNode->mValue.ToULong(); }
    std::int16_t GetShort() const { return mNode->mValue.ToShort(); }
    std::uint16_t GetUShort() const { return mNode->mValue.ToUShort(); }
    double GetDouble() const { return mNode->mValue.ToDouble(); }
    // True only for "true", "on", "1", "True", "TRUE", "yes", "Yes", "YES",
    // "On", "ON"; a bool reads back by its text, not its subtype.
    bool GetBool() const { return mNode->mValue.ToBool(); }
    void GetLongPair(std::int64_t& first, std::int64_t& second) const
    {
        mNode->mValue.ToLongPair(first, second);
    }
    // Packed colour, red in the low byte; the empty text gives white.
    std::uint32_t GetRgbColor() const { return mNode->mValue.ToRgbColor(); }

    // Strict tests of the value text.
    bool IsBool() const { return mNode->mValue.IsBool(); }
    bool IsTrueFalse() const { return mNode->mValue.IsTrueFalse(); }
    bool IsOnOff() const { return mNode->mValue.IsOnOff(); }
    bool IsYesNo() const { return mNode->mValue.IsYesNo(); }
    bool IsOneZero() const { return mNode->mValue.IsOneZero(); }
    bool IsRgbColor() const { return mNode->mValue.IsRgbColor(); }
    bool IsLong() const { return mNode->mValue.IsLong(); }
    bool IsDouble() const { return mNode->mValue.IsDouble(); }

    // The node as a dictionary (vector); "LowLevelBadParameterError" for any
    // other type. The non-const forms first make the node private; a reference
    // taken from them points into the node the handle held at that moment.
    const CXmlDict& GetDict() const;
    CXmlDict& GetDict();
    const CXmlVector& GetVector() const;
    CXmlVector& GetVector();

    // ---- writing: each makes the node private first ------------------------
    // Setters require the current type to be empty or atomic (12-15), else
    // "InternalError"; they set type and subtype and replace the value text.
    // The element name stays.
    void SetString(const CCString& text);
    void SetLong(std::int64_t value);
    void SetShort(std::int16_t value);
    void SetUShort(std::uint16_t value);
    void SetULong(std::uint64_t value);
    // places > 0 fixed, 0 rounded half away from zero, < 0 sixteen significant digits.
    void SetDouble(double value, int places);
    void SetBool(bool value, TXmlBoolSubtype subtype = kXmlBoolTrueFalse);
    // Strings: "a b" in decimal; "RR GG BB" in upper-case hexadecimal.
    void SetLongPair(std::int64_t first, std::int64_t second);
    void SetRgbColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Renames the node ("LowLevelBadParameterError" for an invalid name).
    void SetName(const CCString& name);

    // ---- sharing -----------------------------------------------------------
    // Replaces the node by a private copy when it is shared (or always with
    // force); the copy shares the children.
    void _Detach(bool force);
    // _Detach, then the same for every node below: afterwards nothing reachable
    // from this handle is shared with another handle.
    void DetachDeep(bool force = false);
    // Exchanges the two values (node, type and subtype) without touching a
    // use count: how a fresh tree changes hands without being shared.
    void Swap(CXmlContainer& other) noexcept;
    // Handles sharing this node (for tests and diagnostics).
    std::uint64_t GetUseCount() const { return mNode->mUseCount; }

    // Deep equality: type, subtype, element names and value texts, children
    // in order (dictionaries pairwise in key order, with equal keys).
    friend bool operator==(const CXmlContainer& a, const CXmlContainer& b);
    friend bool operator!=(const CXmlContainer& a, const CXmlContainer& b) { return !(a == b); }

    // Writes the value as one element.
    void StreamToXml(CXmlWriter& writer) const;
    CCString Describe(int indent = 0) const { return mNode->Describe(mType, mSubtype, indent); }

private:
    friend class CXmlDict;
    friend class CXmlVector;
    friend class _CXmlBase;
    friend class CXmlWriter;
    friend class CXmlTreeBin;
    friend struct CXmlDictEntry;
    struct _EmptyTag
    {
    };
    explicit CXmlContainer(_EmptyTag);
    // A handle without a node: what a dictionary entry leaves behind when it
    // is moved, fit only to be assigned to or destroyed.
    struct _NullTag
    {
    };
    explicit CXmlContainer(_NullTag) noexcept
        : mNode(nullptr)
        , mType(kXmlEmpty)
        , mSubtype(kXmlBoolTrueFalse)
        , mAlwaysCopy(false)
    {
    }

    void _Release();
    void _PrepareAtomicSet();
    _CXmlBase& _Node() { return *mNode; }

    _CXmlBase* mNode;
    TXmlValueType mType;
    TXmlBoolSubtype mSubtype;
    bool mAlwaysCopy;
};

// A dictionary entry's key, held as a node holds its name: keys are mostly
// names of the interned set, so an entry then holds no text of its own (a
// key too long for a string's own room would cost an allocation in every
// entry, made on the reading thread and freed on another). Reads as the text.
class CXmlDictKey
{
public:
    CXmlDictKey() noexcept = default;
    explicit CXmlDictKey(const CCString& key)
        : mName(key)
    {
    }
    explicit CXmlDictKey(const _CXmlName& name)
        : mName(name)
    {
    }

    const CCString& Get() const { return mName.Get(); }
    operator const CCString&() const { return mName.Get(); }
    const char* GetCString() const { return Get().GetCString(); }
    const std::string& GetStdString() const { return Get().GetStdString(); }
    std::size_t GetLength() const { return Get().GetLength(); }
    bool IsEmpty() const { return Get().IsEmpty(); }

    friend bool operator==(const CXmlDictKey& a, const CXmlDictKey& b)
    {
        return &a.Get() == &b.Get() || a.Get() == b.Get();
    }
    friend bool operator!=(const CXmlDictKey& a, const CXmlDictKey& b) { return !(a == b); }
    friend bool operator<(const CXmlDictKey& a, const CXmlDictKey& b) { return _Before(a.Get(), b.Get()); }
    friend bool operator==(const CXmlDictKey& a, const CCString& b) { return a.Get() == b; }
    friend bool operator==(const CCString& a, const CXmlDictKey& b) { return a == b.Get(); }
    friend bool operator!=(const CXmlDictKey& a, const CCString& b) { return a.Get() != b; }
    friend bool operator!=(const CCString& a, const CXmlDictKey& b) { return a != b.Get(); }
    friend bool operator<(const CXmlDictKey& a, const CCString& b) { return _Before(a.Get(), b); }
    friend bool operator<(const CCString& a, const CXmlDictKey& b) { return _Before(a, b.Get()); }

private:
    // Byte order. Keys mostly differ in their first byte, which then settles
    // it without a call to memcmp (an empty text has its terminating zero).
    static bool _Before(const CCString& a, const CCString& b)
    {
        const auto first = static_cast<unsigned char>(*a.GetBytes());
        const auto other = static_cast<unsigned char>(*b.GetBytes());
        return first != other ? first < other : a < b;
    }

    _CXmlName mName;
};

// One entry of a dictionary: the key and its value. The key must not be
// changed through an iterator; the dictionary is kept in key order.
struct CXmlDictEntry
{
    CXmlDictEntry(const CCString& key, const CXmlContainer& value)
        : first(key)
        , second(value)
    {
    }
    // The key is the new node's name, interned once for both.
    CXmlDictEntry(const CCString& key, TXmlValueType type, TXmlBoolSubtype subtype)
        : second(type, key, CCString(), subtype)
    {
        first = CXmlDictKey(second.mNode->_GetXmlName());
    }
    CXmlDictEntry(const CXmlDictEntry& other) = default;
    CXmlDictEntry& operator=(const CXmlDictEntry& other) = default;
    // Moves hand the node over without touching a use count.
    CXmlDictEntry(CXmlDictEntry&& other) noexcept
        : first(std::move(other.first))
        , second(CXmlContainer::_NullTag())
    {
        second.Swap(other.second);
    }
    CXmlDictEntry& operator=(CXmlDictEntry&& other) noexcept
    {
        std::swap(first, other.first);
        second.Swap(other.second);
        return *this;
    }

    CXmlDictKey first;
    CXmlContainer second;
};

// Named children, iterated and written in byte order of the keys. The entries
// lie in one array in key order: a tree of replies and broadcasts is mostly
// small dictionaries read once, which an array builds, searches and frees far
// faster than a node per entry. An entry added or removed moves the others:
// a reference to an entry (from operator[], Get or Find) or an iterator does
// not outlive the next change of the dictionary.
class CXmlDict : public _CXmlBase
{
public:
    using TEntries = std::vector<CXmlDictEntry, CNodePoolAllocator<CXmlDictEntry>>;
    using iterator = TEntries::iterator;
    using const_iterator = TEntries::const_iterator;

    explicit CXmlDict(const CCString& name);
    // Name, value and entries; the children are shared.
    CXmlDict(const CXmlDict& other);
    CXmlDict& operator=(const CXmlDict& other);
    ~CXmlDict() override;

    // A shared empty dictionary named "Data", for code that must return a
    // reference to an empty collection.
    static const CXmlDict& GetEmptyDict();

    // The entry, or the shared empty container when the key is absent.
    const CXmlContainer& Get(const CCString& key) const;
    // The entry, or null when the key is absent: one look-up where HasKey
    // and Get take two.
    const CXmlContainer* Find(const CCString& key) const;
    const CXmlContainer& Get(const char* key) const { return Get(CCString(key)); }
    // The entry for writing: a missing key gets an empty entry; the entry is
    // made private and its node takes the key as its element name. An invalid
    // name throws "LowLevelBadParameterError" and inserts nothing.
    CXmlContainer& operator[](const CCString& key);
    CXmlContainer& operator[](const char* key) { return (*this)[CCString(key)]; }
    bool HasKey(const CCString& key) const { return Find(key) != nullptr; }
    bool HasKey(const char* key) const { return HasKey(CCString(key)); }

    using _CXmlBase::GetValue;
    // The entry's value text, empty when absent.
    const CCString& GetValue(const CCString& key) const { return Get(key).GetValue(); }
    // The entry's text converted as by the container getters when present
    // (an empty text gives 0 or false, not the default); the default when absent.
    std::uint64_t GetULong(const CCString& key, std::uint64_t defaultValue = 0) const;
    std::uint16_t GetUShort(const CCString& key, std::uint16_t defaultValue = 0) const;
    bool GetBool(const CCString& key, bool defaultValue = false) const;

    // Stores a copy of the argument under its own element name, replacing any
    // entry with that key.
    void Add(const CXmlDict& dict);
    void Add(const CXmlVector& vector);
    // Every entry of the other is stored under its key (children shared);
    // entries the other lacks stay.
    void Merge(const CXmlDict& other);
    void Remove(const CCString& key);
    void Remove(const char* key) { Remove(CCString(key)); }
    void Clear();
    std::size_t GetSize() const { return mEntries.size(); }
    bool IsEmpty() const { return mEntries.empty(); }

    // Iteration in key order: an empty key asks for the first key; otherwise
    // the key after the given one. False (and the key emptied) when there is
    // none or the given key is absent.
    bool GetNextKey(CCString& key) const;
    iterator begin() { return mEntries.begin(); }
    iterator end() { return mEntries.end(); }
    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }

    // Structural equality of two dictionaries (names, values, entries).
    bool IsEqual(const CXmlDict& other) const;

    // Logs the description as an "Application" message unless debugOnly
    // (debug output is off).
    virtual void LogContents(bool debugOnly, TXmlValueType type, int indent) const;

    // Reading: each child element becomes an entry under its name (the last
    // of duplicate names wins); a dictionary or vector child receives its
    // own children.
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    // Puts children that arrived out of key order in their places, and gives
    // back room reserved for entries that did not come.
    void EndElement(const CCString& name) override;
    void StreamToXml(CXmlWriter& writer) const override;

    void StreamToXml(CXmlWriter& writer, TXmlValueType type, TXmlBoolSubtype subtype) const override;
    void StreamChildrenToXml(CXmlWriter& writer) const override;
    void _DetachChildren(bool force) override;
    void _ReleaseSharedChildren() override;
    CCString Describe(TXmlValueType type, TXmlBoolSubtype subtype, int indent) const override;

protected:
    _CXmlBase* _Clone() const override;

private:
    // The entry of the key, or end().
    const_iterator _Find(const CCString& key) const;
    // The entry of the key, a new one (an empty value named by the key)
    // inserted in its place when absent.
    iterator _FindOrInsert(const CCString& key, bool& inserted);
    // Stores the value under its own element name.
    void _Add(const CXmlContainer& entry);
    // Sorts what the reader appended out of order; of equal keys the last
    // one stays.
    void _Settle();
    friend class CXmlVector;
    void _ForgetTextEntry()
    {
        mTextEntry = nullptr;
        mTextKey = nullptr;
    }

    TEntries mEntries;
    // The entry most recently started by the reader, so that its text finds
    // it without a look-up.
    CXmlContainer* mTextEntry = nullptr;
    const CCString* mTextKey = nullptr;
    // Set while the reader has appended a child out of key order, until the
    // dictionary's end tag; look-ups then search every entry, the last first.
    bool mUnsorted = false;
};

// An ordered list of children, each keeping its own element name.
class CXmlVector : public _CXmlBase
{
public:
    using TItems = std::vector<CXmlContainer>;
    using iterator = TItems::iterator;
    using const_iterator = TItems::const_iterator;

    explicit CXmlVector(const CCString& name);
    // Name, value and items; the item nodes are shared.
    CXmlVector(const CXmlVector& other);
    CXmlVector& operator=(const CXmlVector& other);
    ~CXmlVector() override;

    // A shared empty vector named "Data".
    static const CXmlVector& GetEmptyVector();

    // Items named "Item": a string; an integer (decimal); a bool (true/false);
    // a real formatted as by CXmlContainer::SetDouble.
    void Append(const CCString& text);
    void Append(const char* text) { Append(CCString(text)); }
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    void Append(T value)
    {
        _AppendInteger(static_cast<std::int64_t>(value));
    }
    void Append(bool value);
    void Append(double value, int places);
    // A dictionary item holding a copy of the dictionary under its own name.
    void Append(const CXmlDict& dict);
    // Any value, keeping its own name and type (the node is shared).
    void Append(const CXmlContainer& item);

    // "LowLevelBadParameterError" for an index outside 0 to size - 1.
    const CXmlContainer& operator[](std::int64_t index) const;
    CXmlContainer& operator[](std::int64_t index);
    // "ElementNotFoundError" for an index outside 0 to size - 1.
    void RemoveAt(std::int64_t index);
    void Clear() { mItems.clear(); }
    std::size_t GetSize() const { return mItems.size(); }
    bool IsEmpty() const { return mItems.empty(); }

    // True when some item equals a string item named "Item" with this text.
    bool Contains(const CCString& text) const;
    // The index of the first integer item named "Item" with this value, or -1.
    std::int64_t IndexOf(std::int64_t value) const;
    bool IsEqual(const CXmlVector& other) const;

    iterator begin() { return mItems.begin(); }
    iterator end() { return mItems.end(); }
    const_iterator begin() const { return mItems.begin(); }
    const_iterator end() const { return mItems.end(); }

    virtual void LogContents(bool debugOnly, TXmlValueType type, int indent) const;

    // Reading: every child element is appended in document order; text goes
    // to the last item. A dictionary item starts with room for as many
    // entries as the one before it had: the items of a list are alike.
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void EndChildElement(IXmlElem* child) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    void StreamToXml(CXmlWriter& writer) const override;

    void StreamToXml(CXmlWriter& writer, TXmlValueType type, TXmlBoolSubtype subtype) const override;
    void StreamChildrenToXml(CXmlWriter& writer) const override;
    void _DetachChildren(bool force) override;
    void _ReleaseSharedChildren() override;
    CCString Describe(TXmlValueType type, TXmlBoolSubtype subtype, int indent) const override;

protected:
    _CXmlBase* _Clone() const override;

private:
    void _AppendInteger(std::int64_t value);

    TItems mItems;
    // Entries of the dictionary item read last.
    std::uint32_t mItemSizeHint = 0;
};

// A dictionary made only when something is put in it: the one a reading
// receiver collects its children in (see IXmlElem), and the parts of an
// element that most elements leave empty. Elements held by the thousand in
// a mirror keep a pointer's room for it, not an empty dictionary. Copies
// copy the dictionary (its children shared, as a dictionary's copy shares them).
class CXmlLazyDict
{
public:
    // "LowLevelBadParameterError" for a name that is not a valid element name,
    // as for a dictionary.
    explicit CXmlLazyDict(const CCString& name);
    CXmlLazyDict(const CXmlLazyDict& other);
    CXmlLazyDict& operator=(const CXmlLazyDict& other);
    ~CXmlLazyDict();

    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes)
    {
        return Get().StartChildElement(name, type, subtype, attributes);
    }
    void AppendElementText(const CCString& childName, const char* text, std::size_t length)
    {
        Get().AppendElementText(childName, text, length);
    }
    // The dictionary, made empty under the name when there is none.
    CXmlDict& Get();
    // The dictionary, or null when none was made.
    const CXmlDict* Find() const { return mDict.get(); }
    bool IsEmpty() const { return !mDict || mDict->IsEmpty(); }
    // Renames the dictionary ("LowLevelBadParameterError" as CXmlDict::SetName).
    void SetName(const CCString& name);
    // Lets go of the dictionary.
    void Clear() { mDict.reset(); }

private:
    _CXmlName mName;
    std::unique_ptr<CXmlDict> mDict;
};

// Where trees go to be freed by the thread that built them. glibc frees a
// block into the heap of the thread that allocated it, under that heap's
// lock, so a tree built on one thread and freed on another makes both wait
// for each other at every node; and the builder, finding nothing freed in its
// own caches, allocates its next tree from cold memory. A tree put here is
// freed by its builder instead, in one sweep.
class CXmlTreeBin
{
public:
    CXmlTreeBin() = default;
    // Frees what is left, on whatever thread destroys the bin.
    ~CXmlTreeBin();
    CXmlTreeBin(const CXmlTreeBin&) = delete;
    CXmlTreeBin& operator=(const CXmlTreeBin&) = delete;

    // The thread that holds the tree: takes it from the caller, whose handle
    // is left holding the empty value. The parts of it that other handles
    // still share are let go of here; only what the tree alone holds waits
    // in the bin.
    void Put(CXmlContainer& tree);
    // The builder's thread: frees every tree that waits.
    void Empty();
    bool IsEmpty() const;
    // Called on the putting thread when the bin turns from empty to holding
    // something, so the builder comes to empty it; null stops the calls (an
    // owner that goes before the bin does so first).
    void SetWake(std::function<void()> wake);

private:
    mutable std::mutex mLock;
    std::vector<_CXmlBase*> mNodes; // guarded by mLock
    std::mutex mWakeLock; // held while the wake runs, so SetWake waits for it
    std::function<void()> mWake; // guarded by mWakeLock
};
