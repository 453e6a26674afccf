/*
 * Builds and drives the panels that edit one step of an action group: a pop-up for the step's
 * type, a description line and a stack with a panel for the kind of step shown. setStep() hands
 * the step to the model, whose keys are bound to the widgets; most edits go back through the
 * model, while the keypad, zone and output pop-ups write to the step itself and then announce a
 * new description. Panels are built on demand through _Panel() and kept by identifier, and the
 * rest follow when the view is first shown. Element pop-ups start empty and are filled by
 * refillElementPopUps(), which needs a step to be set. Signal handlers hang on mContext, so
 * resetting it in the destructor cuts them off while the widgets may live on.
 */
#include "ui/editors/ActionStepPanels.h"

#include "foundation/CCError.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/X10Codes.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModel.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/editors/ActionTypeMenu.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/editors/ScriptStepEditing.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/Menus.h"
#include "ui/kit/PopUps.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace keys = action_step_keys;

namespace {

// The target key of each element pop-up of a class, with its list.
struct STargetKey
{
    // Compared with the step's GetClass(), so a class with several pop-ups has several entries.
    int classId;
    const char* key;
    EStepList list;
};
// refillElementPopUps() fills a pop-up only if the step's class and the pop-up's key stand
// together here. A new Elements() row without an entry would stay empty. A step of
// kClass_EnableDisable has three entries, one for devices, one for schedules and one for triggers,
// so a refill of the schedules touches just its kTargetTimeDateAction pop-ups.
const STargetKey kTargetKeys[] = {
    { CActionBase::kClass_Device, keys::kTargetDimmerRelayElem, EStepList::kDevices },
    { CActionBase::kClass_General, keys::kTargetDeviceGeneralElem, EStepList::kDevices },
    { CActionBase::kClass_SpeedControl, keys::kTargetSpeedControlElem, EStepList::kDevices },
    { CActionBase::kClass_Sprinkler, keys::kTargetSprinklerElem, EStepList::kDevices },
    { CActionBase::kClass_Sprinkler, keys::kSprinklerVarElemMultiplier, EStepList::kVariables },
    { CActionBase::kClass_Thermostat, keys::kTargetHvacElem, EStepList::kDevices },
    { CActionBase::kClass_IO, keys::kTargetIoElem, EStepList::kDevices },
    { CActionBase::kClass_IR, keys::kTargetIrElem, EStepList::kDevices },
    { CActionBase::kClass_Video, keys::kTargetVideoElem, EStepList::kDevices },
    { CActionBase::kClass_ExecuteGroup, keys::kTargetActionGroup, EStepList::kActionGroups },
    { CActionBase::kClass_EnableDisable, keys::kTargetEnableDisableDeviceElem, EStepList::kDevices },
    { CActionBase::kClass_EnableDisable, keys::kTargetTimeDateAction, EStepList::kSchedules },
    { CActionBase::kClass_EnableDisable, keys::kTargetTriggerAction, EStepList::kTriggers },
    { CActionBase::kClass_ModifyVariable, keys::kTargetVarElem, EStepList::kVariables },
    { CActionBase::kClass_RemoveDelayed, keys::kTargetRemoveDelayedDeviceAction, EStepList::kDevices },
    { CActionBase::kClass_RemoveDelayed, keys::kTargetRemoveDelayedTimeDateAction, EStepList::kSchedules },
    { CActionBase::kClass_RemoveDelayed, keys::kTargetRemoveDelayedTriggerAction, EStepList::kTriggers },
};

// The panels made ahead of need, in this order, when the view is first shown. The strings must
// match those tested in _BuildPanel(); one left out here would still be built the first time a
// step needs it, at the cost of a delay then.
const char* const kPanelIdentifiers[] = { "0", "1", "21", "20", "10", "12", "11", "14", "15", "2", "5", "6", "7", "8",
    "17", "18", "4", "19", "3", "9", "13", "200", "16" };

// Runs the action once, when the watched widget is first shown.
class COnFirstShow : public QObject
{
public:
    // The watched widget becomes the parent and so deletes this object with itself, unless the
    // owner deletes it sooner to call the action off.
    COnFirstShow(QWidget* watched, std::function<void()> action)
        : QObject(watched)
        , mAction(std::move(action))
    {
        watched->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The action is checked as well, because an emptied one marks that the run has already
        // happened.
        if (event->type() == QEvent::Show && mAction) {
            // The filter goes and the action is moved out before the call, so a second show event
            // raised while the action runs cannot start it again.
            watched->removeEventFilter(this);
            const std::function<void()> action = std::move(mAction);
            // A moved-from std::function is left in an unspecified state, so it is emptied
            // explicitly for the test above to hold.
            mAction = nullptr;
            action();
        }
        // The event is watched and not consumed: the widget still gets its show event.
        return false;
    }

private:
    std::function<void()> mAction;
};

// The kinds of enabling and disabling share one panel layout.
bool IsEnableDisablePanel(const QString& identifier)
{
    // Each of these identifiers still gets a panel widget of its own; only the rows are the same.
    // That is why several pop-ups can carry one key, which popUpForKey() has to sort out.
    static const QStringList kIdentifiers = { QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
        QStringLiteral("8"), QStringLiteral("17"), QStringLiteral("18") };
    return kIdentifiers.contains(identifier);
}

// A device pop-up filters by the step's kind; the others of the same list
// (enable/disable, remove delayed actions) offer every element.
bool IsFilteredDeviceKey(const std::string& key)
{
    // The infrared and video pop-ups are unfiltered too. The answer means something for device
    // keys alone: a variable's key also gives true here, so the caller tests the list first.
    return key != keys::kTargetEnableDisableDeviceElem && key != keys::kTargetRemoveDelayedDeviceAction
        && key != keys::kTargetIrElem && key != keys::kTargetVideoElem;
}

// Text for an element that a step refers to but that is not on offer. For a device with ID 42 it
// reads "- missing device (ID 42) -".
QString MissingText(EStepList list, std::uint64_t id)
{
    // Indexed by the numeric value of the list, so the words must keep the order of EStepList, and
    // a new list needs a word here.
    static const char* const kWords[] = { "device", "variable", "action group", "schedule", "trigger" };
    return QStringLiteral("- missing %1 (ID %2) -")
        .arg(QLatin1String(kWords[static_cast<int>(list)]))
        .arg(id);
}

// Serves the lists that need no filter. Names come out in the order of the list; offeredElements()
// sorts them afterwards.
template <class TList> void AppendNames(const TList& list, std::vector<std::pair<std::uint64_t, QString>>& out)
{
    for (const auto* model : list.elemArray())
        out.emplace_back(model->elemId(), ToQString(model->name()));
}

} // namespace

// Builds one panel's rows; a row whose key the model lacks is not made.
struct CActionStepPanels::SBuilder
{
    // A builder lives only while its panel is being built. Handlers must therefore capture what
    // they need from it by value and not the builder itself.
    CActionStepPanels& owner;
    QWidget* panel;
    // The form that new rows go to. The sprinkler panel points it at an inner form for a while and
    // then back.
    QFormLayout* form;

    // The panel is entered in mPanels before it has any rows, so a lookup of the same identifier
    // during the build finds it and does not start a second one. The stack is its parent and owns
    // it.
    SBuilder(CActionStepPanels& panels, const QString& identifier)
        : owner(panels)
    {
        panel = new QWidget(owner.mStack);
        panel->setObjectName(QStringLiteral("panel") + identifier);
        form = new QFormLayout(panel);
        owner.mStack->addWidget(panel);
        owner.mPanels[identifier] = panel;
    }

    // Asked of the model's class and not of the current step, so which rows exist does not depend
    // on the step that is shown when the panel is built.
    static bool Has(const std::string& key) { return ActionStepPanelModel::HasKey(key); }
    SBoundKey Key(const std::string& key) { return owner.mModel->Key(key); }
    CBindings& Bind() { return owner.mBindings; }

