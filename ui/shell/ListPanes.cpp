#include "ui/shell/ListPanes.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/ElemTypes.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/ListElem.h"
#include "platform/StringBridge.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/ControlPageTransfer.h"
#include "ui/browser/DualTextCell.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/EditCommands.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/Menus.h"
#include "ui/kit/SmallControls.h"
#include "ui/kit/SortArrows.h"
#include "ui/kit/TypedFields.h"
#include "ui/kit/UserDefaults.h"
#include "ui/shell/DependencyDialog.h"
#include "ui/shell/WindowOpeners.h"

#include <QAction>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

// The rows a pane's proxy lets through besides its search.
class IPaneRows
{
public:
    virtual ~IPaneRows() = default;
    virtual void refilter() = 0;
    std::function<bool(int sourceRow)> shows;
};

namespace {

constexpr std::uint32_t kCommandTimeoutSec = 10;

QString ColumnsKey(const SListPaneTraits& traits)
{
    return QStringLiteral("NSTableView Columns ") + QString::fromLatin1(traits.tableName);
}

// Every column but the name sorts by the text it shows, then by name; rows
// that still tie go by ID, so the order is stable.
class CPaneSortProxy : public QSortFilterProxyModel
{
public:
    explicit CPaneSortProxy(std::function<ItemNode*(int)> itemAt)
        : mItemAt(std::move(itemAt))
    {
    }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override
    {
        const ItemNode* a = mItemAt(left.row());
        const ItemNode* b = mItemAt(right.row());
        if (!a || !b)
            return QSortFilterProxyModel::lessThan(left, right);
        const int result = left.column() == 0 ? CompareTextCaseInsensitive(a->name(), b->name())
                                              : CompareShownTextsThenNames(*sourceModel(), left, right, *a, *b);
        return LessOrEarlierId(result, *a, *b);
    }

private:
    std::function<ItemNode*(int)> mItemAt;
};

// Rows can be dragged (to the outline's folders), and the pane narrows them
// to the outline's folder through shows.
template <class TProxy> class TDragProxy : public TProxy, public IPaneRows
{
public:
    using TProxy::TProxy;
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return TProxy::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
    }
    void refilter() override { this->invalidateRowsFilter(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        return TProxy::filterAcceptsRow(sourceRow, sourceParent) && (!shows || shows(sourceRow));
    }
};

// The pane's table: drags go through the pane, and so do drops on it.
class CPaneTableView : public QTableView
{
public:
    CPaneTableView(CListPane& pane, QWidget* parent)
        : QTableView(parent)
        , mPane(pane)
    {
    }

protected:
    void startDrag(Qt::DropActions) override
    {
        std::set<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.insert(index.row());
        if (rows.empty())
            return;
        QMimeData* data = mPane.writeRowsToPasteboard(std::vector<int>(rows.begin(), rows.end()));
        if (!data)
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (mPane._DragEntered(event->mimeData(), event->source() != nullptr)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override
    {
        if (mPane._Drop(event->mimeData(), event->source() != nullptr)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

private:
    CListPane& mPane;
};

QString Localized(const char* english)
{
    // The English text is the key and the fallback.
    return QString::fromUtf8(english);
}

CXmlContainer ExecutePayload(std::uint64_t id, bool ignoreConditionals)
{
    CXmlDict data = CElemID(id).ToXmlDict();
    data["IgnoreConditionals"].SetBool(ignoreConditionals);
    data["IgnoreDisableState"].SetBool(true);
    return CXmlContainer(data);
}

template <class TModel> TModel* As(ItemNode* node)
{
    return static_cast<TModel*>(node);
}

// The detail tab of the trigger and schedule panes: one clickable field per
// editor tab (its tag), showing the single selected element's texts.
std::vector<MyNSTextField*> AddEventDetails(
    QWidget* view, CListPane& pane, const char* firstTitle, std::function<void(int)> clicked)
{
    auto* tabs = new QTabWidget(view);
    tabs->setObjectName(QStringLiteral("controlsBasicTabItem"));
    auto* basic = new QWidget;
    basic->setObjectName(QStringLiteral("controlsBasic"));
    auto* form = new QFormLayout(basic);
    std::vector<MyNSTextField*> fields;
    const char* const titles[] = { firstTitle, "Condition", "Actions" };
    for (int tag = 0; tag < 3; ++tag) {
        auto* field = new MyNSTextField(basic);
        field->setObjectName(QStringLiteral("detailField%1").arg(tag));
        field->setTextFormat(Qt::PlainText);
        field->setWordWrap(true);
        field->setProperty("tag", tag);
        field->setAccessibleName(QString::fromUtf8(titles[tag]));
        QObject::connect(field, &MyNSTextField::textFieldClicked, &pane, [clicked, tag] { clicked(tag); });
        auto* label = new QLabel(QString::fromUtf8(titles[tag]) + QLatin1Char(':'), basic);
        label->setBuddy(field);
        form->addRow(label, field);
        fields.push_back(field);
    }
    tabs->addTab(basic, QStringLiteral("Basic"));
    tabs->setMaximumHeight(130);
    view->layout()->addWidget(tabs);
    return fields;
}

void ShowEventDetails(const std::vector<MyNSTextField*>& fields, const std::vector<CCString>& texts)
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i]->setText(i < texts.size() ? ToQString(texts[i]) : QString());
}

} // namespace

CCString QuotedScriptName(const CCString& name)
{
    return CCString("\"") + QuoteForScript(name) + CCString("\"");
}

// ---- the pane ---------------------------------------------------------------------------------

CListPane::CListPane(const SListPaneTraits& traits, QAbstractItemModel& list, QSortFilterProxyModel* proxy)
    : mTraits(traits)
    , mList(list)
    , mProxy(proxy)
{
    mProxy->setParent(this);
    mProxy->setSourceModel(&mList);
    mProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    mProxy->setFilterKeyColumn(0);
    mProxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    mRows = dynamic_cast<IPaneRows*>(mProxy);
    if (mRows)
        mRows->shows = [this](int row) {
            if (mScope.wholeList())
                return true;
            const ItemNode* item = _ItemAtSourceRow(row);
            return item && mScope.shows(*item);
        };
}

void CListPane::followOutline(OutlineModel& outline)
{
    const auto refilter = [this] {
        if (mRows && !mScope.wholeList())
            mRows->refilter();
    };
    connect(&outline, &QAbstractItemModel::rowsInserted, this, refilter);
    connect(&outline, &QAbstractItemModel::rowsRemoved, this, refilter);
    connect(&outline, &QAbstractItemModel::rowsMoved, this, refilter);
    connect(&outline, &QAbstractItemModel::modelReset, this, refilter);
    connect(&outline, &QAbstractItemModel::layoutChanged, this, refilter);
}

void CListPane::showFolder(const ItemNode* node)
{
    if (node && node->theType() != mTraits.elemType)
        return;
    const SFolderScope scope = SFolderScope::Of(node);
    if (scope == mScope)
        return;
    mScope = scope;
    if (mRows)
        mRows->refilter();
}

CListPane::~CListPane()
{
    // The element lookup is the subclass's, which is gone by now.
    if (mRows)
        mRows->shows = nullptr;
    DeleteOnceDelivered(mView);
}

void CListPane::RegisterDefaults(const SListPaneTraits& traits)
{
    CUserDefaults& defaults = CUserDefaults::Standard();
    if (traits.columnsAddedKey) {
        const QString marker = QString::fromLatin1(traits.columnsAddedKey);
        // The saved columns of an older layout are dropped once.
        if (!defaults.Value(marker).isValid()) {
            defaults.RemoveValue(ColumnsKey(traits));
            defaults.SetValue(marker, true);
        }
    }
    QVariantMap descriptor;
    descriptor.insert(QStringLiteral("key"), QString::fromLatin1(traits.defaultSortKey));
    descriptor.insert(QStringLiteral("ascending"), true);
    defaults.RegisterDefaults({ { QString::fromLatin1(traits.sortDefaultsKey), QVariantList { descriptor } } });
}

void CListPane::_BuildView()
{
    mView = new QWidget;
    mView->setObjectName(QString::fromLatin1(mTraits.listViewName).replace(QStringLiteral("ListView"), QStringLiteral("Pane")));

    mSearchField = MakeSearchField(mView, QStringLiteral("Search"));
    QObject::connect(mSearchField, &QLineEdit::textChanged, this,
        [this](const QString& text) { mProxy->setFilterFixedString(text); });

    mTable = new CPaneTableView(*this, mView);
    mTable->setObjectName(QString::fromLatin1(mTraits.listViewName));
    mTable->setAccessibleName(QString::fromLatin1(mTraits.elemTypeWord) + QStringLiteral(" list"));
    mTable->setModel(mProxy);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->verticalHeader()->hide();
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->horizontalHeader()->setDefaultSectionSize(140);
    mTable->setColumnWidth(0, 190);
    mTable->horizontalHeader()->setSectionsMovable(true);
    mTable->setDragEnabled(true);
    mTable->setDragDropMode(QAbstractItemView::DragDrop);
    mTable->setAlternatingRowColors(true);
    mTable->setWordWrap(false);
    PointSortArrowsAsTheRowsRun(mTable->horizontalHeader());
    QObject::connect(mTable, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        editFromList(index);
    });
    const auto followSelection = [this] {
        const bool any = !selectedObjects().empty();
        for (QPushButton* button : { mDelButton, mDupButton, mExecuteButton })
            if (button)
                button->setEnabled(any);
        if (mEditButton)
            mEditButton->setEnabled(any && WindowExists(mTraits.editor));
        _SelectionChanged();
        NotifyChanged("selectedObjects");
    };
    QObject::connect(mTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, followSelection);
    // A reload (a switched database) ends the selection without telling it as a change.
    QObject::connect(mProxy, &QAbstractItemModel::modelReset, this, followSelection);
    mTable->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(mTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        _ShowContextMenu(pos);
    });
    // The Edit menu's Duplicate and Delete, from anywhere in the pane: the buttons' own commands.
    InstallEditCommands(*mView, *this,
        { { EEditCommand::kDuplicate, [this] { return validateMenuItem(); }, [this] { dupItem(); } },
            { EEditCommand::kDelete, [this] { return validateMenuItem(); },
                [this] { deleteSelection(); } } });
    // The keyboard's ways to the commands.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, mTable, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(deleteKey, &QShortcut::activated, this, [this] { deleteSelection(); });
    auto* backspace = new QShortcut(QKeySequence(Qt::Key_Backspace), mTable, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(backspace, &QShortcut::activated, this, [this] { deleteSelection(); });
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), mTable, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(enter, &QShortcut::activated, this, [this] { editSelection(); });

