#pragma once

// The device dialog: creates a device or edits one device group (the devices
// of one physical module, one tab each). It has no OK and no Cancel: every
// change is committed at once. Before a change the private copy is replaced
// by the server's current copy, the one change is applied, and the copy goes
// back as a replacement (an addition while the device is new), so changes
// made elsewhere in the meantime survive. The lists change only with the
// server's broadcast.
//
// A read of the server's copy that fails aborts the change with an alert:
// nothing stale is sent. The window belongs to the connection it opened on
// and closes without writing when that connection ends.
//
// Main thread only.

#include "foundation/CCString.h"
#include "ui/devices/DeviceCopyHost.h"
#include "ui/devices/DeviceModuleSettings.h"
#include "ui/kit/WindowController.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDeviceWrapper;
class OrvanePlugin;
class OrvanePluginDeviceType;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

class DeviceDialogController : public CWindowController, public IDeviceCopyHost
{
    Q_OBJECT

public:
    static constexpr const char* kWindowName = "DeviceDialog";
    // A new device whose category is not chosen yet; never sent.
    static constexpr std::int32_t kProtocolUnchosen = 444;
    // The category item a new device shows until a category is chosen.
    static constexpr int kPlaceholderTag = 7777;
    // The represented objects of the category items; a plugin's is
    // kPluginObjectPrefix followed by its identifier.
    static const QString kInsteonObject; // "insteon"
    static const QString kX10Object; // "x10"
    static const QString kPluginObjectPrefix; // "plugin:"

    // Opens the dialog of the device's group, or brings the open one forward
    // with the device's tab selected (ID 0: a new device). False after a
    // failure, which is logged; no window is left open then.
    static bool openDialogFor(std::uint64_t deviceId, const CCString& title);
    // Makes the device an X10 module of the type, asking the server for the
    // type's properties, class and flag bits; user settings the old and new
    // properties share carry over. Commits nothing.
    static void updateFlagsFor(CDeviceWrapper* device, const CCString& x10TypeName);

    // A device the server cannot give: its CCError, no window.
    DeviceDialogController(std::uint64_t deviceId, std::uint64_t windowKey,
        const std::vector<std::uint64_t>& elemIdList, const CCString& title);
    ~DeviceDialogController() override;

    // ---- the refresh-and-apply cycle -------------------------------------------------------
    // Replaces the private copy by the server's and gives it the pending name
    // (or keeps its own). Refused while the name alert shows; gone when an
    // alert of the commit outlived the window; a read that fails throws and
    // leaves the copy as it was.
    EDeviceStep refreshElemFromDb(bool commit, const CCString* pendingName = nullptr);
    // Sends the private copy (replaced, or added while new). False while the
    // name alert shows, and when the name is refused (then nothing is sent).
    bool applyElemChangesToDb(bool commit);

    // ---- keys (the setters commit) ---------------------------------------------------------
    CCString deviceNameMain() const;
    void setDeviceNameMain(const CCString& name);
    CCString deviceDescription() const;
    void setDeviceDescription(const CCString& text);
    int selectedElemTabIndex() const;
    // Gone: the window went during the alert of a failure.
    EDeviceStep setSelectedElemTabIndex(int index);
    int deviceHouseCodeTag() const { return mDeviceHouseCodeTag; }
    void setDeviceHouseCodeTag(int tag);
    int deviceDeviceCodeTag() const;
    void setDeviceDeviceCodeTag(int tag);
    bool usesEntireHouseCode() const;
    // Asked of the server once per change of the address or module type.
    bool addressConflicts() const { return mAddressConflicts; }
    bool displayInRemoteUI() const;
    void setDisplayInRemoteUI(bool display);
    bool enableComm() const;
    void setEnableComm(bool enabled);
    CCString deviceTypeStr() const;
    // The X10 module type pop-up: X10 devices only.
    void setDeviceTypeStr(const CCString& typeName);
    bool displayShowSettingsButton() const;

