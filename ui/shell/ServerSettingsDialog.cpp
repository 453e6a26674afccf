/*
 * Runs the modal dialog for the local server's settings: how the server runs, what access it
 * offers and which administrator login it asks for. _LoadDraft copies the settings into mDraft and
 * mSaved. The bound controls then read and write mDraft through the keys of _DefineKeys, and the
 * settings stay as they were until _ApplyAndSave. Start and Stop both pass _CheckDraft before that
 * save, and Start asks first when remote access would go without a login. A timer follows the
 * server process, whose state decides the start button's title and, together with unsaved changes,
 * whether it is enabled.
 */
#include "ui/shell/ServerSettingsDialog.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/Keys.h"
#include "client/ClientSettings.h"
#include "client/ProcessMgr.h"
#include "client/ServerSettings.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/PopUps.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <memory>

IServerProcess::~IServerProcess() = default;

// _LoadDraft puts this in the password field when the settings already hold a login. It keeps
// _password non-empty, so the warning in _SetEnableCorvoReflector does not take the existing
// password for a missing one.
const char* const ServerSettingsDialogController::kPasswordPlaceholder = "NDOUCN_RZNXIB";

namespace {

// The controller of the modal run in progress, null outside one. Only
// runDialogModalForClientSettings sets it; a controller constructed in another way is not found
// through instance().
ServerSettingsDialogController* gInstance = nullptr;

constexpr int kServerCheckMs = 750;
// The port limits serve twice: as minimum and maximum of the field formatters, and in IsPort when
// the draft is checked before a save.
constexpr qlonglong kLowestPort = 1;
constexpr qlonglong kHighestPort = 65535;
constexpr int kContinueUnprotected = 1; // the sheet's second button

// The real server processes; a failed stop is told through the edge's alerts.
class CLocalServerProcess : public IServerProcess, private IServerControlAlerts
{
public:
    bool IsServerRunning() override { return CServerControl::IsServerRunning(); }
    // Hands itself over as the receiver of the alerts. The base is private, so this conversion
    // works only inside the class.
    void StopServer() override { CServerControl::StopServer(*this, false, false); }

private:
    void PostAlert(const CCString& key) override { PostAlertKey(key); }
    void ClearAlerts() override { ClearAlertKeys(); }
};

// The process used when the caller passes none. It is built on first use and lives until the
// program ends, so a controller can keep a plain pointer to it.
IServerProcess& LocalServerProcess()
{
    static CLocalServerProcess process;
    return process;
}

// Takes the wide type on purpose: the draft keeps what was entered, and narrowing it before the
// test could turn a number out of range into a valid port. 65537 cut to 16 bits would pass as 1.
bool IsPort(qlonglong port)
{
    return port >= kLowestPort && port <= kHighestPort;
}

struct SStrengthLook
{
    int below; // the first strength of the next step
    QColor color;
    const char* text;
};

// Finds the first step whose bound lies above the strength. The steps must stay in rising order,
// and a bound belongs to the next step: 39 is "bad", 40 is already "average".
const SStrengthLook& StrengthLook(std::uint16_t strength)
{
    static const SStrengthLook looks[] = {
        { 20, QColor(Qt::red), "very bad" },
        { 40, QColor(255, 128, 0), "bad" },
        { 60, QColor(Qt::yellow), "average" },
        { 80, QColor::fromRgbF(0.85f, 1.0f, 0.0f, 1.0f), "good" },
        { 65536, QColor(Qt::green), "very good" },
    };
    for (const SStrengthLook& look : looks)
        if (strength < look.below)
            return look;
    // Not reached: the highest strength, 65535, is still below the last bound of 65536.
    return looks[4];
}

QCheckBox* Check(const QString& title, const char* name, QWidget* parent)
{
    auto* check = new QCheckBox(title, parent);
    check->setObjectName(QString::fromLatin1(name));
    return check;
}

QLineEdit* PortField(const char* name, const QString& spokenName, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    // The field sits beside a check box and has no label of its own, so a screen reader needs this
    // name.
    field->setAccessibleName(spokenName);
    field->setMaximumWidth(90);
    return field;
}

} // namespace

