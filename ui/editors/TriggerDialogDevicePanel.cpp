// The trigger editor's device pop-up (shared by the device state change,
// INSTEON and X10 kinds) and the device state change sub-panel: the state to
// watch, the kind of change and the value to compare with.
//
// Every kind holds its device by ID. What the pop-ups show on opening is
// never written into the copy: a device the filter hides or the mirror
// lacks, a state the device does not list and a change type its state does
// not offer each show as a disabled "missing" item, and only a choice of the
// user's writes.

#include "ui/editors/TriggerDialogController.h"

#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceWrapper.h"
#include "model/events/EventTrigger.h"
#include "platform/StringBridge.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/kit/LazyPopUp.h"
#include "ui/kit/PopUps.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Types of a device's states (its state list's "Type").
enum : int {
    // These values pick the menu in ChangeItems. The types from 50 to 54 have two values and share
    // one menu shape there. A type without a case in its switch gets the single item "Changes",
    // with the change pop-up hidden.
    kStateTrueFalse = 50,
    kStateOnOff = 51,
    kStateYesNo = 52,
    kStateOneZero = 53,
    kStateLabelled = 54,
    kStateNumber = 100,
    kStateText = 150,
};

// One line of the state pop-up, copied out of the device's state list. The pop-up keeps a row's
// position in the vector as its tag, so StateRows must give the same order when a choice is read
// back.
struct SStateRow
{
    // What the trigger stores as its state selector; the label is just shown.
    CCString key;
    int type = 0;
    // Read by ChangeItems for kStateLabelled alone; the other two-valued types have fixed words.
    CCString onLabel;
    CCString offLabel;
    QString label;
    bool disabled = false;
    bool separator = false;
};

// Null for ID 0, without a current client, or for an ID the client does not hold. Callers look the
// device up again at each use and do not keep the pointer.
const CDeviceWrapper* CachedDevice(std::uint64_t id)
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    // GetDeviceByID returns a reference and so has no way to say "none". The existence test must
    // therefore come first.
    if (!client || id == 0 || !client->DeviceIDExists(id))
        return nullptr;
    return &client->GetDeviceByID(id);
}

// The rows of the device's state pop-up, in order; an INSTEON speed control
// does not offer its "speedLevel".
std::vector<SStateRow> StateRows(std::uint64_t deviceId)
{
    std::vector<SStateRow> rows;
    const CDeviceWrapper* device = CachedDevice(deviceId);
    if (!device)
        return rows;
    // Just a starting value, replaced inside the try. It is declared out here so that the loop
    // after the try can still read it.
    CXmlVector list { CCString("States") };
    try {
        list = device->BuildStateList();
    } catch (const CCError& error) {
        // A list that cannot be built gives no rows, the same answer as for an unknown device.
        // Callers then leave the state pop-up empty, or keep the trigger's stored state.
        LogCaughtException(CCString("_updateDevStateKeyPopups"), error);
        return rows;
    }
    // The flag means "nothing left to remove". It starts true for an ordinary device, so no row is
    // dropped. For protocol 1 with class 9 it starts false, and the first "speedLevel" row is
    // skipped and sets it; a second row with that key would stay.
    bool speedRemoved = !(device->GetProtocol() == 1 && device->GetClass() == 9);
    for (const CXmlContainer& item : list) {
        if (!item.IsDict())
            continue;
        const CXmlDict& dict = item.GetDict();
        SStateRow row;
        row.key = dict.GetValue(CCString("Key"));
        if (!speedRemoved && row.key == CCString("speedLevel")) {
            speedRemoved = true;
            continue;
        }
        row.type = static_cast<int>(dict.Get("Type").GetLong());
        row.onLabel = dict.GetValue(CCString("OnLabel"));
        row.offLabel = dict.GetValue(CCString("OffLabel"));
        row.label = ToQString(dict.GetValue(CCString("TriggerLabel")));
        // Both spellings of the marker count. A separator stays in the vector and takes up a
        // position, which matters because positions serve as tags.
        row.separator = row.label == QLatin1String("_Separator") || row.label == QLatin1String("_Seperator");
        // A row is disabled just when "Disabled" is present, is a boolean and is true. An absent
        // entry or one of another type leaves the row enabled.
        const CXmlContainer* disabled = dict.Find(CCString("Disabled"));
        row.disabled = disabled && disabled->IsBool() && disabled->GetBool();
        rows.push_back(row);
    }
    return rows;
}

} // namespace

