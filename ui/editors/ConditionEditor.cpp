/*
 * Edits one condition element through a panel with three pages: an empty one for always, a script
 * text with compile and run, and a rule editor. Mode and script edits go into the element at once,
 * while the rows stay in the rule model until updateElemFromUI writes them as a list. The
 * functions before the controller read devices and variables from the current database client, at
 * once or on demand, and reach the constructor as snapshots. Script requests answer in callbacks,
 * and mScriptGeneration, raised by a text change, tells whether a reply still fits the text.
 */
#include "ui/editors/ConditionEditor.h"

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/VariableElem.h"
#include "model/events/ConditionElem.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModels.h"
#include "ui/browser/DeviceElem.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/RuleEditorView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr std::uint32_t kScriptTimeoutSec = 20;

// These strings are the binding keys, the names passed to NotifyChanged and the radio buttons'
// object names. The order is always, list, script, and BuildView picks from it by index, so a
// reordering here has to be carried over there.
const char* const kTypeKeys[] = { "condTypeIsAlways", "condTypeIsList", "condTypeIsIfScriptTrue" };

// Copies what the rules need into a plain value, so that a snapshot does not hold on to the
// database's wrapper. pluginEnabled keeps the default of SRuleDevice when the device has no plugin
// ID or there are no plugin models.
SRuleDevice RuleDevice(const CDeviceWrapper& device)
{
    SRuleDevice entry;
    entry.id = device.GID();
    entry.name = ToQString(device.GetName());
    entry.protocolKind = device.GetProtocolKind();
    entry.hasStateValues = device.HasStateValues();
    const CCString& pluginID = device.GetPluginID();
    if (!pluginID.IsEmpty())
        if (CPluginModels* plugins = GetBrowserPluginModels()) {
            // The call fills three flags, but just enabled goes into the entry.
            bool available = false, enabled = false, isInterface = false;
            plugins->GetPluginList().getPluginStatesForUi(pluginID, &available, &enabled, &isInterface);
            entry.pluginEnabled = enabled;
        }
    return entry;
}

// Holds no state and asks for the current client in each call, so it follows a change of client.
class CDatabaseDeviceSource : public IConditionDeviceSource
{
public:
    bool DeviceExists(std::uint64_t id) const override
    {
        CDatabaseClient* client = CDatabaseClient::GetCurrent();
        return client && client->DeviceIDExists(id);
    }
    bool HasStateValues(std::uint64_t id) const override
    {
        // DeviceExists also answers false without a client, so the second GetCurrent is
        // dereferenced just when there is one.
        return DeviceExists(id) && CDatabaseClient::GetCurrent()->GetDeviceByID(id).HasStateValues();
    }
    CXmlVector StateList(std::uint64_t id) const override
    {
        // Needs a current client: callers ask DeviceExists first.
        return CDatabaseClient::GetCurrent()->GetDeviceByID(id).BuildStateList();
    }
    std::optional<SRuleDevice> Device(std::uint64_t id) const override
    {
        // Covers both a missing client and an unknown id, which look the same to the caller.
        if (!DeviceExists(id))
            return std::nullopt;
        return RuleDevice(CDatabaseClient::GetCurrent()->GetDeviceByID(id));
    }
    // Walks the devices in the client's own order, unsorted, until the callback answers false. The
    // result is true after a full walk, an early stop and with no client alike, so it says nothing
    // about how far the walk came.
    bool VisitDevices(const std::function<bool(const SRuleDevice&)>& each) const override
    {
        if (CDatabaseClient* client = CDatabaseClient::GetCurrent()) {
            TCListEnumConst<CDeviceWrapper> devices = client->GetDeviceEnumerator();
            while (const CDeviceWrapper* device = devices.Next())
                if (!each(RuleDevice(*device)))
                    break;
        }
        return true;
    }
};

template <class T> void SortByName(std::vector<T>& items)
{
    // Stable, so names that differ only in case, such as Lamp and lamp, stay in the order the
    // database gave them.
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return NameBefore(a.name, b.name); });
}

} // namespace

