/*
 * Edits the steps of an action group in one of three modes: modal and embedded editors work
 * directly on the caller's group, while a modeless one works on a private copy that OK sends to
 * the server. The constructors set mGroup, then _InitPreWindowConfig picks the first view and
 * _BuildContent makes the widgets. One view edits a single step through mActionElem, a pointer
 * into the group; the other lists the steps from mSelectedGroup, built anew from the group.
 * Commands that change the step list finish in showActionStepIndex or showActionStepListWithSel,
 * which renew that state and announce the keys the buttons are bound to. Unsaved edits are found
 * by comparing the group's serialized text with mOpenedBytes.
 */
#include "ui/editors/ActionGroupController.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/Speech.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "model/elements/InsteonLinksUtils.h"
#include "platform/StringBridge.h"
#include "plugins/PluginLists.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/devices/InsteonGroupPopUp.h"
#include "ui/devices/InsteonSceneResponders.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/editors/EditorSave.h"
#include "ui/editors/ScriptStepEditing.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/PluginDialogs.h"
#include "ui/shell/DialogBridges.h"
#include "ui/shell/WindowOpeners.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

constexpr std::uint32_t kUniqueNameTimeoutSec = 10;
constexpr int kActionGroupType = 0;

// Dereferences the current client directly, so callers need one to exist.
CDatabaseClient& Database()
{
    return *CDatabaseClient::GetCurrent();
}

// The group's server form as text, used as its fingerprint: two groups count as equal when these
// strings match. A change that does not reach the server form is therefore not seen as an edit.
std::string BytesOf(const CActionGroup& group)
{
    return CXmlWriter::ToText(CXmlContainer(group.WriteElemDict(kElemDictForm_Server))).GetStdString();
}

// A copy whose steps hold their own actions: what the editor changes never
// reaches the cached group it was copied from.
std::unique_ptr<CActionGroup> PrivateCopy(const CActionGroup& source)
{
    auto copy = std::make_unique<CActionGroup>(source);
    for (long i = 0; i < static_cast<long>(copy->GetCount()); ++i) {
        CActionWrapper step(copy->ItemAt(i));
        // Set before the step goes back into the list: the flag makes copies of the wrapper clone
        // the action instead of sharing it with the source group.
        step.SetDeepCopy(true);
        copy->ReplaceAt(i, step);
    }
    copy->Unshare();
    return copy;
}

// An independent copy of a step (its own clone of the action).
CActionWrapper CopyOfStep(const CActionWrapper& step)
{
    // The flag is set on a local wrapper because the caller's step is const; the copy returned
    // from it is the one that gets its own action.
    CActionWrapper source(step);
    source.SetDeepCopy(true);
    return CActionWrapper(source);
}

// The title doubles as the accessible name, so a button with a symbol for a title, such as the
// help button, needs its accessible name set again afterwards.
QPushButton* MakeButton(const QString& title, const char* objectName, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAccessibleName(title);
    return button;
}

} // namespace

// The list view's rows: each step's description (with its delay), numbered.
class CActionStepRows : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setGroup(std::shared_ptr<ActionGroup> group)
    {
        // A model reset makes the view forget its selection and current row without reporting it
        // through currentRowChanged. Callers that want a row selected must select it again after
        // this call.
        beginResetModel();
        mGroup = std::move(group);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // No group means no rows, which is how the list is emptied in the single step view and on
        // release.
        return parent.isValid() || !mGroup ? 0 : static_cast<int>(mGroup->stepsArray().size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is checked against the present group because an index may have been made before
        // setGroup swapped in a shorter one.
        if (role != Qt::DisplayRole || !mGroup || index.row() >= rowCount())
            return QVariant();
        const ActionStep& step = *mGroup->stepsArray()[static_cast<std::size_t>(index.row())];
        if (index.column() == 0)
            return QString::number(index.row() + 1);
        return ToQString(step.description());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        return section == 0 ? QStringLiteral("#") : QStringLiteral("Action");
    }

private:
    // Shared with the controller's mSelectedGroup, so the rows stay valid even if the controller
    // resets its own pointer before calling setGroup.
    std::shared_ptr<ActionGroup> mGroup;
};

// ---- opening -------------------------------------------------------------------------------

const CCString& ActionGroupController::WindowName()
{
    // Allocated once and not freed, so the returned reference stays good even while other statics
    // are being destroyed at exit.
    static const CCString& name = *new CCString("ActionPanel");
    return name;
}

bool ActionGroupController::runDialogModalFor(CActionGroup& group)
{
    try {
        // The editor lives on the stack and changes the caller's group in place, including the
        // empty step added to an empty group. Nothing here restores the group after Cancel, so the
        // caller must go by the result; an exception is logged and gives false.
        ActionGroupController editor(group);
        editor.showWindow();
        const bool ok = editor.runModal();
        editor.releaseAll();
        return ok;
    } catch (...) {
        LogCurrentException(CCString("runDialogModalFor"));
    }
    return false;
}

bool ActionGroupController::openDialogFor(
    std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex)
{
    try {
        // An existing group has one window, found by its id. An id of 0 stands for a new group, so
        // each such call opens another editor.
        if (groupId != 0) {
            if (auto* open = FindAndShowWindowOf<ActionGroupController>(
                    WindowName(), CCString(std::to_string(groupId)))) {
                // Moves the open editor only for a step that exists. With 3 steps, indexes 0 to 2
                // switch to that step, while -1 or 3 just bring the window forward.
                if (stepIndex >= 0 && stepIndex < open->_StepCount())
                    open->showActionStepIndex(static_cast<std::uint64_t>(stepIndex));
                return true;
            }
        }
        // If the constructor throws, the half-made editor is freed by the language and the failure
        // is logged; the function returns true either way.
        auto* editor = new ActionGroupController(groupId, title, disableNameEditing, stepIndex);
        editor->SetSelfOwned();
        editor->showWindow();
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
    }
    return true;
}

ActionGroupController::ActionGroupController(CActionGroup& group)
    : mMode(EMode::kModal)
    , mGroup(&group)
{
    // The -1 asks for no particular step, so a group with two or more steps opens on the list.
    _InitPreWindowConfig(CCString("Edit Actions"), -1);
    QDialog* window = CreateDialogWindow(QStringLiteral("ActionPanel"));
    SetWindowHelpTopic(*window, "action_group_edit");
    _BuildContent(window);
    BindToConnection();
}

