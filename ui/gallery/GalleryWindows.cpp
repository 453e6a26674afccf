// The windows of the gallery: one renderer per window, each bringing its
// window into a typical state against the demo house. A new window adds its
// function here and one line to the table at the end.

#include "ui/gallery/Gallery.h"
#include "ui/gallery/GalleryEditors.h"
#include "ui/devices/InterfaceOptionDialogs.h"
#include "ui/gallery/GalleryInterfaces.h"
#include "ui/gallery/GalleryInsteon.h"
#include "ui/gallery/GalleryInsteonWizards.h"
#include "ui/gallery/GalleryDeviceLaunchers.h"
#include "ui/gallery/GalleryModuleSettings.h"
#include "ui/gallery/GalleryPreferences.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/ClientSettings.h"
#include "client/ServerSettings.h"
#include "database/client/DatabaseClient.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/MainOutlineController.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/gallery/GalleryDevices.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/AppShellQt.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/ConnectionDialogs.h"
#include "ui/shell/DependencyDialog.h"
#include "ui/shell/DevicePane.h"
#include "ui/shell/DialogBridges.h"
#include "ui/shell/ListPanes.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/VariableDialog.h"
#include "ui/shell/VariableWindow.h"
#include "ui/shell/WindowOpeners.h"

#include <QSortFilterProxyModel>
#include <QTableView>
#include "ui/shell/LogWindow.h"
#include "ui/shell/MainMenu.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include "ui/plugins/ConfigDialog.h"
#include "ui/plugins/PluginDialogs.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Dereferences the single edge instance, so the edge must exist before a renderer that uses it
// runs.
CAppEdge& Edge()
{
    return *CAppEdge::GetInstance();
}

// As it shows while the server does not answer; once connected it hides
// itself, so the good state comes back afterwards.
QPixmap ConnectionStatus(CGallery& gallery)
{
    CQtConnStatusWindow* window = gallery.GetShell().GetConnStatusWindow();
    if (window == nullptr)
        return QPixmap();
    // The state is remembered because the heartbeat loss is only acted out for the picture.
    // Without handing it back after the grab, the window would go on reporting a lost server.
    const int state = window->GetLastState();
    window->HandleConnStatusChange(kConnStateHeartbeatLost);
    const QPixmap picture = CGallery::Grab(window->GetWindow());
    window->HandleConnStatusChange(state);
    window->GetWindow()->hide();
    return picture;
}

// The outline open on every list, the devices' list chosen.
QPixmap MainWindow(CGallery& gallery)
{
    // If the main window is of another type, the outline is left alone and the main widget is
    // grabbed as it stands.
    if (auto* owner = dynamic_cast<CQtMainWindow*>(Edge().GetMainWindow())) {
        owner->GetController()->outlineController().outlineView()->expandAll();
        owner->SetOutlineViewSelection(0);
    }
    return CGallery::Grab(gallery.GetShell().GetMainWidget());
}

// The main window with another list chosen in the outline.
template <unsigned N> QPixmap MainWindowPane(CGallery& gallery)
{
    // N is the outline row to choose; the table uses 1 to 4 for triggers, schedules, action groups
    // and control pages. The cast is checked before anything changes, so a failure leaves the
    // selection as it was.
    auto* owner = dynamic_cast<CQtMainWindow*>(Edge().GetMainWindow());
    if (!owner)
        return QPixmap();
    owner->SetOutlineViewSelection(N);
    const QPixmap picture = CGallery::Grab(gallery.GetShell().GetMainWidget());
    // The main window is shared by several pictures, so the selection goes back to the devices'
    // list, the state that MainWindow also sets.
    owner->SetOutlineViewSelection(0);
    return picture;
}

// The server's log history and the lines since.
QPixmap EventLog(CGallery&)
{
    Edge().ShowLogWindow();
    // The log window is asked for after ShowLogWindow. If the edge then has none of the Qt type,
    // the picture is null.
    auto* log = dynamic_cast<CQtLogWindow*>(Edge().GetLogWindow());
    return log ? CGallery::Grab(log->GetController().window()) : QPixmap();
}