    // The category: a represented object of the category items.
    QString selectedInterfaceOrPlugin() const { return mSelectedInterfaceOrPlugin; }
    void setSelectedInterfaceOrPlugin(const QString& object);
    // "0" X10, "1" INSTEON, "998" plugins with a device factory (and no
    // category yet), "999" other plugin devices.
    QString deviceCategoryTabIndex() const;
    // The plugin device type's ID; empty without one.
    QString currentPluginDeviceType() const;
    void setCurrentPluginDeviceType(const QString& typeId);

    // ---- actions -----------------------------------------------------------------------------
    // The X10 module definition dialog on a copy of the device; its OK
    // commits the copy, its Cancel changes nothing.
    void doX10OptionsDialog();
    // The INSTEON define and re-sync wizards on a copy of the device, after
    // its copy is read again; when the wizard ends with Close the copy is
    // taken and sent (a define also marks the device configured).
    void doInsteonDefineDialog();
    void doInsteonSyncDialog();
    // The link-table window on the device, after its copy is read again.
    void doInsteonManageLinksDialog();
    // The current plugin's configuration dialog on a copy of the device: its
    // save commits the copy, its Cancel changes nothing.
    void doPluginOptionsDialog();
    // The current plugin's device factory for the group's root device; the
    // group it leaves becomes the dialog's tabs.
    void doPluginDeviceFactory();
    // After a successful INSTEON define: a module the server keeps as two
    // devices (two-outlet relay, fan controller) gets its companion device,
    // or the existing companion is paired again; the tabs follow.
    void updateInsteonMultiDevice();
    // The device dialog's documentation page, and the server's how-to page
    // for this device (nothing while not synchronised).
    void goToDocPage();
    void goHowToWiki();
    void closeHit();
    void windowShouldClose() override;

    // ---- IDeviceCopyHost ---------------------------------------------------------------------
    CDeviceWrapper* CurElem() override { return mCurElem.get(); }
    bool RefreshElemFromDb(bool commitEditing) override
    {
        return refreshElemFromDb(commitEditing) == EDeviceStep::kDone;
    }
    bool ApplyElemChangesToDb(bool commitEditing) override { return applyElemChangesToDb(commitEditing); }
    bool CommitEditing() override;
    // The kit's commit, as leaving the fields would: the module settings'
    // fields (bound by the settings) too.
    bool commitEditing() override;
    // No OK: a field's text is sent as its editing ends.
    bool CommitsFieldsAtOnce() const override { return true; }
    void SetNeedStatusUpdate() override { mNeedStatusUpdate = true; }
    void UpdateFlagsForX10Type(CDeviceWrapper& device, const CCString& typeName) override
    {
        updateFlagsFor(&device, typeName);
    }
    void DevicePropsChanged() override;
    QWidget* DialogWindow() override { return window(); }
    std::function<bool()> ModalGuard() override;