// The device pop-up's items: thousands of devices, so rows of a list rather
// than an item object each. Only this file fills it.
class CDevicePopupItems : public QAbstractListModel
{
public:
    // The tag carries the device ID. A separator's tag is never handed out, so its 0 cannot be
    // taken for "no device".
    struct SRow
    {
        QString title;
        qlonglong tag = 0;
        bool enabled = true;
        bool separator = false;
    };

    using QAbstractListModel::QAbstractListModel;

    // The reset tells attached views that their old indexes are void. Code that wants a row shown
    // therefore sets the combo box's current index after this call, not before it.
    void SetRows(std::vector<SRow> rows)
    {
        beginResetModel();
        mRows = std::move(rows);
        endResetModel();
    }

    // Qt asks for children of items too. In a flat list a valid parent has none, so just the
    // invisible root reports the row count.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(mRows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(mRows.size()))
            return QVariant();
        const SRow& row = mRows[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return row.separator ? QVariant() : QVariant(row.title);
        case kPopUpTagRole:
            return row.separator ? QVariant() : QVariant(row.tag);
        // QComboBox recognises a separator by this accessible description, so the word must stay
        // exactly "separator". Title and tag are withheld for such a row, which keeps searches by
        // text or by tag from matching it.
        case Qt::AccessibleDescriptionRole:
            return row.separator ? QVariant(QStringLiteral("separator")) : QVariant();
        default:
            return QVariant();
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(mRows.size()))
            return Qt::NoItemFlags;
        const SRow& row = mRows[static_cast<std::size_t>(index.row())];
        // Without flags the user can neither highlight nor pick the row. Code can still make it
        // current with setCurrentIndex, and that is how a "missing device" row gets displayed.
        return row.enabled && !row.separator ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    std::vector<SRow> mRows;
};

