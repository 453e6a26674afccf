#include "ui/shell/DevicePane.h"

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/MultiIODevice.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SprinklerDevice.h"
#include "model/elements/ThermostatDevice.h"
#include "platform/Desktop.h"
#include "platform/StringBridge.h"
#include "plugins/PluginLists.h"
#include "plugins/PluginModel.h"
#include "plugins/PluginModels.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/ItemNode.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/StatusCell.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/EditCommands.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/Menus.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/SortArrows.h"
#include "ui/kit/UserDefaults.h"
#include "ui/shell/DeviceDetailView.h"
#include "ui/shell/WindowOpeners.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

constexpr double kMinTableHeight = 180;
constexpr double kMinControlsHeight = 155;
constexpr int kTileWidth = 225;
constexpr int kRowsBoxWidth = 325;

// The column identifiers, as the sort order names them.
const char* const kColumnIds[DeviceList::kColumnCount]
    = { "name", "status", "address", "type", "protocol", "description", "lastChanged" };

template <typename F> void Guarded(const char* context, F&& work)
{
    try {
        work();
    } catch (...) {
        LogCaughtException(CCString(context));
    }
}

QString ScriptSafe(const CCString& text)
{
    return ToQString(QuoteForScript(text));
}

bool AllowOnState(const DeviceElem& d)
{
    return d.attrs().allowOnStateChange;
}
bool AllowBrightness(const DeviceElem& d)
{
    return d.attrs().allowBrightnessChange;
}
bool StatusRequests(const DeviceElem& d)
{
    return d.attrs().supportsStatusRequest;
}
bool SettingTemp(const DeviceElem& d)
{
    return d.attrs().supportsSettingTemp;
}
bool Sprinkler(const DeviceElem& d)
{
    return d.attrs().supportsSprinkler;
}
bool IOOutputs(const DeviceElem& d)
{
    return d.attrs().supportsIOOutputCommands;
}
bool EnergyMeter(const DeviceElem& d)
{
    return d.attrs().supportsEnergyMeter;
}

CElemID Ref(const DeviceElem& d)
{
    return CElemID(d.elemId());
}

std::uint32_t AllDeviceSelection()
{
    return static_cast<std::uint32_t>(CUserDefaults::Standard().IntegerValue(
        QString::fromLatin1(DeviceViewController::kAllDeviceSelectionKey)));
}

} // namespace

// ---- pure helpers ----------------------------------------------------------------------------

SDeviceSplit RestoreDeviceSplit(SDeviceSplit saved, double height, double divider)
{
    double t = saved.table;
    double b = saved.controls;
    if (t < kMinTableHeight) {
        b -= kMinTableHeight - t;
        t = kMinTableHeight;
    } else if (b < kMinControlsHeight) {
        t -= kMinControlsHeight - b;
        b = kMinControlsHeight;
    }
    if (t > height - kMinControlsHeight - divider) {
        t = height - kMinControlsHeight - divider;
        b = kMinControlsHeight;
    }
    if (b > height - kMinTableHeight - divider) {
        b = height - kMinTableHeight - divider;
        t = kMinTableHeight;
    }
    return { t, b };
}

SDeviceSplit ResizeDeviceSplit(SDeviceSplit heights, double height, double divider)
{
    const double change = height - (heights.table + heights.controls + divider);
    if (change == 0)
        return heights;
    if (change > 0 || heights.table + change >= kMinTableHeight)
        return { heights.table + change, heights.controls };
    return { kMinTableHeight, height - kMinTableHeight - divider };
}

QString PythonDeviceReference(std::uint64_t id, const CCString& name)
{
    return QStringLiteral("orvane.devices[%1] # \"%2\"").arg(id).arg(ScriptSafe(name));
}

QString PythonStateReference(std::uint64_t id, const CCString& stateId, const CCString& deviceName)
{
    const QString state = ScriptSafe(stateId);
    return QStringLiteral("orvane.devices[%1].states[\"%2\"] # State \"%3\" of \"%4\"")
        .arg(id)
        .arg(state, state, ScriptSafe(deviceName));
}

QString AppleScriptDeviceReference(const CCString& name)
{
    return QStringLiteral("device named \"%1\"").arg(ScriptSafe(name));
}

// ---- the widgets -----------------------------------------------------------------------------

namespace {

// The device table: drags carry the names of the dragged rows.
class DeviceTable : public QTableView
{
public:
    DeviceTable(DeviceViewController& owner, QWidget* parent)
        : QTableView(parent)
        , mOwner(owner)
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        mPressAt = event->button() == Qt::LeftButton ? event->pos() : QPoint(-1, -1);
        QTableView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if ((event->buttons() & Qt::LeftButton) && mPressAt.x() >= 0 && indexAt(mPressAt).isValid()
            && (event->pos() - mPressAt).manhattanLength() >= QApplication::startDragDistance()) {
            mPressAt = QPoint(-1, -1);
            startDrag(Qt::CopyAction);
            return;
        }
        QTableView::mouseMoveEvent(event);
    }
    void startDrag(Qt::DropActions) override
    {
        std::vector<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.push_back(index.row());
        if (rows.empty())
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(mOwner.dragData(rows).release());
        drag->exec(Qt::CopyAction);
    }

private:
    DeviceViewController& mOwner;
    QPoint mPressAt { -1, -1 };
};

// Calls back on every event of the object it watches; goes with it.
class CEventHook : public QObject
{
public:
    CEventHook(QObject* watched, std::function<void(QEvent*)> onEvent)
        : QObject(watched)
        , mOnEvent(std::move(onEvent))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        mOnEvent(event);
        return false;
    }

private:
    std::function<void(QEvent*)> mOnEvent;
};

// The tables of the control area: a value cut at its column's edge shows
// whole in its tooltip.
class CutTextTipDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (!event || !view || event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem shown = option;
        initStyleOption(&shown, index);
        const QString tip = CutCellToolTip(shown);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), tip, view, option.rect);
        return true;
    }
};

} // namespace

QString CutCellToolTip(const QStyleOptionViewItem& cell)
{
    if (cell.text.isEmpty())
        return QString();
    const QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, cell.widget);
    // The style's own text margins, on both sides.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
    if (cell.fontMetrics.horizontalAdvance(cell.text) + 2 * margin <= textRect.width())
        return QString();
    return PlainToolTip(cell.text);
}

// The pane's widgets; they call the controller and show what it holds.
class DeviceViewController::View
{
public:
    View(DeviceViewController& owner);

    QWidget* root = nullptr;
    QSplitter* split = nullptr;
    QTableView* table = nullptr;
    QScrollArea* scroller = nullptr;
    KVDeviceDetailView* detail = nullptr;
    QTableWidget* detailsTable = nullptr;
    QTableWidget* statesTable = nullptr;
    QMenu* headerMenu = nullptr;
    QComboBox* modePopup = nullptr;
    QComboBox* fanPopup = nullptr;
    QComboBox* zonePopup = nullptr;
    QLabel* brightnessText = nullptr;
    QPushButton* newButton = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* duplicateButton = nullptr;
    QPushButton* deleteButton = nullptr;
    std::map<QString, QWidget*> boxes;
    std::vector<QLabel*> tileTitles;
    bool fillingPopUps = false;
    bool fitting = false;
    bool splitRestored = false;

