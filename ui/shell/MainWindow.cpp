/*
 * Builds the main window, an outline beside a stack of five list panes above a status line, and
 * keeps its geometry between launches. The outline leads: a selection there sets the pane index,
 * tells that pane which folder to show and, for a leaf, which row to select. Panes are bundles of
 * callbacks over their controllers, and a callback may be empty, so callers test each one before
 * use. CQtMainWindow wraps the controller, restoring position, size, active list and visibility
 * from the preferences and saving them before teardown. The controller must release its menu
 * hooks, main window sink and panes while the window still exists.
 */
#include "ui/shell/MainWindow.h"

#include "client/Keys.h"
#include "client/PrefMgr.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"
#include "ui/shell/DependencyDialog.h"
#include "ui/shell/DevicePane.h"
#include "ui/shell/ListPanes.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/TrafficIndicator.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/ItemNode.h"
#include "ui/browser/MainOutlineController.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/kit/UserDefaults.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// User defaults keys of the two halves of the split. registerDefaultPrefs supplies their first
// values, the constructor reads them and saveSplitViewSizes writes them.
const char kOutlineRectKey[] = "MainOutlineViewRect";
const char kTabRectKey[] = "MainTabViewRect";

// Call this from a catch block only, because it reports the exception being handled. The context
// names the operation that failed.
void _LogAction(const char* context) noexcept
{
    LogCurrentException(CCString(context));
}

// Turns styled runs into rich text for the status labels. A plain run gets no span and so keeps
// the label's own colour; each other style becomes one span with a fixed colour.
QString _Html(const CStyledText& text)
{
    QString html;
    for (const CStyledRun& run : text.GetRuns()) {
        // Escaping comes before the span is added, so an ampersand or angle bracket in a device or
        // interface name shows as a character and cannot alter the markup.
        const QString escaped = ToQString(run.text).toHtmlEscaped();
        switch (run.style) {
        case ETextStyle::kPlain:
            html += escaped;
            break;
        case ETextStyle::kNormal:
            html += QStringLiteral("<span style=\"color:black\">%1</span>").arg(escaped);
            break;
        case ETextStyle::kFailed:
            html += QStringLiteral("<span style=\"color:red\">%1</span>").arg(escaped);
            break;
        case ETextStyle::kDisconnected:
            html += QStringLiteral("<span style=\"color:red;text-decoration:line-through\">%1</span>")
                        .arg(escaped);
            break;
        case ETextStyle::kConnected:
            html += QStringLiteral("<span style=\"color:#008000\">%1</span>").arg(escaped);
            break;
        case ETextStyle::kDarkGrey:
            html += QStringLiteral("<span style=\"color:#404040\">%1</span>").arg(escaped);
            break;
        }
    }
    return html;
}

// The element model of the type bearing the name, from its list model's map by name.
ItemNode* _ListModelElemNamed(int elemType, const CCString& name)
{
    if (!gTheApp)
        return nullptr;
    // Type 4 has no case here and ends in the default, so a lookup for it gives null like one for
    // an unknown type.
    switch (elemType) {
    case 0:
        return gTheApp->actionGroups().modelForName(name);
    case 1:
        return gTheApp->devices().modelForName(name);
    case 2:
        return gTheApp->timeDateActions().modelForName(name);
    case 3:
        return gTheApp->triggerActions().modelForName(name);
    case 5:
        return gTheApp->controlPages().modelForName(name);
    default:
        return nullptr;
    }
}

// ---- the panes ---------------------------------------------------------------------------
// Without the application object (some tests), each tab holds a plain page named after its list.

const char* const kPaneTitles[MainWindowController::kPaneCount]
    = { "Devices", "Triggers", "Schedules", "Action Groups", "Control Pages" };

