#pragma once

// CListElem: the base of every database element the client mirrors (devices,
// triggers, schedules, action groups, variables, control pages, folders), with
// the fields they share, their XML form and the senders of the commands that
// change those fields on the server. CElemID: the reference to one element by
// ID and/or name that starts every per-element command payload.
//
// Each element type decides once which keys identify it (a unique name, a
// unique ID) and whether it lives in folders; asking for a key the type does
// not have is refused with "LowLevelBadParameterError".
//
// Elements belong to the main thread. Copies share their XML children until
// Unshare makes them private (see foundation/Xml.h).

#include "client/ElemTypes.h"
#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <memory>

class CListElemWrapper;

// The two forms of an element's dictionary.
enum : int {
    kElemDictForm_Stream = 0, // streamed as XML
    kElemDictForm_Server = 1, // sent inside a server request or command
};

// A reference to one element by numeric ID (0 = none) and/or name (empty =
// none). A value: make it on the stack and copy it freely.
class CElemID
{
public:
    CElemID() = default;
    explicit CElemID(std::uint64_t id);
    explicit CElemID(const CCString& name);
    // The wrapped element's ID and name; the element's refusals propagate.
    explicit CElemID(const CListElemWrapper& wrapper);
    CElemID(const CElemID&) = default;
    CElemID& operator=(const CElemID&) = default;
    virtual ~CElemID();

    // ID 0 and no name, for the whole run.
    static const CElemID& GetEmpty();

    bool HasID() const { return mID != 0; }
    std::uint64_t GetID() const { return mID; }
    bool HasName() const { return !mName.IsEmpty(); }
    const CCString& GetName() const { return mName; }

    // "ID" and "Name", or prefix + "ID" and prefix + "Name".
    static void GetKeyNames(const CCString& prefix, CCString& idKey, CCString& nameKey);
    // prefix + "ID" when the ID is not 0, then prefix + "Name" when the name is
    // not empty; a reference to nothing writes no key.
    void AddKeysToDict(CXmlDict& dict, const CCString& prefix = CCString()) const;
    // A dictionary named "Data" holding those keys.
    CXmlDict ToXmlDict(const CCString& prefix = CCString()) const;
    CXmlContainer ToXmlContainer(const CCString& prefix = CCString()) const;

private:
    std::uint64_t mID = 0;
    CCString mName;
};

class CListElem : public IXmlElem
{
public:
    CListElem(const CCString& tag, bool usesNameKeys, const CCString& name, const CCString& description,
        bool usesIDKeys, bool usesFolderIDs);
    CListElem(const CListElem& other);
    ~CListElem() override;

    // ---- IXmlElem: the element reads itself from one XML element named after
    // its tag and loads its fields at the end tag ---------------------------
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    // A closing name other than the tag: "LowLevelBadParameterError".
    void EndElement(const CCString& name) override;
    void EndChildElement(IXmlElem* child) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    // Writes WriteElemDict(kElemDictForm_Stream).
    void StreamToXml(CXmlWriter& writer) const override;

    // ---- virtual operations --------------------------------------------------
    // A new copy of the same class.
    virtual std::unique_ptr<CListElem> Clone() const;
    // Assigns every field of the source. A null source: "UnexpectedNullError";
    // a source of another class: "LowLevelBadParameterError". Overrides call
    // _CheckCopyFromSource first, then assign their own fields too.
    virtual void copyFrom(const CListElem* source);
    // ID = 0 (for a type with ID keys).
    virtual void ClearID();
    // Makes the shared XML children private, so that changing this copy leaves
    // the element it was copied from alone.
    virtual void Unshare();
    virtual const CCString& GetName() const;
    virtual void SetName(const CCString& name);
    virtual bool UsesFolderIDs() const { return mUsesFolderIDs; }
    virtual std::uint64_t GetFolderID() const;
    virtual void SetFolderID(std::uint64_t id);
    virtual const CCString& GetDescription() const { return mDescription; }
    virtual void SetDescription(const CCString& text) { mDescription = text; }
    virtual bool GetDisplayInRemoteUI() const { return mDisplayInRemoteUI; }
    virtual void SetDisplayInRemoteUI(bool display) { mDisplayInRemoteUI = display; }
    // Stores a copy of dict named key under key; an empty dict removes the
    // entry. An empty key: "UnexpectedNullError".
    virtual void SetMetaProps(const CCString& key, const CXmlDict& dict);
    // The element dictionary, named after the tag (form: kElemDictForm_...).
    virtual CXmlDict WriteElemDict(int form) const;
    // Loads the fields from an element dictionary, once: an element that
    // already has a name refuses with "SingletonError". Keys that are absent
    // leave their fields alone.
    virtual void SED(const CXmlDict& dict);

    // ---- keys ------------------------------------------------------------------
    bool UsesNameKeys() const { return mUsesNameKeys; }
    bool UsesIDKeys() const { return mUsesIDKeys; }
    std::uint64_t GID() const;
    void SetID(std::uint64_t id);
    const CCString& GetXmlTag() const { return mTag; }
    // The sub-dictionary stored under key, or the shared empty dictionary.
    // An empty key: "UnexpectedNullError".
    const CXmlDict& GetMetaProps(const CCString& key) const;
    const CXmlDict& GetAllMetaProps() const;
    // The element's reference: "ID" (when not 0) for a type with ID keys, else
    // "Name" (when not empty) for a type with name keys; a type with neither:
    // "InternalError".
    void AddElemIDToDict(CXmlDict& dict) const;
    // The same in a new dictionary named "Data".
    CXmlContainer ToElemIDContainer() const;
    // Triggers and schedules change their tag when an event moves between them.
    void _SetXmlTag(const CCString& tag);
    // Owners of embedded elements (action groups inside triggers, schedules and
    // page elements) switch all three off.
    void _SetKeyModes(bool usesNameKeys, bool usesIDKeys, bool usesFolderIDs);

    // ---- senders of the common-field commands (10 s, nothing returned) ------
    // listWord: "Device", "Trigger", "TDTrigger", "ActionGroup", "Variable",
    // "ControlPage" or a folder list's word.
    static void SendSetName(const CCString& listWord, const CElemID& ref, const CCString& newName, bool wait);
    static void SendSetDescription(
        const CCString& listWord, const CElemID& ref, const CCString& text, bool wait);
    static void SendSetEnableDisplay(const CCString& listWord, const CElemID& ref, bool enable, bool wait);
    static void SendMoveToFolder(
        std::int16_t elemType, const CElemID& ref, const CElemID& folderRef, bool wait);

protected:
    // For the copyFrom of subclasses, after the source was checked.
    CListElem& operator=(const CListElem& other) = default;

    void _CheckCopyFromSource(const CListElem* source) const;
    void _CID();

private:
    CXmlLazyDict mReadDict;
    CCString mTag;
    CCString mName;
    std::uint64_t mID = 0;
    std::uint64_t mFolderID = 0;
    CCString mDescription;
    bool mUsesNameKeys;
    bool mUsesIDKeys;
    bool mUsesFolderIDs;
    bool mDisplayInRemoteUI = true;
    CXmlLazyDict mMetaProps;
};
