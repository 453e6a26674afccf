/*
 * Holds one condition rule and moves it between its fields, its XML dictionary and a readable
 * sentence. While a stream is read, mParseDict collects the child elements; EndElement then hands
 * the collected dictionary to LoadXml, and StreamToXml goes the other way through SaveXml. In both
 * directions the type decides which fields take part, so the key sets of SaveXml and LoadXml have
 * to stay in step. A rule list passes the work on to its nested CConditionList, whose items are
 * rules again, so saving, loading and unsharing recurse down the tree. Descriptions do not
 * recurse: they look at most one level down.
 */
#include "model/events/ConditionElem.h"

#include "client/AppCore.h"
#include "client/ElemTypes.h"
#include "database/List.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/XmlText.h"
#include "model/elements/ListElem.h"

namespace {

const CCString kKeyObjVers("ObjVers");
const CCString kTagCondition("Condition");
const CCString kKeyConditionList("ConditionList");
const CCString kKeyType("Type");
const CCString kKeyVarState("VarState");
const CCString kKeyVarID("VarID");
const CCString kKeyVarID2("VarID2");
const CCString kKeyVarValue("VarValue");
const CCString kKeyVarValue2("VarValue2");
const CCString kKeyCompareVarToValue("CompareVarToValue");
const CCString kKeyScriptSource("ScriptSource");
const CCString kKeyTimeDateCompareOperator("TimeDateCompareOperator");
const CCString kKeyStartTimeDate("StartTimeDate");
const CCString kKeyEndTimeDate("EndTimeDate");
const CCString kKeyDevID("DevID");
const CCString kKeyDevState("DevState");
const CCString kKeyDevComp("DevComp");
const CCString kKeyDevValue("DevValue");
const CCString kKeyDevValue2("DevValue2");

const CCString kSpace(" ");
const CCString kWordIf("if");
const CCString kWordAnd("and");
const CCString kNoVariable("-no variable selected-");
const CCString kNoDevice("-no device selected-");
const CCString kErrorText("error calculating");

// Written as "ObjVers" with every saved rule; LoadXml does not look at it.
constexpr std::int64_t kConditionObjVers = 5;

// The phrase of a variable or device operator, or null outside the table.
const char* ComparePhrase(int op)
{
    // The position is the operator number, so the order must follow the kCompare values:
    // kCompare_Between is 6 and finds "is between".
    static const char* const kPhrases[] = {
        "is true",
        "is false",
        "is equal to",
        "is not equal to",
        "is greater than",
        "is less than",
        "is between",
        "is not between",
        "contains",
        "does not contain",
    };
    if (op < 0 || op >= static_cast<int>(sizeof(kPhrases) / sizeof(kPhrases[0])))
        return nullptr;
    return kPhrases[op];
}

bool TakesOperand(int op)
{
    // Operators 0 and 1 (is true, is false) need no value; 2 to 9 do. The range test relies on
    // these numbers staying contiguous.
    return op >= CConditionElem::kCompare_Equal && op <= CConditionElem::kCompare_NotContains;
}

bool TakesRange(int op)
{
    return op == CConditionElem::kCompare_Between || op == CConditionElem::kCompare_NotBetween;
}

bool TimeDateTakesRange(int op)
{
    // Time and date operators have their own numbering: between is 4 here but 6 in variable and
    // device rules, so TakesRange cannot serve for both.
    return op == CConditionElem::kTimeDate_Between || op == CConditionElem::kTimeDate_NotBetween;
}

// " <phrase>" and, as the operator asks, " <first>" and " and <second>". An
// operator outside the table adds the space only.
void AppendComparison(CCString& text, int op, const CCString& first, const CCString& second)
{
    // With operator 6 and the values 5 and 10 the text gains " is between 5 and 10"; with operator
    // 0 it gains " is true" and both values are ignored.
    text += kSpace;
    const char* phrase = ComparePhrase(op);
    if (!phrase)
        return;
    text += CCString(phrase);
    if (!TakesOperand(op))
        return;
    text += kSpace;
    text += first;
    if (TakesRange(op)) {
        text += kSpace;
        text += kWordAnd;
        text += kSpace;
        text += second;
    }
}

CCString VariableName(std::uint64_t id)
{
    // ID 0 stands for no choice made, so it gets the placeholder text without a lookup.
    if (id == 0)
        return kNoVariable;
    return CAppCore::LookupElemById(kElemType_Variable, id, false);
}

// Time values are written in the unsigned 64-bit form, so -1 travels as
// 18446744073709551615; an older negative text reads as what it says.
void SetTimeValue(CXmlContainer& entry, std::int64_t value)
{
    entry.SetULong(static_cast<std::uint64_t>(value));
}

std::int64_t GetTimeValue(const CXmlDict& dict, const CCString& key)
{
    const CXmlContainer& entry = dict.Get(key);
    // Both spellings of an unset bound end up equal: "18446744073709551615" goes through GetULong
    // and the cast to -1, and "-1" goes through GetLong.
    if (entry.GetValue().StartsWith(CCString("-")))
        return entry.GetLong();
    return static_cast<std::int64_t>(entry.GetULong());
}

int GetInt(const CXmlDict& dict, const CCString& key)
{
    // Narrows to int without a range check, so an operator or type unknown here is kept as a
    // number and left to the switches and phrase lookup.
    return static_cast<int>(dict.Get(key).GetLong());
}

} // namespace