// Estimates the strength in bits: the bits per character of the alphabet the password draws on,
// times a length in which repeated characters and repeated steps count for less. "abc" has an
// alphabet of 26 (4.7 bits) and a length of 1 + 1 + 0.5 = 2.5, which gives 11.75, rounded up to
// 12.
std::uint16_t CalcPasswordStrength(const QString& password)
{
    bool upper = false, lower = false, digit = false, punct1 = false, punct2 = false, high = false,
         control = false;
    for (const QChar unit : password) {
        const ushort c = unit.unicode();
        if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= '0' && c <= '9')
            digit = true;
        else if (c >= 0x20 && c <= 0x2F)
            punct1 = true;
        else if ((c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E))
            punct2 = true;
        else if (c > 0x7E)
            high = true;
        else
            control = true;
    }
    // Each class of characters found adds its whole size, once, however many of its characters
    // occur. "aB3" gives 26 + 26 + 10 = 62.
    const int alphabet = (upper ? 26 : 0) + (lower ? 26 : 0) + (digit ? 10 : 0) + (punct1 ? 16 : 0)
        + (punct2 ? 17 : 0) + (high ? 112 : 0) + (control ? 60 : 0);
    // Only an empty password gets here with 0. Returning now also keeps log2 away from zero.
    if (alphabet == 0)
        return 0;

    // How often each character, and each distance between neighbours, has occurred so far.
    std::map<ushort, int> unitsSeen;
    std::map<int, int> stepsSeen;
    double length = 0.0;
    for (int i = 0; i < password.size(); ++i) {
        const ushort c = password.at(i).unicode();
        double weight = 1.0;
        if (i > 0) {
            const int step = int(c) - int(password.at(i - 1).unicode());
            // A distance seen before lowers the weight, so runs gain little. In "abcd" the step is
            // +1 three times, with weights 1, 1/2 and 1/3. The first character has no step and
            // keeps the weight 1.
            weight = 1.0 / (stepsSeen[step] + 1);
            ++stepsSeen[step];
        }
        // A repeated character is divided down as well, on top of its step. "aaa" adds 1, then
        // 1/2, then 1/2 * 1/3, about 1.67 in all, and ends at 8 bits.
        length += weight / (unitsSeen[c] + 1);
        ++unitsSeen[c];
    }
    const double bits = std::ceil(std::log2(double(alphabet)) * length);
    // Clamped before the cast, because a very long password could exceed 16 bits and the
    // conversion would then be undefined.
    return bits >= 65535.0 ? 65535 : static_cast<std::uint16_t>(bits);
}

// Compares what would be saved, not what the fields show. Two drafts with the override off and the
// ports 4000 and 5000 are equal. The password is not part of a draft; mPasswordEdited stands for
// it.
bool ServerSettingsDialogController::SDraft::operator==(const SDraft& o) const
{
    // An override that is off saves as 0, whatever the field shows.
    const qlonglong portA = portOverrideEnabled ? port : 0;
    const qlonglong portB = o.portOverrideEnabled ? o.port : 0;
    const qlonglong httpA = httpPortOverrideEnabled ? httpPort : 0;
    const qlonglong httpB = o.httpPortOverrideEnabled ? o.httpPort : 0;
    return mode == o.mode && launchOnLogin == o.launchOnLogin && allowRemoteAccess == o.allowRemoteAccess
        && enableNativeClients == o.enableNativeClients && portA == portB
        && enableHttpControl == o.enableHttpControl && enableRssFeeds == o.enableRssFeeds && httpA == httpB
        && reflectorPortIndex == o.reflectorPortIndex && enableCorvoReflector == o.enableCorvoReflector
        && enableSQLClient == o.enableSQLClient && requireAuthen == o.requireAuthen && userName == o.userName;
}

// ---- opening -------------------------------------------------------------------------------

ServerSettingsDialogController::ServerSettingsDialogController(
    CClientSettings* clientSettings, CServerSettings* serverSettings, IServerProcess* process)
    : _clientSettings(clientSettings)
    , _serverSettings(serverSettings)
    , mProcess(process ? process : &LocalServerProcess())
    , _reflectorStatusLabel(QStringLiteral("querying"))
{
    // The local server's settings belong to no connection.
    SetOutlivesConnections();
    // Before the keys and the window, whose getters and controls work on the draft.
    _LoadDraft();
    try {
        _serverIsRunning = mProcess->IsServerRunning();
    } catch (...) {
        // The state then keeps its initial value, and the timer below asks again after 750 ms.
        LogCurrentException(CCString("serverIsRunning"));
    }
    // Before _BuildWindow, which binds its controls to these keys.
    _DefineKeys();
    _BuildWindow();

    _serverCheckTimer = new QTimer(this);
    _serverCheckTimer->setInterval(kServerCheckMs);
    // With this as the context object, Qt drops the connection when the controller is destroyed.
    QObject::connect(_serverCheckTimer, &QTimer::timeout, this, [this] { serverRunningCheck(); });
    _serverCheckTimer->start();
}

ServerSettingsDialogController::~ServerSettingsDialogController()
{
    // Only the registered controller clears the pointer; destroying another one must not hide the
    // one that is running.
    if (gInstance == this)
        gInstance = nullptr;
}