ActionGroupController::ActionGroupController(
    std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex)
    : mMode(EMode::kModeless)
    , mGroupId(groupId)
    , mEnableNameEditing(!disableNameEditing)
{
    if (groupId != 0) {
        // The cached group must not change while the user edits, since Cancel simply drops the
        // copy. The original name is kept so that OK can tell an unchanged name from one that
        // clashes.
        mOwnedGroup = PrivateCopy(Database().GetActionGroupByID(groupId));
        mOrigName = mOwnedGroup->GetName();
    } else {
        // Named by the server when its answer comes (_AskForUniqueName).
        mOwnedGroup = std::make_unique<CActionGroup>(CCString(), CCString());
        mNaming = true;
    }
    // Must be set before the configuration below, which reads the group through mGroup and adds a
    // step to it if it has none.
    mGroup = mOwnedGroup.get();
    _InitPreWindowConfig(title, stepIndex);
    QDialog* window = CreateDialogWindow(QStringLiteral("ActionPanel"));
    SetWindowHelpTopic(*window, "action_group_edit");
    _BuildContent(window);
    // A new group opens on its name, selected as the window shows when it has come by then.
    if (groupId == 0)
        if (auto* name = window->findChild<QLineEdit*>(QStringLiteral("nameField")))
            name->setFocus(Qt::OtherFocusReason);
    // The id is the key openDialogFor searches by. A new group has no id yet, so it is registered
    // without one and a later call cannot find it that way.
    if (groupId != 0)
        RegisterWindowController(WindowName(), CCString(std::to_string(groupId)), this);
    else
        RegisterUnnamedWindowController(this);
    BindToConnection();
    // Asked last, once the name field exists and mOpenedBytes has been taken, as the answer uses
    // both.
    if (groupId == 0)
        _AskForUniqueName();
}

void ActionGroupController::_AskForUniqueName()
{
    QPointer<ActionGroupController> self(this);
    CXmlContainer payload(kXmlString, CCString("Data"), CCString());
    CAppCore::SendRequestAsync(CCString("FindActionGroupUniqueName"), payload, kUniqueNameTimeoutSec,
        [self](const CXmlContainer& reply, const CCError* error) {
            // The answer can arrive after the editor was deleted, or released but not yet deleted.
            // The pointer must be tested first, since the other two tests read members.
            if (!self || self->IsReleased() || !self->mGroup)
                return;
            try {
                // Cleared before the error is looked at, so the naming state ends whether or not
                // the server gave a name.
                self->mNaming = false;
                self->NotifyChanged("isNaming");
                if (error) {
                    // The user names it; an empty name is refused at OK.
                    LogCaughtException(CCString("FindActionGroupUniqueName"), *error);
                    RunErrorAlert(*error, CCString("The server did not suggest a name for the new action group."),
                        self->window(), [] {});
                    return;
                }
                // A name the user typed meanwhile stays; the server's name is no edit of the user's.
                if (self->mGroup->GetName().IsEmpty()) {
                    // Compared before SetName, which itself changes the bytes. If the user has
                    // typed nothing, the baseline moves along and the proposed name is no edit; if
                    // a description was already typed, the old baseline stays and the editor still
                    // counts as edited.
                    const bool unchanged = BytesOf(*self->mGroup) == self->mOpenedBytes;
                    self->mGroup->SetName(reply.GetValue());
                    if (unchanged)
                        self->mOpenedBytes = BytesOf(*self->mGroup);
                    self->NotifyChanged("nameStr");
                    // The window opened on the empty name: what the user types now replaces the proposal.
                    if (auto* name = qobject_cast<QLineEdit*>(self->window() ? self->window()->focusWidget() : nullptr);
                        name && name->objectName() == QLatin1String("nameField") && name->text() == self->nameStr())
                        name->selectAll();
                }
            } catch (...) {
                LogCurrentException(CCString("FindActionGroupUniqueName"));
            }
        });
}

ActionGroupController::ActionGroupController(CActionGroup& group, QWidget* container, bool isVisible)
    : mMode(EMode::kEmbedded)
    , mGroup(&group)
    , mVisible(isVisible)
    , mContainer(container)
{
    // The embedded editor makes no window and neither registers itself nor binds to the connection
    // here. It puts its view into the given container and needs the caller's group to stay alive
    // until release.
    _InitPreWindowConfig(CCString(), -1);
    _BuildContent(container);
}

ActionGroupController::~ActionGroupController()
{
    // The step model goes before the group whose step it edits.
    mPanels.reset();
}

void ActionGroupController::_InitPreWindowConfig(const CCString& title, int stepIndex)
{
    mWinTitle = ToQString(title);
    // An edited group always has a step to show; the empty step is saved with it.
    if (mGroup->GetCount() == 0)
        mGroup->AddLast(CActionWrapper());
    // Taken after the empty step was added, so that step alone does not make a freshly opened
    // group look edited.
    mOpenedBytes = BytesOf(*mGroup);
    mCurActionIndex = 0;
    // A group with 3 steps and -1 opens on the list, and a group with one step opens on that step.
    // Asking for step 2 of 3 opens the last one, and asking for step 7 falls back to step 0.
    if (stepIndex == -1 && mGroup->GetCount() >= 2) {
        mShowSingleAction = false;
        mSelectedGroup = std::make_shared<ActionGroup>(*mGroup);
    } else {
        if (stepIndex >= 0 && stepIndex < _StepCount())
            mCurActionIndex = static_cast<std::uint64_t>(stepIndex);
        mShowSingleAction = true;
        // Points at the step inside the group, not at a copy, so what the panels change is in the
        // group at once. Adding, removing or replacing steps means this pointer has to be fetched
        // again or cleared.
        mActionElem = &mGroup->ItemAt(static_cast<long>(mCurActionIndex));
    }
    // Done before the content is built, because the bindings made there refer to these keys.
    _DefineKeys();
}

void ActionGroupController::_DefineKeys()
{
    // Keys given one function can only be read through the key; the three with a second function
    // write back to the group. The getters compute their values from the current members, so a
    // change has to be announced for bound widgets to follow.
    DefineKey("winTitle", [this] { return QVariant(mWinTitle); });
    DefineKey(
        "nameStr", [this] { return QVariant(nameStr()); },
        [this](const QVariant& value) { setNameStr(value.toString()); });
    DefineKey(
        "descriptionStr", [this] { return QVariant(descriptionStr()); },
        [this](const QVariant& value) { setDescriptionStr(value.toString()); });
    DefineKey(
        "displayInRemoteUI", [this] { return QVariant(displayInRemoteUI()); },
        [this](const QVariant& value) { setDisplayInRemoteUI(value.toBool()); });
    DefineKey("activeActionIndexLabelStr", [this] { return QVariant(activeActionIndexLabelStr()); });
    DefineKey("mainViewIdentifier", [this] { return QVariant(mainViewIdentifier()); });
    DefineKey("showSingleAction", [this] { return QVariant(mShowSingleAction); });
    DefineKey("isNamedGroup", [this] { return QVariant(isNamedGroup()); });
    DefineKey("isSimpleGroup", [this] { return QVariant(isSimpleGroup()); });
    DefineKey("isInsideTab", [this] { return QVariant(isInsideTab()); });
    DefineKey("enableNameEditing", [this] { return QVariant(mEnableNameEditing && !mSaving); });
    DefineKey("enableNextActionButton", [this] { return QVariant(enableNextActionButton()); });
    DefineKey("enablePrevActionButton", [this] { return QVariant(enablePrevActionButton()); });
    DefineKey("enableShowAllActionsButton", [this] { return QVariant(enableShowAllActionsButton()); });
    DefineKey("enableMoveUpButton", [this] { return QVariant(enableMoveUpButton()); });
    DefineKey("enableMoveDownButton", [this] { return QVariant(enableMoveDownButton()); });
    DefineKey("enableListCommand", [this] { return QVariant(mGroup && mListSelection >= 0); });
    DefineKey("isSaving", [this] { return QVariant(mSaving); });
    DefineKey("isNaming", [this] { return QVariant(mNaming); });
}

