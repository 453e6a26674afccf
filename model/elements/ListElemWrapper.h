#pragma once

// CListElemWrapper: the item the cached lists and the editors store. It holds
// one element through a shared pointer, so the element can be replaced by one
// of another class without the list noticing, and forwards the element's
// operations. Copying a wrapper clones its element (the clone-on-copy flag,
// set by default), so an editor's copy never changes the list's element.

#include "model/elements/ListElem.h"

#include <memory>

class CListElemWrapper : public IXmlElem
{
public:
    // Shares the element, which must not be null ("UnexpectedNullError").
    explicit CListElemWrapper(const std::shared_ptr<CListElem>& elem, bool cloneOnCopy = true);
    CListElemWrapper(const CListElemWrapper& other);
    // Takes the other's element as it is, without a clone; the other is left
    // holding none, fit only to be destroyed or assigned to.
    CListElemWrapper(CListElemWrapper&& other);
    CListElemWrapper& operator=(const CListElemWrapper& other);
    ~CListElemWrapper() override;

    // ---- IXmlElem ----------------------------------------------------------------
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    // A closing name other than the element's tag: "LowLevelBadParameterError";
    // otherwise SED with what was read.
    void EndElement(const CCString& name) override;
    void EndChildElement(IXmlElem* child) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    void StreamToXml(CXmlWriter& writer) const override;

    // ---- forwarded to the element ------------------------------------------------
    virtual void Unshare();
    virtual void ClearID();
    virtual const CCString& GetName() const;
    virtual void SetName(const CCString& name);
    virtual bool UsesFolderIDs() const;
    virtual std::uint64_t GetFolderID() const;
    virtual void SetFolderID(std::uint64_t id);
    virtual const CCString& GetDescription() const;
    virtual void SetDescription(const CCString& text);
    virtual bool GetDisplayInRemoteUI() const;
    virtual void SetDisplayInRemoteUI(bool display);
    virtual CXmlDict WriteElemDict(int form) const;
    virtual void SED(const CXmlDict& dict);

    bool UsesNameKeys() const { return mElem->UsesNameKeys(); }
    bool UsesIDKeys() const { return mElem->UsesIDKeys(); }
    std::uint64_t GID() const { return mElem->GID(); }
    const CXmlDict& GetMetaProps(const CCString& key) const { return mElem->GetMetaProps(key); }
    void SetMetaProps(const CCString& key, const CXmlDict& dict) { mElem->SetMetaProps(key, dict); }

    // The held element, borrowed.
    CListElem* GetElem() { return mElem.get(); }
    const CListElem* GetElem() const { return mElem.get(); }
    // Replaces the held element (not null); the old one goes when no one else
    // holds it.
    void SetElem(const std::shared_ptr<CListElem>& elem);
    // Holds the other's element itself rather than a clone: only for an
    // element that nobody changes any more (the other is about to go).
    void ShareElemOf(const CListElemWrapper& other) { mElem = other.mElem; }
    bool GetCloneOnCopy() const { return mCloneOnCopy; }

private:
    std::shared_ptr<CListElem> mElem;
    bool mCloneOnCopy;
    CXmlLazyDict mReadDict;
};
