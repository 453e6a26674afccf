#pragma once

// ConditionRules: the rule-list half of the condition editor. It builds the
// master tree of criteria from snapshots of the variables and devices, turns
// a condition into rows of a rule editor model, and the rows back into a
// condition.
//
// Every row built from a stored rule keeps that rule and the values it first
// showed: a row the user left as it was writes its rule back unchanged, byte
// for byte. A rule this editor cannot show faithfully (a kind it does not
// know, a device missing from the mirror, a device whose plugin or interface
// is not enabled) becomes a read-only row that writes its rule back as stored.

#include "model/events/ConditionElem.h"
#include "model/events/ConditionList.h"
#include "ui/editors/Criteria.h"
#include "ui/kit/RuleEditorModel.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class CXmlVector;

struct SRuleVariable
{
    std::uint64_t id = 0;
    QString name;
};

// The variables listed only when their choice is first used (the thousands
// of a house cost an editor's opening otherwise); until then a stored rule's
// variable is looked up alone.
struct SRuleVariablesLater
{
    std::function<std::vector<SRuleVariable>()> list; // in menu order
    std::function<std::optional<SRuleVariable>(std::uint64_t id)> find; // none: not in the house
    std::function<bool(std::size_t count)> moreThan;
};

struct SRuleDevice
{
    std::uint64_t id = 0;
    QString name;
    int protocolKind = 0; // 999: a plugin device
    bool pluginEnabled = true; // false: a plugin device whose plugin is disabled
    // Known when the snapshot was taken; otherwise the device source is asked.
    std::optional<bool> hasStateValues;
};

// The devices as the database client holds them now.
class IConditionDeviceSource
{
public:
    virtual ~IConditionDeviceSource() = default;
    virtual bool DeviceExists(std::uint64_t id) const = 0;
    // False for a device that does not exist.
    virtual bool HasStateValues(std::uint64_t id) const = 0;
    // The "Type", "Key", "StateLabel", "Disabled", "OnLabel", "OffLabel" rows;
    // may throw CCError.
    virtual CXmlVector StateList(std::uint64_t id) const = 0;
    // One device as a snapshot lists it; none when the source can not tell
    // (the whole snapshot is listed then).
    virtual std::optional<SRuleDevice> Device(std::uint64_t id) const;
    // Calls each with the devices, in no order, until it answers false;
    // false when the source can not (the whole snapshot is listed then).
    virtual bool VisitDevices(const std::function<bool(const SRuleDevice&)>& each) const;
};

class ConditionRules : public IRuleEditorDelegate
{
public:
    // The snapshots, in menu order.
    ConditionRules(std::vector<SRuleVariable> varArray, std::vector<SRuleDevice> devArray,
        const IConditionDeviceSource& devices);
    // The devices listed only when their choice is first needed (the
    // thousands of a house cost an editor's opening otherwise); a stored
    // rule's device is asked of the device source alone.
    ConditionRules(std::vector<SRuleVariable> varArray, std::function<std::vector<SRuleDevice>()> listDevices,
        const IConditionDeviceSource& devices);
    // The variables listed later too, when a variable pop-up is first
    // reached or a row first needs their list.
    ConditionRules(SRuleVariablesLater variables, std::function<std::vector<SRuleDevice>()> listDevices,
        const IConditionDeviceSource& devices);

    // ---- IRuleEditorDelegate -----------------------------------------------------------------
    int NumberOfChildren(const TRuleCriterion& criterion, int rowType) override;
    TRuleCriterion Child(int index, const TRuleCriterion& criterion, int rowType) override;
    CRuleValue DisplayValue(const TRuleCriterion& criterion, int row) override;
    int IndexOfChild(const TRuleCriterion& child, const TRuleCriterion& criterion, int rowType) override;
    int NumberOfChildrenUpTo(const TRuleCriterion& criterion, int rowType, int enough) override;

