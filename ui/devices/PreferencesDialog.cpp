/*
 * Shows the server preferences in a tabbed, non-modal window and sends only what changed back to
 * the server. The constructor reads the preferences into mValues, copies them to mOpened as the
 * baseline, collects interface and plugin rows, defines the keys and then builds controls bound to
 * those keys. Editing alters mValues or a row; OK, or closing the window, clamps numbers, compares
 * them with the baseline and hands the resulting writes to mQueue. A write's callback moves the
 * baseline forward, so after a failure another OK sends only what is still different. The sunrise
 * and sunset preview arrives separately through an asynchronous request.
 */
#include "ui/devices/PreferencesDialog.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/PrefClient.h"
#include "client/ServerPacket.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/TimeMgr.h"
#include "platform/StringBridge.h"
#include "plugins/PluginLists.h"
#include "plugins/PluginModel.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/devices/ModuleSettingsControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <cmath>
#include <utility>

namespace {

// Compared as a whole string: _ReadValues takes showLLIO as on only when the stored text equals
// this, and _PendingWrites stores the same text to turn it on. Changing it would make a setting
// stored with the old text read as off.
constexpr char kLLIOMarker[] = "__LowLevelOut5183__";
// The constructor leaves the plugin with this id out of the Plugins tab.
constexpr char kActionCollectionId[] = "com.halvernsystems.orvaneplugin.ActionCollection";
constexpr std::uint32_t kCommitTimeoutSec = 10;
constexpr std::uint32_t kTimeSettingsTimeoutSec = 20;

// Holds the one opener shared by all uses in the process, created on first call so that it exists
// however early SetInterfaceDialogOpener runs. While it is empty, Configure is disabled for
// built-in interfaces and configureInterface does nothing for them.
TInterfaceDialogOpener& InterfaceOpener()
{
    static TInterfaceDialogOpener opener;
    return opener;
}

// The panels' tab titles, also their names in a panel path.
constexpr const char* kPanelTitles[] = { "General", "E-mail", "Sunrise/Sunset", "Interfaces", "Plugins" };
// Runs parallel to kPanelTitles: helpHit finds the title and opens the page at the same index, so
// both lists must change together.
constexpr const char* kHelpPages[] = { "configure_general", "configure_email", "configure_sunrise_sunset",
    "configure_interfaces", "configure_plugins" };

// The order is shared with mPreview, with the titles and object names in _BuildLocation and with
// the texts in _SetPreview. They are all matched by index, and the loops over them count to 5.
constexpr const char* kPreviewKeys[]
    = { "previewLatitude", "previewLongitude", "previewCurrentTime", "previewNextSunset", "previewNextSunrise" };

// Wraps one preference as the "Data" dictionary a set-preference command carries, filed under the
// value's own name. IntegerPref("MaxNumLogFiles", 30) becomes Data { MaxNumLogFiles: 30 }, so the
// name given to the value must be the server's preference key.
CXmlContainer PrefData(const CXmlContainer& value)
{
    CXmlContainer data(kXmlDict, CCString("Data"));
    data.GetDict()[value.GetName()] = value;
    return data;
}

CXmlContainer BoolPref(const char* key, bool value)
{
    CXmlContainer item(kXmlBool, CCString(key));
    item.SetBool(value, kXmlBoolTrueFalse);
    return item;
}

CXmlContainer IntegerPref(const char* key, long value)
{
    CXmlContainer item(kXmlInteger, CCString(key));
    item.SetLong(value);
    return item;
}

CXmlContainer RealPref(const char* key, double value)
{
    CXmlContainer item(kXmlReal, CCString(key));
    item.SetDouble(value, -1);
    return item;
}

CXmlContainer StringPref(const char* key, const QString& value)
{
    CXmlContainer item(kXmlString, CCString(key));
    item.SetString(FromQString(value));
    return item;
}

// Joins a magnitude and a hemisphere into the signed coordinate the server stores: 33.5 with
// positive false gives -33.5. Zero stays plain 0 in either hemisphere instead of becoming -0. A
// negative magnitude loses its own sign first, so only the flag decides.
double Signed(double absolute, bool positive)
{
    const double magnitude = std::fabs(absolute);
    return positive || magnitude == 0 ? magnitude : -magnitude;
}

// Plain text is forced because a QLabel otherwise guesses the format and would render text that
// looks like markup, which matters for values that come from the server.
QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The object name is copied into a QString during the call, so callers may pass the c_str() of a
// temporary, as _BuildEmail does. The accessible name is needed because a line edit has no text of
// its own that names it.
QLineEdit* Field(const char* name, const QString& accessible, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(accessible);
    return field;
}

QCheckBox* Check(const char* name, const QString& title, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// A number typed beyond what a field can hold is refused with the field's
// message rather than wrapped; within that, OK clamps to the field's range.
constexpr double kLargestInteger = std::numeric_limits<int>::max();
// The port limits serve both the field's formatter in _BuildEmail and the clamp in _ApplyClamps,
// which keeps the two in agreement.
constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

// Whole, non-negative numbers. The default range is deliberately wider than what some settings
// accept: 3000 log files can be typed and is brought down to 1825 by _ApplyClamps on OK. The
// formatter is owned by the parent passed in.
NumFormatter* IntegerFormatter(QObject* parent, double minimum = 0, double maximum = kLargestInteger)
{
    auto* formatter = new NumFormatter(parent);
    formatter->setForceIntegersOnly();
    formatter->setForcePositiveOnly();
    formatter->setMinimum(minimum);
    formatter->setMaximum(maximum);
    return formatter;
}

// A number as an int, held at int's limits (never wrapped); no number: 0.
int SaturatedInt(const QVariant& value)
{
    // The value goes through double so that numbers beyond int can still be recognised: 3000000000
    // becomes 2147483647, 2.9 becomes 2, and text that is no number becomes 0.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || std::isnan(number))
        return 0;
    // The clamp has to come before the cast, since converting a double outside int's range to int
    // is undefined behaviour.
    return static_cast<int>(std::clamp(number, double(std::numeric_limits<int>::min()), kLargestInteger));
}

} // namespace

// Installs a new opener and returns the previous one, so a caller can put it back later. An open
// window is not told; its Configure button follows at the next _UpdateButtons, for instance when
// the selection changes.
TInterfaceDialogOpener SetInterfaceDialogOpener(TInterfaceDialogOpener opener)
{
    std::swap(InterfaceOpener(), opener);
    return opener;
}


// ---- opening -----------------------------------------------------------------------------

bool PrefsDialogController::openDialogFor(const CCString& panelPath)
{
    // Errors are logged and not passed on, and the result is true on every path, so a caller
    // cannot tell from it whether a window appeared.
    try {
        // There is one preferences window per process view: if it is already open it is brought up
        // as it stands, and panelPath has no effect on its tab or selection.
        if (FindAndShowWindow(CCString(kWindowName), CCString(kMainWindowKey)))
            return true;
        auto* controller = new PrefsDialogController(panelPath);
        // Nobody keeps the pointer after this function, so the controller is made its own owner
        // before the window is shown. The panel is chosen after showing, so that the table can
        // take the focus.
        controller->SetSelfOwned();
        controller->showWindow();
        controller->showPanel(controller->mActivePanelName);
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
    }
    return true;
}

PrefsDialogController* PrefsDialogController::openController()
{
    return FindWindowControllerOf<PrefsDialogController>(CCString(kWindowName), CCString(kMainWindowKey));
}

// The order here matters. Values and rows must exist before the window, because the controls and
// tables fill from them, and the keys must be defined before _BuildWindow binds to them. The
// preview is requested last, when its labels are ready to receive it.
PrefsDialogController::PrefsDialogController(const CCString& panelPath)
{
    // A path is a panel name with an optional part after a slash: "interface/1" gives the panel
    // "interface" and requests type 1, while "interface/abc" requests -1, which showPanel treats
    // as no particular interface. An empty path gives an empty name, and the first tab stays in
    // front.
    const QStringList parts = ToQString(panelPath).split(QLatin1Char('/'));
    mActivePanelName = parts.value(0);
    if (parts.size() >= 2 && mActivePanelName == QLatin1String("interface")) {
        bool ok = false;
        const int index = parts.at(1).toInt(&ok);
        mRequestedInterface = ok ? index : -1;
    }
    // The modifier keys are sampled once, while the window is being made. Pressing or releasing
    // them later neither shows nor hides the low-level logging box.
    mHideDebugUI = !ModifierKeysDown(true, true);
    _ReadValues();
    // The baseline for every later comparison. It must be taken after _ReadValues and before any
    // edit, or a change would look as if it were already stored.
    mOpened = mValues;

    if (gTheApp) {
        PluginList& plugins = gTheApp->pluginList();
        InterfaceList& interfaces = gTheApp->interfaceList();
        // A row holds either a plugin or an interface, with the other pointer null, and the rest
        // of the code tells the two kinds apart by that. The last member is the enabled state at
        // opening. Missing or unavailable entries get no row.
        auto addPlugin = [this](const std::shared_ptr<OrvanePlugin>& plugin) {
            if (plugin && plugin->available())
                mInterfaceRows.push_back({ plugin, nullptr, plugin->enabled() });
        };
        // The interface is held as a raw pointer that the row does not own; ReleaseParts drops it
        // along with the row.
        auto addInterface = [this](Interface* interface) {
            if (interface && interface->available())
                mInterfaceRows.push_back({ nullptr, interface, interface->enabled() });
        };
        addPlugin(plugins.zwavePlugin());
        addInterface(interfaces.insteonX10Interface());
        addInterface(interfaces.x10rfInterface());
        addPlugin(plugins.virtualDevicesPlugin());
        // Plugin rows are collected only when the plugin interface is to be shown, so otherwise
        // setPluginEnabled has no row to change and no plugin states are sent. Plugins that are
        // interfaces are left out here.
        if (plugins.showPluginInterfaceUI())
            for (const auto& plugin : plugins.availablePlugins())
                if (plugin && !plugin->isInterface() && plugin->pluginId() != CCString(kActionCollectionId))
                    mPluginRows.push_back({ plugin, plugin->enabled(), plugin->enabled() });
    }

    // From here on the window depends on the keys: each Key(...) in the _Build methods names one
    // that is defined by this call.
    _DefineKeys();
    _BuildWindow();
    // Registers under the same name and key that openDialogFor and openController search for,
    // which is how a second request finds this window.
    RegisterWindowController(CCString(kWindowName), CCString(kMainWindowKey), this);
    BindToConnection();
    _RequestPreview();
}

PrefsDialogController::~PrefsDialogController() = default;

// The queue is emptied first because its callbacks use this object and its rows. Clearing the rows
// then lets go of the shared plugin pointers and of the raw interface pointers.
void PrefsDialogController::ReleaseParts()
{
    mQueue.Clear();
    mInterfaceRows.clear();
    mPluginRows.clear();
}

// Fills mValues from the client's copy of the preferences. The names on the right are the server's
// preference keys, and _PendingWrites must use the same ones when it writes a field back.
void PrefsDialogController::_ReadValues()
{
    CPrefClient& prefs = *CAppCore::GetPrefClient();
    auto text = [&prefs](const char* key) { return ToQString(prefs.GetPrefString(CCString(key))); };
    auto integer = [&prefs](const char* key) { return static_cast<int>(prefs.GetPrefInteger(CCString(key))); };
    auto flag = [&prefs](const char* key) { return prefs.GetPrefBool(CCString(key)); };
    SValues& v = mValues;
    // This preference is a string and not a flag: any text other than the marker, including a
    // missing or empty one, reads as off.
    v.showLLIO = prefs.GetPrefString(CCString("ShowLLIO")) == CCString(kLLIOMarker);
    v.enableDebuggingUI = flag("EnableDebuggingUI");
    v.debuggerType = integer("PluginDebugMode");
    v.maxNumLogFiles = integer("MaxNumLogFiles");
    v.nestedActionLimit = integer("NestedActionLimit");
    v.autoUpdateCheck = flag("AutoCheckForServerUpdates");
    v.includeBetasInUpdateCheck = flag("AutoCheckIncludesBetas");
    v.includeSystemInformation = flag("UpdateCheckIncludesSystemInformation");
    v.overrideSystemLocation = flag("OverrideSystemLocation");
    // The server stores one signed number, but the window edits a magnitude and a hemisphere. A
    // latitude of -33.5 becomes 33.5 with latitudeIsNorth false. Exactly 0 reads as South or West,
    // which does no harm because Signed turns it back into 0.
    const double longitude = prefs.GetPrefReal(CCString("CustomLongitude"));
    const double latitude = prefs.GetPrefReal(CCString("CustomLatitude"));
    v.absLongitude = std::fabs(longitude);
    v.longitudeIsEast = longitude > 0;
    v.absLatitude = std::fabs(latitude);
    v.latitudeIsNorth = latitude > 0;
    v.emailDoCheck = flag("CheckEmail");
    v.emailDeleteIfTrigger = flag("DeleteEmailIfTrigger");
    v.emailDeleteAll = flag("DeleteAllEmails");
    v.emailCheckIntervalNum = integer("CheckEmailInterval");
    v.emailPopServerStr = text("EmailPopServer");
    v.emailSmtpServerStr = text("EmailSmtpServer");
    v.emailPopUserStr = text("EmailPopUser");
    v.emailSmtpUserStr = text("EmailSmtpUser");
    v.emailPopPasswordStr = text("EmailPopPassword");
    v.emailSmtpPasswordStr = text("EmailSmtpPassword");
    v.emailReplyToStr = text("CustomReplyTo");
    v.emailPopServerPortNum = integer("EmailPopPortNum");
    v.emailSmtpServerPortNum = integer("EmailSmtpPortNum");
    v.emailPopServerUseSSL = flag("EmailPopUseSSL");
    v.emailSmtpServerUseSSL = flag("EmailSmtpUseSSL");
}

// ---- keys --------------------------------------------------------------------------------

void PrefsDialogController::_DefineKeys()
{
    // The getters and setters keep references into mValues, a member, so they stay valid as long
    // as the controller. Replacing the contents of mValues is fine; moving the fields elsewhere
    // would leave the keys pointing at the old place.
    SValues& v = mValues;
    // The setter ignores edits while the box is hidden, so the value read from the server cannot
    // be changed through this key unless the window was opened with the modifier keys down.
    DefineKey(
        "showLLIO", [&v] { return QVariant(v.showLLIO); },
        [this, &v](const QVariant& value) {
            if (!mHideDebugUI)
                SetStored(v.showLLIO, value.toBool(), "showLLIO");
        });
    // Defined with a getter only, because the state is fixed in the constructor and just drives
    // the visibility of the showLLIO box.
    DefineKey("hideDebugUI", [this] { return QVariant(mHideDebugUI); });
    // Integer keys pass through SaturatedInt, so an oversized number is held at int's limit
    // instead of wrapping. The key pointer is stored in the setter, so it must outlive the
    // controller; the string literals passed here do.
    const auto intKey = [this](const char* key, int& field) {
        DefineKey(
            key, [&field] { return QVariant(field); },
            [this, key, &field](const QVariant& value) { SetStored(field, SaturatedInt(value), key); });
    };
    DefineKey(
        "enableDebuggingUI", [&v] { return QVariant(v.enableDebuggingUI); },
        [this, &v](const QVariant& value) { SetStored(v.enableDebuggingUI, value.toBool(), "enableDebuggingUI"); });
    intKey("debuggerType", v.debuggerType);
    intKey("maxNumLogFiles", v.maxNumLogFiles);
    intKey("nestedActionLimit", v.nestedActionLimit);
    DefineStoredKey("autoUpdateCheck", v.autoUpdateCheck);
    DefineStoredKey("includeBetasInUpdateCheck", v.includeBetasInUpdateCheck);
    DefineStoredKey("includeSystemInformation", v.includeSystemInformation);
    DefineStoredKey("overrideSystemLocation", v.overrideSystemLocation);
    DefineStoredKey("absLatitude", v.absLatitude);
    DefineStoredKey("absLongitude", v.absLongitude);
    DefineStoredKey("latitudeIsNorth", v.latitudeIsNorth);
    DefineStoredKey("longitudeIsEast", v.longitudeIsEast);
    // The hemisphere pop-ups: 0 North (East), 1 South (West).
    DefineKey(
        "latitudeHemisphere", [&v] { return QVariant(v.latitudeIsNorth ? 0 : 1); },
        [this](const QVariant& value) { SetValueForKey("latitudeIsNorth", value.toInt() == 0); });
    DefineKey(
        "longitudeHemisphere", [&v] { return QVariant(v.longitudeIsEast ? 0 : 1); },
        [this](const QVariant& value) { SetValueForKey("longitudeIsEast", value.toInt() == 0); });
    DefineStoredKey("emailDoCheck", v.emailDoCheck);
    // The two delete options go through _SetDeleteWarning instead of a plain stored key, because
    // switching them on shows a warning.
    DefineKey(
        "emailDeleteIfTrigger", [&v] { return QVariant(v.emailDeleteIfTrigger); },
        [this, &v](const QVariant& value) {
            _SetDeleteWarning(v.emailDeleteIfTrigger, value.toBool(), "emailDeleteIfTrigger",
                "WarnEmailDeleteIfTrigger");
        });
    DefineKey(
        "emailDeleteAll", [&v] { return QVariant(v.emailDeleteAll); },
        [this, &v](const QVariant& value) {
            _SetDeleteWarning(v.emailDeleteAll, value.toBool(), "emailDeleteAll", "WarnEmailDeleteAll");
        });
    intKey("emailCheckIntervalNum", v.emailCheckIntervalNum);
    DefineStoredKey("emailPopServerStr", v.emailPopServerStr);
    DefineStoredKey("emailSmtpServerStr", v.emailSmtpServerStr);
    DefineStoredKey("emailPopUserStr", v.emailPopUserStr);
    DefineStoredKey("emailSmtpUserStr", v.emailSmtpUserStr);
    DefineStoredKey("emailPopPasswordStr", v.emailPopPasswordStr);
    DefineStoredKey("emailSmtpPasswordStr", v.emailSmtpPasswordStr);
    DefineStoredKey("emailReplyToStr", v.emailReplyToStr);
    intKey("emailPopServerPortNum", v.emailPopServerPortNum);
    intKey("emailSmtpServerPortNum", v.emailSmtpServerPortNum);
    // The numbers are the port for SSL off, then for SSL on: 110 and 995 for incoming mail, 25 and
    // 587 for outgoing mail below.
    DefineKey(
        "emailPopServerUseSSL", [&v] { return QVariant(v.emailPopServerUseSSL); },
        [this, &v](const QVariant& value) {
            _SetSSL(v.emailPopServerUseSSL, v.emailPopServerPortNum, value.toBool(), 110, 995,
                "emailPopServerUseSSL", "emailPopServerPortNum");
        });
    DefineKey(
        "emailSmtpServerUseSSL", [&v] { return QVariant(v.emailSmtpServerUseSSL); },
        [this, &v](const QVariant& value) {
            _SetSSL(v.emailSmtpServerUseSSL, v.emailSmtpServerPortNum, value.toBool(), 25, 587,
                "emailSmtpServerUseSSL", "emailSmtpServerPortNum");
        });
    for (int i = 0; i < 5; ++i)
        DefineKey(kPreviewKeys[i], [this, i] { return QVariant(mPreview[i]); });
    // While the commit waits the window takes no edit: a success would drop it.
    DefineKey(kSavingKey, [this] { return QVariant(mSaving); });
}

// Stores the flag and moves the port along with it if the user has not chosen a port of their own.
// For incoming mail, switching on with port 110 or 0 gives 995, and switching off again gives 110;
// a port such as 2110 stays in both directions. The port goes through its key so that the bound
// field follows.
void PrefsDialogController::_SetSSL(
    bool& flag, int& port, bool on, int offPort, int onPort, const char* flagKey, const char* portKey)
{
    // Setting the value it already has must leave the port alone, or a repeated "on" could replace
    // a port of 0 or 110 that was entered afterwards.
    if (flag == on)
        return;
    SetStored(flag, on, flagKey);
    // The port follows only while it is the other mode's default (or unset).
    if (on && (port == offPort || port == 0))
        SetValueForKey(portKey, onPort);
    else if (!on && (port == onPort || port == 0))
        SetValueForKey(portKey, offPort);
}

// The warning appears only when the option is switched on and SetStored reports true. It informs
// and does not ask: the flag is already stored, and the alert's callback does nothing.
void PrefsDialogController::_SetDeleteWarning(bool& flag, bool on, const char* flagKey, const char* alertKey)
{
    if (!SetStored(flag, on, flagKey) || !on)
        return;
    RunAlertForKey(CCString(alertKey), window(), [] {});
}

// Connects the field's refusals to the shared error label and returns the formatter unchanged, so
// the call can sit inside the BindText argument list. mFieldErrors must already exist.
NumFormatter* PrefsDialogController::_ShowingErrors(QLineEdit* field, NumFormatter* formatter)
{
    ShowFieldErrors(field, formatter, mFieldErrors);
    return formatter;
}

// Looks a preview up by its key name, comparing contents and not pointers. A name that is not in
// kPreviewKeys gives an empty string, the same as a preview that has not arrived yet.
QString PrefsDialogController::previewText(const char* which) const
{
    for (int i = 0; i < 5; ++i)
        if (std::string(which) == kPreviewKeys[i])
            return mPreview[i];
    return QString();
}

// ---- the window --------------------------------------------------------------------------

void PrefsDialogController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("PrefsDialog"));
    window->setWindowTitle(QStringLiteral("Server Preferences"));
    window->setModal(false);
    auto* column = new QVBoxLayout(window);
    // A number a field refuses says why here, under the panels.
    mFieldErrors = MakeFieldErrorLabel(window);
    // The label is made before the panels because _BuildGeneral and _BuildEmail pass it to
    // _ShowingErrors, although the layout places it below the tabs.
    mFieldErrors->setObjectName(QStringLiteral("fieldErrors"));
    mTabs = new QTabWidget(window);
    mTabs->setObjectName(QStringLiteral("prefsTabView"));
    mTabs->setAccessibleName(QStringLiteral("Preference panels"));
    mTabs->addTab(_BuildGeneral(), QLatin1String(kPanelTitles[0]));
    mTabs->addTab(_BuildEmail(), QLatin1String(kPanelTitles[1]));
    mTabs->addTab(_BuildLocation(), QLatin1String(kPanelTitles[2]));
    // Both panels are built even when their tab is not added, because methods such as
    // selectInterfaceRow and setPluginEnabled use the tables without checking that they exist.
    mInterfacePanel = _BuildInterfaces();
    mPluginPanel = _BuildPlugins();
    // With a tab left out, the tab positions no longer match kPanelTitles: without Interfaces,
    // Plugins sits at index 3. That is why panels are chosen by widget and help by title.
    if (gTheApp && gTheApp->interfaceList().showBuiltInInterfacesUI())
        mTabs->addTab(mInterfacePanel, QLatin1String(kPanelTitles[3]));
    if (gTheApp && gTheApp->pluginList().showPluginInterfaceUI())
        mTabs->addTab(mPluginPanel, QLatin1String(kPanelTitles[4]));
    column->addWidget(mTabs);
    column->addWidget(mFieldErrors);

    auto* buttons = new QHBoxLayout();
    auto* help = new QPushButton(QStringLiteral("Help"), window);
    help->setObjectName(QStringLiteral("help"));
    auto* logFolder = new QPushButton(QStringLiteral("Show Log Folder"), window);
    logFolder->setObjectName(QStringLiteral("showLogFolder"));
    mOkButton = new QPushButton(QStringLiteral("OK"), window);
    mOkButton->setObjectName(QStringLiteral("ok"));
    mOkButton->setDefault(true);
    buttons->addWidget(help);
    buttons->addWidget(logFolder);
    buttons->addStretch(1);
    buttons->addWidget(mOkButton);
    column->addLayout(buttons);
    connect(help, &QPushButton::clicked, this, [this] { helpHit(); });
    connect(logFolder, &QPushButton::clicked, this, [this] { showLogFolder(); });
    connect(mOkButton, &QPushButton::clicked, this, [this] { okHit(); });
    window->setMinimumSize(560, 420);
}

