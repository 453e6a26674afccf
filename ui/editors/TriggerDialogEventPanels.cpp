// The trigger editor's variable change, e-mail received and plugin event
// sub-panels. Each comparison of a variable keeps its own compare value; the
// e-mail panel tells how the server scans mail (asked without blocking); a
// plugin event runs its plugin's configuration dialog on the copy.
//
// A variable the list lacks, and a plugin or event this client does not
// know, stay as stored behind a disabled "missing" item.

#include "ui/editors/TriggerDialogController.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/events/EventTrigger.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModel.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/VarElem.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/PopUps.h"
#include "ui/plugins/PluginDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// In seconds. The mail settings request starts after the preference answers are in, so the two
// waits follow one another.
constexpr std::uint32_t kPrefTimeoutSec = 10;
constexpr std::uint32_t kMailSettingsTimeoutSec = 20;

// Accepts null, so callers can test the trigger and its kind in one step. GetVarValChange is
// called just after this has answered true.
bool IsVarTrigger(const CEventWrapper* elem)
{
    return elem && elem->GetClassID() == kEventClass_VarValChange;
}

bool IsEmailTrigger(const CEventWrapper* elem)
{
    return elem && elem->GetClassID() == kEventClass_EmailRcvd;
}

} // namespace

// ---- reading ------------------------------------------------------------------------------------

void TriggerDialogController::_ReadEventFields()
{
    // The trigger stores one compare value, the one for its current comparison. It goes into that
    // comparison's slot, and the other three slots are not touched.
    if (IsVarTrigger(mElem.get())) {
        const CEventVarValChange& trigger = mElem->GetVarValChange();
        const int change = trigger.GetVarChange();
        // Changes 2 to 5 are the comparisons and map to slots 0 to 3. Change 4, "Becomes Greater
        // Than", uses mVarValues[2].
        if (change >= 2 && change <= 5)
            mVarValues[change - 2] = ToQString(trigger.GetVarValue());
    }
}

// ---- widgets ------------------------------------------------------------------------------------

QWidget* TriggerDialogController::_BuildVariablePanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("panel2"));
    auto* column = new QVBoxLayout(panel);
    auto* form = new QFormLayout();
    mVariablePopup = new QComboBox(panel);
    mVariablePopup->setObjectName(QStringLiteral("variablePopup"));
    mVariablePopup->setAccessibleName(QStringLiteral("Variable"));
    // The width comes from the minimum length below, so the pop-up is not sized by measuring every
    // variable name.
    mVariablePopup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mVariablePopup->setMinimumContentsLength(32);
    form->addRow(QStringLiteral("Variable:"), mVariablePopup);
    column->addLayout(form);
    connect(mVariablePopup, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (IsPopUpItemEnabled(mVariablePopup, index))
            setTargetVarId(static_cast<std::uint64_t>(PopUpItemTag(mVariablePopup, index)));
        // Runs after an accepted and a refused choice alike. It drops the "missing" or "no
        // variable" item once a real variable is stored, or puts the stored one back on display.
        _FillVariablePopup();
    });

    auto* grid = new QGridLayout();
    auto* group = new QButtonGroup(panel);
    // The position in this array is the change number stored in the trigger. It also serves as the
    // button's ID and its grid row, so the order must not be altered.
    static const char* const kTitles[] = { "Becomes True", "Becomes False", "Becomes Equal to",
        "Becomes Not Equal to", "Becomes Greater Than", "Becomes Less Than", "Has Any Change" };
    // Starts at change 2, hence the offset below: change 3 takes entry 1, "varValueNotEqStr".
    static const char* const kValueKeys[]
        = { "varValueEqStr", "varValueNotEqStr", "varValueGreaterThanStr", "varValueLessThanStr" };
    for (int change = 0; change <= 6; ++change) {
        auto* radio = new QRadioButton(QString::fromLatin1(kTitles[change]), panel);
        radio->setObjectName(QStringLiteral("varChange%1").arg(change));
        group->addButton(radio, change);
        grid->addWidget(radio, change, 0);
        // True, false and "any change" compare with nothing and get no text field.
        if (change >= 2 && change <= 5) {
            auto* field = new QLineEdit(panel);
            field->setObjectName(QString::fromLatin1(kValueKeys[change - 2]));
            field->setAccessibleName(QString::fromLatin1(kTitles[change]) + QStringLiteral(" value"));
            grid->addWidget(field, change, 1);
            Bindings().BindText(field, Key(kValueKeys[change - 2]));
        }
    }
    // The button IDs are the change numbers, so the bound value is the change itself and needs no
    // translation.
    Bindings().BindRadioGroup(group, Key("varChange"));
    column->addLayout(grid);
    column->addStretch(1);
    return panel;
}

