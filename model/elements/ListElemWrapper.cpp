/*
 * Passes calls through to one shared element and loads that element from XML. While a tag is being
 * parsed, the child text gathers in mReadDict; at the end tag the collected dictionary goes to the
 * element in a single SED call. Writing needs no buffer and streams the element directly.
 * Construction from a pointer and SetElem refuse null, and the forwarding methods rely on that by
 * dereferencing without a check of their own.
 */
#include "model/elements/ListElemWrapper.h"

#include "foundation/CCError.h"

#include <utility>

namespace {

const std::shared_ptr<CListElem>& CheckElem(const std::shared_ptr<CListElem>& elem)
{
    if (!elem)
        ThrowError(kUnexpectedNullError, "list elem wrapper needs an element");
    return elem;
}

} // namespace

// The class declares mElem before mReadDict, so CheckElem has refused a null pointer by the time
// elem->GetXmlTag() dereferences it. Reordering those members would break this.
CListElemWrapper::CListElemWrapper(const std::shared_ptr<CListElem>& elem, bool cloneOnCopy)
    : mElem(CheckElem(elem))
    , mCloneOnCopy(cloneOnCopy)
    , mReadDict(elem->GetXmlTag())
{
}

CListElemWrapper::CListElemWrapper(const CListElemWrapper& other)
    : IXmlElem(other)
    , mElem(other.mCloneOnCopy ? std::shared_ptr<CListElem>(other.mElem->Clone()) : other.mElem)
    , mCloneOnCopy(other.mCloneOnCopy)
    , mReadDict(other.mReadDict)
{
}

CListElemWrapper::CListElemWrapper(CListElemWrapper&& other)
    : IXmlElem(other)
    , mElem(std::move(other.mElem))
    , mCloneOnCopy(other.mCloneOnCopy)
    , mReadDict(other.mReadDict)
{
}

CListElemWrapper& CListElemWrapper::operator=(const CListElemWrapper& other)
{
    if (this != &other) {
        // The clone is made before this wrapper changes, so a Clone that throws leaves the old
        // element in place. After the swaps, copy releases the old element at the end of the
        // block.
        CListElemWrapper copy(other);
        std::swap(mElem, copy.mElem);
        std::swap(mCloneOnCopy, copy.mCloneOnCopy);
    }
    return *this;
}

CListElemWrapper::~CListElemWrapper() = default;

IXmlElem* CListElemWrapper::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    return mReadDict.StartChildElement(name, type, subtype, attributes);
}

void CListElemWrapper::EndElement(const CCString& name)
{
    if (name != mElem->GetXmlTag())
        ThrowError(kLowLevelBadParameterError);
    // Empties the buffer before loading, so a SED that throws, as for an element that already has
    // a name, leaves no old fields to mix into the next read.
    CXmlDict dict(mReadDict.Get());
    mReadDict.Clear();
    SED(dict);
}

void CListElemWrapper::EndChildElement(IXmlElem*) { }

void CListElemWrapper::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    mReadDict.AppendElementText(childName, text, length);
}

void CListElemWrapper::StreamToXml(CXmlWriter& writer) const
{
    mElem->StreamToXml(writer);
}

void CListElemWrapper::Unshare()
{
    mElem->Unshare();
}
void CListElemWrapper::ClearID()
{
    mElem->ClearID();
}
const CCString& CListElemWrapper::GetName() const
{
    return mElem->GetName();
}
void CListElemWrapper::SetName(const CCString& name)
{
    mElem->SetName(name);
}
bool CListElemWrapper::UsesFolderIDs() const
{
    return mElem->UsesFolderIDs();
}
std::uint64_t CListElemWrapper::GetFolderID() const
{
    return mElem->GetFolderID();
}
void CListElemWrapper::SetFolderID(std::uint64_t id)
{
    mElem->SetFolderID(id);
}
const CCString& CListElemWrapper::GetDescription() const
{
    return mElem->GetDescription();
}
void CListElemWrapper::SetDescription(const CCString& text)
{
    mElem->SetDescription(text);
}
bool CListElemWrapper::GetDisplayInRemoteUI() const
{
    return mElem->GetDisplayInRemoteUI();
}
void CListElemWrapper::SetDisplayInRemoteUI(bool display)
{
    mElem->SetDisplayInRemoteUI(display);
}
CXmlDict CListElemWrapper::WriteElemDict(int form) const
{
    return mElem->WriteElemDict(form);
}
void CListElemWrapper::SED(const CXmlDict& dict)
{
    mElem->SED(dict);
}

void CListElemWrapper::SetElem(const std::shared_ptr<CListElem>& elem)
{
    mElem = CheckElem(elem);
}