    // A read or write of the key that failed shows on its field, with the reason.
    void ShowErrors(QWidget* field, const std::string& key)
    {
        // The raw pointer is fine for the binding's lifetime, because the destructor unbinds
        // everything while the model still exists.
        ActionStepPanelModel* model = owner.mModel.get();
        // Bound to the value's key, while the text is read from a companion key: for a key "x" the
        // error is the value of "xError". An empty error clears both the tool tip and the colour,
        // so a later success removes the mark.
        Bind().BindValue(Key(key), [model, field, key](const QVariant&) {
            const QString error = model->Value(key + "Error").toString();
            field->setToolTip(error.isEmpty() ? QString() : PlainToolTip(error));
            field->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("color: #d9000d"));
        });
    }
    // With shownBy, the row follows the truth of that key. If the model lacks the key, the row
    // simply stays visible.
    void AddRow(const QString& label, QWidget* field, const std::string& shownBy = {})
    {
        // The label without its colon names the field for screen readers, "Device:" giving
        // "Device". Check boxes pass an empty label and are named by their own title.
        if (!label.isEmpty())
            field->setAccessibleName(QString(label).remove(QLatin1Char(':')));
        form->addRow(label, field);
        if (!shownBy.empty() && Has(shownBy)) {
            // Looked up after addRow(), since the form makes the label there. An empty text makes
            // no label, hence the test for null inside the binding.
            QWidget* labelWidget = form->labelForField(field);
            Bind().BindValue(Key(shownBy), [field, labelWidget](const QVariant& value) {
                field->setVisible(value.toBool());
                if (labelWidget)
                    labelWidget->setVisible(value.toBool());
            });
        }
    }
    // The row shows while the model's sub-panel key names one of the values.
    void OnlyWhen(QWidget* field, const std::string& viewKey, const QStringList& values)
    {
        // Number(), Tags() and the like return null for a key the model lacks. Taking null here
        // lets their calls be nested straight into this one.
        if (!field || !Has(viewKey))
            return;
        QWidget* label = form->labelForField(field);
        // The key holds the name of one sub-panel. In the speed control panel the value row shows
        // for "specifySpeedIndex" and "specifySpeedDeltaIndex" and hides for other values, the
        // empty one included.
        Bind().BindValue(Key(viewKey), [field, label, values](const QVariant& v) {
            const bool shown = values.contains(v.toString());
            field->setVisible(shown);
            if (label)
                label->setVisible(shown);
        });
    }
    // Takes the whole width of the form. It returns null when the key is lacking, so callers that
    // style the label must test it.
    QLabel* Label(const std::string& key)
    {
        if (!Has(key))
            return nullptr;
        auto* label = new QLabel(panel);
        label->setObjectName(QString::fromStdString(key));
        label->setWordWrap(true);
        Bind().BindText(label, Key(key));
        form->addRow(label);
        return label;
    }
    // Fixed text with no key behind it, so it is made whatever the model knows.
    void Note(const QString& text)
    {
        auto* label = new QLabel(text, panel);
        label->setWordWrap(true);
        form->addRow(label);
    }
    // The pattern of the bound rows: give up if the model lacks the key, name the widget after the
    // key, bind the value, bind the error display, then add the row. The name lets the widget be
    // found by its key.
    QCheckBox* Check(const QString& title, const std::string& key, const std::string& shownBy = {})
    {
        if (!Has(key))
            return nullptr;
        auto* box = new QCheckBox(title, panel);
        box->setObjectName(QString::fromStdString(key));
        Bind().BindCheck(box, Key(key));
        ShowErrors(box, key);
        AddRow(QString(), box, shownBy);
        return box;
    }
    // Follows the steps of Check(), with a label in front. The binding carries text in both
    // directions, and commitEditing() flushes what is still being typed.
    QLineEdit* Text(const QString& label, const std::string& key, const std::string& shownBy = {})
    {
        if (!Has(key))
            return nullptr;
        auto* field = new QLineEdit(panel);
        field->setObjectName(QString::fromStdString(key));
        Bind().BindText(field, Key(key));
        ShowErrors(field, key);
        AddRow(label, field, shownBy);
        return field;
    }
    QPlainTextEdit* LongText(const QString& label, const std::string& key)
    {
        if (!Has(key))
            return nullptr;
        auto* field = new QPlainTextEdit(panel);
        field->setObjectName(QString::fromStdString(key));
        // Tab moves on to the next field, as in the one-line fields, and is not inserted into the
        // text.
        field->setTabChangesFocus(true);
        Bind().BindText(field, Key(key));
        ShowErrors(field, key);
        AddRow(label, field);
        return field;
    }
    // The range limits what the field can show, not what the model may hold. A stored 150 in a
    // field of 0 to 100 appears as 100, and the model keeps 150 until the user changes the number.
    QDoubleSpinBox* Number(const QString& label, const std::string& key, double low, double high, int decimals,
        const std::string& shownBy = {})
    {
        if (!Has(key))
            return nullptr;
        auto* field = new QDoubleSpinBox(panel);
        field->setObjectName(QString::fromStdString(key));
        field->setRange(low, high);
        field->setDecimals(decimals);
        // Without this, typing 75 would first report 7 and write it to the step. Now the change
        // comes once, when the entry is finished.
        field->setKeyboardTracking(false);
        // Shared by the two lambdas below, which outlive this call. It tells a value set by the
        // model from one set by the user, since setValue() emits valueChanged in both cases.
        auto updating = std::make_shared<bool>(false);
        Bind().BindValue(Key(key), [field, updating](const QVariant& value) {
            *updating = true;
            // A missing value counts as 0 and is then raised to the lower limit: the setpoint
            // field, which starts at 4, shows 4.
            field->setValue(value.isNull() ? 0.0 : value.toDouble());
            *updating = false;
        });
        ActionStepPanelModel* model = owner.mModel.get();
        // mContext is the receiver, so the connection ends when the destructor resets it, even if
        // the field lives on.
        QObject::connect(field, qOverload<double>(&QDoubleSpinBox::valueChanged), owner.mContext.get(),
            [model, key, updating, decimals](double value) {
                // A field without decimals writes a whole number: 75.0 reaches the model as the
                // integer 75, not as a double.
                if (!*updating)
                    model->SetValue(key, decimals == 0 ? QVariant(static_cast<qlonglong>(value)) : QVariant(value));
            });
        ShowErrors(field, key);
        AddRow(label, field, shownBy);
        return field;
    }
    // Unlike the other rows it takes enabledBy, not shownBy: the field stays in place and is
    // greyed out while that key is false.
    QTimeEdit* Time(const QString& label, const std::string& key, const std::string& enabledBy = {})
    {
        if (!Has(key))
            return nullptr;
        auto* field = new QTimeEdit(panel);
        field->setObjectName(QString::fromStdString(key));
        field->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        // As for numbers, a time typed digit by digit is reported once it is complete.
        field->setKeyboardTracking(false);
        // The same guard as in Number(): setTime() emits timeChanged, and without the flag showing
        // a step would write its time back.
        auto updating = std::make_shared<bool>(false);
        Bind().BindValue(Key(key), [field, updating](const QVariant& value) {
            *updating = true;
            // An unset or invalid time appears as 00:00:00. The guard keeps that substitute out of
            // the model.
            field->setTime(value.toTime().isValid() ? value.toTime() : QTime(0, 0));
            *updating = false;
        });
        ActionStepPanelModel* model = owner.mModel.get();
        QObject::connect(field, &QTimeEdit::timeChanged, owner.mContext.get(), [model, key, updating](const QTime& time) {
            if (!*updating)
                model->SetValue(key, QVariant(time));
        });
        if (!enabledBy.empty() && Has(enabledBy))
            Bind().BindEnabled(field, Key(enabledBy));
        ShowErrors(field, key);
        AddRow(label, field);
        return field;
    }
    // The model holds the tag of the chosen item and not its position, so items may be reordered
    // or inserted without changing what stored steps mean.
    QComboBox* Tags(const QString& label, const std::string& key, const std::vector<std::pair<int, QString>>& items,
        const std::string& shownBy = {})
    {
        if (!Has(key))
            return nullptr;
        auto* combo = new QComboBox(panel);
        combo->setObjectName(QString::fromStdString(key));
        for (const auto& [tag, title] : items)
            AddPopUpItem(combo, title, tag);
        Bind().BindComboTag(combo, Key(key));
        ShowErrors(combo, key);
        AddRow(label, combo, shownBy);
        return combo;
    }
    // The row hides while the key is true (the bound visibility of AddRow, negated).
    void HiddenWhen(QWidget* field, const std::string& key)
    {
        if (!field || !Has(key))
            return;
        QWidget* label = form->labelForField(field);
        Bind().BindValue(Key(key), [field, label](const QVariant& value) {
            field->setVisible(!value.toBool());
            if (label)
                label->setVisible(!value.toBool());
        });
    }
    // Makes the pop-up and puts it on the list of pop-ups to fill, but adds no items. They come
    // with the next refillElementPopUps() for its list.
    QComboBox* Elements(const QString& label, const std::string& key, EStepList list, const std::string& shownBy = {})
    {
        if (!Has(key))
            return nullptr;
        auto* combo = new QComboBox(panel);
        combo->setObjectName(QString::fromStdString(key));
        // The panel is noted too, so that popUpForKey() can prefer the pop-up of the panel on show
        // among several with the same key.
        owner.mElementPopUps.push_back({ combo, key, list, panel });
        Bind().BindComboTag(combo, Key(key));
        ShowErrors(combo, key);
        AddRow(label, combo, shownBy);
        return combo;
    }
    // A pop-up without a key: the caller connects it and some other code fills it. It is made in
    // any case, so the result is never null.
    QComboBox* Plain(const QString& label, const char* name)
    {
        auto* combo = new QComboBox(panel);
        combo->setObjectName(QString::fromLatin1(name));
        AddRow(label, combo);
        return combo;
    }
    QPushButton* Button(const QString& title, const char* name)
    {
        auto* button = new QPushButton(title, panel);
        button->setObjectName(QString::fromLatin1(name));
        // The empty label puts the button in the field column, in line with the fields above it.
        form->addRow(QString(), button);
        return button;
    }
    // Speech, delay and automatic complement: what every kind of step offers.
    void Common()
    {
        if (Has(keys::kSpeakText)) {
            // Built by hand because field and button share one form row. AddRow() would name the
            // container, so the field gets its accessible name directly.
            auto* row = new QWidget(panel);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* field = new QLineEdit(row);
            field->setObjectName(QString::fromLatin1(keys::kSpeakText));
            field->setAccessibleName(QStringLiteral("Speak"));
            Bind().BindText(field, Key(keys::kSpeakText));
            auto* test = new QPushButton(QStringLiteral("Test"), row);
            test->setObjectName(QStringLiteral("testSpeakButton"));
            test->setAccessibleName(QStringLiteral("Test speech"));
            // Taken out of the builder as a plain pointer: the builder is gone long before the
            // button is clicked.
            ActionGroupController* editor = &owner.mEditor;
            QObject::connect(test, &QPushButton::clicked, owner.mContext.get(), [editor] { editor->testSpeakHit(); });
            line->addWidget(field, 1);
            line->addWidget(test);
            form->addRow(QStringLiteral("Speak:"), row);
        }
        Check(QStringLiteral("Delay by:"), keys::kDoDelayAction);
        // Greyed out unless the box above is ticked.
        Time(QStringLiteral("Delay:"), keys::kDelayAmount, keys::kDoDelayAction);
        Check(QStringLiteral("Override previous delay"), keys::kReplaceExsitingDelay);
        // Made without a title, which the model supplies through the label key if it has one. Null
        // means that the model lacks the toggle itself.
        if (QCheckBox* toggle = Check(QString(), keys::kDoAutoToggleAction, keys::kShowAutoToggleControls)) {
            if (Has(keys::kAutoToggleLabelStr))
                Bind().BindTitle(toggle, Key(keys::kAutoToggleLabelStr));
            // Fixed, because the visible title can change with the step.
            toggle->setAccessibleName(QStringLiteral("Automatic complement"));
        }
        // Two decimals allow parts of a minute, and the upper limit lies just under 1440 minutes,
        // which is 24 hours.
        Number(QStringLiteral("Complement after (minutes):"), keys::kAutoToggleValue, 0, 1439.99, 2,
            keys::kShowAutoToggleControls);
    }
};

