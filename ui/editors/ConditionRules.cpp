/*
 * Turns stored conditions into rows of a rule editor and back, and tells the editor which choices
 * a row can offer. BuildMasterTree makes one shared tree of criteria, and a row is a path through
 * it, with its values at fixed positions. InsertRows walks a condition, builds a path for each
 * rule and keeps a copy of the rule and of the values first shown. WriteList and WriteElem go back
 * over the rows, reuse that copy where nothing was edited and let WriteRow read the rest by
 * position. Devices and their states can join the tree late, when a question or a stored rule
 * needs them.
 */
#include "ui/editors/ConditionRules.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/TimeMgr.h"
#include "foundation/Xml.h"
#include "platform/StringBridge.h"

#include <QTime>

#include <algorithm>
#include <any>

namespace {

constexpr int kSecondsPerDay = 24 * 3600;
constexpr int kPluginProtocol = 999;

// What a row keeps of its making: the stored rule it shows (null for a row
// the user made) and its path and values as they were first shown.
struct SStoredRow
{
    std::shared_ptr<const CConditionElem> rule;
    std::vector<TRuleCriterion> criteria;
    std::vector<CRuleValue> values;
    // When set, WriteElem returns the stored rule whatever the row shows. It is set for rules
    // whose device is missing or not offered and for condition types InsertRows does not know.
    bool readOnly = false;
};

// Compares what the user can change in a value and leaves the pop-up's items out: a list that has
// gained or lost entries since the row was made does not count as an edit, while another selection
// does.
bool SameValue(const CRuleValue& a, const CRuleValue& b)
{
    return a.kind == b.kind && a.text == b.text && a.seconds == b.seconds && a.month == b.month && a.day == b.day
        && a.selectedTag == b.selectedTag;
}

// Both halves are needed. Choosing another comparator changes the criteria, while typing a new
// number into the same text field leaves the path alone and shows only in the values. The size
// test comes first so the loop can index both vectors with one counter.
bool Unchanged(const SStoredRow& stored, const CRuleEditorModel& model, int row)
{
    const std::vector<CRuleValue>& values = model.DisplayValues(row);
    if (stored.criteria != model.Criteria(row) || stored.values.size() != values.size())
        return false;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!SameValue(stored.values[i], values[i]))
            return false;
    return true;
}

// The pointer form of any_cast gives null instead of throwing when the row holds no SStoredRow,
// which can be so for a row InsertRow did not make. Callers test the result first and then its
// rule, which may be null on its own.
const SStoredRow* StoredOf(const CRuleEditorModel& model, int row)
{
    return std::any_cast<SStoredRow>(&model.RowData(row));
}

// The cast is unchecked, so the criterion must be non-null and made by this class. Methods that
// can receive null, such as NumberOfChildren and Child, test for it first.
Criterion& C(const TRuleCriterion& criterion)
{
    return static_cast<Criterion&>(*criterion);
}

const CTimeMgr& TimeMgr()
{
    static const CTimeMgr timeMgr;
    return timeMgr;
}

// Month lengths of the year 2000, in which every date rule lives.
int DaysInMonth2000(int month)
{
    // February has 29 days because 2000 is a leap year. A month outside 1 to 12 has length 0,
    // which makes the day test in WriteRow fail for every day from 1 up and so rejects the month
    // as well.
    static const int kDays[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month >= 1 && month <= 12 ? kDays[month - 1] : 0;
}

// The selected tag of a pop-up value; nothing selected is its first item.
std::int64_t SelectedTag(const CRuleValue& value)
{
    // Zero doubles as the mark for no selection, so an item whose tag is 0 cannot be told from an
    // untouched pop-up. An empty pop-up also gives 0, which WriteRow takes as no variable chosen.
    if (value.selectedTag != 0)
        return value.selectedTag;
    return value.items.empty() ? 0 : value.items.front().tag;
}

// The variables as a pop-up's items, listed when first read.
class CVariableItemsLater : public CRuleValue::CItemsLater
{
public:
    explicit CVariableItemsLater(SRuleVariablesLater variables)
        : mVariables(std::move(variables))
    {
    }
    // IsLongerThan and Find are answered by their own callbacks, so sizing a pop-up or checking
    // one stored selection does not pull in the whole list; Make is what does that.
    bool IsLongerThan(std::size_t count) const override { return mVariables.moreThan(count); }
    std::optional<CRuleValue::Item> Find(std::int64_t tag) const override
    {
        // Tags are signed and IDs unsigned, both 64 bits wide. The casts here and in Make must
        // stay a matching pair, or a large ID would not be found under the tag it was listed with.
        const std::optional<SRuleVariable> variable = mVariables.find(static_cast<std::uint64_t>(tag));
        if (!variable)
            return std::nullopt;
        return CRuleValue::Item { variable->name, tag, true };
    }

protected:
    std::vector<CRuleValue::Item> Make() const override
    {
        const std::vector<SRuleVariable> variables = mVariables.list();
        std::vector<CRuleValue::Item> items;
        items.reserve(variables.size());
        for (const SRuleVariable& variable : variables)
            items.push_back({ variable.name, static_cast<std::int64_t>(variable.id), true });
        return items;
    }

private:
    SRuleVariablesLater mVariables;
};

// Indexed by comparator code: 0 and 1 are true and false, 2 to 7 compare values, 8 and 9 look
// inside text. The same numbers are written into conditions, so the order must not change.
const char* const kComparatorKeys[] = { "RuleCriterion_IsTrue", "RuleCriterion_IsFalse", "RuleCriterion_IsEqual",
    "RuleCriterion_IsNotEqual", "RuleCriterion_IsGreaterThan", "RuleCriterion_IsLessThan", "RuleCriterion_IsBetween",
    "RuleCriterion_IsNotBetween", "RuleCriterion_Contains", "RuleCriterion_DoesNotContain" };
// Used when a device cannot be offered and its rule is shown as plain words. The codes are those
// of kComparatorKeys but stop at 7, so ReadOnlyDevicePath checks the range before indexing.
const char* const kFallbackComparators[] = { "is true", "is false", "is equal to", "is not equal to",
    "is greater than", "is less than", "is between", "is not between" };

} // namespace

QString ConditionRules::Label(const char* key)
{
    // The text is for display only. Rows are saved by key and identifier, so a fallback such as
    // IsBetween for RuleCriterion_IsBetween changes what is read on screen, not what is stored.
    try {
        return ToQString(CAppCore::GetString(key));
    } catch (...) {
        // Without the application's string table (a test), the key names itself.
        QString text = QString::fromLatin1(key);
        text.remove(QLatin1String("RuleCriterion_"));
        return text;
    }
}

std::optional<SRuleDevice> IConditionDeviceSource::Device(std::uint64_t) const
{
    // An empty result says the source cannot look up a single device, which makes DevicePath list
    // all devices instead.
    return std::nullopt;
}

bool IConditionDeviceSource::VisitDevices(const std::function<bool(const SRuleDevice&)>&) const
{
    // False tells NumberOfChildrenUpTo that no count was made by visiting, so it falls back to
    // listing the devices in full.
    return false;
}