namespace {

using SDeviceRow = CDevicePopupItems::SRow;

// Tag 0 is the ID that stands for no device. The row is disabled, so it can be shown but not
// chosen, and a user cannot go back to "no device".
SDeviceRow NoDeviceRow()
{
    return { QStringLiteral("- no device selected -"), 0, false, false };
}

// A device that passes the kind's filter but not enabledForDevStateTrigger is still listed, greyed
// out. The same test is used for the three kinds.
SDeviceRow DeviceRow(const DeviceElem& device)
{
    return { ToQString(device.name()), static_cast<qlonglong>(device.elemId()), device.enabledForDevStateTrigger(),
        false };
}

// The stored ID stays in both the text and the tag: 1234 shows as "- missing device (ID 1234) -"
// with tag 1234. Opening the editor thus hides nothing about what the trigger holds.
SDeviceRow MissingDeviceRow(std::uint64_t stored)
{
    return { QStringLiteral("- missing device (ID %1) -").arg(stored), static_cast<qlonglong>(stored), false, false };
}

// Raises the first letter and leaves the rest alone, so "open" becomes "Open" and "OPEN" stays.
// The empty test is needed because an empty string has no character 0 to change.
QString Capitalised(const CCString& text)
{
    QString out = ToQString(text);
    if (!out.isEmpty())
        out[0] = out[0].toUpper();
    return out;
}

// The change pop-up's content for one type of state.
struct SChangeItems
{
    std::vector<std::pair<QString, int>> items;
    // Written to the trigger when a newly chosen state does not offer the change type stored so
    // far. It has to be one of the items, or the pop-up would show a stored type that is not
    // offered.
    int fallback = CEventDevStateChange::kChange_Changes;
    // False when there is nothing to choose between; the change pop-up is then hidden, unless the
    // stored state itself is missing.
    bool typesApply = true;
};

// Maps a state row to its change menu. A null row counts as type 0 and takes the default branch,
// so callers may pass the result of a failed FindRow directly.
SChangeItems ChangeItems(const SStateRow* row)
{
    using C = CEventDevStateChange;
    SChangeItems out;
    const int type = row ? row->type : 0;
    // Fills the menu for a state with two values. With "open" and "closed" as labels of a
    // kStateLabelled row, the items read "Becomes Open", "Becomes Closed" and "Has Any Change",
    // and the fallback is the first of them.
    const auto two = [&](const QString& on, const QString& off) {
        out.items = { { QStringLiteral("Becomes ") + on, C::kChange_BecomesOn },
            { QStringLiteral("Becomes ") + off, C::kChange_BecomesOff },
            { QStringLiteral("Has Any Change"), C::kChange_Changes } };
        out.fallback = C::kChange_BecomesOn;
    };
    switch (type) {
    case kStateTrueFalse: two(QStringLiteral("True"), QStringLiteral("False")); break;
    case kStateOnOff: two(QStringLiteral("On"), QStringLiteral("Off")); break;
    case kStateYesNo: two(QStringLiteral("Yes"), QStringLiteral("No")); break;
    case kStateOneZero: two(QStringLiteral("1"), QStringLiteral("0")); break;
    // The row cannot be null here: a null row has type 0 and never reaches this case.
    case kStateLabelled: two(Capitalised(row->onLabel), Capitalised(row->offLabel)); break;
    // Comparisons keep the default fallback, kChange_Changes. A trigger that moves from an on/off
    // state with "Becomes On" to a number state thus ends up with "Has Any Change".
    case kStateNumber:
        out.items = { { QStringLiteral("Becomes Equal to"), C::kChange_Equal },
            { QStringLiteral("Becomes Not Equal to"), C::kChange_NotEqual },
            { QStringLiteral("Becomes Greater Than"), C::kChange_Greater },
            { QStringLiteral("Becomes Less Than"), C::kChange_Less },
            { QStringLiteral("Has Any Change"), C::kChange_Changes } };
        break;
    // Text has equality but no greater or less. A stored kChange_Greater is therefore not offered
    // when a text state is chosen, and the fallback replaces it.
    case kStateText:
        out.items = { { QStringLiteral("Becomes Equal to"), C::kChange_Equal },
            { QStringLiteral("Becomes Not Equal to"), C::kChange_NotEqual },
            { QStringLiteral("Has Any Change"), C::kChange_Changes } };
        break;
    default:
        out.items = { { QStringLiteral("Changes"), C::kChange_Changes } };
        out.typesApply = false;
        break;
    }
    return out;
}

// Finds the first row with the key, passing over separators but not disabled rows: a stored state
// that is now disabled must still show as itself instead of as missing. Callers that write a state
// test the disabled flag separately. The pointer is good only as long as the vector is alive and
// unchanged.
const SStateRow* FindRow(const std::vector<SStateRow>& rows, const CCString& key)
{
    for (const SStateRow& row : rows)
        if (!row.separator && row.key == key)
            return &row;
    return nullptr;
}

// The state to use when the device lacks the one wanted. Null when there are no rows or none of
// them can be chosen.
const SStateRow* FirstRow(const std::vector<SStateRow>& rows)
{
    for (const SStateRow& row : rows)
        if (!row.separator && !row.disabled)
            return &row;
    return nullptr;
}

constexpr std::uint64_t kInsteonNotPrimaryFlag = 0x10;

// The one filter for which devices a kind may use. The full list, the "missing" test on opening,
// _DeviceOffered and the starting device of a new trigger all go through it, so a stored device
// cannot count as present in one place and missing in another. A class without a case accepts
// every device.
bool SuitsKind(const DeviceElem& device, int classId)
{
    const SDeviceAttrs& a = device.attrs();
    switch (classId) {
    case kEventClass_InstnCmdRcvd:
        // Commands come from a device's primary address; a secondary one
        // (flag 0x10) sends none of its own.
        return a.isInsteon && (a.instnTypeFlags & kInsteonNotPrimaryFlag) == 0;
    case kEventClass_X10CmdRcvd:
        return a.isX10;
    case kEventClass_DevStateChange:
        return a.supportsKeyedState;
    default:
        return true;
    }
}

} // namespace

// ---- reading --------------------------------------------------------------------------------

