/*
 * Shows the variables in a window with two stacked views: the folder tree while the search text is
 * empty, a flat sortable table otherwise. Edit, Duplicate and Delete act on selectedVariables,
 * which reads whichever view is shown, and a selection in the table is copied to the tree. Table
 * edits run through the filter proxy's setData into the variable objects, while new and deleted
 * variables go to the database client. CVarWindowQt holds the controller, restores the window's
 * placement on opening and saves it before releasing the controller.
 */
#include "ui/shell/VariableWindow.h"

#include "client/AppCore.h"
#include "database/ViewSinks.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/VariableElem.h"
#include "platform/StringBridge.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/VarElem.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/EditCommands.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/TypedFields.h"
#include "ui/kit/UserDefaults.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/WindowOpeners.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr std::uint32_t kUniqueNameTimeoutSec = 10;
const CCString kPlacementName("VarWindow");
// The stored value is a pair of column and ascending flag, written and read in that order by the
// window's constructor.
const QString kSortKey = QStringLiteral("varSortDescArray");

CDatabaseClient& Database()
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!client)
        ThrowError(CCString("UnexpectedNullError"), CCString("no database client"));
    return *client;
}

// Existence is tested first, so an ID that is gone answers false without its flag being asked for.
bool IsReadOnlyVariable(std::uint64_t id)
{
    const CDatabaseClient& db = Database();
    return db.VariableIDExists(id) && db.IsVariableReadOnly(id);
}

// Variable names are kept as the outline keeps them while typed, and a
// field being typed in keeps its text as there.
class CVarListDelegate : public VarNameDelegate
{
public:
    using VarNameDelegate::VarNameDelegate;
    QWidget* createEditor(
        QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Goes past VarNameDelegate to Qt's own editor and then adds the name rules in the name
        // column alone, so values can hold any text. The formatter gets the name as it stands
        // before the edit, and the field owns it.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* field = qobject_cast<QLineEdit*>(editor); field && index.column() == VarList::kColName)
            field->setValidator(new VarNameFormatter(index.data().toString(), field));
        return editor;
    }
};

QPushButton* MakeButton(const QString& title, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(title);
    return button;
}

} // namespace

// ---- MyNSTableView ----------------------------------------------------------------------------

MyNSTableView::MyNSTableView(QWidget* parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
}

// The clicked row becomes the whole selection before the provider runs, because contextualMenu
// builds its menu from the selection. A click below the last row clears the selection and gives no
// menu.
QMenu* MyNSTableView::menuForEvent(const QPoint& position)
{
    const int row = rowAt(position.y());
    if (row < 0 || !model()) {
        clearSelection();
        return nullptr;
    }
    selectionModel()->setCurrentIndex(
        model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return mMenuProvider ? mMenuProvider() : nullptr;
}

void MyNSTableView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent(event->pos());
    if (!menu)
        return;
    // popup returns while the menu is still open, so the menu has to delete itself when it closes;
    // the provider must therefore make a new one for each event.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MyNSTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Return ends the edit where it is: no edit of the next row, and the
    // table takes the keyboard again.
    const bool byReturn = hint == QAbstractItemDelegate::SubmitModelCache;
    // Other hints, such as the one Tab gives to edit the next cell, pass through unchanged.
    QTableView::closeEditor(editor, byReturn ? QAbstractItemDelegate::NoHint : hint);
    if (byReturn)
        setFocus(Qt::OtherFocusReason);
}

// ---- the flat table's rows ----------------------------------------------------------------------

VarListFilterProxy::VarListFilterProxy(VarList& list, QObject* parent)
    : QSortFilterProxyModel(parent)
    , mList(list)
{
    setSourceModel(&list);
    setFilterKeyColumn(VarList::kColName);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // Rows are filtered and sorted again when the source changes, so a row just renamed can move
    // or drop out of the matches.
    setDynamicSortFilter(true);
    sort(VarList::kColName, Qt::AscendingOrder);
}

