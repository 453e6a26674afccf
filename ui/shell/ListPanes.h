#pragma once

// The four list panes of the main window beside the device pane: triggers,
// schedules, action groups and control pages. Each pane shows one list model
// of the application through a sorting, filtering proxy in a table, follows
// the outline's selection and offers the element commands (new, edit,
// duplicate, delete through the dependency sheet, execute, the toggles, show
// dependencies, copy the ID and script references, drag to the outline).
// No pane changes its list: every command goes to the server or to an
// editor, and the list follows the server's broadcast.
//
// The main window makes each pane over its list model, calls
// registerDefaultPrefs first, puts view() into its tab, and calls
// releaseAll, rearrangeObjects and the list-view getters.
//
// The pane is the controller: tests drive it without showing its view.
// Its key "selectedObjects" tells selection changes. Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "ui/browser/FolderScope.h"
#include "ui/kit/EventDelivery.h"
#include "ui/shell/WindowOpeners.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ActionGroupList;
class ControlPageList;
class IPaneRows;
class ItemNode;
class OutlineModel;
class QAbstractItemModel;
class QAction;
class QDropEvent;
class QLineEdit;
class QListWidget;
class QMenu;
class QMimeData;
class MyNSTextField;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QWidget;
class TimeDateActionsList;
class TriggerActionList;

inline constexpr char kTriggerDragType[] = "com.halvernsystems.Orvane.TriggerDragType";
inline constexpr char kTimeDateDragType[] = "com.halvernsystems.Orvane.TimeDateDragType";
inline constexpr char kActionGroupDragType[] = "com.halvernsystems.Orvane.ActionGroupDragType";

// A name as a script's string literal: between double quotes, with quotes
// and backslashes escaped and control characters (line breaks included)
// dropped, so that no name can end the literal or the comment it sits in.
CCString QuotedScriptName(const CCString& name);

// What makes the panes differ.
struct SPaneColumn
{
    const char* identifier; // the column's header and its menu item's title
    const char* sortKey; // the key stored in the sort defaults
};
struct SListPaneTraits
{
    int elemType;
    const char* listViewName; // "triggerActionListView", ...
    const char* tableName; // the saved column layout: "NSTableView Columns " + this
    const char* sortDefaultsKey;
    const char* defaultSortKey;
    const char* columnsAddedKey; // the one-time column reset's marker, or null
    const char* dependencyRequest;
    const char* elemTypeWord;
    const char* pythonList; // "triggers" in "orvane.triggers[ID]"
    const char* appleScriptKind; // "trigger action", or null
    const char* dragType;
    bool showDependencies;
    std::vector<SPaneColumn> columns;
    // Log contexts of the actions.
    const char* deleteContext;
    const char* dupContext;
    const char* editContext;
    const char* newContext;
    EWindow editor; // New and Edit wait until this window exists
};

class CListPane : public QObject, public CObservable
{
public:
    ~CListPane() override;
    CListPane(const CListPane&) = delete;
    CListPane& operator=(const CListPane&) = delete;

    const SListPaneTraits& traits() const { return mTraits; }
    // The pane's view, for the main window's tab.
    QWidget* view() const { return mView; }
    QTableView* listView() const { return mTable; }
    QPushButton* newButton() const { return mNewButton; }
    QLineEdit* searchField() const { return mSearchField; }
    QMenu* tableHeaderMenu() const { return mHeaderMenu.get(); }
    // The arranged (sorted, filtered) objects.
    QSortFilterProxyModel& arrangedObjects() const { return *mProxy; }

    // Ends observing and drops the view; the pane does nothing afterwards.
    void releaseAll();
    void rearrangeObjects();

    // The outline selected an element: a leaf of this pane's type becomes
    // the whole selection; anything else is ignored.
    void selectItem(const ItemNode* item);
    // The outline selected a node: a folder of this pane's type narrows the
    // list to the elements under it; a base folder of the type (or no node)
    // shows the whole list. Nodes of other types change nothing.
    void showFolder(const ItemNode* node);
    const SFolderScope& folderScope() const { return mScope; }
    // Checks the rows against the folder again whenever the outline moves
    // something, while both live.
    void followOutline(OutlineModel& outline);
    // In arranged order.
    std::vector<ItemNode*> selectedObjects() const;
    void setSelectedElemIds(const std::vector<std::uint64_t>& ids);

