// The trigger editor's INSTEON and X10 command sub-panels: where the command
// must come from (any device, the device of the pop-up, or for X10 a house
// and unit address), which command, the INSTEON group with the names the
// device gives its groups, and the X10 A/V remote button.
//
// Opening shows the stored source as it is; only the user's choices write.
// A stored group the device does not offer shows as a disabled item.

#include "ui/editors/TriggerDialogController.h"

#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/X10Codes.h"
#include "model/events/EventTrigger.h"
#include "platform/StringBridge.h"
#include "ui/kit/PopUps.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr int kUnit1 = 6; // the wire code of unit 1 (and of house A)
constexpr int kNoCode = -1; // of an address that is not set
constexpr int kMaxAvButton = 34;

// Rows appear in this order, and the number becomes the item's tag, which setInsteonCommandTag
// stores. Rows may be moved freely, but changing a number changes what the row writes into the
// trigger.
const std::pair<const char*, int> kInsteonCommands[] = {
    { "On", 0 },
    { "On (instant or double tap)", 1 },
    { "Off", 3 },
    { "Off (instant or double tap)", 4 },
    { "Brighten", 6 },
    { "Dim", 7 },
    { "All On", 9 },
    { "All Off", 10 },
    { "All Brighten", 11 },
    { "All Dim", 12 },
    { "All On (instant or double tap)", 18 },
    { "All Off (instant or double tap)", 19 },
    { "Status Changed (global broadcast)", 16 },
    { "Any Command", 14 },
};

const std::pair<const char*, int> kX10Commands[] = {
    { "On", 4 },
    { "Off", 5 },
    { "Brighten", 6 },
    { "Dim", 7 },
    { "Preset Dim", 9 },
    { "Extended", 10 },
    { "Status On", 12 },
    { "Status Off", 13 },
    { "All Off", 0 },
    { "All Lights On", 1 },
    { "All Lights Off", 2 },
    { "A/V Remote Button", 15 },
    { "Any Command", 17 },
};

QComboBox* TaggedPopup(QWidget* parent, const char* name, const QString& accessible,
    const std::pair<const char*, int>* items, std::size_t count)
{
    auto* popUp = new QComboBox(parent);
    popUp->setObjectName(QString::fromLatin1(name));
    popUp->setAccessibleName(accessible);
    for (std::size_t i = 0; i < count; ++i)
        AddPopUpItem(popUp, QString::fromLatin1(items[i].first), items[i].second);
    return popUp;
}

// One row of the group pop-up. Its place in the vector gives the group number (place 0 is group
// 1), so a group that cannot be chosen must stay in as a disabled row; leaving it out would shift
// the numbers after it.
struct SGroupItem
{
    QString title;
    bool enabled = true;
};

