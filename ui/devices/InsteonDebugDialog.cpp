/*
 * Runs a modeless window for low-level INSTEON work: it sends raw commands, memory reads and
 * writes, link and interface tests, and changes server options live. Fields come from the
 * preferences, pass through named keys bound to the widgets, and go back to the preferences on
 * closing. A button first commits the field being edited where its command depends on one, then
 * builds its data and sends it; commands that erase or rewrite ask first. Results of raw reads and
 * writes arrive later as broadcasts, which move a small state number that enables the Read and
 * Write buttons.
 */
#include "ui/devices/InsteonDebugDialog.h"

#include "client/AppCore.h"
#include "client/PrefClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "platform/StringBridge.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/WindowRegistry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

#include <initializer_list>
#include <utility>

namespace {

// Together with the main window key this is the identity under which the constructor registers the
// window and getActiveController looks it up, so both must use the same pair.
constexpr char kWindowName[] = "InsteonDebugDialog";
// The preference holds this exact text when logging is on. It is compared and written as a whole,
// so any other stored text reads as off.
constexpr char kLLIOMarker[] = "__LowLevelOut5183__";
// Serves both as the name of the preference and as the name of the dictionary stored in it;
// _SetPowerLincOption sets it on the dictionary again before writing.
constexpr char kPowerLincOptions[] = "PowerLincV2";
constexpr std::uint32_t kCommandTimeoutSec = 10;

// The module's memory is addressed by four hex digits: no read goes beyond
// it. The command delay is held to what a user can wait for.
constexpr std::int64_t kMaxByteCount = 0x10000;
constexpr std::int64_t kMaxCommandDelay = 10000;

// A typed number held within 0 and the maximum; no number: 0.
std::int64_t Bounded(const QVariant& value, std::int64_t maximum)
{
    // The range is checked on the double before rounding, so a huge number cannot overflow the
    // integer conversion. Writing the test as "not greater than 0" also catches NaN. With a
    // maximum of 65536, 2.6 gives 3, 0.4 gives 0, -5 gives 0 and 70000 gives 65536.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !(number > 0))
        return 0;
    return number >= static_cast<double>(maximum) ? maximum : static_cast<std::int64_t>(std::llround(number));
}

// A hexadecimal field that holds one number of at most so many digits: the
// keystrokes are those of the hexadecimal formatter, and a finished text
// that is empty or too long does not parse.
class CHexFieldFormatter : public HexNumFormatter
{
public:
    // The digit limit should equal the one the key's setter passes to ParseHexField; otherwise the
    // field would accept a text that the setter then turns down.
    CHexFieldFormatter(int maxDigits, QObject* parent)
        : HexNumFormatter(parent)
        , mMaxDigits(maxDigits)
    {
    }
    // Accepts or refuses the finished text. The value handed on is still the text, not a number,
    // because the setters of the hexadecimal keys parse it themselves with ParseHexField.
    bool getObjectValue(const QString& text, QVariant& value, QString& error) const override
    {
        if (!ParseHexField(text, mMaxDigits)) {
            error = QStringLiteral("Enter 1 to %1 hexadecimal digits.").arg(mMaxDigits);
            return false;
        }
        value = text;
        error.clear();
        return true;
    }

private:
    int mMaxDigits;
};

// Pads with zeros on the left but never cuts: 10 with two digits gives "0A", while 0x1234 with two
// digits still gives "1234". Callers that need a fixed width must mask the value first, as the
// address getters do with 0xFF.
QString HexText(std::uint64_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// A fresh, empty dictionary container for the arguments of one command. Each command fills its
// own, so no key is left over from an earlier one.
CXmlContainer DictData()
{
    return CXmlContainer(kXmlDict, CCString("Data"));
}

// The object name given here is also the name of the key the field is bound to. A width of 0
// leaves the field free to grow, as the byte stream and extended data fields need.
QLineEdit* Field(QWidget* parent, const char* name, const QString& accessible, int width)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(accessible);
    if (width > 0)
        field->setMaximumWidth(width);
    return field;
}

} // namespace