const KeyDependencies& ActionGroupController::DependentKeys() const
{
    // Announcing a key on the left also refreshes those listed for it. "curActionIndex" and
    // "listSelection" have no getter in _DefineKeys; they serve here only as signals for the keys
    // that depend on them.
    static const KeyDependencies table = {
        { "curActionIndex",
            { "activeActionIndexLabelStr", "enableNextActionButton", "enablePrevActionButton",
                "enableShowAllActionsButton" } },
        { "showSingleAction", { "mainViewIdentifier" } },
        { "listSelection", { "enableMoveUpButton", "enableMoveDownButton", "enableListCommand" } },
        { "isSaving", { "enableNameEditing" } },
    };
    return table;
}

// ---- the content ---------------------------------------------------------------------------

void ActionGroupController::_BuildContent(QWidget* parent)
{
    // Created first, since _BuildSingleView asks it for the widget that holds the step panels.
    mPanels = std::make_unique<CActionStepPanels>(*this, *this);
    mActionView = new QWidget(parent);
    mActionView->setObjectName(QStringLiteral("actionView"));
    auto* column = new QVBoxLayout(mActionView);
    if (isNamedGroup())
        column->addWidget(_BuildNameFields(mActionView));
    mMainStack = new QStackedWidget(mActionView);
    mMainStack->setObjectName(QStringLiteral("mainView"));
    // The order fixes the page numbers: the single step view is page 0 and the list is page 1, as
    // the binding on mainViewIdentifier expects.
    mMainStack->addWidget(_BuildSingleView(mMainStack));
    mMainStack->addWidget(_BuildListView(mMainStack));
    column->addWidget(mMainStack, 1);
    column->addWidget(_BuildButtons(mActionView));

    Bindings().BindValue(Key("mainViewIdentifier"), [this](const QVariant& value) {
        mMainStack->setCurrentIndex(value.toString() == QLatin1String("singleaction") ? 0 : 1);
    });

    if (mMode == EMode::kEmbedded) {
        // A container that already has a layout keeps it and gets the view appended; one without
        // gets a new layout with no margins, so the view fills it to the edges.
        QLayout* layout = parent->layout();
        if (!layout) {
            layout = new QVBoxLayout(parent);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(mActionView);
    } else {
        auto* outer = new QVBoxLayout(parent);
        outer->addWidget(mActionView);
        Bindings().BindWindowTitle(parent, Key("winTitle"));
        parent->resize(620, 520);
    }
    // Links may have changed in another window meanwhile: a scene step's
    // responders are read again whenever its window comes to the front.
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, mActionView, [this](QWindow* focus) {
        // Reacts only when the window that gained focus holds this view and the shown step is a
        // scene. Using mActionView as the context ends the connection when the view is deleted.
        if (!focus || !mPanels || !mActionView || mActionView->window()->windowHandle() != focus || !_SceneGroup())
            return;
        _updateInsteonRespondersArray();
        mPanels->model().NotifyChanged(action_step_keys::kSendGroupNumDescStr);
    });
    // The first fill comes after the stack, the bindings and the list exist. It follows the same
    // flag that _InitPreWindowConfig set, so exactly one of the two views gets content.
    if (mShowSingleAction)
        _ShowCurrentStep();
    else
        _RefreshList();
}

QWidget* ActionGroupController::_BuildNameFields(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLineEdit(box);
    name->setObjectName(QStringLiteral("nameField"));
    name->setAccessibleName(QStringLiteral("Name"));
    auto* description = new QLineEdit(box);
    description->setObjectName(QStringLiteral("descriptionField"));
    description->setAccessibleName(QStringLiteral("Description"));
    auto* remote = new QCheckBox(QStringLiteral("Display in remote UI"), box);
    remote->setObjectName(QStringLiteral("displayInRemoteUI"));
    form->addRow(QStringLiteral("Name:"), name);
    form->addRow(QStringLiteral("Description:"), description);
    form->addRow(QString(), remote);
    // The fields read and write the group through their keys rather than directly. Only the name
    // follows enableNameEditing, so the description and the check box stay editable when the name
    // is locked.
    Bindings().BindText(name, Key("nameStr"));
    Bindings().BindEnabled(name, Key("enableNameEditing"));
    Bindings().BindText(description, Key("descriptionStr"));
    Bindings().BindCheck(remote, Key("displayInRemoteUI"));
    return box;
}

QWidget* ActionGroupController::_BuildSingleView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("singleActionView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    auto* label = new QLabel(view);
    label->setObjectName(QStringLiteral("activeActionIndexLabel"));
    auto* prev = MakeButton(QStringLiteral("Previous"), "prevAction", view);
    auto* next = MakeButton(QStringLiteral("Next"), "nextAction", view);
    auto* all = MakeButton(QStringLiteral("Show All Actions"), "showAllActions", view);
    header->addWidget(label);
    header->addStretch(1);
    header->addWidget(prev);
    header->addWidget(next);
    header->addWidget(all);
    column->addLayout(header);
    // The stretch factor gives the panels the spare height, and the header row keeps its own.
    column->addWidget(mPanels->widget(view), 1);

    Bindings().BindText(label, Key("activeActionIndexLabelStr"));
    Bindings().BindEnabled(prev, Key("enablePrevActionButton"));
    Bindings().BindEnabled(next, Key("enableNextActionButton"));
    Bindings().BindEnabled(all, Key("enableShowAllActionsButton"));
    connect(prev, &QPushButton::clicked, this, [this] { prevActionHit(); });
    connect(next, &QPushButton::clicked, this, [this] { nextActionHit(); });
    connect(all, &QPushButton::clicked, this, [this] { showAllActionsHit(); });
    return view;
}

QWidget* ActionGroupController::_BuildListView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("multiActionView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    mStepRows = new CActionStepRows(view);
    mStepList = new QTableView(view);
    mStepList->setObjectName(QStringLiteral("actionStepListView"));
    mStepList->setAccessibleName(QStringLiteral("Actions"));
    mStepList->setModel(mStepRows);
    mStepList->setSelectionBehavior(QAbstractItemView::SelectRows);
    mStepList->setSelectionMode(QAbstractItemView::SingleSelection);
    mStepList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mStepList->verticalHeader()->hide();
    mStepList->horizontalHeader()->setStretchLastSection(true);
    mStepList->horizontalHeader()->resizeSection(0, 36);
    column->addWidget(mStepList, 1);

    auto* buttons = new QHBoxLayout();
    auto* edit = MakeButton(QStringLiteral("Edit"), "editAction", view);
    auto* dup = MakeButton(QStringLiteral("Duplicate"), "dupAction", view);
    auto* del = MakeButton(QStringLiteral("Delete"), "delAction", view);
    auto* up = MakeButton(QStringLiteral("Move Up"), "moveActionUp", view);
    auto* down = MakeButton(QStringLiteral("Move Down"), "moveActionDown", view);
    for (QPushButton* button : { edit, dup, del, up, down })
        buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // Edit, Duplicate and Delete need just a selected row, while the move buttons also depend on
    // where that row is, hence their separate keys.
    Bindings().BindEnabled(edit, Key("enableListCommand"));
    Bindings().BindEnabled(dup, Key("enableListCommand"));
    Bindings().BindEnabled(del, Key("enableListCommand"));
    Bindings().BindEnabled(up, Key("enableMoveUpButton"));
    Bindings().BindEnabled(down, Key("enableMoveDownButton"));
    connect(edit, &QPushButton::clicked, this, [this] { editActionHit(); });
    connect(dup, &QPushButton::clicked, this, [this] { dupActionHit(); });
    connect(del, &QPushButton::clicked, this, [this] { delActionHit(); });
    connect(up, &QPushButton::clicked, this, [this] { moveActionUp(); });
    connect(down, &QPushButton::clicked, this, [this] { moveActionDown(); });
    // A double click that hits no valid row is passed on as -1, which editActionHit ignores.
    connect(mStepList, &QTableView::doubleClicked, this,
        [this](const QModelIndex& index) { editActionHit(index.isValid() ? index.row() : -1); });
    // Carries the user's choice from the view into mListSelection. The comparison stops the round
    // trip when the change was already recorded by setListSelection.
    connect(mStepList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) {
            if (current.isValid() && current.row() != mListSelection)
                setListSelection(current.row());
        });
    return view;
}