void TriggerDialogController::_ReadDeviceFields()
{
    // mElem must be set before this runs, as it is used without a test. Each kind has its own ID
    // field, and the switch fills just the one for the current kind.
    switch (mElem->GetClassID()) {
    case kEventClass_DevStateChange:
        mStateChangeDeviceId = mElem->GetDevStateChange().GetDeviceID();
        break;
    case kEventClass_InstnCmdRcvd:
        mInsteonDeviceId = mElem->GetInstnCmdRcvd().GetDeviceID();
        break;
    case kEventClass_X10CmdRcvd:
        mX10DeviceId = mElem->GetX10CmdRcvd().GetDeviceID();
        break;
    default:
        break;
    }
    // A new trigger starts on the first device that may be watched.
    if (mTriggerId == 0 && gTheApp) {
        // A trigger ID of 0 marks a new trigger. Its starting device goes into the state change
        // field whatever the current kind is; nothing is written to the trigger here.
        std::vector<const DeviceElem*> devices;
        for (const DeviceElem* device : gTheApp->devices().elemArray())
            if (device->enabledForDevStateTrigger() && SuitsKind(*device, kEventClass_DevStateChange))
                devices.push_back(device);
        // One pass finds the smallest name, ignoring case, so no full sort is needed. With equal
        // names the one earlier in the device list wins. An empty list gives end(), and the field
        // then keeps its value.
        const auto first = std::min_element(devices.begin(), devices.end(), [](const DeviceElem* a, const DeviceElem* b) {
            return ToQString(a->name()).compare(ToQString(b->name()), Qt::CaseInsensitive) < 0;
        });
        if (first != devices.end())
            mStateChangeDeviceId = (*first)->elemId();
    }
}

namespace {

// Every device the kind may watch, by name; a stored device the list lacks
// comes last, disabled. current: the stored choice's row.
std::vector<SDeviceRow> OfferedDeviceRows(int classId, std::uint64_t stored, int& current)
{
    std::vector<SDeviceRow> rows;
    if (stored == 0)
        rows.push_back(NoDeviceRow());
    // Marks where the device rows start: 1 after a "no device" row, otherwise 0. Sorting from here
    // keeps that first row at the top.
    const std::size_t first = rows.size();
    if (gTheApp) {
        const std::vector<DeviceElem*> devices = gTheApp->devices().elemArray();
        // Room for up to three extra rows: "no device", the separator and the missing device.
        rows.reserve(devices.size() + 3);
        for (const DeviceElem* device : devices)
            if (SuitsKind(*device, classId))
                rows.push_back(DeviceRow(*device));
    }
    // The sort is stable, so devices with the same name keep their order from the device list and
    // do not change places between openings.
    std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end(),
        [](const SDeviceRow& a, const SDeviceRow& b) { return NameBefore(a.title, b.title); });
    // With nothing stored, row 0 is current and the search below does not run. Otherwise -1 means
    // "not found yet": with stored ID 7 and tags 3, 7, 9 the loop stops at row 1.
    current = stored == 0 ? 0 : -1;
    for (std::size_t i = first; i < rows.size() && current < 0; ++i)
        if (rows[i].tag == static_cast<qlonglong>(stored))
            current = static_cast<int>(i);
    // Kept as it is stored; the user can only pick something else.
    if (current < 0) {
        // Appended after sorting so that the two rows stay last. With two devices offered, the
        // separator is row 2, the missing device row 3, and current becomes 3.
        rows.push_back({ QString(), 0, false, true });
        rows.push_back(MissingDeviceRow(stored));
        current = static_cast<int>(rows.size()) - 1;
    }
    return rows;
}

} // namespace

// Tells whether the kind's list would contain the device. It does not look at
// enabledForDevStateTrigger, so a device that is listed but greyed still counts as offered.
bool TriggerDialogController::_DeviceOffered(int classId, std::uint64_t deviceId) const
{
    if (!gTheApp || deviceId == 0)
        return false;
    const DeviceElem* device = gTheApp->devices().modelForElemId(deviceId);
    return device && SuitsKind(*device, classId);
}

// Answers from the controller's own field for the current kind, not from the trigger. Zero means
// no device, no trigger or a kind without one.
std::uint64_t TriggerDialogController::targetDeviceId() const
{
    if (!mElem)
        return 0;
    switch (mElem->GetClassID()) {
    case kEventClass_DevStateChange:
        return mStateChangeDeviceId;
    case kEventClass_InstnCmdRcvd:
        return mInsteonDeviceId;
    case kEventClass_X10CmdRcvd:
        return mX10DeviceId;
    default:
        return 0;
    }
}