// Sets the view alone and leaves all callbacks empty, so selecting, refreshing and releasing skip
// this pane. The index is not checked and must lie within kPaneTitles.
SMainPane PlaceholderPane(int paneIndex, QWidget* parent)
{
    SMainPane pane;
    pane.view = new QWidget(parent);
    pane.view->setObjectName(QString::fromLatin1(kPaneTitles[paneIndex]));
    pane.view->setAccessibleName(QString::fromLatin1(kPaneTitles[paneIndex]));
    return pane;
}

// The device pane: its deletes and dependencies go through the dependency dialog.
SMainPane MakeDevicePane(QWidget* parent)
{
    if (!gTheApp)
        return PlaceholderPane(0, parent);
    auto controller = std::make_shared<DeviceViewController>(gTheApp->devices());
    // The sheet's callback is what answers true. The id list it hands back is ignored, and no path
    // here answers false, so the controller hears nothing from this lambda unless the sheet calls
    // back.
    controller->SetDeleteConfirmer([](const std::vector<std::uint64_t>& ids, QWidget* window,
                                       std::function<void(bool confirmed)> answer) {
        RunDeleteDependencySheet(window, kElemType_Device, ids,
            [answer](const std::vector<std::uint64_t>&) { answer(true); });
    });
    controller->SetDependencyOpener(
        [](const DeviceElem& device) { ShowDependencies(kElemType_Device, device.elemId(), device.name()); });
    controller->followOutline(gTheApp->dataTree());
    SMainPane pane;
    pane.view = controller->view();
    pane.view->setParent(parent);
    // The callbacks below hold this plain pointer, and pane.owner keeps the controller alive for
    // them. A callback copied out of the pane must not be run after the pane has let go of its
    // owner.
    DeviceViewController* raw = controller.get();
    pane.listView = [raw]() -> QWidget* { return raw->devListView(); };
    pane.refresh = [raw] { raw->deviceUpdateReceived(); };
    pane.wikiString = [raw] { return raw->selectedItemWikiString(); };
    pane.typeName = [raw] { return FromQString(raw->selectedItemTypeString()); };
    pane.selectItem = [raw](const ItemNode* node) { raw->selectItem(node); };
    pane.showFolder = [raw](const ItemNode* node) { raw->showFolder(node); };
    pane.releaseAll = [raw] { raw->releaseAll(); };
    // Moved last, since the local pointer is empty afterwards and the lines above still use it.
    pane.owner = std::move(controller);
    return pane;
}

// One of the four list panes over its list model.
template <typename TPane, typename TList> SMainPane MakeListPane(TList& list, QWidget* parent)
{
    // The application object must exist here; the four callers below check it first and fall back
    // to a placeholder. TPane has to offer the same small set of methods as the other list
    // controllers, as nothing but the template ties them together.
    auto controller = std::make_shared<TPane>(list);
    controller->followOutline(gTheApp->dataTree());
    SMainPane pane;
    pane.view = controller->view();
    pane.view->setParent(parent);
    TPane* raw = controller.get();
    pane.listView = [raw]() -> QWidget* { return raw->listView(); };
    pane.refresh = [raw] { raw->rearrangeObjects(); };
    pane.selectItem = [raw](const ItemNode* node) { raw->selectItem(node); };
    pane.showFolder = [raw](const ItemNode* node) { raw->showFolder(node); };
    pane.releaseAll = [raw] { raw->releaseAll(); };
    // The wikiString and typeName callbacks stay empty for list panes. Only the device pane
    // answers those questions.
    pane.owner = std::move(controller);
    return pane;
}

SMainPane MakeTriggerPane(QWidget* parent)
{
    if (!gTheApp)
        return PlaceholderPane(1, parent);
    return MakeListPane<TriggerActionViewController>(gTheApp->triggerActions(), parent);
}
SMainPane MakeTimeDatePane(QWidget* parent)
{
    if (!gTheApp)
        return PlaceholderPane(2, parent);
    return MakeListPane<TimeDateActionViewController>(gTheApp->timeDateActions(), parent);
}
SMainPane MakeActionGroupPane(QWidget* parent)
{
    if (!gTheApp)
        return PlaceholderPane(3, parent);
    return MakeListPane<ActionGroupViewController>(gTheApp->actionGroups(), parent);
}
SMainPane MakeControlPagePane(QWidget* parent)
{
    if (!gTheApp)
        return PlaceholderPane(4, parent);
    return MakeListPane<ControlPageViewController>(gTheApp->controlPages(), parent);
}