ConditionRules::ConditionRules(
    std::vector<SRuleVariable> varArray, std::vector<SRuleDevice> devArray, const IConditionDeviceSource& devices)
    : mVarArray(std::move(varArray))
    , mDevArray(std::move(devArray))
    , mDevices(devices)
{
    // The tree must come first: ListDevices hangs the devices under the IfDevice root that
    // BuildMasterTree makes.
    BuildMasterTree();
    ListDevices();
}

ConditionRules::ConditionRules(std::vector<SRuleVariable> varArray,
    std::function<std::vector<SRuleDevice>()> listDevices, const IConditionDeviceSource& devices)
    : mVarArray(std::move(varArray))
    , mListDevices(std::move(listDevices))
    , mDevices(devices)
{
    // The devices wait. The held callback runs in ListDevices, at the first question about the
    // IfDevice root or at a stored rule whose device cannot be looked up alone.
    BuildMasterTree();
}

ConditionRules::ConditionRules(SRuleVariablesLater variables,
    std::function<std::vector<SRuleDevice>()> listDevices, const IConditionDeviceSource& devices)
    : mVariablesLater(std::move(variables))
    , mListDevices(std::move(listDevices))
    , mDevices(devices)
{
    // Here the variables wait too. Building the tree moves mVariablesLater into the left pop-up's
    // items, so the member must not be read afterwards.
    BuildMasterTree();
}

TCriterion ConditionRules::Fixed(const char* key, ERuleKey kind)
{
    return std::make_shared<Criterion>(Label(key), kind);
}

TCriterion ConditionRules::Comparator(int code)
{
    // The code goes into the identifier, where WriteRow reads it back. It indexes kComparatorKeys
    // unchecked, so callers pass 0 to 9; VariablePath makes sure a stored code is known before it
    // calls this.
    auto criterion = std::make_shared<Criterion>(Label(kComparatorKeys[code]), ERuleKey::kComparator);
    criterion->SetIdentifier(code);
    return criterion;
}

void ConditionRules::BuildMasterTree()
{
    mCompoundSuffix = Fixed("RuleCriterion_CompoundSuffix", ERuleKey::kCompoundSuffix);
    const std::pair<const char*, ERuleKey> compound[] = { { "RuleCriterion_Any", ERuleKey::kAny },
        { "RuleCriterion_All", ERuleKey::kAll }, { "RuleCriterion_None", ERuleKey::kNone } };
    // The position in this table is the logic number of stored lists: 0 any, 1 all, 2 none.
    // InsertRows indexes mCompound with it, and WriteList maps the keys back to the same numbers.
    for (int logic = 0; logic < 3; ++logic) {
        TCriterion criterion = Fixed(compound[logic].first, compound[logic].second);
        criterion->AddChild(mCompoundSuffix);
        mCompound[logic] = criterion;
        mCompoundCriteriaArray.push_back(criterion);
    }

    mSeparator = std::make_shared<SeparatorCriterion>();
    mRoots[ERuleKey::kIfDark] = Fixed("RuleCriterion_IfDark", ERuleKey::kIfDark);
    mRoots[ERuleKey::kIfDaylight] = Fixed("RuleCriterion_IfDaylight", ERuleKey::kIfDaylight);
    mCriteriaArray = { mRoots[ERuleKey::kIfDark], mRoots[ERuleKey::kIfDaylight], mSeparator };

    // Time and date: an operator, then one value, or two joined by "and".
    const auto addOperators = [this](const TCriterion& root, std::map<int, TCriterion>& index,
                                  const std::vector<std::pair<int, const char*>>& operators, TCriterion single,
                                  TCriterion pairFirst) {
        for (const auto& [code, key] : operators) {
            auto op = std::make_shared<Criterion>(Label(key), ERuleKey::kComparator);
            op->SetIdentifier(code);
            // Codes from kTimeDate_Between up take two values, so they lead to the field that has
            // an "and" behind it; the others lead to the field that ends the row.
            op->AddChild(code >= CConditionElem::kTimeDate_Between ? pairFirst : single);
            root->AddChild(op);
            // TimeDatePath finds a stored rule's operator through this index, and a code missing
            // from it is what marks a stored operator as unknown.
            index[code] = op;
        }
    };
    // Links first, "and", second as a line of single children. With chain(t2, t1) a between row
    // has the path root, operator, t2, "and", t1, so its values sit at positions 2 and 4, where
    // WriteRow reads them. A single value also sits at 2.
    const auto chain = [this](const TCriterion& first, const TCriterion& second) {
        TCriterion andCriterion = Fixed("RuleCriterion_And", ERuleKey::kAnd);
        andCriterion->AddChild(second);
        first->AddChild(andCriterion);
    };
    TCriterion ifTime = Fixed("RuleCriterion_IfTime", ERuleKey::kIfTime);
    TCriterion t1 = std::make_shared<TimeCriterion>(), t2 = std::make_shared<TimeCriterion>();
    chain(t2, t1);
    addOperators(ifTime, mTimeOperators,
        { { 2, "RuleCriterion_IsGreaterThan" }, { 3, "RuleCriterion_IsLessThan" }, { 4, "RuleCriterion_IsBetween" },
            { 5, "RuleCriterion_IsNotBetween" } },
        t1, t2);
    TCriterion ifDate = Fixed("RuleCriterion_IfDate", ERuleKey::kIfDate);
    TCriterion d1 = std::make_shared<DateCriterion>(), d2 = std::make_shared<DateCriterion>();
    chain(d2, d1);
    addOperators(ifDate, mDateOperators,
        { { 0, "RuleCriterion_IsEqual" }, { 1, "RuleCriterion_IsNotEqual" }, { 4, "RuleCriterion_IsBetween" },
            { 5, "RuleCriterion_IsNotBetween" } },
        d1, d2);
    mRoots[ERuleKey::kIfTime] = ifTime;
    mRoots[ERuleKey::kIfDate] = ifDate;
    mCriteriaArray.push_back(ifTime);
    mCriteriaArray.push_back(ifDate);
    mCriteriaArray.push_back(mSeparator);

    // Variables: the left pop-up, then the comparators with their values.
    TCriterion ifVariable = Fixed("RuleCriterion_IfVariable", ERuleKey::kIfVariable);
    mLeftVarList = std::make_shared<PopupListCriterion>(QStringLiteral("LeftVarList"), ERuleKey::kLhsVariableList);
    if (mVariablesLater.list)
        mLeftVarList->SetTheMenuLater(std::make_shared<CVariableItemsLater>(std::move(mVariablesLater)));
    for (const SRuleVariable& variable : mVarArray)
        mLeftVarList->AddItemNamed(variable.name, static_cast<std::int64_t>(variable.id));
    auto rightVarList = std::make_shared<PopupListCriterion>(QStringLiteral("RightVarList"), ERuleKey::kRhsVariableList);
    // The right pop-up is filled from the left one instead of from the variables again, so both
    // offer the same choices. The left one is therefore completed first.
    rightVarList->SetTheMenu(mLeftVarList->TheMenu());
    rightVarList->SetTheMenuLater(mLeftVarList->TheMenuLater());
    // Builds a comparator with two ways on: a typed value or another variable. Either way the path
    // is root, left pop-up, comparator, value or variable, then the field or right pop-up, so what
    // is compared against sits at position 4.
    const auto valueOrVariable = [&](int code, bool numbersOnly) {
        TCriterion comparator = Comparator(code);
        TCriterion value = Fixed("RuleCriterion_Value", ERuleKey::kValue);
        auto field = std::make_shared<TextFieldCriterion>();
        field->SetNumbersOnly(numbersOnly);
        value->AddChild(field);
        TCriterion variable = Fixed("RuleCriterion_Variable", ERuleKey::kVariable);
        variable->AddChild(rightVarList);
        comparator->AddChildren({ value, variable });
        return comparator;
    };
    auto betweenFirst = std::make_shared<TextFieldCriterion>();
    auto betweenSecond = std::make_shared<TextFieldCriterion>();
    betweenFirst->SetNumbersOnly(true);
    betweenSecond->SetNumbersOnly(true);
    chain(betweenFirst, betweenSecond);
    // Between skips the choice of value or variable, so its path is root, left pop-up, comparator,
    // first, "and", second, with the values at 3 and 5. Both between comparators share one pair of
    // fields.
    const auto between = [&](int code) {
        TCriterion comparator = Comparator(code);
        comparator->AddChild(betweenFirst);
        return comparator;
    };
    // Entries 0 and 1 must stay the true and false comparators, because VariablePath uses the
    // stored state as an index for those two. The rest are found by identifier, so separators may
    // sit between them.
    mVarComparators = { Comparator(0), Comparator(1), mSeparator, valueOrVariable(2, false),
        valueOrVariable(3, false), mSeparator, valueOrVariable(8, false), valueOrVariable(9, false), mSeparator,
        valueOrVariable(4, true), valueOrVariable(5, true), between(6), between(7) };
    mLeftVarList->AddChildren(mVarComparators);
    ifVariable->AddChild(mLeftVarList);
    mRoots[ERuleKey::kIfVariable] = ifVariable;
    mCriteriaArray.push_back(ifVariable);

    // Devices: listed the first time their choice is needed, their states
    // the first time those are.
    TCriterion ifDevice = Fixed("RuleCriterion_IfDevice", ERuleKey::kIfDevice);
    mRoots[ERuleKey::kIfDevice] = ifDevice;
    mCriteriaArray.push_back(ifDevice);
}