// ---- widgets -----------------------------------------------------------------------------------

QWidget* TriggerDialogController::_BuildDevicePopupRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("deviceRow"));
    auto* form = new QFormLayout(row);
    form->setContentsMargins(0, 0, 0, 0);
    mDevicePopup = new CLazyPopUp(row);
    mDevicePopup->setObjectName(QStringLiteral("deviceListPopup"));
    mDevicePopup->setAccessibleName(QStringLiteral("Device"));
    // Thousands of devices: the pop-up is not sized by measuring every name.
    mDevicePopup->setMinimumContentsLength(32);
    // The pop-up is the model's Qt parent, so the model is deleted along with it.
    mDeviceItems = new CDevicePopupItems(mDevicePopup);
    mDevicePopup->setModel(mDeviceItems);
    form->addRow(QStringLiteral("Device:"), mDevicePopup);
    // activated comes from a choice of the user's and not from setCurrentIndex, so filling the
    // pop-up can never write a device to the trigger.
    connect(mDevicePopup, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // If a row that is not enabled arrives here, nothing is written and the refill puts the
        // stored choice back on display.
        if (IsPopUpItemEnabled(mDevicePopup, index))
            setTargetDeviceId(static_cast<std::uint64_t>(PopUpItemTag(mDevicePopup, index)));
        else
            _FillDevicePopup();
    });
    return row;
}

QWidget* TriggerDialogController::_BuildDeviceStatePanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("panel1"));
    auto* form = new QFormLayout(panel);
    mStateKeyPopup = new QComboBox(panel);
    mStateKeyPopup->setObjectName(QStringLiteral("devStateKeyLabelsPopup"));
    mStateKeyPopup->setAccessibleName(QStringLiteral("State"));
    mChangeTypePopup = new QComboBox(panel);
    mChangeTypePopup->setObjectName(QStringLiteral("devStateChangeTypesPopup"));
    mChangeTypePopup->setAccessibleName(QStringLiteral("Change"));
    auto* value = new QLineEdit(panel);
    value->setObjectName(QStringLiteral("devStateChangeTextField"));
    value->setAccessibleName(QStringLiteral("Value"));
    auto* changeLabel = new QLabel(QStringLiteral("Change:"), panel);
    auto* valueLabel = new QLabel(QStringLiteral("Value:"), panel);
    form->addRow(QStringLiteral("State:"), mStateKeyPopup);
    form->addRow(changeLabel, mChangeTypePopup);
    form->addRow(valueLabel, value);
    changeLabel->setBuddy(mChangeTypePopup);
    valueLabel->setBuddy(value);
    // The keys say "visible" while the binding hides, hence the negation. Labels are bound as well
    // as their fields, because otherwise a caption would stay behind when its field disappears.
    Bindings().BindHidden(mChangeTypePopup, Key("deviceStateChangeTypesVisible"), "NegateBoolean");
    Bindings().BindHidden(changeLabel, Key("deviceStateChangeTypesVisible"), "NegateBoolean");
    Bindings().BindHidden(value, Key("deviceStateKeySubSelValueUiVisible"), "NegateBoolean");
    Bindings().BindHidden(valueLabel, Key("deviceStateKeySubSelValueUiVisible"), "NegateBoolean");
    Bindings().BindText(value, Key("stateChangeDeviceValueStr"));
    connect(mStateKeyPopup, QOverload<int>::of(&QComboBox::activated), this,
        [this](int index) { devStateKeyLabelsPopupHit(index); });
    connect(mChangeTypePopup, QOverload<int>::of(&QComboBox::activated), this,
        [this](int index) { devStateChangeTypesPopupHit(index); });
    return panel;
}