    // The column menu: one item per column, titled with its identifier.
    mHeaderMenu = MakeDelivered<QMenu>();
    mHeaderMenu->setObjectName(QStringLiteral("tableHeaderMenu"));
    for (const SPaneColumn& column : mTraits.columns) {
        QAction* item = mHeaderMenu->addAction(EscapeMenuTitle(QString::fromUtf8(column.identifier)));
        item->setData(QString::fromUtf8(column.identifier));
        item->setCheckable(true);
        QObject::connect(item, &QAction::triggered, this, [this, item] { adjustMenus(item); });
    }
    QHeaderView* header = mTable->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(header, &QWidget::customContextMenuRequested, this,
        [this, header](const QPoint& pos) { mHeaderMenu->exec(header->mapToGlobal(pos)); });
    _RestoreColumns();
    _RestoreSort();
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, this,
        [this](int column, Qt::SortOrder order) { _SaveSort(column, order == Qt::AscendingOrder); });

    const auto button = [this](const char* name, const QString& title, const QString& spoken) {
        auto* b = new QPushButton(title, mView);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(spoken);
        return b;
    };
    const QString word = QString::fromLatin1(mTraits.elemTypeWord);
    mNewButton = button("newButton", QStringLiteral("New..."), QStringLiteral("New ") + word);
    mEditButton = button("editButton", QStringLiteral("Edit..."), QStringLiteral("Edit ") + word);
    mDupButton = button("dupButton", QStringLiteral("Duplicate"), QStringLiteral("Duplicate ") + word);
    mDelButton = button("delButton", QStringLiteral("Delete..."), QStringLiteral("Delete ") + word);
    for (QPushButton* b : { mEditButton, mDupButton, mDelButton })
        b->setEnabled(false);
    mNewButton->setEnabled(WindowExists(mTraits.editor));
    QObject::connect(mNewButton, &QPushButton::clicked, this, [this] { newItem(); });
    QObject::connect(mEditButton, &QPushButton::clicked, this, [this] { editSelection(); });
    QObject::connect(mDupButton, &QPushButton::clicked, this, [this] { dupItem(); });
    QObject::connect(mDelButton, &QPushButton::clicked, this, [this] { deleteSelection(); });
    if (const char* title = _ExecuteButtonTitle()) {
        mExecuteButton = button("executeButton", QString::fromLatin1(title),
            QString::fromLatin1(title) + QStringLiteral(" of the selected ") + word);
        mExecuteButton->setEnabled(false);
        QObject::connect(mExecuteButton, &QPushButton::clicked, this, [this] { _ExecuteSelection(); });
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mNewButton);
    buttons->addWidget(mEditButton);
    buttons->addWidget(mDupButton);
    if (mExecuteButton)
        buttons->addWidget(mExecuteButton);
    buttons->addStretch(1);
    buttons->addWidget(mDelButton);
    auto* layout = new QVBoxLayout(mView);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(mSearchField);
    layout->addWidget(mTable, 1);
    _AddDetailViews(mView);
    layout->addLayout(buttons);
    QWidget::setTabOrder(mSearchField, mTable);
}

