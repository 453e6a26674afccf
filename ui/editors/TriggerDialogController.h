#pragma once

// The trigger editor: one window per saved trigger (the window registry's
// "TriggerDialog" and the ID), any number for new triggers. It edits a
// private copy of the trigger in three tabs: the Trigger tab (name, kind and
// the kind's sub-panel), the Conditions tab (the condition editor) and the
// Actions tab (the action group editor, embedded); both embedded editors
// edit the copy's condition and actions in place.
//
// OK sends the copy as the trigger list's add (opened on no trigger) or
// replace (opened on a trigger's ID), never decided by the name, and waits
// for the server's answer without blocking: the window closes when the
// server takes it and stays open with every edit and the server's message
// when it refuses. Opening writes nothing into the copy: a device, variable,
// state, group or plugin the lists lack is kept by its stored value behind a
// disabled "missing" item, and OK on an unchanged trigger sends nothing.
// A new trigger's name comes from the server without blocking the window.
// The editor belongs to the connection it was opened on.
//
// The sub-panels live in files of their own: TriggerDialogDevicePanel.cpp
// (the device pop-up and the device state change), TriggerDialogCommandPanels.cpp
// (INSTEON and X10 commands), TriggerDialogEventPanels.cpp (variable,
// e-mail and plugin events). Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "model/events/EventWrapper.h"
#include "ui/editors/TriggerDialogTypeMenu.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ActionGroupController;
class CDevicePopupItems;
class CCError;
class ConditionController;
class IElementEditors;
class OrvanePlugin;
class OrvanePluginEvent;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QWidget;