// Controls are made in display order first and bound afterwards. Each one's object name is also
// the key it binds to, so a renamed key has to change here and in _DefineKeys.
QWidget* PrefsDialogController::_BuildGeneral()
{
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("generalView"));
    auto* form = new QFormLayout(panel);
    auto* logFiles = Field("maxNumLogFiles", QStringLiteral("Log files to keep"), panel);
    auto* nested = Field("nestedActionLimit", QStringLiteral("Nested action limit"), panel);
    form->addRow(QStringLiteral("Log files to keep:"), logFiles);
    form->addRow(QStringLiteral("Nested action limit:"), nested);
    auto* updates = Check("autoUpdateCheck", QStringLiteral("Check for server updates automatically"), panel);
    auto* betas = Check("includeBetasInUpdateCheck", QStringLiteral("Include beta versions"), panel);
    auto* system
        = Check("includeSystemInformation", QStringLiteral("Send system information with the check"), panel);
    form->addRow(updates);
    form->addRow(betas);
    form->addRow(system);
    auto* debugging = Check("enableDebuggingUI", QStringLiteral("Show plugin debugging menu items"), panel);
    form->addRow(debugging);
    // Made where it shows: Tab follows the order the controls are made in.
    auto* debugMode = Field("debuggerType", QStringLiteral("Plugin debug mode"), panel);
    form->addRow(QStringLiteral("Plugin debug mode:"), debugMode);
    auto* llio = Check("showLLIO", QStringLiteral("Log low-level interface traffic"), panel);
    form->addRow(llio);

    Bindings().BindText(logFiles, Key("maxNumLogFiles"), _ShowingErrors(logFiles, IntegerFormatter(panel)));
    Bindings().BindText(nested, Key("nestedActionLimit"), _ShowingErrors(nested, IntegerFormatter(panel)));
    Bindings().BindText(debugMode, Key("debuggerType"), _ShowingErrors(debugMode, IntegerFormatter(panel)));
    Bindings().BindCheck(updates, Key("autoUpdateCheck"));
    Bindings().BindCheck(betas, Key("includeBetasInUpdateCheck"));
    // Only the box is disabled while automatic checking is off; the beta setting keeps its value
    // and is still written if it had been changed.
    Bindings().BindEnabled(betas, Key("autoUpdateCheck"));
    Bindings().BindCheck(system, Key("includeSystemInformation"));
    Bindings().BindCheck(debugging, Key("enableDebuggingUI"));
    Bindings().BindCheck(llio, Key("showLLIO"));
    Bindings().BindHidden(llio, Key("hideDebugUI"));
    return panel;
}