    QWidget* Box(const QString& name) const
    {
        auto it = boxes.find(name);
        return it == boxes.end() ? nullptr : it->second;
    }
    // The size a box takes in the control area: a tile what its content
    // needs (at least 225 wide), the two tables all their rows and the
    // width the pane leaves them.
    QSize Wanted(const QString& name) const;
    void Place(int position, const QString& name);
    void ShowRows(const DeviceElem& device);
    // The control area's width or height changed, or its contents did: the
    // tables take the new width, row 2 the new height.
    void Refit();
    void _DetailCell(int row, int column, const DeviceDetail::SCell& cell, const QString& value);
    void ShowPopUps();
    void RestoreSplit();
    void SaveSplit() const;

private:
    QWidget* _Tile(const QString& name, const QString& title,
        const std::vector<std::pair<QString, void (DeviceViewController::*)()>>& buttons);
    QPushButton* _Button(QWidget* parent, const QString& title, std::function<void()> action);

    DeviceViewController& mOwner;
};

QPushButton* DeviceViewController::View::_Button(
    QWidget* parent, const QString& title, std::function<void()> action)
{
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, parent, [action = std::move(action)] { action(); });
    return button;
}

QWidget* DeviceViewController::View::_Tile(const QString& name, const QString& title,
    const std::vector<std::pair<QString, void (DeviceViewController::*)()>>& buttons)
{
    auto* box = new QWidget(detail);
    box->setObjectName(name);
    box->setAccessibleName(title);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 6, 8, 6);
    auto* label = new QLabel(title, box);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    column->addWidget(label);
    auto* grid = new QGridLayout();
    int i = 0;
    for (const auto& [text, action] : buttons) {
        DeviceViewController* owner = &mOwner;
        auto method = action;
        grid->addWidget(_Button(box, text, [owner, method] { (owner->*method)(); }), i / 2, i % 2);
        ++i;
    }
    column->addLayout(grid);
    column->addStretch(1);
    box->hide();
    boxes[name] = box;
    return box;
}