bool ConditionRules::Offered(const SRuleDevice& device) const
{
    // The flag a device came with is used when it has one; otherwise the source is asked. A device
    // without states is left out because a device rule has to name a state to compare.
    if (!(device.hasStateValues ? *device.hasStateValues : mDevices.HasStateValues(device.id)))
        return false;
    return device.protocolKind != kPluginProtocol || device.pluginEnabled;
}

TCriterion ConditionRules::DeviceCriterion(const SRuleDevice& device)
{
    // There is one criterion per device ID, made at the first request and handed out again after
    // that. IndexOfChild compares pointers, so a second criterion for the same device would leave
    // a stored rule's row unable to find its own choice.
    TCriterion& criterion = mDeviceCriteria[device.id];
    if (!criterion) {
        criterion = std::make_shared<Criterion>(device.name);
        criterion->SetIdentifier(static_cast<std::int64_t>(device.id));
        criterion->SetBuildStateList(true);
    }
    return criterion;
}

void ConditionRules::ListDevices()
{
    // The callback is dropped only after it has returned, so an exception leaves it in place for
    // another try. Other methods read a cleared callback as "already listed". Without a callback
    // the constructor's devices are added once: children under the root, or no devices at all, end
    // the call.
    if (mListDevices) {
        mDevArray = mListDevices();
        mListDevices = nullptr;
    } else if (!mRoots[ERuleKey::kIfDevice]->Children().empty() || mDevArray.empty()) {
        return;
    }
    // A device a stored rule made its criterion for keeps it: its row
    // finds itself among the choices.
    Criterion& ifDevice = *mRoots[ERuleKey::kIfDevice];
    ifDevice.ReserveChildren(mDevArray.size());
    mDeviceCriteria.reserve(mDevArray.size());
    for (const SRuleDevice& device : mDevArray)
        if (Offered(device))
            ifDevice.AddChild(DeviceCriterion(device));
}

void ConditionRules::ListDevicesFor(const TRuleCriterion& criterion)
{
    if (mListDevices && criterion && criterion.get() == mRoots[ERuleKey::kIfDevice].get())
        ListDevices();
}