QWidget* TriggerDialogController::_BuildEmailPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("panel4"));
    auto* column = new QVBoxLayout(panel);
    auto* group = new QButtonGroup(panel);
    auto* all = new QRadioButton(QStringLiteral("Any e-mail"), panel);
    all->setObjectName(QStringLiteral("emailTriggerAllEmails"));
    auto* onlyIf = new QRadioButton(QStringLiteral("Only e-mails that match"), panel);
    onlyIf->setObjectName(QStringLiteral("emailTriggerOnlyIf"));
    // IDs 0 and 1 stand for false and true of the key "emailTriggerOnlyIf", to which the group is
    // bound.
    group->addButton(all, 0);
    group->addButton(onlyIf, 1);
    column->addWidget(all);
    column->addWidget(onlyIf);
    Bindings().BindRadioGroup(group, Key("emailTriggerOnlyIf"));

    auto* grid = new QGridLayout();
    auto* scanSubject = new QCheckBox(QStringLiteral("Subject contains:"), panel);
    scanSubject->setObjectName(QStringLiteral("emailTriggerScanSubject"));
    auto* subject = new QLineEdit(panel);
    subject->setObjectName(QStringLiteral("emailTriggerSubjectStr"));
    subject->setAccessibleName(QStringLiteral("Subject"));
    auto* scanFrom = new QCheckBox(QStringLiteral("From contains:"), panel);
    scanFrom->setObjectName(QStringLiteral("emailTriggerScanFrom"));
    auto* from = new QLineEdit(panel);
    from->setObjectName(QStringLiteral("emailTriggerFromStr"));
    from->setAccessibleName(QStringLiteral("From"));
    grid->addWidget(scanSubject, 0, 0);
    grid->addWidget(subject, 0, 1);
    grid->addWidget(scanFrom, 1, 0);
    grid->addWidget(from, 1, 1);
    column->addLayout(grid);
    // The four filter widgets follow the radio choice: with "Any e-mail" they are disabled, but
    // their stored texts are not erased.
    for (QWidget* widget : { static_cast<QWidget*>(scanSubject), static_cast<QWidget*>(subject),
             static_cast<QWidget*>(scanFrom), static_cast<QWidget*>(from) })
        Bindings().BindEnabled(widget, Key("emailTriggerOnlyIf"));
    // A check box and its text field show the same stored string: the box answers whether the text
    // is non-empty. Their setters therefore notify both keys when the text changes.
    Bindings().BindCheck(scanSubject, Key("emailTriggerScanSubject"));
    Bindings().BindCheck(scanFrom, Key("emailTriggerScanFrom"));
    Bindings().BindText(subject, Key("emailTriggerSubjectStr"));
    Bindings().BindText(from, Key("emailTriggerFromStr"));

    auto* info = new QLabel(panel);
    info->setObjectName(QStringLiteral("emailSettingsInfo"));
    info->setWordWrap(true);
    column->addWidget(info);
    Bindings().BindText(info, Key("emailSettingsInfoStr"));
    auto* deleteAll = new QLabel(QStringLiteral("The server deletes every e-mail after it is scanned."), panel);
    auto* deleteIf = new QLabel(QStringLiteral("The server deletes e-mails that fire a trigger."), panel);
    column->addWidget(deleteAll);
    column->addWidget(deleteIf);
    // Both notices begin hidden as long as their keys are false, and the server's answers decide
    // which is shown. At most one is visible, since the second requires that not all mail is
    // deleted.
    Bindings().BindHidden(deleteAll, Key("emailTriggerShowDeleteAllText"), "NegateBoolean");
    Bindings().BindHidden(deleteIf, Key("emailTriggerShowDeleteIfText"), "NegateBoolean");
    column->addStretch(1);
    return panel;
}