// Strict parsing: no sign, blank or "0x" prefix gets through, and both letter cases are taken. A
// limit above 16 digits is refused because 16 hexadecimal digits fill the 64 bits of the result.
// An empty text yields no value rather than 0, so callers can tell "nothing typed" from zero.
std::optional<std::uint64_t> ParseHexField(const QString& text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits || maxDigits > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            return std::nullopt;
        // Each digit shifts the earlier ones up by one place: "1F" gives 1, then 1 * 16 + 15 = 31.
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// True when the text is made of whole bytes, with or without white space between them: "0A 1F FF"
// and "0A1F FF" pass, "0A 1" fails because its last token has an odd number of digits. An empty or
// blank text is not a stream, so a caller for which empty is fine must test that first, as
// sendRawCommand does.
bool IsHexByteStream(const QString& text)
{
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return false;
    static const QRegularExpression kBytes(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    for (const QString& token : tokens)
        if (!kBytes.match(token).hasMatch())
            return false;
    return true;
}

// ---- opening -----------------------------------------------------------------------------

bool InsteonDebugDialogController::showDebugWindow()
{
    // The lookup also brings an existing window to the front, so at most one is opened this way.
    // The result is true even when opening failed; the failure goes to the log.
    try {
        if (getActiveController())
            return true;
        auto* controller = new InsteonDebugDialogController();
        // The pointer is not kept here: the controller is made to own itself, and later calls find
        // it through the window registry.
        controller->SetSelfOwned();
        controller->showWindow();
    } catch (...) {
        LogCurrentException(CCString("showWindow"));
    }
    return true;
}

InsteonDebugDialogController* InsteonDebugDialogController::getActiveController()
{
    // This is not a plain query, since finding the window shows it too. A null result means there
    // is no such window or the lookup threw, and showDebugWindow then creates a new one.
    try {
        if (!FindAndShowWindow(CCString(kWindowName), CCString(kMainWindowKey)))
            return nullptr;
        return FindWindowControllerOf<InsteonDebugDialogController>(
            CCString(kWindowName), CCString(kMainWindowKey));
    } catch (...) {
        LogCurrentException(CCString("getActiveController"));
        return nullptr;
    }
}

InsteonDebugDialogController::InsteonDebugDialogController()
{
    // The order matters. The keys read the members, so these are filled first; the bindings made
    // while building the window refer to the keys, so the keys must be defined before it. The
    // window is registered once it is complete.
    _ReadFields();
    _DefineKeys();
    _BuildWindow();
    RegisterWindowController(CCString(kWindowName), CCString(kMainWindowKey), this);
    BindToConnection();
}

InsteonDebugDialogController::~InsteonDebugDialogController() = default;

void InsteonDebugDialogController::_ReadFields()
{
    CPrefClient& prefs = *CAppCore::GetPrefClient();
    // The names read here are those closeHit writes, so a field added to one needs its counterpart
    // in the other. The byte stream is not among them and starts with its default.
    mTargetRemoteModule = prefs.GetPrefBool(CCString("InsteonDefaultTargetRemote"));
    // Kept whole until it has been compared with the marker: masking first would turn the marker
    // into the ordinary looking address FF.FF.FF. Other values are cut to the 24 bits that the
    // three address fields can show.
    const std::uint64_t address
        = static_cast<std::uint64_t>(prefs.GetPrefInteger(CCString("InsteonDefaultDestAddr")));
    // Never saved: the old client's marker for no address.
    mInstnAddress = address == 4294967295ull ? 0 : address & 0xFFFFFF;
    // Masked to 16 bits so that the text always fits the four-digit field; the two command bytes
    // below are held to 8 bits for the same reason.
    mMemoryAddress = static_cast<std::uint64_t>(prefs.GetPrefInteger(CCString("InsteonDefaultMemAddr"))) & 0xFFFF;
    mByteCount = static_cast<std::uint64_t>(prefs.GetPrefInteger(CCString("InsteonDefaultPeekCount")));
    mRawCommandByte1 = static_cast<std::uint64_t>(prefs.GetPrefInteger(CCString("InsteonDefaultRawCmd1"))) & 0xFF;
    mRawCommandByte2 = static_cast<std::uint64_t>(prefs.GetPrefInteger(CCString("InsteonDefaultRawCmd2"))) & 0xFF;
    mRawExtendedData = ToQString(prefs.GetPrefString(CCString("InsteonDefaultRawExtendedData")));
    // The live options are read once; each change reads the dictionary again.
    const CXmlContainer options = prefs.GetPref(CCString(kPowerLincOptions));
    // The reference points into the container held by the local above, which therefore has to live
    // as long as it is read. A preference that is missing or not a dictionary falls back to the
    // shared empty one.
    const CXmlDict& dict = options.IsDict() ? options.GetDict() : CXmlDict::GetEmptyDict();
    mForcePeekPokeLinking = dict.Get("ForcePeekPokeLinking").GetBool();
    mAllowAnyPowerLincVers = dict.Get("AllowOldFirmware").GetBool();
    mAdditionalCommandDelay = static_cast<int>(dict.Get("AdditionalCommandDelay").GetLong());
    mLLIODebugLogging = prefs.GetPrefString(CCString("ShowLLIO")) == CCString(kLLIOMarker);
}

// ---- keys --------------------------------------------------------------------------------

const KeyDependencies& InsteonDebugDialogController::DependentKeys() const
{
    // Maps a source key to the keys computed from the same member. Setters announce just the
    // source, so a new computed key must be listed here or its widget would keep showing the old
    // value.
    static const KeyDependencies dependencies = {
        { "currentStateIndex", { "enableRemoteFetchPushControls", "stateText" } },
        { "targetRemoteModule", { "targetPowerLinc", "targetIndex" } },
    };
    return dependencies;
}

void InsteonDebugDialogController::_DefineKeys()
{
    // 0 the remote module, 1 the PowerLinc itself.
    DefineKey(
        "targetIndex", [this] { return QVariant(mTargetRemoteModule ? 0 : 1); },
        [this](const QVariant& value) { SetStored(mTargetRemoteModule, value.toInt() == 0, "targetRemoteModule"); });
    DefineKey(
        "targetRemoteModule", [this] { return QVariant(mTargetRemoteModule); },
        [this](const QVariant& value) {
            // Acts on true alone. With a pair of choices, the one being switched off also reports
            // a change, and taking that false as a choice would undo or repeat what the other one
            // sets.
            if (value.toBool())
                SetStored(mTargetRemoteModule, true, "targetRemoteModule");
        });
    DefineKey(
        "targetPowerLinc", [this] { return QVariant(!mTargetRemoteModule); },
        [this](const QVariant& value) {
            if (value.toBool())
                SetStored(mTargetRemoteModule, false, "targetRemoteModule");
        });
    static constexpr const char* kAddressKeys[] = { "address1", "address2", "address3" };
    for (int i = 0; i < 3; ++i) {
        // The first field holds the highest byte: shifts of 16, 8 and 0. For the address 0x1A2B3C
        // the three fields show 1A, 2B and 3C.
        const int shift = 16 - 8 * i;
        DefineKey(
            kAddressKeys[i], [this, shift] { return QVariant(HexText((mInstnAddress >> shift) & 0xFF, 2)); },
            [this, shift, key = kAddressKeys[i]](const QVariant& value) { _SetHexByte(shift, value, key); });
    }
    DefineKey(
        "memoryAddressHex", [this] { return QVariant(HexText(mMemoryAddress, 4)); },
        [this](const QVariant& value) {
            // A text that does not parse leaves the stored address alone. The key is still
            // announced, so that the field goes back to the value in force instead of keeping the
            // rejected text.
            if (const auto parsed = ParseHexField(value.toString(), 4))
                SetStored(mMemoryAddress, *parsed, "memoryAddressHex");
            else
                NotifyChanged("memoryAddressHex");
        });
    DefineKey(
        "byteCount", [this] { return QVariant(static_cast<qulonglong>(mByteCount)); },
        [this](const QVariant& value) {
            // The number is bounded here as well as by the field's formatter, so the limit holds
            // for whatever sets the key.
            SetStored(mByteCount, static_cast<std::uint64_t>(Bounded(value, kMaxByteCount)), "byteCount");
        });
    // Stored as typed, with no check at this point: the broadcast handlers also put text here that
    // is not bytes. pushBytes does the checking just before it writes.
    DefineStoredKey("byteStream", mByteStream);
    DefineKey(
        "rawCommandByte1", [this] { return QVariant(HexText(mRawCommandByte1, 2)); },
        [this](const QVariant& value) {
            if (const auto parsed = ParseHexField(value.toString(), 2))
                SetStored(mRawCommandByte1, *parsed, "rawCommandByte1");
            else
                NotifyChanged("rawCommandByte1");
        });
    DefineKey(
        "rawCommandByte2", [this] { return QVariant(HexText(mRawCommandByte2, 2)); },
        [this](const QVariant& value) {
            if (const auto parsed = ParseHexField(value.toString(), 2))
                SetStored(mRawCommandByte2, *parsed, "rawCommandByte2");
            else
                NotifyChanged("rawCommandByte2");
        });
    DefineStoredKey("rawExtendedData", mRawExtendedData);
    // Has no setter, because the state follows the server's broadcasts through _SetState and not
    // the user: 0 is idle, 1 reading and 2 writing.
    DefineKey("currentStateIndex", [this] { return QVariant(mCurrentStateIndex); });
    DefineKey("enableRemoteFetchPushControls", [this] { return QVariant(mCurrentStateIndex == 0); });
    DefineKey("closeButtonAllowed", [] { return QVariant(true); });
    DefineKey("stateText", [this] {
        return QVariant(mCurrentStateIndex == 1 ? QStringLiteral("Reading memory…")
                : mCurrentStateIndex == 2       ? QStringLiteral("Writing memory…")
                                                : QString());
    });
    // The option setters assign the member directly and leave the announcement to
    // _SetPowerLincOption, which makes it last, after the preference has been written.
    DefineKey(
        "forcePeekPokeLinking", [this] { return QVariant(mForcePeekPokeLinking); },
        [this](const QVariant& value) {
            mForcePeekPokeLinking = value.toBool();
            _SetPowerLincOption("ForcePeekPokeLinking", value, "forcePeekPokeLinking");
        });
    DefineKey(
        "allowAnyPowerLincVers", [this] { return QVariant(mAllowAnyPowerLincVers); },
        [this](const QVariant& value) {
            mAllowAnyPowerLincVers = value.toBool();
            _SetPowerLincOption("AllowOldFirmware", value, "allowAnyPowerLincVers");
        });
    DefineKey(
        "additionalCommandDelay", [this] { return QVariant(mAdditionalCommandDelay); },
        [this](const QVariant& value) {
            // The bounded number is what gets stored, not what was typed: 20000 becomes 10000. It
            // is passed on as an integer variant, which makes _SetPowerLincOption store a number.
            mAdditionalCommandDelay = static_cast<int>(Bounded(value, kMaxCommandDelay));
            _SetPowerLincOption("AdditionalCommandDelay", QVariant(mAdditionalCommandDelay), "additionalCommandDelay");
        });
    DefineKey(
        "llioDebugLogging", [this] { return QVariant(mLLIODebugLogging); },
        [this](const QVariant& value) {
            // The member changes before the preference is written. The announcement stands outside
            // the try block, so the check box is refreshed even when the write throws.
            try {
                mLLIODebugLogging = value.toBool();
                CPrefClient& prefs = *CAppCore::GetPrefClient();
                prefs.SetPrefString(
                    CCString("ShowLLIO"), CCString(mLLIODebugLogging ? kLLIOMarker : "false"), false);
                // Setting the preference is followed by running the change handlers, as in
                // _SetPowerLincOption, because these options are meant to take effect at once and
                // not when the window closes.
                prefs.CallPrefChangeHandlers();
            } catch (...) {
                LogCurrentException(CCString("setLlioDebugLogging"));
            }
            NotifyChanged("llioDebugLogging");
        });
}

void InsteonDebugDialogController::_SetHexByte(int shift, const QVariant& value, const char* key)
{
    // Replaces one byte of the address and keeps the other two. Typing FF in the second field
    // (shift 8) of 0x1A2B3C clears 0x00FF00, leaving 0x1A003C, and then sets 0xFF00, giving
    // 0x1AFF3C. An invalid text only makes the field show its old byte again.
    const auto parsed = ParseHexField(value.toString(), 2);
    if (!parsed) {
        NotifyChanged(key);
        return;
    }
    const std::uint64_t mask = std::uint64_t(0xFF) << shift;
    const std::uint64_t address = ((mInstnAddress & ~mask) | (*parsed << shift)) & 0xFFFFFF;
    SetStored(mInstnAddress, address, key);
}

void InsteonDebugDialogController::_SetPowerLincOption(const char* key, const QVariant& value, const char* context)
{
    try {
        CPrefClient& prefs = *CAppCore::GetPrefClient();
        // The whole dictionary goes back, so its other keys keep their values.
        const CXmlContainer stored = prefs.GetPref(CCString(kPowerLincOptions));
        // The edit is made on a copy of the stored dictionary, or on a new one when nothing usable
        // is stored. Reading it afresh for each change keeps what others have written since the
        // window opened.
        CXmlDict options = stored.IsDict() ? CXmlDict(stored.GetDict()) : CXmlDict(CCString(kPowerLincOptions));
        options.SetName(CCString(kPowerLincOptions));
        // The type of the variant decides the type stored, so a caller must pass a real bool for a
        // switch. An integer 1 would be stored as a number.
        if (value.typeId() == QMetaType::Bool)
            options[key].SetBool(value.toBool());
        else
            options[key].SetLong(value.toLongLong());
        prefs.SetPref(CXmlContainer(options), false);
        prefs.CallPrefChangeHandlers();
    } catch (...) {
        LogCurrentException(CCString(context));
    }
    // Runs after a failure too, so the widget shows the member's value whether or not the
    // preference was written.
    NotifyChanged(context);
}

// ---- the window --------------------------------------------------------------------------

void InsteonDebugDialogController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("InsteonDebugDialog"));
    window->setWindowTitle(QStringLiteral("INSTEON Debugging"));
    // Modeless, so the rest of the program stays usable meanwhile. That is why the actions look at
    // the window's state again when a question is answered.
    window->setModal(false);
    auto* column = new QVBoxLayout(window);
    // Makes a push button whose click calls the given method. Auto-default is turned off because a
    // dialog would otherwise let Return in a text field press one of the buttons, and here that
    // could send a command.
    auto button = [this](QWidget* parent, const char* name, const QString& title, void (InsteonDebugDialogController::*action)()) {
        auto* b = new QPushButton(title, parent);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
        return b;
    };
    using C = InsteonDebugDialogController;

    // The module: its address, and what goes to it.
    auto* target = new QGroupBox(QStringLiteral("Target"), window);
    auto* targetGrid = new QGridLayout(target);
    auto* remote = new QRadioButton(QStringLiteral("Remote module"), target);
    remote->setObjectName(QStringLiteral("targetRemoteModule"));
    auto* powerLinc = new QRadioButton(QStringLiteral("PowerLinc interface"), target);
    powerLinc->setObjectName(QStringLiteral("targetPowerLinc"));
    auto* targetGroup = new QButtonGroup(target);
    // The button ids are the values of the "targetIndex" key: 0 for the remote module, 1 for the
    // interface. Changing one without the other would swap the targets.
    targetGroup->addButton(remote, 0);
    targetGroup->addButton(powerLinc, 1);
    targetGrid->addWidget(remote, 0, 0);
    targetGrid->addWidget(powerLinc, 0, 1);
    auto* addressRow = new QHBoxLayout();
    addressRow->addWidget(new QLabel(QStringLiteral("Module address:"), target));
    // The same three names, in the same order, as in _DefineKeys: field i edits the byte that key
    // i shifts to.
    static constexpr const char* kAddressKeys[] = { "address1", "address2", "address3" };
    for (int i = 0; i < 3; ++i) {
        auto* field = Field(target, kAddressKeys[i], QStringLiteral("Address byte %1").arg(i + 1), 40);
        field->setMaxLength(2);
        addressRow->addWidget(field);
        // The formatter is a child of its field and is destroyed with it; the other formatters of
        // this window are owned the same way.
        Bindings().BindText(field, Key(kAddressKeys[i]), new CHexFieldFormatter(2, field), false);
    }
    addressRow->addStretch(1);
    targetGrid->addLayout(addressRow, 1, 0, 1, 2);
    auto* moduleRow = new QHBoxLayout();
    moduleRow->addWidget(button(target, "pingDevice", QStringLiteral("Ping"), &C::pingDevice));
    moduleRow->addWidget(button(target, "sendIdRequest", QStringLiteral("ID Request"), &C::sendIdRequest));
    moduleRow->addWidget(button(target, "readLowMem", QStringLiteral("Read Low Memory"), &C::readLowMem));
    moduleRow->addWidget(button(target, "readRawLinks", QStringLiteral("Read Links"), &C::readRawLinks));
    moduleRow->addWidget(button(target, "clearRawLinks", QStringLiteral("Clear Links…"), &C::clearRawLinks));
    targetGrid->addLayout(moduleRow, 2, 0, 1, 2);
    column->addWidget(target);
    Bindings().BindRadioGroup(targetGroup, Key("targetIndex"));

    // Raw memory.
    auto* memory = new QGroupBox(QStringLiteral("Memory"), window);
    auto* memoryForm = new QFormLayout(memory);
    auto* memAddress = Field(memory, "memoryAddressHex", QStringLiteral("Memory address"), 80);
    memAddress->setMaxLength(4);
    auto* count = Field(memory, "byteCount", QStringLiteral("Bytes to read"), 80);
    auto* bytes = Field(memory, "byteStream", QStringLiteral("Bytes"), 0);
    memoryForm->addRow(QStringLiteral("Address:"), memAddress);
    memoryForm->addRow(QStringLiteral("Count:"), count);
    memoryForm->addRow(QStringLiteral("Bytes:"), bytes);
    auto* memoryRow = new QHBoxLayout();
    auto* fetch = button(memory, "fetchBytes", QStringLiteral("Read"), &C::fetchBytes);
    auto* push = button(memory, "pushBytes", QStringLiteral("Write…"), &C::pushBytes);
    auto* state = new QLabel(memory);
    state->setObjectName(QStringLiteral("stateText"));
    memoryRow->addWidget(fetch);
    memoryRow->addWidget(push);
    memoryRow->addWidget(state, 1);
    memoryForm->addRow(memoryRow);
    column->addWidget(memory);
    auto* integers = new NumFormatter(count);
    integers->setForceIntegersOnly();
    integers->setForcePositiveOnly();
    integers->setMaximum(kMaxByteCount);
    Bindings().BindText(memAddress, Key("memoryAddressHex"), new CHexFieldFormatter(4, memAddress), false);
    Bindings().BindText(count, Key("byteCount"), integers);
    Bindings().BindText(bytes, Key("byteStream"));
    // Read and Write share one key and are both disabled while either operation runs, so a second
    // one cannot be started from here before the first has reported its end.
    Bindings().BindEnabled(fetch, Key("enableRemoteFetchPushControls"));
    Bindings().BindEnabled(push, Key("enableRemoteFetchPushControls"));
    Bindings().BindText(state, Key("stateText"));

    // Raw command.
    auto* raw = new QGroupBox(QStringLiteral("Raw command"), window);
    auto* rawRow = new QHBoxLayout(raw);
    auto* cmd1 = Field(raw, "rawCommandByte1", QStringLiteral("Command byte 1"), 40);
    auto* cmd2 = Field(raw, "rawCommandByte2", QStringLiteral("Command byte 2"), 40);
    cmd1->setMaxLength(2);
    cmd2->setMaxLength(2);
    auto* extended = Field(raw, "rawExtendedData", QStringLiteral("Extended data"), 0);
    extended->setPlaceholderText(QStringLiteral("extended data (optional)"));
    rawRow->addWidget(new QLabel(QStringLiteral("Cmd 1:"), raw));
    rawRow->addWidget(cmd1);
    rawRow->addWidget(new QLabel(QStringLiteral("Cmd 2:"), raw));
    rawRow->addWidget(cmd2);
    rawRow->addWidget(extended, 1);
    rawRow->addWidget(button(raw, "sendRawCommand", QStringLiteral("Send"), &C::sendRawCommand));
    column->addWidget(raw);
    Bindings().BindText(cmd1, Key("rawCommandByte1"), new CHexFieldFormatter(2, cmd1), false);
    Bindings().BindText(cmd2, Key("rawCommandByte2"), new CHexFieldFormatter(2, cmd2), false);
    Bindings().BindText(extended, Key("rawExtendedData"));

    // The interface itself.
    auto* interface = new QGroupBox(QStringLiteral("PowerLinc interface"), window);
    auto* interfaceGrid = new QGridLayout(interface);
    int cell = 0;
    for (QPushButton* b : { button(interface, "showInterfaceClockTime", QStringLiteral("Show Clock"), &C::showInterfaceClockTime),
             button(interface, "syncInterfaceClockTime", QStringLiteral("Sync Clock"), &C::syncInterfaceClockTime),
             button(interface, "startLinkingMode", QStringLiteral("Start Linking"), &C::startLinkingMode),
             button(interface, "stopLinkingMode", QStringLiteral("Stop Linking"), &C::stopLinkingMode),
             button(interface, "broadcastSetButton", QStringLiteral("Set Button"), &C::broadcastSetButton),
             button(interface, "readPowerLincLinks", QStringLiteral("Read Links"), &C::readPowerLincLinks),
             button(interface, "syncPowerLincLinks", QStringLiteral("Sync Links…"), &C::syncPowerLincLinks),
             button(interface, "clearPowerLincLinks", QStringLiteral("Clear Links…"), &C::clearPowerLincLinks),
             button(interface, "clearPowerLincApp", QStringLiteral("Clear Application…"), &C::clearPowerLincApp) }) {
        // Five buttons to a row: the first five fill row 0, and the sixth, index 5, lands at row
        // 1, column 0. The braced list is evaluated from left to right, so the buttons are also
        // created in the order they are written.
        interfaceGrid->addWidget(b, cell / 5, cell % 5);
        ++cell;
    }
    column->addWidget(interface);

    // The server's tests.
    auto* tests = new QGroupBox(QStringLiteral("Interface tests"), window);
    auto* testRow = new QHBoxLayout(tests);
    testRow->addWidget(button(tests, "pushBytesTest", QStringLiteral("Write Bytes…"), &C::pushBytesTest));
    testRow->addWidget(button(tests, "fetchBytesTest", QStringLiteral("Read Bytes"), &C::fetchBytesTest));
    testRow->addWidget(button(tests, "maskBytesTest", QStringLiteral("Mask Bytes…"), &C::maskBytesTest));
    testRow->addWidget(button(tests, "testAll", QStringLiteral("All…"), &C::testAll));
    testRow->addWidget(button(tests, "remotePeekPokeTest", QStringLiteral("Remote Peek/Poke…"), &C::remotePeekPokeTest));
    column->addWidget(tests);

    // Live server options.
    auto* options = new QGroupBox(QStringLiteral("Server options (applied at once)"), window);
    auto* optionsForm = new QFormLayout(options);
    auto* forceLinking = new QCheckBox(QStringLiteral("Force peek/poke linking"), options);
    forceLinking->setObjectName(QStringLiteral("forcePeekPokeLinking"));
    auto* anyVersion = new QCheckBox(QStringLiteral("Allow any PowerLinc firmware"), options);
    anyVersion->setObjectName(QStringLiteral("allowAnyPowerLincVers"));
    auto* llio = new QCheckBox(QStringLiteral("Log low-level interface traffic"), options);
    llio->setObjectName(QStringLiteral("llioDebugLogging"));
    auto* delay = Field(options, "additionalCommandDelay", QStringLiteral("Additional command delay"), 80);
    optionsForm->addRow(forceLinking);
    optionsForm->addRow(anyVersion);
    optionsForm->addRow(llio);
    optionsForm->addRow(QStringLiteral("Additional command delay:"), delay);
    column->addWidget(options);
    auto* delayFormatter = new NumFormatter(delay);
    delayFormatter->setForceIntegersOnly();
    delayFormatter->setForcePositiveOnly();
    // Same maximum as the key's setter uses, so a number that the field accepts is not changed
    // afterwards by the bounding.
    delayFormatter->setMaximum(kMaxCommandDelay);
    Bindings().BindCheck(forceLinking, Key("forcePeekPokeLinking"));
    Bindings().BindCheck(anyVersion, Key("allowAnyPowerLincVers"));
    Bindings().BindCheck(llio, Key("llioDebugLogging"));
    Bindings().BindText(delay, Key("additionalCommandDelay"), delayFormatter, false);

    auto* closeRow = new QHBoxLayout();
    closeRow->addStretch(1);
    auto* close = button(window, "close", QStringLiteral("Close"), &C::closeHit);
    closeRow->addWidget(close);
    column->addLayout(closeRow);
}