// Walks both names in step, and the first pair that differs after folding decides. When one name
// begins the other, the shorter comes first: den and Den 2 agree over the 3 common characters,
// then 3 < 5 puts den first.
bool NameBefore(const QString& a, const QString& b)
{
    // Folding goes down to small letters, which matters for signs between the two alphabets: an
    // underscore (0x5F) sorts before b (0x62), though it would come after B (0x42).
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
    const qsizetype common = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < common; ++i) {
        // Tested before the two are compared, because a character past ASCII can fold to an ASCII
        // letter, as the Kelvin sign does to k. Characters behind the first difference are not
        // looked at.
        const char16_t ca = pa[i].unicode(), cb = pb[i].unicode();
        // Past plain ASCII, Qt's own folding decides.
        if (ca >= 0x80 || cb >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) < 0;
        if (lower(ca) != lower(cb))
            return lower(ca) < lower(cb);
    }
    return a.size() < b.size();
}

namespace {

// Reads whichever client is current when it is called. As a deferred listing that is the moment of
// the call, not the opening of the editor. Without a client the list is empty.
std::vector<SRuleDevice> DevicesFromDatabase()
{
    std::vector<SRuleDevice> devArray;
    if (CDatabaseClient* client = CDatabaseClient::GetCurrent()) {
        TCListEnumConst<CDeviceWrapper> devices = client->GetDeviceEnumerator();
        while (const CDeviceWrapper* device = devices.Next())
            devArray.push_back(RuleDevice(*device));
    }
    SortByName(devArray);
    return devArray;
}

std::vector<SRuleVariable> VariablesFromDatabase()
{
    std::vector<SRuleVariable> varArray;
    if (CDatabaseClient* client = CDatabaseClient::GetCurrent()) {
        TCListEnumConst<CVariableElem> variables = client->GetVariableEnumerator();
        while (const CVariableElem* variable = variables.Next())
            varArray.push_back({ variable->GID(), ToQString(variable->GetName()) });
    }
    SortByName(varArray);
    return varArray;
}

// Looks up a single variable by id, so a name can be had without listing and sorting them all.
std::optional<SRuleVariable> VariableFromDatabase(std::uint64_t id)
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!client || !client->VariableIDExists(id))
        return std::nullopt;
    return SRuleVariable { id, ToQString(client->GetVariableByID(id).GetName()) };
}

// Stops at the first variable beyond count instead of counting them all: with count 50 and 1000
// variables it reads 51. With exactly count variables it reads them all and answers false.
bool MoreVariablesInDatabaseThan(std::size_t count)
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!client)
        return false;
    std::size_t seen = 0;
    TCListEnumConst<CVariableElem> variables = client->GetVariableEnumerator();
    while (variables.Next())
        if (++seen > count)
            return true;
    return false;
}

} // namespace

// Stores the listing functions without calling them, so opening reads no devices or variables
// here. Without a client both stay unset, and the constructor then takes its last branch with two
// empty arrays.
SConditionSnapshots ConditionSnapshotsListingDevicesLater()
{
    SConditionSnapshots snapshots;
    if (!CDatabaseClient::GetCurrent())
        return snapshots;
    snapshots.variablesLater = { VariablesFromDatabase, VariableFromDatabase, MoreVariablesInDatabaseThan };
    snapshots.listDevices = DevicesFromDatabase;
    return snapshots;
}

// Lists and sorts both arrays before it returns, and leaves the functions unset, which sends the
// constructor to its last branch.
SConditionSnapshots ConditionSnapshotsFromDatabase()
{
    SConditionSnapshots snapshots;
    if (!CDatabaseClient::GetCurrent())
        return snapshots;
    snapshots.varArray = VariablesFromDatabase();
    snapshots.devArray = DevicesFromDatabase();
    return snapshots;
}

