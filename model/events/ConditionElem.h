#pragma once

// CConditionElem: one condition rule, the test the server makes before it
// runs the actions of a trigger or a schedule. Every event embeds one rule; a
// rule of the kind rule list (100) holds a nested CConditionList whose items
// are rules again, so conditions form a tree. The client never evaluates a
// rule: it edits, copies, reads, writes and describes rules.
//
// Only the fields of the rule's kind mean anything; the others keep what they
// hold and are neither written nor read while the kind is another. Values are
// stored without range checks.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/events/ConditionList.h"

#include <cstdint>

class CConditionElem : public IXmlElem
{
public:
    // Kinds (Type).
    enum : int {
        kType_Always = 0,
        kType_Dark = 1,
        kType_Daylight = 2,
        kType_Variable = 3,
        kType_Script = 4,
        kType_Time = 5,
        kType_Date = 6,
        kType_DeviceState = 7,
        kType_RuleList = 100,
    };
    // Operators of variable and device rules (VarState, DevComp).
    enum : int {
        kCompare_IsTrue = 0,
        kCompare_IsFalse = 1,
        kCompare_Equal = 2,
        kCompare_NotEqual = 3,
        kCompare_Greater = 4,
        kCompare_Less = 5,
        kCompare_Between = 6,
        kCompare_NotBetween = 7,
        kCompare_Contains = 8,
        kCompare_NotContains = 9,
    };
    // Operators of time and date rules (TimeDateCompareOperator).
    enum : int {
        kTimeDate_Equal = 0,
        kTimeDate_NotEqual = 1,
        kTimeDate_Later = 2,
        kTimeDate_Earlier = 3,
        kTimeDate_Between = 4,
        kTimeDate_NotBetween = 5,
    };
    // An unset time or date bound.
    static constexpr std::int64_t kTimeDateUnset = -1;

    // Always true, with the defaults of every field.
    CConditionElem();
    // Every field; the nested rules are copied deeply.
    CConditionElem(const CConditionElem& other);
    CConditionElem& operator=(const CConditionElem& other);
    ~CConditionElem() override;

    // ---- IXmlElem -------------------------------------------------------------------
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    // A tag other than "Condition": "LowLevelBadParameterError" with an empty
    // message. Otherwise LoadXml of the collected dictionary, which is then
    // cleared.
    void EndElement(const CCString& name) override;
    void EndChildElement(IXmlElem* child) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    // Writes SaveXml(kElemDictForm_Stream).
    void StreamToXml(CXmlWriter& writer) const override;

    // Visits every nested rule under a read walk of the nested list; while
    // that list is being modified: "NestedEnumError". The rule itself holds
    // no shared XML values.
    virtual void Unshare();

    // ---- fields -------------------------------------------------------------------------
    // The Type; with collapse, a rule list of exactly one rule and logic any
    // or all answers that rule's own Type (one level only).
    int GetType(bool collapse = false) const;
    void SetType(int type) { mType = type; }

    int GetVarState() const { return mVarState; }
    void SetVarState(int op) { mVarState = op; }
    std::uint64_t GetVarID() const { return mVarID; }
    void SetVarID(std::uint64_t id) { mVarID = id; }
    std::uint64_t GetVarID2() const { return mVarID2; }
    void SetVarID2(std::uint64_t id) { mVarID2 = id; }
    const CCString& VarValue() const { return mVarValue; }
    void SetVarValue(const CCString& value) { mVarValue = value; }
    const CCString& VarValue2() const { return mVarValue2; }
    void SetVarValue2(const CCString& value) { mVarValue2 = value; }
    // True: compare with the text VarValue; false: with the variable VarID2.
    bool GetCompareVarToValue() const { return mCompareVarToValue; }
    void SetCompareVarToValue(bool toValue) { mCompareVarToValue = toValue; }

    const CCString& ScriptSource() const { return mScriptSource; }
    void SetScriptSource(const CCString& source) { mScriptSource = source; }

    // Times of day are seconds after midnight; dates the time value of the
    // month and day at midnight in the year 2000. -1 is unset.
    int GetTimeDateCompareOperator() const { return mTimeDateCompareOperator; }
    void SetTimeDateCompareOperator(int op) { mTimeDateCompareOperator = op; }
    std::int64_t GetStartTimeDate() const { return mStartTimeDate; }
    void SetStartTimeDate(std::int64_t value) { mStartTimeDate = value; }
    std::int64_t GetEndTimeDate() const { return mEndTimeDate; }
    void SetEndTimeDate(std::int64_t value) { mEndTimeDate = value; }

    std::uint64_t GetDevID() const { return mDevID; }
    void SetDevID(std::uint64_t id) { mDevID = id; }
    const CCString& DevState() const { return mDevState; }
    void SetDevState(const CCString& key) { mDevState = key; }
    int GetDevComp() const { return mDevComp; }
    void SetDevComp(int op) { mDevComp = op; }
    const CCString& DevValue() const { return mDevValue; }
    void SetDevValue(const CCString& value) { mDevValue = value; }
    const CCString& DevValue2() const { return mDevValue2; }
    void SetDevValue2(const CCString& value) { mDevValue2 = value; }

    // The nested rules of a rule list, to change in place.
    CConditionList& ConditionList() { return mConditionList; }
    const CConditionList& ConditionList() const { return mConditionList; }
    // Replaces the nested rules by a deep copy of the list.
    void SetConditionList(const CConditionList& list) { mConditionList = list; }

    // ---- descriptions (never throw: a failure logs "error calculating
    // condition description" and answers "error calculating") -----------------------
    // The short label or, detailed, the sentence.
    CCString Describe(bool detailed) const;
    // With collapse, a rule list of exactly one rule and logic any or all
    // describes itself as that rule (one level only).
    CCString DescribeCollapsed(bool detailed, bool collapse) const;

    // ---- XML ---------------------------------------------------------------------------
    // The "Condition" dictionary: "Type", the keys of the kind, "ObjVers". The
    // mode goes to the nested list and changes nothing here.
    CXmlDict SaveXml(int mode) const;
    // Reads a "Condition" dictionary into the rule; missing keys read as 0,
    // empty or false. A rule list without a "ConditionList" dictionary:
    // "LowLevelBadParameterError" (empty message), its nested list left empty.
    void LoadXml(const CXmlDict& dict);

    static const CCString& GetElementTag();

private:
    CCString _Describe(bool detailed) const;
    CCString _DescribeVariable(bool detailed) const;
    CCString _DescribeDevice(bool detailed) const;
    // The nested rule a collapsing rule stands for, or null.
    const CConditionElem* _CollapsedRule() const;

    CXmlLazyDict mParseDict;
    int mType = kType_Always;
    int mVarState = kCompare_IsTrue;
    std::uint64_t mVarID = 0;
    std::uint64_t mVarID2 = 0;
    CCString mVarValue;
    CCString mVarValue2;
    bool mCompareVarToValue = true;
    CCString mScriptSource;
    int mTimeDateCompareOperator = kTimeDate_Equal;
    std::int64_t mStartTimeDate = kTimeDateUnset;
    std::int64_t mEndTimeDate = kTimeDateUnset;
    std::uint64_t mDevID = 0;
    CCString mDevState;
    int mDevComp = kCompare_Equal;
    CCString mDevValue;
    CCString mDevValue2;
    // Last: assignment copies the fields in this order, and the source may be
    // one of these nested rules (a parent collapsed onto its only rule). Every
    // other field is read before the list, which copies before it frees.
    CConditionList mConditionList;
};