VarElem* VarListFilterProxy::variableAt(const QModelIndex& index) const
{
    return mList.modelAt(mapToSource(index));
}

bool VarListFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Both indexes belong to the source model. "Lamp" and "lamp" compare as equal here, so the
    // source row decides and their order stays fixed.
    const int order = left.data().toString().compare(right.data().toString(), Qt::CaseInsensitive);
    if (order != 0)
        return order < 0;
    return left.row() < right.row();
}

// Adds the edit flag to the name and value of a writable variable; whatever flags the base class
// gives are otherwise passed on. setData relies on the same answer.
Qt::ItemFlags VarListFilterProxy::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
    const VarElem* variable = variableAt(index);
    if (variable && !variable->valueReadOnly()
        && (index.column() == VarList::kColName || index.column() == VarList::kColValue))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool VarListFilterProxy::setData(const QModelIndex& index, const QVariant& value, int role)
{
    VarElem* variable = variableAt(index);
    // The flags are asked here too, so a write that did not come from an editor is held to the
    // same rule.
    if (!variable || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        const CCString text = FromQString(value.toString());
        if (index.column() == VarList::kColValue) {
            variable->setValue(text);
            return true;
        }
        // Closing an editor without a change ends here, and no rename is sent.
        if (text == variable->name())
            return false;
        // A name the server would refuse is not sent.
        CVariableElem::ValidateName(text);
        variable->setName(text);
        return true;
    } catch (...) {
        LogCurrentException(CCString("setData"));
        return false;
    }
}

// ---- the controller ----------------------------------------------------------------------------