const IConditionDeviceSource& DatabaseDeviceSource()
{
    // One instance, made at the first call and kept until the program ends, so callers may hold
    // the reference. It has no state, so sharing it between controllers mixes nothing.
    static const CDatabaseDeviceSource source;
    return source;
}

// The order of the steps counts: the model is built on the rules, the keys must exist before
// BuildView binds widgets to them, and the rows go in once the view is there. The opened rows are
// copied last, as the baseline for rowsEdited.
ConditionController::ConditionController(CConditionElem* condition, QWidget* parentWindow, QWidget* tabItem,
    SConditionSnapshots snapshots, const IConditionDeviceSource& devices)
    : mElem(condition)
    , mParentWindow(parentWindow)
{
    // Three ways in: variables on demand, devices alone on demand, or both as ready arrays.
    if (snapshots.variablesLater.list) {
        std::function<std::vector<SRuleDevice>()> listDevices = std::move(snapshots.listDevices);
        // The branch for later variables takes its devices as a function too. A ready array is
        // therefore moved into a closure, which returns a copy at each call.
        if (!listDevices)
            listDevices = [devArray = std::move(snapshots.devArray)] { return devArray; };
        mRules = std::make_unique<ConditionRules>(
            std::move(snapshots.variablesLater), std::move(listDevices), devices);
    } else if (snapshots.listDevices)
        mRules = std::make_unique<ConditionRules>(
            std::move(snapshots.varArray), std::move(snapshots.listDevices), devices);
    else
        mRules
            = std::make_unique<ConditionRules>(std::move(snapshots.varArray), std::move(snapshots.devArray), devices);
    // As a member mRules is declared before mRuleModel, so it is destroyed after the model that
    // was built on it.
    mRuleModel = std::make_unique<CRuleEditorModel>(*mRules);
    mRuleModel->SetCanRemoveAllRows(false);
    // For the other types the text starts empty, so a first switch to the script mode shows an
    // empty editor.
    if (mElem && mElem->GetType(false) == CConditionElem::kType_Script)
        mScriptEmbeddedStr = ToQString(mElem->ScriptSource());

    DefineKey(kTypeKeys[0], [this] { return condTypeIsAlways(); }, [this](const QVariant& v) { setCondTypeIsAlways(v.toBool()); });
    DefineKey(kTypeKeys[1], [this] { return condTypeIsList(); }, [this](const QVariant& v) { setCondTypeIsList(v.toBool()); });
    DefineKey(kTypeKeys[2], [this] { return condTypeIsIfScriptTrue(); },
        [this](const QVariant& v) { setCondTypeIsIfScriptTrue(v.toBool()); });
    DefineKey("scriptEmbeddedStr", [this] { return mScriptEmbeddedStr; },
        [this](const QVariant& v) { setScriptEmbeddedStr(v.toString()); });
    // These three have no setter: they change through the compile and run code, and widgets can
    // just show them.
    DefineKey("scriptCompileRunErrorStr", [this] { return mScriptCompileRunErrorStr; });
    DefineKey("scriptRunResultStr", [this] { return mScriptRunResultStr; });
    DefineKey("needToCompileEmbedded", [this] { return mNeedToCompileEmbedded; });

    BuildView(tabItem);
    if (mElem)
        mRules->InsertRows(*mRuleModel, *mElem, 0, -1);
    mRuleEditorView->Reload();
    // Copies type, parent, criteria and values, since the model's own rows change under the user's
    // edits.
    for (int row = 0; row < mRuleModel->NumberOfRows(); ++row)
        mOpenedRows.push_back({ mRuleModel->RowType(row), mRuleModel->ParentRow(row),
            mRuleModel->Criteria(row), mRuleModel->DisplayValues(row) });
    // From here on rowsChanged counts as an edit and turns the condition into a rule list. Set
    // earlier, opening the editor could change the type of an always or script condition.
    mFinishedLoadingElem = true;
    ShowMode();
    // A condition with a script is compiled as the editor opens.
    scriptCompileEmbeddedHit(false);
}