void ServerSettingsDialogController::_LoadDraft()
{
    // Without settings the dialog shows the draft's initial values, and _CheckDraft refuses to
    // save them.
    if (!_serverSettings)
        return;
    try {
        const CServerSettings& s = *_serverSettings;
        // Filled aside and copied at the end, so a getter that throws halfway leaves mDraft and
        // mSaved untouched rather than half loaded.
        SDraft d;
        d.mode = s.GetServerConnectionMode();
        d.launchOnLogin = s.GetLaunchOnLogin();
        d.allowRemoteAccess = s.GetAllowRemoteAccess();
        d.enableNativeClients = s.GetEnableNativeClients();
        // The field shows the port in use; the settings keep 0 while the
        // override is off.
        d.portOverrideEnabled = s.GetOverridePortNum() != 0;
        // A stored 5000 gives override on and 5000 in the field; a stored 0 gives override off and
        // the default port in the field.
        d.port = d.portOverrideEnabled ? s.GetOverridePortNum() : s.GetDefaultPortNum();
        d.enableHttpControl = s.GetEnableHttpControl();
        d.enableRssFeeds = s.GetEnableRssFeeds();
        d.httpPortOverrideEnabled = s.GetOverrideHttpPortNum() != 0;
        d.httpPort = d.httpPortOverrideEnabled ? s.GetOverrideHttpPortNum() : s.GetDefaultHttpPortNum();
        // Goes through the unsigned 16-bit type, as the key's setter does, so an index that is
        // picked again compares equal to the saved one.
        d.reflectorPortIndex = static_cast<std::uint16_t>(s.GetReflectorPortIndex());
        d.enableCorvoReflector = s.GetEnableCorvoReflector();
        d.enableSQLClient = s.GetEnableSQLClient();
        // Remembers whether a login exists in the settings, apart from the check box: _CheckDraft
        // and _ApplyAndSave need to know if an untouched password can be kept.
        mHasCredentials = s.IsAuthenticationRequired();
        d.requireAuthen = mHasCredentials;
        if (mHasCredentials) {
            d.userName = ToQString(s.GetAdminUserName());
            _password = QString::fromLatin1(kPasswordPlaceholder);
        }
        mDraft = d;
        // Both start equal, so the draft by itself asks for no restart until something is edited.
        mSaved = d;
    } catch (...) {
        LogCurrentException(CCString("initFromClientSettings"));
    }
}

// Looks up a text by its key. Without the application core, or when the lookup throws, the result
// is empty, so a missing text does not stop the dialog from opening.
QString ServerSettingsDialogController::_Text(const char* key) const
{
    if (!CAppCore::GetInstance())
        return QString();
    try {
        return ToQString(CAppCore::GetString(key));
    } catch (...) {
        LogCurrentException(CCString(key));
        return QString();
    }
}

const KeyDependencies& ServerSettingsDialogController::DependentKeys() const
{
    // Built on the first call and shared by all controllers, since it depends on no instance. Each
    // key lists the keys that are derived from it and have to be told along with it.
    static const KeyDependencies table = [] {
        KeyDependencies t;
        for (const char* key :
            { "runTogether", "runServerIndependently", "autoStartOnLogin", "allowRemoteAccess",
                "enableNativeAccess", "portOverrideEnabled", "portOverride", "enableHttpAccess",
                "enableRssFeeds", "httpPortOverrideEnabled", "httpPortOverride", "requireAuthen", "userName",
                "password", "reflectorPortIndexTag", "serverIsRunning", "startServerButtonTitle",
                "reflectorStatusLabel", "enableCorvoReflector", "enableSQLClient" })
            t[key] = { "startOrChangeButtonEnabled" };
        // These two assignments replace the list set in the loop instead of adding to it, which is
        // why startOrChangeButtonEnabled is named again.
        t["serverIsRunning"] = { "startOrChangeButtonEnabled", "startServerButtonTitle" };
        t["password"] = { "startOrChangeButtonEnabled", "passwordStrength", "passwordStrengthShown",
            "passwordStrengthColor" };
        return t;
    }();
    return table;
}