QWidget* ActionGroupController::_BuildButtons(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* help = MakeButton(QStringLiteral("?"), "help", bar);
    help->setAccessibleName(QStringLiteral("Help"));
    auto* add = MakeButton(QStringLiteral("New Action"), "addAction", bar);
    row->addWidget(help);
    row->addWidget(add);
    row->addStretch(1);
    connect(help, &QPushButton::clicked, this, [this] { goToDocPage(); });
    connect(add, &QPushButton::clicked, this, [this] { addActionsHit(); });
    // An embedded editor gets neither OK nor Cancel, in line with okHit and cancelHit, which do
    // nothing in that mode. mOkButton is then not set here.
    if (mMode != EMode::kEmbedded) {
        auto* cancel = MakeButton(QStringLiteral("Cancel"), "cancel", bar);
        mOkButton = MakeButton(QStringLiteral("OK"), "ok", bar);
        mOkButton->setDefault(true);
        row->addWidget(cancel);
        row->addWidget(mOkButton);
        // The key is true during a save and the binding inverts it, so OK is disabled until the
        // answer has been dealt with.
        Bindings().BindEnabled(mOkButton, Key("isSaving"), "NegateBoolean");
        connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
        connect(mOkButton, &QPushButton::clicked, this, [this] { okHit(); });
    }
    return bar;
}

// ---- keys ----------------------------------------------------------------------------------

CActionGroup& ActionGroupController::_Group() const
{
    // The group pointer is null after release. Throwing here lets a command that still arrives end
    // in its catch block, logged, instead of using a null pointer.
    if (!mGroup)
        ThrowError(CCString(kUnexpectedNullError), CCString("no action group"));
    return *mGroup;
}

long ActionGroupController::_StepCount() const
{
    // Signed on purpose of the comparisons made with it: "index + 1 < count" and "count - 1" stay
    // correct for an empty or released group, where an unsigned count would wrap.
    return mGroup ? static_cast<long>(mGroup->GetCount()) : 0;
}

QString ActionGroupController::nameStr() const
{
    try {
        // The same condition guards setNameStr and the name check in okHit, so a group without
        // name keys is neither asked for its name nor held to one.
        if (mGroup && isNamedGroup() && mGroup->UsesNameKeys())
            return ToQString(mGroup->GetName());
    } catch (...) {
        LogCurrentException(CCString("nameStr"));
    }
    return QString();
}

void ActionGroupController::setNameStr(const QString& name)
{
    try {
        if (mGroup && isNamedGroup() && mGroup->UsesNameKeys()) {
            mGroup->SetName(FromQString(name));
            NotifyChanged("nameStr");
        }
    } catch (...) {
        LogCurrentException(CCString("setNameStr"));
    }
}

QString ActionGroupController::descriptionStr() const
{
    return mGroup && isNamedGroup() ? ToQString(mGroup->GetDescription()) : QString();
}

void ActionGroupController::setDescriptionStr(const QString& text)
{
    // Ignored for a group without a name, just as the getter returns an empty text for it; the
    // announcement is skipped too, since nothing changed.
    if (mGroup && isNamedGroup()) {
        mGroup->SetDescription(FromQString(text));
        NotifyChanged("descriptionStr");
    }
}

bool ActionGroupController::displayInRemoteUI() const
{
    return mGroup && isNamedGroup() && mGroup->GetDisplayInRemoteUI();
}

void ActionGroupController::setDisplayInRemoteUI(bool display)
{
    if (mGroup && isNamedGroup()) {
        mGroup->SetDisplayInRemoteUI(display);
        NotifyChanged("displayInRemoteUI");
    }
}

QString ActionGroupController::activeActionIndexLabelStr() const
{
    if (!mGroup)
        return QString();
    // Counts from one for the reader: index 0 in a group of 3 gives "action 1 of 3".
    return QStringLiteral("action %1 of %2").arg(mCurActionIndex + 1).arg(_StepCount());
}

QString ActionGroupController::mainViewIdentifier() const
{
    // The page binding in _BuildContent compares with "singleaction" literally and takes any other
    // text for the list, so both places must change together.
    return mShowSingleAction ? QStringLiteral("singleaction") : QStringLiteral("multiaction");
}

bool ActionGroupController::enableNextActionButton() const
{
    // With 3 steps, index 1 gives 2 < 3 and allows Next, while index 2 gives 3 < 3 and does not.
    return _StepCount() > 0 && static_cast<long>(mCurActionIndex) + 1 < _StepCount();
}

bool ActionGroupController::enablePrevActionButton() const
{
    // The index is unsigned, so this test also keeps prevActionHit from subtracting one from 0.
    return _StepCount() > 0 && mCurActionIndex > 0;
}

bool ActionGroupController::enableShowAllActionsButton() const
{
    return _StepCount() > 0;
}

bool ActionGroupController::enableMoveUpButton() const
{
    // Moving is possible in the list view alone. In a list of 3, row 0 cannot move up, row 2
    // cannot move down, and a selection of -1 allows neither.
    return mGroup && !mShowSingleAction && mListSelection > 0;
}

bool ActionGroupController::enableMoveDownButton() const
{
    return mGroup && !mShowSingleAction && mListSelection >= 0 && mListSelection + 1 < _StepCount();
}

void ActionGroupController::setListSelection(int row)
{
    // A row outside the list becomes -1, meaning nothing is selected.
    const int wanted = row >= 0 && row < _StepCount() ? row : -1;
    // Selecting the row makes the view report currentRowChanged, which calls this method again
    // from inside selectRow. That inner call finds the row already current, stores it and
    // announces it; back here the values agree, so the selection is announced once.
    if (mStepList && !mShowSingleAction) {
        const QModelIndex current = mStepList->currentIndex();
        if (wanted < 0)
            mStepList->clearSelection();
        else if (!current.isValid() || current.row() != wanted)
            mStepList->selectRow(wanted);
    }
    if (wanted != mListSelection) {
        mListSelection = wanted;
        _AnnounceSelection();
    }
}

