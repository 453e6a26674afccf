/*
 * Runs the window in which a trigger is made or edited. The constructor takes a private copy of
 * the trigger, or a new one for ID 0, and widgets work on that copy through named keys: a setter
 * writes the copy and notifies, and bound widgets read the value again. Tab contents are built
 * partly on demand; the condition and action editors work inside the same copy and must be gone
 * before it is. Serialized text taken at opening tells OK whether there is anything to send, and
 * the answer to a save arrives later, when the window may already be gone.
 */
#include "ui/editors/TriggerDialogController.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"
#include "model/actions/ActionGroup.h"
#include "model/events/EventTrigger.h"
#include "platform/StringBridge.h"
#include "plugins/PluginLists.h"
#include "plugins/PluginModel.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/editors/EditorOpening.h"
#include "ui/editors/EditorSave.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/WindowOpeners.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr std::uint32_t kUniqueNameTimeoutSec = 10;
constexpr int kTriggerElemType = 3;

CDatabaseClient& Database()
{
    return *CDatabaseClient::GetCurrent();
}

// A copy that shares nothing with the cached trigger: its steps hold their
// own actions.
std::unique_ptr<CEventWrapper> PrivateCopy(const CEventWrapper& source)
{
    auto copy = std::make_unique<CEventWrapper>(source);
    CActionGroup& group = copy->GetEvent().GetActionGroup();
    // Steps are replaced in place at their own index, so their number and order stay the same
    // while the loop runs.
    for (long i = 0; i < static_cast<long>(group.GetCount()); ++i) {
        CActionWrapper step(group.ItemAt(i));
        step.SetDeepCopy(true);
        group.ReplaceAt(i, CActionWrapper(step));
    }
    copy->Unshare();
    return copy;
}

} // namespace

// ---- opening -------------------------------------------------------------------------------

const CCString& TriggerDialogController::WindowName()
{
    // The string is allocated and not freed, so the reference stays usable even while static
    // objects are being destroyed at exit.
    static const CCString& name = *new CCString("TriggerDialog");
    return name;
}

bool TriggerDialogController::openDialogFor(std::uint64_t triggerId, const CCString& title, int tab)
{
    return OpenTabbedEditorFor<TriggerDialogController>(triggerId, title, tab);
}

// The steps build on one another: the plugin is looked up before the type menu that describes it,
// the keys are defined before widgets bind to them, and the reference text is taken after the
// dialog's own changes to the copy. A tab number outside 0 to 2 opens the first tab.
TriggerDialogController::TriggerDialogController(std::uint64_t triggerId, const CCString& title, int tab)
    : mTriggerId(triggerId)
    , mWinTitle(ToQString(title))
    , mCurrentTab(tab >= 0 && tab <= 2 ? tab : 0)
{
    // ID 0 stands for a trigger that does not exist yet. Its name is empty until the server
    // proposes one, and mNaming says that the answer is still awaited.
    if (triggerId != 0) {
        mElem = PrivateCopy(Database().GetTriggerByID(triggerId));
    } else {
        mElem = std::make_unique<CEventWrapper>(kEventClass_DevStateChange, CCString(), CCString());
        mNaming = true;
    }
    // Kept so that okHit can tell the trigger's own name, which the database already holds, from a
    // clash with another trigger.
    mOrigName = mElem->GetName();
    if (mElem->GetClassID() == kEventClass_PluginTrigger && gTheApp) {
        const CEventPluginTrigger& plugin = mElem->GetPluginTrigger();
        mCurrentPlugin = gTheApp->pluginList().pluginForId(plugin.GetPluginID());
        if (mCurrentPlugin)
            mCurrentPluginEvent = mCurrentPlugin->pluginEventForTypeId(plugin.GetTypeID());
    }
    _ReadDeviceFields();
    _ReadCommandFields();
    _ReadEventFields();
    _BuildTypeMenu();
    _DefineKeys();
    _BuildWindow();
    // A new trigger gets its device written here, before _Bytes is taken, so that this default
    // does not count as an edit by the user.
    if (triggerId == 0)
        _WriteKindDevice(mStateChangeDeviceId);
    // What the action editor makes of an empty group, made here so that the
    // copy is the same whether or not its tab is ever shown.
    CActionGroup& group = mElem->GetEvent().GetActionGroup();
    if (group.GetCount() == 0)
        group.AddLast(CActionWrapper());
    // Just the tab in front is filled now. The Conditions tab needs no branch, because
    // _BuildEmbeddedEditors makes its editor whichever tab is opened.
    if (mCurrentTab == 0)
        _BuildTriggerTab();
    else if (mCurrentTab == 2)
        _EnsureActionEditor(true);
    _BuildEmbeddedEditors();
    _RefreshPanels();
    // The reference for later comparison. A change the dialog itself makes to the copy after this
    // line would look like the user's edit, which is why the naming reply takes the text again.
    mOpenedBytes = _Bytes();
    if (triggerId != 0)
        RegisterWindowController(WindowName(), CCString(std::to_string(triggerId)), this);
    else
        RegisterUnnamedWindowController(this);
    BindToConnection();
    if (mConditionEditor)
        mConditionEditor->BindToConnection();
    if (triggerId == 0)
        _AskForUniqueName();
    // A plugin trigger that was never configured asks for its settings.
    if (mCurrentTab == 0 && mElem->GetClassID() == kEventClass_PluginTrigger && mCurrentPluginEvent
        && mCurrentPluginEvent->configUiExists && !mElem->GetEvent().IsConfigured())
        PerformAfterDelay(this, 100, [this] { editPluginTriggerSettings(); });
}