// Connects each key to the draft. Getters read the members directly; setters go through SetStored
// or one of the _Set methods, so observers hear of a change. A key defined without a setter is
// derived or read-only.
void ServerSettingsDialogController::_DefineKeys()
{
    // A plain flag of the copy: written when changed, and told.
    auto flag = [this](const char* key, bool SDraft::*member) {
        // The key is captured as a plain pointer, which is fine for the string literals passed
        // below but would not be for a temporary string.
        DefineKey(
            key, [this, member] { return QVariant(mDraft.*member); },
            [this, member, key](const QVariant& v) { SetStored(mDraft.*member, v.toBool(), key); });
    };
    DefineKey(
        "runTogether", [this] { return QVariant(mDraft.mode == 0); },
        [this](const QVariant& v) {
            // The two radio buttons are two views of one mode. The button being switched off sends
            // false, which is ignored, as the other one's true sets the mode.
            if (v.toBool())
                _SetMode(0);
        });
    DefineKey(
        "runServerIndependently", [this] { return QVariant(mDraft.mode == 1); },
        [this](const QVariant& v) {
            if (v.toBool())
                _SetMode(1);
        });
    flag("autoStartOnLogin", &SDraft::launchOnLogin);
    DefineKey(
        "allowRemoteAccess", [this] { return QVariant(mDraft.allowRemoteAccess); },
        [this](const QVariant& v) {
            SetStored(mDraft.allowRemoteAccess, v.toBool(), "allowRemoteAccess");
            // Goes through the key and not the member, so that the check box and the name and
            // password fields bound to it follow.
            SetValueForKey("requireAuthen", true);
        });
    flag("enableNativeAccess", &SDraft::enableNativeClients);
    DefineKey(
        "portOverrideEnabled", [this] { return QVariant(mDraft.portOverrideEnabled); },
        [this](const QVariant& v) {
            // An unchanged flag must stop here, or writing the same value again would throw away
            // the port that was entered.
            if (!SetStored(mDraft.portOverrideEnabled, v.toBool(), "portOverrideEnabled"))
                return;
            // Any switch of the override puts the default port back. After 5000, switching off and
            // on again starts from the default, not from 5000.
            if (_serverSettings)
                SetStored(mDraft.port, qlonglong(_serverSettings->GetDefaultPortNum()), "portOverride");
        });
    // A null value is stored as 0, which IsPort refuses at the next check while the override is
    // on.
    DefineKey(
        "portOverride", [this] { return QVariant(mDraft.port); },
        [this](
            const QVariant& v) { SetStored(mDraft.port, v.isNull() ? 0 : v.toLongLong(), "portOverride"); });
    flag("enableHttpAccess", &SDraft::enableHttpControl);
    flag("enableRssFeeds", &SDraft::enableRssFeeds);
    DefineKey(
        "httpPortOverrideEnabled", [this] { return QVariant(mDraft.httpPortOverrideEnabled); },
        [this](const QVariant& v) {
            // The same rule as for the client port: only a real switch resets the number.
            if (!SetStored(mDraft.httpPortOverrideEnabled, v.toBool(), "httpPortOverrideEnabled"))
                return;
            if (_serverSettings)
                SetStored(
                    mDraft.httpPort, qlonglong(_serverSettings->GetDefaultHttpPortNum()), "httpPortOverride");
        });
    DefineKey(
        "httpPortOverride", [this] { return QVariant(mDraft.httpPort); },
        [this](const QVariant& v) {
            SetStored(mDraft.httpPort, v.isNull() ? 0 : v.toLongLong(), "httpPortOverride");
        });
    flag("requireAuthen", &SDraft::requireAuthen);
    DefineKey(
        "userName", [this] { return QVariant(mDraft.userName); },
        [this](const QVariant& v) {
            // The digests hold the name: a new name needs the password again.
            if (SetStored(mDraft.userName, v.toString(), "userName"))
                _SetPassword(QString());
        });
    // Setting goes through _SetPassword, which also marks the password as edited and works out its
    // strength.
    DefineKey(
        "password", [this] { return QVariant(_password); },
        [this](const QVariant& v) { _SetPassword(v.toString()); });
    // The strength keys have no setter. They are told through the dependents of "password", after
    // _SetPassword has updated the values they read.
    DefineKey(
        "passwordStrength", [this] { return QVariant(QString::fromLatin1(StrengthLook(mStrength).text)); });
    DefineKey("passwordStrengthColor", [this] { return QVariant(StrengthLook(mStrength).color); });
    DefineKey("passwordStrengthShown", [this] { return QVariant(mStrengthShown); });
    DefineKey(
        "reflectorPortIndexTag", [this] { return QVariant(mDraft.reflectorPortIndex); },
        [this](const QVariant& v) {
            SetStored(mDraft.reflectorPortIndex, int(static_cast<std::uint16_t>(v.toInt())),
                "reflectorPortIndexTag");
        });
    DefineKey(
        "enableCorvoReflector", [this] { return QVariant(mDraft.enableCorvoReflector); },
        [this](const QVariant& v) { _SetEnableCorvoReflector(v.toBool()); });
    flag("enableSQLClient", &SDraft::enableSQLClient);
    DefineKey(
        "reflectorStatusLabel", [this] { return QVariant(_reflectorStatusLabel); },
        [this](
            const QVariant& v) { SetStored(_reflectorStatusLabel, v.toString(), "reflectorStatusLabel"); });
    // Has no setter, as the state comes from the process: the constructor reads it first and
    // serverRunningCheck keeps it current.
    DefineKey("serverIsRunning", [this] { return QVariant(_serverIsRunning); });
    DefineKey("serverStatusText", [this] {
        return QVariant(_serverIsRunning ? QStringLiteral("The server is running.")
                                         : QStringLiteral("The server is stopped."));
    });
    DefineKey("startServerButtonTitle", [this] {
        return QVariant(_Text(_serverIsRunning ? "RestartServerControlText" : "StartServerControlText"));
    });
    DefineKey("startOrChangeButtonEnabled", [this] { return QVariant(_StartOrChangeEnabled()); });
}