    // ---- condition to rows ---------------------------------------------------------------------
    // Inserts the rows of the condition at the index under the parent (-1: a
    // top row); answers the index of the last row inserted. A condition that
    // is always true or a script gives the default rows: Any holding IfDark;
    // a single rule as a top row is held by an Any row.
    int InsertRows(CRuleEditorModel& model, const CConditionElem& condition, int index, int parent);

    // ---- rows to condition ---------------------------------------------------------------------
    // The compound row's subrows as a list. False, with the reason, when a
    // row can not be written (a date that does not exist, a device row
    // without a state); nothing is half-written then.
    bool WriteList(const CRuleEditorModel& model, int row, CConditionList& list, QString* error);
    // One row; false with the reason as above. A row whose first criterion is
    // of no known kind is skipped (logged) and answers true with *written false.
    bool WriteElem(const CRuleEditorModel& model, int row, CConditionElem& elem, bool* written, QString* error);

    // The row as one line of text, for the event log.
    QString DisplayString(const CRuleEditorModel& model, int row) const;
    // Every row, indented by depth.
    QStringList DumpLines(const CRuleEditorModel& model) const;

    const std::vector<TCriterion>& CriteriaArray() const { return mCriteriaArray; }
    const std::vector<TCriterion>& CompoundCriteriaArray() const { return mCompoundCriteriaArray; }
    // The label of a string-table key ("RuleCriterion_IfDark").
    static QString Label(const char* key);

private:
    void BuildMasterTree();
    TCriterion Fixed(const char* key, ERuleKey kind);
    TCriterion Comparator(int code);
    void AddStateCriteria(Criterion& device);
    // Lists the devices as the If Device choices, once.
    void ListDevices();
    void ListDevicesFor(const TRuleCriterion& criterion);
    bool Offered(const SRuleDevice& device) const;
    TCriterion DeviceCriterion(const SRuleDevice& device);

    int InsertCompoundRow(CRuleEditorModel& model, int index, int logic, int parent);
    void InsertRow(CRuleEditorModel& model, int index, int rowType, int parent, std::vector<TCriterion> path,
        const CConditionElem* stored, bool readOnly);

    std::vector<TCriterion> TimeDatePath(const CConditionElem& rule);
    std::vector<TCriterion> VariablePath(const CConditionElem& rule);
    std::vector<TCriterion> DevicePath(const CConditionElem& rule, bool* readOnly);
    std::vector<TCriterion> ReadOnlyDevicePath(const CConditionElem& rule, const QString& deviceName);
    std::vector<TCriterion> UnknownPath(const CConditionElem& rule);
    TCriterion VariablePopUpCopy(std::uint64_t varId);

    bool WriteRow(const CRuleEditorModel& model, int row, CConditionElem& elem, QString* error);

    std::vector<SRuleVariable> mVarArray;
    SRuleVariablesLater mVariablesLater; // list null: mVarArray holds them
    std::vector<SRuleDevice> mDevArray;
    std::function<std::vector<SRuleDevice>()> mListDevices; // null once listed
    std::pair<int, int> mOfferedCount { 0, -1 }; // counted up to the second
    const IConditionDeviceSource& mDevices;

    std::vector<TCriterion> mCriteriaArray;
    std::vector<TCriterion> mCompoundCriteriaArray;
    std::map<int, TCriterion> mCompound; // by logic
    TCriterion mCompoundSuffix;
    std::map<ERuleKey, TCriterion> mRoots;
    std::map<int, TCriterion> mTimeOperators, mDateOperators; // by operator code
    std::shared_ptr<PopupListCriterion> mLeftVarList;
    std::vector<TCriterion> mVarComparators; // in menu order, separators included
    TCriterion mSeparator;
    std::unordered_map<std::uint64_t, TCriterion> mDeviceCriteria;
    std::map<std::pair<std::uint64_t, QString>, TCriterion> mStateCriteria;
    std::map<std::pair<std::pair<std::uint64_t, QString>, int>, TCriterion> mStateComparators;
};