void TriggerDialogController::_FillDevicePopup()
{
    if (!mDevicePopup || !mElem)
        return;
    auto* popUp = static_cast<CLazyPopUp*>(mDevicePopup);
    // Keeps the combo box from announcing a change of current index while its rows are replaced.
    const QSignalBlocker quiet(popUp);
    const int classId = mElem->GetClassID();
    if (classId != kEventClass_DevStateChange && classId != kEventClass_InstnCmdRcvd
        && classId != kEventClass_X10CmdRcvd) {
        // The old fill function holds the class and ID of an earlier choice. It is removed along
        // with the rows so that opening the pop-up cannot bring them back.
        popUp->SetFill(nullptr);
        mDeviceItems->SetRows({});
        return;
    }
    // Until the user reaches the pop-up it holds only the stored choice.
    const std::uint64_t stored = targetDeviceId();
    // This single row is found by ID, without walking or sorting the device list. The same filter
    // as in the full list decides between a normal and a missing row, so the text does not change
    // when the list is filled.
    const DeviceElem* device = stored != 0 && gTheApp ? gTheApp->devices().modelForElemId(stored) : nullptr;
    if (stored == 0)
        mDeviceItems->SetRows({ NoDeviceRow() });
    else if (device && SuitsKind(*device, classId))
        mDeviceItems->SetRows({ DeviceRow(*device) });
    else
        mDeviceItems->SetRows({ MissingDeviceRow(stored) });
    // The model holds exactly one row at this point, so index 0 is the stored choice.
    popUp->setCurrentIndex(0);
    CDevicePopupItems* items = mDeviceItems;
    // Runs when the pop-up needs its full list. It captures values and the model, not the
    // controller, so the stored ID is a snapshot: after the target device changes, this method
    // must run again or the list would select the old device.
    popUp->SetFill([items, classId, stored](QComboBox* combo) {
        int current = -1;
        items->SetRows(OfferedDeviceRows(classId, stored, current));
        combo->setCurrentIndex(current);
    });
}

void TriggerDialogController::_FillDevStateKeyPopups()
{
    if (!mStateKeyPopup || !mChangeTypePopup)
        return;
    const QSignalBlocker quietKeys(mStateKeyPopup);
    const QSignalBlocker quietChanges(mChangeTypePopup);
    mStateKeyPopup->clear();
    mChangeTypePopup->clear();
    // Both start as false, so another kind of trigger, or a device without states, hides the
    // change and value rows.
    bool typesVisible = false;
    bool valueVisible = false;
    if (mElem && mElem->GetClassID() == kEventClass_DevStateChange) {
        const CEventDevStateChange& trigger = mElem->GetDevStateChange();
        const std::vector<SStateRow> rows = StateRows(mStateChangeDeviceId);
        if (!rows.empty()) {
            const SStateRow* chosen = FindRow(rows, trigger.GetStateSelector());
            int selected = -1;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const SStateRow& row = rows[i];
                if (row.separator) {
                    AddPopUpSeparator(mStateKeyPopup);
                    continue;
                }
                // The tag is the position in rows, separators included. For a state, a separator
                // and a state, the tags are 0 and 2. devStateKeyLabelsPopupHit builds the rows
                // again and indexes them with this tag.
                const int index = AddPopUpItem(mStateKeyPopup, row.label, static_cast<qlonglong>(i));
                SetPopUpItemEnabled(mStateKeyPopup, index, !row.disabled);
                // Comparing addresses works because chosen points into this same vector. If two
                // rows share a key, just the first is selected.
                if (&row == chosen)
                    selected = index;
            }
            if (!chosen) {
                AddPopUpSeparator(mStateKeyPopup);
                // Tag -1 is no valid position, so the hit handler refuses it. The item shows the
                // stored selector and leaves the trigger unchanged.
                selected = AddPopUpItem(mStateKeyPopup,
                    QStringLiteral("- missing state (%1) -").arg(ToQString(trigger.GetStateSelector())), -1);
                SetPopUpItemEnabled(mStateKeyPopup, selected, false);
            }
            mStateKeyPopup->setCurrentIndex(selected);

            const SChangeItems changes = ChangeItems(chosen);
            for (const auto& [title, tag] : changes.items)
                AddPopUpItem(mChangeTypePopup, title, tag);
            // Looks for the stored type in the menu of the stored state. If it is absent, its
            // number is shown in a disabled item and is not replaced by the fallback, since merely
            // opening the editor must not write.
            int change = IndexOfPopUpItemWithTag(mChangeTypePopup, trigger.GetStateChange());
            if (change < 0) {
                AddPopUpSeparator(mChangeTypePopup);
                change = AddPopUpItem(mChangeTypePopup,
                    QStringLiteral("- stored change type (%1) -").arg(trigger.GetStateChange()), trigger.GetStateChange());
                SetPopUpItemEnabled(mChangeTypePopup, change, false);
            }
            mChangeTypePopup->setCurrentIndex(change);
            // With a missing state the change pop-up stays visible, so the user can still see
            // which change type is stored.
            typesVisible = changes.typesApply || !chosen;
            const int tag = trigger.GetStateChange();
            // The range test relies on the comparison constants being consecutive, with
            // kChange_Equal lowest and kChange_Less highest. A new comparison has to be placed
            // between them to get a value field.
            valueVisible = tag >= CEventDevStateChange::kChange_Equal && tag <= CEventDevStateChange::kChange_Less;
        }
    }
    // The field is set before the notice goes out because the getter for this key reads it.
    // Without a real change there is no notice.
    if (mStateChangeTypesVisible != typesVisible) {
        mStateChangeTypesVisible = typesVisible;
        NotifyChanged("deviceStateChangeTypesVisible");
    }
    if (mStateValueVisible != valueVisible) {
        mStateValueVisible = valueVisible;
        NotifyChanged("deviceStateKeySubSelValueUiVisible");
    }
}