// Creates the controls, then binds them, then connects the buttons. The parent widgets own the
// controls, so the member pointers to them are for use only and are not deleted here.
void ServerSettingsDialogController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("ServerSettingsDialog"));
    window->setWindowTitle(QStringLiteral("Orvane Server Settings"));
    auto* layout = new QVBoxLayout(window);

    // How the server runs.
    auto* running = new QGroupBox(QStringLiteral("Running the server"), window);
    auto* runningLayout = new QVBoxLayout(running);
    auto* together = new QRadioButton(QStringLiteral("Run the server together with this client"), running);
    together->setObjectName(QStringLiteral("runTogether"));
    auto* independently
        = new QRadioButton(QStringLiteral("Run the server independently of this client"), running);
    independently->setObjectName(QStringLiteral("runServerIndependently"));
    auto* onLogin = Check(QStringLiteral("Start the server when I log in"), "autoStartOnLogin", running);
    auto* status = new QLabel(running);
    status->setObjectName(QStringLiteral("serverStatus"));
    runningLayout->addWidget(together);
    runningLayout->addWidget(independently);
    auto* loginRow = new QHBoxLayout();
    loginRow->addSpacing(20);
    loginRow->addWidget(onLogin);
    runningLayout->addLayout(loginRow);
    runningLayout->addWidget(status);
    layout->addWidget(running);

    // What it offers.
    auto* access = new QGroupBox(QStringLiteral("Access"), window);
    auto* grid = new QGridLayout(access);
    auto* remote
        = Check(QStringLiteral("Allow remote access from other computers"), "allowRemoteAccess", access);
    auto* native = Check(QStringLiteral("Orvane clients"), "enableNativeAccess", access);
    auto* portEnabled = Check(QStringLiteral("Use port:"), "portOverrideEnabled", access);
    mPortField = PortField("portOverride", QStringLiteral("Client port"), access);
    auto* http = Check(QStringLiteral("Web server"), "enableHttpAccess", access);
    auto* rss = Check(QStringLiteral("RSS feeds"), "enableRssFeeds", access);
    auto* httpPortEnabled = Check(QStringLiteral("Use web port:"), "httpPortOverrideEnabled", access);
    mHttpPortField = PortField("httpPortOverride", QStringLiteral("Web server port"), access);
    auto* relay = Check(QStringLiteral("Remote-access relay"), "enableCorvoReflector", access);
    auto* relayPort = new QComboBox(access);
    relayPort->setObjectName(QStringLiteral("reflectorPortIndex"));
    relayPort->setAccessibleName(QStringLiteral("Relay port"));
    // The labels count from 1, the tags from 0: "Relay port 1" stores the index 0.
    for (int i = 0; i < 4; ++i)
        AddPopUpItem(relayPort, QStringLiteral("Relay port %1").arg(i + 1), i);
    auto* relayStatus = new QLabel(access);
    relayStatus->setObjectName(QStringLiteral("reflectorStatus"));
    auto* sql = Check(QStringLiteral("SQL client"), "enableSQLClient", access);
    grid->addWidget(remote, 0, 0, 1, 3);
    grid->addWidget(native, 1, 0);
    grid->addWidget(portEnabled, 1, 1);
    grid->addWidget(mPortField, 1, 2);
    grid->addWidget(http, 2, 0);
    grid->addWidget(httpPortEnabled, 2, 1);
    grid->addWidget(mHttpPortField, 2, 2);
    grid->addWidget(rss, 3, 0);
    grid->addWidget(relay, 4, 0);
    grid->addWidget(relayPort, 4, 1);
    grid->addWidget(relayStatus, 4, 2);
    grid->addWidget(sql, 5, 0);
    grid->setColumnStretch(2, 1);
    layout->addWidget(access);

    // Who may use it.
    auto* authen = new QGroupBox(QStringLiteral("Administrator"), window);
    auto* authenLayout = new QVBoxLayout(authen);
    auto* require = Check(QStringLiteral("Require a user name and password"), "requireAuthen", authen);
    authenLayout->addWidget(require);
    auto* form = new QFormLayout();
    mUserNameField = new QLineEdit(authen);
    mUserNameField->setObjectName(QStringLiteral("userName"));
    mPasswordField = new QLineEdit(authen);
    mPasswordField->setObjectName(QStringLiteral("password"));
    mPasswordField->setEchoMode(QLineEdit::Password);
    auto* strength = new QLabel(authen);
    strength->setObjectName(QStringLiteral("passwordStrength"));
    auto* strengthLabel = new QLabel(QStringLiteral("Strength:"), authen);
    form->addRow(QStringLiteral("&User name:"), mUserNameField);
    form->addRow(QStringLiteral("&Password:"), mPasswordField);
    form->addRow(strengthLabel, strength);
    authenLayout->addLayout(form);
    layout->addWidget(authen);

    mCancel = new QPushButton(QStringLiteral("Cancel"), window);
    mCancel->setObjectName(QStringLiteral("cancel"));
    mStop = new QPushButton(QStringLiteral("Stop Server"), window);
    mStop->setObjectName(QStringLiteral("stopServer"));
    // Created without a text; its title comes from the binding to startServerButtonTitle and
    // changes with the server's state.
    mStart = new QPushButton(window);
    mStart->setObjectName(QStringLiteral("startServer"));
    // Makes Enter in the dialog press this button.
    mStart->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(mCancel);
    buttons->addStretch(1);
    buttons->addWidget(mStop);
    buttons->addWidget(mStart);
    layout->addLayout(buttons);

    // One formatter for each port field, both limited to whole numbers from 1 to 65535.
    // _CheckDraft tests the range again, because the draft can also hold 0 from a null value.
    integerFormatter = new NumFormatter(window);
    integerFormatter->setForceIntegersOnly();
    integerFormatter->setForcePositiveOnly();
    integerFormatter->setMinimum(double(kLowestPort));
    integerFormatter->setMaximum(double(kHighestPort));
    httpFormatter = new NumFormatter(window);
    httpFormatter->setForceIntegersOnly();
    httpFormatter->setForcePositiveOnly();
    httpFormatter->setMinimum(double(kLowestPort));
    httpFormatter->setMaximum(double(kHighestPort));

    CBindings& b = Bindings();
    b.BindCheck(together, Key("runTogether"));
    b.BindCheck(independently, Key("runServerIndependently"));
    b.BindCheck(onLogin, Key("autoStartOnLogin"));
    b.BindText(status, Key("serverStatusText"));
    b.BindCheck(remote, Key("allowRemoteAccess"));
    b.BindCheck(native, Key("enableNativeAccess"));
    b.BindCheck(portEnabled, Key("portOverrideEnabled"));
    b.BindText(mPortField, Key("portOverride"), integerFormatter);
    b.BindEnabled(mPortField, Key("portOverrideEnabled"));
    b.BindCheck(http, Key("enableHttpAccess"));
    b.BindCheck(rss, Key("enableRssFeeds"));
    b.BindCheck(httpPortEnabled, Key("httpPortOverrideEnabled"));
    b.BindText(mHttpPortField, Key("httpPortOverride"), httpFormatter);
    b.BindEnabled(mHttpPortField, Key("httpPortOverrideEnabled"));
    b.BindCheck(relay, Key("enableCorvoReflector"));
    b.BindComboTag(relayPort, Key("reflectorPortIndexTag"));
    b.BindText(relayStatus, Key("reflectorStatusLabel"));
    b.BindCheck(sql, Key("enableSQLClient"));
    b.BindCheck(require, Key("requireAuthen"));
    b.BindText(mUserNameField, Key("userName"));
    b.BindEnabled(mUserNameField, Key("requireAuthen"));
    b.BindText(mPasswordField, Key("password"));
    b.BindEnabled(mPasswordField, Key("requireAuthen"));
    b.BindText(strength, Key("passwordStrength"));
    // The key says when to show, the binding when to hide, hence the negation. Value and label
    // stay hidden together until the password is edited.
    b.BindHidden(strength, Key("passwordStrengthShown"), "NegateBoolean");
    b.BindHidden(strengthLabel, Key("passwordStrengthShown"), "NegateBoolean");
    QLineEdit* passwordField = mPasswordField;
    // Taken before any colouring. Each update starts from this copy, so the field can return to
    // its normal background.
    const QPalette fieldPalette = passwordField->palette();
    b.BindValue(Key("passwordStrengthColor"), [this, passwordField, fieldPalette](const QVariant& value) {
        QPalette palette = fieldPalette;
        // Until the password is edited there is no strength to report, and the field keeps its own
        // colour.
        if (mStrengthShown)
            palette.setColor(QPalette::Base, value.value<QColor>());
        passwordField->setPalette(palette);
    });
    b.BindTitle(mStart, Key("startServerButtonTitle"));
    b.BindEnabled(mStart, Key("startOrChangeButtonEnabled"));
    b.BindEnabled(mStop, Key("serverIsRunning"));

    QObject::connect(mStart, &QPushButton::clicked, this, [this] { startServerHit(); });
    QObject::connect(mStop, &QPushButton::clicked, this, [this] { stopServerHit(); });
    QObject::connect(mCancel, &QPushButton::clicked, this, [this] { cancelHit(); });
}