VarWindowController::VarWindowController(VarList& list, OutlineModel& outline)
    : mList(list)
    , mOutline(outline)
    , mTree(MakeDelivered<VarTreeController>(outline))
{
    // The keys must exist before the search field is bound to one of them further down.
    DefineKey(
        "searchText", [this] { return QVariant(mSearchText); },
        [this](const QVariant& value) { setSearchText(value.toString()); });
    DefineKey("isSearchViewVisible", [this] { return QVariant(mSearchViewVisible); });

    QWidget* window = CreateWindow(QStringLiteral("VarWindow"));
    window->setWindowTitle(QString::fromLatin1(kVariableWindowTitle));
    auto* column = new QVBoxLayout(window);
    column->setMenuBar(CreateMenuBar(window));

    mSearchField = MakeSearchField(window, QStringLiteral("Search variables"));
    column->addWidget(mSearchField);

    mContentBox = new QStackedWidget(window);
    mContentBox->setObjectName(QStringLiteral("contentBox"));
    mVarTreeBox = new QWidget(mContentBox);
    mVarTreeBox->setObjectName(QStringLiteral("varTreeBox"));
    auto* treeColumn = new QVBoxLayout(mVarTreeBox);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->addWidget(mTree->view(mVarTreeBox));
    mContentBox->addWidget(mVarTreeBox);

    // The proxy keeps a reference to the list, so the list must outlive this controller.
    mFilter = new VarListFilterProxy(list, this);
    mVarListView = new MyNSTableView(mContentBox);
    mVarListView->setObjectName(QStringLiteral("varListView"));
    mVarListView->setAccessibleName(QStringLiteral("Matching variables"));
    mVarListView->setModel(mFilter);
    mVarListView->setItemDelegate(new CVarListDelegate(mVarListView));
    mVarListView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    mVarListView->horizontalHeader()->resizeSection(VarList::kColName, 200);
    mVarListView->setContextualMenuProvider([this] { return contextualMenu(); });
    // The table's sort order (by name unless the user chose another) is kept between runs.
    CUserDefaults& defaults = CUserDefaults::Standard();
    // Registered before the read, so a first run finds the name column, ascending.
    defaults.RegisterDefaults({ { kSortKey, QVariantList { int(VarList::kColName), true } } });
    const QVariantList sortOrder = defaults.Value(kSortKey).toList();
    // Switching sorting on sorts at once by the header's current column, so the stored order is
    // applied after it.
    mVarListView->setSortingEnabled(true);
    // Tolerates a short list: a missing column reads as 0 and a missing flag as ascending.
    mVarListView->sortByColumn(sortOrder.value(0).toInt(),
        sortOrder.value(1, true).toBool() ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Connected after the stored order is applied, so restoring it does not write it back.
    connect(mVarListView->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
        [](int column, Qt::SortOrder order) {
            CUserDefaults::Standard().SetValue(
                kSortKey, QVariantList { column, order == Qt::AscendingOrder });
        });
    mContentBox->addWidget(mVarListView);
    mContentBox->setCurrentWidget(mVarTreeBox);
    column->addWidget(mContentBox, 1);

    auto* buttons = new QHBoxLayout();
    mNewVarButton = MakeButton(QStringLiteral("New"), "newVarButton", window);
    mEditVarButton = MakeButton(QStringLiteral("Edit"), "editVarButton", window);
    mDupVarButton = MakeButton(QStringLiteral("Duplicate"), "dupVarButton", window);
    mDelVarButton = MakeButton(QStringLiteral("Delete"), "delVarButton", window);
    mNewFolderButton = MakeButton(QStringLiteral("New Folder"), "newFolderButton", window);
    mDelFolderButton = MakeButton(QStringLiteral("Delete Folder"), "delFolderButton", window);
    for (QPushButton* button :
        { mNewVarButton, mEditVarButton, mDupVarButton, mDelVarButton, mNewFolderButton, mDelFolderButton })
        buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The tree gets these three buttons to manage; _UpdateButtons sets the other three.
    mTree->setButtons(mNewFolderButton, mDelFolderButton, mNewVarButton);

    Bindings().BindText(mSearchField, Key("searchText"));
    connect(mNewVarButton, &QPushButton::clicked, this, [this] { newVar(); });
    connect(mEditVarButton, &QPushButton::clicked, this, [this] { editVar(); });
    connect(mDupVarButton, &QPushButton::clicked, this, [this] { dupItem(); });
    connect(mDelVarButton, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(mNewFolderButton, &QPushButton::clicked, this, [this] { newFolder(); });
    connect(mDelFolderButton, &QPushButton::clicked, this, [this] { deleteFolder(); });
    // setModel gives the view a new selection model, so this connection has to follow it.
    connect(mVarListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { tableViewSelectionDidChange(); });
    connect(mTree.get(), &VarTreeController::selectionDidChange, this, [this] { _UpdateButtons(); });
    // Rows the filter hides leave the table's selection without a word.
    connect(mFilter, &QAbstractItemModel::rowsRemoved, this, [this] { _UpdateButtons(); });
    connect(mFilter, &QAbstractItemModel::modelReset, this, [this] { _UpdateButtons(); });
    connect(mFilter, &QAbstractItemModel::layoutChanged, this, [this] { _UpdateButtons(); });
    // The keyboard reaches every command; deleting and duplicating belong to
    // the views themselves, so the search field and the editors keep their keys.
    for (QAbstractItemView* view :
        { static_cast<QAbstractItemView*>(mTree->view()), static_cast<QAbstractItemView*>(mVarListView) }) {
        auto* remove = new QShortcut(QKeySequence::Delete, view, nullptr, nullptr, Qt::WidgetShortcut);
        connect(remove, &QShortcut::activated, this, [this] { deleteSelected(); });
        auto* duplicate
            = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), view, nullptr, nullptr, Qt::WidgetShortcut);
        connect(duplicate, &QShortcut::activated, this, [this] { dupItem(); });
    }
    // The Edit menu's Duplicate and Delete, from anywhere in the window: the buttons' own commands.
    InstallEditCommands(*window, *this,
        { { EEditCommand::kDuplicate, [this] { return validateMenuItem(EMenuAction::kDuplicate); },
              [this] { dupItem(); } },
            { EEditCommand::kDelete, [this] { return validateMenuItem(EMenuAction::kOther); },
                [this] { deleteSelected(); } } });
    // A shortcut on the window itself also works while one of the views has the keyboard.
    auto* find = new QShortcut(QKeySequence::Find, window);
    connect(find, &QShortcut::activated, mSearchField, [this] { mSearchField->setFocus(); });

    window->resize(480, 400);
    // No selection signal has arrived yet, so the first state of the buttons is set by hand.
    _UpdateButtons();
}