// ---- keys and actions ---------------------------------------------------------------------------

bool TriggerDialogController::deviceStateKeySubSelUiVisible() const
{
    // A state change trigger alone is not enough: the device must also be in the list and support
    // keyed states. The two getters below build on this, so their rows vanish for a missing
    // device.
    if (!mElem || mElem->GetClassID() != kEventClass_DevStateChange || !gTheApp)
        return false;
    const DeviceElem* device = gTheApp->devices().modelForElemId(mStateChangeDeviceId);
    return device && device->attrs().supportsKeyedState;
}

bool TriggerDialogController::deviceStateChangeTypesVisible() const
{
    return deviceStateKeySubSelUiVisible() && mStateChangeTypesVisible;
}

bool TriggerDialogController::deviceStateKeySubSelValueUiVisible() const
{
    return deviceStateKeySubSelUiVisible() && mStateValueVisible;
}

QString TriggerDialogController::stateChangeDeviceValueStr() const
{
    if (!mElem || mElem->GetClassID() != kEventClass_DevStateChange)
        return QString();
    return ToQString(mElem->GetDevStateChange().GetStateValue());
}

void TriggerDialogController::setStateChangeDeviceValueStr(const QString& value)
{
    // An unchanged text neither writes nor notifies, so a bound field that hands its own text back
    // cannot start a loop.
    if (!mElem || mElem->GetClassID() != kEventClass_DevStateChange || value == stateChangeDeviceValueStr())
        return;
    mElem->GetDevStateChange().SetStateValue(FromQString(value));
    NotifyChanged("stateChangeDeviceValueStr");
}

void TriggerDialogController::_WriteKindDevice(std::uint64_t deviceId)
{
    if (!mElem)
        return;
    switch (mElem->GetClassID()) {
    case kEventClass_DevStateChange: {
        // The controller's field and the trigger are both updated, as the pop-ups read the first
        // and the trigger keeps the second.
        mStateChangeDeviceId = deviceId;
        CEventDevStateChange& trigger = mElem->GetDevStateChange();
        trigger.SetDeviceID(deviceId);
        // The device's own state when it lacks the chosen one, and the value
        // it has now to compare with.
        const std::vector<SStateRow> rows = StateRows(deviceId);
        const SStateRow* row = FindRow(rows, trigger.GetStateSelector());
        // A state of the same name survives the change of device, unless the new device has it
        // disabled. FindRow returns such rows, which is why the flag is tested here.
        if (!row || row->disabled)
            row = FirstRow(rows);
        // Without a usable state just the device ID has been written. Selector, change type and
        // value stay as they were, and the pop-up can show the state as missing.
        if (!row)
            break;
        // The order matters: the selector is settled first, then the change type is checked
        // against that state's menu, then the value is read for that state.
        trigger.SetStateSelector(row->key);
        const SChangeItems changes = ChangeItems(row);
        const bool offered = std::any_of(changes.items.begin(), changes.items.end(),
            [&](const auto& item) { return item.second == trigger.GetStateChange(); });
        // Kept when the new state offers it too. A stored kChange_Greater moved to an on/off state
        // is not offered there and becomes kChange_BecomesOn.
        if (!offered)
            trigger.SetStateChange(changes.fallback);
        if (const CDeviceWrapper* device = CachedDevice(deviceId))
            trigger.SetStateValue(device->GetStateValue(row->key, false));
        break;
    }
    case kEventClass_InstnCmdRcvd:
        // The field is set first because _WriteSource is given no device ID.
        mInsteonDeviceId = deviceId;
        _WriteSource();
        break;
    case kEventClass_X10CmdRcvd:
        mX10DeviceId = deviceId;
        _WriteSource();
        break;
    default:
        break;
    }
}