std::vector<QString> ActionGroupController::stepRowTexts() const
{
    std::vector<QString> rows;
    // Reads the same snapshot the list shows, so the result is empty while a single step is being
    // edited.
    if (mSelectedGroup)
        for (const auto& step : mSelectedGroup->stepsArray())
            rows.push_back(ToQString(step->description()));
    return rows;
}

void ActionGroupController::_AnnounceIndex()
{
    NotifyChanged("curActionIndex");
}

void ActionGroupController::_AnnounceSelection()
{
    NotifyChanged("listSelection");
}

// ---- views ---------------------------------------------------------------------------------

void ActionGroupController::_ShowCurrentStep()
{
    // The panels get the step first, because the refreshers fill the pop-ups to suit the step
    // being shown.
    mPanels->setStep(mActionElem);
    _RunRefreshers();
}

void ActionGroupController::_RunRefreshers()
{
    for (EStepList list : { EStepList::kActionGroups, EStepList::kSchedules, EStepList::kTriggers })
        mPanels->refillElementPopUps(list);
    // From here on each update catches and logs its own exceptions, so one pop-up that cannot be
    // filled does not keep the others from being filled.
    _updateDeviceFilterPredicate();
    _updateVariableFilterPredicate();
    _updateKeypadButtonsPopup();
    _updateSprinklerZoneNamesPopup();
    _updateOutputIndicesPopup();
    _updateInsteonRespondersArray();
    _updateInsteonRespondersPredicate();
}

void ActionGroupController::_RefreshList()
{
    // Also empties the list when mSelectedGroup has been reset. The rows pointer is null once an
    // embedded editor has let its view go.
    if (mStepRows)
        mStepRows->setGroup(mSelectedGroup);
}

void ActionGroupController::showActionStepIndex(std::uint64_t index)
{
    try {
        // Typed text still in the fields belongs to the step being left, so it is committed while
        // mActionElem still points there.
        commitEditing();
        // The snapshot would go stale as soon as the step is edited, so it is dropped here and
        // built anew when the list is next shown.
        mSelectedGroup.reset();
        _RefreshList();
        // An index past the end falls back to the first step: 5 in a group of 3 shows step 0.
        if (static_cast<long>(index) >= _StepCount())
            index = 0;
        // Fetched anew on each call, since callers such as addActionsHit have just changed the
        // list the old pointer led into.
        mActionElem = &_Group().ItemAt(static_cast<long>(index));
        mCurActionIndex = index;
        _ShowCurrentStep();
        _AnnounceIndex();
        // The page switch is announced only when the view really changes. The selection is
        // announced with it because the move buttons also depend on mShowSingleAction, which the
        // dependency table does not list for them.
        if (!mShowSingleAction) {
            mShowSingleAction = true;
            NotifyChanged("showSingleAction");
            _AnnounceSelection();
        }
    } catch (...) {
        LogCurrentException(CCString("_showActionStepIndex"));
    }
}

void ActionGroupController::showActionStepListWithSel(std::uint64_t index)
{
    try {
        commitEditing();
        // Both the pointer and the panels let go of the step before the list is shown, so a step
        // removed there is not one a panel is still editing.
        mActionElem = nullptr;
        mPanels->setStep(nullptr);
        // Built from the group at this moment. The snapshot does not take part in changes to the
        // step list, so each command in the list view comes back here to replace it.
        mSelectedGroup = std::make_shared<ActionGroup>(_Group());
        _RefreshList();
        if (mShowSingleAction) {
            mShowSingleAction = false;
            NotifyChanged("showSingleAction");
        }
        // The model reset has already cleared the view's selection, so the remembered row starts
        // over too. mShowSingleAction must be false by now, as setListSelection touches the view
        // only in list mode.
        mListSelection = -1;
        setListSelection(static_cast<long>(index) < _StepCount() ? static_cast<int>(index) : -1);
        // Announced even if the row number is the same as before, because whether it can move down
        // also depends on the number of steps, which may have changed.
        _AnnounceSelection();
        _AnnounceIndex();
    } catch (...) {
        LogCurrentException(CCString("_showActionStepListWithSel"));
    }
}

// ---- step list commands ----------------------------------------------------------------------

void ActionGroupController::nextActionHit()
{
    // The button's condition is tested again because this method can be called without the button,
    // and the index must not run past the last step.
    if (enableNextActionButton())
        showActionStepIndex(mCurActionIndex + 1);
}

void ActionGroupController::prevActionHit()
{
    if (enablePrevActionButton())
        showActionStepIndex(mCurActionIndex - 1);
}

void ActionGroupController::showAllActionsHit()
{
    if (enableShowAllActionsButton())
        showActionStepListWithSel(mCurActionIndex);
}

void ActionGroupController::addActionsHit()
{
    try {
        // Committed before the list grows, so that pending text goes to the step it was typed for.
        commitEditing();
        _Group().AddLast(CActionWrapper());
        // The new step is the last one, so in a group that had 3 steps this shows index 3.
        showActionStepIndex(static_cast<std::uint64_t>(_StepCount() - 1));
    } catch (...) {
        LogCurrentException(CCString("addActionsHit"));
    }
}

void ActionGroupController::delActionHit()
{
    try {
        // Works on the list's selection only. In that view mActionElem is null, so removing a step
        // cannot leave it pointing at a removed one.
        if (mShowSingleAction || mListSelection < 0)
            return;
        CActionGroup& group = _Group();
        long index = mListSelection;
        group.RemoveAt(index);
        // The selection stays at the same position where it can. Of rows 0 to 2, deleting 0
        // selects the former row 1, now at 0, and deleting 2 selects row 1. Deleting the only step
        // puts an empty one in its place, keeping the rule that a group has at least one.
        if (group.GetCount() == 0) {
            group.AddLast(CActionWrapper());
            index = 0;
        } else if (index >= _StepCount()) {
            index = _StepCount() - 1;
        }
        showActionStepListWithSel(static_cast<std::uint64_t>(index));
    } catch (...) {
        LogCurrentException(CCString("delActionHit"));
    }
}

void ActionGroupController::dupActionHit()
{
    try {
        if (mShowSingleAction || mListSelection < 0)
            return;
        CActionGroup& group = _Group();
        // The copy goes to the end of the list, not beside its original. It has its own action, so
        // editing one later leaves the other alone.
        group.AddLast(CopyOfStep(group.ItemAt(mListSelection)));
        showActionStepListWithSel(static_cast<std::uint64_t>(_StepCount() - 1));
    } catch (...) {
        LogCurrentException(CCString("dupActionHit"));
    }
}

void ActionGroupController::_SwapSteps(long first, long second)
{
    CActionGroup& group = _Group();
    // Both copies are taken before either place is overwritten; otherwise the second replacement
    // would read back the step just written and one of the two would be lost.
    const CActionWrapper firstCopy = CopyOfStep(group.ItemAt(first));
    const CActionWrapper secondCopy = CopyOfStep(group.ItemAt(second));
    group.ReplaceAt(first, secondCopy);
    group.ReplaceAt(second, firstCopy);
}

