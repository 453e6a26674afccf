#pragma once

// The devices tab of the main window: the sortable device table over the
// application's device list, and below it the control area (a
// KVDeviceDetailView) with the control tile of the selected device, its
// detail rows and its custom states. The pane creates, edits, duplicates and
// deletes devices, sends the tiles' commands, offers a contextual menu with
// references for scripts and drags device names out.
//
// DeviceViewController holds the selection (a selection model over the
// sorted devices), the contents of the four detail positions and the state
// of the tiles' pop-ups, and does every action; tests drive it without
// showing anything. view() builds the widgets, which only bind to it.
//
// Commands never change a device here: the display follows the server's
// broadcast of the changed device. Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "ui/browser/DeviceList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DeviceElem;
class DeviceState;
class ItemNode;
class KVDeviceDetailView;
class OutlineModel;
class QItemSelectionModel;
class QMenu;
class QMimeData;
class QSplitter;
class QStyleOptionViewItem;
class QTableView;
class QWidget;

// The split of the pane: table above, control area below; heights only.
struct SDeviceSplit
{
    double table = 0;
    double controls = 0;
};
// The saved heights fitted into a split view of that height and divider:
// the table at least 180, the control area at least 155.
SDeviceSplit RestoreDeviceSplit(SDeviceSplit saved, double height, double divider);
// The split resized to the height: growing goes to the table; shrinking
// takes from the table down to 180, then from the control area.
SDeviceSplit ResizeDeviceSplit(SDeviceSplit heights, double height, double divider);

// The tooltip of a cell of the control area's tables: its whole text as
// plain text when the cell cuts it, else empty.
QString CutCellToolTip(const QStyleOptionViewItem& cell);

// Texts for scripts: names and state ids are quoted, with quotes and
// backslashes escaped and control characters dropped, so a name never
// breaks out of its string or its comment.
QString PythonDeviceReference(std::uint64_t id, const CCString& name);
QString PythonStateReference(std::uint64_t id, const CCString& stateId, const CCString& deviceName);
QString AppleScriptDeviceReference(const CCString& name);

class DeviceViewController : public QObject, public CObservable
{
public:
    // Shows the dependency sheet for the devices of the IDs on the window
    // and answers later whether they may be deleted. The real one is the
    // dependency dialog; tests script it.
    using TDeleteConfirmer = std::function<void(
        const std::vector<std::uint64_t>& ids, QWidget* window, std::function<void(bool confirmed)> answer)>;
    // Opens the dependency window of a device.
    using TDependencyOpener = std::function<void(const DeviceElem& device)>;

    // The user defaults' keys.
    static constexpr const char* kSortKey = "devSortDescArray";
    static constexpr const char* kAllDeviceSelectionKey = "allDeviceSelection";
    static constexpr const char* kSplitKey = "NSSplitView Subview Frames devSplitView";
    static constexpr const char* kColumnsKey = "devListViewHiddenColumns";

    // The names of the boxes the detail positions hold.
    static const QStringList& TileNames();

    explicit DeviceViewController(DeviceList& devices, QObject* parent = nullptr);
    ~DeviceViewController() override;

    static void registerDefaultPrefs();

    void SetDeleteConfirmer(TDeleteConfirmer confirmer) { mDeleteConfirmer = std::move(confirmer); }
    void SetDependencyOpener(TDependencyOpener opener) { mDependencyOpener = std::move(opener); }

    // The pane's widgets, built on first use.
    QWidget* view();
    QTableView* devListView();
    QSplitter* devSplitView();
    KVDeviceDetailView* deviceDetailView();
    // Ends observing; the widgets go with the view's owner.
    void releaseAll();

    // ---- the table ---------------------------------------------------------------------------
    DeviceList& devices() { return mDevices; }
    DeviceSortProxy& arrangedObjects() { return *mProxy; }
    QItemSelectionModel& selectionModel() { return *mSelection; }
    // The selected devices in table order.
    std::vector<DeviceElem*> selectedDevices() const;
    // Selects exactly the devices of the IDs (those the list has).
    void setSelectedDeviceIds(const std::vector<std::uint64_t>& ids);
    // The single selected device, or null.
    DeviceElem* selectedDevice() const { return mSelectedDevice.get(); }
    void setSelectedDevice(const std::shared_ptr<DeviceElem>& device);

    // Sorts by the column and keeps the order in the user defaults.
    void sortByColumn(int column, bool ascending);
    // Shows or hides the column (the header menu's item) and keeps the choice.
    void adjustMenus(int column);
    bool isColumnShown(int column) const;

    void rearrangeObjects();
    // A device was replaced: the table keeps its order unless a name is being edited.
    void deviceUpdateReceived();
    // The outline selected a node: a device leaf is selected here.
    void selectItem(const ItemNode* node);
    // Follows the outline while both live: its leaf selections, and the
    // moves that change which devices lie under the folder shown.
    void followOutline(OutlineModel& outline);
    // The outline selected a node: a device folder narrows the table to the
    // devices under it; a device base folder (or no node) shows them all.
    // Nodes of other types change nothing.
    void showFolder(const ItemNode* node);
    void deviceClassChange(std::uint64_t elemId);
    CCString selectedItemWikiString();
    QString selectedItemTypeString() const;
    bool validateMenuItem() const { return selectedDevices().size() <= 1; }