// ---- sending -----------------------------------------------------------------------------

void InsteonDebugDialogController::_Send(const char* command, const CCString& text, const char* context)
{
    // For commands without arguments: the callers pass an empty text. No field value travels with
    // them, so the result of the commit is not looked at and an invalid field does not hold the
    // command back.
    try {
        commitEditing();
        CAppCore::SendCommand(command, text, false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString(context));
    }
}

void InsteonDebugDialogController::_SendToAddress(const char* command, const char* context)
{
    try {
        // The commit brings a byte still being typed into mInstnAddress; if it is refused, nothing
        // is sent, since the command would go to the earlier address. The address travels as
        // decimal text: 1A.2B.3C is sent as "1715004".
        if (!commitEditing())
            return;
        CAppCore::SendCommand(command, CCString(std::to_string(mInstnAddress).c_str()), false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString(context));
    }
}

void InsteonDebugDialogController::_RunDebugTest(
    const char* test, std::uint64_t address, std::uint64_t argument, const char* context)
{
    try {
        // Does not commit the fields itself, so a caller that passes a field's value must do so
        // before, as remotePeekPokeTest does. The tests on the PowerLinc pass 0 as the address.
        CXmlContainer data = DictData();
        data.GetDict()["DestAddress"].SetULong(address);
        data.GetDict()["DebugTestType"].SetString(CCString(test));
        data.GetDict()["DebugTestArg1"].SetULong(argument);
        CAppCore::SendCommand("InsteonRunDebugTest", data, false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString(context));
    }
}