DeviceViewController::View::View(DeviceViewController& owner)
    : mOwner(owner)
{
    using C = DeviceViewController;
    root = new QWidget();
    root->setObjectName(QStringLiteral("devicePane"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    split = new QSplitter(Qt::Vertical, root);
    split->setObjectName(QStringLiteral("devSplitView"));
    split->setChildrenCollapsible(false);
    column->addWidget(split, 1);

    // The device table with its buttons.
    auto* upper = new QWidget(split);
    upper->setMinimumHeight(static_cast<int>(kMinTableHeight));
    auto* upperColumn = new QVBoxLayout(upper);
    upperColumn->setContentsMargins(0, 0, 0, 0);
    table = new DeviceTable(owner, upper);
    table->setObjectName(QStringLiteral("devListView"));
    table->setAccessibleName(QStringLiteral("Devices"));
    table->setModel(owner.mProxy.get());
    table->setSelectionModel(owner.mSelection.get());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    // The indicator first: enabling sorting sorts by whatever it shows.
    table->horizontalHeader()->setSortIndicator(owner.mProxy->sortColumn(), owner.mProxy->sortOrder());
    table->setSortingEnabled(true);
    PointSortArrowsAsTheRowsRun(table->horizontalHeader());
    table->setColumnWidth(DeviceList::kColName, 200);
    table->setColumnWidth(DeviceList::kColStatus, 110);
    table->setItemDelegateForColumn(DeviceList::kColStatus,
        new DevStatusCell(
            [proxy = owner.mProxy.get(), &list = owner.mDevices](
                const QModelIndex& index) -> const DeviceStatus* {
                const DeviceElem* device = list.modelAt(proxy->mapToSource(index));
                return device ? device->status() : nullptr;
            },
            {}, table));
    for (int c = 0; c < DeviceList::kColumnCount; ++c)
        table->setColumnHidden(c, !owner.mShown[static_cast<std::size_t>(c)]);
    QObject::connect(table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, table,
        [&owner](
            int section, Qt::SortOrder order) { owner.sortByColumn(section, order == Qt::AscendingOrder); });
    QObject::connect(table, &QTableView::doubleClicked, table,
        [&owner](const QModelIndex& index) { owner.doubleClicked(index.row(), index.column()); });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, table, [this, &owner](const QPoint& at) {
        std::unique_ptr<QMenu> menu = owner.contextualMenu();
        if (menu)
            menu->exec(table->viewport()->mapToGlobal(at));
    });
    // The header menu: one item per column, checked while it shows.
    headerMenu = new QMenu(table);
    for (int c = 0; c < DeviceList::kColumnCount; ++c) {
        QAction* item = AddMenuItem(
            headerMenu, owner.mDevices.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), c);
        item->setCheckable(true);
        item->setChecked(owner.mShown[static_cast<std::size_t>(c)]);
        QObject::connect(item, &QAction::triggered, table, [&owner, c] { owner.adjustMenus(c); });
    }
    table->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table->horizontalHeader(), &QWidget::customContextMenuRequested, table,
        [this](const QPoint& at) { headerMenu->exec(table->horizontalHeader()->mapToGlobal(at)); });
    auto* deleteKey = new QAction(QStringLiteral("Delete"), table);
    deleteKey->setShortcut(QKeySequence::Delete);
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(deleteKey, &QAction::triggered, table, [&owner] { owner.deleteSelected(); });
    table->addAction(deleteKey);
    // The Edit menu's Duplicate and Delete, from anywhere in the pane: the
    // buttons' own commands, for the selection the pane's validation allows.
    const auto editable = [&owner] { return !owner.selectedDevices().empty() && owner.validateMenuItem(); };
    InstallEditCommands(*root, owner,
        { { EEditCommand::kDuplicate, editable, [&owner] { owner.dupItem(); } },
            { EEditCommand::kDelete, editable, [&owner] { owner.deleteSelected(); } } });
    upperColumn->addWidget(table, 1);

    auto* bar = new QHBoxLayout();
    // New and Edit wait until the device dialog exists, as in the other lists.
    newButton = _Button(upper, QStringLiteral("New…"), [&owner] { owner.newDevice(); });
    newButton->setEnabled(WindowExists(EWindow::kDeviceDialog));
    editButton = _Button(upper, QStringLiteral("Edit…"), [&owner] { owner.editDevice(); });
    editButton->setEnabled(false);
    bar->addWidget(newButton);
    bar->addWidget(editButton);
    duplicateButton = _Button(upper, QStringLiteral("Duplicate"), [&owner] { owner.dupItem(); });
    deleteButton = _Button(upper, QStringLiteral("Delete"), [&owner] { owner.deleteSelected(); });
    bar->addWidget(duplicateButton);
    bar->addWidget(deleteButton);
    bar->addStretch(1);
    bar->addWidget(_Button(upper, QStringLiteral("All Lights On"), [&owner] { owner.allLightsOn(); }));
    bar->addWidget(_Button(upper, QStringLiteral("All Lights Off"), [&owner] { owner.allLightsOff(); }));
    bar->addWidget(_Button(upper, QStringLiteral("All Off"), [&owner] { owner.allOff(); }));
    upperColumn->addLayout(bar);

    // The control area.
    scroller = new QScrollArea(split);
    scroller->setObjectName(QStringLiteral("controlArea"));
    scroller->setAccessibleName(QStringLiteral("Device Controls"));
    scroller->setMinimumHeight(static_cast<int>(kMinControlsHeight));
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    detail = new KVDeviceDetailView();
    detail->setObjectName(QStringLiteral("deviceDetailView"));
    scroller->setWidget(detail);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);

    const std::vector<std::pair<QString, void (C::*)()>> onOff = { { QStringLiteral("On"), &C::turnOn },
        { QStringLiteral("Off"), &C::turnOff }, { QStringLiteral("Brighten"), &C::brightenBy10 },
        { QStringLiteral("Dim"), &C::dimBy10 }, { QStringLiteral("Status"), &C::sendStatusRequest } };
    _Tile(QStringLiteral("onOffDimmerControls"), QStringLiteral("On / Off"), onOff);
    _Tile(QStringLiteral("rgbwDimmerControls"), QStringLiteral("RGBW Dimmer"), onOff);
    _Tile(QStringLiteral("rgbwwDimmerControls"), QStringLiteral("RGBWW Dimmer"), onOff);
    _Tile(QStringLiteral("rgbwTempDimmerControls"), QStringLiteral("RGBW Dimmer"), onOff);
    _Tile(QStringLiteral("whiteDimmerControls"), QStringLiteral("White Dimmer"), onOff);
    _Tile(QStringLiteral("whiteWarmAndCoolDimmerControls"), QStringLiteral("Warm and Cool White"), onOff);
    _Tile(QStringLiteral("whiteTempDimmerControls"), QStringLiteral("White Temperature"), onOff);
    _Tile(QStringLiteral("lockUnlockControls"), QStringLiteral("Lock"),
        { { QStringLiteral("Lock"), &C::turnOn }, { QStringLiteral("Unlock"), &C::turnOff },
            { QStringLiteral("Status"), &C::sendStatusRequest } });
    _Tile(QStringLiteral("openCloseControls"), QStringLiteral("Open / Close"),
        { { QStringLiteral("Open"), &C::turnOn }, { QStringLiteral("Close"), &C::turnOff },
            { QStringLiteral("Status"), &C::sendStatusRequest } });
    _Tile(QStringLiteral("sensorControls"), QStringLiteral("Sensor"),
        { { QStringLiteral("On"), &C::turnOn }, { QStringLiteral("Off"), &C::turnOff },
            { QStringLiteral("Status"), &C::sendStatusRequest } });
    _Tile(QStringLiteral("speedControls"), QStringLiteral("Speed Control"),
        { { QStringLiteral("On"), &C::turnOn }, { QStringLiteral("Off"), &C::turnOff },
            { QStringLiteral("Status"), &C::sendStatusRequest } });
    _Tile(QStringLiteral("outputControls"), QStringLiteral("Outputs"),
        { { QStringLiteral("All Outputs Off"), &C::inputOutputAllOff },
            { QStringLiteral("Status"), &C::sendStatusRequest } });

    QWidget* hvac = _Tile(QStringLiteral("thermostatControls"), QStringLiteral("Thermostat"),
        { { QStringLiteral("Heat +"), &C::hvacIncreaseSetpointHeat },
            { QStringLiteral("Cool +"), &C::hvacIncreaseSetpointCool },
            { QStringLiteral("Heat −"), &C::hvacDecreaseSetpointHeat },
            { QStringLiteral("Cool −"), &C::hvacDecreaseSetpointCool } });
    auto* hvacPopUps = new QHBoxLayout();
    modePopup = new QComboBox(hvac);
    modePopup->setObjectName(QStringLiteral("thermostatModePopup"));
    modePopup->setAccessibleName(QStringLiteral("Mode"));
    fanPopup = new QComboBox(hvac);
    fanPopup->setObjectName(QStringLiteral("thermostatFanPopup"));
    fanPopup->setAccessibleName(QStringLiteral("Fan"));
    hvacPopUps->addWidget(modePopup, 1);
    hvacPopUps->addWidget(fanPopup, 1);
    static_cast<QVBoxLayout*>(hvac->layout())->insertLayout(1, hvacPopUps);
    QObject::connect(modePopup, QOverload<int>::of(&QComboBox::activated), hvac, [this, &owner](int index) {
        if (!fillingPopUps && index >= 0)
            owner._sendHVACModeSetPacket(static_cast<int>(PopUpItemTag(modePopup, index)));
    });
    QObject::connect(fanPopup, QOverload<int>::of(&QComboBox::activated), hvac, [this, &owner](int index) {
        if (!fillingPopUps && index >= 0)
            owner._sendHVACModeSetPacket(PopUpItemTag(fanPopup, index) == 0 ? 7 : 8);
    });

    QWidget* sprinkler = _Tile(QStringLiteral("sprinklerControls"), QStringLiteral("Sprinkler"),
        { { QStringLiteral("Previous Zone"), &C::sprinklerPrevZone },
            { QStringLiteral("Next Zone"), &C::sprinklerNextZone },
            { QStringLiteral("Pause"), &C::sprinklerPauseSchedule },
            { QStringLiteral("Resume"), &C::sprinklerResumeSchedule },
            { QStringLiteral("Stop All"), &C::sprinklerStopAll },
            { QStringLiteral("Status"), &C::sprinklerValveStatusRequest } });
    zonePopup = new QComboBox(sprinkler);
    zonePopup->setObjectName(QStringLiteral("sprinklerZoneNamesPopup"));
    zonePopup->setAccessibleName(QStringLiteral("Zone"));
    static_cast<QVBoxLayout*>(sprinkler->layout())->insertWidget(1, zonePopup);
    QObject::connect(
        zonePopup, QOverload<int>::of(&QComboBox::activated), sprinkler, [this, &owner](int index) {
            if (!fillingPopUps && index >= 0)
                owner.sprinklerActiveZonePopupHit(index);
        });

    // The tables show all their rows (the control area scrolls, not they);
    // the value column takes the width the others leave.
    auto rowsBox = [this](const QString& name, const QString& title, int columns) {
        auto* box = new QTableWidget(0, columns, detail);
        box->setObjectName(name);
        box->setAccessibleName(title);
        box->setEditTriggers(QAbstractItemView::NoEditTriggers);
        box->setSelectionBehavior(QAbstractItemView::SelectRows);
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        box->verticalHeader()->hide();
        QHeaderView* header = box->horizontalHeader();
        header->setStretchLastSection(false);
        for (int c = 0; c < columns; ++c)
            header->setSectionResizeMode(c, c == 1 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
        box->setWordWrap(false);
        box->setTextElideMode(Qt::ElideRight);
        box->setItemDelegate(new CutTextTipDelegate(box));
        box->resize(kRowsBoxWidth, static_cast<int>(KVDeviceDetailLayout::kRowHeight));
        box->hide();
        boxes[name] = box;
        return box;
    };
    detailsTable = rowsBox(QStringLiteral("deviceDetails"), QStringLiteral("Device Details"), 3);
    detailsTable->setHorizontalHeaderLabels({ QStringLiteral("Detail"), QStringLiteral("Value"), QString() });
    statesTable = rowsBox(QStringLiteral("customStates"), QStringLiteral("Custom States"), 2);
    statesTable->setHorizontalHeaderLabels({ QStringLiteral("State"), QStringLiteral("Value") });
    // The area's size decides the tables' width and how far row 2 stretches.
    new CEventHook(scroller->viewport(), [this](QEvent* event) {
        if (event->type() == QEvent::Resize)
            Refit();
    });
    // The split is restored once the pane has its real height.
    new CEventHook(split, [this](QEvent* event) {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) && !splitRestored
            && split->isVisible() && split->height() > 0) {
            splitRestored = true;
            RestoreSplit();
        }
    });
    statesTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto stateAction = [this, &owner](const QString& title, void (C::*action)()) {
        auto* item = new QAction(title, statesTable);
        QObject::connect(item, &QAction::triggered, statesTable, [this, &owner, action] {
            std::vector<int> rows;
            for (const QModelIndex& index : statesTable->selectionModel()->selectedRows())
                rows.push_back(index.row());
            owner.setSelectedStateRows(rows);
            (owner.*action)();
        });
        statesTable->addAction(item);
    };
    stateAction(QStringLiteral("Copy Python Reference"), &C::copyPythonStateReference);
    stateAction(QStringLiteral("Copy State Value"), &C::copyStateValue);
    stateAction(QStringLiteral("Copy State ID"), &C::copyStateId);

    QObject::connect(split, &QSplitter::splitterMoved, split, [this] { SaveSplit(); });
}