void CListPane::releaseAll()
{
    if (mReleased)
        return;
    mReleased = true;
    mHeaderMenu.reset();
    if (mView) {
        mView->hide();
        mView->deleteLater();
    }
    mView = nullptr;
    mTable = nullptr;
}

void CListPane::rearrangeObjects()
{
    mProxy->invalidate();
}

void CListPane::selectItem(const ItemNode* item)
{
    if (!item || !item->leaf() || item->theType() != mTraits.elemType || !mTable)
        return;
    const int row = _SourceRowOf(item->elemId());
    if (row < 0)
        return;
    const QModelIndex index = mProxy->mapFromSource(mList.index(row, 0));
    if (!index.isValid())
        return;
    mTable->selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mTable->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    mTable->scrollTo(index);
}

std::vector<ItemNode*> CListPane::selectedObjects() const
{
    std::vector<ItemNode*> items;
    if (!mTable)
        return items;
    std::set<int> rows;
    for (const QModelIndex& index : mTable->selectionModel()->selectedRows())
        rows.insert(index.row());
    for (int row : rows)
        if (ItemNode* item = _ItemAtSourceRow(mProxy->mapToSource(mProxy->index(row, 0)).row()))
            items.push_back(item);
    return items;
}

void CListPane::setSelectedElemIds(const std::vector<std::uint64_t>& ids)
{
    if (!mTable)
        return;
    QItemSelection selection;
    for (std::uint64_t id : ids) {
        const int row = _SourceRowOf(id);
        if (row < 0)
            continue;
        const QModelIndex index = mProxy->mapFromSource(mList.index(row, 0));
        if (index.isValid())
            selection.select(index, index);
    }
    mTable->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

ItemNode* CListPane::_FirstSelected() const
{
    const std::vector<ItemNode*> items = selectedObjects();
    return items.empty() ? nullptr : items.front();
}

void CListPane::editSelection()
{
    try {
        for (ItemNode* item : selectedObjects())
            _OpenEditor(*item);
    } catch (...) {
        LogCurrentException(CCString(mTraits.editContext));
    }
}

void CListPane::editFromList(const QModelIndex& clicked)
{
    // The enable check box's column would take its own clicks; our tables
    // have none, and their first column is the name, which opens the editor.
    if (!clicked.isValid())
        return;
    editSelection();
}

void CListPane::dupItem()
{
    try {
        std::vector<std::uint64_t> ids;
        for (ItemNode* item : selectedObjects())
            ids.push_back(item->elemId());
        // Each request waits for the server, which may change the list meanwhile.
        for (std::uint64_t id : ids)
            _Duplicate(id);
    } catch (...) {
        LogCurrentException(CCString(mTraits.dupContext));
    }
}

void CListPane::deleteSelection()
{
    try {
        std::vector<std::uint64_t> ids;
        for (ItemNode* item : selectedObjects())
            ids.push_back(item->elemId());
        if (ids.empty())
            return;
        QPointer<CListPane> self(this);
        auto* sheet = new DependencyDialogController(std::move(ids), CCString(mTraits.dependencyRequest),
            CCString(mTraits.elemTypeWord), [self](bool confirmed, const std::vector<std::uint64_t>& listed) {
                if (self)
                    self->shouldDelete(confirmed, listed);
            });
        sheet->runDeleteSheetForWindow(mView ? mView->window() : nullptr);
    } catch (...) {
        LogCurrentException(CCString(mTraits.deleteContext));
    }
}

void CListPane::shouldDelete(bool confirmed, const std::vector<std::uint64_t>& ids)
{
    if (!confirmed)
        return;
    try {
        // What the sheet listed, not what is selected now; an element that
        // went meanwhile is not asked for again.
        for (std::uint64_t id : ids)
            if (ElementStillExists(mTraits.elemType, id))
                _Delete(id);
    } catch (...) {
        LogCurrentException(CCString("endDeleteConfirmSheet"));
    }
}

void CListPane::adjustMenus(QAction* item)
{
    if (!item || !mTable)
        return;
    const QString identifier = item->data().toString();
    for (std::size_t i = 0; i < mTraits.columns.size(); ++i) {
        if (identifier != QString::fromUtf8(mTraits.columns[i].identifier))
            continue;
        const int column = static_cast<int>(i);
        const bool shown = mTable->isColumnHidden(column);
        mTable->setColumnHidden(column, !shown);
        item->setChecked(shown);
    }
    _SaveColumns();
}

bool CListPane::isColumnShown(const QString& identifier) const
{
    for (std::size_t i = 0; i < mTraits.columns.size(); ++i)
        if (identifier == QString::fromUtf8(mTraits.columns[i].identifier))
            return mTable && !mTable->isColumnHidden(static_cast<int>(i));
    return false;
}

void CListPane::_RestoreColumns()
{
    const QStringList hidden = CUserDefaults::Standard().Value(ColumnsKey(mTraits)).toStringList();
    for (std::size_t i = 0; i < mTraits.columns.size(); ++i) {
        const QString identifier = QString::fromUtf8(mTraits.columns[i].identifier);
        // The name column always shows.
        const bool hide = i > 0 && hidden.contains(identifier);
        mTable->setColumnHidden(static_cast<int>(i), hide);
        mHeaderMenu->actions().at(static_cast<int>(i))->setChecked(!hide);
    }
}

void CListPane::_SaveColumns()
{
    QStringList hidden;
    for (std::size_t i = 0; i < mTraits.columns.size(); ++i)
        if (mTable->isColumnHidden(static_cast<int>(i)))
            hidden << QString::fromUtf8(mTraits.columns[i].identifier);
    CUserDefaults::Standard().SetValue(ColumnsKey(mTraits), hidden);
}

void CListPane::_RestoreSort()
{
    int column = 0;
    bool ascending = true;
    const QVariantList descriptors
        = CUserDefaults::Standard().Value(QString::fromLatin1(mTraits.sortDefaultsKey)).toList();
    if (!descriptors.isEmpty()) {
        const QVariantMap first = descriptors.front().toMap();
        const QString key = first.value(QStringLiteral("key")).toString();
        for (std::size_t i = 0; i < mTraits.columns.size(); ++i)
            if (key == QString::fromLatin1(mTraits.columns[i].sortKey))
                column = static_cast<int>(i);
        ascending = first.value(QStringLiteral("ascending"), true).toBool();
    }
    const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    mTable->horizontalHeader()->setSortIndicator(column, order);
    mTable->setSortingEnabled(true);
    mProxy->sort(column, order);
}

void CListPane::_SaveSort(int column, bool ascending)
{
    if (column < 0 || column >= static_cast<int>(mTraits.columns.size()))
        return;
    QVariantMap descriptor;
    descriptor.insert(QStringLiteral("key"), QString::fromLatin1(mTraits.columns[static_cast<std::size_t>(column)].sortKey));
    descriptor.insert(QStringLiteral("ascending"), ascending);
    CUserDefaults::Standard().SetValue(QString::fromLatin1(mTraits.sortDefaultsKey), QVariantList { descriptor });
}

QAction* CListPane::_AddMenuItem(QMenu& menu, const QString& title, void (CListPane::*action)())
{
    QAction* item = menu.addAction(EscapeMenuTitle(title));
    QObject::connect(item, &QAction::triggered, this, [this, action] { (this->*action)(); });
    return item;
}

std::unique_ptr<QMenu> CListPane::contextualMenu()
{
    ItemNode* first = _FirstSelected();
    if (!first)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    _AddToggleItems(*menu, *first);
    menu->addSeparator();
    _AddMenuItem(*menu, QStringLiteral("Copy ID (%1)").arg(first->elemId()), &CListPane::copyId);
    _AddMenuItem(*menu, QStringLiteral("Copy Python Reference"), &CListPane::copyPythonReference);
    if (mTraits.appleScriptKind)
        _AddMenuItem(*menu, QStringLiteral("Copy AppleScript Reference"), &CListPane::copyAppleScriptReference);
    return menu;
}

void CListPane::_ShowContextMenu(const QPoint& pos)
{
    const QModelIndex index = mTable->indexAt(pos);
    if (index.isValid() && !mTable->selectionModel()->isRowSelected(index.row(), QModelIndex()))
        mTable->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (std::unique_ptr<QMenu> menu = contextualMenu())
        menu->exec(mTable->viewport()->mapToGlobal(pos));
}

bool CListPane::validateMenuItem() const
{
    return !selectedObjects().empty();
}

void CListPane::_Copy(const CCString& text)
{
    QGuiApplication::clipboard()->setText(ToQString(text));
}

void CListPane::copyId()
{
    if (ItemNode* first = _FirstSelected())
        _Copy(CCString(static_cast<unsigned long long>(first->elemId())));
}

void CListPane::copyPythonReference()
{
    if (ItemNode* first = _FirstSelected())
        _Copy(CCString("orvane.") + CCString(mTraits.pythonList) + CCString("[")
            + CCString(static_cast<unsigned long long>(first->elemId())) + CCString("] # ")
            + QuotedScriptName(first->name()));
}

void CListPane::copyAppleScriptReference()
{
    ItemNode* first = _FirstSelected();
    if (first && mTraits.appleScriptKind)
        _Copy(CCString(mTraits.appleScriptKind) + CCString(" named ") + QuotedScriptName(first->name()));
}

void CListPane::showDependencies()
{
    ItemNode* first = _FirstSelected();
    if (!first || !mTraits.showDependencies)
        return;
    DependencyDialogController::openWindowForItem(
        first->elemId(), first->name(), CCString(mTraits.elemTypeWord), CCString(mTraits.dependencyRequest));
}

QMimeData* CListPane::writeRowsToPasteboard(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    std::vector<CCString> names;
    for (int row : rows)
        if (ItemNode* item = _ItemAtSourceRow(mProxy->mapToSource(mProxy->index(row, 0)).row()))
            names.push_back(item->name());
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mTraits.dragType), ElementDragData(names));
    return data;
}

