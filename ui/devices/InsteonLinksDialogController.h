#pragma once

// The INSTEON link-table editor: the link database of one device (the
// target) as the server knows it, in two tables (links in which the target
// controls, links in which it responds), each link editable in the window.
// Nothing reaches the server until Close or Sync Now saves the changed links
// in one "SaveChangedDeviceLinks"; Cancel drops them. A link added counts
// as changed. A save is answered without blocking the event loop; meanwhile
// the window waits ("isSaving": its content and Cancel disabled, Escape and
// the close box doing nothing): the links count as saved (and the window
// closes) only when the server took them; a refusal keeps the window and its
// edits and shows the server's text. At most one editor is open, registered
// as "InsteonLinksDialog" under the main key.
//
// The target is held by its device ID (the interface by its name), so a
// rename elsewhere does not lose it. What the target can do decides what is
// offered: the link buttons only for a device whose link database the server
// manages, and only the pane of links it can have.
//
// The links are read without blocking the window. Switching the target with
// unsaved changes asks first; the server's end of a sync never drops them
// (the tables are read again only when nothing is unsaved). A sheet shows a
// sync in progress (its Close saves, then closes) and the server's linking
// and unlinking modes (until stopped). A mode the editor started ends with
// it: however the window ends, the server's mode is stopped. The editor
// belongs to its connection: it closes without writing when that ends.
//
// Main thread only.

#include "foundation/CCString.h"
#include "model/elements/InsteonLinkEditing.h"
#include "model/elements/ListElem.h"
#include "ui/devices/InsteonLinkingMode.h"
#include "ui/kit/WindowController.h"
#include "ui/shell/DialogBridges.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCError;
class CInsteonLinkTableModel;
class CXmlContainer;
class DeviceElem;
class QCheckBox;
class QComboBox;
class QDialog;
class QFormLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QSplitter;
class QPushButton;
class QSpinBox;
class QTableView;
class QWidget;