QSize DeviceViewController::View::Wanted(const QString& name) const
{
    QWidget* box = Box(name);
    if (!box)
        return QSize();
    const int most = static_cast<int>(KVDeviceDetailLayout::kMaxSubviewWidth);
    auto* table = qobject_cast<QTableWidget*>(box);
    if (!table) {
        const QSize hint = box->sizeHint();
        return QSize(std::min(most, std::max(kTileWidth, hint.width())), hint.height());
    }
    // All the rows, and the width the pane leaves beside the tile (row 2 as
    // wide as row 1).
    const int area = scroller->viewport()->width();
    const QString tile = mOwner.subviewAt(1);
    const int tileWidth = tile.isEmpty() ? 0 : Wanted(tile).width();
    int width = std::max(kRowsBoxWidth, std::min(most, area - tileWidth));
    if (table == statesTable)
        width = std::max(kRowsBoxWidth,
            std::min(most,
                mOwner.subviewAt(2).isEmpty() ? area : tileWidth + Wanted(mOwner.subviewAt(2)).width()));
    const int height = 2 * table->frameWidth() + table->horizontalHeader()->sizeHint().height()
        + table->verticalHeader()->length();
    return QSize(width, height);
}

void DeviceViewController::View::Place(int position, const QString& name)
{
    QWidget* box = name.isEmpty() ? nullptr : Box(name);
    detail->setSubview(box, position, box ? Wanted(name) : QSize());
}

void DeviceViewController::View::Refit()
{
    if (fitting)
        return;
    fitting = true;
    detail->setSuperviewHeight(scroller->viewport()->height());
    for (int position : { 2, 4 })
        if (!mOwner.subviewAt(position).isEmpty())
            Place(position, mOwner.subviewAt(position));
    fitting = false;
}

void DeviceViewController::View::ShowRows(const DeviceElem& device)
{
    const std::vector<DeviceDetail>& details = device.deviceDetailList();
    detailsTable->setRowCount(static_cast<int>(details.size()));
    for (int r = 0; r < static_cast<int>(details.size()); ++r) {
        const DeviceDetail& row = details[static_cast<std::size_t>(r)];
        detailsTable->setItem(r, 0, new QTableWidgetItem(ToQString(row.valueLabel)));
        _DetailCell(r, 1, row.col2control, row.hasCol2val ? ToQString(row.col2val) : QString());
        _DetailCell(r, 2, row.col3control, row.hasCol3val ? ToQString(row.col3val) : QString());
    }
    const std::vector<DeviceState> states = device.statesList();
    statesTable->setRowCount(static_cast<int>(states.size()));
    for (int r = 0; r < static_cast<int>(states.size()); ++r) {
        statesTable->setItem(
            r, 0, new QTableWidgetItem(ToQString(states[static_cast<std::size_t>(r)].stateId)));
        statesTable->setItem(
            r, 1, new QTableWidgetItem(ToQString(states[static_cast<std::size_t>(r)].stateVal)));
    }
}

void DeviceViewController::View::_DetailCell(
    int row, int column, const DeviceDetail::SCell& cell, const QString& value)
{
    detailsTable->removeCellWidget(row, column);
    switch (cell.kind) {
    case DeviceDetail::ECell::kText:
        detailsTable->setItem(row, column, new QTableWidgetItem(value));
        return;
    case DeviceDetail::ECell::kLevelDiscrete:
    case DeviceDetail::ECell::kLevelContinuous: {
        detailsTable->setItem(row, column, new QTableWidgetItem());
        auto* level = new QProgressBar();
        level->setAccessibleName(value);
        level->setTextVisible(false);
        level->setRange(
            static_cast<int>(cell.minValue), static_cast<int>(std::max(cell.minValue, cell.maxValue)));
        level->setValue(static_cast<int>(value.toDouble()));
        detailsTable->setCellWidget(row, column, level);
        return;
    }
    case DeviceDetail::ECell::kButton: {
        detailsTable->setItem(row, column, new QTableWidgetItem());
        auto* button = new KVButtonCell();
        button->setObjectValue(value);
        button->setAutoDefault(false);
        DeviceViewController* owner = &mOwner;
        const std::string action = cell.action.GetStdString();
        QObject::connect(button, &QPushButton::clicked, detailsTable, [owner, action] {
            if (action == "sendEnergyUpdateRequest")
                owner->sendEnergyUpdateRequest();
            else if (action == "resetEnergyUsageTotal")
                owner->resetEnergyUsageTotal();
        });
        detailsTable->setCellWidget(row, column, button);
        return;
    }
    }
}

void DeviceViewController::View::ShowPopUps()
{
    fillingPopUps = true;
    auto fill = [](QComboBox* popUp, const std::vector<SPopUpItem>& items, int selected) {
        popUp->clear();
        for (const SPopUpItem& item : items) {
            const int index = AddPopUpItem(popUp, item.title, item.tag);
            SetPopUpItemEnabled(popUp, index, item.enabled);
        }
        popUp->setCurrentIndex(selected);
    };
    fill(modePopup, mOwner.mModeItems, -1);
    modePopup->setCurrentIndex(IndexOfPopUpItemWithTag(modePopup, mOwner.mModeTag));
    fill(fanPopup, mOwner.mFanItems, -1);
    fanPopup->setCurrentIndex(IndexOfPopUpItemWithTag(fanPopup, mOwner.mFanTag));
    fill(zonePopup, mOwner.mZoneItems, mOwner.mZoneIndex);
    fillingPopUps = false;
}

void DeviceViewController::View::RestoreSplit()
{
    const QStringList frames = CUserDefaults::Standard()
                                   .Value(QString::fromLatin1(DeviceViewController::kSplitKey))
                                   .toStringList();
    if (frames.size() < 2)
        return;
    auto heightOf = [](const QString& frame) {
        const QStringList fields = frame.split(QStringLiteral(", "));
        return fields.size() >= 4 ? fields[3].toDouble() : 0.0;
    };
    // Fitted into the split as laid out, then resized to it as the split
    // resizes: the control area keeps its height, the table takes the rest.
    const double height = split->height();
    const double divider = split->handleWidth();
    const SDeviceSplit fitted = ResizeDeviceSplit(
        RestoreDeviceSplit({ heightOf(frames[0]), heightOf(frames[1]) }, height, divider), height, divider);
    split->setSizes({ static_cast<int>(fitted.table), static_cast<int>(fitted.controls) });
}

void DeviceViewController::View::SaveSplit() const
{
    const QList<int> sizes = split->sizes();
    if (sizes.size() < 2)
        return;
    const int width = split->width();
    auto frame = [width](int y, int height) {
        return QStringLiteral("0.000000, %1, %2, %3, NO")
            .arg(QString::number(y, 'f', 6), QString::number(width, 'f', 6), QString::number(height, 'f', 6));
    };
    CUserDefaults::Standard().SetValue(QString::fromLatin1(DeviceViewController::kSplitKey),
        QStringList { frame(0, sizes[0]), frame(sizes[0] + split->handleWidth(), sizes[1]) });
}

// ---- the controller --------------------------------------------------------------------------

