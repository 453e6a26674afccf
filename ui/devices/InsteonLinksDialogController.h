#pragma once

// The INSTEON link-table editor: the link database of one device (the
// target) as the server knows it, in two tables (links in which the target
// controls, links in which it responds), each link editable in the window.
// Nothing reaches the server until Close or Sync Now saves the changed links
// in one "SaveChangedDeviceLinks"; Cancel drops them. At most one editor is
// open, registered as "InsteonLinksDialog" under the main key.
//
// The links are read without blocking the window. Switching the target with
// unsaved changes asks first; the server's end of a sync never drops them
// (the tables are read again only when nothing is unsaved). A sheet shows a
// sync in progress (its Close saves, then closes) and the server's linking
// and unlinking modes (until stopped). The editor belongs to its connection:
// it closes without writing when that ends.
//
// Main thread only.

#include "foundation/CCString.h"
#include "model/elements/InsteonLinkEditing.h"
#include "ui/kit/WindowController.h"
#include "ui/shell/DialogBridges.h"

#include <QPointer>
#include <QString>

#include <cstdint>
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
    // empty name keeps its target); selects the link when it is above 0.
    static bool showWindowFor(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
    // The same, modal: true when it ended with Close. An open editor is
    // closed first, saving its changes.
    static bool runDialogModalFor(const CCString& deviceName, int controllerGroup, std::int64_t linkId);

    InsteonLinksDialogController(
        const CCString& deviceName, int controllerGroup, std::int64_t linkId, bool isModal);
    ~InsteonLinksDialogController() override;

    // ---- target and group ----------------------------------------------------------------
    const CCString& targetDeviceName() const { return mTargetName; }
    int controllerGroup() const { return mGroup; }
    bool targetIsPowerLinc() const;
    // The devices the target pop-up offers, in order.
    const std::vector<CCString>& targetNames() const { return mTargetNames; }
    // Turns to another target or group; with unsaved changes the user is asked
    // first ("WarnSaveLinkChanges": save, or drop them), and the switch
    // happens when the answer comes.
    void setTarget(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
    void nextTargetHit();
    void previousTargetHit();
    // A read is on its way.
    bool isReading() const { return mReading; }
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
    // Saves the changed links and closes.
    void closeHit();
    // Closes without saving.
    void cancelHit() override;
    // The close box and Escape: with unsaved changes the user is asked
    // ("WarnSaveLinkChanges": save and close, or drop them).
    void windowShouldClose() override;
    // Saves, then asks the server to sync the changes into the modules.
    void syncNowHit();
    // The server's linking modes for the group (unlinking asks first).
    void startManualLinkingMode();
    void startManualUnlinkingMode();
    void stopManualLinkingMode();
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

signals:
    // A read's answer was taken in.
    void linksRead();

protected:
    void ReleaseParts() override;

private:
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
    // Sends the changed links; nothing when none changed.
    void _updateElemLinks();
    void _SwitchTarget(const CCString& deviceName, int controllerGroup, std::int64_t linkId);
    CInstnLinkRow* _Selected();
    SInstnLinkContext _Context() const;
    // After a change of the selected link: the table row and the fields.
    bool _Changed(bool ok);
    void _ShowSelection();
    void _ShowTarget();
    void _AddNewLink(bool targetControls);
    // The fixed group: its number and, for the target's own groups, its name.
    QString _StaticGroupText(const CInstnLinkRow& link) const;
    enum class ESheet { Busy, Linking, Unlinking };
    // Attaches the sheet unless one is attached; its text follows.
    void _ShowSheet(ESheet kind, const QString& text);
    // Ends the attached sheet of the kind (any kind: null) with the code.
    void _EndSheet(const ESheet* kind, int code);

    CCString mTargetName;
    int mGroup = 0;
    std::int64_t mSelectLinkID = -1;
    bool mModal = false;
    bool mShowDebug = false;
    bool mReading = false;
    std::uint64_t mReadTicket = 0;
    QString mBusyText;
    std::vector<CCString> mTargetNames;
    std::vector<CCString> mPartnerNames; // the partner pop-up, after "no device"
    CXmlDict mGroupNames { CCString("ControllerGroupNames") };

    CInsteonLinkTableModel* mControllerPane = nullptr;
    CInsteonLinkTableModel* mResponderPane = nullptr;
    bool mSelectedInControllerPane = true;
    int mSelectedIndex = -1; // index in the pane's rows
    bool mShowing = false; // the fields are being filled, not edited

    QComboBox* mTargetPopUp = nullptr;
    QComboBox* mGroupPopUp = nullptr;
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
};

// The link editor behind the bridges' openers (ShowInsteonLinksWindow,
// RunInsteonLinksDialog) until the answer is destroyed.
std::unique_ptr<IInsteonWindowOpeners> InstallInsteonLinksWindow();
