#pragma once

// The dependency dialog: which devices, triggers, schedules, action groups,
// control pages and variables of the server refer to some elements. It asks
// the server once, when it is made, and shows the answer as a two-level
// outline (one category per kind, the dependants under it). Two modes:
// - a standalone window per element ("Show Dependencies"), registered under
//   "ObjectDepencencies" and the element's ID;
// - a delete confirmation sheet on a window; its answer goes to the caller
//   together with the IDs the sheet was asked about, so what gets deleted is
//   what the user saw, never what is selected when the answer comes. Deleting
//   cannot be undone: Return is its Cancel, Delete takes a click or Alt+D.
//
// When the request fails or its answer cannot be read, the dialog says that
// the dependencies could not be read and offers no delete. The dialog belongs
// to the connection it was made on: when that ends it ends too (the sheet as
// cancelled), and a confirmation that comes later deletes nothing.
//
// The controller releases itself when it ends (confirm, cancel, close).
// Main thread only; the request blocks it for up to 20 seconds.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "ui/kit/WindowController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// A node of the dependency outline: a category (type -1, ID 0) or one
// dependent element.
class SimpleListObject
{
public:
    using TPtr = std::shared_ptr<SimpleListObject>;

    explicit SimpleListObject(const CCString& name)
        : mName(name)
    {
    }
    SimpleListObject(const CCString& name, std::int64_t elemId, std::int64_t type)
        : mName(name)
        , mType(type)
        , mElemId(elemId)
    {
    }

    const CCString& name() const { return mName; }
    void setName(const CCString& name) { mName = name; }
    const std::vector<TPtr>& children() const { return mChildren; }
    std::vector<TPtr>& _children() { return mChildren; }
    int childCount() const { return static_cast<int>(mChildren.size()); }
    bool isLeaf() const { return mChildren.empty(); }
    std::int64_t type() const { return mType; }
    std::int64_t elemId() const { return mElemId; }

private:
    CCString mName;
    std::vector<TPtr> mChildren;
    std::int64_t mType = -1;
    std::int64_t mElemId = 0;
};

// The dependency request and the element-type word of an element type (0 to
// 5 as the outline numbers them); another type: "LowLevelBadParameterError".
struct SDependencyKind
{
    CCString serverFuncName;
    CCString elemTypeStr;
};
SDependencyKind DependencyKindForType(int elemType);

// The categories of a dependency reply, in the fixed order devices,
// triggers, schedules, action groups, control pages, variables; empty kinds
// get none. Names are read as the texts they are. A reply lacking one of the
// six vectors, or with an item that is no dictionary: "FileParseError".
std::vector<SimpleListObject::TPtr> ReadDependencies(const CXmlContainer& reply);

// The request's payload: "IdList", one integer "Item" per ID.
CXmlContainer DependencyRequestPayload(const std::vector<std::uint64_t>& ids);

class DependencyDialogController : public CWindowController
{
public:
    // The sheet's answer and the IDs it was asked about.
    using TShouldDelete = std::function<void(bool confirmed, const std::vector<std::uint64_t>& ids)>;

    // Asks the server (a failure is logged and remembered) and builds the window.
    DependencyDialogController(std::vector<std::uint64_t> ids, const CCString& serverFuncName,
        const CCString& elemTypeStr, TShouldDelete shouldDelete = {});
    ~DependencyDialogController() override;

    // The standalone window of the element: the open one brought forward, or
    // a new one (which asks the server).
    static DependencyDialogController* openWindowForItem(
        std::uint64_t elemId, const CCString& name, const CCString& elemTypeStr, const CCString& serverFuncName);

    void runDeleteSheetForWindow(QWidget* parentWindow);
    void showStandaloneWindowWithTitle(const CCString& name);

    void confirm();
    void cancel();
    void help();
    // The outline's double action: a category opens or closes; an element
    // opens its editor (in the sheet, which then ends as cancelled).
    void editSelectedObject(const SimpleListObject* node);
    void windowShouldClose() override;

    const std::vector<SimpleListObject::TPtr>& objectDependencies() const { return mObjectDependencies; }
    const std::vector<std::uint64_t>& itemIds() const { return mIds; }
    bool requestFailed() const { return mRequestFailed; }
    bool isSheet() const { return mIsSheet; }
    const CCString& helpTopic() const { return mHelpTopic; }
    QTreeWidget* dependencyOutline() const { return mOutline; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Its connection ended: the sheet ends as cancelled.
    void ConnectionEnded() override;

private:
    void _AskServer(const CCString& serverFuncName);
    void _BuildWindow();
    void _SetLabels(const CCString& main, const CCString& secondary);
    void _End(bool confirmed);

    std::vector<std::uint64_t> mIds;
    CCString mElementTypeName;
    TShouldDelete mShouldDelete;
    std::vector<SimpleListObject::TPtr> mObjectDependencies;
    bool mRequestFailed = false;
    bool mIsSheet = false;
    bool mEnded = false;
    CCString mHelpTopic;
    QString mMainLabel;
    QString mSecondaryLabel;
    QTreeWidget* mOutline = nullptr;
    QPushButton* mDeleteButton = nullptr;
    QPushButton* mCancelButton = nullptr;
    QPushButton* mHelpButton = nullptr;
    QLabel* mIcon = nullptr;
};

// What the device pane, the variable window and the list panes call to
// delete elements of a type: the sheet on the window, then, when the user
// confirms, onDelete with the IDs it listed that the database still holds.
void RunDeleteDependencySheet(QWidget* window, int elemType, std::vector<std::uint64_t> ids,
    std::function<void(const std::vector<std::uint64_t>& idsToDelete)> onDelete);
// "Show Dependencies" of one element of a type.
void ShowDependencies(int elemType, std::uint64_t elemId, const CCString& name);

// The element of the type and ID is in the current database client's cache.
bool ElementStillExists(int elemType, std::uint64_t elemId);

// Where the dialog opens a control page's editor; the page editor registers
// itself; an ID of 0 asks for a new page. Without one, nothing opens (logged).
using TControlPageEditorOpener = std::function<void(std::uint64_t pageId)>;
TControlPageEditorOpener SetControlPageEditorOpener(TControlPageEditorOpener opener);
void OpenControlPageEditor(std::uint64_t pageId);
void OpenNewControlPageEditor();

class IDependencyViewer;
// The dependency dialog as the variables window reaches it.
std::unique_ptr<IDependencyViewer> MakeDependencyViewer();