void VarWindowController::_UpdateButtons()
{
    // As the menu items: read-only variables are duplicated, never edited or deleted.
    const bool writable = validateMenuItem(EMenuAction::kOther);
    mEditVarButton->setEnabled(writable);
    mDupVarButton->setEnabled(validateMenuItem(EMenuAction::kDuplicate));
    mDelVarButton->setEnabled(writable);
}

VarWindowController::~VarWindowController() = default;

void VarWindowController::setSearchText(const QString& text)
{
    if (!SetStored(mSearchText, text, "searchText"))
        return;
    // The text is matched literally anywhere in the name: "a.b" finds "data.bin" but not "axb". It
    // is set before updateFilter so that the table already holds the matches when it appears.
    mFilter->setFilterFixedString(text);
    updateFilter();
}

void VarWindowController::_showSearchView(bool show)
{
    mContentBox->setCurrentWidget(show ? static_cast<QWidget*>(mVarListView) : mVarTreeBox);
    // The flag must change before _UpdateButtons, because selectedVariables uses it to choose the
    // view it reads.
    SetStored(mSearchViewVisible, show, "isSearchViewVisible");
    _UpdateButtons();
}

void VarWindowController::updateFilter()
{
    try {
        // Acts just when the text turns from empty to filled or back. Going from "a" to "ab"
        // leaves the view alone and does not clear its selection.
        if (!mSearchText.isEmpty() && !mSearchViewVisible) {
            _showSearchView(true);
            // Nothing selected in either view.
            mVarListView->clearSelection();
            mTree->setSelectedNodes({});
        } else if (mSearchText.isEmpty() && mSearchViewVisible) {
            _showSearchView(false);
        }
    } catch (...) {
        LogCurrentException(CCString("updateFilter"));
    }
}

void VarWindowController::newVar()
{
    try {
        // The name is requested before the search is left, so an exception here keeps the window
        // as it was.
        const CCString name
            = CAppCore::SendStringRequest("FindVariableUniqueName", CCString(), kUniqueNameTimeoutSec);
        const CVariableElem variable(name, CCString(), false);
        if (mSearchViewVisible) {
            // Leaves the search so that the new variable can appear in the tree. With the view
            // already switched, the updateFilter that follows the emptied text finds nothing more
            // to do.
            _showSearchView(false);
            setSearchText(QString());
        }
        Database().AddVariable(variable, CElemID(mTree->selectedFolderId()), true, false);
    } catch (...) {
        LogCurrentException(CCString("newVar"));
    }
}

void VarWindowController::editVar()
{
    try {
        const auto variables = selectedVariables();
        // With several variables selected, the first one is opened.
        if (!variables.empty())
            OpenEditVariableDialog(variables.front()->elemId());
    } catch (...) {
        LogCurrentException(CCString("editVar"));
    }
}

void VarWindowController::dupItem()
{
    try {
        // Read-only variables are duplicated too. An exception ends the loop, so the variables
        // after it are not duplicated.
        for (const auto& variable : selectedVariables())
            DuplicateVariable(variable->elemId());
    } catch (...) {
        LogCurrentException(CCString("dupItem"));
    }
}