// A menu of the main window's bar, opened: the bar with the menu below its title.
QPixmap OpenedMenu(CGallery& gallery, const char* name)
{
    auto* window = qobject_cast<QMainWindow*>(gallery.GetShell().GetMainWidget());
    QMenuBar* bar = window ? window->menuBar() : nullptr;
    QMenu* menu = FindTopMenu(bar, name);
    if (!menu)
        return QPixmap();
    // The returned picture is dropped on purpose. A menu bar's action geometry is only meaningful
    // once the bar is laid out, so the window is brought up before the title's position is read.
    CGallery::Grab(window);
    const QRect title = bar->actionGeometry(menu->menuAction());
    menu->popup(bar->mapToGlobal(title.bottomLeft()));
    CGallery::Settle();
    // An open menu is a window of its own and does not appear in a grab of the bar. The two are
    // therefore grabbed apart and joined below.
    const QPixmap barPicture = bar->grab();
    const QPixmap menuPicture = menu->grab();
    menu->hide();
    // The picture must hold a menu that reaches past the end of the bar. With a bar 800 wide, a
    // title at x 700 and a menu 200 wide, the width is max(800, 900) = 900. The height is the sum
    // of both parts.
    QPixmap picture(std::max(barPicture.width(), title.x() + menuPicture.width()),
        barPicture.height() + menuPicture.height());
    // A new pixmap has undefined contents, and the menu seldom fills the whole strip under the
    // bar, so the rest is cleared first.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, barPicture);
    // The menu is painted at its title's x and directly under the bar, which repeats the place
    // where it popped up.
    painter.drawPixmap(title.x(), barPicture.height(), menuPicture);
    return picture;
}

// N must be 0 to 7, an index into kNames.
template <int N> QPixmap Menu(CGallery& gallery)
{
    // The order is tied to the table's Menu<0> to Menu<7>: moving a name here would put another
    // menu under an existing picture name.
    static const char* const kNames[]
        = { "file", "edit", "view", "go", "interfaces", "extensions", "window", "help" };
    return OpenedMenu(gallery, kNames[N]);
}

QPixmap ServerBusy(CGallery&)
{
    // The busy window is opened by the edge and not returned, so it is opened inside the callback
    // and left to GrabNewWindow to find.
    const QPixmap picture = CGallery::GrabNewWindow([] {
        Edge().SetServerBusyInfo(CCString("Converting the database \"Demo House\" to the current format..."),
            CCString("Orvane Server Busy"), CCString("ProgressCancel"), false);
    });
    // The busy information belongs to the edge and would outlast this function, so it is replaced
    // once the picture is taken.
    Edge().SetServerBusyInfo(CCString(), CCString(), CCString(), false);
    return picture;
}

QPixmap About(CGallery&)
{
    const QPixmap picture = CGallery::GrabNewWindow([] { Edge().ShowAboutWindow(); });
    // The window was opened through the edge and is closed through it too, so that it does not
    // stay open during later pictures.
    Edge().CloseAboutWindow();
    return picture;
}

QPixmap Password(CGallery&)
{
    // The dialog is modal, so the call that runs it does not return while it is open. That is why
    // it goes into GrabModal as a callback. The settings object is local to the callback and lives
    // until the dialog has ended.
    return CGallery::GrabModal([] {
        CClientSettings settings(false);
        RunPasswordRequestDialog(settings, false);
    });
}

QPixmap Alert(CGallery& gallery)
{
    return CGallery::GrabModal([&gallery] {
        // Both texts come from the application's strings by key, so the picture follows any change
        // of wording there.
        gallery.GetShell().RunAlert(
            CAppCore::GetString("ErrRestrictedToLocal"), CAppCore::GetString("ErrRestrictedToLocal_sub"));
    });
}

// What the edge offers when the local server cannot load its database.
QPixmap CreateSelectDatabase(CGallery&)
{
    return CGallery::GrabModal([] { RunCreateSelectDbDialog(); });
}

// As opened from the settings files; grabbing cancels it, so nothing is written.
QPixmap ServerSettings(CGallery&)
{
    // Both settings objects are created inside the callback, so they are still there for as long
    // as the modal dialog works on them.
    return CGallery::GrabModal([] {
        CClientSettings clientSettings(false);
        CServerSettings serverSettings(false);
        CQtConnectionDialogs().RunServerSettingsDialog(clientSettings, serverSettings);
    });
}

QPixmap RemoteConnect(CGallery&)
{
    return CGallery::GrabModal([] {
        CClientSettings settings(false);
        CQtConnectionDialogs().RunRemoteConnectDialog(settings);
    });
}