// mConditionView is a QPointer, so it is already null when the tab widget was deleted first and
// took the view along.
ConditionController::~ConditionController()
{
    // The view holds the model's notification; it goes first.
    DeleteOnceDelivered(mConditionView);
}

// Adds the pages in the order empty, script, rules. ShowMode selects them by these indexes, 0 to
// 2, so a page put in between shifts its numbers.
void ConditionController::BuildView(QWidget* tabItem)
{
    // Without a tab widget the panel has no parent, and the destructor is then what disposes of
    // it.
    mConditionView = new QWidget(tabItem);
    mConditionView->setObjectName(QStringLiteral("ConditionPanel"));
    auto* layout = new QVBoxLayout(mConditionView);

    auto* modes = new QButtonGroup(mConditionView);
    const std::pair<const char*, QString> switches[] = { { kTypeKeys[0], QStringLiteral("Always") },
        { kTypeKeys[2], QStringLiteral("If script returns true") },
        { kTypeKeys[1], QStringLiteral("If the rules below are met") } };
    auto* switchRow = new QHBoxLayout();
    for (const auto& [key, title] : switches) {
        auto* radio = new QRadioButton(title, mConditionView);
        radio->setObjectName(QString::fromLatin1(key));
        modes->addButton(radio);
        Bindings().BindCheck(radio, Key(key));
        switchRow->addWidget(radio);
    }
    switchRow->addStretch(1);
    layout->addLayout(switchRow);

    mModePages = new QStackedWidget(mConditionView);
    mModePages->addWidget(new QWidget(mModePages));

    auto* scriptPage = new QWidget(mModePages);
    auto* scriptLayout = new QVBoxLayout(scriptPage);
    scriptLayout->setContentsMargins(0, 0, 0, 0);
    mScriptTextView = new QPlainTextEdit(scriptPage);
    mScriptTextView->setObjectName(QStringLiteral("scriptEmbeddedTextView"));
    mScriptTextView->setAccessibleName(QStringLiteral("Condition script"));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the text.
    mScriptTextView->setTabChangesFocus(true);
    // Filled before textChanged is connected, so the opening text does not count as typing.
    mScriptTextView->setPlainText(mScriptEmbeddedStr);
    // The comparison ends the loop between text view and key: when setScriptEmbeddedStr fills the
    // view, this runs again, finds the same text and does nothing.
    QObject::connect(mScriptTextView, &QPlainTextEdit::textChanged, this, [this] {
        if (mScriptTextView->toPlainText() != mScriptEmbeddedStr)
            setScriptEmbeddedStr(mScriptTextView->toPlainText());
    });
    scriptLayout->addWidget(mScriptTextView, 1);
    auto* buttons = new QHBoxLayout();
    auto* compile = new QPushButton(QStringLiteral("Compile"), scriptPage);
    compile->setObjectName(QStringLiteral("compileButton"));
    auto* run = new QPushButton(QStringLiteral("Run"), scriptPage);
    run->setObjectName(QStringLiteral("runButton"));
    QObject::connect(compile, &QPushButton::clicked, this, [this] { scriptCompileEmbeddedHit(true); });
    QObject::connect(run, &QPushButton::clicked, this, [this] { scriptRunHit(); });
    auto* errorLine = new QLabel(scriptPage);
    errorLine->setObjectName(QStringLiteral("scriptErrorLine"));
    // The message comes from the server and often quotes script; as plain text, an angle bracket
    // in it is shown and not read as markup.
    errorLine->setTextFormat(Qt::PlainText);
    errorLine->setWordWrap(true);
    errorLine->setAccessibleName(QStringLiteral("Script error"));
    QPalette errorPalette = errorLine->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    errorLine->setPalette(errorPalette);
    Bindings().BindText(errorLine, Key("scriptCompileRunErrorStr"));
    auto* resultLine = new QLabel(scriptPage);
    resultLine->setObjectName(QStringLiteral("scriptResultLine"));
    resultLine->setTextFormat(Qt::PlainText);
    resultLine->setAccessibleName(QStringLiteral("Script result"));
    Bindings().BindText(resultLine, Key("scriptRunResultStr"));
    buttons->addWidget(compile);
    buttons->addWidget(run);
    buttons->addWidget(resultLine, 1);
    scriptLayout->addLayout(buttons);
    scriptLayout->addWidget(errorLine);
    mModePages->addWidget(scriptPage);

    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(QStringLiteral("Rules"));
    // setWidget hands the view to the scroll area, which sits in the panel, so the plain pointer
    // is valid as long as the panel is.
    mRuleEditorView = new CRuleEditorView(*mRuleModel);
    mRuleEditorView->setObjectName(QStringLiteral("ruleEditor"));
    scroll->setWidget(mRuleEditorView);
    QObject::connect(mRuleEditorView, &CRuleEditorView::rowsChanged, this, [this] {
        // Inserting the rows at opening is no edit.
        if (mFinishedLoadingElem)
            setCondTypeIsList(true);
    });
    auto* rulesPage = new QWidget(mModePages);
    auto* rulesLayout = new QVBoxLayout(rulesPage);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    auto* dumpRow = new QHBoxLayout();
    auto* dump = new QPushButton(QStringLiteral("Write Rules to Event Log"), rulesPage);
    dump->setObjectName(QStringLiteral("dumpRulesButton"));
    dump->setAccessibleName(QStringLiteral("Write rules to event log"));
    QObject::connect(dump, &QPushButton::clicked, this, [this] { dumpRulesToEventLog(); });
    dumpRow->addStretch(1);
    dumpRow->addWidget(dump);
    // Above the rules, so that the keyboard meets it before rules made later.
    rulesLayout->addLayout(dumpRow);
    rulesLayout->addWidget(scroll, 1);
    mModePages->addWidget(rulesPage);
    layout->addWidget(mModePages, 1);

    // A layout the tab already has is kept and the panel is appended to it. Without a tab the
    // owner places conditionView itself.
    if (tabItem) {
        if (!tabItem->layout()) {
            auto* tabLayout = new QVBoxLayout(tabItem);
            tabLayout->setContentsMargins(0, 0, 0, 0);
        }
        tabItem->layout()->addWidget(mConditionView);
    }
}