QWidget* PrefsDialogController::_BuildEmail()
{
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("emailView"));
    auto* form = new QFormLayout(panel);
    auto* check = Check("emailDoCheck", QStringLiteral("Check the mailbox for e-mail triggers"), panel);
    auto* interval = Field("emailCheckIntervalNum", QStringLiteral("Check interval in minutes"), panel);
    auto* deleteTrigger
        = Check("emailDeleteIfTrigger", QStringLiteral("Delete e-mails that fire a trigger"), panel);
    auto* deleteAll = Check("emailDeleteAll", QStringLiteral("Delete all e-mails"), panel);
    form->addRow(check);
    form->addRow(QStringLiteral("Check every (minutes):"), interval);
    form->addRow(deleteTrigger);
    form->addRow(deleteAll);

    struct SServer
    {
        const char* prefix;
        const char* title;
    };
    // Builds the same group of controls twice. Prefix and suffix together must spell a key from
    // _DefineKeys: "emailPop" plus "ServerPortNum" gives "emailPopServerPortNum".
    for (const SServer& server : { SServer { "emailPop", "Incoming (POP)" }, SServer { "emailSmtp", "Outgoing (SMTP)" } }) {
        const std::string prefix(server.prefix);
        const QString title = QLatin1String(server.title);
        form->addRow(PlainLabel(title, panel));
        auto* host = Field((prefix + "ServerStr").c_str(), title + QStringLiteral(" server"), panel);
        auto* user = Field((prefix + "UserStr").c_str(), title + QStringLiteral(" user name"), panel);
        auto* password = Field((prefix + "PasswordStr").c_str(), title + QStringLiteral(" password"), panel);
        password->setEchoMode(QLineEdit::Password);
        auto* port = Field((prefix + "ServerPortNum").c_str(), title + QStringLiteral(" port"), panel);
        auto* ssl = Check((prefix + "ServerUseSSL").c_str(), QStringLiteral("Use SSL"), panel);
        // Both boxes read "Use SSL", so the accessible name adds which server is meant.
        ssl->setAccessibleName(title + QStringLiteral(" use SSL"));
        form->addRow(QStringLiteral("Server:"), host);
        form->addRow(QStringLiteral("User name:"), user);
        form->addRow(QStringLiteral("Password:"), password);
        auto* portRow = new QHBoxLayout();
        portRow->addWidget(port);
        portRow->addWidget(ssl);
        form->addRow(QStringLiteral("Port:"), portRow);
        Bindings().BindText(host, Key(prefix + "ServerStr"));
        Bindings().BindText(user, Key(prefix + "UserStr"));
        Bindings().BindText(password, Key(prefix + "PasswordStr"));
        // Unlike the other integer fields, the ports give the formatter their real range, 1 to
        // 65535, so that a number outside it is a matter for the field itself and its message.
        Bindings().BindText(port, Key(prefix + "ServerPortNum"),
            _ShowingErrors(port, IntegerFormatter(panel, kLowestPort, kHighestPort)));
        Bindings().BindCheck(ssl, Key(prefix + "ServerUseSSL"));
    }
    auto* replyTo = Field("emailReplyToStr", QStringLiteral("Reply-to address"), panel);
    form->addRow(QStringLiteral("Reply-to address:"), replyTo);

    Bindings().BindCheck(check, Key("emailDoCheck"));
    Bindings().BindText(
        interval, Key("emailCheckIntervalNum"), _ShowingErrors(interval, IntegerFormatter(panel)));
    Bindings().BindCheck(deleteTrigger, Key("emailDeleteIfTrigger"));
    Bindings().BindCheck(deleteAll, Key("emailDeleteAll"));
    Bindings().BindText(replyTo, Key("emailReplyToStr"));
    return panel;
}