// ---- triggers and schedules ----------------------------------------------------------------

const SListPaneTraits& TriggerActionViewController::Traits()
{
    static const SListPaneTraits traits {
        kElemType_Trigger,
        "triggerActionListView",
        "TriggerActionListTable",
        "triggerActionSortDescArray",
        "name",
        nullptr,
        "GetEventTriggerListDependencies",
        "trigger",
        "triggers",
        "trigger action",
        kTriggerDragType,
        true,
        { { "Name", "name" }, { "Type", "triggerType" }, { "Condition", "conditionDescription" },
            { "Actions", "actionDescription" }, { "Notes", "description" } },
        "delTriggerAction",
        "dupTriggerAction",
        "editTriggerAction",
        "newTriggerAction",
        EWindow::kTriggerDialog,
    };
    return traits;
}

void TriggerActionViewController::registerDefaultPrefs()
{
    RegisterDefaults(Traits());
}

TriggerActionViewController::TriggerActionViewController(TriggerActionList& list)
    : CListPane(Traits(), list, new TDragProxy<CPaneSortProxy>([&list](int row) -> ItemNode* {
        return list.objectInElemArrayAtIndex(static_cast<std::size_t>(row));
    }))
    , mList(list)
{
    _BuildView();
    QObject::connect(&list, &QAbstractItemModel::dataChanged, this, [this] { _SelectionChanged(); });
}