// Without an element both tests are false and the empty page shows.
void ConditionController::ShowMode()
{
    if (mModePages)
        mModePages->setCurrentIndex(condTypeIsIfScriptTrue() ? 1 : condTypeIsList() ? 2 : 0);
}

// ---- the mode switches ---------------------------------------------------------------------------

bool ConditionController::condTypeIsAlways() const
{
    return mElem && mElem->GetType(false) == CConditionElem::kType_Always;
}

// Covers whatever type is neither always nor script, so with an element exactly one of the three
// switches is on, and without one none is.
bool ConditionController::condTypeIsList() const
{
    // A single rule as the whole condition shows as the rows it is; an edit
    // of them makes it a list.
    return mElem && !condTypeIsAlways() && !condTypeIsIfScriptTrue();
}

bool ConditionController::condTypeIsIfScriptTrue() const
{
    return mElem && mElem->GetType(false) == CConditionElem::kType_Script;
}

// The one place where the mode changes. It compares the stored type, not the switches: for a
// single rule the list switch is already on, yet setCondTypeIsList(true) still gets through and
// makes it a real rule list. A repeated call with the same type returns at once, so typing and row
// edits may call it freely.
void ConditionController::SetType(int type)
{
    if (!mElem || mElem->GetType(false) == type)
        return;
    mElem->SetType(type);
    // The script lives in the text until the condition is a script again.
    if (type == CConditionElem::kType_Script)
        mElem->SetScriptSource(FromQString(mScriptEmbeddedStr));
    // All three keys are announced, since turning one on turns another off.
    NotifyChanged({ kTypeKeys[0], kTypeKeys[1], kTypeKeys[2] });
    ShowMode();
}