    // ---- commands ----------------------------------------------------------------------------
    virtual void newItem() = 0;
    // The edit button or menu: every selected element's editor.
    void editSelection();
    // The list's double action: nothing on the header or below the rows.
    void editFromList(const QModelIndex& clicked);
    void dupItem();
    // Asks the server for the dependants and shows the delete sheet.
    void deleteSelection();
    // The sheet's answer: deletes the IDs it was about that still exist.
    void shouldDelete(bool confirmed, const std::vector<std::uint64_t>& ids);
    // A column menu item: shows or hides the column of its title.
    void adjustMenus(QAction* item);
    bool isColumnShown(const QString& identifier) const;
    // The right-click menu for the first selected element; null without a selection.
    std::unique_ptr<QMenu> contextualMenu();
    bool validateMenuItem() const;
    void copyId();
    void copyPythonReference();
    void copyAppleScriptReference();
    void showDependencies();
    // The drag of the rows (arranged indexes): the element drag of their
    // names, in ascending row order. The caller owns the result.
    virtual QMimeData* writeRowsToPasteboard(std::vector<int> rows);

    // ---- for the view ------------------------------------------------------------------------
    virtual bool _DragEntered(const QMimeData*, bool) { return false; }
    virtual bool _Drop(const QMimeData*, bool) { return false; }

protected:
    CListPane(const SListPaneTraits& traits, QAbstractItemModel& list, QSortFilterProxyModel* proxy);
    static void RegisterDefaults(const SListPaneTraits& traits);

    // Builds the view; subclasses call it at the end of their constructor.
    void _BuildView();
    virtual void _AddDetailViews(QWidget*) { }
    virtual ItemNode* _ItemAtSourceRow(int row) const = 0;
    virtual int _SourceRowOf(std::uint64_t id) const = 0;
    virtual void _OpenEditor(ItemNode& item) = 0;
    virtual void _Duplicate(std::uint64_t id) = 0;
    virtual void _Delete(std::uint64_t id) = 0;
    // The first group of the right-click menu.
    virtual void _AddToggleItems(QMenu& menu, ItemNode& first) = 0;
    virtual void _SelectionChanged() { }
    // The pane's execute button: its title, or null for a pane without one.
    virtual const char* _ExecuteButtonTitle() const { return nullptr; }
    virtual void _ExecuteSelection() { }
    ItemNode* _FirstSelected() const;
    void _Copy(const CCString& text);
    QAction* _AddMenuItem(QMenu& menu, const QString& title, void (CListPane::*action)());
    template <class TPane> QAction* _AddPaneItem(QMenu& menu, const QString& title, void (TPane::*action)())
    {
        return _AddMenuItem(menu, title, static_cast<void (CListPane::*)()>(action));
    }

private:
    void _RestoreSort();
    void _SaveSort(int column, bool ascending);
    void _RestoreColumns();
    void _SaveColumns();
    void _ShowContextMenu(const QPoint& pos);

    const SListPaneTraits& mTraits;
    QAbstractItemModel& mList;
    QSortFilterProxyModel* mProxy;
    IPaneRows* mRows = nullptr;
    SFolderScope mScope;
    QPointer<QWidget> mView;
    QTableView* mTable = nullptr;
    QLineEdit* mSearchField = nullptr;
    QPushButton* mNewButton = nullptr;
    QPushButton* mDelButton = nullptr;
    QPushButton* mDupButton = nullptr;
    QPushButton* mEditButton = nullptr;
    QPushButton* mExecuteButton = nullptr;
    TDeliveredPtr<QMenu> mHeaderMenu;
    bool mReleased = false;
};

class TriggerActionViewController : public CListPane
{
public:
    explicit TriggerActionViewController(TriggerActionList& list);
    static void registerDefaultPrefs();
    static const SListPaneTraits& Traits();

    QTableView* triggerActionListView() const { return listView(); }
    QPushButton* newTriggerActionButton() const { return newButton(); }
    void newTriggerAction() { newItem(); }
    void editTriggerAction() { editSelection(); }
    void newItem() override;
    void editSelectionUsingTab(int tab);
    void textFieldClicked(int tag);
    void executeActionWithoutConditions();
    void executeActionWithConditions();
    void toggleEnabled();
    void toggleSupressLogging();

protected:
    void _AddDetailViews(QWidget* view) override;
    void _SelectionChanged() override;
    ItemNode* _ItemAtSourceRow(int row) const override;
    int _SourceRowOf(std::uint64_t id) const override;
    void _OpenEditor(ItemNode& item) override;
    void _Duplicate(std::uint64_t id) override;
    void _Delete(std::uint64_t id) override;
    void _AddToggleItems(QMenu& menu, ItemNode& first) override;
    const char* _ExecuteButtonTitle() const override { return "Execute Actions"; }
    void _ExecuteSelection() override { executeActionWithoutConditions(); }

private:
    void _Execute(bool ignoreConditionals);
    TriggerActionList& mList;
    std::vector<MyNSTextField*> mDetails;
};