void TriggerActionViewController::_AddDetailViews(QWidget* view)
{
    mDetails = AddEventDetails(view, *this, "Trigger", [this](int tag) { textFieldClicked(tag); });
}

void TriggerActionViewController::_SelectionChanged()
{
    const std::vector<ItemNode*> items = selectedObjects();
    if (items.size() != 1) {
        ShowEventDetails(mDetails, {});
        return;
    }
    const TriggerAction& trigger = *As<TriggerAction>(items.front());
    ShowEventDetails(mDetails,
        { trigger.triggerTypeVerbose(), trigger.conditionDescription(), trigger.actionDescription() });
}

ItemNode* TriggerActionViewController::_ItemAtSourceRow(int row) const
{
    return row < 0 ? nullptr : mList.objectInElemArrayAtIndex(static_cast<std::size_t>(row));
}

int TriggerActionViewController::_SourceRowOf(std::uint64_t id) const
{
    return static_cast<int>(mList.indexOfElemId(id));
}

void TriggerActionViewController::newItem()
{
    try {
        OpenNewTriggerDialog();
    } catch (...) {
        LogCurrentException(CCString(Traits().newContext));
    }
}

void TriggerActionViewController::_OpenEditor(ItemNode& item)
{
    OpenEditTriggerDialog(item.elemId(), 0);
}

void TriggerActionViewController::editSelectionUsingTab(int tab)
{
    try {
        for (ItemNode* item : selectedObjects())
            OpenEditTriggerDialog(item->elemId(), tab);
    } catch (...) {
        LogCurrentException(CCString(Traits().editContext));
    }
}