QWidget* PrefsDialogController::_BuildLocation()
{
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("sunsetSunriseView"));
    auto* form = new QFormLayout(panel);
    auto* override = Check(
        "overrideSystemLocation", QStringLiteral("Use this location instead of the computer's"), panel);
    form->addRow(override);
    // Makes one row from a field for the magnitude and a pop-up for the sign, both usable only
    // while the system location is overridden. The lambda captures by reference, which is sound
    // because it runs only inside this method; the bindings keep keys and widgets, not the lambda.
    auto coordinate = [&](const char* key, const char* hemisphereKey, const QString& title, double maximum,
                          const QString& positive, const QString& negative) {
        auto* field = Field(key, title, panel);
        auto* hemisphere = new QComboBox(panel);
        hemisphere->setObjectName(QLatin1String(hemisphereKey));
        hemisphere->setAccessibleName(title + QStringLiteral(" hemisphere"));
        // The positive side must be added first: the hemisphere keys read index 0 as North or East
        // and index 1 as South or West.
        hemisphere->addItem(positive);
        hemisphere->addItem(negative);
        auto* formatter = new NumFormatter(panel);
        formatter->setForcePositiveOnly();
        formatter->setMaxFractDigits(6);
        formatter->setMaximum(maximum);
        auto* row = new QHBoxLayout();
        row->addWidget(field);
        row->addWidget(hemisphere);
        form->addRow(title + QStringLiteral(":"), row);
        Bindings().BindText(field, Key(key), formatter, false);
        Bindings().BindComboIndex(hemisphere, Key(hemisphereKey));
        Bindings().BindEnabled(field, Key("overrideSystemLocation"));
        Bindings().BindEnabled(hemisphere, Key("overrideSystemLocation"));
    };
    coordinate("absLatitude", "latitudeHemisphere", QStringLiteral("Latitude"), 90, QStringLiteral("North"),
        QStringLiteral("South"));
    coordinate("absLongitude", "longitudeHemisphere", QStringLiteral("Longitude"), 180, QStringLiteral("East"),
        QStringLiteral("West"));

    auto* note = PlainLabel(QStringLiteral("The server's sunrise and sunset now. A new location takes "
                                           "effect when this window closes."),
        panel);
    note->setWordWrap(true);
    form->addRow(note);
    static constexpr const char* kPreviewTitles[]
        = { "Latitude:", "Longitude:", "Current time:", "Next sunset:", "Next sunrise:" };
    static constexpr const char* kPreviewNames[] = { "staticLatitudeField", "staticLongitudeField",
        "staticCurrentTimeField", "staticNextSunsetField", "staticNextSunriseField" };
    // The labels are bound to the preview keys, so they start out blank and fill by themselves
    // when _SetPreview stores the texts.
    for (int i = 0; i < 5; ++i) {
        auto* value = PlainLabel(QString(), panel);
        value->setObjectName(QLatin1String(kPreviewNames[i]));
        form->addRow(QLatin1String(kPreviewTitles[i]), value);
        Bindings().BindText(value, Key(kPreviewKeys[i]));
    }
    Bindings().BindCheck(override, Key("overrideSystemLocation"));
    return panel;
}