CConditionElem::CConditionElem()
    : mParseDict(kTagCondition)
{
}

// Memberwise copying is enough, because the copy constructor of CConditionList duplicates the
// nested rules.
CConditionElem::CConditionElem(const CConditionElem& other) = default;

// Safe when other lives among this rule's nested rules: see mConditionList.
CConditionElem& CConditionElem::operator=(const CConditionElem& other) = default;

CConditionElem::~CConditionElem() = default;

const CCString& CConditionElem::GetElementTag()
{
    return kTagCondition;
}

// ---- IXmlElem ---------------------------------------------------------------------------

IXmlElem* CConditionElem::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    return mParseDict.StartChildElement(name, type, subtype, attributes);
}

void CConditionElem::EndElement(const CCString& name)
{
    if (name != kTagCondition)
        ThrowError(kLowLevelBadParameterError);
    // Emptied even when loading fails, so nothing is left for the next read.
    CXmlDict dict(mParseDict.Get());
    // LoadXml works on the copy taken above, since the collector is emptied before the load
    // starts.
    mParseDict.Clear();
    LoadXml(dict);
}

// Nothing to do when a child closes: mParseDict gathers the children and EndElement loads them
// together.
void CConditionElem::EndChildElement(IXmlElem*) { }

void CConditionElem::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    mParseDict.AppendElementText(childName, text, length);
}

void CConditionElem::StreamToXml(CXmlWriter& writer) const
{
    writer.Write(CXmlContainer(SaveXml(kElemDictForm_Stream)));
}

void CConditionElem::Unshare()
{
    // Each nested rule walks its own list in turn, so one call reaches the whole tree below this
    // rule.
    TCListEnum<CConditionElem> walk(*mConditionList.mConditions, false);
    while (CConditionElem* rule = walk.Next())
        rule->Unshare();
}

// ---- collapsing and descriptions ------------------------------------------------------------

const CConditionElem* CConditionElem::_CollapsedRule() const
{
    if (mType != kType_RuleList || mConditionList.GetConditionCount() != 1)
        return nullptr;
    // With a single rule, any and all both come down to that rule's own result, so the list can be
    // shown as the rule. Under another logic that need not hold, and the list stays a list.
    const int logic = mConditionList.GetLogic();
    if (logic != CConditionList::kLogic_Any && logic != CConditionList::kLogic_All)
        return nullptr;
    // Points into the nested list, so the result must not be kept across a change to that list.
    return &mConditionList.GetCondition(0);
}

int CConditionElem::GetType(bool collapse) const
{
    // Passing false stops after one level: a list holding just a dark rule answers 2, but a list
    // holding just another rule list answers 100.
    if (collapse)
        if (const CConditionElem* only = _CollapsedRule())
            return only->GetType(false);
    return mType;
}

CCString CConditionElem::Describe(bool detailed) const
{
    return DescribeCollapsed(detailed, false);
}

CCString CConditionElem::DescribeCollapsed(bool detailed, bool collapse) const
{
    // Looking up a name or reaching a nested rule may throw. The text built so far is then dropped
    // and the fixed error text returned, so callers can show the result without a handler of their
    // own.
    try {
        if (collapse)
            if (const CConditionElem* only = _CollapsedRule())
                return only->_Describe(detailed);
        return _Describe(detailed);
    } catch (...) {
        LogErrorF("error calculating condition description");
        return kErrorText;
    }
}

CCString CConditionElem::_Describe(bool detailed) const
{
    // Only variable and device rules use detailed. The other kinds give a fixed label without
    // their bounds or script, and an unknown type gives an empty text.
    switch (mType) {
    case kType_Always:
        return CCString("always execute");
    case kType_Dark:
        return CCString("if dark");
    case kType_Daylight:
        return CCString("if daylight");
    case kType_Variable:
        return _DescribeVariable(detailed);
    case kType_Script:
        return CCString("if script returns true");
    case kType_Time:
        return CCString("if current time condition");
    case kType_Date:
        return CCString("if current date condition");
    case kType_DeviceState:
        return _DescribeDevice(detailed);
    case kType_RuleList:
        return CCString("condition rule list");
    default:
        return CCString();
    }
}

CCString CConditionElem::_DescribeVariable(bool detailed) const
{
    // For a variable named Count, operator 6 and the values 5 and 10, the detailed text is "if
    // Count is between 5 and 10"; the short one ends after the name.
    CCString text(kWordIf);
    text += kSpace;
    text += VariableName(mVarID);
    if (detailed) {
        // Compared with a second variable, the rule names that variable: its
        // VarValue is whatever the rule held before and means nothing.
        const CCString first = mCompareVarToValue ? mVarValue : VariableName(mVarID2);
        AppendComparison(text, mVarState, first, mVarValue2);
    }
    return text;
}