// ---- the panels ------------------------------------------------------------------------------

CActionStepPanels::CActionStepPanels(ActionGroupController& editor, IActionStepHost& host)
    : mEditor(editor)
    , mHost(host)
    , mModel(std::make_unique<ActionStepPanelModel>(nullptr, &host))
    , mTypeMenu(std::make_unique<CActionTypeMenu>(host.pluginList()))
{
}

// The order matters. Handlers are cut off first, then whatever watches or uses the model is
// dropped, and only then is the model itself let go.
CActionStepPanels::~CActionStepPanels()
{
    // The widgets may outlive these panels: nothing they do reaches them now,
    // and a menu or pop-up left open closes.
    mContext.reset();
    // The button points into mTypeMenu, which is destroyed with this object, while the button may
    // stay on screen.
    if (mTypeButton)
        mTypeButton->SetMenuTree(nullptr);
    if (mView)
        for (QComboBox* popUp : mView->findChildren<QComboBox*>())
            popUp->hidePopup();
    delete mPrebuild; // its pending call made panels of this object
    // The script editing holds a reference to the model, so it goes while the model is still
    // there. The handlers that use it as a raw pointer already ended with mContext.
    mScriptEditing.reset();
    // This observer captures the panels themselves, so it must not fire during the rest of the
    // teardown.
    mDescriptionWatch.Reset();
    mBindings.Unbind();
    if (mModel) {
        mModel->setHost(nullptr);
        mModel->setNewAction(nullptr);
    }
}

QWidget* CActionStepPanels::widget(QWidget* parent)
{
    // The view is made once. Later calls return the same widget, and their parent argument has no
    // effect.
    if (mView)
        return mView;
    mView = new QWidget(parent);
    mView->setObjectName(QStringLiteral("stepPanels"));
    auto* column = new QVBoxLayout(mView);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QFormLayout();
    mTypeButton = new CActionTypeMenuButton(mView);
    mTypeButton->setObjectName(QStringLiteral("actionTypePopup"));
    mTypeButton->setAccessibleName(QStringLiteral("Type"));
    mTypeButton->SetMenuTree(mTypeMenu.get());
    // Reports a choice by the user; the selection made by code goes through _SelectTypeItem()
    // instead.
    QObject::connect(mTypeButton, &CActionTypeMenuButton::typeMenuChangedByUser, mContext.get(),
        [this](const CActionTypeMenuItem* item) { typeMenuChangedByUser(item); });
    header->addRow(QStringLiteral("Type:"), mTypeButton);
    column->addLayout(header);
    auto* description = new QLabel(mView);
    description->setObjectName(QStringLiteral("descriptionStr"));
    description->setWordWrap(true);
    column->addWidget(description);
    mStack = new QStackedWidget(mView);
    column->addWidget(mStack, 1);
    mBindings.BindText(description, mModel->Key(keys::kDescriptionStr));
    // The description follows every field of the step, not only the keys it depends on.
    QPointer<QLabel> watched(description);
    // The description's own key is skipped because the binding above already shows it. The label
    // is held by a QPointer, since it can be deleted before this observer is reset.
    mDescriptionWatch = mModel->Observe(CObservable::kAnyKey, [this, watched](const std::string& key) {
        if (watched && key != keys::kDescriptionStr)
            watched->setText(mModel->Value(keys::kDescriptionStr).toString());
    });
    mEmptyPanel = new QWidget(mStack);
    // Added before any other page, so it is what the stack shows until a step is set. _ShowPanel()
    // also falls back to it.
    mStack->addWidget(mEmptyPanel);
    // A hidden view (the actions tab of a trigger not shown yet) makes only
    // the panel of the step shown; shown, it makes the others, so that
    // choosing another kind costs no building.
    mPrebuild = new COnFirstShow(mView, [this] {
        // Panels that were already built for a shown step are found in mPanels and are not made
        // again.
        for (const char* identifier : kPanelIdentifiers)
            _Panel(QString::fromLatin1(identifier));
    });
    // Set up last, because _ShowPanel() needs the stack and the empty panel. From here on a change
    // of the step's kind in the model switches the panel by itself.
    mBindings.BindValue(mModel->Key(keys::kActionTypeIdentifier), [this](const QVariant&) { _ShowPanel(); });
    return mView;
}

QWidget* CActionStepPanels::_Panel(const QString& identifier)
{
    // Without the view there is no stack to put a panel in, so callers get null until widget() has
    // been called.
    if (!mStack || identifier.isEmpty())
        return nullptr;
    // A panel is built once and then reused for every later step of its kind; the bindings bring
    // in the new values.
    if (const auto found = mPanels.find(identifier); found != mPanels.end())
        return found->second;
    _BuildPanel(identifier);
    // _BuildPanel() ignores an identifier it does not know and enters nothing, so the second
    // lookup fails and null is returned. _ShowPanel() turns that into the empty panel.
    const auto built = mPanels.find(identifier);
    return built != mPanels.end() ? built->second : nullptr;
}

// Called by the fill methods before they look for their pop-up, since the pop-up pointers are null
// until the panel has been made.
void CActionStepPanels::buildShownPanel()
{
    if (mStep)
        _Panel(currentPanelIdentifier());
}