class InsteonLinksDialogController : public CWindowController, public ICancelHit, public IInsteonLinksController
{
    Q_OBJECT

public:
    static const CCString& WindowName(); // "InsteonLinksDialog"
    // The open editor (brought to front), or null.
    static InsteonLinksDialogController* getActiveController();
    // Opens the editor, or turns the open one to the device and group (an
    // empty name keeps a device's target and turns the interface's editor to
    // the first device); selects the link when it is above 0. A device not
    // yet in the client's list is waited for.
    static bool showWindowFor(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
    // The same, modal: true when it ended with Close. An open editor is
    // closed first, saving its changes; a save of its already on its way is
    // answered first (refused: that editor stays, and nothing opens).
    static bool runDialogModalFor(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
    // The device of the name from the live device list, running the event
    // loop while it is not there yet (a device created a moment ago arrives
    // with the server's broadcast): about 3 s at most. Null when it does not
    // come or the name is empty.
    static DeviceElem* waitForDeviceInsertion(const CCString& deviceName);

    InsteonLinksDialogController(
        const CCString& deviceName, int controllerGroup, std::int64_t linkId, bool isModal);
    ~InsteonLinksDialogController() override;

    // ---- target and group ----------------------------------------------------------------
    const CCString& targetDeviceName() const { return mTargetName; }
    // 0 for the interface or no target.
    std::uint64_t targetDeviceId() const { return mTargetId; }
    int controllerGroup() const { return mGroup; }
    bool targetIsPowerLinc() const;
    bool targetIsController() const { return mTargetIsController; }
    bool targetIsResponder() const { return mTargetIsResponder; }
    // The target's link database can be managed: New, Delete and the link
    // fields are offered.
    bool showNewEditDeleteControls() const { return mTargetIsCompatible; }
    // The name of the target's controller group (none without a target or a
    // group); setting it saves it on the server ("SaveControllerGroupName").
    QString controllerGroupNumDescStr() const;
    void setControllerGroupNumDescStr(const QString& name);
    // The window became the active one: the group's name is read again.
    void windowDidBecomeMain();
    // The devices the target pop-up offers, in order.
    const std::vector<CCString>& targetNames() const { return mTargetNames; }
    // Turns to another target or group; with unsaved changes the user is asked
    // first ("WarnSaveLinkChanges": save, or drop them), and the switch
    // happens when the answer comes.
    void setTarget(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
    void nextTargetHit();
    void previousTargetHit();
    // A read is on its way (the link buttons wait for it).
    bool isReading() const { return mReading; }
    // A save is on its way.
    bool isSaving() const { return mSaving; }
    // Non-empty while the server syncs links.
    const QString& busySyncingMessageStr() const { return mBusyText; }

    // ---- the tables ----------------------------------------------------------------------
    // Links in which the target is the controller (the first pane) and in
    // which it responds (the second).
    CInsteonLinkTableModel* controllerPaneModel() const { return mControllerPane; }
    CInsteonLinkTableModel* responderPaneModel() const { return mResponderPane; }
    // Selects the shown row of a pane (-1: none); the other pane's selection clears.
    void selectLink(bool controllerPane, int shownRow);
    // The selected link, or null.
    const CInstnLinkRow* selectedLinkElem() const;
    // The partners the pop-up offers for the selected link, in order after
    // "no device": responders for a link the target controls, controllers for
    // one it responds to, never the target itself.
    const std::vector<CCString>& partnerNames() const { return mPartnerNames; }
    // The fixed group text of the selected link.
    QString staticGroupNumDescStr() const;

    // ---- editing the selected link (each false when refused) ------------------------------
    bool setGroupNumStr(const std::string& text);
    bool setDataStr(int which, const std::string& text);
    bool setBrightnessLevel(std::optional<double> percent);
    bool setOnOffIndex(int index);
    bool setFanSpeedIndex(int index);
    bool setRampRateIndex(int index);
    void setPersistent(bool persistent);
    // The partner; null: no device.
    bool setSelectedDevice(const DeviceElem* device);
    // The group pop-up's and the responder-action pop-ups' choices.
    void groupsPopupHit();
    void responderActionPopupHit();
    void newToResponderHit();
    void newToControllerHit();
    void deleteHit();
    void undeleteHit();

    // ---- the window's commands -----------------------------------------------------------
    // Saves the changed links and closes once the server took them.
    void closeHit();
    // Closes without saving.
    void cancelHit() override;
    // Escape: with unsaved changes the user is asked ("WarnSaveLinkChanges":
    // save and close, stay, or close without them; Escape there stays).
    void windowShouldClose() override;
    // Saves, then reads the links again and asks the server to sync the
    // changes into the modules.
    void syncNowHit();
    // The server's linking modes for the group (unlinking asks first);
    // without one group the user is told to choose one.
    void startManualLinkingMode();
    void startManualUnlinkingMode();
    void stopManualLinkingMode();
    // A linking or unlinking mode this window started is on, and still its
    // own: not stopped or taken over elsewhere (the key "isLinking", which
    // Stop Linking and the linking sheets follow).
    bool isLinking() const { return mLinking.IsOn(); }
    void testSendGroupOnHit();
    void testSendGroupOffHit();

    bool HasUnsavedEdits() const override;
    // The close box's Save and Don't Save.
    void SaveEdits() override { closeHit(); }
    void DiscardEdits() override { cancelHit(); }
    // The sheet on the window: the sync in progress, manual linking or
    // unlinking; null without one.
    QDialog* attachedSheet() const { return mAttachedSheet; }
    QComboBox* groupsPopUp() const { return mGroupsPopUp; }
    QComboBox* responderActionPopUp() const { return mActionPopUp; }
    QComboBox* hvacActionPopUp() const { return mHvacPopUp; }
    // "InsteonSyncStateChanged": 0 the sync ended, 1 to 7 and 13 running.
    void handleSyncStateChange(std::uint16_t state, const CCString& deviceName) override;

    QPushButton* newResponderLinkButton() const { return mNewResponderButton; }
    QPushButton* newControllerLinkButton() const { return mNewControllerButton; }
    QPushButton* deleteLinkButton() const { return mDeleteButton; }
    // The heights of the two panes (controller pane first).
    QList<int> paneSizes() const;

signals:
    // A read's answer was taken in.
    void linksRead();
    // A save's answer was taken in (ok: the server took the links).
    void linksSaved(bool ok);

protected:
    void ReleaseParts() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs the event loop until the editor's save on its way is answered or
    // the editor goes: true when the server took the links.
    static bool _WaitForSave(InsteonLinksDialogController& editor);
    void _BuildWindow();
    void _FillTargets();
    void _readLinksForTargetDevice();
    // Asks for the target's links without blocking; the answer fills the tables.
    void _RequestLinks();
    // The answer, read off the main thread.
    struct SLinksRead;
    // Any thread: the reply's rows, decorated.
    static SLinksRead _ReadLinks(
        const CXmlContainer& reply, const CCError* error, const CCString& target, int group, bool showDebug);
    void _LinksAnswered(std::uint64_t ticket, SLinksRead& read);
    void _selectLinkWithID(std::int64_t linkId);
    // Sends the changed links without blocking; then runs only when the
    // server took them (at once when nothing changed). A refusal is shown
    // and the edits stay.
    void _updateElemLinks(std::function<void()> then);
    // The records Close would send, in the tables' order.
    CXmlVector _ChangedLinks() const;
    // Tells the save on its way (the kit's "isSaving") and the link buttons.
    void _SetSaving(bool saving);
    // With unsaved changes asks to save them (Save, Don't Save, Cancel);
    // then runs after a save that succeeded or when they are dropped,
    // never on Cancel.
    void _AskToSave(std::function<void()> then);
    void _SwitchTarget(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
    // After a save that keeps the window open: the links again, with the
    // server's IDs for the ones just made.
    void _ReadAgainAfterSave();
    // The reference the server knows the target by.
    CElemID _TargetRef() const;
    // The target's current name (a rename elsewhere follows its ID).
    void _FollowTargetName();
    // The target's flags from its device (or the interface's own).
    void _UpdateTargetFlags();
    void _UpdateSplitView();
    void _UpdateLinkButtons();
    // The partner pop-up for the selected link.
    void _UpdatePartnerPopUp(const CInstnLinkRow* link);
    // Runs the body, logging what it throws under the context.
    template <class F> void _Guarded(const char* context, F&& body);
    CInstnLinkRow* _Selected();
    SInstnLinkContext _Context() const;
    // After a change of the selected link: the table row and the fields.
    bool _Changed(bool ok);
    void _ShowSelection();
    void _ShowTarget();
    // A link the user adds is an edit of its own; the one made for an empty
    // table of the interface is not, until it is changed.
    void _AddNewLink(bool targetControls, bool byUser = true);
    // The linking modes need one group: without, the user is told why.
    bool _TellWhenNoGroup();
    // The fixed group: its number and, for the target's own groups, its name.
    QString _StaticGroupText(const CInstnLinkRow& link) const;
    // Asks the server for the name of a partner's group; the fixed group
    // text follows when it comes.
    void _RequestPartnerGroupName(const std::string& device, std::int64_t group);
    enum class ESheet { Busy, Linking, Unlinking };
    // Attaches the sheet unless one is attached; its text follows.
    void _ShowSheet(ESheet kind, const QString& text);
    // Ends the attached sheet of the kind (any kind: null) with the code.
    void _EndSheet(const ESheet* kind, int code);
    void _LinkingChanged();

    CCString mTargetName;
    std::uint64_t mTargetId = 0;
    bool mTargetIsController = false;
    bool mTargetIsResponder = false;
    bool mTargetIsCompatible = true;
    bool mSaving = false;
    int mGroup = 0;
    std::int64_t mSelectLinkID = -1;
    bool mModal = false;
    bool mShowDebug = false;
    bool mReading = false;
    std::uint64_t mReadTicket = 0;
    QString mBusyText;
    std::vector<CCString> mTargetNames;
    std::vector<std::uint64_t> mTargetIds; // of mTargetNames; 0 for the interface
    std::vector<CCString> mPartnerNames; // the partner pop-up, after "no device"
    CXmlDict mGroupNames { CCString("ControllerGroupNames") };

    CInsteonLinkTableModel* mControllerPane = nullptr;
    CInsteonLinkTableModel* mResponderPane = nullptr;
    bool mSelectedInControllerPane = true;
    int mSelectedIndex = -1; // index in the pane's rows
    bool mShowing = false; // the fields are being filled, not edited

    QComboBox* mTargetPopUp = nullptr;
    QComboBox* mGroupPopUp = nullptr;
    QLineEdit* mGroupNameField = nullptr;
    QSplitter* mSplit = nullptr;
    QPushButton* mNewResponderButton = nullptr;
    QPushButton* mNewControllerButton = nullptr;
    // Names of partners' groups as the server gave them, by device and group.
    std::map<std::pair<std::string, std::int64_t>, QString> mPartnerGroupNames;
    QDialog* mAttachedSheet = nullptr;
    ESheet mAttachedKind = ESheet::Busy;
    bool mClosing = false;
    QFormLayout* mLinkForm = nullptr;
    QLayout* mRawDataRow = nullptr;
    QComboBox* mGroupsPopUp = nullptr;
    QLabel* mStaticGroupLabel = nullptr;
    QComboBox* mActionPopUp = nullptr;
    QComboBox* mHvacPopUp = nullptr;
    QComboBox* mFanSpeedPopUp = nullptr;
    QLabel* mUnknownDataLabel = nullptr;
    QTableView* mControllerView = nullptr;
    QTableView* mResponderView = nullptr;
    QWidget* mLinkFields = nullptr;
    QLabel* mStatusLabel = nullptr;
    QComboBox* mPartnerPopUp = nullptr;
    QSpinBox* mGroupField = nullptr;
    QSpinBox* mBrightnessField = nullptr;
    QComboBox* mRampPopUp = nullptr;
    QComboBox* mOnOffPopUp = nullptr;
    QSpinBox* mDataFields[3] = { nullptr, nullptr, nullptr };
    QCheckBox* mPersistentBox = nullptr;
    QPushButton* mDeleteButton = nullptr;
    QPushButton* mUndeleteButton = nullptr;
    CInsteonLinkingMode mLinking { [this] { _LinkingChanged(); } };
};

// The link editor behind the bridges' openers (ShowInsteonLinksWindow,
// RunInsteonLinksDialog) until the answer is destroyed.
std::unique_ptr<IInsteonWindowOpeners> InstallInsteonLinksWindow();

struct SAlert;
// The editor's questions: before unsaved link changes are left (Save,
// Cancel, Don't Save), and before the interface's unlinking mode starts,
// which removes links from the devices themselves.
SAlert LinkChangesSaveQuestion();
SAlert StartUnlinkingQuestion();
