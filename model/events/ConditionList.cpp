/*
 * Keeps an ordered list of condition rules together with the logic that joins them, and copies,
 * reads and writes the two as a unit. XML input is collected in mParseDict and loaded when the
 * closing tag arrives; output is built by SaveXml, which asks each rule for its own dictionary.
 * Since a rule may hold another such list, copying, saving and loading all recurse.
 */
#include "model/events/ConditionList.h"

#include "database/List.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "model/elements/ListElem.h"
#include "model/events/ConditionElem.h"

namespace {

const CCString kKeyObjVers("ObjVers");
const CCString kTagConditionList("ConditionList");
const CCString kKeyLogic("Logic");
const CCString kKeyConditions("Conditions");

constexpr std::int64_t kConditionListObjVers = 1;

} // namespace

CConditionList::CConditionList()
    : mParseDict(kTagConditionList)
    , mConditions(std::make_unique<TCList<CConditionElem>>())
{
}

// The copy gets its own rules and an empty collector, so XML half read into the source is not
// carried over.
CConditionList::CConditionList(const CConditionList& other)
    : IXmlElem(other)
    , mParseDict(kTagConditionList)
    , mLogic(other.mLogic)
    , mConditions(std::make_unique<TCList<CConditionElem>>(*other.mConditions))
{
}

CConditionList& CConditionList::operator=(const CConditionList& other)
{
    if (this == &other)
        return *this;
    // The source may live inside the rules about to be freed.
    auto fresh = std::make_unique<TCList<CConditionElem>>(*other.mConditions);
    // Read now, because replacing mConditions on the next line may destroy other. That happens
    // when a rule list is assigned from a rule nested in itself.
    const int logic = other.mLogic;
    // The old rules are freed here, after the copy has succeeded; if copying throws, this list is
    // unchanged. From here on other must not be touched.
    mConditions = std::move(fresh);
    mLogic = logic;
    return *this;
}

CConditionList::~CConditionList() = default;

const CCString& CConditionList::GetElementTag()
{
    return kTagConditionList;
}

IXmlElem* CConditionList::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    return mParseDict.StartChildElement(name, type, subtype, attributes);
}

void CConditionList::EndElement(const CCString& name)
{
    if (name != kTagConditionList)
        ThrowError(kLowLevelBadParameterError);
    // Emptied even when loading fails, so nothing is left for the next read.
    CXmlDict dict(mParseDict.Get());
    mParseDict.Clear();
    LoadXml(dict);
}

// Children are already in mParseDict, so closing one needs no action.
void CConditionList::EndChildElement(IXmlElem*) { }

void CConditionList::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    mParseDict.AppendElementText(childName, text, length);
}

void CConditionList::StreamToXml(CXmlWriter& writer) const
{
    writer.Write(CXmlContainer(SaveXml(kElemDictForm_Stream)));
}

void CConditionList::AddCondition(const CConditionElem& rule)
{
    mConditions->AddLast(rule);
}

CConditionElem& CConditionList::GetCondition(long index)
{
    return mConditions->ItemAt(index);
}

const CConditionElem& CConditionList::GetCondition(long index) const
{
    // The pointer does not pass constness on to the list, so the cast is what selects the const
    // ItemAt.
    return static_cast<const TCList<CConditionElem>&>(*mConditions).ItemAt(index);
}

std::uint64_t CConditionList::GetConditionCount() const
{
    return mConditions->GetCount();
}

CXmlDict CConditionList::SaveXml(int mode) const
{
    CXmlDict dict(kTagConditionList);
    dict[kKeyLogic].SetUShort(static_cast<std::uint16_t>(mLogic));
    CXmlVector rules(kKeyConditions);
    {
        // The inner block ends the walk as soon as the rules are gathered, before the dictionary
        // is completed.
        TCListEnumConst<CConditionElem> walk(*mConditions);
        while (const CConditionElem* rule = walk.Next())
            rules.Append(rule->SaveXml(mode));
    }
    dict.Add(rules);
    dict[kKeyObjVers].SetLong(kConditionListObjVers);
    return dict;
}

void CConditionList::LoadXml(const CXmlDict& dict)
{
    // Loading replaces the logic but appends the rules, so the caller must start with an empty
    // list, as CConditionElem::LoadXml does.
    mLogic = static_cast<int>(dict.Get(kKeyLogic).GetLong());
    const CXmlContainer& rules = dict.Get(kKeyConditions);
    if (!rules.IsVector())
        ThrowError(kLowLevelBadParameterError);
    for (const CXmlContainer& item : rules.GetVector()) {
        // The rule is added with its defaults and then filled in place through the returned
        // reference, which spares a copy of a loaded rule and its nested list.
        CConditionElem& rule = mConditions->AddLast(CConditionElem());
        if (!item.IsDict())
            ThrowError(kLowLevelBadParameterError);
        rule.LoadXml(item.GetDict());
    }
}