// ---- keys ----------------------------------------------------------------------------------

void ServerSettingsDialogController::_SetMode(int mode)
{
    if (mDraft.mode == mode)
        return;
    mDraft.mode = mode;
    // One mode stands behind both radio buttons, so both keys have changed whichever was picked.
    NotifyChanged(std::vector<std::string> { "runTogether", "runServerIndependently" });
}

void ServerSettingsDialogController::_SetPassword(const QString& password)
{
    // The first call counts as an edit even if the text is the same. A changed user name relies on
    // this: it sets an empty password, which must be marked as edited even when the field was
    // empty already.
    if (password == _password && mPasswordEdited)
        return;
    _password = password;
    mPasswordEdited = true;
    // Worked out before the notification, which makes observers read the strength keys.
    mStrength = CalcPasswordStrength(password);
    mStrengthShown = true;
    NotifyChanged("password");
}

void ServerSettingsDialogController::_SetEnableCorvoReflector(bool on)
{
    // Warns when the relay is being switched on and the login is off or lacks a name or password.
    // The warning refuses nothing: the choice is stored below in any case, even if showing the
    // alert throws.
    try {
        if (on && !mDraft.enableCorvoReflector
            && (!mDraft.requireAuthen || mDraft.userName.isEmpty() || _password.isEmpty()))
            RunAlertForKey(CCString("WarnCorvoOnAuthenIsOff"), window(), [] {});
    } catch (...) {
        LogCurrentException(CCString("setEnableCorvoReflector"));
    }
    SetStored(mDraft.enableCorvoReflector, on, "enableCorvoReflector");
}