// The trigger pane as the main window's tab shows it, one trigger selected.
QPixmap ListPanes(CGallery&)
{
    if (gTheApp == nullptr)
        return QPixmap();
    // A separate pane over the application's own trigger list: the rows are the live ones, while
    // size and selection belong to this pane and leave the main window's tab alone.
    TriggerActionViewController pane(gTheApp->triggerActions());
    pane.view()->resize(760, 460);
    // Row 1 is the second trigger. With one trigger or none, nothing is selected.
    if (pane.arrangedObjects().rowCount() > 1)
        pane.listView()->selectRow(1);
    return CGallery::Grab(pane.view());
}

// The delete sheet of a device that other elements use.
QPixmap Dependencies(CGallery&)
{
    // The ids are gathered first, and the inner block ends the enumeration before the first dialog
    // is built. Only ids are carried over, so no device pointer is used after the walk.
    std::vector<std::uint64_t> devices;
    {
        TCListEnumConst<CDeviceWrapper> walk = CDatabaseClient::GetCurrent()->GetDeviceEnumerator();
        while (const CDeviceWrapper* device = walk.Next())
            devices.push_back(device->GID());
    }
    // Stays null until a device qualifies; if none does, the function ends with a null pixmap.
    DependencyDialogController* shown = nullptr;
    for (std::uint64_t id : devices) {
        // Created on the heap because the chosen dialog has to outlive its turn of the loop. A
        // rejected one is given releaseAll before the next device is tried.
        auto* dialog = new DependencyDialogController(
            { id }, CCString("GetDeviceListDependencies"), CCString("device"));
        // Takes the first device with at least two dependencies, so that the sheet has a list to
        // show. If the devices have 0, 1 and 3, the first two dialogs are released and the third
        // is used.
        if (dialog->objectDependencies().size() >= 2) {
            shown = dialog;
            break;
        }
        dialog->releaseAll();
    }
    if (shown == nullptr)
        return QPixmap();
    // No parent window is passed, so the sheet comes up by itself and GrabNewWindow can picture it
    // as a new window.
    const QPixmap picture = CGallery::GrabNewWindow([shown] { shown->runDeleteSheetForWindow(nullptr); });
    // The sheet is dismissed by cancelling, so the device is not deleted.
    shown->cancel();
    return picture;
}

// The device pane on its own, a thermostat (else a dimmer) selected.
QPixmap DevicePane(CGallery&)
{
    if (gTheApp == nullptr)
        return QPixmap();
    DeviceList& devices = gTheApp->devices();
    DeviceViewController pane(devices);
    QWidget* view = pane.view();
    view->setWindowTitle(QStringLiteral("Devices"));
    view->resize(760, 620);
    // 0 stands for no device chosen yet.
    std::uint64_t chosen = 0;
    // The wanted classes form the outer loop, so class 6 wins over class 2 wherever the devices
    // stand in the list. For devices of class 2, 6, 2 the second one is chosen. The test for 0
    // keeps the first match and makes the remaining turns do nothing.
    for (int wanted : { 6, 2 })
        for (DeviceElem* device : devices.elemArray())
            if (chosen == 0 && device->devClass() == wanted)
                chosen = device->elemId();
    view->show();
    CGallery::Settle();
    // The selection is made after the view has been shown and has settled, and the grab follows
    // it.
    pane.setSelectedDeviceIds({ chosen });
    const QPixmap picture = CGallery::Grab(view);
    view->hide();
    return picture;
}

// Every folder open.
QPixmap Variables(CGallery&)
{
    auto* owner = dynamic_cast<CVarWindowQt*>(Edge().GetVarWindow());
    // Without a variable window of the Qt type there is no tree to open, and the picture is null.
    if (owner == nullptr)
        return QPixmap();
    owner->controller()->treeController().view()->expandAll();
    return CGallery::Grab(owner->controller()->window());
}

// The house's first variable; grabbing cancels it, so nothing is sent.
QPixmap VariableDialog(CGallery&)
{
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    if (database == nullptr)
        return QPixmap();
    // Stays 0 when the house has no variables. The inner block ends the enumeration before the
    // dialog is opened, and only the id is kept from it.
    std::uint64_t id = 0;
    {
        TCListEnumConst<CVariableElem> walk = database->GetVariableEnumerator();
        if (const CVariableElem* variable = walk.Next())
            id = variable->GID();
    }
    if (id == 0)
        return QPixmap();
    OpenEditVariableDialog(id);
    // The opener returns no controller, so the dialog is looked up in the window registry by its
    // kind and the variable's id as text, for example "VarDialog" and "1234". These keys must
    // match the ones the dialog is registered under.
    auto* dialog
        = FindWindowControllerOf<VarDialogController>(CCString("VarDialog"), CCString(std::to_string(id)));
    if (dialog == nullptr)
        return QPixmap();
    const QPixmap picture = CGallery::Grab(dialog->window());
    dialog->cancelHit();
    return picture;
}