// The items of the group pop-up for the device's INSTEON type and group
// count; the count may change with the type.
std::vector<SGroupItem> GroupItems(std::uint64_t typeId, int& count, bool inputDevice)
{
    const auto list = [](std::initializer_list<const char*> titles) {
        std::vector<SGroupItem> out;
        for (const char* title : titles)
            out.push_back({ QString::fromLatin1(title), true });
        return out;
    };
    std::vector<SGroupItem> items;
    switch (typeId) {
    case 0x1001:
        return list({ "Group 1 (motion detected)", "Group 2 (dusk/dawn sensor)", "Group 3 (low battery)" });
    case 0x1002:
    case 0x1006:
    case 0x1007:
    case 0x1009:
        // count is the caller's variable, so this replaces what the device reported. The caller
        // later takes a count of 0 to mean that the n/a row stands for group 1, which must not
        // happen once there are four named rows.
        count = 4;
        items = list({ "Group 1", "Group 2", "Group 3 (unused)", "Group 4 (heartbeat)" });
        items[2].enabled = false;
        return items;
    case 0x1008:
        count = 4;
        items = list({ "Group 1 (sensor dry)", "Group 2 (leak detected)", "Group 3 (unused)", "Group 4 (heartbeat)" });
        items[2].enabled = false;
        return items;
    case 0x100A:
        return list({ "Group 1 (smoke detected)", "Group 2 (carbon monoxide detected)", "Group 3 (test executing)",
            "Group 4 (unknown error)", "Group 5 (all alerts clear)", "Group 6 (low battery)", "Group 7 (malfunction)" });
    case 0x1011:
        return list({ "Group 1 (open/close sensor)", "Group 2 (unused)", "Group 3 (low battery)", "Group 4 (heartbeat)" });
    case 0x90A:
    case 0x911:
        return list({ "Group 1 (load control)", "Group 2 (load sense)" });
    default:
        break;
    }
    // These names need a device that reports enough groups. Type 0x503 with a count of 2 fails
    // here and goes on to the numbered rows for groups 1 and 2.
    if ((typeId == 0x503 || typeId == 0x50E) && count >= 3)
        return list({ "Group 1 (a/c)", "Group 2 (heat)", "Group 3 (fan)" });
    if ((typeId == 0x50A || typeId == 0x50B || typeId == 0x50F || typeId == 0x510 || typeId == 0x511 || typeId == 0x512)
        && count >= 4)
        return list({ "Group 1 (a/c)", "Group 2 (heat)", "Group 3 (dehumidifier)", "Group 4 (humidifier)" });
    if (typeId == 0x239 && count == 2)
        return list({ "Group 1 (top outlet)", "Group 2 (bottom outlet)" });
    // These types get nine rows whatever the count. With a count of 5, n < count enables rows 1 to
    // 4, rows 5 to 8 are shown as unused, and row 9 is the low battery group.
    if (typeId >= 0x10 && typeId <= 0x1C) {
        for (int n = 1; n <= 8; ++n)
            items.push_back(n < count ? SGroupItem { QStringLiteral("Button/Group %1").arg(n), true }
                                      : SGroupItem { QStringLiteral("Group %1 (unused)").arg(n), false });
        items.push_back(count > 9 ? SGroupItem { QStringLiteral("Button/Group 9"), true }
                                  : SGroupItem { QStringLiteral("Group 9 (low battery)"), true });
        if (count <= 9)
            count = 9;
        return items;
    }
    if (count == 1)
        return { { inputDevice ? QStringLiteral("Main Input") : QStringLiteral("Main Button/Group"), true } };
    if (count >= 2) {
        for (int n = 1; n <= count; ++n)
            items.push_back({ (inputDevice ? QStringLiteral("Input %1") : QStringLiteral("Button/Group %1")).arg(n), true });
        return items;
    }
    // Reached with a count of 0: a device without groups, no device found, or a command that has
    // no group. The row is disabled, yet the caller may still make it the current one.
    return { { QStringLiteral("- n/a -"), false } };
}

} // namespace

// ---- A/V codes --------------------------------------------------------------------------------

int TriggerDialogController::AvButtonOfCode(std::uint32_t code)
{
    // The code packs four characters into 32 bits, from the top byte down: 'x', 'A', the tens
    // digit and the units digit. 'xA27' gives 2 and 7, hence button 27; a wrong prefix throws
    // before the digits are looked at.
    if ((code >> 24) != 'x' || ((code >> 16) & 0xFF) != 'A')
        ThrowError(CCString(kLowLevelBadParameterError), CCString("illegal avFuncCode prefix"));
    // Subtracting '0' turns a character below the digits into a negative number and one above them
    // into 10 or more, so the two range tests that follow catch both.
    const int tens = static_cast<int>((code >> 8) & 0xFF) - '0';
    const int units = static_cast<int>(code & 0xFF) - '0';
    if (tens < 0 || tens > 9)
        ThrowError(CCString(kLowLevelBadParameterError), CCString("illegal avFuncCode digit 1"));
    if (units < 0 || units > 9)
        ThrowError(CCString(kLowLevelBadParameterError), CCString("illegal avFuncCode digit 2"));
    const int button = tens * 10 + units;
    if (button > kMaxAvButton)
        ThrowError(CCString(kLowLevelBadParameterError), CCString("avFuncCode out-of-range"));
    return button;
}

