#pragma once

// CConditionList: the nested rules of a rule-list condition (kind 100): a
// logic value and the rules in order, each of which may be a rule list again.
// The server combines the rules; the client stores, copies, reads and writes
// them as the "ConditionList" dictionary inside a "Condition" dictionary.
//
// The list owns its rule container alone. Assignment builds the new
// container before it frees the old one, so a list may be assigned from a
// list nested inside itself.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <memory>

template <typename T> class TCList;
class CConditionElem;

class CConditionList : public IXmlElem
{
public:
    // How the server combines the rules. Other values are stored and written
    // as they come.
    enum : int {
        kLogic_Any = 0,
        kLogic_All = 1,
        kLogic_None = 2,
    };

    // Logic any, no rules.
    CConditionList();
    // Logic and a deep copy of every rule.
    CConditionList(const CConditionList& other);
    CConditionList& operator=(const CConditionList& other);
    ~CConditionList() override;

    // ---- IXmlElem -------------------------------------------------------------------
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    // A tag other than "ConditionList": "LowLevelBadParameterError" with an
    // empty message. Otherwise LoadXml of the collected dictionary (appending
    // to the rules held), which is then cleared.
    void EndElement(const CCString& name) override;
    void EndChildElement(IXmlElem* child) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    // Writes SaveXml(kElemDictForm_Stream).
    void StreamToXml(CXmlWriter& writer) const override;

    // ---- logic and rules ------------------------------------------------------------
    int GetLogic() const { return mLogic; }
    void SetLogic(int logic) { mLogic = logic; }
    // Appends a copy of the rule; allowed while the list is being walked.
    void AddCondition(const CConditionElem& rule);
    // The rule at the 0-based index, to read or change in place; it stays
    // valid until the list is assigned or destroyed. An index outside the
    // list: "ElementNotFoundError" (empty message); while the list is being
    // modified: "NestedEnumError".
    CConditionElem& GetCondition(long index);
    const CConditionElem& GetCondition(long index) const;
    std::uint64_t GetConditionCount() const;

    // ---- XML ---------------------------------------------------------------------------
    // The "ConditionList" dictionary: "Logic", "Conditions" (also when empty)
    // and "ObjVers". The mode goes to every rule and changes nothing here.
    // While the list is being modified: "NestedEnumError".
    CXmlDict SaveXml(int mode) const;
    // Reads "Logic", then appends one rule per item of "Conditions". A missing
    // "Conditions", one that is no vector, or an item that is no dictionary:
    // "LowLevelBadParameterError" (empty message); what was read before stays.
    void LoadXml(const CXmlDict& dict);

    static const CCString& GetElementTag();

private:
    friend class CConditionElem;

    CXmlLazyDict mParseDict;
    int mLogic = kLogic_Any;
    std::unique_ptr<TCList<CConditionElem>> mConditions;
};