void VarWindowController::deleteSelected()
{
    try {
        std::vector<std::uint64_t> ids;
        // Read-only variables are left out before the question, so its count and its wording cover
        // just what can be deleted.
        for (const auto& variable : selectedVariables())
            if (!IsReadOnlyVariable(variable->elemId()))
                ids.push_back(variable->elemId());
        if (ids.empty())
            return;
        // The answer can come after this window is gone; the guarded pointer is then null and the
        // answer is dropped.
        QPointer<VarWindowController> self(this);
        // The variables asked about are the ones deleted, whatever the
        // selection becomes while the sheet is open.
        auto answer = [self, ids](bool yes) {
            if (self)
                self->shouldDelete(yes, ids);
        };
        // The dependency viewer, when there is one, asks the question in its own sheet; otherwise
        // a plain OK/Cancel alert does. Both report to the same callback.
        if (IDependencyViewer* viewer = GetDependencyViewer()) {
            viewer->RunDeleteSheet(ids, CCString(kVariableDependenciesRequest),
                CCString(kVariableElemTypeStr), window(), answer);
            return;
        }
        RunOkCancelAlert(DeleteVariablesQuestion(ids.size()), window(), answer);
    } catch (...) {
        LogCurrentException(CCString("delete"));
    }
}

SAlert DeleteVariablesQuestion(std::size_t count)
{
    SAlert alert = OkCancelQuestion(
        CCString(count == 1 ? "Delete the selected variable?" : "Delete the selected variables?"),
        CCString("This action is NOT undoable."), CCString("Delete"));
    alert.irreversible = true;
    return alert;
}

void VarWindowController::shouldDelete(bool yes, const std::vector<std::uint64_t>& ids)
{
    try {
        if (!yes)
            return;
        // The read-only state is tested again, because it can change while the question is open.
        // An exception ends the loop with the remaining variables not deleted.
        for (std::uint64_t id : ids)
            if (!IsReadOnlyVariable(id))
                Database().DeleteVariable(id, false);
    } catch (...) {
        LogCurrentException(CCString("shouldDelete"));
    }
}

void VarWindowController::newFolder()
{
    mTree->addFolder();
}

void VarWindowController::deleteFolder()
{
    mTree->deleteFolder();
}

// Asks for one index per selected row, maps it through the proxy to its variable and fetches the
// shared pointer by ID; a row that yields none is skipped. The shared pointers keep the variables
// alive while a command changes the list.
std::vector<std::shared_ptr<VarElem>> VarWindowController::_tableSelection() const
{
    std::vector<std::shared_ptr<VarElem>> variables;
    for (const QModelIndex& index : mVarListView->selectionModel()->selectedRows(VarList::kColName))
        if (const VarElem* variable = mFilter->variableAt(index))
            if (auto shared = mList.sharedModelForElemId(variable->elemId()))
                variables.push_back(shared);
    return variables;
}

std::vector<std::shared_ptr<VarElem>> VarWindowController::selectedVariables() const
{
    if (mSearchViewVisible)
        return _tableSelection();
    // Folders are passed over: with a folder and two variables selected in the tree, the result is
    // the two variables.
    std::vector<std::shared_ptr<VarElem>> variables;
    for (const auto& node : mTree->selectedNodes())
        if (node->leaf())
            if (auto variable = std::dynamic_pointer_cast<VarElem>(node))
                variables.push_back(variable);
    return variables;
}

void VarWindowController::tableViewSelectionDidChange()
{
    try {
        std::vector<ItemNode*> nodes;
        for (const auto& variable : _tableSelection())
            nodes.push_back(variable.get());
        // The tree follows the table, so what reads the tree's selection, such as the folder for a
        // new variable, sees the same variables.
        mTree->setSelectedNodes(nodes);
        _UpdateButtons();
    } catch (...) {
        LogCurrentException(CCString("tableViewSelectionDidChange"));
    }
}

// This and the four commands below act on the first variable selected in the table, even while the
// tree is shown, and do nothing when the table has no selection.
void VarWindowController::toggleRemoteDisplay()
{
    const auto variables = _tableSelection();
    if (!variables.empty())
        ToggleVariableRemoteDisplay(*variables.front());
}