class TriggerDialogController : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    // The window registry's name; the key is the trigger's ID in decimal.
    static const CCString& WindowName(); // "TriggerDialog"

    // Brings the open editor of the trigger forward on the tab, or opens
    // one; an ID of 0 opens a new trigger. False when the editor could not
    // be built (logged under "openDialogFor"); a trigger the cache lacks
    // opens nothing.
    static bool openDialogFor(std::uint64_t triggerId, const CCString& title, int tab);

    // A private copy of the cached trigger, or a new device state change
    // trigger (ID 0) named by the server. A trigger the cache lacks:
    // "ElementNotFoundError", nothing opened.
    TriggerDialogController(std::uint64_t triggerId, const CCString& title, int tab);
    ~TriggerDialogController() override;

    // ---- the frame -----------------------------------------------------------------------
    CEventWrapper* elem() const { return mElem.get(); }
    std::uint64_t triggerId() const { return mTriggerId; }
    // The Trigger and Actions tabs are built when first shown; asking for
    // one of their parts builds it.
    ActionGroupController* actionGroupController() const;
    ConditionController* conditionController() const { return mConditionEditor.get(); }
    const CTriggerTypeMenu& typeMenu() const { return *mTypeMenu; }
    QComboBox* triggerTypePopup() const;
    // The sub-panel shown: its identifier ("1", "13", "unknown" ...).
    QString shownPanelIdentifier() const;

    QString nameStr() const;
    void setNameStr(const QString& name);
    QString descriptionStr() const;
    void setDescriptionStr(const QString& text);
    bool isStealth() const;
    void setIsStealth(bool stealth);
    QString currentTabIdentifier() const { return QString::number(mCurrentTab); }
    void setCurrentTabIdentifier(const QString& identifier);
    // The tag of the copy's kind; setting another changes the kind in place
    // (name, description, folder, flags, condition and actions survive).
    int triggerTypeTag() const;
    void setTriggerTypeTag(int tag);
    QString triggerTypeIdentifier() const;
    // OK was sent and the server has not answered yet.
    bool isSaving() const { return mSaving; }
    // The server has not named the new trigger yet.
    bool isNaming() const { return mNaming; }

    void okHit();
    void cancelHit() override;
    bool HasUnsavedEdits() const override;
    void SaveEdits() override { okHit(); }
    // Makes the fields and both embedded editors commit what they hold.
    bool commitEditing() override;
    bool HoldsUncommittedText() const override;
    void goToDocPage();

    // ---- device pop-up and device state change (TriggerDialogDevicePanel.cpp) -----------
    QComboBox* deviceListPopup() const;
    QComboBox* devStateKeyLabelsPopup() const;
    QComboBox* devStateChangeTypesPopup() const;
    // The kind's device (501, 503, 504), 0 for none or another kind.
    std::uint64_t targetDeviceId() const;
    // A device the user chose in the pop-up.
    void setTargetDeviceId(std::uint64_t deviceId);
    bool deviceStateKeySubSelUiVisible() const;
    bool deviceStateChangeTypesVisible() const;
    bool deviceStateKeySubSelValueUiVisible() const;
    QString stateChangeDeviceValueStr() const;
    void setStateChangeDeviceValueStr(const QString& value);
    // The user chose the state at the position, or the change type.
    void devStateKeyLabelsPopupHit(int index);
    void devStateChangeTypesPopupHit(int index);

    // ---- INSTEON and X10 (TriggerDialogCommandPanels.cpp) ------------------------------------
    enum ESource { kSourceSpecific = 1, kSourceAny = 2, kSourceRaw = 3 };
    int deviceSourceChoice() const { return mSourceChoice; }
    void setDeviceSourceChoice(int choice);
    int insteonCommandTag() const;
    void setInsteonCommandTag(int command);
    int insteonGroupNum() const;
    void insteonGroupNumberPopupHit(int index);
    bool showInsteonGroupPopupUI() const { return mShowInsteonGroupPopup; }
    QComboBox* insteonGroupsPopup() const;
    int x10CommandTag() const;
    void setX10CommandTag(int command);
    bool x10AvFuncPopupVisible() const;
    bool usesEntireHouseCode() const;
    // The A/V button number (0 to 34); another: "avFuncCode out-of-range",
    // nothing stored.
    int x10AvFuncTag() const;
    void setX10AvFuncTag(int button);
    // The house and unit codes the pop-ups show: the stored address's, -1
    // while it is unset (a whole-house command's unit is always 1).
    int deviceHouseCodeTag() const { return mHouseCodeTag; }
    void setDeviceHouseCodeTag(int code);
    int deviceDeviceCodeTag() const;
    void setDeviceDeviceCodeTag(int code);
    // The button number of an A/V code; a malformed code: "LowLevelBadParameterError".
    static int AvButtonOfCode(std::uint32_t code);
    static std::uint32_t AvCodeOfButton(int button);

    // ---- variable, e-mail, plugin (TriggerDialogEventPanels.cpp) -----------------------------
    QComboBox* variablePopup() const;
    std::uint64_t targetVarId() const;
    void setTargetVarId(std::uint64_t id);
    int varChange() const;
    void setVarChange(int change);
    // The compare value of 2 (equal) to 5 (less than); typing one selects its comparison.
    QString varValueStr(int change) const;
    void setVarValueStr(int change, const QString& value);
    bool emailTriggerOnlyIf() const;
    void setEmailTriggerOnlyIf(bool onlyIf);
    QString emailTriggerSubjectStr() const;
    void setEmailTriggerSubjectStr(const QString& subject);
    QString emailTriggerFromStr() const;
    void setEmailTriggerFromStr(const QString& from);
    bool emailTriggerScanSubject() const;
    void setEmailTriggerScanSubject(bool scan);
    bool emailTriggerScanFrom() const;
    void setEmailTriggerScanFrom(bool scan);
    const QString& emailSettingsInfoStr() const { return mEmailSettingsInfo; }
    QComboBox* pluginEventPopup() const;
    const std::shared_ptr<OrvanePlugin>& currentPlugin() const { return mCurrentPlugin; }
    const std::shared_ptr<OrvanePluginEvent>& currentPluginEvent() const { return mCurrentPluginEvent; }
    void setCurrentPluginEvent(const std::shared_ptr<OrvanePluginEvent>& event);
    // Opens the plugin's configuration dialog of the event on the copy.
    void editPluginTriggerSettings();

protected:
    void ReleaseParts() override;
    void ConnectionEnded() override;
    const KeyDependencies& DependentKeys() const override;