QWidget* PrefsDialogController::_BuildInterfaces()
{
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("interfaceView"));
    auto* column = new QVBoxLayout(panel);
    mInterfacesTable = new QTableWidget(0, 3, panel);
    mInterfacesTable->setObjectName(QStringLiteral("interfacesTable"));
    mInterfacesTable->setAccessibleName(QStringLiteral("Interfaces"));
    mInterfacesTable->setHorizontalHeaderLabels(
        { QStringLiteral("Enabled"), QStringLiteral("Interface"), QStringLiteral("Status") });
    mInterfacesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mInterfacesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mInterfacesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mInterfacesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mInterfacesTable->horizontalHeader()->setStretchLastSection(true);
    mInterfacesTable->verticalHeader()->hide();
    column->addWidget(mInterfacesTable);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    mConfigureInterfaceButton = new QPushButton(QStringLiteral("Configure…"), panel);
    mConfigureInterfaceButton->setObjectName(QStringLiteral("configureInterface"));
    row->addWidget(mConfigureInterfaceButton);
    column->addLayout(row);
    _FillInterfaceTable();
    // Double-clicking a row does the same as the button but is not stopped when the button is
    // disabled, so configureInterface checks the conditions again.
    connect(mInterfacesTable, &QTableWidget::cellDoubleClicked, this, [this] { configureInterface(); });
    connect(mConfigureInterfaceButton, &QPushButton::clicked, this, [this] { configureInterface(); });
    connect(mInterfacesTable, &QTableWidget::itemSelectionChanged, this, [this] { _UpdateButtons(); });
    // Reacts to the box in column 0 being ticked. The interface itself holds the state, so the
    // change is made on it at once, while the preference is written only on OK.
    connect(mInterfacesTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        const int index = item->row();
        if (item->column() != 0 || index < 0 || index >= interfaceRowCount())
            return;
        Interface* interface = mInterfaceRows[static_cast<std::size_t>(index)].interface;
        const bool checked = item->checkState() == Qt::Checked;
        // Acts only when the box and the interface disagree, which also leaves out plugin rows,
        // whose interface pointer is null.
        if (interface && checked != interface->enabled()) {
            // The same road as the menu's: the port is checked first.
            interface->setEnabledController(checked);
            // The refill waits for the event loop because it replaces the very item whose change
            // is being reported, and QTableWidget deletes an item it replaces. It shows the state
            // the interface really ended up in, so a refused change unticks the box again. The
            // guard covers a window that was released in the meantime.
            QPointer<PrefsDialogController> self(this);
            QMetaObject::invokeMethod(
                this, [self] { if (self && !self->IsReleased()) self->_FillInterfaceTable(); },
                Qt::QueuedConnection);
        }
    });
    return panel;
}

// Rebuilds every row from the live interfaces and plugins and keeps the selection. Table row i is
// mInterfaceRows[i]; the other methods rely on that when they index the vector with a selected
// row.
void PrefsDialogController::_FillInterfaceTable()
{
    // Setting check states would otherwise raise itemChanged and be taken for the user's ticks.
    // The blocker also silences itemSelectionChanged, which is why _UpdateButtons is called
    // explicitly at the end.
    const QSignalBlocker quiet(mInterfacesTable);
    const int selected = selectedInterfaceRow();
    mInterfacesTable->setRowCount(interfaceRowCount());
    for (int i = 0; i < interfaceRowCount(); ++i) {
        const SInterfaceRow& row = mInterfaceRows[static_cast<std::size_t>(i)];
        auto* enabled = new QTableWidgetItem();
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only built-in interfaces can be ticked here; the box of a plugin row just displays
        // whether the plugin is enabled.
        if (row.interface)
            flags |= Qt::ItemIsUserCheckable;
        enabled->setFlags(flags);
        const bool on = row.interface ? row.interface->enabled() : (row.plugin && row.plugin->enabled());
        enabled->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        QString name, status;
        if (row.interface) {
            name = ToQString(row.interface->displayName());
            status = ToQString(row.interface->modelName());
            // The port is added only when there is one, giving the model name followed by " on "
            // and the port name.
            if (!row.interface->serialPortName().IsEmpty())
                status += QStringLiteral(" on ") + ToQString(row.interface->serialPortName());
        } else if (row.plugin) {
            name = ToQString(row.plugin->pluginName());
            status = row.plugin->isRunning() ? QStringLiteral("Running") : QStringLiteral("Not running");
        }
        auto* nameItem = new QTableWidgetItem(name);
        nameItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* statusItem = new QTableWidgetItem(status);
        statusItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        mInterfacesTable->setItem(i, 0, enabled);
        mInterfacesTable->setItem(i, 1, nameItem);
        mInterfacesTable->setItem(i, 2, statusItem);
    }
    if (selected >= 0 && selected < interfaceRowCount())
        mInterfacesTable->selectRow(selected);
    _UpdateButtons();
}

// Builds the Plugins tab. In contrast to the Interfaces tab, a tick here only changes the row, and
// nothing reaches the plugin or the server before OK.
QWidget* PrefsDialogController::_BuildPlugins()
{
    auto* panel = new QWidget();
    panel->setObjectName(QStringLiteral("pluginsView"));
    auto* column = new QVBoxLayout(panel);
    mPluginsTable = new QTableWidget(0, 3, panel);
    mPluginsTable->setObjectName(QStringLiteral("pluginsTable"));
    mPluginsTable->setAccessibleName(QStringLiteral("Plugins"));
    mPluginsTable->setHorizontalHeaderLabels(
        { QStringLiteral("Enabled"), QStringLiteral("Plugin"), QStringLiteral("Status") });
    mPluginsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mPluginsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mPluginsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mPluginsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mPluginsTable->horizontalHeader()->setStretchLastSection(true);
    mPluginsTable->verticalHeader()->hide();
    column->addWidget(mPluginsTable);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    mConfigurePluginButton = new QPushButton(QStringLiteral("Configure…"), panel);
    mConfigurePluginButton->setObjectName(QStringLiteral("configurePlugin"));
    row->addWidget(mConfigurePluginButton);
    column->addLayout(row);
    _FillPluginTable();
    connect(mPluginsTable, &QTableWidget::cellDoubleClicked, this, [this] { configurePlugin(); });
    connect(mConfigurePluginButton, &QPushButton::clicked, this, [this] { configurePlugin(); });
    connect(mPluginsTable, &QTableWidget::itemSelectionChanged, this, [this] { _UpdateButtons(); });
    // Column 0 holds the only box that can be ticked. _FillPluginTable and setPluginEnabled block
    // signals while they set it, so this runs for the user's clicks and not for their own updates.
    connect(mPluginsTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0)
            setPluginEnabled(item->row(), item->checkState() == Qt::Checked);
    });
    return panel;
}