QWidget* TriggerDialogController::_BuildPluginPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("panel13"));
    auto* form = new QFormLayout(panel);
    mPluginNameLabel = new QLabel(panel);
    mPluginNameLabel->setObjectName(QStringLiteral("pluginName"));
    // The name comes from the plugin or the stored trigger. As plain text, any markup characters
    // in it are shown literally.
    mPluginNameLabel->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("Plugin:"), mPluginNameLabel);
    mPluginEventPopup = new QComboBox(panel);
    mPluginEventPopup->setObjectName(QStringLiteral("pluginEventPopup"));
    mPluginEventPopup->setAccessibleName(QStringLiteral("Event"));
    form->addRow(QStringLiteral("Event:"), mPluginEventPopup);
    auto* edit = new QPushButton(QStringLiteral("Edit Event Settings..."), panel);
    edit->setObjectName(QStringLiteral("editPluginTriggerSettings"));
    form->addRow(QString(), edit);
    Bindings().BindEnabled(edit, Key("canEditPluginSettings"));
    connect(edit, &QPushButton::clicked, this, [this] { editPluginTriggerSettings(); });
    connect(mPluginEventPopup, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // The tag is a position in the plugin's event list. Placeholder items carry -1, which the
        // test below turns away along with disabled items and positions past the end.
        const qlonglong position = PopUpItemTag(mPluginEventPopup, index);
        if (mCurrentPlugin && IsPopUpItemEnabled(mPluginEventPopup, index) && position >= 0
            && position < static_cast<qlonglong>(mCurrentPlugin->eventsList().size()))
            setCurrentPluginEvent(mCurrentPlugin->eventsList()[static_cast<std::size_t>(position)]);
        // Shows what the trigger now holds: the new event, or the stored one after a refused
        // choice. The "choose an event" item disappears as soon as a type is stored.
        _FillPluginEventPopup();
    });
    return panel;
}

// ---- variable -----------------------------------------------------------------------------------