void ConditionRules::AddStateCriteria(Criterion& device)
{
    const std::uint64_t id = static_cast<std::uint64_t>(device.Identifier());
    // A device that is gone or has no states is left as it was, with its build flag still set, so
    // the next question tries again.
    if (!mDevices.DeviceExists(id) || !mDevices.HasStateValues(id))
        return;
    CXmlVector states{ CCString("States") };
    try {
        // Fetched before anything under the device changes, so an exception other than CCError
        // leaves it untouched. On a CCError the device ends up disabled and empty until a later
        // fetch succeeds and enables it again.
        states = mDevices.StateList(id);
    } catch (const CCError& error) {
        // While a target is not connected, each new question about the device repeats the request,
        // and logging this error would add a line every time.
        if (error.GetKind() != CCString("PacketTargetNotConnectedError"))
            LogCaughtException(CCString("GetStateSubKeyPairList"), error);
        device.SetDisabled(true);
        device.RemoveAllChildren();
        return; // asked again the next time
    }
    device.RemoveAllChildren();
    device.SetDisabled(false);

    // These fields are shared by the states of this device and hold no row's value: DevicePath
    // copies a field before it puts a stored value into it.
    auto numberField = std::make_shared<TextFieldCriterion>();
    numberField->SetNumbersOnly(true);
    auto pairFirst = std::make_shared<TextFieldCriterion>();
    auto pairSecond = std::make_shared<TextFieldCriterion>();
    pairFirst->SetNumbersOnly(true);
    pairSecond->SetNumbersOnly(true);
    TCriterion andCriterion = Fixed("RuleCriterion_And", ERuleKey::kAnd);
    andCriterion->AddChild(pairSecond);
    // A pair is a first field with "and" and a second field behind it. WriteRow and DevicePath
    // tell two-value comparators from one-value ones by this single child, so the plain
    // numberField must stay childless.
    pairFirst->AddChild(andCriterion);
    auto textField = std::make_shared<TextFieldCriterion>();

    for (const CXmlContainer& item : states) {
        if (!item.IsDict())
            continue;
        const CXmlDict& row = item.GetDict();
        const int type = static_cast<int>(row.Get("Type").GetLong());
        const QString label = ToQString(row.GetValue(CCString("StateLabel")));
        // A type 0 entry becomes a separator under either spelling of the label; any other type 0
        // entry falls to the next test and is dropped.
        if (type == 0 && (label == QLatin1String("_Separator") || label == QLatin1String("_Seperator"))) {
            device.AddChild(mSeparator);
            continue;
        }
        // Types 1 to 199 are kept. One the switch does not know, say 60, still becomes a state but
        // gets no comparators, so a row that ends there is not enough for WriteRow.
        if (type <= 0 || type >= 200 || row.GetBool(CCString("Disabled")))
            continue;
        const QString key = ToQString(row.GetValue(CCString("Key")));
        auto state = std::make_shared<Criterion>(label);
        // The key, not the label, is what WriteRow stores and DevicePath looks up, so a state
        // whose label changes is still found.
        state->SetTextIdentifier(key);
        const auto comparator = [&](int code, const QString& text, const TCriterion& child) -> TCriterion {
            auto criterion = std::make_shared<Criterion>(text, ERuleKey::kComparator);
            criterion->SetIdentifier(code);
            if (child)
                criterion->AddChild(child);
            // Registered by device, state key and code, so DevicePath can go from a stored rule
            // straight to its comparator without searching the children.
            mStateComparators[{ { id, key }, code }] = criterion;
            return criterion;
        };
        const auto pair = [&](const char* onKey, const char* offKey) {
            state->AddChildren({ comparator(0, Label(onKey), nullptr), comparator(1, Label(offKey), nullptr) });
        };
        switch (type) {
        case 50: pair("RuleCriterion_IsTrue", "RuleCriterion_IsFalse"); break;
        case 51: pair("RuleCriterion_IsOn", "RuleCriterion_IsOff"); break;
        case 52: pair("RuleCriterion_IsYes", "RuleCriterion_IsNo"); break;
        case 53: pair("RuleCriterion_IsOne", "RuleCriterion_IsZero"); break;
        case 54:
            // The wording comes from the device's own labels: an OnLabel of Open reads "is Open".
            // The codes remain 0 and 1, so the rule is stored like those of the other two-way
            // types.
            state->AddChildren({ comparator(0, QStringLiteral("is ") + ToQString(row.GetValue(CCString("OnLabel"))), nullptr),
                comparator(1, QStringLiteral("is ") + ToQString(row.GetValue(CCString("OffLabel"))), nullptr) });
            break;
        case 100:
            state->AddChildren({ comparator(2, Label(kComparatorKeys[2]), numberField),
                comparator(3, Label(kComparatorKeys[3]), numberField), mSeparator,
                comparator(4, Label(kComparatorKeys[4]), numberField),
                comparator(5, Label(kComparatorKeys[5]), numberField), mSeparator,
                comparator(6, Label(kComparatorKeys[6]), pairFirst),
                comparator(7, Label(kComparatorKeys[7]), pairFirst) });
            break;
        case 150:
            state->AddChildren({ comparator(2, Label(kComparatorKeys[2]), textField),
                comparator(3, Label(kComparatorKeys[3]), textField), mSeparator,
                comparator(8, Label(kComparatorKeys[8]), textField),
                comparator(9, Label(kComparatorKeys[9]), textField) });
            break;
        default: break;
        }
        mStateCriteria[{ id, key }] = state;
        device.AddChild(state);
    }
    // Cleared only once the states are complete; from here on NumberOfChildren and DevicePath use
    // the children as they are.
    device.SetBuildStateList(false);
}

// ---- the rule editor's questions --------------------------------------------------------------

int ConditionRules::NumberOfChildrenUpTo(const TRuleCriterion& criterion, int rowType, int enough)
{
    // Tells whether there are more than enough choices without building the device list. The visit
    // is told to stop as soon as the count passes the limit: with enough at 20 and thousands of
    // devices it ends at 21, which means "more than 20" and not the true total.
    if (mListDevices && criterion && criterion.get() == mRoots[ERuleKey::kIfDevice].get()) {
        // Every device row asks the same: counted once.
        if (mOfferedCount.second == enough)
            return mOfferedCount.first;
        int offered = 0;
        if (mDevices.VisitDevices([&](const SRuleDevice& device) {
                offered += Offered(device) ? 1 : 0;
                return offered <= enough;
            })) {
            mOfferedCount = { offered, enough };
            return offered;
        }
    }
    return NumberOfChildren(criterion, rowType);
}

int ConditionRules::NumberOfChildren(const TRuleCriterion& criterion, int rowType)
{
    ListDevicesFor(criterion);
    // No criterion means the first column, whose choices depend on the row type: any, all and none
    // for a compound row, the kinds of rule for a simple one.
    if (!criterion)
        return static_cast<int>(
            rowType == CRuleEditorModel::kCompoundRow ? mCompoundCriteriaArray.size() : mCriteriaArray.size());
    Criterion& held = C(criterion);
    // Only DeviceCriterion sets the build flag, so this loads states for devices alone, and not
    // before someone asks how many there are.
    if (held.Identifier() > 0 && held.BuildStateList())
        AddStateCriteria(held);
    return held.NumberOfChildren();
}

// Does not load a device's states; NumberOfChildren does, so the number has to be asked first. An
// index outside the list gives null.
TRuleCriterion ConditionRules::Child(int index, const TRuleCriterion& criterion, int rowType)
{
    ListDevicesFor(criterion);
    const std::vector<TCriterion>& children = !criterion
        ? (rowType == CRuleEditorModel::kCompoundRow ? mCompoundCriteriaArray : mCriteriaArray)
        : C(criterion).Children();
    if (index < 0 || static_cast<std::size_t>(index) >= children.size())
        return nullptr;
    return children[static_cast<std::size_t>(index)];
}

// Matches by pointer, not by name. A criterion that merely reads the same gives -1, which is why
// VariablePath puts the row's own comparator into the list its pop-up offers.
int ConditionRules::IndexOfChild(const TRuleCriterion& child, const TRuleCriterion& criterion, int rowType)
{
    ListDevicesFor(criterion);
    // Thousands of devices: compared in place, not handed out one by one.
    const std::vector<TCriterion>& children = !criterion
        ? (rowType == CRuleEditorModel::kCompoundRow ? mCompoundCriteriaArray : mCriteriaArray)
        : C(criterion).Children();
    const auto found = std::find_if(
        children.begin(), children.end(), [&](const TCriterion& each) { return each.get() == child.get(); });
    return found == children.end() ? -1 : static_cast<int>(found - children.begin());
}

CRuleValue ConditionRules::DisplayValue(const TRuleCriterion& criterion, int)
{
    if (!criterion)
        return CRuleValue();
    CRuleValue value = C(criterion).DisplayValue();
    // With no selection there is nothing to miss. If variable 12 is gone while a rule still names
    // it, the value gains a disabled item titled "missing variable (ID 12)" and its tag stays 12,
    // so the ID is still there to be saved.
    if (value.kind == CRuleValue::kPopUp && value.selectedTag != 0) {
        // A variable that is gone keeps its ID behind a disabled item.
        if (!value.items.Find(value.selectedTag))
            value.items.push_back(
                { QStringLiteral("missing variable (ID %1)").arg(value.selectedTag), value.selectedTag, false });
    }
    return value;
}

// ---- condition to rows --------------------------------------------------------------------------