// The tests are independent but exclude one another, so one call builds one panel at most. Call it
// through _Panel(), which checks that the identifier has no panel yet; a second build would repeat
// the bindings and replace the stored pop-up pointers.
void CActionStepPanels::_BuildPanel(const QString& identifier)
{
    if (identifier == QLatin1String("0")) {
        SBuilder b(*this, identifier);
        b.Note(QStringLiteral("This step only speaks its text, if any. Choose what it does from the Type menu."));
        b.Common();
    }
    if (identifier == QLatin1String("1")) {
        SBuilder b(*this, identifier);
        // All Off and All Lights On/Off act on a set of devices, chosen in place of one device.
        std::vector<std::pair<int, QString>> sets = {
            { CActionControlDevice::kHouseCode_AllInsteonAndX10, QStringLiteral("All INSTEON and X10 devices") },
            { CActionControlDevice::kHouseCode_AllInsteon, QStringLiteral("All INSTEON devices") },
            { CActionControlDevice::kHouseCode_AllX10, QStringLiteral("All X10 devices") },
        };
        // X10 has sixteen house codes, A to P. The tag is the code that X10HouseCodeFromIndex()
        // gives and not the loop index, and it shares one key with the three sets above.
        for (int index = 0; index < 16; ++index) {
            const std::uint8_t code = X10HouseCodeFromIndex(index);
            sets.emplace_back(code, QStringLiteral("X10 house code %1").arg(ToQString(X10HouseCodeToStr(code))));
        }
        b.Tags(QStringLiteral("Devices:"), keys::kTargetDimmerRelayAllTag, sets, keys::kShowGlobalActionControls);
        // The counterpart of the row above: the device row hides under the same key that shows the
        // sets, so one of the two is visible at a time.
        b.HiddenWhen(b.Elements(QStringLiteral("Device:"), keys::kTargetDimmerRelayElem, EStepList::kDevices),
            keys::kShowGlobalActionControls);
        b.Label(keys::kActionInstructionsLabelStr);
        b.Number(QStringLiteral("Value (%):"), keys::kDimmerRelayActionValue, 0, 100, 0,
            keys::kShowBrightnessControls);
        b.Check(QStringLiteral("Always send the brightness"), keys::kDeviceActionDoForceValue,
            keys::kShowForceBrightnessControl);
        // Filled by fillKeypadButtonsPopUp(), because its items depend on the chosen device.
        mKeypadPopUp = b.Plain(QStringLiteral("Button:"), "keypadButtonsPopup");
        if (SBuilder::Has(keys::kShowKeypadButtonPopup)) {
            // Never null here, as the row was given a label text, so the binding below uses it
            // untested.
            QWidget* label = b.form->labelForField(mKeypadPopUp);
            QComboBox* popUp = mKeypadPopUp;
            mBindings.BindValue(mModel->Key(keys::kShowKeypadButtonPopup), [popUp, label](const QVariant& v) {
                popUp->setVisible(v.toBool());
                label->setVisible(v.toBool());
            });
        }
        // activated comes only from the user's pick, not from setCurrentIndex(), so filling the
        // pop-up changes no step.
        QObject::connect(mKeypadPopUp, qOverload<int>(&QComboBox::activated), mContext.get(), [this](int index) {
            // The class is tested before the step is taken as a device action, because the pop-up
            // exists for steps of other kinds too. Buttons count from 1: picking the third row,
            // index 2, stores 3.
            if (mStep && mStep->GetClass() == CActionBase::kClass_Device && index >= 0)
                mStep->AsControlDevice()->SetActionValue(index + 1);
            // The value went to the step behind the model's back, so the model is told that the
            // description has changed.
            mModel->NotifyChanged(keys::kDescriptionStr);
        });
        b.Check(QStringLiteral("Also send the scene to the devices linked to it"), keys::kDoTriggerRemoteScene,
            keys::kShowTriggerRemoteSceneControl);
        b.Common();
    }
    if (identifier == QLatin1String("21")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Device:"), keys::kTargetDeviceGeneralElem, EStepList::kDevices);
        b.Label(keys::kActionInstructionsLabelStr);
        b.Common();
    }
    if (identifier == QLatin1String("20")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Device:"), keys::kTargetSpeedControlElem, EStepList::kDevices);
        // One field serves two sub-panels, the fixed speed index and the change of it.
        b.OnlyWhen(b.Number(QStringLiteral("Value:"), keys::kSpeedControlActionValue, 0, 100, 0),
            keys::kSpeedControlViewLabelStr,
            { QStringLiteral("specifySpeedIndex"), QStringLiteral("specifySpeedDeltaIndex") });
        b.Common();
    }
    if (identifier == QLatin1String("10")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Sprinkler:"), keys::kTargetSprinklerElem, EStepList::kDevices);
        mZonePopUp = b.Plain(QStringLiteral("Zone:"), "sprinklerZoneNamesPopup");
        // Shown when the action names a single zone. The durations below belong to a different
        // value of the same key, so the two do not appear together.
        b.OnlyWhen(mZonePopUp, keys::kSprinklerViewLabelStr, { QStringLiteral("specifyZone") });
        QObject::connect(mZonePopUp, qOverload<int>(&QComboBox::activated), mContext.get(), [this](int index) {
            // Zones count from 1 in the step and from 0 in the pop-up: index 0 stores zone 1.
            if (mStep && mStep->GetClass() == CActionBase::kClass_Sprinkler && index >= 0)
                mStep->AsControlSprinkler()->SetZoneIndex(static_cast<std::uint16_t>(index + 1));
            mModel->NotifyChanged(keys::kDescriptionStr);
        });
        // The zone durations of a schedule run, in a box of their own.
        auto* durations = new QWidget(b.panel);
        durations->setObjectName(QStringLiteral("sprinklerDurations"));
        // The outer form is set aside, so that Number() adds its rows to the inner one, and is put
        // back after the loop. Without that, the later rows would land in the durations box and
        // vanish with it.
        QFormLayout* panelForm = b.form;
        b.form = new QFormLayout(durations);
        b.form->setContentsMargins(0, 0, 0, 0);
        // Zones count from 1, as the key functions expect. Each row is hidden on its own unless
        // its zone is enabled.
        for (int zone = 1; zone <= keys::kSprinklerZoneCount; ++zone) {
            QDoubleSpinBox* field = b.Number(QStringLiteral("Zone %1 (minutes):").arg(zone),
                keys::SprinklerDurationZoneKey(zone), 0, 999, 2, keys::EnableSprinklerZoneKey(zone));
            // Remembered for focusFirstZoneDuration().
            if (field && zone == 1)
                mFirstZoneField = field;
            if (field && SBuilder::Has(keys::SprinklerZoneNameStrKey(zone))) {
                QWidget* label = b.form->labelForField(field);
                // labelForField() returns a plain QWidget; the label text can be set only after
                // the cast.
                if (auto* text = qobject_cast<QLabel*>(label))
                    mBindings.BindValue(mModel->Key(keys::SprinklerZoneNameStrKey(zone)),
                        [text, zone](const QVariant& v) {
                            // A named zone shows its name and a colon, "Lawn" giving "Lawn:".
                            // Without a name, zone 3 shows "Zone 3:".
                            text->setText(v.toString().isEmpty() ? QStringLiteral("Zone %1:").arg(zone)
                                                                 : v.toString() + QLatin1Char(':'));
                        });
            }
        }
        b.form = panelForm;
        b.form->addRow(durations);
        if (SBuilder::Has(keys::kSprinklerViewLabelStr))
            mBindings.BindValue(mModel->Key(keys::kSprinklerViewLabelStr), [durations](const QVariant& v) {
                // Hides the box as a whole, whatever the state of the single rows inside it.
                durations->setVisible(v.toString() == QLatin1String("scheduleList"));
            });
        b.Check(QStringLiteral("Multiply the durations by a variable"), keys::kSprinklerDoMultiplier);
        // The variable can be picked only while the box above is ticked; otherwise its row is
        // hidden.
        b.Elements(QStringLiteral("Multiplier:"), keys::kSprinklerVarElemMultiplier, EStepList::kVariables,
            keys::kSprinklerDoMultiplier);
        b.Common();
    }
    if (identifier == QLatin1String("12")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Thermostat:"), keys::kTargetHvacElem, EStepList::kDevices);
        // This row and the three after it follow one view key, each with a different value, so at
        // most one of them is visible.
        b.OnlyWhen(b.Number(QStringLiteral("Setpoint:"), keys::kHvacSetpointVal, 4, 99, 1), keys::kHvacViewLabelStr,
            { QStringLiteral("specifySetpointVal") });
        b.OnlyWhen(b.Number(QStringLiteral("By:"), keys::kHvacSetpointDelta, 0.5, 25, 1), keys::kHvacViewLabelStr,
            { QStringLiteral("specifySetpointDelta") });
        b.OnlyWhen(b.Tags(QStringLiteral("Mode:"), keys::kHvacActionMainModeTag,
                       { { 0, QStringLiteral("Off") }, { 1, QStringLiteral("Heat") }, { 2, QStringLiteral("Cool") },
                           { 3, QStringLiteral("Auto Heat/Cool") }, { 4, QStringLiteral("Run Heat Program") },
                           { 5, QStringLiteral("Run Cool Program") }, { 6, QStringLiteral("Run Auto Program") } }),
            keys::kHvacViewLabelStr, { QStringLiteral("specifyMainMode") });
        // The fan tags continue the numbering of the main modes, 0 to 6 there and 7 and 8 here, so
        // no number stands for both a mode and a fan setting.
        b.OnlyWhen(b.Tags(QStringLiteral("Fan:"), keys::kHvacActionFanModeTag,
                       { { 7, QStringLiteral("Auto") }, { 8, QStringLiteral("Always On") } }),
            keys::kHvacViewLabelStr, { QStringLiteral("specifyFanMode") });
        b.Common();
    }
    if (identifier == QLatin1String("11")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Device:"), keys::kTargetIoElem, EStepList::kDevices);
        // Filled by fillOutputIndicesPopUp() from the number of outputs of the chosen device.
        mOutputPopUp = b.Plain(QStringLiteral("Output:"), "outputIndicesPopup");
        b.OnlyWhen(mOutputPopUp, keys::kIoViewLabelStr, { QStringLiteral("specifyOutput") });
        QObject::connect(mOutputPopUp, qOverload<int>(&QComboBox::activated), mContext.get(), [this](int index) {
            // Outputs are numbered from 1 in the step, one more than the position in the pop-up.
            if (mStep && mStep->GetClass() == CActionBase::kClass_IO && index >= 0)
                mStep->AsControlIO()->SetOutputIndex(static_cast<std::uint16_t>(index + 1));
            mModel->NotifyChanged(keys::kDescriptionStr);
        });
        b.Common();
    }
    if (identifier == QLatin1String("14")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Device:"), keys::kTargetIrElem, EStepList::kDevices);
        b.Common();
    }
    if (identifier == QLatin1String("15")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Device:"), keys::kTargetVideoElem, EStepList::kDevices);
        b.Common();
    }
    if (identifier == QLatin1String("2")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Action group:"), keys::kTargetActionGroup, EStepList::kActionGroups);
        QPushButton* edit = b.Button(QStringLiteral("Edit Action Group..."), "editActionGroup");
        // The editor is reached through this object, not through the builder, which no longer
        // exists when the button is clicked.
        QObject::connect(edit, &QPushButton::clicked, mContext.get(), [this] { mEditor.editActionGroupHit(); });
        b.Common();
    }
    if (IsEnableDisablePanel(identifier)) {
        SBuilder b(*this, identifier);
        b.Label(keys::kEnableDisableActionLabelStr);
        // All three rows are made for each of these kinds. The show keys decide which of device,
        // schedule and trigger can be seen.
        b.Elements(QStringLiteral("Device:"), keys::kTargetEnableDisableDeviceElem, EStepList::kDevices,
            keys::kShowEnableDisableDeviceActionControls);
        b.Elements(QStringLiteral("Schedule:"), keys::kTargetTimeDateAction, EStepList::kSchedules,
            keys::kShowTimeDateActionControls);
        b.Elements(QStringLiteral("Trigger:"), keys::kTargetTriggerAction, EStepList::kTriggers,
            keys::kShowTriggerActionControls);
        b.Common();
    }
    if (identifier == QLatin1String("4")) {
        SBuilder b(*this, identifier);
        b.Elements(QStringLiteral("Variable:"), keys::kTargetVarElem, EStepList::kVariables);
        // These boxes are separate check boxes with no button group. Making one choice switch the
        // others off is therefore not done by the widgets, but has to come through the bound keys.
        b.Check(QStringLiteral("Set to true"), keys::kVarActionSetTrue);
        b.Check(QStringLiteral("Set to false"), keys::kVarActionSetFalse);
        b.Check(QStringLiteral("Set to the value:"), keys::kVarActionSetToValue);
        b.Text(QStringLiteral("Value:"), keys::kVarActionValueStr);
        b.Check(QStringLiteral("Increment by 1"), keys::kVarActionIncrementBy1);
        b.Check(QStringLiteral("Decrement by 1"), keys::kVarActionDecrementBy1);
        b.Common();
    }
    if (identifier == QLatin1String("19")) {
        SBuilder b(*this, identifier);
        // As in the variable panel, the choices are separate boxes with keys of their own. The
        // element rows stay visible whichever box is ticked.
        b.Check(QStringLiteral("Remove all delayed actions"), keys::kRemoveAllDelayedActions);
        b.Check(QStringLiteral("Remove the delayed actions of a device:"), keys::kRemoveDeviceDelayedActions);
        b.Elements(QStringLiteral("Device:"), keys::kTargetRemoveDelayedDeviceAction, EStepList::kDevices);
        b.Check(QStringLiteral("Remove the delayed actions of a trigger:"), keys::kRemoveTriggerDelayedActions);
        b.Elements(QStringLiteral("Trigger:"), keys::kTargetRemoveDelayedTriggerAction, EStepList::kTriggers);
        b.Check(
            QStringLiteral("Remove the delayed actions of a schedule:"), keys::kRemoveScheduleDelayedActions);
        b.Elements(QStringLiteral("Schedule:"), keys::kTargetRemoveDelayedTimeDateAction, EStepList::kSchedules);
        b.Common();
    }
    if (identifier == QLatin1String("3")) {
        SBuilder b(*this, identifier);
        b.Check(QStringLiteral("Linked script file"), keys::kScriptIsLinked);
        b.Label(keys::kScriptLinkFilePathStr);
        // Connected further down, once the object that handles the clicks exists.
        QPushButton* choose = b.Button(QStringLiteral("Choose File..."), "scriptSetLink");
        QPushButton* editFile = b.Button(QStringLiteral("Edit File..."), "scriptLinkEdit");
        b.Check(QStringLiteral("Embedded script"), keys::kScriptIsEmbedded);
        b.Tags(QStringLiteral("Language:"), keys::kEmbeddedScriptTypeTag,
            { { CActionExecuteScript::kScriptType_Python, QStringLiteral("Python") },
                { CActionExecuteScript::kScriptType_AppleScript, QStringLiteral("AppleScript") } });
        QPlainTextEdit* source = b.LongText(QStringLiteral("Script:"), keys::kScriptEmbeddedStr);
        // Label() gives null if the model lacks the key, so it is tested before it is coloured.
        if (QLabel* error = b.Label(keys::kScriptCompileRunErrorStr))
            error->setStyleSheet(QStringLiteral("color: #d9000d"));
        QPushButton* compile = b.Button(QStringLiteral("Compile"), "scriptCompile");
        QPushButton* run = b.Button(QStringLiteral("Run"), "scriptRun");
        // Without the script key there is no text field. mScriptView then stays null and the
        // editing object below is given null for its view.
        if (source) {
            mScriptSource = source;
            mScriptView = std::make_unique<CPlainTextScriptView>(source);
            source->setContextMenuPolicy(Qt::CustomContextMenu);
            // Shown without a nested loop: the menu deletes itself once closed.
            QObject::connect(source, &QWidget::customContextMenuRequested, mContext.get(),
                [this, source](const QPoint& position) {
                    // No menu comes back when there is no script view to act on.
                    if (QMenu* menu = makeScriptContextMenu(source)) {
                        menu->setAttribute(Qt::WA_DeleteOnClose);
                        menu->popup(source->viewport()->mapToGlobal(position));
                    }
                });
        }
        // Made before the connections below, which hold it as a raw pointer. They cannot outlast
        // it, since the destructor resets mContext first.
        mScriptEditing = std::make_unique<CScriptStepEditing>(*mModel, mScriptView.get());
        CScriptStepEditing* editing = mScriptEditing.get();
        // Sent only when the user clicks, without blocking the window.
        QObject::connect(compile, &QPushButton::clicked, mContext.get(), [editing] { editing->scriptCompileEmbeddedHit(true); });
        QObject::connect(run, &QPushButton::clicked, mContext.get(), [editing] { editing->scriptRunHit(true); });
        QObject::connect(choose, &QPushButton::clicked, mContext.get(), [editing] { editing->scriptSetLinkHit(); });
        QObject::connect(editFile, &QPushButton::clicked, mContext.get(), [editing] { editing->scriptLinkEditHit(); });
        if (source)
            QObject::connect(source, &QPlainTextEdit::textChanged, mContext.get(), [editing, source] {
                // Only what the user types: the bound text shown for a step is no edit.
                if (source->hasFocus())
                    editing->textDidChange();
            });
        b.Common();
    }
    if (identifier == QLatin1String("9")) {
        SBuilder b(*this, identifier);
        b.Text(QStringLiteral("To:"), keys::kEmailToStr);
        b.Text(QStringLiteral("Subject:"), keys::kEmailSubjectStr);
        b.LongText(QStringLiteral("Message:"), keys::kEmailBodyStr);
        b.Common();
    }
    if (identifier == QLatin1String("13")) {
        SBuilder b(*this, identifier);
        b.Note(QStringLiteral("Resets the connections to the interfaces."));
        b.Common();
    }
    if (identifier == QLatin1String("200")) {
        SBuilder b(*this, identifier);
        // The editor fills the pop-up with the interface's group names.
        mInsteonGroupPopUp = b.Plain(QStringLiteral("Scene (group):"), "insteonGroupNumPopup");
        QComboBox* groups = mInsteonGroupPopUp;
        QObject::connect(groups, qOverload<int>(&QComboBox::activated), mContext.get(), [this, groups](int index) {
            // The item's tag is stored, not its position, so the group stays right even if the
            // list has gaps or another order.
            if (index >= 0)
                mModel->SetValue(keys::kSendGroupNumTag, PopUpItemTag(groups, index));
        });
        // Set again without the row's colon, and only if the row was made.
        if (QLineEdit* name = b.Text(QStringLiteral("Scene name:"), keys::kSendGroupNumDescStr))
            name->setAccessibleName(QStringLiteral("Scene name"));
        b.Tags(QStringLiteral("Send:"), keys::kSendGroupActionTag,
            { { CActionExecuteScene::kSceneAction_On, QStringLiteral("Scene On") },
                { CActionExecuteScene::kSceneAction_InstantOn, QStringLiteral("Scene Instant On") },
                { CActionExecuteScene::kSceneAction_Off, QStringLiteral("Scene Off") },
                { CActionExecuteScene::kSceneAction_InstantOff, QStringLiteral("Scene Instant Off") } });
        // A container that holds three buttons in one form row; the stretch keeps the two tests
        // apart from the link editor.
        auto* tests = new QWidget(b.panel);
        auto* testRow = new QHBoxLayout(tests);
        testRow->setContentsMargins(0, 0, 0, 0);
        auto* testOn = new QPushButton(QStringLiteral("Test On"), tests);
        testOn->setObjectName(QStringLiteral("testSendGroupOn"));
        auto* testOff = new QPushButton(QStringLiteral("Test Off"), tests);
        testOff->setObjectName(QStringLiteral("testSendGroupOff"));
        auto* editLinks = new QPushButton(QStringLiteral("Edit Scene Links..."), tests);
        editLinks->setObjectName(QStringLiteral("editGroupScene"));
        testRow->addWidget(testOn);
        testRow->addWidget(testOff);
        testRow->addStretch();
        testRow->addWidget(editLinks);
        b.AddRow(QString(), tests);
        QObject::connect(testOn, &QPushButton::clicked, mContext.get(), [this] { mEditor.testSendGroupOnHit(); });
        QObject::connect(testOff, &QPushButton::clicked, mContext.get(), [this] { mEditor.testSendGroupOffHit(); });
        QObject::connect(editLinks, &QPushButton::clicked, mContext.get(), [this] { mEditor.editGroupSceneHit(); });
        // Kept as a member, as the table is, so that the button can be reached after the panel is
        // built.
        mEditGroupSceneButton = editLinks;
        mResponderTable = new QTableView(b.panel);
        mResponderTable->setObjectName(QStringLiteral("insteonResponderListView"));
        mResponderTable->setAccessibleName(QStringLiteral("Scene responders"));
        mResponderTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The cells are read-only. With in-place editing switched off, a double click is free to
        // open the scene editor.
        mResponderTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        mResponderTable->verticalHeader()->hide();
        mResponderTable->horizontalHeader()->setStretchLastSection(true);
        QObject::connect(mResponderTable, &QTableView::doubleClicked, mContext.get(),
            [this](const QModelIndex& index) { mEditor.editGroupSceneHit(index.isValid() ? index.row() : -1); });
        b.AddRow(QStringLiteral("Responders:"), mResponderTable);
        b.Common();
    }
    if (identifier == QLatin1String("16")) {
        SBuilder b(*this, identifier);
        b.Label(keys::kCurrentPluginActionName);
        // Its items come from fillPluginActionDevicesPopUp(), run by the two bindings below.
        mPluginDevicePopUp = b.Plain(QStringLiteral("Device:"), "pluginActionDevicesPopup");
        QObject::connect(mPluginDevicePopUp, qOverload<int>(&QComboBox::activated), mContext.get(),
            [this](int index) {
                // The tag is the device's ID; "- none -" carries 0.
                if (index >= 0)
                    mModel->SetValue(keys::kCurrentActionDeviceRep, mPluginDevicePopUp->itemData(index, kPopUpTagRole));
            });
        // The list the plugin offers and the stored device change separately, yet both decide the
        // items: a stored device outside the list gets an entry of its own. So either change
        // rebuilds the pop-up.
        mBindings.BindValue(mModel->Key(keys::kCurrentActionDeviceList),
            [this](const QVariant& devices) { fillPluginActionDevicesPopUp(devices.toList()); });
        mBindings.BindValue(mModel->Key(keys::kCurrentActionDeviceRep), [this](const QVariant&) {
            fillPluginActionDevicesPopUp(mModel->Value(keys::kCurrentActionDeviceList).toList());
        });
        QPushButton* edit = b.Button(QStringLiteral("Edit Action Settings..."), "editPluginActionSettingsButton");
        QObject::connect(edit, &QPushButton::clicked, mContext.get(), [this] { mEditor.editPluginActionSettings(); });
        mBindings.BindValue(mModel->Key(keys::kShouldEnablePluginEditButton), [this, edit](const QVariant& v) {
            // The model's flag is not enough: there must also be a plugin action, and it must have
            // a settings window to open. The pointer is tested because a step may have no plugin
            // action.
            const auto& action = mModel->currentPluginAction();
            edit->setEnabled(v.toBool() && action && action->configUiExists);
        });
        b.Common();
    }
}

