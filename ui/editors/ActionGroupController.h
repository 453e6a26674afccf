#pragma once

// The action group editor: the ordered steps of one action group, shown one
// at a time (the single-step view, through the step panels) or as a list
// (the list view), where steps are added, deleted, duplicated and moved.
//
// Three modes, fixed when the editor is made:
// - modal ("Edit Actions"): edits a group its caller owns, in place;
//   runDialogModalFor answers whether it ended with OK;
// - modeless: one window per saved group (the window registry), any number
//   for new groups; it edits a private copy, and OK sends the copy as the
//   action group list's add (opened on no group) or replace (opened on a
//   group's ID) and waits for the server's answer without blocking: the
//   window closes when the server takes it and stays open with every edit
//   and the server's message when it refuses;
// - embedded: the content goes into a container of a trigger or schedule
//   editor, which owns the group and saves it with its element.
// Nothing reaches the server before OK but what the user runs on purpose.
// A modeless editor belongs to the connection it was opened on.
//
// Main thread only.

#include "foundation/CCString.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/kit/WindowController.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ActionGroup;
class CCError;
class IElementEditors;
class CActionGroup;
class CActionWrapper;
class CActionStepRows;
class CActionStepPanels;
class CInsteonSceneResponders;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QWidget;

class ActionGroupController : public CWindowController, public ICancelHit, public IActionStepHost
{
    Q_OBJECT

public:
    enum class EMode { kModal, kModeless, kEmbedded };

    // The window registry's name of modeless editors; the key is the group's
    // ID in decimal.
    static const CCString& WindowName(); // "ActionPanel"

    // The modal editor on the caller's group; true when it ended with OK.
    // The group keeps the edits either way (a caller that may discard them
    // passes a copy).
    static bool runDialogModalFor(CActionGroup& group);
    // Brings the open editor of the group forward (on the step, when the
    // index is one of its steps), or opens one; an ID of 0 opens a new group,
    // named by the server. Always true; failures are logged.
    static bool openDialogFor(
        std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex);

    // Modal: the caller's group, edited in place.
    explicit ActionGroupController(CActionGroup& group);
    // Modeless: a private copy of the cached group, or a new group (ID 0),
    // which the server names when its answer comes (an alert when it fails).
    // A group the cache lacks: "ElementNotFoundError", nothing opened.
    ActionGroupController(std::uint64_t groupId, const CCString& title, bool disableNameEditing, int stepIndex);
    // Embedded: the content goes into the container (its layout is made);
    // the caller owns the group.
    ActionGroupController(CActionGroup& group, QWidget* container, bool isVisible);
    ~ActionGroupController() override;

    EMode mode() const { return mMode; }
    // The whole content: the window's in the two window modes, the
    // container's in the embedded one.
    QWidget* actionView() const { return mActionView; }
    CActionGroup* group() const { return mGroup; }
    // The step of the single-step view; null in the list view.
    CActionWrapper* currentStep() const { return mActionElem; }
    CActionStepPanels* stepPanels() const { return mPanels.get(); }

    // ---- keys (also the widgets' bindings) ------------------------------------------
    QString nameStr() const;
    void setNameStr(const QString& name);
    QString descriptionStr() const;
    void setDescriptionStr(const QString& text);
    bool displayInRemoteUI() const;
    void setDisplayInRemoteUI(bool display);
    QString activeActionIndexLabelStr() const;
    QString mainViewIdentifier() const;
    bool showSingleAction() const { return mShowSingleAction; }
    bool isNamedGroup() const { return mMode == EMode::kModeless; }
    bool isSimpleGroup() const { return mMode == EMode::kModal; }
    bool isInsideTab() const { return mMode == EMode::kEmbedded; }
    bool enableNameEditing() const { return mEnableNameEditing; }
    bool enableNextActionButton() const;
    bool enablePrevActionButton() const;
    bool enableShowAllActionsButton() const;
    bool enableMoveUpButton() const;
    bool enableMoveDownButton() const;
    std::uint64_t curActionIndex() const { return mCurActionIndex; }
    // The list view's selected row; -1 for none.
    int listSelection() const { return mListSelection; }
    void setListSelection(int row);
    // OK was sent and the server has not answered yet.
    bool isSaving() const { return mSaving; }
    // A new group waits for the name the server suggests (asked without blocking).
    bool isNaming() const { return mNaming; }
    // The rows of the list view; empty in the single-step view.
    std::vector<QString> stepRowTexts() const;

    // ---- actions -------------------------------------------------------------------------
    void nextActionHit();
    void prevActionHit();
    void showAllActionsHit();
    void addActionsHit();
    void delActionHit();
    void dupActionHit();
    void moveActionUp();
    void moveActionDown();
    // clickedRow: the double-clicked row, -1 below the rows (then nothing).
    void editActionHit(int clickedRow = 0);
    void goToDocPage();
    void okHit();
    void cancelHit() override;
    // Writes into the step what the controls do not write at once.
    void updateElemFromUI();
    // The scene names typed in the steps go to the server: only once what
    // holds the group was saved.
    void saveSceneNames();

    // The single-step view on the step (an index outside the group: step 0),
    // or the list view with the row selected.
    void showActionStepIndex(std::uint64_t index);
    void showActionStepListWithSel(std::uint64_t index);

    bool HasUnsavedEdits() const override;
    void SaveEdits() override { okHit(); }
    // The help page the help button opens.
    QString docPageName() const;