// A switch going off is ignored here and in the two setters below; the one going on makes the
// change, so the condition is never left without a mode.
void ConditionController::setCondTypeIsAlways(bool on)
{
    if (on)
        SetType(CConditionElem::kType_Always);
}

void ConditionController::setCondTypeIsList(bool on)
{
    if (on)
        SetType(CConditionElem::kType_RuleList);
}

void ConditionController::setCondTypeIsIfScriptTrue(bool on)
{
    if (on)
        SetType(CConditionElem::kType_Script);
}

// ---- the script ---------------------------------------------------------------------------------------

void ConditionController::setScriptEmbeddedStr(const QString& text)
{
    if (!mElem || text == mScriptEmbeddedStr)
        return;
    // Stored before the text view is filled, because the textChanged handler compares the view
    // with this member.
    mScriptEmbeddedStr = text;
    mElem->SetScriptSource(FromQString(text));
    if (mScriptTextView && mScriptTextView->toPlainText() != text)
        mScriptTextView->setPlainText(text);
    NotifyChanged("scriptEmbeddedStr");
    textDidChange();
}

void ConditionController::textDidChange()
{
    // Replies to requests already sent are now stale: a compile sent at generation 4 is dropped
    // once typing has made it 5. The number is only compared for equality, so wrapping round does
    // no harm.
    ++mScriptGeneration;
    setCondTypeIsIfScriptTrue(true);
    // Announced at the first change after a good compile, not at each key press.
    if (!mNeedToCompileEmbedded) {
        mNeedToCompileEmbedded = true;
        NotifyChanged("needToCompileEmbedded");
    }
}

void ConditionController::SetErrorStr(const QString& text)
{
    if (text != mScriptCompileRunErrorStr) {
        mScriptCompileRunErrorStr = text;
        NotifyChanged("scriptCompileRunErrorStr");
    }
}

// Steps through the text one character at a time, two units for a surrogate pair. For an a, an
// emoji and a b (4 units), 2 characters give 3, 3 give 4, the end of the text, and 4 give -1. A
// count far too large stops at the end of the text.
int ConditionController::CharacterToUtf16(const QString& text, long long characters)
{
    if (characters < 0)
        return -1;
    int units = 0;
    for (long long counted = 0; counted < characters; ++counted) {
        if (units >= text.size())
            return -1;
        // A high surrogate as the last unit counts as one, so the position never passes the end.
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    }
    return units;
}

// The positions refer to the text that was sent. They fit mScriptEmbeddedStr because both callers
// have compared the generation first.
void ConditionController::HandleCompileRunError(const CXmlDict& reply)
{
    SetErrorStr(ToQString(reply.GetValue(CCString("ErrorStr"))));
    // Cleared first, so an error without a usable range does not keep the range of the one before.
    mErrorStart = mErrorEnd = -1;
    const long long start = reply.Get("ErrorStartPos").GetLong();
    const long long end = reply.Get("ErrorEndPos").GetLong();
    // Two zeros mean no range, while 0 to 5 is a valid one covering the first five characters. A
    // range that ends before it starts is dropped.
    if ((start > 0 || end > 0) && end >= start) {
        const int from = CharacterToUtf16(mScriptEmbeddedStr, start);
        const int to = CharacterToUtf16(mScriptEmbeddedStr, end);
        if (from >= 0 && to >= 0) {
            mErrorStart = from;
            mErrorEnd = to;
            if (mScriptTextView) {
                QTextCursor cursor(mScriptTextView->document());
                // The first call sets the anchor and the second extends from it, which selects the
                // range. In the text of an a, an emoji and a b, characters 2 to 3 become units 3
                // to 4, just the b.
                cursor.setPosition(from);
                cursor.setPosition(to, QTextCursor::KeepAnchor);
                mScriptTextView->setTextCursor(cursor);
                mScriptTextView->ensureCursorVisible();
            }
        }
    }
}