class TimeDateActionViewController : public CListPane
{
public:
    explicit TimeDateActionViewController(TimeDateActionsList& list);
    static void registerDefaultPrefs();
    static const SListPaneTraits& Traits();

    QTableView* timeDateActionListView() const { return listView(); }
    QPushButton* newTimeDateActionButton() const { return newButton(); }
    void newTimeDateAction() { newItem(); }
    void editTimeDateAction() { editSelection(); }
    void newItem() override;
    void editSelectionUsingTab(int tab);
    void textFieldClicked(int tag);
    void executeActionWithoutConditions();
    void executeActionWithConditions();
    void toggleEnabled();
    void toggleSupressLogging();

protected:
    void _AddDetailViews(QWidget* view) override;
    void _SelectionChanged() override;
    ItemNode* _ItemAtSourceRow(int row) const override;
    int _SourceRowOf(std::uint64_t id) const override;
    void _OpenEditor(ItemNode& item) override;
    void _Duplicate(std::uint64_t id) override;
    void _Delete(std::uint64_t id) override;
    void _AddToggleItems(QMenu& menu, ItemNode& first) override;
    const char* _ExecuteButtonTitle() const override { return "Execute Actions"; }
    void _ExecuteSelection() override { executeActionWithoutConditions(); }

private:
    void _Execute(bool ignoreConditionals);
    TimeDateActionsList& mList;
    std::vector<MyNSTextField*> mDetails;
};

class ActionGroupViewController : public CListPane
{
public:
    explicit ActionGroupViewController(ActionGroupList& list);
    static void registerDefaultPrefs();
    static const SListPaneTraits& Traits();

    QTableView* actionGroupListView() const { return listView(); }
    QPushButton* newActionGroupButton() const { return newButton(); }
    QListWidget* actionStepListView() const { return mStepList; }
    void newActionGroup() { newItem(); }
    void editActionGroup() { editSelection(); }
    void newItem() override;
    void executeGroup();
    // The step list's double action; -1: no step.
    void editActionStep(int stepIndex);
    void toggleRemoteDisplay();

protected:
    void _AddDetailViews(QWidget* view) override;
    ItemNode* _ItemAtSourceRow(int row) const override;
    int _SourceRowOf(std::uint64_t id) const override;
    void _OpenEditor(ItemNode& item) override;
    void _Duplicate(std::uint64_t id) override;
    void _Delete(std::uint64_t id) override;
    void _AddToggleItems(QMenu& menu, ItemNode& first) override;
    void _SelectionChanged() override;
    const char* _ExecuteButtonTitle() const override { return "Execute"; }
    void _ExecuteSelection() override { executeGroup(); }

private:
    ActionGroupList& mList;
    QListWidget* mStepList = nullptr;
};

class ControlPageViewController : public CListPane
{
public:
    explicit ControlPageViewController(ControlPageList& list);
    static void registerDefaultPrefs();
    static const SListPaneTraits& Traits();

    QTableView* controlPageListView() const { return listView(); }
    QPushButton* newControlPageButton() const { return newButton(); }
    void newControlPage() { newItem(); }
    void editControlPage() { editSelection(); }
    void newItem() override;
    void toggleRemoteDisplay();
    // Opens every selected page of the server's web interface.
    void openControlPageURL();
    void showInBrowser() { openControlPageURL(); }
    QMimeData* writeRowsToPasteboard(std::vector<int> rows) override;
    // draggingEntered / performDragOperation: page text from anywhere.
    bool _DragEntered(const QMimeData* data, bool fromThisClient) override;
    bool _Drop(const QMimeData* data, bool fromThisClient) override;

protected:
    ItemNode* _ItemAtSourceRow(int row) const override;
    int _SourceRowOf(std::uint64_t id) const override;
    void _OpenEditor(ItemNode& item) override;
    void _Duplicate(std::uint64_t id) override;
    void _Delete(std::uint64_t id) override;
    void _AddToggleItems(QMenu& menu, ItemNode& first) override;

private:
    ControlPageList& mList;
};