// The way back from AvButtonOfCode. The range is tested while the number is still signed, since -1
// cast to unsigned would become a huge button number.
std::uint32_t TriggerDialogController::AvCodeOfButton(int button)
{
    if (button < 0 || button > kMaxAvButton)
        ThrowError(CCString(kLowLevelBadParameterError), CCString("avFuncCode out-of-range"));
    return X10AvFunctionCode(static_cast<unsigned>(button));
}

// ---- reading ----------------------------------------------------------------------------------

void TriggerDialogController::_ReadCommandFields()
{
    // Fills the dialog's source fields from the trigger and writes nothing back. Starting from the
    // device choice covers a kind without a source and an A/V trigger stored with kSource_None;
    // both read as the device above.
    mSourceChoice = kSourceSpecific;
    if (mElem->GetClassID() == kEventClass_InstnCmdRcvd) {
        if (mElem->GetInstnCmdRcvd().GetDeviceSource() == CEventTrigger::kSource_AnyDevice)
            mSourceChoice = kSourceAny;
    } else if (mElem->GetClassID() == kEventClass_X10CmdRcvd) {
        const CEventX10CmdRcvd& trigger = mElem->GetX10CmdRcvd();
        if (trigger.GetDeviceSource() == CEventTrigger::kSource_AnyDevice)
            mSourceChoice = kSourceAny;
        else if (trigger.GetDeviceSource() == CEventTrigger::kSource_X10Address)
            mSourceChoice = kSourceRaw;
        // The pop-ups show the stored address: an unset one shows no house and no unit.
        const std::uint16_t address = trigger.GetX10Address();
        // House and unit are judged one by one, because either may be undefined in a set address.
        // An undefined part becomes kNoCode, which the key getters turn into an empty value.
        if (address != kX10AddressNotSet) {
            const int house = X10GetHouseCode(address);
            const int unit = X10GetUnitCode(address);
            mHouseCodeTag = house != kX10CodeUndefined ? house : kNoCode;
            mUnitCodeTag = unit != kX10CodeUndefined ? unit : kNoCode;
        }
    }
}

// ---- widgets -------------------------------------------------------------------------------------

QWidget* TriggerDialogController::_BuildSourceChoice(QWidget* parent, bool withRaw, const char* objectName)
{
    auto* box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(objectName));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(box);
    auto* any = new QRadioButton(QStringLiteral("From any device"), box);
    auto* specific = new QRadioButton(QStringLiteral("From the device above"), box);
    group->addButton(any, kSourceAny);
    group->addButton(specific, kSourceSpecific);
    column->addWidget(any);
    column->addWidget(specific);
    if (withRaw) {
        auto* row = new QHBoxLayout();
        auto* raw = new QRadioButton(QStringLiteral("From the address"), box);
        group->addButton(raw, kSourceRaw);
        auto* house = new QComboBox(box);
        house->setObjectName(QStringLiteral("x10HouseCodePopup"));
        house->setAccessibleName(QStringLiteral("House code"));
        FillX10HouseCodePopUp(house, false);
        auto* unit = new QComboBox(box);
        unit->setObjectName(QStringLiteral("x10DeviceCodePopup"));
        unit->setAccessibleName(QStringLiteral("Unit code"));
        FillX10UnitCodePopUp(unit);
        row->addWidget(raw);
        row->addWidget(house);
        row->addWidget(unit);
        row->addStretch(1);
        column->addLayout(row);
        Bindings().BindComboTag(house, Key("deviceHouseCodeTag"));
        Bindings().BindComboTag(unit, Key("deviceDeviceCodeTag"));
        // A command to a whole house code has no unit to choose. While the pop-up is disabled,
        // deviceDeviceCodeTag reports unit 1 and the unit chosen earlier is kept in mUnitCodeTag.
        Bindings().BindEnabled(unit, Key("usesEntireHouseCode"), "NegateBoolean");
    }
    Bindings().BindRadioGroup(group, Key("deviceSourceChoice"));
    return box;
}