TriggerDialogController::~TriggerDialogController()
{
    // The embedded editors edit the copy: they go first.
    mActionEditor.reset();
    mConditionEditor.reset();
}

// Asks the server for a free name without holding up the window. The dialog may be closed before
// the answer comes, so the callback holds a QPointer, which turns null with the object, and also
// tests for a released dialog that still exists.
void TriggerDialogController::_AskForUniqueName()
{
    QPointer<TriggerDialogController> self(this);
    CXmlContainer payload(kXmlString, CCString("Data"), CCString());
    CAppCore::SendRequestAsync(CCString("FindEventTriggerUniqueName"), payload, kUniqueNameTimeoutSec,
        [self](const CXmlContainer& reply, const CCError* error) {
            if (!self || self->IsReleased() || !self->mElem)
                return;
            self->mNaming = false;
            self->NotifyChanged("isNaming");
            if (error) {
                // The user names it; an empty name is refused at OK.
                LogCaughtException(CCString("FindEventTriggerUniqueName"), *error);
                return;
            }
            // A name the user typed meanwhile stays; the server's name is no edit of the user's.
            if (self->mElem->GetName().IsEmpty()) {
                try {
                    // Compared before the name goes in. If the user has edited the description
                    // meanwhile, the texts differ, mOpenedBytes stays as it was, and the
                    // description still counts as unsaved; otherwise the proposed name becomes
                    // part of the reference.
                    const bool unchanged = self->_Bytes() == self->mOpenedBytes;
                    self->mElem->SetName(reply.GetValue());
                    if (unchanged)
                        self->mOpenedBytes = self->_Bytes();
                } catch (...) {
                    LogCurrentException(CCString("FindEventTriggerUniqueName"));
                }
                self->NotifyChanged("nameStr");
                // The window opened on the empty name: what the user types now replaces the proposal.
                if (auto* name = qobject_cast<QLineEdit*>(self->window() ? self->window()->focusWidget() : nullptr);
                    name && name->objectName() == QLatin1String("nameField") && name->text() == self->nameStr())
                    name->selectAll();
            }
        });
}

// ---- keys ---------------------------------------------------------------------------------