QMenu* CActionStepPanels::makeScriptContextMenu(QWidget* parent) const
{
    // Null while the script panel has not been built. Otherwise the caller has the menu and must
    // see to its deletion, as the script field does with WA_DeleteOnClose.
    if (!mScriptSource || !mScriptView)
        return nullptr;
    QMenu* menu = mScriptSource->createStandardContextMenu();
    // setParent() with a parent alone would clear the window flags and turn the menu into an
    // embedded child, so its flags are passed along.
    menu->setParent(parent, menu->windowFlags());
    QAction* separator = menu->addSeparator();
    separator->setData(1500);
    const bool isScript = mStep && mStep->GetClass() == CActionBase::kClass_ExecuteScript;
    // For a step that is no script, 0 stands in for the script type, since AsExecuteScript() may
    // only be used on a script step. The command itself says whether it is hidden or disabled.
    const SScriptElementCommand command = ScriptElementCommand(isScript,
        isScript ? mStep->AsExecuteScript()->GetScriptType() : 0, mScriptView->SelectedText(), MirrorElementLookup());
    // The element's name comes from the server: shown as plain text.
    QAction* openItem = menu->addAction(EscapeMenuTitle(ToQString(command.title)));
    openItem->setObjectName(QStringLiteral("openEditWindow"));
    openItem->setData(1501);
    openItem->setEnabled(command.enabled);
    openItem->setVisible(!command.hidden);
    // Hidden together with the item, so that no line is left at the end of the menu.
    separator->setVisible(!command.hidden);
    // Only the command's own values: the panels may be gone when it is chosen.
    QObject::connect(openItem, &QAction::triggered, menu, [command] { OpenScriptElementEditor(command); });
    return menu;
}