// The index order must match kPaneTitles and the result of PaneIndexForElemType, as the same
// number picks the title, the tab and the slot in mPanes. Any index other than 0 to 3 gives the
// control page pane.
SMainPane MakeBuiltInPane(int paneIndex, QWidget* parent)
{
    switch (paneIndex) {
    case 0:
        return MakeDevicePane(parent);
    case 1:
        return MakeTriggerPane(parent);
    case 2:
        return MakeTimeDatePane(parent);
    case 3:
        return MakeActionGroupPane(parent);
    default:
        return MakeControlPagePane(parent);
    }
}

} // namespace

// ---- MainWindowController ------------------------------------------------------------------

QString MainWindowController::StringFromRect(const QRect& rect)
{
    // QRect(159, 0, 591, 501) becomes "{{159, 0}, {591, 501}}", which RectFromString reads back to
    // the same rect.
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Text of any other form gives a null rect of width 0, which the constructor then raises to the
// minimum widths. Spaces around the numbers and braces are allowed.
QRect MainWindowController::RectFromString(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\s*\\{\\s*\\{\\s*(-?[0-9.]+)\\s*,\\s*(-?[0-9.]+)\\s*\\}\\s*,\\s*\\{\\s*(-?[0-9.]+)\\s*,"
        "\\s*(-?[0-9.]+)\\s*\\}\\s*\\}\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return QRect();
    // Fractions are accepted and cut toward zero, so "150.7" gives 150. A capture that is no
    // number, such as "1.2.3", passes the pattern but converts to 0.
    const auto number = [&match](int i) { return static_cast<int>(match.captured(i).toDouble()); };
    return QRect(number(1), number(2), number(3), number(4));
}

// Must run before the stored rects are read. The defaults place the outline at 0 with width 150
// and the panes at 159, leaving 9 pixels between them for the divider.
void MainWindowController::registerDefaultPrefs()
{
    CUserDefaults::Standard().RegisterDefaults({
        { QString::fromLatin1(kOutlineRectKey), StringFromRect(QRect(0, 0, 150, 501)) },
        { QString::fromLatin1(kTabRectKey), StringFromRect(QRect(159, 0, 591, 501)) },
    });
}

MainWindowController::MainWindowController(OutlineModel& outline, TPaneFactory panes)
{
    registerDefaultPrefs();

    mWindow = new QMainWindow();
    mWindow->setObjectName(QStringLiteral("MainWindow"));
    mWindow->setWindowTitle(QStringLiteral("Orvane"));
    SetWindow(mWindow);
    auto* central = new QWidget(mWindow);
    auto* column = new QVBoxLayout(central);

    mSplitView = new QSplitter(Qt::Horizontal, central);
    mSplitView->setObjectName(QStringLiteral("splitView"));
    // A drag stops at each side's minimum width instead of folding the side away to nothing.
    mSplitView->setChildrenCollapsible(false);

    // Outline side: the outline over its bottom bar (new folder, folder menu).
    mOutlineSide = new QWidget(mSplitView);
    auto* outlineColumn = new QVBoxLayout(mOutlineSide);
    outlineColumn->setContentsMargins(0, 0, 0, 0);
    MyTreeController::TLeafLookup lookup;
    if (gTheApp)
        lookup = _ListModelElemNamed;
    // The callback is how the outline switches panes: it reports a pane index, and setSelViewIndex
    // does the rest. The leaf lookup stays empty without the application object.
    mOutline = new MyTreeController(
        outline, mOutlineSide, [this](std::int64_t pane) { setSelViewIndex(pane); }, std::move(lookup));
    mOutline->setParent(this);
    outlineColumn->addWidget(mOutline->outlineView(), 1);
    auto* bottomBar = new QHBoxLayout();
    bottomBar->addWidget(mOutline->newFolderButton());
    bottomBar->addWidget(mOutline->actionButton());
    bottomBar->addStretch(1);
    outlineColumn->addLayout(bottomBar);
    mOutlineSide->setMinimumWidth(kMinOutlineWidth);

    // Tab side: one pane per list; the outline chooses which shows.
    mTabView = new QTabWidget(mSplitView);
    mTabView->setObjectName(QStringLiteral("mainTabView"));
    // With the bar hidden the user cannot switch tabs directly, so the visible pane and the
    // outline's selection do not drift apart through a click on a tab.
    mTabView->tabBar()->hide();
    mTabView->setDocumentMode(true);
    mTabView->setMinimumWidth(kMinPaneWidth);
    for (int i = 0; i < kPaneCount; ++i) {
        // A factory, when given, replaces the built-in panes altogether. A pane it returns without
        // a view is swapped whole for a placeholder, because a tab left out would shift the later
        // ones and break the rule that tab index equals pane index.
        SMainPane pane = panes ? panes(i, mTabView) : MakeBuiltInPane(i, mTabView);
        if (!pane.view)
            pane = PlaceholderPane(i, mTabView);
        mTabView->addTab(pane.view, QString::fromLatin1(kPaneTitles[i]));
        mPanes[static_cast<std::size_t>(i)] = std::move(pane);
    }
    // Connected after the tabs are added. QTabWidget reports a current tab as soon as the first
    // one goes in, and that would move the focus during construction.
    connect(mTabView, &QTabWidget::currentChanged, this, [this](int index) { _tabViewDidSelect(index); });

    mSplitView->addWidget(mOutlineSide);
    mSplitView->addWidget(mTabView);
    // Growing widens the panes; shrinking takes from the panes down to their minimum, then from the outline.
    mSplitView->setStretchFactor(0, 0);
    mSplitView->setStretchFactor(1, 1);
    const QRect outlineRect
        = RectFromString(CUserDefaults::Standard().StringValue(QString::fromLatin1(kOutlineRectKey)));
    const QRect tabRect
        = RectFromString(CUserDefaults::Standard().StringValue(QString::fromLatin1(kTabRectKey)));
    // Only the widths of the stored rects are used. A missing or unreadable value counts as 0 and
    // so becomes the minimum.
    mSplitView->setSizes(
        { std::max(kMinOutlineWidth, outlineRect.width()), std::max(kMinPaneWidth, tabRect.width()) });
    connect(mSplitView, &QSplitter::splitterMoved, this, [this] { _splitViewDidResizeSubviews(); });
    column->addWidget(mSplitView, 1);

    // The status line: texts of the application object, plain or styled by us.
    auto* status = new QFormLayout();
    mDatabase = new QLabel(central);
    // Plain text, so markup characters in a database name show as typed. The two labels set to
    // rich text receive their content through _Html, which does the escaping.
    mDatabase->setTextFormat(Qt::PlainText);
    mInterfaces = new QLabel(central);
    mInterfaces->setTextFormat(Qt::RichText);
    mProgress = new QLabel(central);
    mProgress->setTextFormat(Qt::RichText);
    mTimes = new QLabel(central);
    mTimes->setTextFormat(Qt::PlainText);
    status->addRow(QStringLiteral("Database:"), mDatabase);
    // The interface traffic, on the line of the interfaces it travels through.
    auto* traffic = new QueueProgressView(central);
    traffic->setObjectName(QStringLiteral("queueProgressView"));
    traffic->setAccessibleName(QStringLiteral("Interface traffic"));
    traffic->setFixedSize(160, QueueProgressView::kHeight);
    auto* interfacesLine = new QHBoxLayout();
    interfacesLine->addWidget(mInterfaces, 1);
    interfacesLine->addWidget(traffic, 0, Qt::AlignVCenter);
    status->addRow(QStringLiteral("Interfaces:"), interfacesLine);
    status->addRow(QStringLiteral("Status:"), mProgress);
    status->addRow(QStringLiteral("Time:"), mTimes);
    column->addLayout(status);
    mWindow->setCentralWidget(central);
    // The menu bar first: its height counts in the window's minimum.
    _InstallMenu(outline);
    // Taken after the central widget is in place, because the size hint is worked out from the
    // window's contents.
    mWindow->setMinimumSize(minimumWindowSize());
    // Resizes of the window reach this object through the filter, and saving the split depends on
    // them.
    mWindow->installEventFilter(this);

    // Makes the pane index readable and writable by name. The same text is used in Observe and
    // NotifyChanged and must stay identical in all three places.
    DefineKey(
        "selViewIndex", [this] { return QVariant::fromValue<qlonglong>(mSelViewIndex); },
        [this](const QVariant& value) { setSelViewIndex(value.toLongLong()); });

    // The earlier sink is remembered so that ReleaseParts can put it back.
    mPreviousSink = SetMainWindowSink(this);
    mSinkRegistered = true;

    // A leaf chosen in the outline is selected in its pane.
    connect(mOutline, &MyTreeController::selectLeafItem, this, [this](ItemNode* leaf) {
        for (const SMainPane& pane : mPanes)
            if (pane.selectItem)
                pane.selectItem(leaf);
    });
    // The pane lists the elements under the selected folder.
    connect(mOutline->outlineView()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { _outlineSelectionDidChange(); });
}

// The menu bar, and what its View and Help items need of this window.
void MainWindowController::_InstallMenu(OutlineModel& outline)
{
    // Without a menu the window simply has no bar, and mMenuHooksSet stays false so that teardown
    // leaves the hooks alone.
    CMainMenu* menu = CMainMenu::GetInstance();
    if (!menu)
        return;
    InstallMainMenu(*mWindow);
    SMainWindowMenuHooks hooks;
    hooks.setOutlineViewSelection = [this](int index) { setOutlineViewSelection(index); };
    hooks.selectedItemTypeName = [this] { return selectedItemTypeName(); };
    hooks.selectedItemWikiString = [this] { return selectedItemWikiString(); };
    // The outline model is held by reference and must outlive these hooks. When the selected
    // node's type has no base folder, the node's own name is the answer.
    hooks.outlineSelectionName = [this, &outline]() -> CCString {
        const ItemNode* node = outlineViewSelection();
        if (!node)
            return CCString();
        const ItemNode* base = outline.baseFolder(node->theType());
        return base ? base->name() : node->name();
    };
    menu->SetMainWindowHooks(std::move(hooks));
    mMenuHooksSet = true;
    // The menu is looked up at each change and not captured, so the watch stays valid if the menu
    // goes before the window does.
    mSelViewWatch = Observe("selViewIndex", [this](const std::string&) {
        if (CMainMenu* current = CMainMenu::GetInstance())
            current->updateSelViewIndex(static_cast<int>(mSelViewIndex));
    });
}

MainWindowController::~MainWindowController()
{
    releaseAll();
}

// The hooks flag and the sink flag are cleared as they are used, so a second pass does not undo
// what another window has installed since.
void MainWindowController::ReleaseParts()
{
    // The panes go before the window: a tab change while the window closes must not reach them.
    if (mTabView)
        disconnect(mTabView, nullptr, this, nullptr);
    mSelViewWatch.Reset();
    // The stored hooks capture this object, so they are replaced by empty ones before it goes.
    if (std::exchange(mMenuHooksSet, false))
        if (CMainMenu* menu = CMainMenu::GetInstance())
            menu->SetMainWindowHooks(SMainWindowMenuHooks());
    if (mSinkRegistered) {
        // A window created later may have taken the sink. Restoring the older one then would cut
        // that window off, so it happens only while this object still holds the place.
        if (GetMainWindowSink() == this)
            SetMainWindowSink(mPreviousSink);
        mSinkRegistered = false;
    }
    for (SMainPane& pane : mPanes)
        if (pane.releaseAll)
            pane.releaseAll();
    if (mOutline)
        mOutline->releaseAll();
}

bool MainWindowController::isWindowVisible() const
{
    return mWindow && mWindow->isVisible();
}

void MainWindowController::showWindow()
{
    CWindowController::showWindow();
}

SWindowFrame MainWindowController::getWindowFrame() const
{
    // Without a window the answer is a default frame.
    return window() ? GetWindowFrame(window()) : SWindowFrame();
}

void MainWindowController::setWindowFrame(const SWindowFrame& frame)
{
    if (window())
        SetWindowFrame(window(), frame);
}

// The larger of the fixed side and the content's hint, taken separately for width and height.
// Without a window the QSize is -1 by -1, so the fixed side wins both times.
QSize MainWindowController::minimumWindowSize() const
{
    const QSize split = mWindow ? mWindow->minimumSizeHint() : QSize();
    return QSize(std::max(kMinWindowSide, split.width()), std::max(kMinWindowSide, split.height()));
}

std::uint64_t MainWindowController::getSelectedFolderIdForType(int elemType) const
{
    return mOutline ? mOutline->getSelectedFolderIdForType(elemType) : 0;
}

// Refreshes the pane of the single selected node. With no selection or several nodes it does
// nothing, and exceptions are logged here so they do not reach the sender of the update.
void MainWindowController::UpdateBindingsFor(std::int32_t)
{
    try {
        // The refresh follows the outline's selection, whatever changed.
        const std::vector<ItemNode*> nodes = mOutline->selectedNodes();
        if (nodes.size() != 1)
            return;
        // A negative index means the node's type has no pane.
        const int pane = PaneIndexForElemType(nodes.front()->theType());
        if (pane < 0)
            return;
        const SMainPane& target = mPanes[static_cast<std::size_t>(pane)];
        if (target.refresh)
            target.refresh();
    } catch (...) {
        _LogAction("updateBindingsFor");
    }
}

void MainWindowController::updateMiscellaneousUIElements()
{
    try {
        // Slot 4 is the control page pane. The built-in makers above leave this callback empty, so
        // with their panes only the repaint below takes place.
        const SMainPane& pages = mPanes[4];
        if (pages.updateMiscellaneous)
            pages.updateMiscellaneous();
        if (mWindow)
            mWindow->update();
    } catch (...) {
        _LogAction("updateMiscellaneousUIElements");
    }
}

CCString MainWindowController::selectedItemWikiString() const
{
    try {
        // Answers only while the device pane is in front. The test goes by the tab's text, so the
        // first entry of kPaneTitles and this literal have to change together.
        if (mTabView->tabText(mTabView->currentIndex())
                .compare(QStringLiteral("Devices"), Qt::CaseInsensitive)
            != 0)
            return CCString();
        return mPanes[0].wikiString ? mPanes[0].wikiString() : CCString();
    } catch (...) {
        _LogAction("selectedItemWikiString");
        return CCString();
    }
}

CCString MainWindowController::selectedItemTypeName() const
{
    try {
        // Asks the device pane whichever tab is in front, unlike selectedItemWikiString.
        return mPanes[0].typeName ? mPanes[0].typeName() : CCString();
    } catch (...) {
        _LogAction("selectedItemTypeName");
        return CCString();
    }
}

void MainWindowController::setSelViewIndex(std::int64_t index)
{
    // Stopping on an unchanged value keeps an observer that writes the index back from starting an
    // endless round of notifications.
    if (index == mSelViewIndex)
        return;
    mSelViewIndex = index;
    // An index without a pane, such as -1, is still stored and announced, but the visible tab
    // stays as it is.
    if (index >= 0 && index < kPaneCount)
        mTabView->setCurrentIndex(static_cast<int>(index));
    // Sent after the tab has switched, so observers find the index and the visible pane in
    // agreement.
    NotifyChanged("selViewIndex");
}

ItemNode* MainWindowController::outlineViewSelection() const
{
    return mOutline ? mOutline->firstSelectedNode() : nullptr;
}

// The index is a top-level row of the filtered outline. Only the outline's selection is set here;
// the tab follows through the callback given to MyTreeController.
void MainWindowController::setOutlineViewSelection(std::int64_t index)
{
    try {
        const QModelIndex top = mOutline->filter().index(static_cast<int>(index), 0);
        mOutline->setSelectedNode(MainOutlineFilter::NodeOf(top));
    } catch (...) {
        _LogAction("setOutlineViewSelection");
    }
}

// The y is written as 0 whatever the widget's position. Just the width is read back at the next
// launch.
QRect MainWindowController::outlineViewRect() const
{
    return QRect(mOutlineSide->x(), 0, mOutlineSide->width(), mOutlineSide->height());
}

QRect MainWindowController::tabViewRect() const
{
    return QRect(mTabView->x(), 0, mTabView->width(), mTabView->height());
}

// Both rects are written together, so the stored widths come from one and the same layout.
void MainWindowController::saveSplitViewSizes()
{
    CUserDefaults& defaults = CUserDefaults::Standard();
    defaults.SetValue(QString::fromLatin1(kOutlineRectKey), StringFromRect(outlineViewRect()));
    defaults.SetValue(QString::fromLatin1(kTabRectKey), StringFromRect(tabViewRect()));
}

void MainWindowController::setStatusTexts(const CCString& database, const CStyledText& interfaces,
    const CStyledText& progress, const CCString& times)
{
    mDatabase->setText(ToQString(database));
    mInterfaces->setText(_Html(interfaces));
    mProgress->setText(_Html(progress));
    mTimes->setText(ToQString(times));
}

// Only observes: the event goes on to the base class, so the window still handles its resize.
bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mWindow && event->type() == QEvent::Resize)
        _windowDidResize();
    return CWindowController::eventFilter(watched, event);
}

void MainWindowController::_windowDidResize()
{
    // The first resize is the initial placement: the stored split stays.
    if (mInitialSizeChange) {
        // Cleared by the first resize and not set again here. From then on window resizes and
        // divider moves are both saved.
        mInitialSizeChange = false;
        return;
    }
    saveSplitViewSizes();
}

void MainWindowController::_splitViewDidResizeSubviews()
{
    // Before the first resize the sizes are not yet the user's, and saving them would overwrite
    // the stored split.
    if (!mInitialSizeChange)
        saveSplitViewSizes();
}

// Passes the selected node to the pane of its type. With nothing selected, the pane in front gets
// null; a node whose type has no pane changes nothing.
void MainWindowController::_outlineSelectionDidChange()
{
    try {
        const ItemNode* node = outlineViewSelection();
        // Without a selection the pane in front shows its whole list.
        const int index = node ? PaneIndexForElemType(node->theType()) : mTabView->currentIndex();
        if (index < 0 || index >= kPaneCount)
            return;
        const SMainPane& pane = mPanes[static_cast<std::size_t>(index)];
        if (pane.showFolder)
            pane.showFolder(node);
    } catch (...) {
        _LogAction("outlineViewSelectionDidChange");
    }
}

void MainWindowController::_tabViewDidSelect(int index)
{
    try {
        if (index < 0 || index >= kPaneCount)
            return;
        const SMainPane& pane = mPanes[static_cast<std::size_t>(index)];
        // The focus moves to the list so that the keyboard acts on the pane just shown.
        // Placeholders have no list and leave the focus where it was.
        if (QWidget* list = pane.listView ? pane.listView() : nullptr)
            list->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        _LogAction("tabViewdidSelectTabViewItem");
    }
}

// ---- CQtMainWindow --------------------------------------------------------------------------

CQtMainWindow::CQtMainWindow(OutlineModel& outline, TPaneFactory panes)
{
    CPrefMgr* prefs = CPrefMgr::GetInstance();
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    // Without preferences all four values stay 0, which puts the window at the origin in its
    // minimum size.
    if (prefs) {
        prefs->GetPrefPoint(CCString(kPrefMainWindowPos2), x, y);
        prefs->GetPrefPoint(CCString(kPrefMainWindowSize), w, h);
    }
    // Created before the frame is worked out, because the minimum size depends on the finished
    // window.
    mController = MakeDelivered<MainWindowController>(outline, std::move(panes));
    const QSize least = mController->minimumWindowSize();
    // A stored size that is missing or too small is raised to the minimum. With a stored width of
    // 0 the window gets least.width().
    w = std::max<std::int64_t>(w, least.width());
    h = std::max<std::int64_t>(h, least.height());
    // kPlaceAtTopY is a marker and not a position. It is resolved after the height is raised,
    // since the top position is computed from the final height.
    if (y == kPlaceAtTopY)
        y = TopOfMainScreenY(static_cast<int>(h));
    mController->setWindowFrame(
        SWindowFrame { static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h) });
    // With no stored visibility to consult, the first list is chosen and the window always shows.
    if (!prefs) {
        mController->setOutlineViewSelection(0);
        mController->showWindow();
        return;
    }
    mController->setOutlineViewSelection(prefs->GetPrefInteger(CCString(kPrefMainWindowActiveList)));
    // At least one of the main, log and variable windows shows.
    if (prefs->GetPrefBool(CCString(kPrefMainWindowVis))
        || (!prefs->GetPrefBool(CCString(kPrefLogWindowVis))
            && !prefs->GetPrefBool(CCString(kPrefVarWindowVis))))
        mController->showWindow();
}