void TriggerActionViewController::textFieldClicked(int tag)
{
    if (selectedObjects().size() == 1)
        editSelectionUsingTab(tag);
}

void TriggerActionViewController::_Duplicate(std::uint64_t id)
{
    DuplicateTrigger(id);
}

void TriggerActionViewController::_Delete(std::uint64_t id)
{
    CDatabaseClient::GetCurrent()->DeleteTrigger(id, false);
}

void TriggerActionViewController::_Execute(bool ignoreConditionals)
{
    try {
        for (ItemNode* item : selectedObjects())
            CAppCore::SendCommand("ExecuteEventTrigger", ExecutePayload(item->elemId(), ignoreConditionals), false,
                kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString("executeAction"));
    }
}

void TriggerActionViewController::executeActionWithoutConditions()
{
    _Execute(true);
}

void TriggerActionViewController::executeActionWithConditions()
{
    _Execute(false);
}

void TriggerActionViewController::toggleEnabled()
{
    if (ItemNode* first = _FirstSelected())
        As<TriggerAction>(first)->setTriggerEnabled(!As<TriggerAction>(first)->triggerEnabled());
}

void TriggerActionViewController::toggleSupressLogging()
{
    if (ItemNode* first = _FirstSelected())
        As<TriggerAction>(first)->setSupressLogging(!As<TriggerAction>(first)->supressLogging());
}

void TriggerActionViewController::_AddToggleItems(QMenu& menu, ItemNode& first)
{
    TriggerAction& trigger = *As<TriggerAction>(&first);
    _AddPaneItem(menu, Localized(trigger.triggerEnabled() ? "Disable Event" : "Enable Event"),
        &TriggerActionViewController::toggleEnabled);
    _AddPaneItem(menu, Localized(trigger.supressLogging() ? "Show in Event Log" : "Hide in Event Log"),
        &TriggerActionViewController::toggleSupressLogging);
    _AddMenuItem(menu, Localized("Show Dependencies"), &CListPane::showDependencies);
}

// ---- schedules -----------------------------------------------------------------------------

const SListPaneTraits& TimeDateActionViewController::Traits()
{
    static const SListPaneTraits traits {
        kElemType_Schedule,
        "timeDateActionListView",
        "TimeDateActionListTable",
        "timeDateActionSortDescArray",
        "nextTrigger",
        nullptr,
        "GetEventScheduleListDependencies",
        "schedule",
        "schedules",
        "time date action",
        kTimeDateDragType,
        true,
        { { "Name", "name" }, { "Time/Date", "description" }, { "Next Trigger", "nextTrigger" },
            { "Condition", "conditionDescription" }, { "Actions", "actionDescription" },
            { "Notes", "descriptionVerbose" } },
        "delTimeDateAction",
        "dupTimeDateAction",
        "editTimeDateAction",
        "newTimeDateAction",
        EWindow::kScheduleDialog,
    };
    return traits;
}

void TimeDateActionViewController::registerDefaultPrefs()
{
    RegisterDefaults(Traits());
}

TimeDateActionViewController::TimeDateActionViewController(TimeDateActionsList& list)
    : CListPane(Traits(), list, new TDragProxy<TimeDateSortProxy>(list))
    , mList(list)
{
    _BuildView();
    // The two time columns draw their two texts side by side.
    const auto valueOf = [this](int column) {
        return [this, column](const QModelIndex& index) -> const DualTextObject* {
            const auto* schedule = static_cast<const TimeDateAction*>(
                _ItemAtSourceRow(arrangedObjects().mapToSource(index).row()));
            if (!schedule)
                return nullptr;
            return column == TimeDateActionsList::kColRule ? schedule->description() : schedule->nextTrigger();
        };
    };
    listView()->setItemDelegateForColumn(TimeDateActionsList::kColRule,
        new MyNSDualTextFieldCell(valueOf(TimeDateActionsList::kColRule), listView()));
    listView()->setItemDelegateForColumn(TimeDateActionsList::kColNextTrigger,
        new MyNSDualTextFieldCell(valueOf(TimeDateActionsList::kColNextTrigger), listView()));
    QObject::connect(&list, &QAbstractItemModel::dataChanged, this, [this] { _SelectionChanged(); });
}

void TimeDateActionViewController::_AddDetailViews(QWidget* view)
{
    mDetails = AddEventDetails(view, *this, "Time/Date", [this](int tag) { textFieldClicked(tag); });
}

void TimeDateActionViewController::_SelectionChanged()
{
    const std::vector<ItemNode*> items = selectedObjects();
    if (items.size() != 1) {
        ShowEventDetails(mDetails, {});
        return;
    }
    const TimeDateAction& schedule = *As<TimeDateAction>(items.front());
    ShowEventDetails(mDetails,
        { schedule.descriptionVerbose(), schedule.conditionDescription(), schedule.actionDescription() });
}

ItemNode* TimeDateActionViewController::_ItemAtSourceRow(int row) const
{
    return row < 0 ? nullptr : mList.objectInElemArrayAtIndex(static_cast<std::size_t>(row));
}

int TimeDateActionViewController::_SourceRowOf(std::uint64_t id) const
{
    return static_cast<int>(mList.indexOfElemId(id));
}

void TimeDateActionViewController::newItem()
{
    try {
        OpenNewScheduleDialog();
    } catch (...) {
        LogCurrentException(CCString(Traits().newContext));
    }
}