// The weather plugin's preferences after a Save that its validation refused.
QPixmap PluginConfig(CGallery&)
{
    // Answers a save request within the call itself: the request is performed and its result
    // delivered before validateAndSave returns. The picture therefore does not depend on a reply
    // that comes later.
    class CSyncCallbacks : public CPluginDialogCallbacks
    {
    public:
        using CPluginDialogCallbacks::CPluginDialogCallbacks;
        void validateAndSave(CKvxRequest request, TKvxDeliver deliver) override
        {
            // The request is addressed to the same plugin that FindPluginModel looks up below; the
            // two ids must be changed together.
            request.pluginId = CCString("com.example.weather");
            deliver(performRequestMethod(request, MainThreadSender()));
        }
    };
    std::shared_ptr<OrvanePlugin> plugin = FindPluginModel(CCString("com.example.weather"));
    if (!plugin)
        return QPixmap();
    // The dialog is given a pointer to this object, so it is declared first and destroyed after
    // the dialog.
    CSyncCallbacks callbacks(plugin);
    CQtKvxMetrics metrics;
    KVXDialogController dialog(
        std::nullopt, std::nullopt, plugin, &callbacks, CCString("validatePrefsConfigUi"), 5, metrics);
    dialog.setSettingsPrefKey(CCString("_root_"));
    dialog.setDialogTitle(CCString("Configure ") + plugin->pluginName());
    // Names the plugin function that supplies the values of the dialog's fields. They are fetched
    // before the modal run starts, so the dialog opens with its fields filled.
    CXmlDict payload(CCString("Data"));
    payload["UiFuncName"].SetString(CCString("getPrefsConfigUiValues"));
    payload["UiIsFactoryMode"].SetBool(false);
    const auto values = GetConfigUiValuesFromPlugin1(plugin->pluginId(), payload);
    // Not mentioned again, but it must stay: it is the window built on the dialog, and it has to
    // exist while the modal run below is pictured.
    CConfigDialogQt window(dialog);
    // The demo's values are valid, so a save would close the window before
    // the picture is taken.
    return CGallery::GrabModal([&] { dialog.runModalDialogWithFields(values); });
}

} // namespace

// These renderers have no header and are declared by hand. A parameter list changed in their own
// source must be changed here too; the mismatch would otherwise show only when linking.
QPixmap ConditionEditorRules(CGallery&); // GalleryConditions.cpp
QPixmap ConditionEditorScript(CGallery&);
QPixmap ConditionEditorManyRules(CGallery&);
// Only the declaration is visible here. An index used in the table must be among the explicit
// instantiations in GalleryTriggers.cpp.
template <int Index> QPixmap TriggerEditorPicture(CGallery&); // GalleryTriggers.cpp
QPixmap PageEditorFloorPlan(CGallery&); // GalleryPages.cpp
QPixmap PageEditorZOrder(CGallery&);
QPixmap PageInspectorDevice(CGallery&); // GalleryPageInspector.cpp
QPixmap PageInspectorVariable(CGallery&);
QPixmap PageInspectorImage(CGallery&);
QPixmap PageInspectorRefreshingImage(CGallery&);
QPixmap PageInspectorServerStatus(CGallery&);
QPixmap PageInspectorServerIcon(CGallery&);
QPixmap PageInspectorSeveral(CGallery&);
QPixmap PageEditorMargin(CGallery&);
QPixmap ScheduleEditorWeekdays(CGallery&); // GallerySchedules.cpp
QPixmap ScheduleEditorSunrise(CGallery&);
QPixmap ScheduleEditorSeasonal(CGallery&);
QPixmap ScheduleEditorWeekOfMonth(CGallery&);
QPixmap ScheduleEditorActions(CGallery&);
QPixmap ScheduleSunDetailsSheet(CGallery&);