const QStringList& DeviceViewController::TileNames()
{
    static const QStringList names
        = { QStringLiteral("onOffDimmerControls"), QStringLiteral("lockUnlockControls"),
              QStringLiteral("openCloseControls"), QStringLiteral("rgbwDimmerControls"),
              QStringLiteral("rgbwwDimmerControls"), QStringLiteral("rgbwTempDimmerControls"),
              QStringLiteral("whiteDimmerControls"), QStringLiteral("whiteWarmAndCoolDimmerControls"),
              QStringLiteral("whiteTempDimmerControls"), QStringLiteral("sensorControls"),
              QStringLiteral("thermostatControls"), QStringLiteral("speedControls"),
              QStringLiteral("outputControls"), QStringLiteral("sprinklerControls") };
    return names;
}

DeviceViewController::DeviceViewController(DeviceList& devices, QObject* parent)
    : QObject(parent)
    , mDevices(devices)
    , mProxy(std::make_unique<DeviceSortProxy>(devices))
    , mSelection(std::make_unique<QItemSelectionModel>(mProxy.get()))
{
    registerDefaultPrefs();
    mProxy->setDynamicSortFilter(true);
    _RestoreSort();
    mShown.fill(true);
    const QStringList hidden
        = CUserDefaults::Standard().Value(QString::fromLatin1(kColumnsKey)).toStringList();
    for (int c = 0; c < DeviceList::kColumnCount; ++c)
        mShown[static_cast<std::size_t>(c)] = !hidden.contains(QString::fromLatin1(kColumnIds[c]));

    const char* const modes[]
        = { "Off", "Heat", "Cool", "Auto", "Program Heat", "Program Cool", "Program Auto" };
    for (int tag = 0; tag < 7; ++tag)
        mModeItems.push_back({ QString::fromLatin1(modes[tag]), tag, true });
    mFanItems = { { QStringLiteral("Fan Auto"), 0, true }, { QStringLiteral("Fan Always On"), 1, true } };

    const auto followSelection = [this] {
        Guarded("tableViewSelectionDidChange", [this] { tableViewSelectionDidChange(); });
        _EnableSelectionCommands();
        // Another selection shows its controls from the top.
        if (mParts) {
            mParts->scroller->verticalScrollBar()->setValue(0);
            mParts->scroller->horizontalScrollBar()->setValue(0);
        }
    };
    connect(mSelection.get(), &QItemSelectionModel::selectionChanged, this, followSelection);
    // A reload (a switched database) ends the selection without telling it as a change.
    connect(mProxy.get(), &QAbstractItemModel::modelReset, this, followSelection);
    mDevices.SetClassChangeHandler([this](std::uint64_t id) { deviceClassChange(id); });
}

DeviceViewController::~DeviceViewController()
{
    releaseAll();
    if (mView) {
        disconnect(mView, nullptr, this, nullptr);
        DeleteOnceDelivered(mView.data());
    }
}

void DeviceViewController::registerDefaultPrefs()
{
    QVariantMap defaults;
    QVariantMap byStatus;
    byStatus.insert(QStringLiteral("key"), QStringLiteral("status"));
    byStatus.insert(QStringLiteral("ascending"), false);
    defaults.insert(QString::fromLatin1(kSortKey), QVariantList { byStatus });
    defaults.insert(QString::fromLatin1(kAllDeviceSelectionKey), 1000);
    defaults.insert(QString::fromLatin1(kSplitKey),
        QStringList { QStringLiteral("0.000000, 0.000000, 590.000000, 300.000000, NO"),
            QStringLiteral("0.000000, 309.000000, 590.000000, 155.000000, NO") });
    CUserDefaults::Standard().RegisterDefaults(defaults);
}

void DeviceViewController::releaseAll()
{
    if (mReleased)
        return;
    mReleased = true;
    mStatesWatch = CObservation();
    mSelectedDevice.reset();
    mDevices.SetClassChangeHandler({});
    disconnect(mSelection.get(), nullptr, this, nullptr);
    disconnect(mProxy.get(), &QAbstractItemModel::modelReset, this, nullptr);
}

QWidget* DeviceViewController::view()
{
    if (!mView) {
        mParts.reset();
        mParts = std::make_unique<View>(*this);
        mView = mParts->root;
        // Whoever holds the view may delete it first; its parts go with it.
        connect(mView, &QObject::destroyed, this, [this] { mParts.reset(); });
        mParts->ShowPopUps();
        _EnableSelectionCommands();
        if (mSelectedDevice)
            mParts->ShowRows(*mSelectedDevice);
        for (int position = 1; position <= 4; ++position)
            if (!mPositions[static_cast<std::size_t>(position)].isEmpty())
                mParts->Place(position, mPositions[static_cast<std::size_t>(position)]);
    }
    return mView;
}

QTableView* DeviceViewController::devListView()
{
    view();
    return mParts->table;
}

QSplitter* DeviceViewController::devSplitView()
{
    view();
    return mParts->split;
}

KVDeviceDetailView* DeviceViewController::deviceDetailView()
{
    view();
    return mParts->detail;
}

// ---- selection and sorting -------------------------------------------------------------------

std::vector<std::shared_ptr<DeviceElem>> DeviceViewController::_SelectedShared() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : mSelection->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<std::shared_ptr<DeviceElem>> out;
    for (int row : rows) {
        const QModelIndex source = mProxy->mapToSource(mProxy->index(row, 0));
        if (DeviceElem* device = mDevices.modelAt(source))
            if (auto shared = mDevices.sharedModelForElemId(device->elemId()))
                out.push_back(shared);
    }
    return out;
}

std::vector<DeviceElem*> DeviceViewController::selectedDevices() const
{
    std::vector<DeviceElem*> out;
    for (const auto& device : _SelectedShared())
        out.push_back(device.get());
    return out;
}

DeviceElem* DeviceViewController::_First() const
{
    const std::vector<DeviceElem*> selected = selectedDevices();
    return selected.empty() ? nullptr : selected.front();
}