// Entry point for a device choice. It writes the choice through _WriteKindDevice and then
// refreshes the panels. Exceptions are logged and stop here, since this is called from a Qt signal
// and Qt does not support exceptions passing through its event handling.
void TriggerDialogController::setTargetDeviceId(std::uint64_t deviceId)
{
    try {
        if (!mElem)
            return;
        const int classId = mElem->GetClassID();
        if (classId != kEventClass_DevStateChange && classId != kEventClass_InstnCmdRcvd
            && classId != kEventClass_X10CmdRcvd)
            return;
        // Naming a device means the source is that device, so the choice changes along with it. It
        // is set before the write, which reaches _WriteSource for these kinds.
        if (classId != kEventClass_DevStateChange)
            mSourceChoice = kSourceSpecific;
        _WriteKindDevice(deviceId);
        _RefreshPanels();
    } catch (...) {
        LogCurrentException(CCString("setTargetDeviceElem"));
    }
}

void TriggerDialogController::devStateKeyLabelsPopupHit(int index)
{
    try {
        _EnsureTriggerTab(); // the index is the pop-up's
        if (!mElem || mElem->GetClassID() != kEventClass_DevStateChange || !mStateKeyPopup)
            return;
        // Built anew because the pop-up keeps positions, not the rows themselves. The device's
        // states may have changed since, so the position is checked against the new size below.
        const std::vector<SStateRow> rows = StateRows(mStateChangeDeviceId);
        const qlonglong position = PopUpItemTag(mStateKeyPopup, index);
        if (position < 0 || position >= static_cast<qlonglong>(rows.size()) || !IsPopUpItemEnabled(mStateKeyPopup, index)) {
            // A missing state (tag -1), a stale position or a disabled row writes nothing; the
            // refill shows the stored state again.
            _FillDevStateKeyPopups();
            return;
        }
        const SStateRow& row = rows[static_cast<std::size_t>(position)];
        CEventDevStateChange& trigger = mElem->GetDevStateChange();
        trigger.SetStateSelector(row.key);
        const SChangeItems changes = ChangeItems(&row);
        const bool offered = std::any_of(changes.items.begin(), changes.items.end(),
            [&](const auto& item) { return item.second == trigger.GetStateChange(); });
        if (!offered)
            trigger.SetStateChange(changes.fallback);
        // The old compare value belonged to another state, so it is replaced by the state's
        // present value as a starting point.
        if (const CDeviceWrapper* device = CachedDevice(mStateChangeDeviceId))
            trigger.SetStateValue(device->GetStateValue(row.key, false));
        // Refilled after the writes because the change menu depends on the new state. The value
        // was set directly on the trigger, bypassing its setter, so the bound text field needs its
        // own notice.
        _FillDevStateKeyPopups();
        NotifyChanged("stateChangeDeviceValueStr");
    } catch (...) {
        LogCurrentException(CCString("devStateKeyLabelsPopupHit"));
    }
}

void TriggerDialogController::devStateChangeTypesPopupHit(int index)
{
    try {
        _EnsureTriggerTab(); // the index is the pop-up's
        if (!mElem || mElem->GetClassID() != kEventClass_DevStateChange || !mChangeTypePopup)
            return;
        if (IsPopUpItemEnabled(mChangeTypePopup, index) && !IsPopUpSeparator(mChangeTypePopup, index))
            mElem->GetDevStateChange().SetStateChange(static_cast<int>(PopUpItemTag(mChangeTypePopup, index)));
        // Runs after a refused choice as well, putting the stored type back on display. After an
        // accepted one it also shows or hides the value field, for example when going from "Has
        // Any Change" to "Becomes Equal to".
        _FillDevStateKeyPopups();
    } catch (...) {
        LogCurrentException(CCString("devStateChangeTypesPopupHit"));
    }
}