QWidget* TriggerDialogController::_BuildInsteonPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    // _ShowKindPanel finds the page by this name, made of "panel" and the type's identifier.
    // Renaming it on one side alone would leave the previous page showing.
    panel->setObjectName(QStringLiteral("panel11"));
    auto* form = new QFormLayout(panel);
    form->addRow(QStringLiteral("Source:"), _BuildSourceChoice(panel, false, "insteonSource"));
    auto* command = TaggedPopup(panel, "insteonCommandPopup", QStringLiteral("Command"), kInsteonCommands,
        std::size(kInsteonCommands));
    form->addRow(QStringLiteral("Command:"), command);
    Bindings().BindComboTag(command, Key("insteonCommandTag"));
    mInsteonGroupsPopup = new QComboBox(panel);
    mInsteonGroupsPopup->setObjectName(QStringLiteral("insteonGroupsPopup"));
    mInsteonGroupsPopup->setAccessibleName(QStringLiteral("Group"));
    auto* groupLabel = new QLabel(QStringLiteral("Group:"), panel);
    groupLabel->setBuddy(mInsteonGroupsPopup);
    form->addRow(groupLabel, mInsteonGroupsPopup);
    Bindings().BindHidden(mInsteonGroupsPopup, Key("showInsteonGroupPopupUI"), "NegateBoolean");
    Bindings().BindHidden(groupLabel, Key("showInsteonGroupPopupUI"), "NegateBoolean");
    // This pop-up is not bound to a key, because its rows are rebuilt to suit the device and the
    // command. Qt sends activated for a user's choice and not for setCurrentIndex, so refilling
    // does not look like a choice.
    connect(mInsteonGroupsPopup, QOverload<int>::of(&QComboBox::activated), this,
        [this](int index) { insteonGroupNumberPopupHit(index); });
    return panel;
}

QWidget* TriggerDialogController::_BuildX10Panel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("panel0"));
    auto* form = new QFormLayout(panel);
    form->addRow(QStringLiteral("Source:"), _BuildSourceChoice(panel, true, "x10Source"));
    auto* command
        = TaggedPopup(panel, "x10CommandPopup", QStringLiteral("Command"), kX10Commands, std::size(kX10Commands));
    form->addRow(QStringLiteral("Command:"), command);
    Bindings().BindComboTag(command, Key("x10CommandTag"));
    auto* button = new QComboBox(panel);
    button->setObjectName(QStringLiteral("x10AvFuncPopup"));
    button->setAccessibleName(QStringLiteral("Remote button"));
    for (int n = 0; n <= kMaxAvButton; ++n)
        AddPopUpItem(button, ToQString(X10AvFunctionName(X10AvFunctionCode(static_cast<unsigned>(n)))), n);
    auto* buttonLabel = new QLabel(QStringLiteral("Button:"), panel);
    buttonLabel->setBuddy(button);
    form->addRow(buttonLabel, button);
    Bindings().BindComboTag(button, Key("x10AvFuncTag"));
    Bindings().BindHidden(button, Key("x10AvFuncPopupVisible"), "NegateBoolean");
    Bindings().BindHidden(buttonLabel, Key("x10AvFuncPopupVisible"), "NegateBoolean");
    return panel;
}

// ---- the source ----------------------------------------------------------------------------------