QString CActionStepPanels::currentPanelIdentifier() const
{
    // Empty without a step, which _Panel() answers with null.
    return mStep ? mModel->Value(keys::kActionTypeIdentifier).toString() : QString();
}

QWidget* CActionStepPanels::currentPanel() const
{
    return mStack ? mStack->currentWidget() : nullptr;
}

void CActionStepPanels::_ShowPanel()
{
    // Can be reached before the view exists, because setStep() may be called earlier than
    // widget().
    if (!mStack)
        return;
    // Builds the panel on the spot if the step's kind has not been shown before.
    QWidget* panel = mStep ? _Panel(currentPanelIdentifier()) : nullptr;
    mStack->setCurrentWidget(panel ? panel : mEmptyPanel);
}

void CActionStepPanels::setStep(CActionWrapper* step)
{
    // Set before the model learns of the step: the model's changes can run bindings such as
    // _ShowPanel(), which read mStep and would otherwise work on the previous one.
    mStep = step;
    mModel->setNewAction(step);
    // The script view shows the step's own source; equal text writes nothing.
    if (step && step->GetClass() == CActionBase::kClass_ExecuteScript)
        mModel->setScriptEmbeddedStr(step->AsExecuteScript()->ScriptSource());
    // Called directly as well as through the binding of the type, so that clearing the step brings
    // up the empty panel in any case.
    _ShowPanel();
    // Comes after the model has its step, because the menu item is looked up from the model.
    _SelectTypeItem();
}