void TimeDateActionViewController::_OpenEditor(ItemNode& item)
{
    OpenEditScheduleDialog(item.elemId(), 0);
}

void TimeDateActionViewController::editSelectionUsingTab(int tab)
{
    try {
        for (ItemNode* item : selectedObjects())
            OpenEditScheduleDialog(item->elemId(), tab);
    } catch (...) {
        LogCurrentException(CCString(Traits().editContext));
    }
}

void TimeDateActionViewController::textFieldClicked(int tag)
{
    if (selectedObjects().size() == 1)
        editSelectionUsingTab(tag);
}

void TimeDateActionViewController::_Duplicate(std::uint64_t id)
{
    DuplicateSchedule(id);
}

void TimeDateActionViewController::_Delete(std::uint64_t id)
{
    CDatabaseClient::GetCurrent()->DeleteSchedule(id, false);
}

void TimeDateActionViewController::_Execute(bool ignoreConditionals)
{
    try {
        for (ItemNode* item : selectedObjects())
            CAppCore::SendCommand("ExecuteEventSchedule", ExecutePayload(item->elemId(), ignoreConditionals), false,
                kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString("executeAction"));
    }
}

void TimeDateActionViewController::executeActionWithoutConditions()
{
    _Execute(true);
}

void TimeDateActionViewController::executeActionWithConditions()
{
    _Execute(false);
}

void TimeDateActionViewController::toggleEnabled()
{
    if (ItemNode* first = _FirstSelected())
        As<TimeDateAction>(first)->setTriggerEnabled(!As<TimeDateAction>(first)->triggerEnabled());
}

void TimeDateActionViewController::toggleSupressLogging()
{
    if (ItemNode* first = _FirstSelected())
        As<TimeDateAction>(first)->setSupressLogging(!As<TimeDateAction>(first)->supressLogging());
}

void TimeDateActionViewController::_AddToggleItems(QMenu& menu, ItemNode& first)
{
    TimeDateAction& schedule = *As<TimeDateAction>(&first);
    _AddPaneItem(menu, Localized(schedule.triggerEnabled() ? "Disable Event" : "Enable Event"),
        &TimeDateActionViewController::toggleEnabled);
    _AddPaneItem(menu, Localized(schedule.supressLogging() ? "Show in Event Log" : "Hide in Event Log"),
        &TimeDateActionViewController::toggleSupressLogging);
    _AddMenuItem(menu, Localized("Show Dependencies"), &CListPane::showDependencies);
}

// ---- action groups -------------------------------------------------------------------------

const SListPaneTraits& ActionGroupViewController::Traits()
{
    static const SListPaneTraits traits {
        kElemType_ActionGroup,
        "actionGroupListView",
        "ActionGroupListTable",
        "actionGroupSortDescArray",
        "name",
        "newAGColsAdded",
        "GetActionGroupListDependencies",
        "action group",
        "actionGroups",
        "action group",
        kActionGroupDragType,
        true,
        { { "Name", "name" }, { "Notes", "description" }, { "Actions", "stepsText" } },
        "delActionGroup",
        "dupActionGroup",
        "editActionGroup",
        "newActionGroup",
        EWindow::kActionGroupDialog,
    };
    return traits;
}

void ActionGroupViewController::registerDefaultPrefs()
{
    RegisterDefaults(Traits());
}

ActionGroupViewController::ActionGroupViewController(ActionGroupList& list)
    : CListPane(Traits(), list, new TDragProxy<CPaneSortProxy>([&list](int row) -> ItemNode* {
        return list.objectInElemArrayAtIndex(static_cast<std::size_t>(row));
    }))
    , mList(list)
{
    _BuildView();
    // A group's steps change with the server's replace.
    QObject::connect(&list, &QAbstractItemModel::dataChanged, this, [this] { _SelectionChanged(); });
}

void ActionGroupViewController::_AddDetailViews(QWidget* view)
{
    mStepList = new QListWidget(view);
    mStepList->setObjectName(QStringLiteral("actionStepListView"));
    mStepList->setAccessibleName(QStringLiteral("Actions of the action group"));
    mStepList->setMaximumHeight(120);
    QObject::connect(mStepList, &QListWidget::itemActivated, this,
        [this](QListWidgetItem* item) { editActionStep(mStepList->row(item)); });
    view->layout()->addWidget(mStepList);
}

void ActionGroupViewController::_SelectionChanged()
{
    if (!mStepList)
        return;
    mStepList->clear();
    const std::vector<ItemNode*> items = selectedObjects();
    if (items.size() != 1)
        return;
    for (const auto& step : As<ActionGroup>(items.front())->stepsArray())
        mStepList->addItem(ToQString(step->description()));
}

ItemNode* ActionGroupViewController::_ItemAtSourceRow(int row) const
{
    return row < 0 ? nullptr : mList.objectInElemArrayAtIndex(static_cast<std::size_t>(row));
}

int ActionGroupViewController::_SourceRowOf(std::uint64_t id) const
{
    return static_cast<int>(mList.indexOfElemId(id));
}

void ActionGroupViewController::newItem()
{
    try {
        OpenNewActionGroupDialog();
    } catch (...) {
        LogCurrentException(CCString(Traits().newContext));
    }
}

void ActionGroupViewController::_OpenEditor(ItemNode& item)
{
    OpenEditActionGroupDialog(item.elemId(), false, -1);
}