void ConditionRules::InsertRow(CRuleEditorModel& model, int index, int rowType, int parent,
    std::vector<TCriterion> path, const CConditionElem* stored, bool readOnly)
{
    // The criteria have to be set before the snapshot is taken, and the snapshot is read back from
    // the model, so that Unchanged later compares like with like. The rule is copied, so the rows
    // do not depend on the condition they came from. With no stored rule, WriteElem builds one
    // from what the row shows.
    model.InsertRow(index, rowType, parent);
    model.SetCriteria(index, std::vector<TRuleCriterion>(path.begin(), path.end()));
    SStoredRow data;
    if (stored)
        data.rule = std::make_shared<const CConditionElem>(*stored);
    data.criteria = model.Criteria(index);
    data.values = model.DisplayValues(index);
    data.readOnly = readOnly;
    model.RowData(index) = std::move(data);
}

int ConditionRules::InsertCompoundRow(CRuleEditorModel& model, int index, int logic, int parent)
{
    InsertRow(model, index, CRuleEditorModel::kCompoundRow, parent, { mCompound[logic], mCompoundSuffix }, nullptr,
        false);
    return index;
}

// Returns the index of the last row it inserted, which tells the caller where the next one goes. A
// list of two simple rules at index 0 takes rows 0, 1 and 2 and returns 2; an empty list takes its
// own row and returns index. A parent below 0 means the top level.
int ConditionRules::InsertRows(CRuleEditorModel& model, const CConditionElem& condition, int index, int parent)
{
    const int type = condition.GetType(false);
    // A single rule as the whole condition: its rows would have no list to be
    // written into, so it shows as the one rule of an Any list, which means
    // the same.
    if (parent < 0 && type != CConditionElem::kType_Always && type != CConditionElem::kType_Script
        && type != CConditionElem::kType_RuleList) {
        InsertCompoundRow(model, index, CConditionList::kLogic_Any, parent);
        return InsertRows(model, condition, index + 1, index);
    }
    switch (type) {
    case CConditionElem::kType_Always:
    case CConditionElem::kType_Script:
        // Neither type has a row of its own, so a starting point is shown: an Any list holding one
        // dark rule. No stored rule goes along, so these rows are written from what they show.
        InsertCompoundRow(model, index, CConditionList::kLogic_Any, parent);
        InsertRow(model, index + 1, CRuleEditorModel::kSimpleRow, index, { mRoots[ERuleKey::kIfDark] }, nullptr, false);
        return index + 1;
    case CConditionElem::kType_Dark:
    case CConditionElem::kType_Daylight:
        InsertRow(model, index, CRuleEditorModel::kSimpleRow, parent,
            { mRoots[type == CConditionElem::kType_Daylight ? ERuleKey::kIfDaylight : ERuleKey::kIfDark] }, &condition,
            false);
        return index;
    case CConditionElem::kType_Time:
    case CConditionElem::kType_Date:
        InsertRow(model, index, CRuleEditorModel::kSimpleRow, parent, TimeDatePath(condition), &condition, false);
        return index;
    case CConditionElem::kType_Variable:
        InsertRow(model, index, CRuleEditorModel::kSimpleRow, parent, VariablePath(condition), &condition, false);
        return index;
    case CConditionElem::kType_DeviceState: {
        bool readOnly = false;
        std::vector<TCriterion> path = DevicePath(condition, &readOnly);
        InsertRow(model, index, CRuleEditorModel::kSimpleRow, parent, std::move(path), &condition, readOnly);
        return index;
    }
    case CConditionElem::kType_RuleList: {
        const CConditionList& list = condition.ConditionList();
        int logic = list.GetLogic();
        // mCompound is filled for 0 to 2, so another number cannot serve as an index. Just the
        // shown logic is replaced; the condition handed to InsertRow below keeps its own.
        if (logic < 0 || logic > 2) {
            LogErrorF("CLIENT: Unknown compound condition logic (%i) - default logic used", logic);
            logic = CConditionList::kLogic_Any;
        }
        InsertRow(model, index, CRuleEditorModel::kCompoundRow, parent, { mCompound[logic], mCompoundSuffix },
            &condition, false);
        int last = index;
        const long count = static_cast<long>(list.GetConditionCount());
        // Each call starts right after the last row of the one before, so rows stay in depth-first
        // order however many a nested list takes.
        for (long i = 0; i < count; ++i)
            last = InsertRows(model, list.GetCondition(i), last + 1, index);
        return last;
    }
    default:
        // Shown, never edited, written back as it came.
        LogErrorF("CLIENT: Unknown condition type (%i) - shown read-only", type);
        InsertRow(model, index, CRuleEditorModel::kSimpleRow, parent, UnknownPath(condition), &condition, true);
        return index;
    }
}

std::vector<TCriterion> ConditionRules::UnknownPath(const CConditionElem& rule)
{
    auto criterion = std::make_shared<Criterion>(QStringLiteral("Unknown condition (type %1)").arg(rule.GetType()));
    criterion->SetReadOnly(true);
    return { criterion };
}