void ConditionController::scriptCompileEmbeddedHit(bool fromUser)
{
    Compile(fromUser, false);
}

void ConditionController::Compile(bool fromUser, bool runAfter)
{
    if (!mElem)
        return;
    // Has to come before the text and the generation are read, so that an edit it still commits is
    // part of the request.
    commitEditing();
    // An empty script sends nothing: it counts as compiled and an old error goes away.
    // scriptRunHit handles the empty text itself.
    if (mScriptEmbeddedStr.isEmpty()) {
        mNeedToCompileEmbedded = false;
        NotifyChanged("needToCompileEmbedded");
        SetErrorStr(QString());
        if (fromUser && mScriptTextView)
            mScriptTextView->setFocus();
        return;
    }
    CXmlDict payload(CCString("Data"));
    payload["Type"].SetLong(kConditionScriptType);
    payload["Source"].SetString(FromQString(mScriptEmbeddedStr));
    payload["ReturnAttributedSource"].SetBool(true);
    const unsigned generation = mScriptGeneration;
    QPointer<ConditionController> self(this);
    try {
        // The run travels with this request only: a compile that fails, goes
        // stale or times out runs nothing, and no later compile runs at all.
        CAppCore::SendRequestAsync(CCString("CompileScriptSource"), CXmlContainer(payload), kScriptTimeoutSec,
            [self, generation, fromUser, runAfter](const CXmlContainer& reply, const CCError* error) {
                // The controller may be gone when the reply comes, so the pointer is tested before
                // the generation is read through it.
                if (!self || generation != self->mScriptGeneration)
                    return;
                // A failed request says nothing about the script, so the compile flag and the
                // error line stay as they were.
                if (error) {
                    LogCaughtException(CCString("scriptCompileEmbeddedHit"), *error);
                    return;
                }
                // Takes the place of a reply that is no dictionary. data may refer to it, so it is
                // a named object that lives to the end of the callback.
                const CXmlDict empty{ CCString("Data") };
                const CXmlDict& data = reply.IsDict() ? reply.GetDict() : empty;
                // A formatted source comes as an archive this client does not
                // read; the text stays as the user wrote it.
                if (data.GetValue(CCString("ErrorStr")).IsEmpty()) {
                    self->mNeedToCompileEmbedded = false;
                    self->SetErrorStr(QString());
                    self->mErrorStart = self->mErrorEnd = -1;
                } else {
                    // Keeps scriptRunHit from running a script that does not compile: the next
                    // click on Run compiles again.
                    self->mNeedToCompileEmbedded = true;
                    self->HandleCompileRunError(data);
                }
                self->NotifyChanged("needToCompileEmbedded");
                if (fromUser && self->mScriptTextView)
                    self->mScriptTextView->setFocus();
                if (runAfter && !self->mNeedToCompileEmbedded)
                    self->Run();
            });
    } catch (const CCError& error) {
        // Logged just like an error given to the callback; the compile state is unchanged.
        LogCaughtException(CCString("scriptCompileEmbeddedHit"), error);
    }
}

void ConditionController::scriptRunHit()
{
    if (!mElem)
        return;
    if (mScriptEmbeddedStr.isEmpty()) {
        SetErrorStr(QStringLiteral("Script is empty - will always result in false"));
        return;
    }
    // The flag starts out true, so a click on Run before the opening compile has answered compiles
    // once more, then runs.
    if (mNeedToCompileEmbedded) {
        Compile(true, true);
        return;
    }
    Run();
}