void TriggerDialogController::_DefineKeys()
{
    // A key with one function is read-only; one with two can also be written by its widget. The
    // functions capture this and run later, so they read the current state and must cope with an
    // mElem that has been released.
    DefineKey("winTitle", [this] { return QVariant(mWinTitle); });
    DefineKey(
        "nameStr", [this] { return QVariant(nameStr()); },
        [this](const QVariant& value) { setNameStr(value.toString()); });
    DefineKey(
        "descriptionStr", [this] { return QVariant(descriptionStr()); },
        [this](const QVariant& value) { setDescriptionStr(value.toString()); });
    DefineKey(
        "isStealth", [this] { return QVariant(isStealth()); },
        [this](const QVariant& value) { setIsStealth(value.toBool()); });
    DefineKey(
        "currentTabIdentifier", [this] { return QVariant(currentTabIdentifier()); },
        [this](const QVariant& value) { setCurrentTabIdentifier(value.toString()); });
    DefineKey(
        "triggerTypeTag", [this] { return QVariant(triggerTypeTag()); },
        [this](const QVariant& value) { setTriggerTypeTag(value.toInt()); });
    DefineKey("triggerTypeIdentifier", [this] { return QVariant(triggerTypeIdentifier()); });
    DefineKey("isSaving", [this] { return QVariant(mSaving); });
    DefineKey("isNaming", [this] { return QVariant(mNaming); });
    DefineKey("enableOk", [this] { return QVariant(!mSaving); });
    DefineKey("showDevicePopup", [this] {
        const int classId = mElem ? mElem->GetClassID() : 0;
        const bool sourced = classId == kEventClass_InstnCmdRcvd || classId == kEventClass_X10CmdRcvd;
        return QVariant(classId == kEventClass_DevStateChange || sourced);
    });

    // device state
    DefineKey("deviceStateChangeTypesVisible", [this] { return QVariant(deviceStateChangeTypesVisible()); });
    DefineKey(
        "deviceStateKeySubSelValueUiVisible", [this] { return QVariant(deviceStateKeySubSelValueUiVisible()); });
    DefineKey(
        "stateChangeDeviceValueStr", [this] { return QVariant(stateChangeDeviceValueStr()); },
        [this](const QVariant& value) { setStateChangeDeviceValueStr(value.toString()); });
    // INSTEON and X10
    DefineKey(
        "deviceSourceChoice", [this] { return QVariant(mSourceChoice); },
        [this](const QVariant& value) { setDeviceSourceChoice(value.toInt()); });
    DefineKey(
        "insteonCommandTag", [this] { return QVariant(insteonCommandTag()); },
        [this](const QVariant& value) { setInsteonCommandTag(value.toInt()); });
    DefineKey("showInsteonGroupPopupUI", [this] { return QVariant(mShowInsteonGroupPopup); });
    DefineKey(
        "x10CommandTag", [this] { return QVariant(x10CommandTag()); },
        [this](const QVariant& value) { setX10CommandTag(value.toInt()); });
    DefineKey("x10AvFuncPopupVisible", [this] { return QVariant(x10AvFuncPopupVisible()); });
    DefineKey("usesEntireHouseCode", [this] { return QVariant(usesEntireHouseCode()); });
    DefineKey(
        "x10AvFuncTag", [this] { return QVariant(x10AvFuncTag()); },
        [this](const QVariant& value) { setX10AvFuncTag(value.toInt()); });
    // An unset code (-1) is handed out as an invalid QVariant, so that the pop-up shows no house
    // instead of looking for a tag of -1.
    DefineKey(
        "deviceHouseCodeTag", [this] { return mHouseCodeTag < 0 ? QVariant() : QVariant(mHouseCodeTag); },
        [this](const QVariant& value) { setDeviceHouseCodeTag(value.toInt()); });
    DefineKey(
        "deviceDeviceCodeTag",
        [this] { return deviceDeviceCodeTag() < 0 ? QVariant() : QVariant(deviceDeviceCodeTag()); },
        [this](const QVariant& value) { setDeviceDeviceCodeTag(value.toInt()); });
    // variable
    DefineKey(
        "varChange", [this] { return QVariant(varChange()); },
        [this](const QVariant& value) { setVarChange(value.toInt()); });
    static const char* const kVarValueKeys[]
        = { "varValueEqStr", "varValueNotEqStr", "varValueGreaterThanStr", "varValueLessThanStr" };
    // Entry change - 2 names the key, so change 2 is varValueEqStr and 5 is varValueLessThanStr.
    // The lambdas capture change by value, because they run after the loop has ended.
    for (int change = 2; change <= 5; ++change)
        DefineKey(
            kVarValueKeys[change - 2], [this, change] { return QVariant(varValueStr(change)); },
            [this, change](const QVariant& value) { setVarValueStr(change, value.toString()); });
    // e-mail
    DefineKey(
        "emailTriggerOnlyIf", [this] { return QVariant(emailTriggerOnlyIf() ? 1 : 0); },
        [this](const QVariant& value) { setEmailTriggerOnlyIf(value.toInt() == 1); });
    DefineKey(
        "emailTriggerScanSubject", [this] { return QVariant(emailTriggerScanSubject()); },
        [this](const QVariant& value) { setEmailTriggerScanSubject(value.toBool()); });
    DefineKey(
        "emailTriggerScanFrom", [this] { return QVariant(emailTriggerScanFrom()); },
        [this](const QVariant& value) { setEmailTriggerScanFrom(value.toBool()); });
    DefineKey(
        "emailTriggerSubjectStr", [this] { return QVariant(emailTriggerSubjectStr()); },
        [this](const QVariant& value) { setEmailTriggerSubjectStr(value.toString()); });
    DefineKey(
        "emailTriggerFromStr", [this] { return QVariant(emailTriggerFromStr()); },
        [this](const QVariant& value) { setEmailTriggerFromStr(value.toString()); });
    DefineKey("emailSettingsInfoStr", [this] { return QVariant(mEmailSettingsInfo); });
    DefineKey("emailTriggerShowDeleteAllText", [this] { return QVariant(mEmailShowDeleteAll); });
    DefineKey("emailTriggerShowDeleteIfText", [this] { return QVariant(mEmailShowDeleteIf); });
    // plugin
    DefineKey("canEditPluginSettings", [this] {
        return QVariant(mCurrentPluginEvent && mCurrentPluginEvent->configUiExists && mCurrentPlugin
            && mCurrentPlugin->enabled());
    });
}

// Announcing a key on the left also refreshes those on its right. The long list hangs on
// triggerTypeTag because SetClass changes what those getters read, and because setTriggerTypeTag
// alters mSourceChoice without announcing it. A new key computed from the trigger's kind belongs
// in that list.
const KeyDependencies& TriggerDialogController::DependentKeys() const
{
    static const KeyDependencies table = {
        { "triggerTypeTag",
            { "triggerTypeIdentifier", "showDevicePopup", "x10AvFuncPopupVisible", "usesEntireHouseCode",
                "deviceDeviceCodeTag", "insteonCommandTag", "x10CommandTag", "x10AvFuncTag", "varChange",
                "varValueEqStr", "varValueNotEqStr", "varValueGreaterThanStr", "varValueLessThanStr",
                "emailTriggerOnlyIf", "emailTriggerScanSubject", "emailTriggerScanFrom", "emailTriggerSubjectStr",
                "emailTriggerFromStr", "deviceSourceChoice", "canEditPluginSettings",
                "deviceStateChangeTypesVisible", "deviceStateKeySubSelValueUiVisible",
                "stateChangeDeviceValueStr" } },
        { "x10CommandTag", { "x10AvFuncPopupVisible", "usesEntireHouseCode", "deviceDeviceCodeTag" } },
        { "isSaving", { "enableOk" } },
    };
    return table;
}

// ---- the window ----------------------------------------------------------------------------