bool ServerSettingsDialogController::_NeedsRestart() const
{
    // Three separate sources: a restart the settings already ask for, a draft that differs from
    // the last save, and an edited password, which the comparison of drafts does not cover.
    return (_serverSettings && _serverSettings->NeedsServerRestart()) || mDraft != mSaved || mPasswordEdited;
}

bool ServerSettingsDialogController::_StartOrChangeEnabled() const
{
    // A stopped server can be started with nothing changed; a running one offers the button only
    // when there is something to apply.
    return !_serverIsRunning || _NeedsRestart();
}

// ---- the server process ------------------------------------------------------------------------

ServerSettingsDialogController* ServerSettingsDialogController::instance()
{
    return gInstance;
}

void ServerSettingsDialogController::serverRunningCheck()
{
    // Called from the timer, so exceptions end here and do not pass into Qt's event loop. After a
    // failure the last known state stays.
    try {
        const bool running = mProcess->IsServerRunning();
        SetStored(_serverIsRunning, running, "serverIsRunning");
    } catch (...) {
        LogCurrentException(CCString("_serverRunningCheck"));
    }
}

// ---- saving --------------------------------------------------------------------------------

bool ServerSettingsDialogController::_CheckDraft()
{
    // No alert here, only the refusal. startServerHit and stopServerHit depend on it, because
    // _ApplyAndSave uses the settings without testing the pointer.
    if (!_serverSettings)
        return false;
    // commitEditing comes first: it takes over text still being edited, and the port tests behind
    // it must see the result. A port counts only while its override is on, so 70000 is refused
    // with the override on and ignored with it off.
    if (!commitEditing() || (mDraft.portOverrideEnabled && !IsPort(mDraft.port))
        || (mDraft.httpPortOverrideEnabled && !IsPort(mDraft.httpPort))) {
        RunAlertForKey(CCString(kStrErrPortOutOfRange));
        return false;
    }
    // A login without a name or a password would leave the server open
    // while the dialog says it is protected.
    if (mDraft.requireAuthen
        && (mDraft.userName.isEmpty() || ((mPasswordEdited || !mHasCredentials) && _password.isEmpty()))) {
        // An untouched password passes if the settings already hold a login. It has to be filled
        // in when it was edited or when this would be the first login.
        RunAlertForKey(CCString(kStrErrAdminPasswordEmpty));
        return false;
    }
    return true;
}

// Writes the whole draft into the settings and makes it the new saved state. Needs a draft that
// passed _CheckDraft.
void ServerSettingsDialogController::_ApplyAndSave()
{
    CServerSettings& s = *_serverSettings;
    const SDraft& d = mDraft;
    s.SetServerConnectionMode(static_cast<std::int16_t>(d.mode));
    s.SetLaunchOnLogin(d.launchOnLogin);
    s.SetAllowRemoteAccess(d.allowRemoteAccess);
    s.SetEnableNativeClients(d.enableNativeClients);
    // 0 is how the settings express an override that is off. The cast loses nothing, as the
    // checked port lies within 1 to 65535.
    s.SetOverridePortNum(d.portOverrideEnabled ? static_cast<std::int32_t>(d.port) : 0);
    s.SetEnableHttpControl(d.enableHttpControl);
    s.SetEnableRssFeeds(d.enableRssFeeds);
    s.SetOverrideHttpPortNum(d.httpPortOverrideEnabled ? static_cast<std::int32_t>(d.httpPort) : 0);
    s.SetReflectorPortIndex(static_cast<std::int16_t>(d.reflectorPortIndex));
    s.SetEnableCorvoReflector(d.enableCorvoReflector);
    s.SetEnableSQLClient(d.enableSQLClient);
    if (!d.requireAuthen) {
        // Switching the login off removes the stored name and password, so switching it on later
        // needs a new password.
        s.SetAdminPassword(CCString(), CCString());
        mHasCredentials = false;
    } else if (mPasswordEdited || !mHasCredentials || d.userName != mSaved.userName) {
        // Left out when an existing login was not touched. After loading, _password then holds
        // only the placeholder, and writing it would replace the real password.
        s.SetAdminPassword(FromQString(d.userName), FromQString(_password));
        mHasCredentials = true;
    }
    // Has to come before mSaved and mPasswordEdited are updated below, as afterwards the
    // difference is gone.
    if (d != mSaved || mPasswordEdited)
        s.MarkChanged();
    s.SetModified(true);
    mSaved = d;
    mPasswordEdited = false;
    // The button's state also rests on mSaved and mPasswordEdited, which are not keys, so their
    // change is told by hand.
    NotifyChanged("startOrChangeButtonEnabled");
}