// Builds the question without showing it. All confirmations of this window pass through here, so
// each is marked as irreversible.
SAlert InsteonDebugQuestion(const QString& message, const QString& information, const QString& okTitle)
{
    SAlert alert = OkCancelQuestion(FromQString(message), FromQString(information), FromQString(okTitle));
    alert.irreversible = true;
    return alert;
}

void InsteonDebugDialogController::_Confirm(
    const QString& message, const QString& information, const QString& okTitle, std::function<void()> send)
{
    // The command sits in the callback and runs on OK alone; Cancel does nothing. The callback may
    // run when the controller is already gone, so whatever is passed as the action must check that
    // for itself.
    RunOkCancelAlert(
        InsteonDebugQuestion(message, information, okTitle), window(), [send = std::move(send)](bool ok) {
            if (ok)
                send();
        });
}

// The part that raw reads and raw writes have in common: whose memory and where. It uses the
// stored members, so the callers commit the fields first.
CXmlContainer InsteonDebugDialogController::_RawMemoryData() const
{
    CXmlContainer data = DictData();
    CXmlDict& dict = data.GetDict();
    dict["DestIsPowerLinc"].SetBool(!mTargetRemoteModule);
    // The module address is added only for a remote module. For the PowerLinc the flag alone names
    // the target, and the address in the fields is left out.
    if (mTargetRemoteModule)
        dict["DestAddress"].SetULong(mInstnAddress);
    dict["MemAddress"].SetULong(mMemoryAddress);
    return data;
}