void PrefsDialogController::_FillPluginTable()
{
    const QSignalBlocker quiet(mPluginsTable);
    mPluginsTable->setRowCount(pluginRowCount());
    for (int i = 0; i < pluginRowCount(); ++i) {
        // The box shows the row's pending choice, not plugin->enabled(), so refilling the table
        // does not lose an edit that has not been saved.
        const SPluginRow& row = mPluginRows[static_cast<std::size_t>(i)];
        auto* enabled = new QTableWidgetItem();
        enabled->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        enabled->setCheckState(row.enabled ? Qt::Checked : Qt::Unchecked);
        auto* name = new QTableWidgetItem(ToQString(row.plugin->pluginName()));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto* status = new QTableWidgetItem(
            row.plugin->isRunning() ? QStringLiteral("Running") : QStringLiteral("Not running"));
        status->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        mPluginsTable->setItem(i, 0, enabled);
        mPluginsTable->setItem(i, 1, name);
        mPluginsTable->setItem(i, 2, status);
    }
    _UpdateButtons();
}

// Enables each Configure button to match the selected row. The null checks are needed because it
// already runs while the Interfaces panel is being built, before the Plugins panel has its button.
void PrefsDialogController::_UpdateButtons()
{
    if (mConfigureInterfaceButton) {
        const int row = selectedInterfaceRow();
        bool can = false;
        QString tip;
        if (row >= 0) {
            const SInterfaceRow& r = mInterfaceRows[static_cast<std::size_t>(row)];
            if (r.interface) {
                // A built-in interface can be configured only if an opener has been installed;
                // otherwise the tooltip explains why the button is disabled.
                can = static_cast<bool>(InterfaceOpener());
                if (!can)
                    tip = QStringLiteral("The interface settings dialogs are not available in this client yet.");
            } else if (r.plugin) {
                // A plugin's own dialog needs the plugin enabled, running and supplied with a
                // configuration page. configureInterface tests the same three conditions.
                can = r.plugin->enabled() && r.plugin->isRunning() && r.plugin->configUiExists();
            }
        }
        mConfigureInterfaceButton->setEnabled(can);
        mConfigureInterfaceButton->setToolTip(PlainToolTip(tip));
    }
    if (mConfigurePluginButton) {
        const int row = selectedPluginRow();
        const bool can = row >= 0 && mPluginRows[static_cast<std::size_t>(row)].plugin->isRunning()
            && mPluginRows[static_cast<std::size_t>(row)].plugin->configUiExists();
        mConfigurePluginButton->setEnabled(can);
    }
}

// Knows only "interface" and "plugin"; any other name leaves the current tab as it is.
void PrefsDialogController::showPanel(const QString& panelName)
{
    if (panelName == QLatin1String("interface")) {
        mTabs->setCurrentWidget(mInterfacePanel);
        mInterfacesTable->setFocus();
        // Only types 0 and 1 can be asked for. With another number, or if no row has the type, the
        // first row is selected; with no rows at all, -1 clears the selection.
        const bool known = mRequestedInterface == 0 || mRequestedInterface == 1;
        int chosen = interfaceRowCount() > 0 ? 0 : -1;
        for (int i = 0; known && i < interfaceRowCount(); ++i) {
            const Interface* interface = mInterfaceRows[static_cast<std::size_t>(i)].interface;
            if (interface && interface->interfaceType() == mRequestedInterface)
                chosen = i;
        }
        selectInterfaceRow(chosen);
    } else if (panelName == QLatin1String("plugin")) {
        mTabs->setCurrentWidget(mPluginPanel);
        selectPluginRow(pluginRowCount() > 0 ? 0 : -1);
        mPluginsTable->setFocus();
    }
}