void TriggerDialogController::_WriteSource()
{
    // Carries mSourceChoice and the remembered device or address into the trigger. The setters
    // below change their fields first and then call this; a field changed without the call would
    // show in the window but not be saved.
    if (!mElem)
        return;
    if (mElem->GetClassID() == kEventClass_InstnCmdRcvd) {
        CEventInstnCmdRcvd& trigger = mElem->GetInstnCmdRcvd();
        if (mSourceChoice == kSourceAny) {
            trigger.SetDeviceSource(CEventTrigger::kSource_AnyDevice);
            trigger.SetDeviceID(0);
        } else {
            trigger.SetDeviceSource(CEventTrigger::kSource_Device);
            trigger.SetDeviceID(mInsteonDeviceId);
        }
    } else if (mElem->GetClassID() == kEventClass_X10CmdRcvd) {
        CEventX10CmdRcvd& trigger = mElem->GetX10CmdRcvd();
        // An A/V button comes from no device; the rest stays for when the
        // command changes again.
        if (trigger.GetX10Command() == CEventX10CmdRcvd::kX10_AvButton) {
            // Returning here leaves the device ID and address in the trigger and mSourceChoice in
            // the dialog. Going from A/V Remote Button back to On runs this method again, and the
            // switch below restores the source.
            trigger.SetDeviceSource(CEventTrigger::kSource_None);
            return;
        }
        // Each choice also clears the fields that belong to the others, so that an earlier device
        // or address does not stay behind a new source.
        switch (mSourceChoice) {
        case kSourceAny:
            trigger.SetDeviceSource(CEventTrigger::kSource_AnyDevice);
            trigger.SetDeviceID(0);
            trigger.SetX10Address(kX10AddressNotSet);
            break;
        case kSourceSpecific:
            trigger.SetDeviceSource(CEventTrigger::kSource_Device);
            trigger.SetDeviceID(mX10DeviceId);
            trigger.SetX10Address(kX10AddressNotSet);
            break;
        case kSourceRaw:
            // The address is written whole: a part not chosen yet is the
            // first house or unit, shown from now on.
            if (mHouseCodeTag == kNoCode) {
                mHouseCodeTag = kUnit1;
                NotifyChanged("deviceHouseCodeTag");
            }
            // With house code 14 picked and no unit yet, the unit becomes 6 here. This has to come
            // before the packing, which casts to unsigned and would turn -1 into a huge number.
            if (mUnitCodeTag == kNoCode) {
                mUnitCodeTag = kUnit1;
                NotifyChanged("deviceDeviceCodeTag");
            }
            trigger.SetDeviceSource(CEventTrigger::kSource_X10Address);
            trigger.SetDeviceID(0);
            // Takes the getter rather than mUnitCodeTag: for a whole-house command it yields unit
            // 1, so the address is complete while the user's own unit stays remembered.
            trigger.SetX10Address(X10PackAddress(
                static_cast<unsigned>(mHouseCodeTag), static_cast<unsigned>(deviceDeviceCodeTag())));
            break;
        default:
            break;
        }
    }
}

void TriggerDialogController::setDeviceSourceChoice(int choice)
{
    // Keeps the choice even when the trigger cannot take it yet: under A/V Remote Button
    // _WriteSource stores kSource_None, and the new choice is written once another command is
    // picked.
    try {
        if (!mElem || choice == mSourceChoice)
            return;
        const int classId = mElem->GetClassID();
        const bool allowed = choice == kSourceAny || choice == kSourceSpecific
            || (choice == kSourceRaw && classId == kEventClass_X10CmdRcvd);
        if (!allowed || (classId != kEventClass_InstnCmdRcvd && classId != kEventClass_X10CmdRcvd))
            return;
        mSourceChoice = choice;
        _WriteSource();
        NotifyChanged("deviceSourceChoice");
        _UpdateInsteonGroupsPopup();
    } catch (...) {
        LogCurrentException(CCString("setDeviceSourceChoice"));
    }
}

// ---- INSTEON -----------------------------------------------------------------------------------

int TriggerDialogController::insteonCommandTag() const
{
    // Gives 0 for other kinds, which is also the number of On. The setter therefore tests the
    // class itself instead of relying on this value.
    return mElem && mElem->GetClassID() == kEventClass_InstnCmdRcvd ? mElem->GetInstnCmdRcvd().GetInstnCommand() : 0;
}

void TriggerDialogController::setInsteonCommandTag(int command)
{
    if (!mElem || mElem->GetClassID() != kEventClass_InstnCmdRcvd || command == insteonCommandTag())
        return;
    mElem->GetInstnCmdRcvd().SetInstnCommand(command);
    NotifyChanged("insteonCommandTag");
    _UpdateInsteonGroupsPopup();
}

int TriggerDialogController::insteonGroupNum() const
{
    return mElem && mElem->GetClassID() == kEventClass_InstnCmdRcvd ? mElem->GetInstnCmdRcvd().GetGroupNum() : 1;
}