void InsteonDebugDialogController::showInterfaceClockTime()
{
    _Send("ShowInterfaceClockTime", CCString(), "showInterfaceClockTime");
}

void InsteonDebugDialogController::syncInterfaceClockTime()
{
    _Send("SyncInterfaceClockTime", CCString(), "syncInterfaceClockTime");
}

void InsteonDebugDialogController::startLinkingMode()
{
    try {
        commitEditing();
        CXmlContainer data = DictData();
        data.GetDict()["Type"].SetShort(1);
        data.GetDict()["Duration"].SetShort(60);
        // Goes through mLinking instead of a plain send, because stopLinkingMode and closeHit end
        // the mode through that same object.
        mLinking.Start("InsteonStartLinkingMode", data, "startLinkingMode");
    } catch (...) {
        LogCurrentException(CCString("startLinkingMode"));
    }
}

void InsteonDebugDialogController::stopLinkingMode()
{
    try {
        commitEditing();
        mLinking.Stop("stopLinkingMode");
    } catch (...) {
        LogCurrentException(CCString("stopLinkingMode"));
    }
}

void InsteonDebugDialogController::broadcastSetButton()
{
    _Send("InsteonBroadcastSetButton", CCString(), "broadcastSetButton");
}

void InsteonDebugDialogController::clearPowerLincApp()
{
    // The question can outlive the window. The guarded pointer becomes null once the controller is
    // destroyed, and IsReleased covers one that is released but still exists; without both tests a
    // late OK would use a closed window. The other confirmed actions follow the same pattern.
    QPointer<InsteonDebugDialogController> self(this);
    _Confirm(QStringLiteral("Clear the PowerLinc's application memory?"),
        QStringLiteral("The program stored in the interface is erased."), QStringLiteral("Clear"), [self] {
            if (self && !self->IsReleased())
                self->_Send("InsteonPowerLincClearSalad", CCString(), "clearPowerLincApp");
        });
}