// Returns the table row, which is also the index into mInterfaceRows, or -1 when nothing is
// selected or the table does not exist yet. Callers must test for -1 before indexing.
int PrefsDialogController::selectedInterfaceRow() const
{
    if (!mInterfacesTable)
        return -1;
    const auto rows = mInterfacesTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A negative row clears the selection. The buttons are updated directly, so they are right even if
// the selection did not change and no signal came.
void PrefsDialogController::selectInterfaceRow(int row)
{
    if (row < 0)
        mInterfacesTable->clearSelection();
    else
        mInterfacesTable->selectRow(row);
    _UpdateButtons();
}

int PrefsDialogController::selectedPluginRow() const
{
    if (!mPluginsTable)
        return -1;
    const auto rows = mPluginsTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void PrefsDialogController::selectPluginRow(int row)
{
    if (row < 0)
        mPluginsTable->clearSelection();
    else
        mPluginsTable->selectRow(row);
    _UpdateButtons();
}

// Reports the pending choice in the row, which can differ from the plugin's actual state until OK
// succeeds. A row out of range counts as not enabled.
bool PrefsDialogController::pluginEnabled(int row) const
{
    return row >= 0 && row < pluginRowCount() && mPluginRows[static_cast<std::size_t>(row)].enabled;
}

// Records the choice for the next OK and brings the box into line. A row out of range is ignored.
void PrefsDialogController::setPluginEnabled(int row, bool enabled)
{
    if (row < 0 || row >= pluginRowCount())
        return;
    mPluginRows[static_cast<std::size_t>(row)].enabled = enabled;
    if (QTableWidgetItem* item = mPluginsTable->item(row, 0)) {
        // Without the blocker, setting the box would raise itemChanged and call this method again.
        const QSignalBlocker quiet(mPluginsTable);
        item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    }
}

// ---- the preview -------------------------------------------------------------------------

void PrefsDialogController::_RequestPreview()
{
    // The request runs beside the construction of the window, which does not wait for it. If it
    // fails, the error is logged and the preview labels stay blank; the rest of the window is
    // unaffected.
    try {
        // The reply may come after the window has gone. The QPointer turns null if the controller
        // was deleted, and IsReleased covers one that still exists but has given up its parts.
        QPointer<PrefsDialogController> self(this);
        CAppCore::SendRequestAsync(CCString("GetTimeSettings"), CXmlContainer(kXmlString, CCString("Data")),
            kTimeSettingsTimeoutSec, [self](const CXmlContainer& reply, const CCError* error) {
                if (!self || self->IsReleased())
                    return;
                if (error) {
                    LogError(CCString("_updateSunsetSunriseControls: ") + error->GetMessage());
                    return;
                }
                self->_SetPreview(reply);
            });
    } catch (...) {
        LogCurrentException(CCString("_updateSunsetSunriseControls"));
    }
}

// All five texts are made before the first is stored, so an error while formatting leaves the
// preview as it was and does not mix old and new values.
void PrefsDialogController::_SetPreview(const CXmlContainer& reply)
{
    try {
        // A reply that is not a dictionary is read as an empty one, so each lookup below still has
        // a dictionary to work on.
        const CXmlDict& data = reply.IsDict() ? reply.GetDict() : CXmlDict::GetEmptyDict();
        const CTimeMgr* times = CAppCore::GetTimeMgr();
        auto when = [times](std::uint64_t value) {
            return ToQString(times->TimeText(value) + CCString(" ") + times->DateText(value, true));
        };
        const QString texts[5] = { ToQString(LatitudeText(data.Get("Latitude").GetDouble())),
            ToQString(LongitudeText(data.Get("Longitude").GetDouble())), when(data.GetULong("CurrentTime")),
            when(data.GetULong("NextSunset")), when(data.GetULong("NextSunrise")) };
        for (int i = 0; i < 5; ++i)
            SetStored(mPreview[i], texts[i], kPreviewKeys[i]);
    } catch (...) {
        LogCurrentException(CCString("_updateSunsetSunriseControls"));
    }
}

// ---- the commit --------------------------------------------------------------------------

std::vector<PrefsDialogController::SWrite> PrefsDialogController::_PendingWrites()
{
    // Builds the commands that would bring the server from mOpened to mValues, without changing
    // either. Each comes with a callback that updates the baseline once the command has been
    // written. Preference writes come first, followed by one command that runs the change
    // handlers, and then the plugin states. An empty list means there is nothing to save.
    std::vector<SWrite> writes;
    SValues& now = mValues;
    SValues& was = mOpened;
    auto pref = [&writes](const CXmlContainer& value, std::function<void()> written) {
        writes.push_back({ CCString(kSetPrefCommand), PrefData(value), std::move(written) });
    };
// Compares one field and queues its write if it differs. The callback captures a copy of the value
// being sent, so the baseline records what was written and not what the field holds by then. The
// macro ends in its own semicolon, so its uses have none.
#define PREF_IF_CHANGED(field, makeValue)                                                                     \
    if (now.field != was.field)                                                                              \
        pref(makeValue, [this, value = now.field] { mOpened.field = value; });

    // Turning the setting off stores the text "false", which differs from the marker and is
    // therefore read back as off.
    if (now.showLLIO != was.showLLIO)
        pref(StringPref("ShowLLIO", QLatin1String(now.showLLIO ? kLLIOMarker : "false")),
            [this, value = now.showLLIO] { mOpened.showLLIO = value; });
    // The comparison is between the interface's live state and its state at opening, since ticking
    // the box has already changed the interface. A box ticked and unticked again gives no write.
    for (SInterfaceRow& row : mInterfaceRows) {
        if (!row.interface || row.interface->enabled() == row.openedEnabled)
            continue;
        // The preference names are known for types 0 and 1 only; an interface of another type is
        // passed over.
        const std::int32_t type = row.interface->interfaceType();
        if (type != 0 && type != 1)
            continue;
        const bool enabled = row.interface->enabled();
        Interface* interface = row.interface;
        // The callback finds its row again by the interface pointer and does not hold a reference
        // to the row, which would dangle once the vector is cleared.
        pref(BoolPref(type == 0 ? "InsteonX10IsEnabled" : "X10RFIsEnabled", enabled),
            [this, interface, enabled] {
                for (SInterfaceRow& each : mInterfaceRows)
                    if (each.interface == interface)
                        each.openedEnabled = enabled;
            });
    }
    PREF_IF_CHANGED(overrideSystemLocation, BoolPref("OverrideSystemLocation", now.overrideSystemLocation))
    const double latitude = Signed(now.absLatitude, now.latitudeIsNorth);
    // The signed numbers are compared, not their parts. Changing 40.5 North to South compares
    // -40.5 with 40.5 and writes -40.5; switching the hemisphere of 0 compares 0 with 0 and writes
    // nothing. On success both parts of the baseline are updated together.
    if (latitude != Signed(was.absLatitude, was.latitudeIsNorth))
        pref(RealPref("CustomLatitude", latitude), [this, a = now.absLatitude, n = now.latitudeIsNorth] {
            mOpened.absLatitude = a;
            mOpened.latitudeIsNorth = n;
        });
    const double longitude = Signed(now.absLongitude, now.longitudeIsEast);
    if (longitude != Signed(was.absLongitude, was.longitudeIsEast))
        pref(RealPref("CustomLongitude", longitude), [this, a = now.absLongitude, e = now.longitudeIsEast] {
            mOpened.absLongitude = a;
            mOpened.longitudeIsEast = e;
        });
    // Written out instead of using the macro because the plugin menus depend on this setting. The
    // flag is raised only once the write has succeeded and is used when the window closes after a
    // save.
    if (now.enableDebuggingUI != was.enableDebuggingUI)
        pref(BoolPref("EnableDebuggingUI", now.enableDebuggingUI), [this, value = now.enableDebuggingUI] {
            mOpened.enableDebuggingUI = value;
            mRebuildPluginMenus = true;
        });
    PREF_IF_CHANGED(debuggerType, IntegerPref("PluginDebugMode", now.debuggerType))
    PREF_IF_CHANGED(maxNumLogFiles, IntegerPref("MaxNumLogFiles", now.maxNumLogFiles))
    PREF_IF_CHANGED(nestedActionLimit, IntegerPref("NestedActionLimit", now.nestedActionLimit))
    PREF_IF_CHANGED(autoUpdateCheck, BoolPref("AutoCheckForServerUpdates", now.autoUpdateCheck))
    PREF_IF_CHANGED(includeBetasInUpdateCheck, BoolPref("AutoCheckIncludesBetas", now.includeBetasInUpdateCheck))
    PREF_IF_CHANGED(includeSystemInformation,
        BoolPref("UpdateCheckIncludesSystemInformation", now.includeSystemInformation))
    PREF_IF_CHANGED(emailDoCheck, BoolPref("CheckEmail", now.emailDoCheck))
    PREF_IF_CHANGED(emailDeleteIfTrigger, BoolPref("DeleteEmailIfTrigger", now.emailDeleteIfTrigger))
    PREF_IF_CHANGED(emailDeleteAll, BoolPref("DeleteAllEmails", now.emailDeleteAll))
    PREF_IF_CHANGED(emailCheckIntervalNum, IntegerPref("CheckEmailInterval", now.emailCheckIntervalNum))
    PREF_IF_CHANGED(emailPopServerStr, StringPref("EmailPopServer", now.emailPopServerStr))
    PREF_IF_CHANGED(emailSmtpServerStr, StringPref("EmailSmtpServer", now.emailSmtpServerStr))
    PREF_IF_CHANGED(emailPopUserStr, StringPref("EmailPopUser", now.emailPopUserStr))
    PREF_IF_CHANGED(emailSmtpUserStr, StringPref("EmailSmtpUser", now.emailSmtpUserStr))
    PREF_IF_CHANGED(emailPopPasswordStr, StringPref("EmailPopPassword", now.emailPopPasswordStr))
    PREF_IF_CHANGED(emailSmtpPasswordStr, StringPref("EmailSmtpPassword", now.emailSmtpPasswordStr))
    PREF_IF_CHANGED(emailReplyToStr, StringPref("CustomReplyTo", now.emailReplyToStr))
    PREF_IF_CHANGED(emailPopServerPortNum, IntegerPref("EmailPopPortNum", now.emailPopServerPortNum))
    PREF_IF_CHANGED(emailSmtpServerPortNum, IntegerPref("EmailSmtpPortNum", now.emailSmtpServerPortNum))
    PREF_IF_CHANGED(emailPopServerUseSSL, BoolPref("EmailPopUseSSL", now.emailPopServerUseSSL))
    PREF_IF_CHANGED(emailSmtpServerUseSSL, BoolPref("EmailSmtpUseSSL", now.emailSmtpServerUseSSL))
#undef PREF_IF_CHANGED

    if (!writes.empty())
        writes.push_back({ CCString(kCallPrefChangeHandlersCommand), CXmlContainer(kXmlString, CCString("Data")),
            [] {} });

    // All changed plugins go in a single command. The preference change handlers were queued above
    // only if a preference differs, so changing nothing but plugins sends just this one command.
    CXmlContainer states(kXmlVector, CCString("Data"));
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < mPluginRows.size(); ++i) {
        const SPluginRow& row = mPluginRows[i];
        if (row.enabled == row.openedEnabled)
            continue;
        CXmlContainer entry(kXmlDict, CCString("Data"));
        entry.GetDict()["PluginId"].SetString(row.plugin->pluginId());
        entry.GetDict()["ForceReload"].SetBool(false);
        entry.GetDict()["Enabled"].SetBool(row.enabled);
        states.GetVector().Append(entry);
        changed.push_back(i);
    }
    // The callback keeps row indexes, and checks them against the size because the rows may have
    // been cleared by the time it runs.
    if (!changed.empty())
        writes.push_back({ CCString("UpdatePluginEnableStates"), states, [this, changed] {
                              for (std::size_t i : changed)
                                  if (i < mPluginRows.size())
                                      mPluginRows[i].openedEnabled = mPluginRows[i].enabled;
                          } });
    return writes;
}

void PrefsDialogController::_ApplyClamps()
{
    // Only what the user changed; a clamped value is also what the window shows.
    auto clamp = [this](int now, int was, int low, int high, const char* key) {
        // An untouched value is left alone even when it lies outside the range, so opening the
        // window and pressing OK does not rewrite a setting. Going through the key updates the
        // field as well.
        if (now != was)
            SetValueForKey(key, std::clamp(now, low, high));
    };
    // For example, 0 becomes 1 and 3000 becomes 1825. If the window opened with 1825, that 3000
    // ends up equal to the baseline and is not written at all.
    clamp(mValues.maxNumLogFiles, mOpened.maxNumLogFiles, 1, 1825, "maxNumLogFiles");
    clamp(mValues.nestedActionLimit, mOpened.nestedActionLimit, 5, 75, "nestedActionLimit");
    clamp(mValues.emailCheckIntervalNum, mOpened.emailCheckIntervalNum, 1, 10080, "emailCheckIntervalNum");
    clamp(mValues.emailPopServerPortNum, mOpened.emailPopServerPortNum, kLowestPort, kHighestPort,
        "emailPopServerPortNum");
    clamp(mValues.emailSmtpServerPortNum, mOpened.emailSmtpServerPortNum, kLowestPort, kHighestPort,
        "emailSmtpServerPortNum");
}

// Builds the list of writes and throws it away, so the answer matches what OK would send, apart
// from clamping. The cast is needed because the callbacks capture a non-const this; none of them
// runs here. A released window, or an error while building, counts as having no edits.
bool PrefsDialogController::HasUnsavedEdits() const
{
    try {
        return !IsReleased() && !const_cast<PrefsDialogController*>(this)->_PendingWrites().empty();
    } catch (...) {
        return false;
    }
}

// Saves and closes. The steps depend on each other: text still being typed is committed first,
// then numbers are clamped, and only then is the difference taken, so the writes carry the final
// values. The window stays open until the queue reports the result.
void PrefsDialogController::okHit()
{
    try {
        // While a save is running, another click on OK or an attempt to close the window does
        // nothing, so the same writes are not queued twice.
        if (mSaving || IsReleased())
            return;
        // A false result means a field refused its text. Nothing is sent, and the focus goes back
        // to that field if it belongs to this window.
        if (!commitEditing()) {
            // The refusing field says why under the panels; the user goes on there.
            if (QWidget* field = LastFieldRefusal().field; field && window() && window()->isAncestorOf(field))
                field->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (mFieldErrors)
            mFieldErrors->hide();
        _ApplyClamps();
        std::vector<SWrite> writes = _PendingWrites();
        // With no differences there is nothing to wait for, so the window closes without
        // contacting the server.
        if (writes.empty()) {
            releaseAll();
            return;
        }
        // Set through its key so that whatever is bound to the saving state hears of it. Each path
        // that leaves the window open must set it back, or OK would stay without effect.
        SetStored(mSaving, true, kSavingKey);
        mQueue.Start(std::move(writes), [this](const CCError* error) {
            // When this reports true, the handler only ends the saving state; it neither closes
            // the window nor shows an alert.
            if (CWaitedCommandQueue::AnswerOutlivedWindow(*this, error)) {
                SetStored(mSaving, false, kSavingKey);
                return;
            }
            if (error) {
                _Failed(*error);
                return;
            }
            // Reached only when the queue finished without an error.
            SetStored(mSaving, false, kSavingKey);
            // Closed first: the rebuild asks the server and may outlast this window.
            const bool rebuild = std::exchange(mRebuildPluginMenus, false);
            releaseAll();
            // The flag was moved to a local before releaseAll, so from here the callback uses no
            // member of the controller. The menus are rebuilt only if the debugging setting was
            // written.
            if (CAppEdge* edge = CAppEdge::GetInstance(); rebuild && edge)
                edge->UpdatePluginStatusUI(nullptr, true);
        });
    } catch (...) {
        // Covers an error thrown before or while the queue was started. The window stays open with
        // its edits and can be saved again.
        SetStored(mSaving, false, kSavingKey);
        AlertCaughtError(CCString("okHit"), CCString("The preferences could not be saved."), window());
    }
}

// Leaves the window open and usable. The callbacks of the writes that succeeded have already
// updated mOpened, so if the third of five writes failed, the next OK builds its list without the
// first two.
void PrefsDialogController::_Failed(const CCError& error)
{
    // What was written stays written; the rest waits for the next OK.
    SetStored(mSaving, false, kSavingKey);
    RunErrorAlert(error, CCString("The preferences could not be saved."), window(), [] {});
}

// Closing the window saves, exactly like OK. The window therefore stays open if a field refuses
// its text or the server reports an error.
void PrefsDialogController::windowShouldClose()
{
    okHit();
}

// ---- other actions -----------------------------------------------------------------------

void PrefsDialogController::helpHit()
{
    // The current tab is matched by title and not by position, because Interfaces or Plugins may
    // be missing and shift the indexes.
    try {
        const int index = mTabs->currentIndex();
        const QString title = mTabs->tabText(index);
        for (int i = 0; i < 5; ++i)
            if (title == QLatin1String(kPanelTitles[i]) && gTheApp)
                gTheApp->openUrlForPage(CCString(kHelpPages[i]));
    } catch (...) {
        LogCurrentException(CCString("helpHit"));
    }
}

void PrefsDialogController::showLogFolder()
{
    // The folder is on the server's computer, so a remote client shows an alert instead of sending
    // the command.
    try {
        if (!CAppCore::IsLocalConnection()) {
            if (CAppEdge* edge = CAppEdge::GetInstance())
                edge->PostAlert(CCString("ErrRestrictedToLocal"));
            return;
        }
        CAppCore::SendCommand("ShowLogFolder", CCString(), false, 10);
    } catch (...) {
        LogCurrentException(CCString("showLogFolder"));
    }
}

void PrefsDialogController::configureInterface()
{
    // Serves both the button and a double-click. Built-in interfaces go to the installed opener
    // with their type, plugins to their own dialog; if the conditions are not met, nothing
    // happens.
    try {
        const int row = selectedInterfaceRow();
        if (row < 0)
            return;
        const SInterfaceRow& r = mInterfaceRows[static_cast<std::size_t>(row)];
        if (r.interface) {
            const std::int32_t type = r.interface->interfaceType();
            if ((type == 0 || type == 1) && InterfaceOpener())
                InterfaceOpener()(type);
        } else if (r.plugin && r.plugin->enabled() && r.plugin->isRunning() && r.plugin->configUiExists()) {
            r.plugin->runConfigDialog();
        }
    } catch (...) {
        LogCurrentException(CCString("configureInterface"));
    }
}

void PrefsDialogController::configurePlugin()
{
    // Serves both the button and a double-click, so it repeats the button's conditions: the plugin
    // must be running and have a configuration page. A tick that has not been saved plays no part
    // in this.
    try {
        const int row = selectedPluginRow();
        if (row < 0)
            return;
        const auto& plugin = mPluginRows[static_cast<std::size_t>(row)].plugin;
        if (plugin->isRunning() && plugin->configUiExists())
            plugin->runConfigDialog();
    } catch (...) {
        LogCurrentException(CCString("configurePlugin"));
    }
}