void TriggerDialogController::insteonGroupNumberPopupHit(int index)
{
    _EnsureTriggerTab(); // the index is the pop-up's
    if (!mElem || mElem->GetClassID() != kEventClass_InstnCmdRcvd || !mInsteonGroupsPopup)
        return;
    const qlonglong group = PopUpItemTag(mInsteonGroupsPopup, index);
    if (IsPopUpItemEnabled(mInsteonGroupsPopup, index) && group >= 1 && group <= 255)
        mElem->GetInstnCmdRcvd().SetGroupNum(static_cast<std::uint8_t>(group));
    // Refilled whether or not the choice was taken. A refused one jumps back to the stored group,
    // and after an accepted one the extra row for a group not offered disappears.
    _UpdateInsteonGroupsPopup();
}

void TriggerDialogController::_UpdateInsteonGroupsPopup()
{
    if (!mInsteonGroupsPopup)
        return;
    // Clearing and refilling move the current row several times; the blocker lasts to the end of
    // the method, so that those steps are not heard as changes.
    const QSignalBlocker quiet(mInsteonGroupsPopup);
    mInsteonGroupsPopup->clear();
    if (!mElem || mElem->GetClassID() != kEventClass_InstnCmdRcvd)
        return;
    const CEventInstnCmdRcvd& trigger = mElem->GetInstnCmdRcvd();
    int count = 0;
    std::uint64_t typeId = 0;
    bool inputDevice = false;
    if (trigger.IsAllOrAnyCommand() || trigger.IsStatusBroadcastCommand()) {
        count = 0;
    } else if (mSourceChoice == kSourceAny) {
        // From any device there is no list to offer; 255 is above the limit of 32 below and so
        // hides the pop-up.
        count = 255;
    } else if (CDatabaseClient* client = CDatabaseClient::GetCurrent();
               client && mInsteonDeviceId != 0 && client->DeviceIDExists(mInsteonDeviceId)) {
        const CDeviceWrapper& device = client->GetDeviceByID(mInsteonDeviceId);
        count = device.GetNumControlGroups() & 0xFF;
        typeId = device.GetTypeIdInsteon();
        inputDevice = device.GetClass() == 4;
    }
    // 31 groups are still shown, 32 hide the pop-up. This is settled before GroupItems may change
    // the count, and hiding leaves the stored group alone.
    const bool show = count < 32;
    if (show != mShowInsteonGroupPopup) {
        mShowInsteonGroupPopup = show;
        NotifyChanged("showInsteonGroupPopupUI");
    }
    if (!show)
        return;
    const std::vector<SGroupItem> items = GroupItems(typeId, count, inputDevice);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Row i gets tag i + 1, the group number. The selection below counts on this when it looks
        // for group 2 at row 1.
        const int index = AddPopUpItem(mInsteonGroupsPopup, items[i].title, static_cast<qlonglong>(i + 1));
        SetPopUpItemEnabled(mInsteonGroupsPopup, index, items[i].enabled);
    }
    const int stored = trigger.GetGroupNum();
    const bool hasGroups = !trigger.IsAllOrAnyCommand() && !trigger.IsStatusBroadcastCommand();
    // For type 0x1002, group 2 sits at row 1 and is selected; group 3 is at row 2, which is
    // disabled, so it gives -1 and gets a row of its own below.
    int selected = hasGroups && IsPopUpItemEnabled(mInsteonGroupsPopup, stored - 1) ? stored - 1 : -1;
    if (count == 0 && stored == 1)
        selected = 0; // "- n/a -" stands for the default group
    // A group the device does not offer is kept as it is stored.
    if (selected < 0 && hasGroups) {
        AddPopUpSeparator(mInsteonGroupsPopup);
        selected = AddPopUpItem(mInsteonGroupsPopup, QStringLiteral("- group %1 -").arg(stored), stored);
        SetPopUpItemEnabled(mInsteonGroupsPopup, selected, false);
    }
    // Still -1 here means a command without groups and a stored group other than 1; the n/a row
    // then shows, and the stored number is untouched.
    mInsteonGroupsPopup->setCurrentIndex(selected < 0 ? 0 : selected);
}

// ---- X10 ------------------------------------------------------------------------------------------

int TriggerDialogController::x10CommandTag() const
{
    return mElem && mElem->GetClassID() == kEventClass_X10CmdRcvd ? mElem->GetX10CmdRcvd().GetX10Command()
                                                                  : CEventX10CmdRcvd::kX10_On;
}