void InsteonDebugDialogController::clearPowerLincLinks()
{
    QPointer<InsteonDebugDialogController> self(this);
    _Confirm(QStringLiteral("Clear every link of the PowerLinc?"),
        QStringLiteral("The interface forgets every module it is linked to until its links are synchronised again."),
        QStringLiteral("Clear"), [self] {
            if (self && !self->IsReleased())
                self->_Send("InsteonPowerLincClearLinks", CCString(), "clearPowerLincLinks");
        });
}

void InsteonDebugDialogController::readPowerLincLinks()
{
    _Send("InsteonPowerLincReadLinks", CCString(), "readPowerLincLinks");
}

void InsteonDebugDialogController::syncPowerLincLinks()
{
    QPointer<InsteonDebugDialogController> self(this);
    _Confirm(QStringLiteral("Rewrite the PowerLinc's links?"),
        QStringLiteral("The interface's link table is rewritten from the server's database."),
        QStringLiteral("Sync"), [self] {
            if (self && !self->IsReleased())
                self->_Send("InsteonPowerLincSyncLinks", CCString(), "syncPowerLincLinks");
        });
}

void InsteonDebugDialogController::pingDevice()
{
    _SendToAddress("InsteonPing", "pingDevice");
}

void InsteonDebugDialogController::sendIdRequest()
{
    _SendToAddress("InsteonSendIdRequest", "sendIdRequest");
}