void CActionStepPanels::_SelectTypeItem()
{
    // Clears what the previous step left in the menu, so that without a step nothing is marked as
    // current.
    mTypeMenu->Reset();
    if (mStep) {
        if (const CActionTypeMenuItem* item = mTypeMenu->FindItemForStep(*mModel)) {
            mTypeMenu->SetCurrent(item);
            // A plugin step still waiting for its settings asks for them once it shows.
            const auto& action = mModel->currentPluginAction();
            // Every condition is needed: the item is a plugin action, the editor is on screen, the
            // action has a settings window, its button is enabled, and the step has not been
            // configured yet. A step that was set up before is not interrupted when it is
            // selected.
            if (item->kind == CActionTypeMenuItem::EKind::kPluginAction && mEditor.isEditorVisible() && action
                && action->configUiExists && mModel->shouldEnablePluginEditButton() && !mStep->GetConfigured())
                _EditPluginSettingsLater();
        } else {
            // The step's type has no item in the menu, so the menu is given an entry for the
            // missing type from the model's data.
            mTypeMenu->SetMissing(*mModel);
        }
    }
    // Null until widget() has been called; the menu tree is then already right when the button is
    // made.
    if (mTypeButton)
        mTypeButton->Refresh();
}

void CActionStepPanels::_EditPluginSettingsLater()
{
    if (!mView)
        return;
    // Kept for comparison alone and never followed, so it does no harm if the step is deleted
    // during the wait.
    CActionWrapper* step = mStep;
    // The wait lets the step appear first. If the user has moved to another step or the view is
    // hidden by then, nothing opens.
    PerformAfterDelay(mContext.get(), 100, [this, step] {
        if (mView && mView->isVisible() && mStep == step)
            mEditor.editPluginActionSettings();
    });
}

void CActionStepPanels::typeMenuChangedByUser(const CActionTypeMenuItem* item)
{
    // An exception must not pass through Qt's signal delivery, so whatever is thrown is logged and
    // goes no further.
    try {
        if (!mStep || !item)
            return;
        // Changes the step to the chosen kind through the model. The result says whether the new
        // kind wants its settings opened, which has to wait until its panel is shown.
        const bool openSettings = mTypeMenu->ApplyItem(item, *mModel, true);
        // The panel comes before the refills, which fill pop-ups that exist only once it has been
        // built.
        _ShowPanel();
        // The new kind's element pop-ups are filled now, not when another step
        // shows (the model's change of kind refilled the devices and variables).
        for (EStepList list : { EStepList::kActionGroups, EStepList::kSchedules, EStepList::kTriggers })
            refillElementPopUps(list);
        if (mTypeButton)
            mTypeButton->Refresh();
        if (openSettings)
            _EditPluginSettingsLater();
    } catch (...) {
        LogCurrentException(CCString("typeMenuChangedByUser"));
    }
}

bool CActionStepPanels::commitEditing()
{
    return mBindings.CommitEditing();
}

// Switches the complement off where it does not apply; it never switches it on.
void CActionStepPanels::updateElemFromUI()
{
    // The complement belongs only to the kinds that show its controls.
    if (mStep && !mModel->showAutoToggleControls())
        mStep->SetAutoComplement(false);
}

void CActionStepPanels::saveSceneNames()
{
    // The model may have no scene name edits at all, and then there is nothing to save.
    if (mModel->SceneNameEdits())
        mModel->SceneNameEdits()->Save();
}

// Returns null if no panel built so far has such a pop-up. With a schedule step on show, the
// schedule pop-up may exist in six panels, and it is the visible one that matters.
QComboBox* CActionStepPanels::popUpForKey(const std::string& key) const
{
    // Panels of kinds alike have pop-ups of the same key: the shown one first.
    QComboBox* any = nullptr;
    for (const SElementPopUp& popUp : mElementPopUps)
        if (popUp.key == key) {
            if (popUp.panel == currentPanel())
                return popUp.combo;
            // Kept as a fallback for a key that is absent from the shown panel: the first one
            // built.
            if (!any)
                any = popUp.combo;
        }
    return any;
}

// ---- the element pop-ups --------------------------------------------------------------------

std::vector<std::pair<std::uint64_t, QString>> CActionStepPanels::offeredElements(EStepList list) const
{
    // Pairs of ID and name, sorted by name. Empty if there is no application object.
    std::vector<std::pair<std::uint64_t, QString>> out;
    if (!gTheApp)
        return out;
    switch (list) {
    case EStepList::kDevices:
        // Without a step the filter is off and all devices are offered. _FillElementPopUp() makes
        // use of that.
        for (const DeviceElem* device : gTheApp->devices().elemArray())
            if (!mStep || DeviceSuitsStep(*device, *mStep))
                out.emplace_back(device->elemId(), ToQString(device->name()));
        break;
    case EStepList::kVariables:
        // Read-only variables are left out only where the step would change the variable. A
        // sprinkler multiplier merely reads it, so there they stay on offer.
        for (const VarElem* variable : gTheApp->variables().elemArray())
            if (!mStep || mStep->GetClass() != CActionBase::kClass_ModifyVariable || !variable->valueReadOnly())
                out.emplace_back(variable->elemId(), ToQString(variable->name()));
        break;
    case EStepList::kActionGroups:
        AppendNames(gTheApp->actionGroups(), out);
        break;
    case EStepList::kSchedules:
        AppendNames(gTheApp->timeDateActions(), out);
        break;
    case EStepList::kTriggers:
        AppendNames(gTheApp->triggerActions(), out);
        break;
    }
    // A stable sort keeps elements whose names compare equal in the order of their list, so they
    // do not trade places between refills.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return NameBefore(a.second, b.second); });
    return out;
}

void CActionStepPanels::_FillElementPopUp(const SElementPopUp& popUp)
{
    QComboBox* combo = popUp.combo;
    // Clearing and selecting would otherwise emit index changes that look like a new choice. The
    // blocker lifts itself at the end of the method.
    const QSignalBlocker quiet(combo);
    combo->clear();
    std::vector<std::pair<std::uint64_t, QString>> items;
    // The filter in offeredElements() depends on mStep, so the step is taken away for one call and
    // put back at once. Nothing that needs the step may come in between.
    if (popUp.list == EStepList::kDevices && !IsFilteredDeviceKey(popUp.key)) {
        CActionWrapper* step = mStep;
        mStep = nullptr; // every device
        items = offeredElements(popUp.list);
        mStep = step;
    } else {
        items = offeredElements(popUp.list);
    }
    // Read after the step is back in place. 0 means that no element is chosen.
    const std::uint64_t stored = mModel->Value(popUp.key).toULongLong();
    // Thousands of devices go into the pop-up's model at once, not one by one.
    QList<QStandardItem*> rows;
    // One more than the elements, for the "- none -" row.
    rows.reserve(static_cast<qsizetype>(items.size()) + 1);
    const auto row = [&rows](const QString& title, std::uint64_t tag) {
        auto* item = new QStandardItem(title);
        // Stored under the role that the other pop-up helpers read, so the tag can be looked up
        // and bound as usual.
        item->setData(static_cast<qlonglong>(tag), kPopUpTagRole);
        rows.push_back(item);
    };
    row(QStringLiteral("- none -"), 0);
    // Starts at the "- none -" row when nothing is stored, and otherwise at -1 for not found yet.
    int current = stored == 0 ? 0 : -1;
    for (const auto& [id, name] : items) {
        // The size before the row is added is the index it will get. With 7 stored and elements 3
        // and 7, "- none -" is row 0, element 3 is row 1, and the size is 2 when 7 comes up, so
        // row 2 is selected.
        if (current < 0 && id == stored)
            current = static_cast<int>(rows.size());
        row(name, id);
    }
    // A QComboBox uses a QStandardItemModel unless it is given another model, and the cast relies
    // on that. The model takes ownership of the items.
    static_cast<QStandardItemModel*>(combo->model())->invisibleRootItem()->appendRows(rows);
    // Kept as it is stored; the user can only pick something else.
    if (current < 0) {
        AddPopUpSeparator(combo);
        current = AddPopUpItem(combo, MissingText(popUp.list, stored), static_cast<qlonglong>(stored));
        // A disabled item cannot be picked by the user but can still be made current by code, as
        // happens next.
        SetPopUpItemEnabled(combo, current, false);
    }
    combo->setCurrentIndex(current);
}