void ActionGroupController::moveActionUp()
{
    try {
        if (!enableMoveUpButton())
            return;
        const long index = mListSelection;
        // The selection follows the step: moving row 2 swaps rows 1 and 2 and then selects row 1.
        _SwapSteps(index - 1, index);
        showActionStepListWithSel(static_cast<std::uint64_t>(index - 1));
    } catch (...) {
        LogCurrentException(CCString("moveActionUp"));
    }
}

void ActionGroupController::moveActionDown()
{
    try {
        if (!enableMoveDownButton())
            return;
        const long index = mListSelection;
        // The mirror of moveActionUp: the button's condition guarantees that index + 1 exists
        // before the two are swapped.
        _SwapSteps(index, index + 1);
        showActionStepListWithSel(static_cast<std::uint64_t>(index + 1));
    } catch (...) {
        LogCurrentException(CCString("moveActionDown"));
    }
}

void ActionGroupController::editActionHit(int clickedRow)
{
    // The clicked row only says whether a row was hit; the step opened is the one in
    // mListSelection. Nothing happens in the single step view or without a selection.
    if (clickedRow < 0 || mShowSingleAction || mListSelection < 0)
        return;
    showActionStepIndex(static_cast<std::uint64_t>(mListSelection));
}

QString ActionGroupController::docPageName() const
{
    // The list view has a page of its own, since no single step decides the topic there.
    if (!mShowSingleAction || !mActionElem)
        return QStringLiteral("multiple_actions");
    switch (mActionElem->GetClass()) {
    case 1:
    case 9:
        return QStringLiteral("control_device_action");
    case 2:
        return QStringLiteral("control_sprinkler_action");
    case 3:
        return QStringLiteral("control_thermostat_action");
    case 4:
        return QStringLiteral("control_iodevice_action");
    case 7:
        return QStringLiteral("control_control_speed_action");
    case 100:
        return QStringLiteral("execute_action_group_action");
    case 101:
        return QStringLiteral("execute_script_action");
    case 102:
        return QStringLiteral("execute_insteon_scene_action");
    case 200:
        return QStringLiteral("enable_disable_action");
    case 201:
        return QStringLiteral("modify_variable_action");
    case 202:
        return QStringLiteral("remove_delayed_actions_action");
    case 300:
        return QStringLiteral("send_email_action");
    case 301:
        return QStringLiteral("reset_interface_action");
    case 999:
        return QStringLiteral("plugin_action");
    // A step class without a page of its own gets the general one, so a new class works here
    // before a page is added for it.
    default:
        return QStringLiteral("actions");
    }
}

void ActionGroupController::goToDocPage()
{
    try {
        if (gTheApp)
            gTheApp->openUrlForPage(FromQString(docPageName()));
    } catch (...) {
        LogCurrentException(CCString("goToDocPage"));
    }
}

// ---- the step panels' host ---------------------------------------------------------------------

const DeviceElem* ActionGroupController::FindDevice(std::uint64_t id) const
{
    if (!gTheApp || id == 0)
        return nullptr;
    // A device that exists but does not suit the current step is reported as not found. Without a
    // current step the suitability test is skipped and any known device is returned.
    const DeviceElem* device = gTheApp->devices().modelForElemId(id);
    return device && (!mActionElem || DeviceSuitsStep(*device, *mActionElem)) ? device : nullptr;
}

const VarElem* ActionGroupController::FindVariable(std::uint64_t id) const
{
    if (!gTheApp || id == 0)
        return nullptr;
    const VarElem* variable = gTheApp->variables().modelForElemId(id);
    // Read-only variables are hidden just from a step that modifies a variable; other steps may
    // still refer to them.
    if (variable && mActionElem && mActionElem->GetClass() == CActionBase::kClass_ModifyVariable
        && variable->valueReadOnly())
        return nullptr;
    return variable;
}

const VarElem* ActionGroupController::FindVariableWithName(const CCString& name) const
{
    // The lookup by name does not apply the read-only test that FindVariable makes.
    return gTheApp ? gTheApp->variables().modelForName(name) : nullptr;
}

const ItemNode* ActionGroupController::FindActionGroup(std::uint64_t id) const
{
    // An id of 0 means nothing is chosen, so it is answered with null without a search, as in the
    // two lookups that follow.
    return gTheApp && id != 0 ? gTheApp->actionGroups().modelForElemId(id) : nullptr;
}

const ItemNode* ActionGroupController::FindSchedule(std::uint64_t id) const
{
    return gTheApp && id != 0 ? gTheApp->timeDateActions().modelForElemId(id) : nullptr;
}

const ItemNode* ActionGroupController::FindTrigger(std::uint64_t id) const
{
    return gTheApp && id != 0 ? gTheApp->triggerActions().modelForElemId(id) : nullptr;
}

std::vector<std::shared_ptr<OrvanePlugin>> ActionGroupController::pluginList() const
{
    return gTheApp ? gTheApp->pluginList().pluginsWithActions() : std::vector<std::shared_ptr<OrvanePlugin>>();
}

std::vector<SimpleMenuItemRep> ActionGroupController::pluginActionDevices() const
{
    return mPanels ? mPanels->model().currentActionDeviceList() : std::vector<SimpleMenuItemRep>();
}

void ActionGroupController::_updateDeviceFilterPredicate()
{
    try {
        if (mPanels)
            mPanels->refillElementPopUps(EStepList::kDevices);
    } catch (...) {
        LogCurrentException(CCString("_updateDeviceFilterPredicate"));
    }
}

void ActionGroupController::_updateVariableFilterPredicate()
{
    try {
        if (mPanels)
            mPanels->refillElementPopUps(EStepList::kVariables);
    } catch (...) {
        LogCurrentException(CCString("_updateVariableFilterPredicate"));
    }
}

void ActionGroupController::_updateKeypadButtonsPopup()
{
    try {
        if (mPanels)
            mPanels->fillKeypadButtonsPopUp();
    } catch (...) {
        LogCurrentException(CCString("_updateKeypadButtonsPopup"));
    }
}

void ActionGroupController::_updateSprinklerZoneNamesPopup()
{
    try {
        if (mPanels)
            mPanels->fillSprinklerZoneNamesPopUp();
    } catch (...) {
        LogCurrentException(CCString("_updateSprinklerZoneNamesPopup"));
    }
}

void ActionGroupController::_updateOutputIndicesPopup()
{
    try {
        if (mPanels)
            mPanels->fillOutputIndicesPopUp();
    } catch (...) {
        LogCurrentException(CCString("_updateOutputIndicesPopup"));
    }
}

std::optional<std::uint16_t> ActionGroupController::_SceneGroup() const
{
    // The empty result means the step is no scene, which callers must tell apart from a scene step
    // whose group number is still 0.
    if (!mActionElem || mActionElem->GetClass() != CActionBase::kClass_ExecuteScene)
        return std::nullopt;
    return mActionElem->AsExecuteScene()->GetSendGroupNum();
}

CInsteonSceneResponders& ActionGroupController::_InsteonResponders()
{
    // Made on first use and kept for later steps, so its table model is the same object
    // throughout.
    if (!mInsteonResponders)
        mInsteonResponders = new CInsteonSceneResponders(this);
    if (mPanels) {
        // The panel has to be built before its pop-up and table are asked for. The table gets the
        // model only if it has another one, because setting a model replaces the view's selection
        // model and would drop the selected row.
        mPanels->buildShownPanel();
        mInsteonResponders->SetGroupPopUp(mPanels->insteonGroupPopUp());
        if (QTableView* table = mPanels->responderTable(); table && table->model() != mInsteonResponders->Model())
            table->setModel(mInsteonResponders->Model());
    }
    return *mInsteonResponders;
}