    // ---- the control area ---------------------------------------------------------------------
    // The box at a position (1-4): one of TileNames(), "deviceDetails",
    // "customStates", or empty.
    QString subviewAt(int position) const;
    // The tile of one device, or empty.
    static QString controlTileForDevice(const DeviceElem& device);
    void tableViewSelectionDidChange();

    struct SPopUpItem
    {
        QString title;
        int tag = 0;
        bool enabled = true;
    };
    // The pop-ups of the thermostat and sprinkler tiles ("popUps" tells).
    const std::vector<SPopUpItem>& thermostatModeItems() const { return mModeItems; }
    const std::vector<SPopUpItem>& thermostatFanItems() const { return mFanItems; }
    const std::vector<SPopUpItem>& sprinklerZoneItems() const { return mZoneItems; }
    int thermostatModeTag() const { return mModeTag; }
    int thermostatFanTag() const { return mFanTag; }
    // The index of the selected zone item.
    int sprinklerZoneIndex() const { return mZoneIndex; }

    // ---- element actions ------------------------------------------------------------------------
    void newDevice();
    void editDevice();
    // The table's double click (row in table order): nothing off the rows;
    // on Status it toggles that row's device when it allows on/off changes;
    // on any other column it opens the editors of the selection.
    void doubleClicked(int row, int column);
    void dupItem();
    void deleteSelected();
    void showDependencies();
    void toggleRemoteDisplay();
    void toggleEnableComm();
    void goHowToWiki();

    // ---- device commands ------------------------------------------------------------------------
    void turnOn();
    void turnOff();
    void brightenBy10();
    void dimBy10();
    void sendStatusRequest();
    void hvacIncreaseSetpointHeat() { _sendHVACSetpointDeltaPacket(1.0, true); }
    void hvacDecreaseSetpointHeat() { _sendHVACSetpointDeltaPacket(-1.0, true); }
    void hvacIncreaseSetpointCool() { _sendHVACSetpointDeltaPacket(1.0, false); }
    void hvacDecreaseSetpointCool() { _sendHVACSetpointDeltaPacket(-1.0, false); }
    // Modes 0-6 and the fan modes 7 (auto) and 8 (always on).
    void _sendHVACModeSetPacket(int mode);
    void _sendHVACSetpointDeltaPacket(double delta, bool heat);
    void sprinklerPrevZone();
    void sprinklerNextZone();
    void sprinklerPauseSchedule();
    void sprinklerResumeSchedule();
    void sprinklerStopAll();
    void sprinklerValveStatusRequest();
    // The zone item chosen: its index in sprinklerZoneItems().
    void sprinklerActiveZonePopupHit(int index);
    void inputOutputAllOff();
    void sendEnergyUpdateRequest();
    void resetEnergyUsageTotal();
    void allLightsOn();
    void allLightsOff();
    void allOff();

    // ---- menus, pasteboard, dragging ----------------------------------------------------------
    // Null when nothing is selected; the caller owns the menu.
    std::unique_ptr<QMenu> contextualMenu();
    void copyId();
    void copyPythonReference();
    void copyAppleScriptReference();
    // The selected state rows of the customStates table (indexes in statesList).
    void setSelectedStateRows(const std::vector<int>& rows) { mStateRows = rows; }
    void copyPythonStateReference();
    void copyStateValue();
    void copyStateId();
    // The names of the rows (table order) as dragged out.
    std::unique_ptr<QMimeData> dragData(std::vector<int> rows) const;
    static constexpr const char* kDeviceDragType = "com.halvernsystems.Orvane.DeviceDragType";

private:
    class View;

    std::vector<std::shared_ptr<DeviceElem>> _SelectedShared() const;
    DeviceElem* _First() const;
    // Each selected device with the capability.
    void _ForEachSelected(bool (*has)(const DeviceElem&), const std::function<void(const DeviceElem&)>& send);
    void _SetSubview(int position, const QString& box);
    // Edit, Duplicate and Delete act on the selection: they wait for one.
    void _EnableSelectionCommands();
    void _UpdatePopUps();
    void _Copy(const QString& text);
    void _SaveSort() const;
    void _RestoreSort();
    void _ShouldDelete(const std::vector<std::uint64_t>& ids, bool confirmed);
    std::shared_ptr<const DeviceState> _SelectedState() const;

    DeviceList& mDevices;
    std::unique_ptr<DeviceSortProxy> mProxy;
    std::unique_ptr<QItemSelectionModel> mSelection;
    std::shared_ptr<DeviceElem> mSelectedDevice;
    CObservation mStatesWatch;
    std::array<QString, 5> mPositions;
    std::vector<SPopUpItem> mModeItems;
    std::vector<SPopUpItem> mFanItems;
    std::vector<SPopUpItem> mZoneItems;
    int mModeTag = -1;
    int mFanTag = -1;
    int mZoneIndex = -1;
    std::vector<int> mStateRows;
    std::array<bool, DeviceList::kColumnCount> mShown {};
    TDeleteConfirmer mDeleteConfirmer;
    TDependencyOpener mDependencyOpener;
    QPointer<QWidget> mView;
    std::unique_ptr<View> mParts;
    bool mReleased = false;
};