std::vector<TCriterion> ConditionRules::TimeDatePath(const CConditionElem& rule)
{
    const bool isTime = rule.GetType() == CConditionElem::kType_Time;
    std::map<int, TCriterion>& operators = isTime ? mTimeOperators : mDateOperators;
    int op = rule.GetTimeDateCompareOperator();
    // The index built with the master tree decides which operators are known. A time rule stored
    // with 0, for example, shows the default, yet WriteElem still returns the stored 0 while the
    // row is left alone.
    if (operators.count(op) == 0) {
        LogErrorF(isTime ? "CLIENT: Unknown time compare operator (%i) - default operator used"
                         : "CLIENT: Unknown date compare operator (%i) - default operator used",
            op);
        op = isTime ? CConditionElem::kTimeDate_Later : CConditionElem::kTimeDate_Equal;
    }
    const auto valueCriterion = [&](std::int64_t stored) -> TCriterion {
        if (isTime) {
            auto time = std::make_shared<TimeCriterion>();
            // Brings any count of seconds into one day, negative ones included: 90000 becomes
            // 3600, or 01:00, and -60 becomes 86340, or 23:59. The added day is needed because C++
            // gives a negative remainder for a negative number.
            time->SetDate(static_cast<int>(((stored % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay));
            return time;
        }
        auto date = std::make_shared<DateCriterion>();
        try {
            const CTimeMgr::DateTimeRec record = TimeMgr().SecondsToDateTime(stored);
            date->SetDate(record.month, record.day);
        } catch (...) {
            // A date that cannot be converted shows as January 1 instead of stopping the whole
            // condition from being shown; the stored value is still written back unless the row is
            // edited.
            date->SetDate(1, 1);
        }
        return date;
    };
    // The row gets value criteria of its own, since a stored time or date must not land in those
    // the master tree shares. A between rule's are chained as in BuildMasterTree, giving a path of
    // five.
    TCriterion first = valueCriterion(rule.GetStartTimeDate());
    if (op == CConditionElem::kTimeDate_Between || op == CConditionElem::kTimeDate_NotBetween) {
        TCriterion andCriterion = Fixed("RuleCriterion_And", ERuleKey::kAnd);
        andCriterion->AddChild(valueCriterion(rule.GetEndTimeDate()));
        first->AddChild(andCriterion);
    }
    std::vector<TCriterion> path
        = { mRoots[isTime ? ERuleKey::kIfTime : ERuleKey::kIfDate], operators[op], first };
    if (!first->Children().empty()) {
        path.push_back(first->ChildAtIndex(0));
        path.push_back(first->ChildAtIndex(0)->ChildAtIndex(0));
    }
    return path;
}

TCriterion ConditionRules::VariablePopUpCopy(std::uint64_t varId)
{
    // The selection goes into a copy, because the master pop-up serves other rows too. The
    // comparators are dropped from it: a left pop-up gets its own set from VariablePath, and a
    // right one must end the row.
    TCriterion copy = mLeftVarList->Copy();
    static_cast<PopupListCriterion&>(*copy).SetTheSelection(static_cast<std::int64_t>(varId));
    copy->RemoveAllChildren();
    return copy;
}

std::vector<TCriterion> ConditionRules::VariablePath(const CConditionElem& rule)
{
    const TCriterion root = mRoots[ERuleKey::kIfVariable];
    TCriterion left = VariablePopUpCopy(rule.GetVarID());
    const int state = rule.GetVarState();
    if (state == CConditionElem::kCompare_IsTrue || state == CConditionElem::kCompare_IsFalse) {
        left->AddChildren(mVarComparators);
        return { root, left, mVarComparators[static_cast<std::size_t>(state)] };
    }
    // Hangs the comparators under this row's pop-up with the row's own one in place of the master
    // with the same code, so IndexOfChild finds the row's choice and the others stay on offer. The
    // key is tested as well because the list also holds separators.
    const auto replaced = [&](const TCriterion& replacement) {
        for (const TCriterion& comparator : mVarComparators)
            left->AddChild(comparator->Key() == ERuleKey::kComparator && comparator->Identifier() == state
                    ? replacement
                    : comparator);
    };
    if (rule.GetCompareVarToValue()) {
        bool known = false;
        for (const TCriterion& comparator : mVarComparators)
            known = known || (comparator->Key() == ERuleKey::kComparator && comparator->Identifier() == state);
        // An unknown code gives a row that stops at the variable, with the full set of comparators
        // to choose from. Left alone, it is written back as stored.
        if (!known) {
            left->AddChildren(mVarComparators);
            return { root, left };
        }
        TCriterion comparator = Comparator(state);
        replaced(comparator);
        auto first = std::make_shared<TextFieldCriterion>(ToQString(rule.VarValue()));
        if (state == CConditionElem::kCompare_Between || state == CConditionElem::kCompare_NotBetween) {
            TCriterion andCriterion = Fixed("RuleCriterion_And", ERuleKey::kAnd);
            auto second = std::make_shared<TextFieldCriterion>(ToQString(rule.VarValue2()));
            andCriterion->AddChild(second);
            first->AddChild(andCriterion);
            comparator->AddChild(first);
            return { root, left, comparator, first, andCriterion, second };
        }
        // The field holds this rule's text, so the criteria above it are made anew as well;
        // otherwise the text would hang in the tree other rows use. The variable branch is added
        // so the user can switch to it.
        TCriterion value = Fixed("RuleCriterion_Value", ERuleKey::kValue);
        value->AddChild(first);
        TCriterion variable = Fixed("RuleCriterion_Variable", ERuleKey::kVariable);
        auto right = std::make_shared<PopupListCriterion>(QStringLiteral("RightVarList"), ERuleKey::kRhsVariableList);
        right->SetTheMenu(mLeftVarList->TheMenu());
        right->SetTheMenuLater(mLeftVarList->TheMenuLater());
        variable->AddChild(right);
        comparator->AddChildren({ value, variable });
        return { root, left, comparator, value, first };
    }
    int code = state;
    // Between and not between have no variable form in the master tree, so a stored 6 or 7 is
    // treated as unknown here and shown as equal.
    const bool offered = code == 2 || code == 3 || code == 4 || code == 5 || code == 8 || code == 9;
    if (!offered) {
        LogErrorF("CLIENT: Unknown variable compare operator (%i) - default operator used", code);
        code = CConditionElem::kCompare_Equal;
    }
    TCriterion right = VariablePopUpCopy(rule.GetVarID2());
    TCriterion comparator = Comparator(code);
    TCriterion value = Fixed("RuleCriterion_Value", ERuleKey::kValue);
    value->AddChild(std::make_shared<TextFieldCriterion>());
    TCriterion variable = Fixed("RuleCriterion_Variable", ERuleKey::kVariable);
    variable->AddChild(right);
    comparator->AddChildren({ value, variable });
    // Matched on code and not through replaced, which looks for the stored state. With a stored 7
    // shown as equal, replaced would swap the wrong comparator and the row would not find its own.
    for (const TCriterion& master : mVarComparators)
        left->AddChild(master->Key() == ERuleKey::kComparator && master->Identifier() == code ? comparator : master);
    return { root, left, comparator, variable, right };
}

std::vector<TCriterion> ConditionRules::DevicePath(const CConditionElem& rule, bool* readOnly)
{
    const std::uint64_t id = rule.GetDevID();
    if (!mDevices.DeviceExists(id)) {
        *readOnly = true;
        return ReadOnlyDevicePath(rule, QStringLiteral("missing device (ID %1)").arg(id));
    }
    // Before the devices are listed, the rule's device alone is asked for.
    std::optional<SRuleDevice> alone;
    if (mListDevices && !mDeviceCriteria.count(id)) {
        // Looking up one device saves listing them all just to show a rule. A device that is found
        // but not offered gets no criterion, and alone then supplies the name for the read-only
        // text below.
        alone = mDevices.Device(id);
        if (!alone)
            ListDevices();
        else if (Offered(*alone))
            DeviceCriterion(*alone);
    }
    const auto found = mDeviceCriteria.find(id);
    if (found == mDeviceCriteria.end()) {
        *readOnly = true;
        QString name;
        int protocol = 0;
        if (alone) {
            name = alone->name;
            protocol = alone->protocolKind;
        }
        for (const SRuleDevice& device : mDevArray)
            if (device.id == id) {
                name = device.name;
                protocol = device.protocolKind;
            }
        // The two-argument arg fills both places in one pass, so a device name that itself
        // contains %2 is left as it is.
        return ReadOnlyDevicePath(rule,
            QStringLiteral("%1 %2").arg(name,
                protocol == kPluginProtocol ? QStringLiteral("(Plugin not enabled)")
                                            : QStringLiteral("(Interface not enabled)")));
    }
    std::vector<TCriterion> path = { mRoots[ERuleKey::kIfDevice], found->second };
    // Loading can fail, for instance when the device is not connected. The state is then not found
    // and the path ends at the device, but the row stays editable and its stored rule is written
    // back until it is edited.
    if (found->second->BuildStateList())
        AddStateCriteria(*found->second);
    const QString key = ToQString(rule.DevState());
    const auto state = mStateCriteria.find({ id, key });
    if (state == mStateCriteria.end())
        return path;
    path.push_back(state->second);
    const auto comparator = mStateComparators.find({ { id, key }, rule.GetDevComp() });
    if (comparator == mStateComparators.end())
        return path;
    path.push_back(comparator->second);
    // Two-way comparators have no child and end the path here; the others have one, the field for
    // their value.
    if (comparator->second->NumberOfChildren() != 1)
        return path;
    // Copied so that the stored value goes into this row's field and not into the one the device's
    // states share. A full between path has seven parts: root, device, state, comparator, first,
    // "and", second, with the values at 4 and 6 for WriteRow.
    TCriterion field = comparator->second->ChildAtIndex(0)->Copy();
    field->SetName(ToQString(rule.DevValue()));
    path.push_back(field);
    if (field->NumberOfChildren() == 1) {
        TCriterion andCriterion = field->ChildAtIndex(0);
        path.push_back(andCriterion);
        if (andCriterion->NumberOfChildren() == 1) {
            TCriterion second = andCriterion->ChildAtIndex(0)->Copy();
            second->SetName(ToQString(rule.DevValue2()));
            path.push_back(second);
        }
    }
    return path;
}

std::vector<TCriterion> ConditionRules::ReadOnlyDevicePath(const CConditionElem& rule, const QString& deviceName)
{
    std::vector<TCriterion> path;
    const auto append = [&](const QString& text) {
        auto criterion = std::make_shared<Criterion>(text);
        criterion->SetReadOnly(true);
        // The first entry is the shared IfDevice root. The device's text is not added to it as a
        // child, or a missing device would turn up among the choices of other rows; the links
        // start at the device.
        if (path.size() > 1)
            path.back()->AddChild(criterion);
        path.push_back(criterion);
        return criterion;
    };
    path.push_back(mRoots[ERuleKey::kIfDevice]);
    TCriterion device = append(deviceName);
    device->SetIdentifier(static_cast<std::int64_t>(rule.GetDevID()));
    device->SetDisabled(true);
    append(ToQString(rule.DevState()))->SetTextIdentifier(ToQString(rule.DevState()));
    const int code = rule.GetDevComp();
    // Code 6 with 10 and 20 adds the words "is between", 10, "and", 20; codes 2 to 5 add one
    // value, 0 and 1 none. Codes above 7 have no fallback text, so the shown rule ends at its
    // state.
    if (code >= 0 && code <= 7) {
        append(QString::fromLatin1(kFallbackComparators[code]))->SetIdentifier(code);
        if (code >= 2)
            append(ToQString(rule.DevValue()));
        if (code >= 6) {
            append(QStringLiteral("and"));
            append(ToQString(rule.DevValue2()));
        }
    }
    return path;
}

// ---- rows to condition --------------------------------------------------------------------------

bool ConditionRules::WriteList(const CRuleEditorModel& model, int row, CConditionList& list, QString* error)
{
    // Filled as a local and assigned at the end, so a refused row leaves the caller's list as it
    // was. The first refusal ends the walk.
    CConditionList result;
    const std::vector<TRuleCriterion>& criteria = model.Criteria(row);
    const ERuleKey logicKey = criteria.empty() ? ERuleKey::kAny : C(criteria.front()).Key();
    result.SetLogic(logicKey == ERuleKey::kAll ? 1 : logicKey == ERuleKey::kNone ? 2 : 0);
    // A logic this client does not know stays as stored until the user picks one.
    const SStoredRow* stored = StoredOf(model, row);
    // A stored logic of 7 shows as any and was given 0 above; as long as the criteria are the ones
    // first shown, 7 is put back here.
    if (stored && stored->rule && stored->rule->GetType() == CConditionElem::kType_RuleList
        && stored->criteria == criteria)
        result.SetLogic(stored->rule->ConditionList().GetLogic());
    for (int subrow : model.SubrowIndexes(row)) {
        CConditionElem elem;
        bool written = false;
        if (!WriteElem(model, subrow, elem, &written, error))
            return false;
        if (written)
            result.AddCondition(elem);
    }
    list = result;
    return true;
}

// There are three outcomes: false is a refusal with its reason in error, true with written set
// delivers elem, and true without it means the row is left out. elem is assigned only when there
// is a rule to deliver.
bool ConditionRules::WriteElem(
    const CRuleEditorModel& model, int row, CConditionElem& elem, bool* written, QString* error)
{
    *written = false;
    const SStoredRow* stored = StoredOf(model, row);
    if (model.RowType(row) == CRuleEditorModel::kCompoundRow) {
        CConditionList list;
        if (!WriteList(model, row, list, error))
            return false;
        // The stored element is the base, so what it holds besides its list is kept. The list
        // itself is written anew each time, since an edit in a subrow does not show in this row.
        if (stored && stored->rule && stored->rule->GetType() == CConditionElem::kType_RuleList)
            elem = *stored->rule;
        else
            elem = CConditionElem();
        elem.SetType(CConditionElem::kType_RuleList);
        elem.SetConditionList(list);
        *written = true;
        return true;
    }
    // What a row shows can be narrower than what is stored: a start time of 90000 seconds shows as
    // 01:00. Returning the stored rule for an untouched row keeps it from being changed by opening
    // and saving.
    if (stored && stored->rule && (stored->readOnly || Unchanged(*stored, model, row))) {
        elem = *stored->rule;
        *written = true;
        return true;
    }
    const std::vector<TRuleCriterion>& criteria = model.Criteria(row);
    if (criteria.empty()) {
        LogErrorF("CLIENT: Unknown top level criterion - row not saved");
        return true;
    }
    // Start from the stored rule of the same kind, so fields the row does not
    // show keep what they held.
    CConditionElem result;
    if (stored && stored->rule)
        result = *stored->rule;
    if (!WriteRow(model, row, result, error))
        return false;
    if (result.GetType() < 0)
        return true; // skipped
    elem = result;
    *written = true;
    return true;
}

// Reads the row by the fixed positions the master tree and the path builders lay out. The criteria
// must not be empty, which WriteElem has checked. After a refusal elem may be half filled;
// WriteElem passes a local and drops it.
bool ConditionRules::WriteRow(const CRuleEditorModel& model, int row, CConditionElem& elem, QString* error)
{
    const std::vector<TRuleCriterion>& criteria = model.Criteria(row);
    const std::vector<CRuleValue>& values = model.DisplayValues(row);
    const std::size_t size = std::min(criteria.size(), values.size());
    const auto refuse = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const auto setType = [&](int type) {
        // An element of another type is cleared first, so a row changed from a time rule to a
        // device rule does not carry the old times along.
        if (elem.GetType() != type)
            elem = CConditionElem();
        elem.SetType(type);
    };
    switch (C(criteria.front()).Key()) {
    case ERuleKey::kIfDark: setType(CConditionElem::kType_Dark); return true;
    case ERuleKey::kIfDaylight: setType(CConditionElem::kType_Daylight); return true;
    case ERuleKey::kIfTime: {
        if (size < 3 || values[2].kind != CRuleValue::kTime)
            return refuse(QStringLiteral("A time rule has no time."));
        const int op = static_cast<int>(C(criteria[1]).Identifier());
        const bool pair = op == CConditionElem::kTimeDate_Between || op == CConditionElem::kTimeDate_NotBetween;
        if (pair && (size < 5 || values[4].kind != CRuleValue::kTime))
            return refuse(QStringLiteral("A time rule has no second time."));
        setType(CConditionElem::kType_Time);
        elem.SetTimeDateCompareOperator(op);
        elem.SetStartTimeDate(values[2].seconds);
        if (pair)
            elem.SetEndTimeDate(values[4].seconds);
        return true;
    }
    case ERuleKey::kIfDate: {
        const auto seconds = [&](const CRuleValue& value, std::int64_t& out) {
            // Checked before the conversion: 4/31 fails because April has 30 days, while 2/29
            // passes.
            if (value.kind != CRuleValue::kDate || value.day < 1 || value.day > DaysInMonth2000(value.month))
                return false;
            out = TimeMgr().DateToSeconds(2000, static_cast<std::uint16_t>(value.month),
                static_cast<std::uint16_t>(value.day));
            return true;
        };
        const auto badDate = [&](const CRuleValue& value) {
            return refuse(QStringLiteral("%1 %2 is not a date: choose a day the month has.")
                              .arg(DateCriterion::MonthName(value.month))
                              .arg(value.day));
        };
        if (size < 3)
            return refuse(QStringLiteral("A date rule has no date."));
        const int op = static_cast<int>(C(criteria[1]).Identifier());
        const bool pair = op == CConditionElem::kTimeDate_Between || op == CConditionElem::kTimeDate_NotBetween;
        std::int64_t start = 0, end = 0;
        if (!seconds(values[2], start))
            return badDate(values[2]);
        // The second date is read only when position 4 exists. The same size test then picks the
        // reason: a short row has no second date, otherwise the date itself is bad.
        if (pair && (size < 5 || !seconds(values[4], end)))
            return size < 5 ? refuse(QStringLiteral("A date rule has no second date.")) : badDate(values[4]);
        setType(CConditionElem::kType_Date);
        elem.SetTimeDateCompareOperator(op);
        elem.SetStartTimeDate(start);
        if (pair)
            elem.SetEndTimeDate(end);
        return true;
    }
    case ERuleKey::kIfVariable: {
        // SelectedTag turns an untouched pop-up into its first variable, so a row nobody clicked
        // can still be saved; 0 is left, for instance, when there are no variables.
        if (size < 3 || values[1].kind != CRuleValue::kPopUp || SelectedTag(values[1]) == 0)
            return refuse(QStringLiteral("A variable rule has no variable."));
        setType(CConditionElem::kType_Variable);
        elem.SetVarID(static_cast<std::uint64_t>(SelectedTag(values[1])));
        const int code = static_cast<int>(C(criteria[2]).Identifier());
        if (code == CConditionElem::kCompare_IsTrue || code == CConditionElem::kCompare_IsFalse) {
            elem.SetVarState(code);
            return true;
        }
        if (size < 5)
            return refuse(QStringLiteral("A variable rule has no value to compare with."));
        if (code == CConditionElem::kCompare_Between || code == CConditionElem::kCompare_NotBetween) {
            if (size < 6)
                return refuse(QStringLiteral("A variable rule has no second value."));
            elem.SetVarState(code);
            elem.SetCompareVarToValue(true);
            elem.SetVarValue(FromQString(values[3].text));
            elem.SetVarValue2(FromQString(values[5].text));
            return true;
        }
        // Position 3 decides how position 4 is read: after the variable criterion it is a pop-up
        // holding an ID, after anything else the text of a field.
        const bool toValue = C(criteria[3]).Key() != ERuleKey::kVariable;
        elem.SetVarState(code);
        elem.SetCompareVarToValue(toValue);
        if (toValue) {
            elem.SetVarValue(FromQString(values[4].text));
        } else {
            if (values[4].kind != CRuleValue::kPopUp || SelectedTag(values[4]) == 0)
                return refuse(QStringLiteral("A variable rule has no variable to compare with."));
            elem.SetVarID2(static_cast<std::uint64_t>(SelectedTag(values[4])));
        }
        return true;
    }
    case ERuleKey::kIfDevice: {
        // A device is held by its ID; a row that stops before its comparator
        // holds no rule to write.
        if (size < 4 || C(criteria[1]).Identifier() <= 0 || C(criteria[3]).Key() != ERuleKey::kComparator)
            return refuse(QStringLiteral("A device rule needs a device with a state to compare."));
        const Criterion& comparator = C(criteria[3]);
        // How many values a device rule needs is read from the tree and not from the code: no
        // child means none, one child a field at 4, and a child of that field a second value at 6.
        const bool one = comparator.NumberOfChildren() == 1;
        const bool two = one && comparator.ChildAtIndex(0)->NumberOfChildren() == 1;
        if ((one && size < 5) || (two && size < 7))
            return refuse(QStringLiteral("A device rule has no value to compare with."));
        setType(CConditionElem::kType_DeviceState);
        elem.SetDevID(static_cast<std::uint64_t>(C(criteria[1]).Identifier()));
        elem.SetDevState(FromQString(C(criteria[2]).TextIdentifier()));
        elem.SetDevComp(static_cast<int>(comparator.Identifier()));
        if (one)
            elem.SetDevValue(FromQString(values[4].text));
        if (two)
            elem.SetDevValue2(FromQString(values[6].text));
        return true;
    }
    default:
        LogErrorF("CLIENT: Unknown top level criterion - row not saved");
        // The negative type tells WriteElem to leave the row out without an error, so the rest of
        // the condition can still be written.
        elem.SetType(-1);
        return true;
    }
}

// ---- the event log --------------------------------------------------------------------------------

QString ConditionRules::DisplayString(const CRuleEditorModel& model, int row) const
{
    // Each piece brings its own leading space, so a line that is not empty starts with one. A
    // pop-up adds just the chosen title, and nothing when the tag is not among its items.
    QString text;
    for (const CRuleValue& value : model.DisplayValues(row)) {
        switch (value.kind) {
        case CRuleValue::kPopUp:
            if (const std::optional<CRuleValue::Item> item = value.items.Find(SelectedTag(value)))
                text += QLatin1Char(' ') + item->title;
            break;
        case CRuleValue::kText: text += QStringLiteral(" \"%1\"").arg(value.text); break;
        case CRuleValue::kTime:
            // The value counts seconds from midnight, so 3661 prints as 01:01:01.
            text += QStringLiteral(" \"%1\"").arg(QTime(0, 0).addSecs(value.seconds).toString(QStringLiteral("HH:mm:ss")));
            break;
        case CRuleValue::kDate: text += QStringLiteral(" %1/%2").arg(value.month).arg(value.day); break;
        case CRuleValue::kSeparator: break;
        // A rule's words are plain texts, written as a text field's are.
        case CRuleValue::kLabel: text += QStringLiteral(" \"%1\"").arg(value.text); break;
        }
    }
    return text;
}

QStringList ConditionRules::DumpLines(const CRuleEditorModel& model) const
{
    QStringList lines;
    // Rows come out in model order, and one tab per level of depth shows which list a rule belongs
    // to.
    for (int row = 0; row < model.NumberOfRows(); ++row)
        lines << QString(model.Depth(row), QLatin1Char('\t')) + DisplayString(model, row);
    return lines;
}