void TriggerDialogController::setX10CommandTag(int command)
{
    try {
        if (!mElem || mElem->GetClassID() != kEventClass_X10CmdRcvd || command == x10CommandTag())
            return;
        CEventX10CmdRcvd& trigger = mElem->GetX10CmdRcvd();
        // The command goes in first: IsHouseCodeCommand and _WriteSource both read it from the
        // trigger and would otherwise judge the old command.
        trigger.SetX10Command(command);
        // A command to a whole house code has only an address.
        if (trigger.IsHouseCodeCommand() && mSourceChoice != kSourceRaw) {
            // The choice is not put back later: after a whole-house command, changing to On leaves
            // the address as the source until the user picks another.
            mSourceChoice = kSourceRaw;
            NotifyChanged("deviceSourceChoice");
        }
        _WriteSource();
        // Comes last because the keys that hang on it, such as x10AvFuncPopupVisible and
        // deviceDeviceCodeTag, are read again from the trigger, which must be complete by then.
        NotifyChanged("x10CommandTag");
    } catch (...) {
        LogCurrentException(CCString("setX10CommandTag"));
    }
}

bool TriggerDialogController::x10AvFuncPopupVisible() const
{
    return x10CommandTag() == CEventX10CmdRcvd::kX10_AvButton && mElem
        && mElem->GetClassID() == kEventClass_X10CmdRcvd;
}

bool TriggerDialogController::usesEntireHouseCode() const
{
    return mElem && mElem->GetClassID() == kEventClass_X10CmdRcvd && mElem->GetX10CmdRcvd().IsHouseCodeCommand();
}

int TriggerDialogController::x10AvFuncTag() const
{
    try {
        // A stored code that AvButtonOfCode refuses is logged and shown as button 0; the trigger
        // keeps its code, since reading does not write.
        if (mElem && mElem->GetClassID() == kEventClass_X10CmdRcvd)
            return AvButtonOfCode(mElem->GetX10CmdRcvd().GetAvFunction());
    } catch (...) {
        LogCurrentException(CCString("x10AvFuncTag"));
    }
    return 0;
}

void TriggerDialogController::setX10AvFuncTag(int button)
{
    try {
        if (!mElem || mElem->GetClassID() != kEventClass_X10CmdRcvd || button == x10AvFuncTag())
            return;
        mElem->GetX10CmdRcvd().SetAvFunction(AvCodeOfButton(button));
        NotifyChanged("x10AvFuncTag");
    } catch (...) {
        LogCurrentException(CCString("setX10AvFuncTag"));
        NotifyChanged("x10AvFuncTag");
    }
}

void TriggerDialogController::setDeviceHouseCodeTag(int code)
{
    // House codes are wire codes from 0 to 15, not letters in order: house A is 6. The test also
    // keeps out kNoCode.
    if (code == mHouseCodeTag || code < 0 || code > 15)
        return;
    mHouseCodeTag = code;
    NotifyChanged("deviceHouseCodeTag");
    // Picking a house means the address is wanted, so the radio button follows. The choice must be
    // set before _WriteSource, which would otherwise write the old source.
    if (mSourceChoice != kSourceRaw) {
        mSourceChoice = kSourceRaw;
        NotifyChanged("deviceSourceChoice");
    }
    _WriteSource();
}

int TriggerDialogController::deviceDeviceCodeTag() const
{
    return usesEntireHouseCode() ? kUnit1 : mUnitCodeTag;
}

void TriggerDialogController::setDeviceDeviceCodeTag(int code)
{
    // The comparison uses the shown unit. During a whole-house command that is 6, so writing 6
    // back changes nothing and the remembered unit survives.
    if (code == deviceDeviceCodeTag() || code < 0 || code > 15)
        return;
    mUnitCodeTag = code;
    NotifyChanged("deviceDeviceCodeTag");
    if (mSourceChoice != kSourceRaw) {
        mSourceChoice = kSourceRaw;
        NotifyChanged("deviceSourceChoice");
    }
    _WriteSource();
}