CQtMainWindow::~CQtMainWindow()
{
    try {
        // Saving comes first because the frame, the visibility and the pane index are read from
        // the live controller. The try is needed as an exception leaving a destructor ends the
        // program.
        SaveWindowPrefs();
    } catch (...) {
        _LogAction("~CMainWindow");
    }
    mController->releaseAll();
    mController.reset();
    // Runs last, when the controller has already been let go, so the callback must not ask this
    // object for its window's state.
    if (mDestroyed)
        mDestroyed();
}

void CQtMainWindow::ShowWindow()
{
    mController->showWindow();
}

bool CQtMainWindow::IsWindowVisible() const
{
    return mController->isWindowVisible();
}

std::uint64_t CQtMainWindow::GetSelectedFolderIdForType(int elemType) const
{
    return mController->getSelectedFolderIdForType(elemType);
}

void CQtMainWindow::SaveWindowPrefs()
{
    CPrefMgr* prefs = CPrefMgr::GetInstance();
    // Does nothing without preferences or once the controller is gone.
    if (!prefs || !mController)
        return;
    const SWindowFrame frame = mController->getWindowFrame();
    const bool visible = mController->isWindowVisible();
    // Saves the pane index, while the constructor restores it as a row of the outline. The
    // outline's top rows must therefore keep the order of the panes, or another list opens at the
    // next launch.
    prefs->SetPrefInteger(
        CCString(kPrefMainWindowActiveList), static_cast<long>(mController->selViewIndex()), true);
    prefs->SetPrefPoint(CCString(kPrefMainWindowPos2), frame.x, frame.y, true);
    prefs->SetPrefPoint(CCString(kPrefMainWindowSize), frame.width, frame.height, true);
    prefs->SetPrefBool(CCString(kPrefMainWindowVis), visible, true);
}

void CQtMainWindow::SetOutlineViewSelection(unsigned index)
{
    mController->setOutlineViewSelection(static_cast<std::int64_t>(index));
}

QWidget* CQtMainWindow::GetWindow() const
{
    // Null once the controller has been released; the other forwarding methods expect it to be
    // there.
    return mController ? mController->window() : nullptr;
}
