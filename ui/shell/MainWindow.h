#pragma once

// The main window: the outline of folders on the left, a tab view with one
// list pane per element type on the right, a split between them, and the
// status line of the application object below.
//
// - MainWindowController: the window's controller. It follows the active
//   list (selViewIndex, the tab of the outline's selection), keeps the split
//   in the user defaults ("MainOutlineViewRect", "MainTabViewRect"), and
//   answers the list clients (updateBindingsFor) as the main window's sink.
// - CQtMainWindow: the core owner. It places the window from the client
//   preferences ("MainWindowPos2", "MainWindowSize", "MainWindowVis",
//   "MainWindowActiveList") and writes them back when it goes.
//
// The window is never smaller than its split allows (outline 150 wide, panes
// 560 wide), and a stored frame off every screen comes back onto the main one.
// Main thread only.

#include "client/AppShell.h"
#include "database/ViewSinks.h"
#include "foundation/CCString.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/WindowPlacement.h"

#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class ItemNode;
class MyTreeController;
class OutlineModel;
class QLabel;
class QMainWindow;
class QSplitter;
class QTabWidget;

// One pane of the tab view as the window uses it. The panes are their own
// controllers; the window reaches them through these.
struct SMainPane
{
    QWidget* view = nullptr; // the tab's page; the tab view takes it
    std::function<QWidget*()> listView; // the pane's list, focused when the tab shows
    std::function<void()> refresh; // the device pane's deviceUpdateReceived, the others' rearrangeObjects
    std::function<CCString()> wikiString; // the device pane's selectedItemWikiString
    std::function<CCString()> typeName; // the device pane's selectedItemTypeString
    std::function<void()> updateMiscellaneous; // the control-page pane's column enabling
    std::function<void(const ItemNode*)> selectItem; // a leaf chosen in the outline
    std::function<void(const ItemNode*)> showFolder; // the outline's selected node (null: none)
    std::function<void()> releaseAll;
    std::shared_ptr<void> owner; // keeps the pane's controller
};
// Makes the pane of an index (0 devices ... 4 control pages) in the parent.
using TPaneFactory = std::function<SMainPane(int paneIndex, QWidget* parent)>;

class MainWindowController : public CWindowController, public IMainWindowSink
{
public:
    static constexpr int kPaneCount = 5;
    static constexpr int kMinOutlineWidth = 150;
    static constexpr int kMinPaneWidth = 560;
    static constexpr int kMinWindowSide = 400;

    // The outline of the application object; panes null: the built-in ones.
    MainWindowController(OutlineModel& outline, TPaneFactory panes = TPaneFactory());
    ~MainWindowController() override;

    static void registerDefaultPrefs();

    bool isWindowVisible() const;
    void showWindow() override;
    // The window's frame in the stored form; zero without a window.
    SWindowFrame getWindowFrame() const;
    void setWindowFrame(const SWindowFrame& frame);
    // The least size the split allows (and never below 400 x 400).
    QSize minimumWindowSize() const;

    std::uint64_t getSelectedFolderIdForType(int elemType) const;
    void UpdateBindingsFor(std::int32_t elemType) override;
    void updateBindingsFor(int elemType) { UpdateBindingsFor(elemType); }
    void updateMiscellaneousUIElements();
    CCString selectedItemWikiString() const;
    CCString selectedItemTypeName() const;

    std::int64_t selViewIndex() const { return mSelViewIndex; }
    // A changed index brings its pane forward and tells "selViewIndex".
    void setSelViewIndex(std::int64_t index);
    ItemNode* outlineViewSelection() const;
    // Selects top-level node n of the outline (which selects its list).
    void setOutlineViewSelection(std::int64_t index);

    void saveSplitViewSizes();
    // The split's frames (outline, panes) as stored.
    QRect outlineViewRect() const;
    QRect tabViewRect() const;
    bool initialSizeChange() const { return mInitialSizeChange; }

    // The status line: database, interfaces, progress and times.
    void setStatusTexts(const CCString& database, const CStyledText& interfaces, const CStyledText& progress,
        const CCString& times);

    MyTreeController& outlineController() const { return *mOutline; }
    QTabWidget* tabView() const { return mTabView; }
    QSplitter* splitView() const { return mSplitView; }
    const SMainPane& pane(int index) const { return mPanes[static_cast<std::size_t>(index)]; }

    // "{{x, y}, {w, h}}", as the defaults keep rectangles; a text that does
    // not read gives the null rectangle.
    static QString StringFromRect(const QRect& rect);
    static QRect RectFromString(const QString& text);

protected:
    void ReleaseParts() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _InstallMenu(OutlineModel& outline);
    void _tabViewDidSelect(int index);
    void _outlineSelectionDidChange();
    void _windowDidResize();
    void _splitViewDidResizeSubviews();

    QMainWindow* mWindow = nullptr;
    QSplitter* mSplitView = nullptr;
    QWidget* mOutlineSide = nullptr;
    QTabWidget* mTabView = nullptr;
    QLabel* mDatabase = nullptr;
    QLabel* mInterfaces = nullptr;
    QLabel* mProgress = nullptr;
    QLabel* mTimes = nullptr;
    MyTreeController* mOutline = nullptr;
    std::array<SMainPane, kPaneCount> mPanes;
    IMainWindowSink* mPreviousSink = nullptr;
    bool mSinkRegistered = false;
    bool mMenuHooksSet = false;
    CObservation mSelViewWatch;
    bool mInitialSizeChange = true;
    std::int64_t mSelViewIndex = -1;
};

// The core owner of the main window.
class CQtMainWindow : public CMainWindow
{
public:
    // Builds the controller over the outline, places the window and shows it
    // as the preferences say.
    explicit CQtMainWindow(OutlineModel& outline, TPaneFactory panes = TPaneFactory());
    // Saves the preferences, then ends the controller.
    ~CQtMainWindow() override;

    void ShowWindow() override;
    bool IsWindowVisible() const override;
    std::uint64_t GetSelectedFolderIdForType(int elemType) const override;
    void SaveWindowPrefs() override;
    void SetOutlineViewSelection(unsigned index) override;

    MainWindowController* GetController() const { return mController.get(); }
    QWidget* GetWindow() const;
    void SetDestroyedCallback(std::function<void()> callback) { mDestroyed = std::move(callback); }

private:
    TDeliveredPtr<MainWindowController> mController;
    std::function<void()> mDestroyed;
};