void CActionStepPanels::refillElementPopUps(EStepList list)
{
    // With no step there is no class to choose pop-ups by, so their old items stay.
    if (!mStep)
        return;
    // A new kind of step is refreshed before its panel shows: the panel is made first.
    buildShownPanel();
    const int classId = mStep->GetClass();
    // Building a panel appends to this list, which would invalidate the loop's iterators. The
    // panel is therefore finished before the loop, and nothing inside it may build another.
    for (const SElementPopUp& popUp : mElementPopUps) {
        if (popUp.list != list)
            continue;
        // Only the pop-ups of the step's own class are filled: the others are not shown.
        const bool ofClass = std::any_of(std::begin(kTargetKeys), std::end(kTargetKeys),
            [&](const STargetKey& t) { return t.classId == classId && popUp.key == t.key; });
        // This covers pop-ups with the same key in panels that are not on show, so changing
        // between kinds of one class finds them filled.
        if (ofClass)
            _FillElementPopUp(popUp);
    }
}

void CActionStepPanels::fillKeypadButtonsPopUp()
{
    // The pop-up pointer is set while its panel is built, so the panel has to come before the
    // test.
    buildShownPanel();
    if (!mKeypadPopUp)
        return;
    const QSignalBlocker quiet(mKeypadPopUp);
    mKeypadPopUp->clear();
    // Put in first, so that every early return below leaves this placeholder and not an empty
    // pop-up.
    AddPopUpItem(mKeypadPopUp, QStringLiteral("- no keypad buttons defined -"));
    if (!mStep || mStep->GetClass() != CActionBase::kClass_Device)
        return;
    const CActionControlDevice* action = mStep->AsControlDevice();
    const std::uint32_t subAction = action->GetDeviceAction();
    const DeviceElem* device = mHost.FindDevice(mStep->GetDeviceID());
    // Buttons are listed for a known device with at least two of them and only for these two
    // device actions; otherwise the placeholder stays.
    if (!device || device->attrs().numKeypadLeds < 2 || (subAction != 24 && subAction != 25))
        return;
    // Removes the placeholder, so that row 0 is the first button.
    mKeypadPopUp->clear();
    const int buttons = device->attrs().numKeypadLeds;
    int number = 1;
    for (const SKeypadButtonItem& item : KeypadButtonItems(buttons, device->attrs().numKeypadModeKeysCount)) {
        // Tags count from 1 and rows from 0, in step with the handler that stores index + 1.
        const int index = AddPopUpItem(mKeypadPopUp, ToQString(item.title), number++);
        SetPopUpItemEnabled(mKeypadPopUp, index, item.enabled);
    }
    // A number outside the buttons shows the first; the step keeps it until the user picks one.
    const std::int64_t value = action->GetActionValue();
    // With 6 buttons, a stored 3 selects row 2, and a stored 9 lies outside and selects row 0. The
    // step's value is not touched.
    mKeypadPopUp->setCurrentIndex(value >= 1 && value <= buttons ? static_cast<int>(value - 1) : 0);
}

void CActionStepPanels::fillSprinklerZoneNamesPopUp()
{
    buildShownPanel();
    // Still null after the call above if the step is of another kind and the sprinkler panel has
    // not been built.
    if (!mZonePopUp)
        return;
    const QSignalBlocker quiet(mZonePopUp);
    mZonePopUp->clear();
    AddPopUpItem(mZonePopUp, QStringLiteral("- no zones defined -"));
    if (!mStep || mStep->GetClass() != CActionBase::kClass_Sprinkler)
        return;
    const DeviceElem* device = mHost.FindDevice(mStep->GetDeviceID());
    // A device that is gone, is no sprinkler or has no zone names leaves the placeholder in place.
    if (!device || !device->attrs().supportsSprinkler || device->attrs().sprinklerZoneNames.empty())
        return;
    QStringList names;
    for (const CCString& name : device->attrs().sprinklerZoneNames)
        names << ToQString(name);
    // The loop and the selection below work by position, so row i has to be the name of zone i +
    // 1.
    FillPopUpFromStringArray(mZonePopUp, names);
    // The flag word has 32 bits: a zone past them has no bit and is disabled.
    const auto flags = static_cast<std::uint32_t>(device->attrs().sprinklerZoneEnabledFlags);
    // Bit 0 belongs to the first zone: flags of 5, binary 101, enable zones 1 and 3 and disable
    // zone 2. The test against 32 comes first, because shifting a 32-bit value by 32 or more is
    // undefined.
    for (int i = 0; i < names.size(); ++i)
        SetPopUpItemEnabled(mZonePopUp, i, i < 32 && ((flags >> i) & 1u) != 0);
    const int zone = mStep->AsControlSprinkler()->GetZoneIndex();
    // Zone 3 of 8 selects row 2. Zone 0, meaning none set, and a zone past the names show the
    // first row, while the step keeps its number.
    mZonePopUp->setCurrentIndex(zone != 0 && zone <= names.size() ? zone - 1 : 0);
}

void CActionStepPanels::fillOutputIndicesPopUp()
{
    buildShownPanel();
    if (!mOutputPopUp)
        return;
    // Lasts to the end of the method, so neither the placeholder nor the final selection is
    // announced as a change.
    const QSignalBlocker quiet(mOutputPopUp);
    mOutputPopUp->clear();
    AddPopUpItem(mOutputPopUp, QStringLiteral("- no outputs defined -"));
    if (!mStep || mStep->GetClass() != CActionBase::kClass_IO)
        return;
    const DeviceElem* device = mHost.FindDevice(mStep->GetDeviceID());
    // As with the zones, a device without outputs keeps the placeholder as the single row.
    if (!device || !device->attrs().supportsIOOutputCommands || device->attrs().ioNumOutputs < 1)
        return;
    mOutputPopUp->clear();
    const int outputs = device->attrs().ioNumOutputs;
    // Both the shown number and the tag count from 1, as the step's output index does.
    for (int output = 1; output <= outputs; ++output)
        AddPopUpItem(mOutputPopUp, QStringLiteral("output %1").arg(output), output);
    const int index = mStep->AsControlIO()->GetOutputIndex();
    // Output 2 of 4 selects row 1. An unset index or one above the count shows the first output
    // and leaves the step as it is.
    mOutputPopUp->setCurrentIndex(index != 0 && index <= outputs ? index - 1 : 0);
}

void CActionStepPanels::fillPluginActionDevicesPopUp(const QVariantList& devices)
{
    // The bindings of the plugin panel call this, and it needs no build of its own: without the
    // panel there is nothing to fill.
    if (!mPluginDevicePopUp)
        return;
    const auto& action = mModel->currentPluginAction();
    // The row makes sense only for an action that filters devices. For others the field and its
    // label are hidden and the list is left empty.
    const bool shown = mStep && action && action->hasDeviceFilter();
    mPluginDevicePopUp->setVisible(shown);
    // The cast holds because the builder gives each panel a QFormLayout and this pop-up sits
    // directly in its panel.
    if (QWidget* label = static_cast<QFormLayout*>(mPluginDevicePopUp->parentWidget()->layout())
                             ->labelForField(mPluginDevicePopUp))
        label->setVisible(shown);
    const QSignalBlocker quiet(mPluginDevicePopUp);
    mPluginDevicePopUp->clear();
    if (!shown)
        return;
    const std::uint64_t stored = mStep->GetDeviceID();
    AddPopUpItem(mPluginDevicePopUp, QStringLiteral("- none -"), 0);
    // True from the start if no device is stored, since "- none -" already stands for that.
    bool found = stored == 0;
    for (const QVariant& each : devices) {
        const QVariantMap device = each.toMap();
        // A device without a readable identifier gets 0, the same as "- none -".
        const std::uint64_t id = device.value(QStringLiteral("identifier")).toULongLong();
        AddPopUpItem(mPluginDevicePopUp, device.value(QStringLiteral("name")).toString(), static_cast<qlonglong>(id));
        found = found || id == stored;
    }
    // A device the plugin no longer offers stays chosen until the user picks another.
    if (!found) {
        AddPopUpSeparator(mPluginDevicePopUp);
        const int index = AddPopUpItem(
            mPluginDevicePopUp, MissingText(EStepList::kDevices, stored), static_cast<qlonglong>(stored));
        SetPopUpItemEnabled(mPluginDevicePopUp, index, false);
    }
    // Found by tag, because the "- none -" row and the separator shift the positions against the
    // plugin's list.
    mPluginDevicePopUp->setCurrentIndex(IndexOfPopUpItemWithTag(mPluginDevicePopUp, static_cast<qlonglong>(stored)));
}

void CActionStepPanels::focusFirstZoneDuration()
{
    QPointer<QWidget> field = mFirstZoneField;
    // Delayed until control returns to the event loop, so that pending changes to the panel are
    // done first. The field is then tested again, since it may be deleted by that time or hidden,
    // and a hidden field is not given the focus.
    QTimer::singleShot(0, field, [field] {
        if (field && field->isVisible())
            field->setFocus();
    });
}