// Gives the gallery its windows, pairing a picture name with the function that renders it. The
// renderers share one application, one edge and one demo house, so a new one should put back what
// it changes, as MainWindowPane does with the selection. One that cannot do so belongs near the
// end, after the pictures it would disturb.
const std::vector<SGalleryWindow>& GetGalleryWindows()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls give the same table. The template arguments choose the variant:
    // PreferencesPanel<3> is the interfaces panel, and TriggerEditorPicture<14> is row 14 of the
    // trigger pictures. A name and its argument have to be kept in step by hand.
    static const std::vector<SGalleryWindow> windows = {
        { "connection-status", ConnectionStatus },
        { "main-window", MainWindow },
        { "main-window-triggers", MainWindowPane<1> },
        { "main-window-schedules", MainWindowPane<2> },
        { "main-window-action-groups", MainWindowPane<3> },
        { "main-window-control-pages", MainWindowPane<4> },
        { "event-log", EventLog },
        { "server-busy", ServerBusy },
        { "about", About },
        { "password", Password },
        { "alert", Alert },
        { "create-select-database", CreateSelectDatabase },
        { "server-settings", ServerSettings },
        { "remote-connect", RemoteConnect },
        { "list-panes", ListPanes },
        { "dependencies", Dependencies },
        { "device-pane", DevicePane },
        { "variables", Variables },
        { "variable-dialog", VariableDialog },
        { "menu-file", Menu<0> },
        { "menu-edit", Menu<1> },
        { "menu-view", Menu<2> },
        { "menu-go", Menu<3> },
        { "menu-interfaces", Menu<4> },
        { "menu-extensions", Menu<5> },
        { "menu-window", Menu<6> },
        { "menu-help", Menu<7> },
        { "plugin-config", PluginConfig },
        { "module-settings-relay", ModuleSettingsRelay },
        { "module-settings-dimmer", ModuleSettingsDimmer },
        { "module-settings-keypad", ModuleSettingsKeypad },
        { "module-settings-thermostat", ModuleSettingsThermostat },
        { "module-settings-sprinkler", ModuleSettingsSprinkler },
        { "iolinc-sheet", IoLincSheet },
        { "ezio-sheet", EzioSheet },
        { "motion-sensor-sheet", MotionSensorSheet },
        { "device-dialog-relay", DeviceDialogRelay },
        { "device-dialog-dimmer", DeviceDialogDimmer },
        { "device-dialog-sprinkler", DeviceDialogSprinkler },
        { "device-dialog-thermostat", DeviceDialogThermostat },
        { "device-dialog-io-module", DeviceDialogIOModule },
        { "device-dialog-motion-sensor", DeviceDialogMotionSensor },
        { "device-dialog-x10", DeviceDialogX10 },
        { "device-x10-definition", DeviceX10Options },
        { "device-plugin-dialog", PluginDeviceDialog },
        { "preferences-general", PreferencesPanel<0> },
        { "preferences-email", PreferencesPanel<1> },
        { "preferences-location", PreferencesPanel<2> },
        { "preferences-interfaces", PreferencesPanel<3> },
        { "preferences-plugins", PreferencesPanel<4> },
        { "insteon-debug", InsteonDebugWindow },
        { "insteon-x10-interface", InsteonX10InterfaceWindow },
        { "x10-rf-interface", X10RFInterfaceWindow },
        { "upload-settings-dialog", UploadSettingsDialog },
        { "powerlinc-v2-options", InterfaceOptionsDialog<PowerLincV2OptionsDialogController> },
        { "powerlinc-modem-options", InterfaceOptionsDialog<PowerLincModemOptionsDialogController> },
        { "lynx-options", InterfaceOptionsDialog<LynxOptionsDialogController> },
        { "x10-rf-options", InterfaceOptionsDialog<X10RfOptionsDialogController> },
        { "action-group-editor-list", ActionGroupEditorList },
        { "action-group-editor-type-menu", ActionGroupEditorTypeMenu },
        { "action-step-none", ActionGroupEditorStep<0> },
        { "action-step-device", ActionGroupEditorStep<1> },
        { "action-step-sprinkler", ActionGroupEditorStep<2> },
        { "action-step-thermostat", ActionGroupEditorStep<3> },
        { "action-step-io", ActionGroupEditorStep<4> },
        { "action-step-ir", ActionGroupEditorStep<5> },
        { "action-step-video", ActionGroupEditorStep<6> },
        { "action-step-speed-control", ActionGroupEditorStep<7> },
        { "action-step-universal", ActionGroupEditorStep<9> },
        { "action-step-execute-group", ActionGroupEditorStep<100> },
        { "action-step-script", ActionGroupEditorStep<101> },
        { "action-step-insteon-scene", ActionGroupEditorStep<102> },
        { "insteon-scene-step-responders", InsteonSceneStepResponders },
        { "insteon-links-editor", InsteonLinksEditor },
        { "insteon-define-wizard-address", InsteonDefineWizard<0> },
        { "insteon-define-wizard-identified", InsteonDefineWizard<2> },
        { "insteon-define-wizard-done", InsteonDefineWizard<5> },
        { "insteon-sync-wizard-start", InsteonSyncWizard<0> },
        { "insteon-sync-wizard-initialized", InsteonSyncWizard<3> },
        { "insteon-sync-wizard-done", InsteonSyncWizard<5> },
        { "insteon-sync-all-prompt", InsteonSyncAllPrompt<0> },
        { "insteon-sync-all-powerlinc-changed", InsteonSyncAllPrompt<1> },
        { "insteon-sync-all-device-changed", InsteonSyncAllPrompt<2> },
        { "insteon-links-busy-sheet", InsteonLinksBusySheet },
        { "insteon-links-linking-sheet", InsteonLinksLinkingSheet },
        { "insteon-links-keypad-responder", InsteonLinksKeypadResponder },
        { "action-step-enable-disable", ActionGroupEditorStep<200> },
        { "action-step-variable", ActionGroupEditorStep<201> },
        { "action-step-remove-delayed", ActionGroupEditorStep<202> },
        { "action-step-email", ActionGroupEditorStep<300> },
        { "action-step-reset-interfaces", ActionGroupEditorStep<301> },
        { "action-step-plugin", ActionGroupEditorStep<999> },
        { "condition-editor-rules", ConditionEditorRules },
        { "condition-editor-script", ConditionEditorScript },
        { "condition-editor-many-rules", ConditionEditorManyRules },
        { "trigger-editor-device-state", TriggerEditorPicture<0> },
        { "trigger-editor-variable", TriggerEditorPicture<1> },
        { "trigger-editor-email", TriggerEditorPicture<2> },
        { "trigger-editor-insteon", TriggerEditorPicture<3> },
        { "trigger-editor-x10-device", TriggerEditorPicture<4> },
        { "trigger-editor-x10-address", TriggerEditorPicture<5> },
        { "trigger-editor-x10-av-button", TriggerEditorPicture<6> },
        { "trigger-editor-startup", TriggerEditorPicture<7> },
        { "trigger-editor-power-failure", TriggerEditorPicture<8> },
        { "trigger-editor-interface-connected", TriggerEditorPicture<9> },
        { "trigger-editor-interface-failed", TriggerEditorPicture<10> },
        { "trigger-editor-shutdown", TriggerEditorPicture<11> },
        { "trigger-editor-plugin", TriggerEditorPicture<12> },
        { "trigger-editor-unknown-kind", TriggerEditorPicture<13> },
        { "trigger-editor-conditions-tab", TriggerEditorPicture<14> },
        { "trigger-editor-actions-tab", TriggerEditorPicture<15> },
        { "page-editor", PageEditorFloorPlan },
        { "page-editor-z-order", PageEditorZOrder },
        { "page-inspector-device", PageInspectorDevice },
        { "page-inspector-variable", PageInspectorVariable },
        { "page-inspector-image", PageInspectorImage },
        { "page-inspector-refreshing-image", PageInspectorRefreshingImage },
        { "page-inspector-server-status", PageInspectorServerStatus },
        { "page-inspector-server-icon", PageInspectorServerIcon },
        { "page-inspector-several", PageInspectorSeveral },
        { "page-editor-margin", PageEditorMargin },
        { "schedule-editor-weekdays", ScheduleEditorWeekdays },
        { "schedule-editor-sunrise", ScheduleEditorSunrise },
        { "schedule-editor-seasonal", ScheduleEditorSeasonal },
        { "schedule-editor-week-of-month", ScheduleEditorWeekOfMonth },
        { "schedule-editor-actions", ScheduleEditorActions },
        { "schedule-sun-details", ScheduleSunDetailsSheet },
        // Last: it adds a device to the gallery's server.
        { "device-dialog-companion-tabs", DeviceDialogCompanionTabs },
    };
    return windows;
}