void ActionGroupViewController::editActionStep(int stepIndex)
{
    try {
        const std::vector<ItemNode*> items = selectedObjects();
        if (items.size() != 1)
            return;
        OpenEditActionGroupDialog(items.back()->elemId(), false, stepIndex);
    } catch (...) {
        LogCurrentException(CCString("editActionStep"));
    }
}

void ActionGroupViewController::_Duplicate(std::uint64_t id)
{
    DuplicateActionGroup(id);
}

void ActionGroupViewController::_Delete(std::uint64_t id)
{
    CDatabaseClient::GetCurrent()->DeleteActionGroup(id, false);
}

void ActionGroupViewController::executeGroup()
{
    try {
        for (ItemNode* item : selectedObjects())
            CAppCore::SendCommand(
                "ExecuteActionGroup", CElemID(item->elemId()).ToXmlContainer(), false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString("executeGroup"));
    }
}

void ActionGroupViewController::toggleRemoteDisplay()
{
    if (ItemNode* first = _FirstSelected())
        first->setRemoteDisplay(!first->remoteDisplay());
}

void ActionGroupViewController::_AddToggleItems(QMenu& menu, ItemNode& first)
{
    _AddPaneItem(menu, Localized(first.remoteDisplay() ? "Disable Remote Display" : "Enable Remote Display"),
        &ActionGroupViewController::toggleRemoteDisplay);
    _AddMenuItem(menu, Localized("Show Dependencies"), &CListPane::showDependencies);
}

// ---- control pages -------------------------------------------------------------------------

const SListPaneTraits& ControlPageViewController::Traits()
{
    static const SListPaneTraits traits {
        kElemType_ControlPage,
        "controlPageListView",
        "ControlPageListTable",
        "controlPageSortDescArray",
        "name",
        "newCPColsAdded",
        "GetControlPageListDependencies",
        "control page",
        "controlPages",
        nullptr,
        kControlPageDragType,
        false,
        { { "Name", "name" }, { "Notes", "description" } },
        "delControlPage",
        "dupControlPage",
        "editControlPage",
        "newControlPage",
        EWindow::kControlPageEditor,
    };
    return traits;
}

void ControlPageViewController::registerDefaultPrefs()
{
    RegisterDefaults(Traits());
}

ControlPageViewController::ControlPageViewController(ControlPageList& list)
    : CListPane(Traits(), list, new TDragProxy<CPaneSortProxy>([&list](int row) -> ItemNode* {
        return list.objectInElemArrayAtIndex(static_cast<std::size_t>(row));
    }))
    , mList(list)
{
    _BuildView();
    listView()->setAcceptDrops(true);
    listView()->viewport()->setAcceptDrops(true);
}

ItemNode* ControlPageViewController::_ItemAtSourceRow(int row) const
{
    return row < 0 ? nullptr : mList.objectInElemArrayAtIndex(static_cast<std::size_t>(row));
}

int ControlPageViewController::_SourceRowOf(std::uint64_t id) const
{
    return static_cast<int>(mList.indexOfElemId(id));
}

void ControlPageViewController::newItem()
{
    try {
        OpenNewControlPageEditor();
    } catch (...) {
        LogCurrentException(CCString(Traits().newContext));
    }
}

void ControlPageViewController::_OpenEditor(ItemNode& item)
{
    OpenControlPageEditor(item.elemId());
}

void ControlPageViewController::_Duplicate(std::uint64_t id)
{
    DuplicateControlPage(id);
}

void ControlPageViewController::_Delete(std::uint64_t id)
{
    CDatabaseClient::GetCurrent()->DeleteControlPage(id, false);
}

void ControlPageViewController::toggleRemoteDisplay()
{
    if (ItemNode* first = _FirstSelected())
        first->setRemoteDisplay(!first->remoteDisplay());
}

void ControlPageViewController::openControlPageURL()
{
    try {
        for (ItemNode* item : selectedObjects()) {
            // The name is one path segment of the address.
            const QByteArray segment = QUrl::toPercentEncoding(ToQString(item->name()));
            CClientMgr::OpenServerWebPage(
                CAppCore::GetString("WebControlPageNameURL") + CCString(segment.toStdString()));
        }
    } catch (...) {
        LogCurrentException(CCString("openControlPageURL"));
    }
}

void ControlPageViewController::_AddToggleItems(QMenu& menu, ItemNode& first)
{
    _AddPaneItem(menu, Localized(first.remoteDisplay() ? "Disable Remote Display" : "Enable Remote Display"),
        &ControlPageViewController::toggleRemoteDisplay);
    _AddPaneItem(menu, Localized("Show in Browser"), &ControlPageViewController::showInBrowser);
}

QMimeData* ControlPageViewController::writeRowsToPasteboard(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    std::vector<CCString> names;
    for (int row : rows)
        if (ItemNode* item = _ItemAtSourceRow(arrangedObjects().mapToSource(arrangedObjects().index(row, 0)).row()))
            names.push_back(item->name());
    return ControlPageDragMimeData(names, ControlPageListText(names));
}

bool ControlPageViewController::_DragEntered(const QMimeData* data, bool)
{
    return AcceptsControlPageDrop(data);
}

bool ControlPageViewController::_Drop(const QMimeData* data, bool)
{
    CAppEdge* edge = CAppEdge::GetInstance();
    const std::uint64_t folder = edge ? edge->GetSelectedFolderIdForType(kElemType_ControlPage) : 0;
    return PerformControlPageDrop(data, folder);
}
