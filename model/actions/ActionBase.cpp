// Placeholder bodies so that the tree builds; the full base replaces them.
#include "model/actions/ActionBase.h"

CActionBase::CActionBase(int classId)
    : mParseDict(CCString("Action"))
    , mClass(classId)
{
}
CActionBase::CActionBase(const CActionBase& other) = default;
CActionBase::CActionBase(const CActionBase& source, int classId)
    : CActionBase(source)
{
    mClass = classId;
}
CActionBase::~CActionBase() = default;
IXmlElem* CActionBase::StartChildElement(
    const CCString&, TXmlValueType, TXmlBoolSubtype, const CXmlAttributeMap&)
{
    return nullptr;
}
void CActionBase::EndElement(const CCString&) { }
void CActionBase::EndChildElement(IXmlElem*) { }
void CActionBase::AppendElementText(const CCString&, const char*, std::size_t) { }
void CActionBase::StreamToXml(CXmlWriter&) const { }
std::shared_ptr<CActionBase> CActionBase::Clone() const
{
    return std::make_shared<CActionBase>(*this);
}
void CActionBase::copyFrom(const CActionBase*) { }
void CActionBase::Unshare() { }
CCString CActionBase::GetPluginID() const
{
    return CCString();
}
CCString CActionBase::GetTypeID() const
{
    return CCString();
}
CCString CActionBase::Describe(bool) const
{
    return CCString();
}
void CActionBase::SetSubTypeByName(const CCString&, const CCString&) { }
CXmlDict CActionBase::GetProps() const
{
    return CXmlDict(CCString("ActionProps"));
}
void CActionBase::SetProps(const CXmlDict&) { }
std::uint64_t CActionBase::GetDeviceID() const
{
    return 0;
}
void CActionBase::SetDeviceID(std::uint64_t, bool) { }
CXmlDict CActionBase::SaveXml() const
{
    return CXmlDict(CCString("Action"));
}
void CActionBase::LoadXml(const CXmlDict&) { }