// The links request goes out without blocking the window; its answer fills
// the table and the group pop-up when it comes.
void ActionGroupController::_updateInsteonRespondersArray()
{
    try {
        // Called for other steps as well: the first argument then says there is no scene and the 0
        // is just a filler.
        const std::optional<std::uint16_t> group = _SceneGroup();
        _InsteonResponders().Update(group.has_value(), group.value_or(0));
    } catch (...) {
        LogCurrentException(CCString("_updateInsteonRespondersArray"));
    }
}

void ActionGroupController::_updateInsteonRespondersPredicate()
{
    try {
        if (const std::optional<std::uint16_t> group = _SceneGroup())
            _InsteonResponders().UpdatePredicate(*group);
    } catch (...) {
        LogCurrentException(CCString("_updateInsteonRespondersPredicate"));
    }
}

void ActionGroupController::testSendGroupOnHit()
{
    try {
        commitEditing();
        // The fields were committed just above, so a number typed but not yet confirmed is the one
        // tested. Group 0 is not sent.
        if (const std::optional<std::uint16_t> group = _SceneGroup(); group && *group >= 1)
            InsteonLinksUtils::_sendInsteonGroupOnCommand(*group);
    } catch (...) {
        LogCurrentException(CCString("testSendGroupOnHit"));
    }
}

void ActionGroupController::testSendGroupOffHit()
{
    try {
        commitEditing();
        // Same conditions as for the On command, including no command for group 0.
        if (const std::optional<std::uint16_t> group = _SceneGroup(); group && *group >= 1)
            InsteonLinksUtils::_sendInsteonGroupOffCommand(*group);
    } catch (...) {
        LogCurrentException(CCString("testSendGroupOffHit"));
    }
}

void ActionGroupController::editGroupSceneHit(int clickedRow)
{
    try {
        commitEditing();
        const std::optional<std::uint16_t> group = _SceneGroup();
        if (clickedRow < 0 || !group)
            return;
        // Stays -1 when no responder is selected, when the table does not exist, or when the
        // selected row has no counterpart in the model's full list.
        std::int64_t linkId = -1;
        if (mPanels && mPanels->responderTable() && mInsteonResponders) {
            const QModelIndexList rows = mPanels->responderTable()->selectionModel()
                ? mPanels->responderTable()->selectionModel()->selectedRows()
                : QModelIndexList();
            if (!rows.isEmpty()) {
                // The table may show only part of the rows, so the selected row is a position
                // among the shown ones and has to be translated before it can index Rows().
                const int index = mInsteonResponders->Model()->RowIndexOfShown(rows.back().row());
                if (index >= 0)
                    linkId = mInsteonResponders->Model()->Rows()[index].GetInt("RuntimeID");
            }
        }
        // A modal editor runs the links editor as a dialog within its own modal run, while the
        // other modes open it as a separate window.
        if (mMode == EMode::kModal)
            RunInsteonLinksDialog(CDatabaseClient::InterfaceDeviceName(), *group, linkId);
        else
            ShowInsteonLinksWindow(CDatabaseClient::InterfaceDeviceName(), *group, linkId);
    } catch (...) {
        LogCurrentException(CCString("editGroupSceneHit"));
    }
}

void ActionGroupController::_updateFirstResponderForAction(int classId)
{
    if (classId == CActionBase::kClass_Sprinkler && mPanels)
        mPanels->focusFirstZoneDuration();
}

void ActionGroupController::_rebuildVarArrayAndMap()
{
    _updateVariableFilterPredicate();
}

void ActionGroupController::_updateInsteonGroupNumPopupItem(const CCString& groupName, std::uint16_t groupNum)
{
    if (mPanels)
        InsteonGroupPopUp::_updateInsteonGroupNumPopupItem(mPanels->insteonGroupPopUp(), groupName, groupNum);
}

bool ActionGroupController::commitEditing()
{
    // The window's own fields are committed first and the result kept, so that the panels are
    // committed even if a field was refused. The call succeeds only if both did.
    const bool fields = CWindowController::commitEditing();
    return (!mPanels || mPanels->commitEditing()) && fields;
}

bool ActionGroupController::HoldsUncommittedText() const
{
    return CWindowController::HoldsUncommittedText() || (mPanels && mPanels->holdsUncommittedText());
}

void ActionGroupController::scriptSetLinkHit(ActionStepPanelModel&)
{
    try {
        if (mPanels && mPanels->scriptEditing())
            mPanels->scriptEditing()->scriptSetLinkHit();
    } catch (...) {
        LogCurrentException(CCString("scriptSetLinkHit"));
    }
}

void ActionGroupController::_clearScriptSelectionAndFormatting()
{
    if (mPanels && mPanels->scriptEditing())
        mPanels->scriptEditing()->_clearScriptSelectionAndFormatting();
}

void ActionGroupController::editPluginActionSettings()
{
    try {
        // Refused during a save, since the group has already been handed over for sending.
        if (!mPanels || !mActionElem || mSaving)
            return;
        ActionStepPanelModel& model = mPanels->model();
        const std::shared_ptr<OrvanePlugin> plugin = model.currentPlugin();
        const std::shared_ptr<OrvanePluginAction> action = model.currentPluginAction();
        if (!plugin || !action)
            return;
        // Pending text has to be in the step before it is copied below, or the plugin's dialog
        // would open on the old settings.
        commitEditing();
        if (!action->configUiExists)
            return;
        auto* runner = dynamic_cast<CPluginDialogRunner*>(&GetPluginDialogRunner());
        if (!runner)
            return;
        // The dialog edits a copy: the editor may close while it runs, and then
        // its step is gone.
        CActionWrapper* step = mActionElem;
        CActionWrapper copy;
        // Copied by way of XML, so the dialog's copy and the step share no data.
        copy.LoadXml(step->SaveXml());
        QPointer<ActionGroupController> self(this);
        const bool saved = runner->runDialogForAction(*plugin, &copy, mActionView ? mActionView->window() : nullptr);
        // The dialog runs for as long as the user likes. The editor may be gone by now, so self is
        // tested before any member is read; another step may also be showing, and the old pointer
        // is only compared, not used, until it is known to be current.
        if (!self || IsReleased() || mActionElem != step || !mPanels)
            return;
        if (saved) {
            // Of the copy only the properties come back; the step's other settings stay as they
            // are. Saving also marks the step as configured, while a cancelled dialog changes
            // neither.
            step->SetProps(copy.GetProps());
            if (!step->GetConfigured())
                step->SetConfigured(true);
        }
        mPanels->model().NotifyChanged(action_step_keys::kDescriptionStr);
    } catch (...) {
        LogCurrentException(CCString("editPluginActionSettings"));
    }
}

namespace {
// Empty unless SetSpeaker was called; testSpeakHit then uses the application's speech manager.
ActionGroupController::TSpeaker gSpeaker;
}