void InsteonDebugDialogController::readLowMem()
{
    _SendToAddress("InsteonRawReadLowMemoryMap", "readLowMem");
}

void InsteonDebugDialogController::readRawLinks()
{
    _SendToAddress("InsteonRawReadLinksDatabase", "readRawLinks");
}

void InsteonDebugDialogController::clearRawLinks()
{
    // Committed before the question is put together, so that the address it names is the one in
    // the fields.
    if (!commitEditing())
        return;
    QPointer<InsteonDebugDialogController> self(this);
    // The shift binds tighter than the mask, so each part is one byte: 0x1A2B3C is shown as
    // 1A.2B.3C.
    const QString address = HexText(mInstnAddress >> 16 & 0xFF, 2) + QLatin1Char('.')
        + HexText(mInstnAddress >> 8 & 0xFF, 2) + QLatin1Char('.') + HexText(mInstnAddress & 0xFF, 2);
    _Confirm(QStringLiteral("Clear every link of the module %1?").arg(address),
        QStringLiteral("The module's link database is zeroed; its links must be synchronised again."),
        QStringLiteral("Clear"), [self] {
            if (self && !self->IsReleased())
                self->_SendToAddress("InsteonRawZeroLinksDatabase", "clearRawLinks");
        });
}

void InsteonDebugDialogController::pushBytes()
{
    try {
        if (!commitEditing())
            return;
        // Also stops the failure text that handleInsteonRawReadState puts into this field after a
        // failed read, as well as an empty field, before the user is asked anything.
        if (!IsHexByteStream(mByteStream)) {
            RunAlert(CCString("The bytes to write are not hexadecimal bytes."),
                CCString("Type whole bytes of two hexadecimal digits, such as 0A 1F FF."), window(), [] {});
            return;
        }
        // The arguments are fixed before the question and the callback holds its own copy, so OK
        // writes the bytes the question was asked about, even if a field or the target changes
        // while it is open.
        CXmlContainer data = _RawMemoryData();
        data.GetDict()["WriteStream"].SetString(FromQString(mByteStream));
        const QString where = mTargetRemoteModule ? QStringLiteral("the module's") : QStringLiteral("the PowerLinc's");
        QPointer<InsteonDebugDialogController> self(this);
        _Confirm(QStringLiteral("Write these bytes into %1 memory at %2?").arg(where, HexText(mMemoryAddress, 4)),
            QStringLiteral("Writing the wrong bytes can leave the device unusable."), QStringLiteral("Write"),
            [self, data] {
                if (!self || self->IsReleased())
                    return;
                // Needs its own try block: the outer one covers asking the question, and the
                // answer may come after that block has been left.
                try {
                    CAppCore::SendCommand("InsteonRawWrite", data, false, kCommandTimeoutSec);
                } catch (...) {
                    LogCurrentException(CCString("pushBytes"));
                }
            });
    } catch (...) {
        LogCurrentException(CCString("pushBytes"));
    }
}

void InsteonDebugDialogController::fetchBytes()
{
    try {
        if (!commitEditing())
            return;
        // Needs no confirmation, as it changes nothing in the device. The bytes do not come back
        // from this call; they arrive with the "End" broadcast and replace the byte stream field.
        CXmlContainer data = _RawMemoryData();
        data.GetDict()["ReadLen"].SetULong(mByteCount);
        CAppCore::SendCommand("InsteonRawRead", data, false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString("fetchBytes"));
    }
}

void InsteonDebugDialogController::sendRawCommand()
{
    try {
        if (!commitEditing())
            return;
        // Extended data are optional: an empty field is fine, but a field holding only blanks is
        // refused, since it is neither empty nor a byte stream.
        if (!mRawExtendedData.isEmpty() && !IsHexByteStream(mRawExtendedData)) {
            RunAlert(CCString("The extended data are not hexadecimal bytes."),
                CCString("Type whole bytes of two hexadecimal digits, or leave the field empty."), window(), [] {});
            return;
        }
        CXmlContainer data = DictData();
        // The Target choice plays no part here: the command goes to the module address whichever
        // of the two is selected.
        data.GetDict()["DestAddress"].SetULong(mInstnAddress);
        // Both bytes are held to 0 to 255 when read and when edited, so the cast to a signed
        // 16-bit number loses nothing: FF is sent as 255, not as -1.
        data.GetDict()["CommandByte1"].SetShort(static_cast<std::int16_t>(mRawCommandByte1));
        data.GetDict()["CommandByte2"].SetShort(static_cast<std::int16_t>(mRawCommandByte2));
        // The key is left out, not sent empty, when there are no extended data.
        if (!mRawExtendedData.isEmpty())
            data.GetDict()["ExtendedDataStream"].SetString(FromQString(mRawExtendedData));
        CAppCore::SendCommand("InsteonRawCommand", data, false, kCommandTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString("sendRawCommand"));
    }
}