void VarWindowController::showDependencies()
{
    const auto variables = _tableSelection();
    if (!variables.empty())
        ShowVariableDependencies(*variables.front());
}

void VarWindowController::copyId()
{
    const auto variables = _tableSelection();
    if (!variables.empty())
        CopyVariableId(*variables.front());
}

void VarWindowController::copyPythonReference()
{
    const auto variables = _tableSelection();
    if (!variables.empty())
        CopyVariablePythonReference(*variables.front());
}

void VarWindowController::copyAppleScriptReference()
{
    const auto variables = _tableSelection();
    if (!variables.empty())
        CopyVariableAppleScriptReference(*variables.front());
}

// Runs after menuForEvent has selected the clicked row, so the first variable is the one under the
// pointer. Null means no menu is shown.
QMenu* VarWindowController::contextualMenu()
{
    const auto variables = _tableSelection();
    return variables.empty() ? nullptr : MakeVariableMenu(variables.front(), mVarListView);
}

// One suitable variable is enough: a read-only and a writable one together enable Delete, and
// deleteSelected then leaves the read-only one out. An empty selection or an exception answers
// false.
bool VarWindowController::validateMenuItem(EMenuAction action) const
{
    try {
        for (const auto& variable : selectedVariables())
            if (action == EMenuAction::kDuplicate || !variable->valueReadOnly())
                return true;
    } catch (...) {
        LogCurrentException(CCString("validateMenuItem"));
    }
    return false;
}

void VarWindowController::resetBindings()
{
    try {
        mOutline.clearVariableList();
    } catch (...) {
        LogCurrentException(CCString("resetBindings"));
    }
}

// ---- the owner ---------------------------------------------------------------------------------

namespace {
// Used when there is no application object to ask. The cast gives null both for a missing sink and
// for one of another type.
VarList* RegisteredVarList()
{
    auto* sink = dynamic_cast<CVariableViewSink*>(GetListModelSink<CVariableElem>());
    return sink ? &sink->GetList() : nullptr;
}
} // namespace

CVarWindowQt::CVarWindowQt()
{
    VarList* list = gTheApp ? &gTheApp->variables() : RegisteredVarList();
    OutlineModel* outline = gTheApp ? &gTheApp->dataTree() : OutlineModel::instance();
    // Both models are needed, and the check comes before _Open, so a failure leaves no half-made
    // window.
    if (!list || !outline)
        ThrowError(CCString("UnexpectedNullError"));
    _Open(*list, *outline);
}

CVarWindowQt::CVarWindowQt(VarList& list, OutlineModel& outline)
{
    _Open(list, outline);
}

void CVarWindowQt::_Open(VarList& list, OutlineModel& outline)
{
    // The window is shown here when RestoreWindowPlacement returns true; otherwise it stays hidden
    // until ShowWindow is called.
    mController = MakeDelivered<VarWindowController>(list, outline);
    // At least 300 wide and 20 high.
    if (RestoreWindowPlacement(mController->window(), kPlacementName, QSize(300, 20)))
        mController->showWindow();
}

CVarWindowQt::~CVarWindowQt()
{
    // The placement is read from the window, so it is saved before releaseAll. A destructor must
    // not let an exception out, and with releaseAll after the handler a failed save does not keep
    // the controller from being released.
    try {
        SaveWindowPrefs();
    } catch (...) {
        LogCurrentException(CCString("~CVarWindow"));
    }
    mController->releaseAll();
}

void CVarWindowQt::ResetBindings()
{
    mController->resetBindings();
}

void CVarWindowQt::ShowWindow()
{
    mController->showWindow();
}

bool CVarWindowQt::IsWindowVisible() const
{
    // The controller may have no window, which counts as not visible.
    return mController->window() && mController->window()->isVisible();
}

void CVarWindowQt::SaveWindowPrefs()
{
    if (mController->window())
        SaveWindowPlacement(mController->window(), kPlacementName);
}