    // ---- the step commands of the panels ---------------------------------------------------
    // An execute-action-group step: the target group's own editor, name fixed.
    void editActionGroupHit();
    // Speaks the step's spoken text here, at once (texts still waiting are
    // dropped); nothing goes to the server.
    void testSpeakHit();
    // Where testSpeakHit speaks: the client's speech manager, or the given
    // listener (tests); answers the previous one.
    using TSpeaker = std::function<void(const CCString& text, bool dropQueued)>;
    static TSpeaker SetSpeaker(TSpeaker speaker);
    // False for an embedded editor whose tab is not shown.
    bool isEditorVisible() const { return mVisible; }
    // An INSTEON scene step: its group's on or off command, sent at once
    // (only for a group above 0); the link editor on the scene's group.
    void testSendGroupOnHit();
    void testSendGroupOffHit();
    // clickedRow: the double-clicked responder, -1 below the rows (then nothing).
    void editGroupSceneHit(int clickedRow = 0);
    // The responders of the scene step shown; null before the first refresh.
    CInsteonSceneResponders* insteonResponders() const { return mInsteonResponders; }

    // ---- IActionStepHost: the lists the step panels offer, and their refreshers ------------------
    // Look-ups answer only what the step's pop-up offers: a device its kind
    // cannot use is null, so the step shows it as missing and keeps it.
    const DeviceElem* FindDevice(std::uint64_t id) const override;
    const VarElem* FindVariable(std::uint64_t id) const override;
    const VarElem* FindVariableWithName(const CCString& name) const override;
    const ItemNode* FindActionGroup(std::uint64_t id) const override;
    const ItemNode* FindSchedule(std::uint64_t id) const override;
    const ItemNode* FindTrigger(std::uint64_t id) const override;
    std::vector<std::shared_ptr<OrvanePlugin>> pluginList() const override;
    std::vector<SimpleMenuItemRep> pluginActionDevices() const override;
    // The refreshers fill the pop-ups; none of them writes into the step.
    void _updateDeviceFilterPredicate() override;
    void _updateVariableFilterPredicate() override;
    void _updateKeypadButtonsPopup() override;
    void _updateSprinklerZoneNamesPopup() override;
    void _updateOutputIndicesPopup() override;
    void _updateInsteonRespondersArray() override;
    void _updateInsteonRespondersPredicate() override;
    void _updateFirstResponderForAction(int classId) override;
    void _rebuildVarArrayAndMap() override;
    void _updateInsteonGroupNumPopupItem(const CCString& groupName, std::uint16_t groupNum) override;
    // The window's fields and the step panels' fields.
    bool commitEditing() override;
    bool HoldsUncommittedText() const override;
    void scriptSetLinkHit(ActionStepPanelModel& model) override;
    void _clearScriptSelectionAndFormatting() override;
    void editPluginActionSettings() override;

protected:
    void ReleaseParts() override;
    void ConnectionEnded() override;
    const KeyDependencies& DependentKeys() const override;

private:
    void _DefineKeys();
    void _InitPreWindowConfig(const CCString& title, int stepIndex);
    void _BuildContent(QWidget* parent);
    QWidget* _BuildSingleView(QWidget* parent);
    QWidget* _BuildListView(QWidget* parent);
    QWidget* _BuildNameFields(QWidget* parent);
    QWidget* _BuildButtons(QWidget* parent);
    void _ShowCurrentStep();
    void _RunRefreshers();
    void _RefreshList();
    void _AnnounceIndex();
    void _AnnounceSelection();
    void _SaveDone(const CCError* error);
    void _AskForUniqueName();
    CActionGroup& _Group() const;
    long _StepCount() const;
    // The two positions exchange their steps, each taking a copy of the other.
    void _SwapSteps(long first, long second);
    bool _StillOpen() const { return !IsReleased(); }
    // The current step's scene group, or none when it is no INSTEON scene step.
    std::optional<std::uint16_t> _SceneGroup() const;
    CInsteonSceneResponders& _InsteonResponders();

    const EMode mMode;
    std::unique_ptr<CActionGroup> mOwnedGroup; // modeless: the private copy
    CActionGroup* mGroup = nullptr;
    CActionWrapper* mActionElem = nullptr;
    std::shared_ptr<ActionGroup> mSelectedGroup; // the list view's model
    std::unique_ptr<CActionStepPanels> mPanels;
    std::uint64_t mGroupId = 0; // modeless: the ID it was opened on (0: a new group)
    std::uint64_t mCurActionIndex = 0;
    int mListSelection = -1;
    bool mShowSingleAction = true;
    bool mEnableNameEditing = false;
    bool mSaving = false;
    bool mNaming = false;
    bool mVisible = true;
    CCString mOrigName; // modeless, an existing group: its name when opened
    QString mWinTitle;
    std::string mOpenedBytes; // what the group wrote when the editor opened

    QWidget* mActionView = nullptr;
    QStackedWidget* mMainStack = nullptr;
    QTableView* mStepList = nullptr;
    CActionStepRows* mStepRows = nullptr;
    QPushButton* mOkButton = nullptr;
    QWidget* mContainer = nullptr; // embedded: the parent's container
    CInsteonSceneResponders* mInsteonResponders = nullptr; // a child of the editor
};

// Puts the modeless editor behind the window openers' action group entry;
// the other kinds go on to the editors registered before it, which come back
// when the answer is destroyed.
std::unique_ptr<IElementEditors> InstallActionGroupEditor();