private:
    // ---- frame ---------------------------------------------------------------------------
    void _DefineKeys();
    void _BuildWindow();
    void _BuildTriggerTab();
    // Build the tab's content once; const so that the accessors can.
    void _EnsureTriggerTab() const;
    // Only an editor opened on the Actions tab counts as seen at once (a
    // plugin step asks for its settings then, not when the tab is chosen).
    void _EnsureActionEditor(bool openedOnIt = false) const;
    void _BuildEmbeddedEditors();
    void _ReleaseEmbeddedEditors();
    void _BuildTypeMenu();
    // Tab follows the reading order, the buttons last.
    void _OrderKeyboard();
    void _FillTypePopup();
    void _ShowKindPanel();
    void _AskForUniqueName();
    void _SaveDone(const CCError* error);
    std::string _Bytes() const;
    // The panels' fields and pop-ups show the copy again.
    void _RefreshPanels();

    // ---- device state (TriggerDialogDevicePanel.cpp) -------------------------------------------
    QWidget* _BuildDeviceStatePanel(QWidget* parent);
    QWidget* _BuildDevicePopupRow(QWidget* parent);
    void _ReadDeviceFields();
    void _FillDevicePopup();
    void _FillDevStateKeyPopups();
    // The stored device of the kind, in the copy.
    void _WriteKindDevice(std::uint64_t deviceId);
    bool _DeviceOffered(int classId, std::uint64_t deviceId) const;

    // ---- INSTEON and X10 (TriggerDialogCommandPanels.cpp) ----------------------------------------
    QWidget* _BuildInsteonPanel(QWidget* parent);
    QWidget* _BuildX10Panel(QWidget* parent);
    QWidget* _BuildSourceChoice(QWidget* parent, bool withRaw, const char* objectName);
    void _ReadCommandFields();
    void _UpdateInsteonGroupsPopup();
    void _WriteSource();

    // ---- variable, e-mail, plugin (TriggerDialogEventPanels.cpp) ---------------------------------
    QWidget* _BuildVariablePanel(QWidget* parent);
    QWidget* _BuildEmailPanel(QWidget* parent);
    QWidget* _BuildPluginPanel(QWidget* parent);
    void _ReadEventFields();
    void _FillVariablePopup();
    void _FillPluginEventPopup();
    void _AskForEmailSettings();
    void _SetCurrentPlugin(const std::shared_ptr<OrvanePlugin>& plugin);

    std::unique_ptr<CEventWrapper> mElem;
    std::uint64_t mTriggerId = 0;
    CCString mOrigName; // the name when the editor opened
    QString mWinTitle;
    int mCurrentTab = 0;
    std::string mOpenedBytes;
    bool mSaving = false;
    bool mNaming = false;
    std::unique_ptr<CTriggerTypeMenu> mTypeMenu;
    CObservation mInsteonInterfaceWatch; // the INSTEON item's enabled state
    TDeliveredPtr<ActionGroupController> mActionEditor;
    TDeliveredPtr<ConditionController> mConditionEditor;

    // device pop-up: each kind's device, by ID
    std::uint64_t mStateChangeDeviceId = 0;
    std::uint64_t mInsteonDeviceId = 0;
    std::uint64_t mX10DeviceId = 0;
    bool mStateChangeTypesVisible = false;
    bool mStateValueVisible = false;
    // INSTEON and X10
    int mSourceChoice = kSourceSpecific;
    bool mShowInsteonGroupPopup = false;
    int mHouseCodeTag = -1;
    int mUnitCodeTag = -1;
    // variable: each comparison's own value (2 to 5)
    QString mVarValues[4];
    // plugin
    std::shared_ptr<OrvanePlugin> mCurrentPlugin;
    std::shared_ptr<OrvanePluginEvent> mCurrentPluginEvent;
    QString mEmailSettingsInfo;
    bool mEmailShowDeleteAll = false;
    bool mEmailShowDeleteIf = false;
    bool mEmailInfoAsked = false;

    // widgets
    QTabWidget* mTabs = nullptr;
    QWidget* mTriggerTab = nullptr;
    bool mTriggerTabBuilt = false;
    QWidget* mConditionTab = nullptr;
    QWidget* mActionTab = nullptr;
    QComboBox* mTypePopup = nullptr;
    QStackedWidget* mKindPanels = nullptr;
    QWidget* mDeviceRow = nullptr;
    QComboBox* mDevicePopup = nullptr;
    CDevicePopupItems* mDeviceItems = nullptr; // the pop-up's model
    QComboBox* mStateKeyPopup = nullptr;
    QComboBox* mChangeTypePopup = nullptr;
    QComboBox* mInsteonGroupsPopup = nullptr;
    QComboBox* mVariablePopup = nullptr;
    QComboBox* mPluginEventPopup = nullptr;
    QLabel* mPluginNameLabel = nullptr;
    QPushButton* mOkButton = nullptr;
    QPushButton* mHelpButton = nullptr;
    QPushButton* mCancelButton = nullptr;
};

// Puts the trigger editor behind the window openers' trigger entry; the
// other kinds go on to the editors registered before it, which come back
// when the answer is destroyed.
std::unique_ptr<IElementEditors> InstallTriggerEditor();