ActionGroupController::TSpeaker ActionGroupController::SetSpeaker(TSpeaker speaker)
{
    // Returns the speaker that was set before, so a caller can put it back afterwards.
    return std::exchange(gSpeaker, std::move(speaker));
}

void ActionGroupController::testSpeakHit()
{
    try {
        if (!mActionElem)
            return;
        const CCString text = mActionElem->GetAction()->SpeakText();
        if (gSpeaker)
            gSpeaker(text, true);
        else
            CAppCore::GetSpeakMgr()->Speak(text, true);
    } catch (...) {
        LogCurrentException(CCString("testSpeakHit"));
    }
}

void ActionGroupController::editActionGroupHit()
{
    try {
        if (mActionElem && mActionElem->GetClass() == CActionBase::kClass_ExecuteGroup) {
            const std::uint64_t target = mActionElem->AsExecuteGroup()->GetActionGroupID();
            // An id of 0 names no group, so there is nothing to open for a step whose target is
            // not chosen yet.
            if (target != 0)
                OpenEditActionGroupDialog(target, true, -1);
        }
    } catch (...) {
        LogCurrentException(CCString("editActionGroupHit"));
    }
}

// ---- OK and Cancel ---------------------------------------------------------------------------

void ActionGroupController::updateElemFromUI()
{
    if (mPanels)
        mPanels->updateElemFromUI();
}

void ActionGroupController::saveSceneNames()
{
    if (mPanels)
        mPanels->saveSceneNames();
}

bool ActionGroupController::HasUnsavedEdits() const
{
    try {
        // An edit that was undone by hand counts as none, because the text is compared and no
        // changed flag is kept. If the group cannot be serialized, the answer is false.
        return mGroup && !IsReleased() && BytesOf(*mGroup) != mOpenedBytes;
    } catch (...) {
        return false;
    }
}

void ActionGroupController::okHit()
{
    try {
        // Covers calls that do not come through the disabled button: a second OK during a save
        // would send the group twice.
        if (mSaving || !mGroup)
            return;
        // A field that refuses its text stops everything here, before the name is checked or a
        // request goes out.
        if (!commitEditing()) {
            TellRefusedField();
            return;
        }
        CActionGroup& group = _Group();
        if (isNamedGroup() && group.UsesNameKeys()) {
            const CCString name = group.GetName();
            // An unchanged name passes even though the database knows it: a group opened as
            // "Lights" may stay "Lights". For a new group mOrigName is empty, so any existing name
            // is refused.
            if (name.IsEmpty() || (name != mOrigName && Database().ActionGroupNameExists(name))) {
                RunAlertForKey(CCString("ErrNeedUniqueActionGroupName"), window(), [] {});
                return;
            }
        }
        // Has to come before the comparison with mOpenedBytes below, so that values still held by
        // the panels count as changes.
        updateElemFromUI();
        switch (mMode) {
        case EMode::kModeless: {
            // Whether it is an add or a replace follows from what the editor
            // was opened on, never from the name.
            if (mGroupId != 0 && BytesOf(group) == mOpenedBytes) {
                // An existing group that did not change needs no request, but the scene names are
                // saved separately and may have changed on their own. A new group does not take
                // this way out, as the server does not have it yet.
                saveSceneNames();
                releaseAll();
                return;
            }
            QPointer<ActionGroupController> self(this);
            // The answer comes later, possibly after the editor was closed; then it is dropped
            // without touching the editor.
            auto answered = [self](const CXmlContainer&, const CCError* error) {
                if (self && !self->IsReleased())
                    self->_SaveDone(error);
            };
            // Set before the request goes out, so that the saving state is in force by the time
            // any answer is handled.
            mSaving = true;
            NotifyChanged("isSaving");
            if (mGroupId != 0) {
                Database().ReplaceActionGroupAsync(mGroupId, group, true, answered);
            } else {
                std::uint64_t folderId = 0;
                // The new group goes into the folder selected in the application; without an
                // application edge the folder id stays 0.
                if (CAppEdge* edge = CAppEdge::GetInstance())
                    folderId = edge->GetSelectedFolderIdForType(kActionGroupType);
                Database().AddActionGroupAsync(group, CElemID(folderId), true, answered);
            }
            break;
        }
        case EMode::kModal:
            // The caller's group already holds the edits, so nothing is sent. Stopping the modal
            // run lets runDialogModalFor return.
            saveSceneNames();
            stopModal();
            break;
        case EMode::kEmbedded:
            break;
        }
    } catch (...) {
        // Gets mSaving because the exception may come from before or after the flag was set.
        FailEditorSave(*this, mSaving, CCString("The action group could not be saved."));
    }
}

void ActionGroupController::_SaveDone(const CCError* error)
{
    // After a refusal the scene names are left unsaved, so they do not get ahead of a group the
    // server did not take.
    if (!error)
        saveSceneNames();
    FinishEditorSave(*this, mSaving, error, CCString("The action group could not be saved."));
}

void ActionGroupController::cancelHit()
{
    try {
        // An embedded editor has no window or modal run of its own to end, so Cancel does nothing
        // there. For a modeless one, releasing it drops the private copy with its edits.
        switch (mMode) {
        case EMode::kModeless:
            releaseAll();
            break;
        case EMode::kModal:
            abortModal();
            break;
        case EMode::kEmbedded:
            break;
        }
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}

void ActionGroupController::ConnectionEnded()
{
    // The modal run is ended first, so that runDialogModalFor can go on and return. It then calls
    // releaseAll itself, which means releaseAll must bear being called twice.
    if (mMode == EMode::kModal && IsRunningModal())
        abortModal();
    releaseAll();
}

void ActionGroupController::ReleaseParts()
{
    // The order matters: the panels hold a pointer to a step of the group, so they go first and
    // the group goes last. The members are left null, which is what the checks throughout this
    // class test for.
    mPanels.reset();
    mSelectedGroup.reset();
    if (mStepRows)
        mStepRows->setGroup(nullptr);
    mActionElem = nullptr;
    // The other modes have a window of their own, but this view sits in someone else's container
    // and has to be removed explicitly. The list and its rows are children of the view, so their
    // pointers are cleared with it.
    if (mMode == EMode::kEmbedded && mActionView) {
        DeleteOnceDelivered(mActionView);
        mActionView = nullptr;
        mStepList = nullptr;
        mStepRows = nullptr;
    }
    // Only a modeless editor owns its group and frees it on the next line; the caller's group is
    // merely forgotten.
    mGroup = nullptr;
    mOwnedGroup.reset();
}

// ---- the window openers ------------------------------------------------------------------------

namespace {

// Passes requests made through the general element editor interface on to openDialogFor. It
// overrides only the action group dialog and leaves the rest to its base class.
class CActionGroupEditorOpener : public CChainedElementEditors
{
public:
    void OpenActionGroupDialog(
        std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex) override
    {
        ActionGroupController::openDialogFor(groupId, title, disableNameEditing, stepIndex);
    }
};

} // namespace

// Only creates the opener; the caller owns it and has to keep it for as long as action group
// dialogs are to open through it.
std::unique_ptr<IElementEditors> InstallActionGroupEditor()
{
    return std::make_unique<CActionGroupEditorOpener>();
}