void DeviceViewController::setSelectedDeviceIds(const std::vector<std::uint64_t>& ids)
{
    QItemSelection selection;
    for (std::uint64_t id : ids) {
        const std::int64_t row = mDevices.indexOfElemId(id);
        if (row < 0)
            continue;
        const QModelIndex index = mProxy->mapFromSource(mDevices.index(static_cast<int>(row), 0));
        selection.select(index, index);
    }
    mSelection->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DeviceViewController::_EnableSelectionCommands()
{
    if (!mParts)
        return;
    const bool any = mSelection->hasSelection();
    mParts->editButton->setEnabled(any && WindowExists(EWindow::kDeviceDialog));
    mParts->duplicateButton->setEnabled(any);
    mParts->deleteButton->setEnabled(any);
}

void DeviceViewController::setSelectedDevice(const std::shared_ptr<DeviceElem>& device)
{
    if (device == mSelectedDevice)
        return;
    mStatesWatch = CObservation();
    mSelectedDevice = device;
    if (mSelectedDevice)
        mStatesWatch = mSelectedDevice->Observe(std::string("statesList"), [this](const std::string&) {
            Guarded("statesListChanged", [this] { tableViewSelectionDidChange(); });
        });
    NotifyChanged(std::string("selectedDevice"));
}

void DeviceViewController::sortByColumn(int column, bool ascending)
{
    if (column < 0 || column >= DeviceList::kColumnCount)
        return;
    mProxy->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    _SaveSort();
}

void DeviceViewController::_SaveSort() const
{
    const int column = mProxy->sortColumn();
    if (column < 0 || column >= DeviceList::kColumnCount)
        return;
    QVariantMap descriptor;
    descriptor.insert(QStringLiteral("key"), QString::fromLatin1(kColumnIds[column]));
    descriptor.insert(QStringLiteral("ascending"), mProxy->sortOrder() == Qt::AscendingOrder);
    CUserDefaults::Standard().SetValue(QString::fromLatin1(kSortKey), QVariantList { descriptor });
}

void DeviceViewController::_RestoreSort()
{
    const QVariantList descriptors = CUserDefaults::Standard().Value(QString::fromLatin1(kSortKey)).toList();
    int column = DeviceList::kColStatus;
    bool ascending = false;
    if (!descriptors.isEmpty()) {
        const QVariantMap first = descriptors.front().toMap();
        const QString key = first.value(QStringLiteral("key")).toString();
        for (int c = 0; c < DeviceList::kColumnCount; ++c)
            if (key == QLatin1String(kColumnIds[c])) {
                column = c;
                ascending = first.value(QStringLiteral("ascending")).toBool();
            }
    }
    mProxy->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void DeviceViewController::adjustMenus(int column)
{
    if (column < 0 || column >= DeviceList::kColumnCount)
        return;
    bool& shown = mShown[static_cast<std::size_t>(column)];
    shown = !shown;
    QStringList hidden;
    for (int c = 0; c < DeviceList::kColumnCount; ++c)
        if (!mShown[static_cast<std::size_t>(c)])
            hidden << QString::fromLatin1(kColumnIds[c]);
    CUserDefaults::Standard().SetValue(QString::fromLatin1(kColumnsKey), hidden);
    if (mParts) {
        mParts->table->setColumnHidden(column, !shown);
        if (QAction* item = FindMenuItemWithTag(mParts->headerMenu, column))
            item->setChecked(shown);
    }
}

bool DeviceViewController::isColumnShown(int column) const
{
    return column >= 0 && column < DeviceList::kColumnCount && mShown[static_cast<std::size_t>(column)];
}

void DeviceViewController::rearrangeObjects()
{
    // The proxy sorts dynamically: a changed row moves by itself, and an
    // unchanged order costs nothing.
    mProxy->sort(mProxy->sortColumn(), mProxy->sortOrder());
}

void DeviceViewController::deviceUpdateReceived()
{
    // A text being edited keeps its row where it is.
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        return;
    rearrangeObjects();
}

void DeviceViewController::selectItem(const ItemNode* node)
{
    if (node && node->leaf() && node->theType() == 1)
        setSelectedDeviceIds({ node->elemId() });
}

void DeviceViewController::followOutline(OutlineModel& outline)
{
    connect(&outline, &OutlineModel::selectItem, this, [this](ItemNode* node) { selectItem(node); });
    const auto refilter = [this] { mProxy->refilter(); };
    connect(&outline, &QAbstractItemModel::rowsInserted, this, refilter);
    connect(&outline, &QAbstractItemModel::rowsRemoved, this, refilter);
    connect(&outline, &QAbstractItemModel::rowsMoved, this, refilter);
    connect(&outline, &QAbstractItemModel::modelReset, this, refilter);
    connect(&outline, &QAbstractItemModel::layoutChanged, this, refilter);
}

void DeviceViewController::showFolder(const ItemNode* node)
{
    if (node && node->theType() != 1)
        return;
    mProxy->setFolderScope(SFolderScope::Of(node));
}

void DeviceViewController::deviceClassChange(std::uint64_t elemId)
{
    const std::vector<DeviceElem*> selected = selectedDevices();
    if (selected.size() == 1 && selected.front()->elemId() == elemId)
        Guarded("classChanged", [this] { tableViewSelectionDidChange(); });
}

CCString DeviceViewController::selectedItemWikiString()
{
    const std::vector<DeviceElem*> selected = selectedDevices();
    if (selected.size() != 1)
        return CCString();
    const DeviceElem& device = *selected.front();
    if (device.protocolType() == 999) {
        CPluginModels* plugins = GetBrowserPluginModels();
        auto plugin = plugins ? plugins->GetPluginList().pluginForId(device.pluginID()) : nullptr;
        return plugin ? plugin->supportURL() : CCString();
    }
    CXmlDict data(CCString("Data"));
    data["ID"].SetULong(device.elemId());
    return CAppCore::SendRequest("GetWikiStringForDevice", CXmlContainer(data), 20).GetValue();
}

QString DeviceViewController::selectedItemTypeString() const
{
    const std::vector<DeviceElem*> selected = selectedDevices();
    return selected.size() == 1 ? ToQString(selected.front()->deviceType()) : QString();
}

// ---- the control area ------------------------------------------------------------------------

QString DeviceViewController::subviewAt(int position) const
{
    return position >= 1 && position <= 4 ? mPositions[static_cast<std::size_t>(position)] : QString();
}

QString DeviceViewController::controlTileForDevice(const DeviceElem& device)
{
    const SDeviceAttrs& a = device.attrs();
    const int devClass = device.devClass();
    if (devClass == 1 || devClass == 2) {
        if (a.supportsColor) {
            if (a.supportsRGB) {
                if (a.supportsTwoWhiteLevels)
                    return QStringLiteral("rgbwwDimmerControls");
                if (a.supportsWhiteTemperature)
                    return QStringLiteral("rgbwTempDimmerControls");
                return QStringLiteral("rgbwDimmerControls");
            }
            if (a.supportsTwoWhiteLevels)
                return QStringLiteral("whiteWarmAndCoolDimmerControls");
            if (a.supportsWhiteTemperature)
                return QStringLiteral("whiteTempDimmerControls");
            return QStringLiteral("whiteDimmerControls");
        }
        if (a.isLockSubType)
            return QStringLiteral("lockUnlockControls");
        if (a.isOpenCloseSubType)
            return QStringLiteral("openCloseControls");
        return QStringLiteral("onOffDimmerControls");
    }
    if (devClass == 3 && (a.allowOnStateChange || a.supportsStatusRequest))
        return QStringLiteral("sensorControls");
    if (devClass == 6)
        return QStringLiteral("thermostatControls");
    if (a.supportsSpeedControl)
        return QStringLiteral("speedControls");
    if (a.supportsIOOutputCommands)
        return QStringLiteral("outputControls");
    if (a.supportsSprinkler)
        return QStringLiteral("sprinklerControls");
    return QString();
}

void DeviceViewController::_SetSubview(int position, const QString& box)
{
    mPositions[static_cast<std::size_t>(position)] = box;
    if (mParts)
        mParts->Place(position, box);
}

void DeviceViewController::tableViewSelectionDidChange()
{
    const std::vector<std::shared_ptr<DeviceElem>> selected = _SelectedShared();
    if (selected.size() == 1) {
        const DeviceElem& device = *selected.front();
        const QString tile = controlTileForDevice(device);
        const bool details = !device.deviceDetailList().empty();
        const bool states = !device.statesList().empty();
        if (mParts)
            mParts->ShowRows(device);
        if (tile.isEmpty())
            _SetSubview(1, QString());
        if (!details)
            _SetSubview(2, QString());
        if (!states)
            _SetSubview(4, QString());
        if (!tile.isEmpty())
            _SetSubview(1, tile);
        if (details)
            _SetSubview(2, QStringLiteral("deviceDetails"));
        if (states)
            _SetSubview(4, QStringLiteral("customStates"));
        setSelectedDevice(selected.front());
    } else {
        _SetSubview(2, QString());
        _SetSubview(3, QString());
        _SetSubview(4, QString());
        setSelectedDevice(nullptr);
        std::set<int> classes;
        for (const auto& device : selected)
            classes.insert(device->devClass() == 2 ? 1 : device->devClass());
        if (!selected.empty() && classes.size() == 1) {
            switch (*classes.begin()) {
            case 1:
                _SetSubview(1, controlTileForDevice(*selected.front()));
                break;
            case 3:
                _SetSubview(1, QStringLiteral("sensorControls"));
                break;
            case 6:
                _SetSubview(1, QStringLiteral("thermostatControls"));
                break;
            case 9:
                _SetSubview(1, QStringLiteral("speedControls"));
                break;
            default:
                break; // position 1 keeps what it holds
            }
        } else {
            _SetSubview(1, QString());
        }
    }
    if (mParts)
        mParts->Refit();
    _UpdatePopUps();
    NotifyChanged(std::string("detailPositions"));
}

void DeviceViewController::_UpdatePopUps()
{
    const std::vector<DeviceElem*> selected = selectedDevices();
    if (selected.size() != 1)
        return;
    const DeviceElem& device = *selected.back();
    const SDeviceAttrs& a = device.attrs();
    if (a.supportsSprinkler) {
        if (a.sprinklerZoneNames.empty())
            return;
        mZoneItems.clear();
        const int count = static_cast<int>(a.sprinklerZoneNames.size());
        // The flag word has 32 bits: a zone past them has no bit and is disabled.
        const auto flags = static_cast<std::uint32_t>(a.sprinklerZoneEnabledFlags);
        for (int i = 0; i < count; ++i) {
            const bool enabled = i < 32 && ((flags >> i) & 1u) != 0;
            mZoneItems.push_back(
                { ToQString(a.sprinklerZoneNames[static_cast<std::size_t>(i)]), i + 1, enabled });
        }
        mZoneItems.push_back({ QStringLiteral("All Zones Off"), -1, true });
        const int active = a.sprinklerActiveZoneIndex;
        mZoneIndex = active >= 1 && active <= count ? active - 1 : count;
    } else if (device.devClass() == 6) {
        const bool insteon = device.protocolType() == 1;
        for (SPopUpItem& item : mModeItems)
            item.enabled = item.tag < 4 || insteon;
        mModeTag = a.hvacCurMode;
        mFanTag = a.hvacFanMode;
    } else {
        return;
    }
    if (mParts)
        mParts->ShowPopUps();
    NotifyChanged(std::string("popUps"));
}

// ---- element actions -------------------------------------------------------------------------

void DeviceViewController::newDevice()
{
    Guarded("newDevice", [] { OpenNewDeviceDialog(); });
}

void DeviceViewController::editDevice()
{
    Guarded("editDevice", [this] {
        for (DeviceElem* device : selectedDevices())
            OpenEditDeviceDialog(device->elemId());
    });
}

void DeviceViewController::doubleClicked(int row, int column)
{
    if (row < 0 || row >= mProxy->rowCount())
        return;
    if (column != DeviceList::kColStatus) {
        editDevice();
        return;
    }
    // The Status column toggles the device under the click, whatever else is selected.
    Guarded("toggleOnOff", [this, row] {
        const DeviceElem* device = mDevices.modelAt(mProxy->mapToSource(mProxy->index(row, 0)));
        if (device && AllowOnState(*device))
            CDeviceRelay::SendToggleOnOff(Ref(*device), 0, 0, false, false, false);
    });
}

void DeviceViewController::dupItem()
{
    Guarded("dupItem", [this] {
        bool skipped = false;
        for (DeviceElem* device : selectedDevices()) {
            const std::uint64_t id = device->elemId();
            CDatabaseClient* db = CDatabaseClient::GetCurrent();
            if (!db)
                return;
            if (db->GetDeviceGroupIds(CElemID(id), false).GetSize() > 1) {
                skipped = true;
                continue;
            }
            DuplicateDevice(id);
        }
        if (skipped)
            RunAlertForKey(CCString("WarnCannotDupDeviceGroups"), mView ? mView->window() : nullptr);
    });
}

void DeviceViewController::deleteSelected()
{
    Guarded("delete", [this] {
        std::vector<std::uint64_t> ids;
        for (DeviceElem* device : selectedDevices())
            ids.push_back(device->elemId());
        if (ids.empty() || !mDeleteConfirmer)
            return;
        // The answer deletes what the sheet listed, whatever is selected by then.
        QPointer<DeviceViewController> self(this);
        mDeleteConfirmer(ids, mView ? mView->window() : nullptr, [self, ids](bool confirmed) {
            if (self)
                self->_ShouldDelete(ids, confirmed);
        });
    });
}

void DeviceViewController::_ShouldDelete(const std::vector<std::uint64_t>& ids, bool confirmed)
{
    if (!confirmed)
        return;
    Guarded("shouldDelete", [this, &ids] {
        CDatabaseClient* db = CDatabaseClient::GetCurrent();
        if (!db)
            return;
        for (std::uint64_t id : ids) {
            // A device the server removed meanwhile is not asked for again.
            if (!mDevices.modelForElemId(id))
                continue;
            if (mSelectedDevice && mSelectedDevice->elemId() == id)
                setSelectedDevice(nullptr);
            db->DeleteDevice(id, false);
        }
    });
}

void DeviceViewController::showDependencies()
{
    Guarded("showDependencies", [this] {
        if (DeviceElem* device = _First(); device && mDependencyOpener)
            mDependencyOpener(*device);
    });
}

void DeviceViewController::toggleRemoteDisplay()
{
    Guarded("toggleRemoteDisplay", [this] {
        if (DeviceElem* device = _First())
            device->setRemoteDisplay(!device->remoteDisplay());
    });
}

void DeviceViewController::toggleEnableComm()
{
    Guarded("toggleEnableComm", [this] {
        if (DeviceElem* device = _First())
            device->setEnableComm(!device->enableComm());
    });
}

void DeviceViewController::goHowToWiki()
{
    Guarded("goHowToWiki", [this] {
        if (!CAppCore::IsAppEnabled())
            return;
        const CCString url = selectedItemWikiString();
        if (!url.IsEmpty())
            OpenURL(url);
    });
}

// ---- device commands -------------------------------------------------------------------------

void DeviceViewController::_ForEachSelected(
    bool (*has)(const DeviceElem&), const std::function<void(const DeviceElem&)>& send)
{
    Guarded("deviceCommand", [&] {
        for (DeviceElem* device : selectedDevices())
            if (has(*device))
                send(*device);
    });
}

void DeviceViewController::turnOn()
{
    _ForEachSelected(AllowOnState,
        [](const DeviceElem& d) { CDeviceRelay::SendTurnOn(Ref(d), 0, 0, false, false, false); });
}

void DeviceViewController::turnOff()
{
    _ForEachSelected(AllowOnState,
        [](const DeviceElem& d) { CDeviceRelay::SendTurnOff(Ref(d), 0, 0, false, false, false); });
}

void DeviceViewController::brightenBy10()
{
    _ForEachSelected(AllowBrightness,
        [](const DeviceElem& d) { CDeviceDimmer::SendBrighten(Ref(d), 10, 0, false, false, false); });
}

void DeviceViewController::dimBy10()
{
    _ForEachSelected(AllowBrightness,
        [](const DeviceElem& d) { CDeviceDimmer::SendDim(Ref(d), 10, 0, false, false, false); });
}

void DeviceViewController::sendStatusRequest()
{
    _ForEachSelected(
        StatusRequests, [](const DeviceElem& d) { CDeviceBase::SendStatusRequest(Ref(d), false, false); });
}

void DeviceViewController::_sendHVACSetpointDeltaPacket(double delta, bool heat)
{
    _ForEachSelected(SettingTemp, [delta, heat](const DeviceElem& d) {
        if (heat)
            CDeviceThermostat::SendSetpointDeltaHeat(Ref(d), delta, false);
        else
            CDeviceThermostat::SendSetpointDeltaCool(Ref(d), delta, false);
    });
}

void DeviceViewController::_sendHVACModeSetPacket(int mode)
{
    if (mode < 0 || mode > 8)
        return;
    _ForEachSelected(SettingTemp, [mode](const DeviceElem& d) {
        CDeviceThermostat::SendModeSet(Ref(d), static_cast<std::uint16_t>(mode), false);
    });
}

void DeviceViewController::sprinklerPrevZone()
{
    _ForEachSelected(
        Sprinkler, [](const DeviceElem& d) { CDeviceSprinkler::SendPrevZone(Ref(d), false, false, false); });
}

void DeviceViewController::sprinklerNextZone()
{
    _ForEachSelected(
        Sprinkler, [](const DeviceElem& d) { CDeviceSprinkler::SendNextZone(Ref(d), false, false, false); });
}

void DeviceViewController::sprinklerPauseSchedule()
{
    _ForEachSelected(Sprinkler,
        [](const DeviceElem& d) { CDeviceSprinkler::SendPauseSchedule(Ref(d), false, false, false); });
}

void DeviceViewController::sprinklerResumeSchedule()
{
    _ForEachSelected(Sprinkler, [](const DeviceElem& d) {
        if (d.attrs().sprinklerSchedulePaused)
            CDeviceSprinkler::SendResumeSchedule(Ref(d), false, false, false);
        else
            CDeviceSprinkler::SendRunPrevious(Ref(d), false, false, false);
    });
}

void DeviceViewController::sprinklerStopAll()
{
    _ForEachSelected(
        Sprinkler, [](const DeviceElem& d) { CDeviceSprinkler::SendStopAll(Ref(d), false, false, false); });
}

void DeviceViewController::sprinklerValveStatusRequest()
{
    _ForEachSelected(
        Sprinkler, [](const DeviceElem& d) { CDeviceBase::SendStatusRequest(Ref(d), false, false); });
}

void DeviceViewController::sprinklerActiveZonePopupHit(int index)
{
    if (index < 0 || index >= static_cast<int>(mZoneItems.size()))
        return;
    const int zone = mZoneItems[static_cast<std::size_t>(index)].tag == -1 ? 0 : index + 1;
    Guarded("sprinklerActiveZonePopupHit", [this, zone] {
        for (DeviceElem* device : selectedDevices())
            if (device->attrs().supportsSprinkler)
                device->setSprinklerActiveZoneIndex(zone);
    });
}

void DeviceViewController::inputOutputAllOff()
{
    _ForEachSelected(IOOutputs,
        [](const DeviceElem& d) { CDeviceMultiIO::SendAllOutputsOff(Ref(d), false, false, false); });
}

void DeviceViewController::sendEnergyUpdateRequest()
{
    _ForEachSelected(EnergyMeter,
        [](const DeviceElem& d) { CDeviceBase::SendEnergyUpdateRequest(Ref(d), false, false, false); });
}

void DeviceViewController::resetEnergyUsageTotal()
{
    _ForEachSelected(EnergyMeter,
        [](const DeviceElem& d) { CDeviceBase::SendEnergyResetTotals(Ref(d), false, false, false); });
}

void DeviceViewController::allLightsOn()
{
    Guarded("allLightsOn", [] { CDeviceDimmer::SendAllLightsOn(AllDeviceSelection(), false); });
}

void DeviceViewController::allLightsOff()
{
    Guarded("allLightsOff", [] { CDeviceDimmer::SendAllLightsOff(AllDeviceSelection(), false); });
}

void DeviceViewController::allOff()
{
    Guarded("allOff", [] { CDeviceRelay::SendAllOff(AllDeviceSelection(), false); });
}

// ---- menus, pasteboard, dragging -------------------------------------------------------------

std::unique_ptr<QMenu> DeviceViewController::contextualMenu()
{
    DeviceElem* device = _First();
    if (!device)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    auto add
        = [this, &menu](const QString& title, void (DeviceViewController::*action)(), bool enabled = true) {
              QAction* item = AddMenuItem(menu.get(), title, 0, QVariant(), enabled);
              connect(item, &QAction::triggered, this, [this, action] { (this->*action)(); });
              return item;
          };
    const QString type = ToQString(device->deviceType());
    add(type.isEmpty() ? QStringLiteral("How-To Wiki") : QStringLiteral("How-To Wiki for ") + type,
        &DeviceViewController::goHowToWiki);
    add(device->remoteDisplay() ? QStringLiteral("Disable Remote Display")
                                : QStringLiteral("Enable Remote Display"),
        &DeviceViewController::toggleRemoteDisplay, device->attrs().canDisplayRemotely);
    add(device->enableComm() ? QStringLiteral("Disable Orvane Communication")
                             : QStringLiteral("Enable Orvane Communication"),
        &DeviceViewController::toggleEnableComm, device->canChangeEnable());
    add(QStringLiteral("Show Dependencies"), &DeviceViewController::showDependencies);
    menu->addSeparator();
    add(QStringLiteral("Copy ID (%1)").arg(device->elemId()), &DeviceViewController::copyId);
    add(QStringLiteral("Copy Python Reference"), &DeviceViewController::copyPythonReference);
    add(QStringLiteral("Copy AppleScript Reference"), &DeviceViewController::copyAppleScriptReference);
    return menu;
}

void DeviceViewController::_Copy(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void DeviceViewController::copyId()
{
    if (DeviceElem* device = _First())
        _Copy(QString::number(device->elemId()));
}

void DeviceViewController::copyPythonReference()
{
    const std::vector<DeviceElem*> selected = selectedDevices();
    if (selected.size() == 1)
        _Copy(PythonDeviceReference(selected.front()->elemId(), selected.front()->name()));
}

void DeviceViewController::copyAppleScriptReference()
{
    const std::vector<DeviceElem*> selected = selectedDevices();
    if (selected.size() == 1)
        _Copy(AppleScriptDeviceReference(selected.front()->name()));
}

std::shared_ptr<const DeviceState> DeviceViewController::_SelectedState() const
{
    if (mStateRows.size() != 1 || !mSelectedDevice)
        return nullptr;
    const std::vector<DeviceState> states = mSelectedDevice->statesList();
    const int row = mStateRows.front();
    if (row < 0 || row >= static_cast<int>(states.size()))
        return nullptr;
    return std::make_shared<const DeviceState>(states[static_cast<std::size_t>(row)]);
}

void DeviceViewController::copyPythonStateReference()
{
    const std::vector<DeviceElem*> selected = selectedDevices();
    const auto state = _SelectedState();
    if (selected.size() == 1 && state)
        _Copy(PythonStateReference(selected.front()->elemId(), state->stateId, selected.front()->name()));
}

void DeviceViewController::copyStateValue()
{
    if (const auto state = _SelectedState())
        _Copy(ToQString(state->stateVal));
}

void DeviceViewController::copyStateId()
{
    if (const auto state = _SelectedState())
        _Copy(ToQString(state->stateId));
}

std::unique_ptr<QMimeData> DeviceViewController::dragData(std::vector<int> rows) const
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    CXmlVector names(CCString("ItemArray"));
    for (int row : rows)
        if (const DeviceElem* device = mDevices.modelAt(mProxy->mapToSource(mProxy->index(row, 0))))
            names.Append(device->name());
    CXmlDict archive(CCString("Data"));
    archive.Add(names);
    auto data = std::make_unique<QMimeData>();
    const CCString text = CXmlWriter::ToText(CXmlContainer(archive));
    data->setData(QString::fromLatin1(kDeviceDragType),
        QByteArray(text.GetStdString().c_str(), static_cast<int>(text.GetStdString().size())));
    return data;
}