// Expects a text that is not empty and has compiled; scriptRunHit and the compile reply both check
// this before they call.
void ConditionController::Run()
{
    CXmlDict payload(CCString("Data"));
    payload["Type"].SetLong(kConditionScriptType);
    payload["Source"].SetString(FromQString(mScriptEmbeddedStr));
    payload["ReturnAttributedSource"].SetBool(false);
    payload["WaitForResult"].SetBool(true);
    const unsigned generation = mScriptGeneration;
    QPointer<ConditionController> self(this);
    try {
        CAppCore::SendRequestAsync(CCString("ExecuteScriptSource"), CXmlContainer(payload), kScriptTimeoutSec,
            [self, generation](const CXmlContainer& reply, const CCError* error) {
                if (!self || generation != self->mScriptGeneration)
                    return;
                if (error) {
                    LogCaughtException(CCString("scriptRunHit"), *error);
                    return;
                }
                const CXmlDict empty{ CCString("Data") };
                const CXmlDict& data = reply.IsDict() ? reply.GetDict() : empty;
                // Stays empty when the run fails or gives no Boolean, which clears the answer of
                // an earlier run from the result line.
                QString result;
                if (!data.GetValue(CCString("ErrorStr")).IsEmpty()) {
                    self->HandleCompileRunError(data);
                } else if (const CXmlContainer* answer = data.Find(CCString("BooleanReturn"));
                           answer && answer->IsBool()) {
                    // False is an answer like true; only no Boolean is invalid.
                    self->SetErrorStr(QString());
                    result = answer->GetBool() ? QStringLiteral("Script returned true")
                                               : QStringLiteral("Script returned false");
                } else {
                    self->SetErrorStr(QStringLiteral("Script did not return a valid Boolean value"));
                }
                if (result != self->mScriptRunResultStr) {
                    self->mScriptRunResultStr = result;
                    self->NotifyChanged("scriptRunResultStr");
                }
            });
    } catch (const CCError& error) {
        LogCaughtException(CCString("scriptRunHit"), error);
    }
}

// ---- rows -----------------------------------------------------------------------------------------------

bool ConditionController::updateElemFromUI(QString* error)
{
    if (!mElem || mElem->GetType(false) != CConditionElem::kType_RuleList)
        return true;
    // The list is written from the compound row at the top; without one the element stays as it
    // is.
    if (mRuleModel->NumberOfRows() == 0 || mRuleModel->RowType(0) != CRuleEditorModel::kCompoundRow)
        return true;
    // Filled apart from the element, which receives it just when all of it could be written.
    CConditionList list;
    if (!mRules->WriteList(*mRuleModel, 0, list, error))
        return false;
    mElem->SetConditionList(list);
    return true;
}

// Compares contents, not a record of edits, so a change the user has put back counts as none. Mode
// and script changes are already in the element and are not looked for here.
bool ConditionController::rowsEdited() const
{
    // Rows are only written as a rule list.
    if (!mElem || mElem->GetType(false) != CConditionElem::kType_RuleList)
        return false;
    const CRuleEditorModel& rows = *mRuleModel;
    // Equal counts also keep the index into mOpenedRows in range in the loop below.
    if (rows.NumberOfRows() != static_cast<int>(mOpenedRows.size()))
        return true;
    const auto sameValue = [](const CRuleValue& a, const CRuleValue& b) {
        return a.kind == b.kind && a.text == b.text && a.seconds == b.seconds && a.month == b.month
            && a.day == b.day && a.selectedTag == b.selectedTag;
    };
    for (int row = 0; row < rows.NumberOfRows(); ++row) {
        const SOpenedRow& opened = mOpenedRows[static_cast<std::size_t>(row)];
        const std::vector<CRuleValue>& values = rows.DisplayValues(row);
        // The sizes are compared before std::equal, which reads as many opened values as the row
        // has now.
        if (rows.RowType(row) != opened.type || rows.ParentRow(row) != opened.parent
            || rows.Criteria(row) != opened.criteria || values.size() != opened.values.size()
            || !std::equal(values.begin(), values.end(), opened.values.begin(), sameValue))
            return true;
    }
    return false;
}

// Takes the rows from the model, not the element, so edits not yet written appear in the log too.
void ConditionController::dumpRulesToEventLog()
{
    LogMessageF("\n");
    for (const QString& line : mRules->DumpLines(*mRuleModel))
        LogMessage(FromQString(line));
    LogMessageF("\n");
}