void TriggerDialogController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("TriggerDialog"));
    SetWindowHelpTopic(*window, "trigger_edit");
    auto* column = new QVBoxLayout(window);
    mTabs = new QTabWidget(window);
    mTabs->setObjectName(QStringLiteral("mainTabs"));
    // The pages start empty and are filled later. The order of the addTab calls fixes the tab
    // numbers used in this class: 0 trigger, 1 conditions, 2 actions.
    mTriggerTab = new QWidget(mTabs);
    mTriggerTab->setObjectName(QStringLiteral("triggerView"));
    mTabs->addTab(mTriggerTab, QStringLiteral("Trigger"));
    mConditionTab = new QWidget(mTabs);
    mConditionTab->setObjectName(QStringLiteral("conditionTab"));
    mTabs->addTab(mConditionTab, QStringLiteral("Conditions"));
    mActionTab = new QWidget(mTabs);
    mActionTab->setObjectName(QStringLiteral("actionTab"));
    mTabs->addTab(mActionTab, QStringLiteral("Actions"));
    column->addWidget(mTabs, 1);

    auto* buttons = new QHBoxLayout();
    auto* help = new QPushButton(QStringLiteral("?"), window);
    mHelpButton = help;
    help->setObjectName(QStringLiteral("helpButton"));
    help->setAccessibleName(QStringLiteral("Help"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    mCancelButton = cancel;
    cancel->setObjectName(QStringLiteral("cancelButton"));
    mOkButton = new QPushButton(QStringLiteral("OK"), window);
    mOkButton->setObjectName(QStringLiteral("okButton"));
    mOkButton->setDefault(true);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(mOkButton);
    column->addLayout(buttons);

    connect(help, &QPushButton::clicked, this, [this] { goToDocPage(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(mOkButton, &QPushButton::clicked, this, [this] { okHit(); });
    Bindings().BindEnabled(mOkButton, Key("enableOk"));
    Bindings().BindWindowTitle(window, Key("winTitle"));
    // Set before the signal is connected, so that opening on a later tab does not run the handler
    // below.
    mTabs->setCurrentIndex(mCurrentTab);
    connect(mTabs, &QTabWidget::currentChanged, this, [this](int index) {
        // setCurrentTabIdentifier stores the number before it moves the tab widget, so the signal
        // that follows ends here instead of starting a second round.
        if (index == mCurrentTab)
            return;
        setCurrentTabIdentifier(QString::number(index));
        _OrderKeyboard();
    });
    window->resize(660, 560);
}

// Builds the trigger tab on first need, for a window opened on another tab. The const accessors
// call it, hence the const_cast. Building comes before refreshing, because _RefreshPanels fills
// the pop-ups that building creates.
void TriggerDialogController::_EnsureTriggerTab() const
{
    if (mTriggerTabBuilt || !mElem || IsReleased())
        return;
    auto* self = const_cast<TriggerDialogController*>(this);
    self->_BuildTriggerTab();
    self->_RefreshPanels();
}

void TriggerDialogController::_BuildTriggerTab()
{
    if (mTriggerTabBuilt || !mTriggerTab)
        return;
    // Set before the widgets are made, so that a call arriving through _EnsureTriggerTab during
    // the work returns at once.
    mTriggerTabBuilt = true;
    QWidget* tab = mTriggerTab;
    auto* column = new QVBoxLayout(tab);
    auto* form = new QFormLayout();
    auto* name = new QLineEdit(tab);
    name->setObjectName(QStringLiteral("nameField"));
    name->setAccessibleName(QStringLiteral("Name"));
    auto* description = new QLineEdit(tab);
    description->setObjectName(QStringLiteral("descriptionField"));
    description->setAccessibleName(QStringLiteral("Description"));
    auto* stealth = new QCheckBox(QStringLiteral("Do not log this trigger's execution"), tab);
    stealth->setObjectName(QStringLiteral("stealthCheck"));
    mTypePopup = new QComboBox(tab);
    mTypePopup->setObjectName(QStringLiteral("triggerTypePopup"));
    mTypePopup->setAccessibleName(QStringLiteral("Type"));
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("Description:"), description);
    form->addRow(QString(), stealth);
    form->addRow(QStringLiteral("Type:"), mTypePopup);
    column->addLayout(form);
    Bindings().BindText(name, Key("nameStr"));
    Bindings().BindText(description, Key("descriptionStr"));
    Bindings().BindCheck(stealth, Key("isStealth"));
    _FillTypePopup();
    Bindings().BindComboTag(mTypePopup, Key("triggerTypeTag"));

    mDeviceRow = _BuildDevicePopupRow(tab);
    column->addWidget(mDeviceRow);
    Bindings().BindHidden(mDeviceRow, Key("showDevicePopup"), "NegateBoolean");

    mKindPanels = new QStackedWidget(tab);
    mKindPanels->setObjectName(QStringLiteral("triggerPanels"));
    // For kinds without settings: a page with a sentence on it. The identifier becomes part of the
    // object name that _ShowKindPanel searches for.
    const auto plain = [this](const char* identifier, const QString& text) {
        auto* panel = new QWidget(mKindPanels);
        panel->setObjectName(QStringLiteral("panel") + QLatin1String(identifier));
        auto* layout = new QVBoxLayout(panel);
        auto* label = new QLabel(text, panel);
        label->setWordWrap(true);
        layout->addWidget(label);
        layout->addStretch(1);
        return panel;
    };
    mKindPanels->addWidget(_BuildDeviceStatePanel(mKindPanels));
    mKindPanels->addWidget(_BuildVariablePanel(mKindPanels));
    mKindPanels->addWidget(_BuildEmailPanel(mKindPanels));
    mKindPanels->addWidget(_BuildInsteonPanel(mKindPanels));
    mKindPanels->addWidget(_BuildX10Panel(mKindPanels));
    mKindPanels->addWidget(_BuildPluginPanel(mKindPanels));
    mKindPanels->addWidget(plain("7", QStringLiteral("Runs when the Orvane Server starts.")));
    mKindPanels->addWidget(plain("8", QStringLiteral("Runs when the Orvane Server shuts down.")));
    mKindPanels->addWidget(plain("6", QStringLiteral("Runs when the server notices that the power failed.")));
    mKindPanels->addWidget(plain("12", QStringLiteral("Runs when an interface connection is initialized.")));
    mKindPanels->addWidget(plain("9", QStringLiteral("Runs when an interface connection fails.")));
    mKindPanels->addWidget(plain("unknown",
        QStringLiteral("This client does not know this kind of trigger. Its settings are kept as they are; "
                       "choose another type to replace them.")));
    column->addWidget(mKindPanels, 1);
    Bindings().BindValue(Key("triggerTypeIdentifier"), [this](const QVariant&) { _ShowKindPanel(); });
    _OrderKeyboard();
    // The window opens on the trigger's name.
    if (mCurrentTab == 0)
        name->setFocus(Qt::OtherFocusReason);
}

void TriggerDialogController::_ShowKindPanel()
{
    if (!mKindPanels)
        return;
    // Identifier 11 looks for panel11. If no page has the name, the loop changes nothing and the
    // former page stays.
    const QString name = QStringLiteral("panel") + triggerTypeIdentifier();
    for (int i = 0; i < mKindPanels->count(); ++i)
        if (mKindPanels->widget(i)->objectName() == name)
            mKindPanels->setCurrentIndex(i);
}

QString TriggerDialogController::shownPanelIdentifier() const
{
    _EnsureTriggerTab();
    if (!mKindPanels || !mKindPanels->currentWidget())
        return QString();
    return mKindPanels->currentWidget()->objectName().mid(5);
}

void TriggerDialogController::_BuildTypeMenu()
{
    std::vector<STriggerMenuPlugin> plugins;
    bool insteonEnabled = true;
    Interface* insteonInterface = nullptr;
    if (gTheApp) {
        for (const auto& plugin : gTheApp->pluginList().pluginsWithEvents())
            plugins.push_back({ plugin->pluginId(), plugin->pluginName(), plugin->isInterface(), plugin->enabled() });
        // Without an INSTEON or X10 interface no such command can arrive.
        insteonInterface = gTheApp->interfaceList().insteonX10Interface();
        insteonEnabled = insteonInterface && insteonInterface->enabled();
    }
    STriggerMenuSubject subject;
    subject.classId = mElem->GetClassID();
    if (subject.classId == kEventClass_PluginTrigger) {
        const CEventPluginTrigger& trigger = mElem->GetPluginTrigger();
        subject.pluginId = trigger.GetPluginID();
        // The name stored in the trigger goes along too, because a plugin that is not in the list
        // has no other name to give; the live name is filled in just when the plugin was found.
        subject.storedPluginName = trigger.GetPluginUiName();
        subject.pluginKnown = mCurrentPlugin != nullptr;
        if (mCurrentPlugin)
            subject.pluginName = mCurrentPlugin->pluginName();
    }
    mTypeMenu = std::make_unique<CTriggerTypeMenu>(plugins, insteonEnabled, subject);
    // The item follows the interface while the window is open. The callback captures this, so the
    // observation has to end with the window; ReleaseParts does that by overwriting it.
    if (insteonInterface)
        mInsteonInterfaceWatch = insteonInterface->Observe("enabled", [this, insteonInterface](const std::string&) {
            if (!mTypeMenu || !mTypeMenu->SetEnabled(kTriggerTag_Insteon, insteonInterface->enabled()))
                return;
            // The menu model was already updated in the test above, so a trigger tab built later
            // gets the right state from _FillTypePopup; a pop-up that exists already needs the
            // change here.
            if (mTypePopup) {
                const int index = IndexOfPopUpItemWithTag(mTypePopup, kTriggerTag_Insteon);
                if (index >= 0)
                    SetPopUpItemEnabled(mTypePopup, index, insteonInterface->enabled());
            }
        });
}

void TriggerDialogController::_FillTypePopup()
{
    const QSignalBlocker quiet(mTypePopup);
    mTypePopup->clear();
    for (const STriggerTypeMenuItem& item : mTypeMenu->Items()) {
        if (item.IsSeparator()) {
            AddPopUpSeparator(mTypePopup);
            continue;
        }
        const int index = AddPopUpItem(mTypePopup, ToQString(item.title), item.tag);
        SetPopUpItemEnabled(mTypePopup, index, item.enabled);
    }
    mTypePopup->setCurrentIndex(IndexOfPopUpItemWithTag(mTypePopup, triggerTypeTag()));
}

// Makes the action editor on first need, working on the action group inside mElem, which must
// therefore outlive it. If making it fails, the error is logged and mActionEditor stays null; that
// is why its users test it, and a later call tries again.
void TriggerDialogController::_EnsureActionEditor(bool openedOnIt) const
{
    if (mActionEditor || !mElem || IsReleased())
        return;
    try {
        auto* self = const_cast<TriggerDialogController*>(this);
        self->mActionEditor = MakeDelivered<ActionGroupController>(
            mElem->GetEvent().GetActionGroup(), mActionTab, openedOnIt);
        self->_OrderKeyboard();
    } catch (...) {
        LogCurrentException(CCString("initFromElem (action panel)"));
    }
}

ActionGroupController* TriggerDialogController::actionGroupController() const
{
    _EnsureActionEditor();
    return mActionEditor.get();
}

// This and the pop-up accessors below build the trigger tab first, so the pop-up exists even in a
// window opened on another tab. After the window is released nothing is built, and the result can
// be null.
QComboBox* TriggerDialogController::triggerTypePopup() const
{
    _EnsureTriggerTab();
    return mTypePopup;
}

QComboBox* TriggerDialogController::deviceListPopup() const
{
    _EnsureTriggerTab();
    return mDevicePopup;
}

QComboBox* TriggerDialogController::devStateKeyLabelsPopup() const
{
    _EnsureTriggerTab();
    return mStateKeyPopup;
}

QComboBox* TriggerDialogController::devStateChangeTypesPopup() const
{
    _EnsureTriggerTab();
    return mChangeTypePopup;
}

QComboBox* TriggerDialogController::insteonGroupsPopup() const
{
    _EnsureTriggerTab();
    return mInsteonGroupsPopup;
}

QComboBox* TriggerDialogController::variablePopup() const
{
    _EnsureTriggerTab();
    return mVariablePopup;
}

QComboBox* TriggerDialogController::pluginEventPopup() const
{
    _EnsureTriggerTab();
    return mPluginEventPopup;
}

// The Conditions tab's editor is made at once (its rule lines come as they
// are seen); the action editor waits for its tab.
void TriggerDialogController::_BuildEmbeddedEditors()
{
    // The condition editor gets a pointer into mElem's event. It has to be made again when the
    // kind changes and dropped before mElem, as setTriggerTypeTag and ReleaseParts see to.
    CEventBase& event = mElem->GetEvent();
    try {
        mConditionEditor = MakeDelivered<ConditionController>(&event.GetCondition(), window(), mConditionTab,
            ConditionSnapshotsListingDevicesLater(), DatabaseDeviceSource());
    } catch (...) {
        LogCurrentException(CCString("initFromElem (condition panel)"));
    }
    _OrderKeyboard();
}

void TriggerDialogController::_OrderKeyboard()
{
    OrderEditorKeyboard(window(), mTabs, { mHelpButton, mCancelButton, mOkButton });
}

void TriggerDialogController::_ReleaseEmbeddedEditors()
{
    if (mActionEditor)
        mActionEditor->releaseAll();
    mActionEditor.reset();
    if (mConditionEditor)
        mConditionEditor->releaseAll();
    mConditionEditor.reset();
}

// Order matters: the pop-ups get their rows first, then Refresh lets the bindings select among
// them, and last the page for the kind is shown. This also runs while the trigger tab is unbuilt,
// hence the null tests here, in _ShowKindPanel and in _UpdateInsteonGroupsPopup.
void TriggerDialogController::_RefreshPanels()
{
    _FillDevicePopup();
    _FillDevStateKeyPopups();
    _UpdateInsteonGroupsPopup();
    _FillVariablePopup();
    _FillPluginEventPopup();
    if (mTypePopup) {
        const QSignalBlocker quiet(mTypePopup);
        mTypePopup->setCurrentIndex(IndexOfPopUpItemWithTag(mTypePopup, triggerTypeTag()));
    }
    if (mElem && mElem->GetClassID() == kEventClass_EmailRcvd)
        _AskForEmailSettings();
    Bindings().Refresh();
    _ShowKindPanel();
}

// ---- the frame's keys -------------------------------------------------------------------------

QString TriggerDialogController::nameStr() const
{
    return mElem ? ToQString(mElem->GetName()) : QString();
}

// The pattern of the text and check box setters here: an equal value returns early, which ends the
// round trip from widget to key and back, and a real change goes straight into the copy. Nothing
// is sent before OK.
void TriggerDialogController::setNameStr(const QString& name)
{
    if (!mElem || name == nameStr())
        return;
    mElem->SetName(FromQString(name));
    NotifyChanged("nameStr");
}

QString TriggerDialogController::descriptionStr() const
{
    return mElem ? ToQString(mElem->GetDescription()) : QString();
}

void TriggerDialogController::setDescriptionStr(const QString& text)
{
    if (!mElem || text == descriptionStr())
        return;
    mElem->SetDescription(FromQString(text));
    NotifyChanged("descriptionStr");
}

bool TriggerDialogController::isStealth() const
{
    return mElem && mElem->IsStealth();
}

void TriggerDialogController::setIsStealth(bool stealth)
{
    if (!mElem || stealth == isStealth())
        return;
    mElem->SetStealth(stealth);
    NotifyChanged("isStealth");
}

void TriggerDialogController::setCurrentTabIdentifier(const QString& identifier)
{
    bool ok = false;
    const int tab = identifier.toInt(&ok);
    if (!ok || tab < 0 || tab > 2)
        return;
    // Stored first, so that the currentChanged signal from setCurrentIndex below finds it equal
    // and stops. The contents are made before the tab comes to the front.
    mCurrentTab = tab;
    if (tab == 0)
        _EnsureTriggerTab();
    else if (tab == 2)
        _EnsureActionEditor();
    if (mTabs)
        mTabs->setCurrentIndex(tab);
    NotifyChanged("currentTabIdentifier");
}

int TriggerDialogController::triggerTypeTag() const
{
    if (!mElem || !mTypeMenu)
        return kTriggerTag_DeviceState;
    const int classId = mElem->GetClassID();
    if (classId == kEventClass_PluginTrigger)
        return mTypeMenu->PluginNumber(mElem->GetPluginTrigger().GetPluginID());
    const int tag = CTriggerTypeMenu::TagForClass(classId);
    // A negative tag means that the menu has no tag for the class. Such a trigger gets the page
    // that says its settings are kept.
    return tag >= 0 ? tag : kTriggerTag_UnknownKind;
}

QString TriggerDialogController::triggerTypeIdentifier() const
{
    return ToQString(CTriggerTypeMenu::PanelIdentifier(triggerTypeTag()));
}

// Changes the kind in four steps: take over what the editors hold, let them go, change the class
// and its source, then build editors and panels anew. A refusal has to come before the editors are
// released, so that the old kind and its rows stay.
void TriggerDialogController::setTriggerTypeTag(int tag)
{
    try {
        if (!mElem || tag == triggerTypeTag())
            return;
        // Only what the menu offers: a disabled item stands for a kind that
        // cannot be chosen.
        const STriggerTypeMenuItem* item = mTypeMenu->FindTag(tag);
        if (!item || !item->enabled) {
            NotifyChanged("triggerTypeTag");
            return;
        }
        commitEditing();
        if (mActionEditor)
            mActionEditor->updateElemFromUI();
        if (mConditionEditor) {
            QString error;
            if (!mConditionEditor->updateElemFromUI(&error)) {
                // The rows would be lost with the old kind: the kind stays.
                RunAlert(CCString("The trigger's kind cannot be changed yet."), FromQString(error), window(), [] {});
                NotifyChanged("triggerTypeTag");
                return;
            }
        }
        // The editors work on parts of the event that SetClass is about to act on, so they must
        // not live through it.
        _ReleaseEmbeddedEditors();
        mCurrentPlugin.reset();
        mCurrentPluginEvent.reset();
        for (QString& value : mVarValues)
            value.clear();

        const int classId = item->classId;
        mElem->SetClass(classId, item->pluginId, CCString());
        // A plugin trigger starts as not configured until its settings have been given; the other
        // kinds count as configured at once.
        mElem->SetConfigured(classId != kEventClass_PluginTrigger);
        switch (classId) {
        case kEventClass_DevStateChange:
            mSourceChoice = kSourceSpecific;
            _WriteKindDevice(_DeviceOffered(classId, mStateChangeDeviceId) ? mStateChangeDeviceId : 0);
            break;
        case kEventClass_InstnCmdRcvd:
            // An INSTEON trigger has no house and unit address. Coming from X10 with that choice,
            // the source falls back to the device, while the choice of any device carries over.
            if (mSourceChoice == kSourceRaw)
                mSourceChoice = kSourceSpecific;
            if (!_DeviceOffered(classId, mInsteonDeviceId))
                mInsteonDeviceId = 0;
            _WriteSource();
            break;
        case kEventClass_X10CmdRcvd:
            if (!_DeviceOffered(classId, mX10DeviceId))
                mX10DeviceId = 0;
            _WriteSource();
            break;
        case kEventClass_PluginTrigger:
            if (gTheApp)
                _SetCurrentPlugin(gTheApp->pluginList().pluginForId(item->pluginId));
            break;
        default:
            break;
        }
        // Brings back the condition editor alone; the action editor is made again when its tab or
        // its accessor asks. The constructor bound the earlier condition editor to the connection,
        // so the new one has to be bound here.
        _BuildEmbeddedEditors();
        if (mConditionEditor)
            mConditionEditor->BindToConnection();
        NotifyChanged("triggerTypeTag");
        _RefreshPanels();
    } catch (...) {
        LogCurrentException(CCString("setTriggerTypeTag"));
    }
}

// ---- OK and Cancel ---------------------------------------------------------------------------

std::string TriggerDialogController::_Bytes() const
{
    // The trigger in its server form, as XML text. Two states are equal if their texts are, so a
    // change that does not show in this form is no edit to this comparison.
    return mElem ? CXmlWriter::ToText(CXmlContainer(mElem->WriteElemDict(kElemDictForm_Server))).GetStdString()
                 : std::string();
}

bool TriggerDialogController::commitEditing()
{
    bool ok = CWindowController::commitEditing();
    // The call stands to the left of && ok, so that an editor commits its fields even if an
    // earlier one has refused. The other way round, the first refusal would skip the rest.
    if (mActionEditor)
        ok = mActionEditor->commitEditing() && ok;
    if (mConditionEditor)
        ok = mConditionEditor->commitEditing() && ok;
    return ok;
}

bool TriggerDialogController::HoldsUncommittedText() const
{
    return CWindowController::HoldsUncommittedText()
        || (mActionEditor && mActionEditor->HoldsUncommittedText())
        || (mConditionEditor && mConditionEditor->HoldsUncommittedText());
}

bool TriggerDialogController::HasUnsavedEdits() const
{
    try {
        // Condition rows are carried into the copy by updateElemFromUI, so rowsEdited reports
        // changes that the text comparison cannot see yet.
        return mElem && !IsReleased()
            && (_Bytes() != mOpenedBytes || (mConditionEditor && mConditionEditor->rowsEdited()));
    } catch (...) {
        return false;
    }
}

void TriggerDialogController::okHit()
{
    try {
        if (mSaving || !mElem)
            return;
        if (!commitEditing()) {
            TellRefusedField();
            return;
        }
        const CCString name = mElem->GetName();
        // A trigger opened as Porch may keep that name though the database knows it; renamed to
        // Garage, it is refused if a Garage exists. For a new trigger mOrigName is empty, so
        // whatever name it has is looked up.
        if (name.IsEmpty() || (name != mOrigName && Database().TriggerNameExists(name))) {
            RunAlertForKey(CCString("ErrNeedUniqueTriggerName"), window(), [] {});
            return;
        }
        // The editors' contents must be in the copy before _Bytes is compared below; otherwise a
        // change made in them could pass for an unchanged trigger.
        if (mActionEditor)
            mActionEditor->updateElemFromUI();
        if (mConditionEditor) {
            QString error;
            if (!mConditionEditor->updateElemFromUI(&error)) {
                RunAlert(CCString("The condition cannot be saved."), FromQString(error), window(), [] {});
                return;
            }
        }
        // An unchanged trigger is not sent.
        if (mTriggerId != 0 && _Bytes() == mOpenedBytes) {
            // Scene names are saved apart from the trigger, so they go out even when the trigger
            // itself is not sent.
            if (mActionEditor)
                mActionEditor->saveSceneNames();
            releaseAll();
            return;
        }
        QPointer<TriggerDialogController> self(this);
        auto answered = [self](const CXmlContainer&, const CCError* error) {
            if (self && !self->IsReleased())
                self->_SaveDone(error);
        };
        // Set before the request goes out, so that the callback finds the state right however soon
        // it runs.
        mSaving = true;
        NotifyChanged("isSaving");
        // Add or replace follows from what the editor was opened on, never from the name.
        if (mTriggerId != 0) {
            Database().ReplaceTriggerAsync(mTriggerId, *mElem, true, answered);
        } else {
            std::uint64_t folderId = 0;
            if (CAppEdge* edge = CAppEdge::GetInstance())
                folderId = edge->GetSelectedFolderIdForType(kTriggerElemType);
            Database().AddTriggerAsync(*mElem, CElemID(folderId), true, answered);
        }
    } catch (...) {
        FailEditorSave(*this, mSaving, CCString("The trigger could not be saved."));
    }
}

// Scene names wait for the server's acceptance, so a refused save leaves them alone. They are
// saved before FinishEditorSave, while the action editor still exists.
void TriggerDialogController::_SaveDone(const CCError* error)
{
    if (!error && mActionEditor)
        mActionEditor->saveSceneNames();
    FinishEditorSave(*this, mSaving, error, CCString("The trigger could not be saved."));
}

void TriggerDialogController::cancelHit()
{
    try {
        // The edits were made in a private copy, so dropping it is what Cancel comes down to; the
        // cached trigger has not changed.
        releaseAll();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}

void TriggerDialogController::ConnectionEnded()
{
    releaseAll();
}

// The watch ends first, so that its callback cannot come in meanwhile; then the editors go, and
// mElem last because they work on it. From then on mElem is null, which is the test that methods
// here use to see that the dialog is finished.
void TriggerDialogController::ReleaseParts()
{
    mInsteonInterfaceWatch = CObservation();
    _ReleaseEmbeddedEditors();
    mCurrentPlugin.reset();
    mCurrentPluginEvent.reset();
    mElem.reset();
}

void TriggerDialogController::goToDocPage()
{
    try {
        if (mCurrentTab == 2) {
            if (mActionEditor)
                mActionEditor->goToDocPage();
            return;
        }
        if (gTheApp)
            gTheApp->openUrlForPage(CCString(mCurrentTab == 1 ? "conditions" : "trigger_edit"));
    } catch (...) {
        LogCurrentException(CCString("goToDocPage"));
    }
}

// ---- the window openers ------------------------------------------------------------------------

namespace {

// Answers requests to open a trigger and leaves the other element types to the base class.
class CTriggerEditorOpener : public CChainedElementEditors
{
public:
    void OpenTriggerDialog(std::uint64_t triggerId, const CCString& title, int tab) override
    {
        TriggerDialogController::openDialogFor(triggerId, title, tab);
    }
};

} // namespace

std::unique_ptr<IElementEditors> InstallTriggerEditor()
{
    // The caller owns the opener. The dialogs are opened through a static method and keep no link
    // to it.
    return std::make_unique<CTriggerEditorOpener>();
}