CCString CConditionElem::_DescribeDevice(bool detailed) const
{
    CCString text(kWordIf);
    text += kSpace;
    if (mDevID == 0) {
        text += kNoDevice;
    } else {
        CCString name = CAppCore::LookupElemById(kElemType_Device, mDevID, false);
        name.Quote();
        text += name;
    }
    if (detailed) {
        text += kSpace;
        // The state goes in as stored, between the device name and the comparison, and is left out
        // of the short text.
        text += mDevState;
        AppendComparison(text, mDevComp, mDevValue, mDevValue2);
    }
    return text;
}

// ---- XML -------------------------------------------------------------------------------------

CXmlDict CConditionElem::SaveXml(int mode) const
{
    CXmlDict dict(kTagCondition);
    // Written for every kind, because LoadXml needs it to choose the keys. A dark rule consists of
    // just "Type" 2 and "ObjVers" 5.
    dict[kKeyType].SetUShort(static_cast<std::uint16_t>(mType));
    switch (mType) {
    case kType_Variable:
        dict[kKeyVarState].SetUShort(static_cast<std::uint16_t>(mVarState));
        dict[kKeyVarID].SetULong(mVarID);
        dict[kKeyVarID2].SetULong(mVarID2);
        dict[kKeyVarValue].SetString(mVarValue);
        dict[kKeyVarValue2].SetString(mVarValue2);
        dict[kKeyCompareVarToValue].SetBool(mCompareVarToValue);
        break;
    case kType_Script:
        dict[kKeyScriptSource].SetString(mScriptSource);
        break;
    case kType_Time:
    case kType_Date:
        SetTimeValue(dict[kKeyStartTimeDate], mStartTimeDate);
        dict[kKeyTimeDateCompareOperator].SetUShort(static_cast<std::uint16_t>(mTimeDateCompareOperator));
        // An end bound left over from an earlier range operator is not written: with operator 2
        // (later) and an end of 3600, the entry still holds the unset value.
        SetTimeValue(dict[kKeyEndTimeDate],
            TimeDateTakesRange(mTimeDateCompareOperator) ? mEndTimeDate : kTimeDateUnset);
        break;
    case kType_DeviceState:
        dict[kKeyDevID].SetULong(mDevID);
        dict[kKeyDevState].SetString(mDevState);
        dict[kKeyDevComp].SetUShort(static_cast<std::uint16_t>(mDevComp));
        dict[kKeyDevValue].SetString(mDevValue);
        dict[kKeyDevValue2].SetString(mDevValue2);
        break;
    case kType_RuleList:
        // The list's dictionary carries the tag "ConditionList", the same word LoadXml uses to
        // find it again.
        dict.Add(mConditionList.SaveXml(mode));
        break;
    default:
        break;
    }
    dict[kKeyObjVers].SetLong(kConditionObjVers);
    return dict;
}

void CConditionElem::LoadXml(const CXmlDict& dict)
{
    // Set before anything else is read, so a load that fails later leaves the new type in place.
    // Fields of other kinds keep their old values.
    mType = GetInt(dict, kKeyType);
    switch (mType) {
    case kType_Variable:
        mVarState = GetInt(dict, kKeyVarState);
        mVarID = dict.GetULong(kKeyVarID);
        mVarID2 = dict.GetULong(kKeyVarID2);
        mVarValue = dict.GetValue(kKeyVarValue);
        mVarValue2 = dict.GetValue(kKeyVarValue2);
        mCompareVarToValue = dict.GetBool(kKeyCompareVarToValue, false);
        break;
    case kType_Script:
        // Without the key, the rule keeps the script text it already held.
        if (dict.HasKey(kKeyScriptSource))
            mScriptSource = dict.GetValue(kKeyScriptSource);
        break;
    case kType_Time:
    case kType_Date:
        mStartTimeDate = GetTimeValue(dict, kKeyStartTimeDate);
        // Read before the end bound, because the operator decides whether that bound counts or is
        // reset to unset.
        mTimeDateCompareOperator = GetInt(dict, kKeyTimeDateCompareOperator);
        mEndTimeDate = TimeDateTakesRange(mTimeDateCompareOperator) ? GetTimeValue(dict, kKeyEndTimeDate)
                                                                    : kTimeDateUnset;
        break;
    case kType_DeviceState:
        mDevID = dict.GetULong(kKeyDevID);
        mDevState = dict.GetValue(kKeyDevState);
        mDevComp = GetInt(dict, kKeyDevComp);
        mDevValue = dict.GetValue(kKeyDevValue);
        mDevValue2 = dict.GetValue(kKeyDevValue2);
        break;
    case kType_RuleList: {
        // CConditionList::LoadXml appends to what is there, so the old rules must go first.
        // Clearing before the check also means a refused dictionary leaves no old rules behind.
        mConditionList = CConditionList();
        const CXmlContainer& list = dict.Get(kKeyConditionList);
        if (!list.IsDict())
            ThrowError(kLowLevelBadParameterError);
        mConditionList.LoadXml(list.GetDict());
        break;
    }
    default:
        break;
    }
}