void InsteonDebugDialogController::pushBytesTest()
{
    QPointer<InsteonDebugDialogController> self(this);
    _Confirm(QStringLiteral("Run the write test on the PowerLinc?"),
        QStringLiteral("The test writes into the interface's memory."), QStringLiteral("Run"), [self] {
            if (self && !self->IsReleased())
                self->_RunDebugTest("PushBytes", 0, 100, "pushBytesTest");
        });
}

void InsteonDebugDialogController::fetchBytesTest()
{
    // The one interface test that runs without a question, as it reads where the others write.
    _RunDebugTest("FetchBytes", 0, 100, "fetchBytesTest");
}

void InsteonDebugDialogController::maskBytesTest()
{
    QPointer<InsteonDebugDialogController> self(this);
    _Confirm(QStringLiteral("Run the mask test on the PowerLinc?"),
        QStringLiteral("The test writes into the interface's memory."), QStringLiteral("Run"), [self] {
            if (self && !self->IsReleased())
                self->_RunDebugTest("MaskBytes", 0, 100, "maskBytesTest");
        });
}

void InsteonDebugDialogController::testAll()
{
    QPointer<InsteonDebugDialogController> self(this);
    _Confirm(QStringLiteral("Run every test on the PowerLinc?"),
        QStringLiteral("The tests write into the interface's memory."), QStringLiteral("Run"), [self] {
            if (self && !self->IsReleased())
                self->_RunDebugTest("PushFetchMaskBytes", 0, 100, "testAll");
        });
}

void InsteonDebugDialogController::remotePeekPokeTest()
{
    // The address is part of this test, unlike those on the PowerLinc, so a field that cannot be
    // committed stops it before the question.
    if (!commitEditing())
        return;
    QPointer<InsteonDebugDialogController> self(this);
    _Confirm(QStringLiteral("Run the peek/poke test on the module?"),
        QStringLiteral("The test writes into the module's memory."), QStringLiteral("Run"), [self] {
            if (self && !self->IsReleased())
                self->_RunDebugTest("RemotePeekPoke", self->mInstnAddress, 10, "remotePeekPokeTest");
        });
}

// ---- broadcasts --------------------------------------------------------------------------

void InsteonDebugDialogController::_SetState(int state)
{
    // Announcing this one key also refreshes the state label and the Read and Write buttons,
    // through the table in DependentKeys.
    SetStored(mCurrentStateIndex, state, "currentStateIndex");
}

// Follows a raw read from "Start" to "End" or "Failed". Data that are not a dictionary are read as
// an empty one, and a state other than these three changes nothing. Both endings go back to idle,
// or the two buttons would stay disabled.
void InsteonDebugDialogController::handleInsteonRawReadState(const CXmlContainer& data)
{
    const CXmlDict& dict = data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
    const CCString& state = dict.GetValue(CCString("State"));
    if (state == CCString("Start")) {
        _SetState(1);
    } else if (state == CCString("End")) {
        _SetState(0);
        // Replaces whatever the field held, including bytes typed for a write. The result can be
        // edited and written back with Write.
        SetStored(mByteStream, ToQString(dict.GetValue(CCString("MemStream"))), "byteStream");
    } else if (state == CCString("Failed")) {
        _SetState(0);
        SetStored(mByteStream, QStringLiteral("-- failed to read --"), "byteStream");
    }
}

void InsteonDebugDialogController::handleInsteonRawWriteState(const CXmlContainer& data)
{
    const CXmlDict& dict = data.IsDict() ? data.GetDict() : CXmlDict::GetEmptyDict();
    // The byte stream stays as it is on both endings, so after a failure the same bytes can be
    // sent again without retyping them.
    const CCString& state = dict.GetValue(CCString("State"));
    if (state == CCString("Start"))
        _SetState(2);
    else if (state == CCString("End") || state == CCString("Failed"))
        _SetState(0);
}

// ---- closing -----------------------------------------------------------------------------

void InsteonDebugDialogController::windowShouldClose()
{
    // The window's own close control takes the same path as the Close button, so linking mode is
    // ended and the fields are saved either way.
    closeHit();
}

void InsteonDebugDialogController::closeHit()
{
    try {
        // A second close request, for example from the button and the window control in turn, ends
        // here and does not save or release again.
        if (IsReleased())
            return;
        // The result is not looked at: a field with an invalid text must not keep the window open,
        // and its last good value is what gets saved.
        commitEditing();
        // Whoever started it, closing the window ends the linking mode,
        // unless it is the mode another window holds now.
        mLinking.StopUnlessHeldElsewhere("SendingStopLinkingMode");
        // Saves the fields for the next opening. The server options are not here because each of
        // them was written when it was changed.
        CPrefClient& prefs = *CAppCore::GetPrefClient();
        prefs.SetPrefBool(CCString("InsteonDefaultTargetRemote"), mTargetRemoteModule, false);
        prefs.SetPrefInteger(CCString("InsteonDefaultDestAddr"), static_cast<long>(mInstnAddress), false);
        prefs.SetPrefInteger(CCString("InsteonDefaultMemAddr"), static_cast<long>(mMemoryAddress), false);
        prefs.SetPrefInteger(CCString("InsteonDefaultPeekCount"), static_cast<long>(mByteCount), false);
        prefs.SetPrefInteger(CCString("InsteonDefaultRawCmd1"), static_cast<long>(mRawCommandByte1), false);
        prefs.SetPrefInteger(CCString("InsteonDefaultRawCmd2"), static_cast<long>(mRawCommandByte2), false);
        prefs.SetPrefString(
            CCString("InsteonDefaultRawExtendedData"), FromQString(mRawExtendedData), false);
    } catch (...) {
        LogCurrentException(CCString("closeHit"));
    }
    // Stands after the try block so that the window closes even when stopping the linking mode or
    // saving throws; in that case the fields not yet written keep their earlier preferences.
    releaseAll();
}

void InsteonDebugDialogController::ReleaseParts()
{
    mLinking.End();
}