    // ---- for tests and the gallery -----------------------------------------------------------
    const std::vector<std::uint64_t>& elemIdList() const { return mElemIdList; }
    QStringList tabLabels() const;
    bool isShowingNameAlert() const { return mShowingNameErrorSheet; }
    CDeviceModuleSettings& moduleSettings() { return *mModuleSettings; }
    QLineEdit* nameField() const { return mNameField; }
    QLineEdit* descriptionField() const { return mDescriptionField; }
    QComboBox* categoryPopUp() const { return mCategoryPopUp; }
    QComboBox* x10TypePopUp() const { return mX10TypePopUp; }
    QComboBox* houseCodePopUp() const { return mHouseCodePopUp; }
    QComboBox* unitCodePopUp() const { return mUnitCodePopUp; }
    QTabBar* deviceTabs() const { return mDeviceTabs; }
    QPushButton* closeButton() const { return mCloseButton; }

protected:
    const KeyDependencies& DependentKeys() const override;
    void ReleaseParts() override;

private:
    void _DefineKeys();
    void _BuildWindow();
    void _BuildCategoryMenu();
    EDeviceStep _BuildTabsFromElemIdList(bool selectFirst);
    void _SetSelectedElemTabIndex(int index, bool forceUpdate);
    // The private copy was replaced as a whole: every key that reads it.
    void _NotifyElementKeys();
    // The window takes the size its controls need now (within the screen).
    void _FitWindowToContent();
    void _UpdateDevProps();
    void _UpdateDevTypeDescStr();
    void _UpdateAddressConflicts();
    void _ShowX10Address();
    void _UpdateCurrentInterfaceOrPlugin();
    void _UpdateCurrentPluginDeviceType();
    // The current plugin's device types changed: its type is looked up again; the device is not changed.
    void _PluginListsUpdated(const CCString& pluginId);
    void _SetCurrentPluginDeviceType(const std::shared_ptr<OrvanePluginDeviceType>& type);
    void _FillPluginTypePopUp();
    std::int32_t _Protocol() const;
    // Whether the name may be stored: not empty, not the interface's, no
    // other device's.
    bool _IsNameAllowed(const CCString& name) const;
    void _ShowNameAlert();
    // The controls show the stored values again a moment later.
    void _ForceRefreshLater(const std::string& key);
    CCString _CalcCurCatAndTypeKey() const;
    static CCString _CalcNewCatAndTypeKey(std::int32_t protocol, const OrvanePlugin* plugin);
    std::shared_ptr<OrvanePlugin> _PluginOfObject(const QString& object) const;
    // Runs a user's change: a failure is logged and shown (refused); the
    // controls then show the stored values again.
    EDeviceStep _Change(const char* context, const std::function<EDeviceStep()>& change);
    EDeviceStep _SetX10Address();
    // Runs the wizard on a copy; true when it succeeded and the private copy took its content.
    bool _RunInsteonWizard(bool define);
    // The X10 module definition's OK: the edited copy becomes the private
    // copy and is sent; false (the copy as it was) when it did not reach the server.
    bool _ApplyX10Definition(const CDeviceWrapper& edited);
    void _CloseWindow();
    // An unconfigured device's set-up dialog, a moment after its category or
    // type changed (once the pop-up's own update has finished).
    void _OpenSetUpDialogLater();

    std::shared_ptr<CDeviceWrapper> mCurElem;
    std::vector<std::uint64_t> mElemIdList;
    std::uint64_t mWindowKey = 0;
    int mSelectedElemTabIndex = 0;
    bool mIgnoreSetSelectedElemTabIndexMsgs = false;
    QString mSelectedInterfaceOrPlugin;
    std::vector<std::shared_ptr<OrvanePlugin>> mPluginList;
    std::shared_ptr<OrvanePlugin> mCurrentPlugin;
    std::shared_ptr<OrvanePluginDeviceType> mCurrentPluginDeviceType;
    // A type the plugin no longer knows, made from the device's own texts.
    std::shared_ptr<OrvanePluginDeviceType> mStandInDeviceType;
    QString mWinTitle;
    // The title ends with the device's quoted name, which it follows.
    bool mTitleFollowsName = false;
    QString mTitlePrefix;
    int mDeviceHouseCodeTag = 255;
    int mDeviceDeviceCodeTag = 255;
    CCString mDefaultX10DeviceType;
    QString mDeviceTypeDescStr;
    QVariantMap mDevPropsDict;
    bool mAddressConflicts = false;
    std::map<CCString, std::shared_ptr<CDeviceWrapper>> mDeviceCatAndTypeMap;
    bool mShowingNameErrorSheet = false;
    bool mNeedStatusUpdate = false;
    bool mCommitting = false;
    std::unique_ptr<CDeviceModuleSettings> mModuleSettings;
    std::vector<CObservation> mPluginObservations;
    CObservation mPluginListsObservation;

    QLineEdit* mNameField = nullptr;
    QLineEdit* mDescriptionField = nullptr;
    QComboBox* mCategoryPopUp = nullptr;
    QStackedWidget* mModelAddressPages = nullptr;
    QComboBox* mX10TypePopUp = nullptr;
    QComboBox* mHouseCodePopUp = nullptr;
    QComboBox* mUnitCodePopUp = nullptr;
    QComboBox* mPluginTypePopUp = nullptr;
    QTabBar* mDeviceTabs = nullptr;
    QWidget* mPanel = nullptr;
    QPushButton* mCloseButton = nullptr;
};