void TriggerDialogController::_FillVariablePopup()
{
    if (!mVariablePopup)
        return;
    // Clearing and adding items changes the current index; the blocker keeps those steps from
    // being announced as changes.
    const QSignalBlocker quiet(mVariablePopup);
    mVariablePopup->clear();
    if (!IsVarTrigger(mElem.get()))
        return;
    const std::uint64_t stored = targetVarId();
    // Names are copied out so that sorting does not touch the application's own list. Equal names
    // keep that list's order.
    std::vector<std::pair<QString, std::uint64_t>> offered;
    if (gTheApp)
        for (const VarElem* variable : gTheApp->variables().elemArray())
            offered.emplace_back(ToQString(variable->name()), variable->elemId());
    std::stable_sort(offered.begin(), offered.end(),
        [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    // With nothing stored there is nothing to miss, so the search counts as done and no "missing"
    // item is added.
    bool found = stored == 0;
    if (stored == 0)
        SetPopUpItemEnabled(
            mVariablePopup, AddPopUpItem(mVariablePopup, QStringLiteral("- no variable selected -"), 0), false);
    for (const auto& [name, id] : offered) {
        AddPopUpItem(mVariablePopup, name, static_cast<qlonglong>(id));
        found = found || id == stored;
    }
    if (!found) {
        AddPopUpSeparator(mVariablePopup);
        const int index = AddPopUpItem(
            mVariablePopup, QStringLiteral("- missing variable (ID %1) -").arg(stored), static_cast<qlonglong>(stored));
        SetPopUpItemEnabled(mVariablePopup, index, false);
    }
    // Selection is by ID, as sorting has moved the rows. Each path above has added an item with
    // this tag: the "no variable" item for 0, the variable itself, or the missing one.
    mVariablePopup->setCurrentIndex(IndexOfPopUpItemWithTag(mVariablePopup, static_cast<qlonglong>(stored)));
}

std::uint64_t TriggerDialogController::targetVarId() const
{
    return IsVarTrigger(mElem.get()) ? mElem->GetVarValChange().GetVarID() : 0;
}

// Changes just the ID; comparison and value stay. It sends no notice, so the pop-up's handler
// refills the list itself.
void TriggerDialogController::setTargetVarId(std::uint64_t id)
{
    if (!IsVarTrigger(mElem.get()) || id == targetVarId())
        return;
    mElem->GetVarValChange().SetVarID(id);
}

// -1 for another kind matches none of the button IDs 0 to 6.
int TriggerDialogController::varChange() const
{
    return IsVarTrigger(mElem.get()) ? mElem->GetVarValChange().GetVarChange() : -1;
}

void TriggerDialogController::setVarChange(int change)
{
    if (!IsVarTrigger(mElem.get()) || change < 0 || change > 6)
        return;
    CEventVarValChange& trigger = mElem->GetVarValChange();
    trigger.SetVarChange(change);
    // The value for the new comparison comes from its own slot, and the other changes store an
    // empty one. With "10" in slot 0 and "20" in slot 2, going from change 2 to 4 stores "20", and
    // going back restores "10".
    trigger.SetVarValue(change >= 2 && change <= 5 ? FromQString(mVarValues[change - 2]) : CCString());
    NotifyChanged("varChange");
}

QString TriggerDialogController::varValueStr(int change) const
{
    return change >= 2 && change <= 5 ? mVarValues[change - 2] : QString();
}

// Typing in a comparison's field also selects that comparison. For change 5 and "20", slot 3
// becomes "20", then setVarChange writes change 5 with that value and the radio button follows.
// The slot must be filled first because setVarChange reads it.
void TriggerDialogController::setVarValueStr(int change, const QString& value)
{
    // The kind of trigger is not tested here but in setVarChange; for another kind just the slot
    // is changed.
    if (!mElem || change < 2 || change > 5 || value == mVarValues[change - 2])
        return;
    mVarValues[change - 2] = value;
    setVarChange(change);
}

// ---- e-mail -------------------------------------------------------------------------------------

bool TriggerDialogController::emailTriggerOnlyIf() const
{
    // False covers both "any e-mail" and a trigger of another kind.
    return IsEmailTrigger(mElem.get()) && mElem->GetEmailRcvd().GetEmailType() == CEventEmailRcvd::kEmail_Matching;
}

void TriggerDialogController::setEmailTriggerOnlyIf(bool onlyIf)
{
    if (!IsEmailTrigger(mElem.get()) || onlyIf == emailTriggerOnlyIf())
        return;
    mElem->GetEmailRcvd().SetEmailType(onlyIf ? CEventEmailRcvd::kEmail_Matching : CEventEmailRcvd::kEmail_Any);
    NotifyChanged("emailTriggerOnlyIf");
}

QString TriggerDialogController::emailTriggerSubjectStr() const
{
    return IsEmailTrigger(mElem.get()) ? ToQString(mElem->GetEmailRcvd().GetSubject()) : QString();
}

void TriggerDialogController::setEmailTriggerSubjectStr(const QString& subject)
{
    if (!IsEmailTrigger(mElem.get()) || subject == emailTriggerSubjectStr())
        return;
    mElem->GetEmailRcvd().SetSubject(FromQString(subject));
    NotifyChanged("emailTriggerSubjectStr");
    // The check box has no stored flag of its own and is derived from this text, so it must be
    // told to read again when the text becomes empty or stops being so.
    NotifyChanged("emailTriggerScanSubject");
}

QString TriggerDialogController::emailTriggerFromStr() const
{
    return IsEmailTrigger(mElem.get()) ? ToQString(mElem->GetEmailRcvd().GetFrom()) : QString();
}

void TriggerDialogController::setEmailTriggerFromStr(const QString& from)
{
    if (!IsEmailTrigger(mElem.get()) || from == emailTriggerFromStr())
        return;
    mElem->GetEmailRcvd().SetFrom(FromQString(from));
    NotifyChanged("emailTriggerFromStr");
    NotifyChanged("emailTriggerScanFrom");
}

bool TriggerDialogController::emailTriggerScanSubject() const
{
    return !emailTriggerSubjectStr().isEmpty();
}

// Unchecking erases the subject, which is what "do not scan" means in the stored trigger. Checking
// stores nothing by itself: it only sends the notice, and the getter goes on answering from the
// text.
void TriggerDialogController::setEmailTriggerScanSubject(bool scan)
{
    if (!scan)
        setEmailTriggerSubjectStr(QString());
    else
        NotifyChanged("emailTriggerScanSubject");
}

bool TriggerDialogController::emailTriggerScanFrom() const
{
    return !emailTriggerFromStr().isEmpty();
}

// Works on the sender text as setEmailTriggerScanSubject does on the subject.
void TriggerDialogController::setEmailTriggerScanFrom(bool scan)
{
    if (!scan)
        setEmailTriggerFromStr(QString());
    else
        NotifyChanged("emailTriggerScanFrom");
}

// The server's preferences, then its mail settings: asked once, without
// blocking; the text follows the answers.
void TriggerDialogController::_AskForEmailSettings()
{
    if (mEmailInfoAsked)
        return;
    // Set before any request goes out, so a second call while answers are pending sends nothing.
    // It is not reset here, not even after an error.
    mEmailInfoAsked = true;
    // Shared by the four replies and the final step. The callbacks hold it through a shared
    // pointer, so it lives until the last of them is gone, even if the editor closes sooner.
    struct SAnswers
    {
        std::map<std::string, CXmlContainer> prefs;
        int pending = 0;
    };
    auto answers = std::make_shared<SAnswers>();
    // Replies may arrive after the editor has been destroyed or released. The guarded pointer
    // becomes null in the first case, and IsReleased covers the second.
    QPointer<TriggerDialogController> self(this);
    const auto finish = [self, answers] {
        if (!self || self->IsReleased())
            return;
        // A preference whose request failed has no entry and reads as false. find is used so that
        // asking does not create one.
        const auto pref = [&](const char* key) -> bool {
            const auto found = answers->prefs.find(key);
            return found != answers->prefs.end() && found->second.GetBool();
        };
        self->mEmailShowDeleteAll = pref("CheckEmail") && pref("DeleteAllEmails");
        // Deleting everything takes precedence: if both delete preferences are on, just the "every
        // e-mail" notice shows. With scanning off, neither does.
        self->mEmailShowDeleteIf = pref("CheckEmail") && pref("DeleteEmailIfTrigger") && !pref("DeleteAllEmails");
        self->NotifyChanged("emailTriggerShowDeleteAllText");
        self->NotifyChanged("emailTriggerShowDeleteIfText");
        if (!pref("CheckEmail")) {
            self->mEmailSettingsInfo = QStringLiteral(
                "Email scanning currently NOT turned on. See the Email panel in the Server Preferences dialog.");
            self->NotifyChanged("emailSettingsInfoStr");
            return;
        }
        // Copied into the next callback, which needs it once the mail settings arrive. An empty
        // interval is shown there as "0".
        const QString interval = ToQString(answers->prefs["CheckEmailInterval"].GetValue());
        CAppCore::SendRequestAsync(CCString("GetMailSettings"), CXmlContainer(kXmlString, CCString("Data"), CCString()),
            kMailSettingsTimeoutSec, [self, interval](const CXmlContainer& reply, const CCError* error) {
                // Tested again because the editor may have gone away during this second wait.
                if (!self || self->IsReleased())
                    return;
                if (error) {
                    LogCaughtException(CCString("emailSettingsInfoStr"), *error);
                    // After an error the information text stays as it was.
                    return;
                }
                QString server = reply.IsDict() ? ToQString(reply.GetDict().GetValue(CCString("PopServer"))) : QString();
                if (server.isEmpty())
                    server = QStringLiteral(" -undefined- ");
                self->mEmailSettingsInfo = QStringLiteral("Emails on POP server ") + server
                    + QStringLiteral(" will be scanned by Orvane every ") + (interval.isEmpty() ? QStringLiteral("0") : interval)
                    + QStringLiteral(" minutes.");
                self->NotifyChanged("emailSettingsInfoStr");
            });
    };
    static const char* const kKeys[] = { "CheckEmail", "DeleteAllEmails", "DeleteEmailIfTrigger", "CheckEmailInterval" };
    // The full count is set before the first request. Counting up inside the loop could let an
    // early reply reach zero and run the final step while other keys had not been asked for.
    answers->pending = static_cast<int>(std::size(kKeys));
    for (const char* key : kKeys) {
        CAppCore::SendRequestAsync(CCString("GetPref"), CXmlContainer(kXmlString, CCString("Data"), CCString(key)),
            kPrefTimeoutSec, [answers, finish, key = std::string(key)](const CXmlContainer& reply, const CCError* error) {
                if (!error && reply.IsDict())
                    answers->prefs[key] = reply.GetDict().Get(CCString(key));
                // A failed reply counts as well, otherwise one error would keep the final step
                // from running. The counter is a plain int without a lock, so replies must be
                // delivered one at a time.
                if (--answers->pending == 0)
                    finish();
            });
    }
}

// ---- plugin -------------------------------------------------------------------------------------

void TriggerDialogController::_SetCurrentPlugin(const std::shared_ptr<OrvanePlugin>& plugin)
{
    // Setting the same plugin again must not clear the chosen event, so it stops here.
    if (plugin == mCurrentPlugin)
        return;
    mCurrentPlugin = plugin;
    if (plugin && mElem && mElem->GetClassID() == kEventClass_PluginTrigger)
        mElem->GetPluginTrigger().SetPluginID(plugin->pluginId());
    // An event belongs to one plugin, so the old choice is dropped once the new plugin's ID is
    // stored.
    setCurrentPluginEvent(nullptr);
}

void TriggerDialogController::setCurrentPluginEvent(const std::shared_ptr<OrvanePluginEvent>& event)
{
    try {
        // Choosing the event that is already current does nothing, so its settings dialog does not
        // open again and the trigger's configured state is kept.
        if (event == mCurrentPluginEvent)
            return;
        mCurrentPluginEvent = event;
        NotifyChanged("canEditPluginSettings");
        if (!mElem || mElem->GetClassID() != kEventClass_PluginTrigger)
            return;
        CEventPluginTrigger& trigger = mElem->GetPluginTrigger();
        if (!event) {
            // Without an event there is nothing to configure, so the type is emptied and the
            // trigger counts as not configured.
            trigger.SetTypeID(CCString());
            mElem->SetConfigured(false);
            return;
        }
        trigger.SetTypeID(event->eventId);
        if (event->configUiExists) {
            // An event with settings counts as configured only once its dialog has been saved. The
            // dialog is opened later, not from here, so that the pop-up's handler can first finish
            // and refill its list.
            mElem->SetConfigured(false);
            PerformAfterDelay(this, 100, [this] { editPluginTriggerSettings(); });
        } else {
            mElem->SetConfigured(true);
        }
    } catch (...) {
        LogCurrentException(CCString("setCurrentPluginEvent"));
    }
}

void TriggerDialogController::_FillPluginEventPopup()
{
    if (!mPluginEventPopup)
        return;
    const QSignalBlocker quiet(mPluginEventPopup);
    mPluginEventPopup->clear();
    if (!mElem || mElem->GetClassID() != kEventClass_PluginTrigger)
        return;
    const CEventPluginTrigger& trigger = mElem->GetPluginTrigger();
    if (mPluginNameLabel) {
        // An installed plugin gives its own name; otherwise the name kept in the trigger is used,
        // with the stored plugin ID added. Without a stored name the text begins "a plugin (not
        // installed: ".
        QString name = mCurrentPlugin ? ToQString(mCurrentPlugin->pluginName()) : ToQString(trigger.GetPluginUiName());
        if (!mCurrentPlugin)
            name = QStringLiteral("%1 (not installed: %2)")
                       .arg(name.isEmpty() ? QStringLiteral("a plugin") : name, ToQString(trigger.GetPluginID()));
        mPluginNameLabel->setText(name);
    }
    int selected = -1;
    if (trigger.GetTypeID().IsEmpty()) {
        // Selected from the start when no type is stored, so the pop-up never appears to have an
        // event chosen that the trigger lacks.
        selected = AddPopUpItem(mPluginEventPopup, QStringLiteral("- choose an event -"), -1);
        SetPopUpItemEnabled(mPluginEventPopup, selected, false);
    }
    if (mCurrentPlugin) {
        const auto& events = mCurrentPlugin->eventsList();
        for (std::size_t i = 0; i < events.size(); ++i) {
            // A " - " label stands for a separator.
            if (events[i]->eventLabel == CCString(" - ")) {
                AddPopUpSeparator(mPluginEventPopup);
                continue;
            }
            // The position counts separators too: for an event, a separator and an event the tags
            // are 0 and 2. The pop-up's handler indexes the same list with it.
            const int index = AddPopUpItem(mPluginEventPopup, ToQString(events[i]->eventLabel), static_cast<qlonglong>(i));
            if (events[i]->eventId == trigger.GetTypeID())
                selected = index;
        }
    }
    // Reached when a type is stored but the plugin is absent or does not list it. The item shows
    // the stored label, or the type ID if there is none, and the trigger keeps its type.
    if (selected < 0) {
        AddPopUpSeparator(mPluginEventPopup);
        const QString label = trigger.GetTypeLabel().IsEmpty() ? ToQString(trigger.GetTypeID()) : ToQString(trigger.GetTypeLabel());
        selected = AddPopUpItem(mPluginEventPopup, QStringLiteral("- missing event %1 -").arg(label), -1);
        SetPopUpItemEnabled(mPluginEventPopup, selected, false);
    }
    mPluginEventPopup->setCurrentIndex(selected);
}

// Runs the plugin's dialog directly on the trigger being edited. It is called from the button and,
// after a delay, from setCurrentPluginEvent; as things can change during that delay, the
// conditions are tested here again.
void TriggerDialogController::editPluginTriggerSettings()
{
    try {
        if (!mElem || mElem->GetClassID() != kEventClass_PluginTrigger || !mCurrentPlugin || !mCurrentPluginEvent) {
            LogErrorF("editPluginTriggerSettings should only be called for plugin event types");
            return;
        }
        if (!mCurrentPluginEvent->configUiExists)
            return;
        // The dialogs belong to one particular runner class. If another kind of runner is
        // installed the cast gives null, and the call ends with a log entry.
        auto* runner = dynamic_cast<CPluginDialogRunner*>(&GetPluginDialogRunner());
        if (!runner) {
            LogErrorF("editPluginTriggerSettings: no plugin dialogs");
            return;
        }
        const bool saved = runner->runDialogForEvent(*mCurrentPlugin, &mElem->GetPluginTrigger(), window());
        // mElem is tested again because it may have been given up while the dialog was open.
        // Cancelling changes nothing here, so a newly chosen event stays unconfigured, and one
        // configured before stays so.
        if (saved && mElem && !mElem->GetEvent().IsConfigured())
            mElem->SetConfigured(true);
    } catch (...) {
        LogCurrentException(CCString("editPluginTriggerSettings"));
    }
}
