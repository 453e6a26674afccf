#pragma once

// The variables window: the variables outline (folders and variables), or,
// while the search field holds text, a flat table of the variables whose
// names match. From it the user creates, edits, duplicates and deletes
// variables and folders, edits names and values in place, shows a
// variable's dependencies and copies references for scripts.
//
// VarWindowController holds the window's state as observable keys
// ("searchText", "isSearchViewVisible") and does its commands through the
// database client; CVarWindowQt is the owner the application edge keeps
// (restoring and saving the window's placement). MyNSTableView is the
// table view of the flat list (and of the device table). Main thread only.

#include "client/AppShell.h"
#include "ui/browser/ItemNode.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"

#include <QSortFilterProxyModel>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OutlineModel;
struct SAlert;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class VarElem;
class VarList;
class VarTreeController;

// A table whose right click selects the row under it alone before its menu
// shows (below the last row it deselects everything), and in which Return
// ends an edit without moving to another row.
class MyNSTableView : public QTableView
{
    Q_OBJECT
public:
    explicit MyNSTableView(QWidget* parent = nullptr);

    // The delegate's contextual menu (null: none); the view shows it.
    void setContextualMenuProvider(std::function<QMenu*()> provider) { mMenuProvider = std::move(provider); }
    // What a right click at the point (viewport coordinates) does; answers
    // the menu to show, or null.
    QMenu* menuForEvent(const QPoint& position);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    std::function<QMenu*()> mMenuProvider;
};

// The flat table's rows: the variables whose names hold the search text
// (without regard to case), sorted by name; names and values of variables
// that are not read-only are edited in place, each edit a server command.
class VarListFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit VarListFilterProxy(VarList& list, QObject* parent = nullptr);
    VarElem* variableAt(const QModelIndex& index) const;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    VarList& mList;
};

class VarWindowController : public CWindowController
{
    Q_OBJECT

public:
    // What validateMenuItem is asked about.
    enum class EMenuAction { kDuplicate, kOther };

    VarWindowController(VarList& list, OutlineModel& outline);
    ~VarWindowController() override;

    VarTreeController& treeController() { return *mTree; }
    MyNSTableView* varListView() const { return mVarListView; }
    QLineEdit* searchField() const { return mSearchField; }
    VarListFilterProxy& arrayController() { return *mFilter; }

    bool isSearchViewVisible() const { return mSearchViewVisible; }
    const QString& searchText() const { return mSearchText; }
    void setSearchText(const QString& text);

    // ---- actions ---------------------------------------------------------------------
    void updateFilter();
    void newVar();
    // The dialog of the first selected variable.
    void editVar();
    void dupItem();
    // Asks (with the dependencies of the variables) and deletes the selected
    // variables that are not read-only.
    void deleteSelected();
    void shouldDelete(bool yes, const std::vector<std::uint64_t>& ids);
    void newFolder();
    void deleteFolder();
    void toggleRemoteDisplay();
    void showDependencies();
    void copyId();
    void copyPythonReference();
    void copyAppleScriptReference();
    // The flat table's menu for its first selected variable; null when none.
    QMenu* contextualMenu();
    bool validateMenuItem(EMenuAction action) const;
    // The edge reuses the window after a new synchronisation, or drops it.
    void resetBindings();

    // The variables selected where the user sees them: the flat table while
    // it is shown, else the outline.
    std::vector<std::shared_ptr<VarElem>> selectedVariables() const;
    // The flat table's selection, mirrored into the outline.
    void tableViewSelectionDidChange();

private:
    std::vector<std::shared_ptr<VarElem>> _tableSelection() const;
    void _showSearchView(bool show);
    // The variable buttons follow what the user sees selected.
    void _UpdateButtons();

    VarList& mList;
    OutlineModel& mOutline;
    TDeliveredPtr<VarTreeController> mTree;
    VarListFilterProxy* mFilter = nullptr;
    QStackedWidget* mContentBox = nullptr;
    QWidget* mVarTreeBox = nullptr;
    MyNSTableView* mVarListView = nullptr;
    QLineEdit* mSearchField = nullptr;
    QPushButton* mNewVarButton = nullptr;
    QPushButton* mEditVarButton = nullptr;
    QPushButton* mDupVarButton = nullptr;
    QPushButton* mDelVarButton = nullptr;
    QPushButton* mNewFolderButton = nullptr;
    QPushButton* mDelFolderButton = nullptr;
    QString mSearchText;
    bool mSearchViewVisible = false;
};

// The question before variables are deleted, when no dependency sheet asks.
SAlert DeleteVariablesQuestion(std::size_t count);

// The window owner the application edge keeps from the first
// synchronisation on. Without the variable list or the outline:
// "UnexpectedNullError".
class CVarWindowQt : public CVarWindow
{
public:
    CVarWindowQt();
    CVarWindowQt(VarList& list, OutlineModel& outline);
    ~CVarWindowQt() override;

    void ResetBindings() override;
    void ShowWindow() override;
    bool IsWindowVisible() const override;
    void SaveWindowPrefs() override;

    VarWindowController* controller() const { return mController.get(); }

private:
    void _Open(VarList& list, OutlineModel& outline);
    TDeliveredPtr<VarWindowController> mController;
};