bool ServerSettingsDialogController::_MayStartUnprotected() const
{
    // Anyone who can reach the server may use it, however it runs.
    return !mDraft.allowRemoteAccess;
}

// Saves, points the client at the local server and ends the modal run. It starts no process
// itself.
void ServerSettingsDialogController::_FinishStart()
{
    _ApplyAndSave();
    if (_clientSettings) {
        _clientSettings->SetConnectToRemoteServer(false);
        _clientSettings->ClearFirstLaunch();
        _clientSettings->SetModified(true);
    }
    stopModal();
}

SAlert StartUnprotectedQuestion()
{
    SAlert alert;
    alert.message = CAppCore::GetInstance() ? CAppCore::GetString("WarnAuthenIsOff") : CCString();
    alert.information
        = CAppCore::GetInstance() ? CAppCore::GetString("WarnCorvoOnAuthenIsOff_sub") : CCString();
    // The position is the answer: 0 adds a login, 1 is kContinueUnprotected. Changing the order
    // here means changing that constant.
    alert.buttons = { CCString("Add Authentication"), CCString("Continue Unprotected") };
    // As its dialog, it acts on the local server's settings only.
    alert.outlivesConnection = true;
    return alert;
}

// Finishes at once when a login is required or remote access is off. With remote access on and no
// login, the user has to confirm in a sheet, and _EndServerStartSheet carries on from there.
void ServerSettingsDialogController::startServerHit()
{
    try {
        if (!_CheckDraft())
            return;
        // _CheckDraft refused a protection without a name or password.
        if (mDraft.requireAuthen || _MayStartUnprotected()) {
            _FinishStart();
            return;
        }
        // The answer comes through a callback that may outlive the controller; the QPointer turns
        // null when the controller is destroyed, and the answer is then dropped.
        QPointer<ServerSettingsDialogController> self(this);
        GetAlertService().BeginAlertSheet(StartUnprotectedQuestion(), window(), [self](int answer) {
            if (self)
                self->_EndServerStartSheet(answer);
        });
    } catch (...) {
        LogCurrentException(CCString("startServerHit"));
    }
}

void ServerSettingsDialogController::_EndServerStartSheet(int answer)
{
    try {
        if (answer == kContinueUnprotected) {
            _FinishStart();
            return;
        }
        // Every other answer means adding a login: the dialog stays open for it. The key is set
        // before the focus, because the name field is disabled while no login is required and a
        // disabled field takes no focus.
        SetValueForKey("requireAuthen", true);
        if (mUserNameField)
            mUserNameField->setFocus();
    } catch (...) {
        LogCurrentException(CCString("endServerStartSheet"));
    }
}

// Saves the draft like Start does, so an invalid draft also keeps the server from being stopped.
// The dialog stays open, and the timer picks up the new state.
void ServerSettingsDialogController::stopServerHit()
{
    try {
        if (!_CheckDraft())
            return;
        _ApplyAndSave();
        mProcess->StopServer();
    } catch (...) {
        LogCurrentException(CCString("stopServerHit"));
    }
}

void ServerSettingsDialogController::cancelHit()
{
    try {
        // Unsaved edits go away with the draft. What an earlier Stop has saved stays saved.
        abortModal();
    } catch (...) {
        LogCurrentException(CCString("cancelHit"));
    }
}

// ---- modal run and end ------------------------------------------------------------------------

bool ServerSettingsDialogController::runDialogModalForClientSettings(
    CClientSettings* clientSettings, CServerSettings* serverSettings, IServerProcess* process)
{
    std::unique_ptr<ServerSettingsDialogController> controller(
        new ServerSettingsDialogController(clientSettings, serverSettings, process));
    // Cleans up on every way out, also when runModal throws. Declared after the controller, it is
    // destroyed before it, so releaseAll still works on a living object.
    struct StRelease
    {
        ServerSettingsDialogController& c;
        ~StRelease()
        {
            c.releaseAll();
            gInstance = nullptr;
        }
    } release { *controller };
    gInstance = controller.get();
    return controller->runModal();
}

void ServerSettingsDialogController::ReleaseParts()
{
    // Stopped first, so that no check reports into a dialog that is being taken apart.
    if (_serverCheckTimer)
        _serverCheckTimer->stop();
    // The password lives only while the dialog is open.
    _password.fill(QChar(0));
    _password.clear();
    if (mPasswordField)
        mPasswordField->clear();
    // Both belong to the caller and are only let go, not deleted. With _serverSettings null,
    // _CheckDraft turns down a late Start or Stop.
    _clientSettings = nullptr;
    _serverSettings = nullptr;
}
