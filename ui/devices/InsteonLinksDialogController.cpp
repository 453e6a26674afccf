#include "ui/devices/InsteonLinksDialogController.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"
#include "model/elements/InsteonLinks.h"
#include "model/elements/InsteonLinksUtils.h"
#include "platform/StringBridge.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/InsteonGroupPopUp.h"
#include "ui/devices/InsteonLinkTableModel.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const char kPowerLinc[] = "PowerLinc Interface";

std::vector<CInsteonLinkTableModel::SColumn> PaneColumns(bool targetControls)
{
    return { { targetControls ? QStringLiteral("Responder") : QStringLiteral("Controller"), "DeviceNameUI" },
        { QStringLiteral("Address"), "AddressStrUI" }, { QStringLiteral("Group"), "GroupNumUI", true },
        { QStringLiteral("Data 1"), "Data1FormattedUI" }, { QStringLiteral("Data 2"), "Data2FormattedUI" },
        { QStringLiteral("Data 3"), "Data3FormattedUI" }, { QStringLiteral("Status"), "StatusStr" } };
}

QTableView* MakeTable(QWidget* parent, CInsteonLinkTableModel* model, const char* name)
{
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    view->sortByColumn(0, Qt::AscendingOrder);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->resizeSection(0, 180);
    return view;
}

QStringList RampTexts(std::uint64_t flags)
{
    QStringList texts;
    for (int index = 0; index < 32; ++index)
        texts << ToQString(InsteonRampRateStr(index, flags, true));
    return texts;
}

class CLinksOpeners : public IInsteonWindowOpeners
{
public:
    CLinksOpeners() { mPrevious = SetInsteonWindowOpeners(this); }
    ~CLinksOpeners() override { SetInsteonWindowOpeners(mPrevious); }
    void runLinksDialogModal(
        CDatabaseClientBase*, const CCString& deviceName, int controllerGroup, std::int64_t linkId) override
    {
        InsteonLinksDialogController::runDialogModalFor(deviceName, controllerGroup, linkId);
    }
    void showLinksWindow(
        CDatabaseClientBase*, const CCString& deviceName, int controllerGroup, std::int64_t linkId) override
    {
        InsteonLinksDialogController::showWindowFor(deviceName, controllerGroup, linkId);
    }
    void showDebugWindow() override
    {
        if (mPrevious)
            mPrevious->showDebugWindow();
    }

private:
    IInsteonWindowOpeners* mPrevious = nullptr;
};

} // namespace

std::unique_ptr<IInsteonWindowOpeners> InstallInsteonLinksWindow()
{
    return std::make_unique<CLinksOpeners>();
}

// ---- opening ---------------------------------------------------------------------------------

const CCString& InsteonLinksDialogController::WindowName()
{
    static const CCString name(kInsteonLinksWindowName);
    return name;
}

InsteonLinksDialogController* InsteonLinksDialogController::getActiveController()
{
    return FindAndShowWindowOf<InsteonLinksDialogController>(WindowName(), CCString(kMainWindowKey));
}

bool InsteonLinksDialogController::showWindowFor(
    const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    try {
        if (InsteonLinksDialogController* open = getActiveController()) {
            if (deviceName.IsEmpty())
                return true;
            if (deviceName == open->mTargetName && controllerGroup == open->mGroup) {
                if (linkId > 0)
                    open->_selectLinkWithID(linkId);
                return true;
            }
            open->setTarget(deviceName, controllerGroup, linkId);
            return true;
        }
        auto* editor = new InsteonLinksDialogController(deviceName, controllerGroup, linkId, false);
        editor->SetSelfOwned();
        editor->showWindow();
    } catch (...) {
        LogCurrentException(CCString("showWindowFor"));
    }
    return true;
}

bool InsteonLinksDialogController::runDialogModalFor(
    const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    try {
        // The open editor goes first; its unsaved changes are saved only
        // when the user says so.
        if (InsteonLinksDialogController* open = getActiveController()) {
            if (open->HasUnsavedEdits() && !RunOkCancelAlertForKey(CCString("WarnSaveLinkChanges"), open->window()))
                open->cancelHit();
            else
                open->closeHit();
        }
        InsteonLinksDialogController editor(deviceName, controllerGroup, linkId, true);
        const bool closed = editor.runModal();
        editor.releaseAll();
        return closed;
    } catch (...) {
        LogCurrentException(CCString("runDialogModalFor"));
    }
    return false;
}

InsteonLinksDialogController::InsteonLinksDialogController(
    const CCString& deviceName, int controllerGroup, std::int64_t linkId, bool isModal)
    : mTargetName(deviceName)
    , mGroup(controllerGroup)
    , mSelectLinkID(linkId)
    , mModal(isModal)
    , mShowDebug(QApplication::keyboardModifiers() & Qt::AltModifier)
{
    mControllerPane = new CInsteonLinkTableModel(PaneColumns(true), this);
    mResponderPane = new CInsteonLinkTableModel(PaneColumns(false), this);
    // Asked first, before the pop-ups and the window are built: the server
    // answers meanwhile. The answer is taken on the main loop, after the
    // window is ready.
    if (!mTargetName.IsEmpty())
        _RequestLinks();
    _FillTargets();
    if (mTargetName.IsEmpty() && !mTargetNames.empty()) {
        mTargetName = mTargetNames.front();
        _RequestLinks();
    }
    _BuildWindow();
    RegisterWindowController(WindowName(), CCString(kMainWindowKey), this);
    BindToConnection();
    _ShowTarget();
}

InsteonLinksDialogController::~InsteonLinksDialogController() = default;

void InsteonLinksDialogController::ReleaseParts()
{
    ++mReadTicket; // an answer on its way finds nobody
    mClosing = true; // a sheet ended now closes nothing more
    _EndSheet(nullptr, 1);
}

// ---- the sheets ------------------------------------------------------------------------------

void InsteonLinksDialogController::_ShowSheet(ESheet kind, const QString& text)
{
    if (!window())
        return;
    if (mAttachedSheet) {
        // One sheet at a time; the same one takes the new text.
        if (mAttachedKind == kind)
            if (auto* label = mAttachedSheet->findChild<QLabel*>(QStringLiteral("sheetText")))
                label->setText(text);
        return;
    }
    auto* sheet = new QDialog(window());
    sheet->setObjectName(kind == ESheet::Busy ? QStringLiteral("busySyncingWindow")
            : kind == ESheet::Linking         ? QStringLiteral("manualLinkingWindow")
                                              : QStringLiteral("manualUnlinkingWindow"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(sheet);
    auto* label = new QLabel(text, sheet);
    label->setObjectName(QStringLiteral("sheetText"));
    label->setTextFormat(Qt::PlainText); // a device name from the server
    label->setWordWrap(true);
    label->setMinimumWidth(360);
    column->addWidget(label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* button = new QPushButton(kind == ESheet::Busy ? QStringLiteral("Close Window")
            : kind == ESheet::Linking                   ? QStringLiteral("Stop Linking")
                                                        : QStringLiteral("Stop Unlinking"),
        sheet);
    button->setObjectName(QStringLiteral("sheetButton"));
    button->setDefault(true);
    buttons->addWidget(button);
    column->addLayout(buttons);
    // The busy sheet's button closes the window, its edits saved; the
    // linking sheets' stop the server's mode.
    connect(button, &QPushButton::clicked, sheet, [sheet] { sheet->done(0); });
    mAttachedSheet = sheet;
    mAttachedKind = kind;
    QPointer<InsteonLinksDialogController> self(this);
    GetAlertService().BeginDialogSheet(*sheet, window(), [self, sheet, kind](int code) {
        if (!self)
            return;
        if (self->mAttachedSheet == sheet)
            self->mAttachedSheet = nullptr;
        sheet->deleteLater();
        if (code != 0 || self->IsReleased() || self->mClosing)
            return;
        if (kind == ESheet::Busy)
            self->closeHit();
        else
            self->stopManualLinkingMode();
    });
}

void InsteonLinksDialogController::_EndSheet(const ESheet* kind, int code)
{
    if (!mAttachedSheet || (kind && *kind != mAttachedKind))
        return;
    QDialog* sheet = mAttachedSheet;
    mAttachedSheet = nullptr;
    sheet->done(code);
}

void InsteonLinksDialogController::_FillTargets()
{
    // Thousands of devices: sorted by reference, each name copied once.
    std::vector<const CCString*> names;
    if (gTheApp)
        for (const DeviceElem* device : gTheApp->devices().elemArray())
            if (device->attrs().isInsteon)
                names.push_back(&device->name());
    std::sort(names.begin(), names.end(), [](const CCString* a, const CCString* b) { return *a < *b; });
    mPartnerNames.clear();
    mPartnerNames.reserve(names.size());
    for (const CCString* name : names)
        mPartnerNames.push_back(*name);
    mTargetNames.clear();
    mTargetNames.reserve(names.size() + 1);
    mTargetNames = mPartnerNames;
    // The interface's own table follows the devices.
    mTargetNames.push_back(CCString(kPowerLinc));
}

bool InsteonLinksDialogController::targetIsPowerLinc() const
{
    return mTargetName == kPowerLinc;
}

SInstnLinkContext InsteonLinksDialogController::_Context() const
{
    return { mTargetName, mShowDebug };
}

// ---- the window ------------------------------------------------------------------------------

void InsteonLinksDialogController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("InsteonLinksDialog"));
    window->resize(920, 820);
    auto* column = new QVBoxLayout(window);

    auto* targetRow = new QHBoxLayout;
    mTargetPopUp = new QComboBox(window);
    mTargetPopUp->setObjectName(QStringLiteral("targetDevicePopup"));
    mTargetPopUp->setAccessibleName(QStringLiteral("Device"));
    // Thousands of devices: filled at once, and not measured item by item
    // for the window's layout.
    QStringList targets;
    targets.reserve(static_cast<int>(mTargetNames.size()));
    for (const CCString& name : mTargetNames)
        targets << ToQString(name);
    mTargetPopUp->setModel(new QStringListModel(targets, mTargetPopUp));
    mTargetPopUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mTargetPopUp->setMinimumContentsLength(28);
    auto* previous = new QPushButton(QStringLiteral("<"), window);
    previous->setAccessibleName(QStringLiteral("Previous device"));
    auto* next = new QPushButton(QStringLiteral(">"), window);
    next->setAccessibleName(QStringLiteral("Next device"));
    mGroupPopUp = new QComboBox(window);
    mGroupPopUp->setObjectName(QStringLiteral("controllerGroupNumPopup"));
    mGroupPopUp->setAccessibleName(QStringLiteral("Group"));
    targetRow->addWidget(new QLabel(QStringLiteral("Device:"), window));
    targetRow->addWidget(mTargetPopUp, 1);
    targetRow->addWidget(previous);
    targetRow->addWidget(next);
    targetRow->addWidget(new QLabel(QStringLiteral("Group:"), window));
    targetRow->addWidget(mGroupPopUp);
    column->addLayout(targetRow);

    auto* split = new QSplitter(Qt::Vertical, window);
    auto* top = new QWidget(split);
    auto* topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->addWidget(new QLabel(QStringLiteral("Links in which this device is the controller:"), top));
    mControllerView = MakeTable(top, mControllerPane, "controllerLinks");
    topColumn->addWidget(mControllerView);
    auto* bottom = new QWidget(split);
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->addWidget(new QLabel(QStringLiteral("Links in which this device responds:"), bottom));
    mResponderView = MakeTable(bottom, mResponderPane, "responderLinks");
    mResponderView->sortByColumn(2, Qt::AscendingOrder); // by group
    bottomColumn->addWidget(mResponderView);
    split->setSizes({ 340, 160 });
    column->addWidget(split, 1);

    auto* linkButtons = new QHBoxLayout;
    auto* newResponder = new QPushButton(QStringLiteral("New Responder Link"), window);
    auto* newController = new QPushButton(QStringLiteral("New Controller Link"), window);
    mDeleteButton = new QPushButton(QStringLiteral("Delete"), window);
    mDeleteButton->setObjectName(QStringLiteral("deleteLinkButton"));
    mUndeleteButton = new QPushButton(QStringLiteral("Undelete"), window);
    mUndeleteButton->setObjectName(QStringLiteral("undeleteLinkButton"));
    for (QPushButton* button : { newResponder, newController, mDeleteButton, mUndeleteButton })
        linkButtons->addWidget(button);
    linkButtons->addStretch();
    column->addLayout(linkButtons);

    mLinkFields = new QWidget(window);
    auto* form = new QFormLayout(mLinkFields);
    mStatusLabel = new QLabel(mLinkFields);
    mStatusLabel->setTextFormat(Qt::PlainText);
    mStatusLabel->setWordWrap(true);
    form->addRow(QStringLiteral("Status:"), mStatusLabel);
    mPartnerPopUp = new QComboBox(mLinkFields);
    mPartnerPopUp->setObjectName(QStringLiteral("partnerPopup"));
    // The partners are the targets before the interface, converted once.
    QStringList partners { QStringLiteral("- no device -") };
    partners.reserve(static_cast<int>(mPartnerNames.size()) + 1);
    for (int i = 0; i < static_cast<int>(mPartnerNames.size()); ++i)
        partners << targets[i];
    mPartnerPopUp->setModel(new QStringListModel(partners, mPartnerPopUp));
    mPartnerPopUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mPartnerPopUp->setMinimumContentsLength(28);
    form->addRow(QStringLiteral("Linked device:"), mPartnerPopUp);
    // The group: a number, a pop-up of the controller's groups, or fixed.
    auto* groupRow = new QHBoxLayout;
    mGroupField = new QSpinBox(mLinkFields);
    mGroupField->setObjectName(QStringLiteral("groupNum"));
    mGroupField->setAccessibleName(QStringLiteral("Group number"));
    mGroupField->setRange(0, 255);
    mGroupsPopUp = new QComboBox(mLinkFields);
    mGroupsPopUp->setObjectName(QStringLiteral("groupsPopup"));
    mGroupsPopUp->setAccessibleName(QStringLiteral("Group"));
    mStaticGroupLabel = new QLabel(mLinkFields);
    mStaticGroupLabel->setObjectName(QStringLiteral("staticGroupNum"));
    mStaticGroupLabel->setTextFormat(Qt::PlainText);
    groupRow->addWidget(mGroupField);
    groupRow->addWidget(mGroupsPopUp);
    groupRow->addWidget(mStaticGroupLabel, 1);
    form->addRow(QStringLiteral("Group:"), groupRow);
    mActionPopUp = new QComboBox(mLinkFields);
    mActionPopUp->setObjectName(QStringLiteral("responderActionPopup"));
    form->addRow(QStringLiteral("Responder:"), mActionPopUp);
    mHvacPopUp = new QComboBox(mLinkFields);
    mHvacPopUp->setObjectName(QStringLiteral("responderActionPopup_hvac"));
    form->addRow(QStringLiteral("Thermostat:"), mHvacPopUp);
    mFanSpeedPopUp = new QComboBox(mLinkFields);
    mFanSpeedPopUp->setObjectName(QStringLiteral("fanSpeed"));
    mFanSpeedPopUp->addItems({ QStringLiteral("off"), QStringLiteral("low"), QStringLiteral("medium"),
        QStringLiteral("high") });
    form->addRow(QStringLiteral("Fan speed:"), mFanSpeedPopUp);
    mOnOffPopUp = new QComboBox(mLinkFields);
    mOnOffPopUp->setObjectName(QStringLiteral("onOff"));
    mOnOffPopUp->addItems({ QStringLiteral("off"), QStringLiteral("on") });
    form->addRow(QStringLiteral("Turns:"), mOnOffPopUp);
    mBrightnessField = new QSpinBox(mLinkFields);
    mBrightnessField->setObjectName(QStringLiteral("brightnessLevel"));
    mBrightnessField->setRange(0, 100);
    mBrightnessField->setSuffix(QStringLiteral(" %"));
    form->addRow(QStringLiteral("On level:"), mBrightnessField);
    mRampPopUp = new QComboBox(mLinkFields);
    mRampPopUp->setObjectName(QStringLiteral("responderRampRatePopup"));
    form->addRow(QStringLiteral("Ramp rate:"), mRampPopUp);
    auto* rawRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        mDataFields[i] = new QSpinBox(mLinkFields);
        mDataFields[i]->setObjectName(QStringLiteral("data%1").arg(i + 1));
        mDataFields[i]->setAccessibleName(QStringLiteral("Data %1").arg(i + 1));
        mDataFields[i]->setRange(0, 255);
        rawRow->addWidget(mDataFields[i]);
    }
    form->addRow(QStringLiteral("Data:"), rawRow);
    mRawDataRow = rawRow;
    mUnknownDataLabel = new QLabel(QStringLiteral("The data of this link cannot be edited."), mLinkFields);
    mUnknownDataLabel->setObjectName(QStringLiteral("unknownData"));
    form->addRow(QString(), mUnknownDataLabel);
    mLinkForm = form;
    // A value counts when the field is left, not at each keystroke.
    for (QSpinBox* field : { mGroupField, mBrightnessField, mDataFields[0], mDataFields[1], mDataFields[2] })
        field->setKeyboardTracking(false);
    mPersistentBox = new QCheckBox(QStringLiteral("Persistent"), mLinkFields);
    form->addRow(QString(), mPersistentBox);
    column->addWidget(mLinkFields);

    auto* commands = new QHBoxLayout;
    auto* sync = new QPushButton(QStringLiteral("Sync Now"), window);
    auto* link = new QPushButton(QStringLiteral("Start Linking"), window);
    auto* unlink = new QPushButton(QStringLiteral("Start Unlinking"), window);
    auto* stop = new QPushButton(QStringLiteral("Stop Linking"), window);
    auto* testOn = new QPushButton(QStringLiteral("Test On"), window);
    auto* testOff = new QPushButton(QStringLiteral("Test Off"), window);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setDefault(true);
    for (QPushButton* button : { sync, link, unlink, stop, testOn, testOff })
        commands->addWidget(button);
    commands->addStretch();
    commands->addWidget(cancel);
    commands->addWidget(close);
    column->addLayout(commands);

    // Each control acts through the controller's own methods.
    connect(mTargetPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(mTargetNames.size()))
            setTarget(mTargetNames[index], 0, -1);
    });
    connect(previous, &QPushButton::clicked, this, [this] { previousTargetHit(); });
    connect(next, &QPushButton::clicked, this, [this] { nextTargetHit(); });
    connect(mGroupPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        setTarget(mTargetName, static_cast<int>(PopUpItemTag(mGroupPopUp, index)), -1);
    });
    for (QTableView* view : { mControllerView, mResponderView }) {
        const bool controllerPane = view == mControllerView;
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view, controllerPane] {
            if (mShowing)
                return;
            const QModelIndexList rows = view->selectionModel()->selectedRows();
            if (!rows.isEmpty())
                selectLink(controllerPane, rows.front().row());
        });
    }
    connect(newResponder, &QPushButton::clicked, this, [this] { newToResponderHit(); });
    connect(newController, &QPushButton::clicked, this, [this] { newToControllerHit(); });
    connect(mDeleteButton, &QPushButton::clicked, this, [this] { deleteHit(); });
    connect(mUndeleteButton, &QPushButton::clicked, this, [this] { undeleteHit(); });
    connect(mPartnerPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const DeviceElem* device = nullptr;
        if (index > 0 && index <= static_cast<int>(mPartnerNames.size()) && gTheApp) {
            const auto& map = gTheApp->devices().elemMap();
            const auto found = map.find(mPartnerNames[index - 1]);
            device = found != map.end() ? found->second : nullptr;
        }
        setSelectedDevice(device);
    });
    connect(mGroupField, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        if (!mShowing)
            setGroupNumStr(std::to_string(value));
    });
    connect(mGroupsPopUp, qOverload<int>(&QComboBox::activated), this, [this](int) { groupsPopupHit(); });
    connect(mActionPopUp, qOverload<int>(&QComboBox::activated), this, [this](int) { responderActionPopupHit(); });
    connect(mHvacPopUp, qOverload<int>(&QComboBox::activated), this, [this](int) { responderActionPopupHit(); });
    connect(mFanSpeedPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) { setFanSpeedIndex(index); });
    connect(mOnOffPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) { setOnOffIndex(index); });
    connect(mBrightnessField, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) {
        if (!mShowing)
            setBrightnessLevel(value);
    });
    connect(mRampPopUp, qOverload<int>(&QComboBox::activated), this, [this](int index) { setRampRateIndex(index); });
    for (int i = 0; i < 3; ++i)
        connect(mDataFields[i], qOverload<int>(&QSpinBox::valueChanged), this, [this, i](int value) {
            if (!mShowing)
                setDataStr(i + 1, std::to_string(value));
        });
    connect(mPersistentBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!mShowing)
            setPersistent(on);
    });
    connect(sync, &QPushButton::clicked, this, [this] { syncNowHit(); });
    connect(link, &QPushButton::clicked, this, [this] { startManualLinkingMode(); });
    connect(unlink, &QPushButton::clicked, this, [this] { startManualUnlinkingMode(); });
    connect(stop, &QPushButton::clicked, this, [this] { stopManualLinkingMode(); });
    connect(testOn, &QPushButton::clicked, this, [this] { testSendGroupOnHit(); });
    connect(testOff, &QPushButton::clicked, this, [this] { testSendGroupOffHit(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(close, &QPushButton::clicked, this, [this] { closeHit(); });
    _ShowSelection();
}

void InsteonLinksDialogController::_ShowTarget()
{
    if (!window())
        return;
    window()->setWindowTitle(
        targetIsPowerLinc() ? QStringLiteral("Manage INSTEON PowerLinc Links") : QStringLiteral("Manage INSTEON Device Links"));
    const QSignalBlocker quiet(mTargetPopUp);
    const auto found = std::find(mTargetNames.begin(), mTargetNames.end(), mTargetName);
    mTargetPopUp->setCurrentIndex(found == mTargetNames.end() ? -1 : static_cast<int>(found - mTargetNames.begin()));
    InsteonGroupPopUp::_updateInsteonGroupNumPopup(mGroupPopUp, mGroupNames, mGroup);
    // Group 0 shows every link: the pop-up names no group then.
    if (mGroup == 0) {
        const QSignalBlocker quietGroups(mGroupPopUp);
        mGroupPopUp->setCurrentIndex(-1);
        mGroupPopUp->setPlaceholderText(QStringLiteral("all groups"));
    }
}

// ---- reading -----------------------------------------------------------------------------------

void InsteonLinksDialogController::_readLinksForTargetDevice()
{
    mControllerPane->SetRows({});
    mResponderPane->SetRows({});
    mSelectedIndex = -1;
    _ShowSelection();
    _RequestLinks();
}

// The answer to a read, taken in off the main thread: the rows built and
// decorated, the group names with nodes of their own.
struct InsteonLinksDialogController::SLinksRead
{
    std::exception_ptr failure;
    std::uint16_t syncState = 0;
    CCString syncDevice;
    CXmlContainer groupNames;
    std::vector<CInstnLinkRow> controls;
    std::vector<CInstnLinkRow> responds;
};

InsteonLinksDialogController::SLinksRead InsteonLinksDialogController::_ReadLinks(
    const CXmlContainer& reply, const CCError* error, const CCString& target, int group, bool showDebug)
{
    SLinksRead read;
    try {
        if (error)
            throw *error;
        const CXmlDict& data = reply.IsDict() ? reply.GetDict() : CXmlDict::GetEmptyDict();
        read.syncState = data.Get("SyncState").GetUShort();
        if (read.syncState != 0) {
            read.syncDevice = data.GetValue(CCString("SyncDevName"));
            return read;
        }
        const CXmlContainer& names = data.Get(kInsteonControllerGroupNamesKey);
        if (names.IsDict()) {
            read.groupNames = names;
            read.groupNames.DetachDeep();
        }
        const auto rowsOf = [&data](const char* key) {
            const CXmlContainer& list = data.Get(key);
            return list.IsVector() ? InstnLinkRowsFromXmlVector(list.GetVector())
                                   : std::vector<CInstnLinkRow>();
        };
        read.controls = rowsOf("ResponderList");
        if (group == 0) {
            read.responds = rowsOf("EmptyRecordList");
            for (CInstnLinkRow& row : rowsOf("ControllerList"))
                read.responds.push_back(std::move(row));
        }
        InsteonLinksUtils::_updateStatusAndColorForArray(&read.controls, target, showDebug);
        InsteonLinksUtils::_updateStatusAndColorForArray(&read.responds, target, showDebug);
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

void InsteonLinksDialogController::_RequestLinks()
{
    ++mReadTicket;
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    if (mTargetName.IsEmpty() || !database) {
        mReading = false;
        return;
    }
    mReading = true;
    // A thousand links make a large reply: it is read into rows where it
    // arrives, and the window gets only the rows.
    QPointer<InsteonLinksDialogController> self(this);
    const std::uint64_t ticket = mReadTicket;
    database->GetLinksForDeviceAsync(CElemID(mTargetName), static_cast<std::uint16_t>(mGroup),
        CClientMgr::CReadOffMainThread {
            [self, ticket, target = mTargetName, group = mGroup, debug = mShowDebug](
                const CXmlContainer& reply, const CCError* error) {
                auto read = std::make_shared<SLinksRead>(_ReadLinks(reply, error, target, group, debug));
                return std::function<void()>([self, ticket, read] {
                    if (self && !self->IsReleased())
                        self->_LinksAnswered(ticket, *read);
                });
            } });
}

void InsteonLinksDialogController::_LinksAnswered(std::uint64_t ticket, SLinksRead& read)
{
    if (ticket != mReadTicket)
        return;
    mReading = false;
    try {
        if (read.failure)
            std::rethrow_exception(read.failure);
        if (read.syncState == 0)
            mGroupNames = read.groupNames.IsDict() ? read.groupNames.GetDict()
                                                   : CXmlDict(CCString("ControllerGroupNames"));
        mControllerPane->SetRows(std::move(read.controls));
        mResponderPane->SetRows(std::move(read.responds));
        // Laid out now rather than on the views' next turn, so the tables
        // are painted once with their rows and scroll bars.
        mControllerView->doItemsLayout();
        mResponderView->doItemsLayout();
        _ShowTarget();
        if (read.syncState != 0) {
            handleSyncStateChange(read.syncState, read.syncDevice);
        } else {
            if (targetIsPowerLinc() && mControllerPane->Rows().empty()) {
                newToResponderHit();
                mSelectLinkID = -1;
            }
            if (mSelectLinkID > 0)
                _selectLinkWithID(mSelectLinkID);
            mSelectLinkID = -1;
        }
        emit linksRead();
    } catch (...) {
        // The tables keep what they had.
        LogCurrentException(CCString("_readLinksForTargetDevice"));
        emit linksRead();
    }
}

void InsteonLinksDialogController::_selectLinkWithID(std::int64_t linkId)
{
    if (linkId < 1)
        return;
    for (CInsteonLinkTableModel* pane : { mControllerPane, mResponderPane }) {
        for (int shown = 0; shown < pane->rowCount(); ++shown) {
            const int index = pane->RowIndexOfShown(shown);
            if (pane->Rows()[index].GetInt("RuntimeID") == linkId) {
                selectLink(pane == mControllerPane, shown);
                return;
            }
        }
    }
}

// ---- target ------------------------------------------------------------------------------------

void InsteonLinksDialogController::setTarget(const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    try {
        commitEditing();
        if (deviceName == mTargetName && controllerGroup == mGroup)
            return;
        if (!HasUnsavedEdits()) {
            _SwitchTarget(deviceName, controllerGroup, linkId);
            return;
        }
        // Save or drop, then switch; the pop-ups show the old target meanwhile.
        _ShowTarget();
        QPointer<InsteonLinksDialogController> self(this);
        RunOkCancelAlertForKey(
            CCString("WarnSaveLinkChanges"), window(), [self, deviceName, controllerGroup, linkId](bool save) {
                if (!self || self->IsReleased())
                    return;
                if (save)
                    self->_updateElemLinks();
                self->_SwitchTarget(deviceName, controllerGroup, linkId);
            });
    } catch (...) {
        LogCurrentException(CCString("_setTargetDeviceElemName"));
    }
}

void InsteonLinksDialogController::_SwitchTarget(
    const CCString& deviceName, int controllerGroup, std::int64_t linkId)
{
    mTargetName = deviceName;
    mGroup = controllerGroup;
    mSelectLinkID = linkId;
    _ShowTarget();
    _readLinksForTargetDevice();
}

void InsteonLinksDialogController::nextTargetHit()
{
    const auto found = std::find(mTargetNames.begin(), mTargetNames.end(), mTargetName);
    if (mTargetName.IsEmpty() || found == mTargetNames.end())
        return;
    const auto next = found + 1 == mTargetNames.end() ? mTargetNames.begin() : found + 1;
    setTarget(*next, 0, -1);
}

void InsteonLinksDialogController::previousTargetHit()
{
    const auto found = std::find(mTargetNames.begin(), mTargetNames.end(), mTargetName);
    if (mTargetName.IsEmpty() || found == mTargetNames.end())
        return;
    const auto previous = found == mTargetNames.begin() ? mTargetNames.end() - 1 : found - 1;
    setTarget(*previous, 0, -1);
}

// ---- selection and editing ---------------------------------------------------------------------

void InsteonLinksDialogController::selectLink(bool controllerPane, int shownRow)
{
    CInsteonLinkTableModel* pane = controllerPane ? mControllerPane : mResponderPane;
    mSelectedInControllerPane = controllerPane;
    mSelectedIndex = pane->RowIndexOfShown(shownRow);
    _ShowSelection();
}

CInstnLinkRow* InsteonLinksDialogController::_Selected()
{
    CInsteonLinkTableModel* pane = mSelectedInControllerPane ? mControllerPane : mResponderPane;
    if (mSelectedIndex < 0 || mSelectedIndex >= static_cast<int>(pane->Rows().size()))
        return nullptr;
    return &pane->MutableRows()[mSelectedIndex];
}

const CInstnLinkRow* InsteonLinksDialogController::selectedLinkElem() const
{
    return const_cast<InsteonLinksDialogController*>(this)->_Selected();
}

bool InsteonLinksDialogController::_Changed(bool ok)
{
    if (ok) {
        CInsteonLinkTableModel* pane = mSelectedInControllerPane ? mControllerPane : mResponderPane;
        pane->RowChanged(mSelectedIndex);
        _ShowSelection();
    }
    return ok;
}

void InsteonLinksDialogController::_ShowSelection()
{
    if (!mLinkFields)
        return;
    mShowing = true;
    const CInstnLinkRow* link = _Selected();
    // The tables show the selection; one table at a time.
    for (QTableView* view : { mControllerView, mResponderView }) {
        const bool mine = link && (view == mControllerView) == mSelectedInControllerPane;
        CInsteonLinkTableModel* pane = view == mControllerView ? mControllerPane : mResponderPane;
        const int shown = mine ? pane->ShownRowOfIndex(mSelectedIndex) : -1;
        if (shown >= 0)
            view->selectRow(shown);
        else
            view->clearSelection();
    }
    const bool editable = link && link->GetBool("EditEnabled");
    mLinkFields->setEnabled(link != nullptr);
    mDeleteButton->setEnabled(link && link->GetBool("DeleteEnabled"));
    mUndeleteButton->setVisible(link && link->GetBool("UndeleteVisible"));
    if (!link) {
        mStatusLabel->clear();
        for (QComboBox* popUp : { mGroupsPopUp, mActionPopUp, mHvacPopUp })
            InsteonGroupPopUp::FillLinkPopUp(popUp, InsteonGroupPopUp::SLinkPopUp());
        // Without a link no data editor applies.
        for (QWidget* editor : { static_cast<QWidget*>(mActionPopUp), static_cast<QWidget*>(mHvacPopUp),
                 static_cast<QWidget*>(mFanSpeedPopUp), static_cast<QWidget*>(mOnOffPopUp),
                 static_cast<QWidget*>(mBrightnessField), static_cast<QWidget*>(mRampPopUp),
                 static_cast<QWidget*>(mUnknownDataLabel) })
            mLinkForm->setRowVisible(editor, false);
        mLinkForm->setRowVisible(mRawDataRow, false);
        mGroupsPopUp->hide();
        mStaticGroupLabel->hide();
        mShowing = false;
        return;
    }
    const std::string& detail = link->Get("StatusDetailStr");
    mStatusLabel->setText(QString::fromStdString(link->Get("StatusStr").empty() ? std::string("linked")
                                                                               : link->Get("StatusStr"))
        + (detail.empty() ? QString() : QStringLiteral(": ") + QString::fromStdString(detail)));
    const bool targetControls = link->GetInt("Type2") == kInstnLinkType_Controller;
    const bool partnerStatic = link->GetBool(targetControls ? "ResponderIsStatic" : "ControllerIsStatic");
    const QString partner = QString::fromStdString(link->Get("DeviceNameUI"));
    const int partnerIndex = mPartnerPopUp->findText(partner, Qt::MatchExactly);
    mPartnerPopUp->setCurrentIndex(partnerIndex >= 0 ? partnerIndex : 0);
    mPartnerPopUp->setEnabled(editable && !partnerStatic);
    mGroupField->setValue(static_cast<int>(link->GetInt("GroupNumUI")));
    mGroupField->setEnabled(editable);
    mGroupField->setVisible(link->GetBool("ShowRawGroupEditUI"));
    InsteonGroupPopUp::FillLinkPopUp(mGroupsPopUp, InsteonGroupPopUp::GroupsPopUpFor(link));
    mGroupsPopUp->setEnabled(editable);
    mGroupsPopUp->setVisible(link->GetBool("ShowPopupGroupEditUI"));
    mStaticGroupLabel->setText(_StaticGroupText(*link));
    mStaticGroupLabel->setVisible(link->GetBool("ShowStaticGroupEditUI"));
    const bool relay = link->GetBool("ShowRelayLoadEditUI");
    const bool dimmer = link->GetBool("ShowDimmerLoadEditUI");
    const bool raw = link->GetBool("ShowRawDataEditUI");
    const bool basic = link->GetBool("ShowBasicLoadEditUI");
    const bool hvac = link->GetBool("ShowHvacEditUI");
    const bool speed = link->GetBool("ShowSpeedControlEditUI");
    InsteonGroupPopUp::FillLinkPopUp(
        mActionPopUp, basic ? InsteonGroupPopUp::ResponderActionPopUpFor(link) : InsteonGroupPopUp::SLinkPopUp());
    InsteonGroupPopUp::FillLinkPopUp(
        mHvacPopUp, hvac ? InsteonGroupPopUp::HvacActionPopUpFor(link) : InsteonGroupPopUp::SLinkPopUp());
    mActionPopUp->setEnabled(editable);
    mHvacPopUp->setEnabled(editable);
    mFanSpeedPopUp->setCurrentIndex(InsteonLinkEdits::FanSpeedIndex(*link));
    mFanSpeedPopUp->setEnabled(editable);
    mOnOffPopUp->setCurrentIndex(InsteonLinkEdits::OnOffIndex(*link));
    mOnOffPopUp->setEnabled(editable && relay);
    mBrightnessField->setValue(InsteonLinkEdits::BrightnessLevel(*link));
    mBrightnessField->setEnabled(editable && dimmer);
    mLinkForm->setRowVisible(mActionPopUp, basic);
    mLinkForm->setRowVisible(mHvacPopUp, hvac);
    mLinkForm->setRowVisible(mFanSpeedPopUp, speed);
    mLinkForm->setRowVisible(mOnOffPopUp, relay);
    mLinkForm->setRowVisible(mBrightnessField, dimmer);
    mLinkForm->setRowVisible(mRampPopUp, dimmer);
    mLinkForm->setRowVisible(mUnknownDataLabel, link->GetBool("ShowUnknownDataStaticUI"));
    mRampPopUp->clear();
    FillPopUpFromStringArray(mRampPopUp,
        RampTexts(static_cast<std::uint64_t>(link->GetInt("ResponderInstnFlagsUI"))));
    mRampPopUp->setCurrentIndex(InsteonLinkEdits::RampRateIndex(*link));
    mRampPopUp->setEnabled(editable && dimmer);
    for (int i = 0; i < 3; ++i) {
        mDataFields[i]->setValue(static_cast<int>(link->GetInt("Data" + std::to_string(i + 1) + "UI")));
        mDataFields[i]->setEnabled(editable && raw);
    }
    mLinkForm->setRowVisible(mRawDataRow, raw);
    mPersistentBox->setChecked(InsteonLinkEdits::IsPersistent(*link));
    mPersistentBox->setVisible(link->GetBool("PersistentVisible"));
    mPersistentBox->setEnabled(editable);
    mShowing = false;
}

bool InsteonLinksDialogController::setGroupNumStr(const std::string& text)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetGroupNumStr(*link, text, _Context()));
}

bool InsteonLinksDialogController::setDataStr(int which, const std::string& text)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetDataStr(*link, which, text, _Context()));
}

bool InsteonLinksDialogController::setBrightnessLevel(std::optional<double> percent)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetBrightnessLevel(*link, percent, _Context()));
}

bool InsteonLinksDialogController::setOnOffIndex(int index)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetOnOffIndex(*link, index, _Context()));
}

bool InsteonLinksDialogController::setFanSpeedIndex(int index)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetFanSpeedIndex(*link, index, _Context()));
}

bool InsteonLinksDialogController::setRampRateIndex(int index)
{
    CInstnLinkRow* link = _Selected();
    return _Changed(link && InsteonLinkEdits::SetRampRateIndex(*link, index, _Context()));
}

void InsteonLinksDialogController::setPersistent(bool persistent)
{
    if (CInstnLinkRow* link = _Selected()) {
        InsteonLinkEdits::SetPersistent(*link, persistent);
        _Changed(true);
    }
}

bool InsteonLinksDialogController::setSelectedDevice(const DeviceElem* device)
{
    try {
        commitEditing();
        CInstnLinkRow* link = _Selected();
        if (!link)
            return false;
        const bool targetControls = link->GetInt("Type2") == kInstnLinkType_Controller;
        const char* side = targetControls ? "Responder" : "Controller";
        const auto set = [&](const char* key, std::int64_t value) {
            link->SetInt(std::string(side) + key, value);
        };
        if (device) {
            const SDeviceAttrs& a = device->attrs();
            if (a.instnLinksDbFormat == 0) {
                // The server cannot keep the partner's half of the link.
                if (targetIsPowerLinc()) {
                    startManualLinkingMode();
                } else {
                    RunAlertForKey(CCString("ErrLinkManagementIncompatible"), window(), [] {});
                }
                _ShowSelection();
                return false;
            }
            link->Set("DeviceNameUI", device->name().GetStdString());
            link->SetInt("AddressValUI", a.addressVal);
            link->Set("AddressStrUI", a.addressStr ? a.addressStr->firstStr().GetStdString() : std::string());
            set("DevClass", a.devClass);
            set("DevFlagsUI", static_cast<std::int64_t>(a.devTypeFlags));
            set("InstnTypeIdUI", static_cast<std::int64_t>(a.instnTypeId));
            set("InstnFlagsUI", static_cast<std::int64_t>(a.instnTypeFlags));
            set("InstnLinksDbFormat", a.instnLinksDbFormat);
            if (targetControls) {
                set("NumRespondGroups", a.numRespondGroups);
                link->Set("DataValid", "1");
                if (a.supportsOnOff) {
                    const int level = a.supportsBrightness && a.brightnessVal != 0 ? a.brightnessVal : 100;
                    link->SetInt("Data1UI", static_cast<std::int64_t>(std::round(std::clamp(level, 0, 100) * 255.0 / 100.0)));
                }
                if (a.devClass == 6) {
                    const auto pref = [](const char* key) {
                        try {
                            return static_cast<std::int64_t>(CAppCore::GetPrefMgr()->GetPrefReal(CCString(key)));
                        } catch (...) {
                            return std::int64_t(0);
                        }
                    };
                    link->SetInt("Data2UI", pref("DefaultSetpointCool"));
                    link->SetInt("Data3UI", pref("DefaultSetpointHeat"));
                } else if (a.devClass == 4) {
                    link->Set("Data1UI", "255");
                }
            } else {
                set("NumControlGroups", a.numControlGroups);
            }
        } else {
            link->Set("DeviceNameUI", kInstnNoPartnerName);
            for (const char* key : { "DevClass", "DevFlagsUI", "InstnTypeIdUI", "InstnFlagsUI", "InstnLinksDbFormat" })
                link->Set(std::string(side) + key, "0");
            link->Set(std::string(side) + (targetControls ? "NumRespondGroups" : "NumControlGroups"), "0");
            link->Set("AddressValUI", "0");
            link->Set("AddressStrUI", "");
        }
        return _Changed(InsteonLinkEdits::UpdateStatusTo(*link, kInstnLinkStatus_Edited, _Context()));
    } catch (...) {
        LogCurrentException(CCString("setSelectedDeviceElem"));
        return false;
    }
}

void InsteonLinksDialogController::_AddNewLink(bool targetControls)
{
    try {
        CInsteonTypeInfo info;
        info.linksDbFormat = 2;
        CInstnLinkRecord record;
        const int group = targetControls && mGroup >= 1 ? mGroup : 1;
        record.InitAsNewLink(info, true, CCString(), 0, static_cast<std::uint8_t>(group),
            targetControls ? kInstnLinkType_Controller : kInstnLinkType_Responder, 0);
        CXmlDict dict = record.GetLinkUIDict(mTargetName, nullptr);
        dict["DeviceNameUI"].SetString(CCString(kInstnNoPartnerName));
        std::vector<CInstnLinkRow> rows { CInstnLinkRow(dict) };
        InsteonLinksUtils::_updateStatusAndColorForArray(&rows, mTargetName, mShowDebug);
        if (rows.empty())
            return;
        CInsteonLinkTableModel* pane = targetControls ? mControllerPane : mResponderPane;
        pane->MutableRows().push_back(std::move(rows.front()));
        pane->RowsReset();
        mSelectedInControllerPane = targetControls;
        mSelectedIndex = static_cast<int>(pane->Rows().size()) - 1;
        _ShowSelection();
    } catch (...) {
        LogCurrentException(CCString(targetControls ? "newToResponderHit" : "newToControllerHit"));
    }
}

void InsteonLinksDialogController::newToResponderHit()
{
    _AddNewLink(true);
}

void InsteonLinksDialogController::newToControllerHit()
{
    _AddNewLink(false);
}

void InsteonLinksDialogController::deleteHit()
{
    CInstnLinkRow* link = _Selected();
    if (!link || !link->GetBool("DeleteEnabled"))
        return;
    if (!InsteonLinkEdits::UpdateStatusTo(*link, kInstnLinkStatus_Deleted, _Context()))
        return;
    CInsteonLinkTableModel* pane = mSelectedInControllerPane ? mControllerPane : mResponderPane;
    pane->RowChanged(mSelectedIndex);
    // The selection moves to the row above (row 0 stays).
    const int shown = pane->ShownRowOfIndex(mSelectedIndex);
    mSelectedIndex = pane->RowIndexOfShown(std::max(shown - 1, 0));
    _ShowSelection();
}

void InsteonLinksDialogController::groupsPopupHit()
{
    if (!mGroupsPopUp || mGroupsPopUp->currentIndex() < 0)
        return;
    setGroupNumStr(FromQString(mGroupsPopUp->currentText()).GetStdString());
}

void InsteonLinksDialogController::responderActionPopupHit()
{
    const CInstnLinkRow* link = _Selected();
    if (!link)
        return;
    if (link->GetBool("ShowHvacEditUI")) {
        if (mHvacPopUp->currentIndex() >= 0)
            setDataStr(1, std::to_string(PopUpItemTag(mHvacPopUp, mHvacPopUp->currentIndex())));
    } else if (link->GetBool("ShowBasicLoadEditUI")) {
        // Another button can switch the editor kind: the fields follow.
        if (mActionPopUp->currentIndex() >= 0)
            setDataStr(3, std::to_string(PopUpItemTag(mActionPopUp, mActionPopUp->currentIndex())));
    }
}

QString InsteonLinksDialogController::_StaticGroupText(const CInstnLinkRow& link) const
{
    const std::int64_t type = link.GetInt("Type2");
    if (type != kInstnLinkType_Controller && type != kInstnLinkType_Responder)
        return QString();
    const std::string controller = type == kInstnLinkType_Controller ? mTargetName.GetStdString() : link.Get("DeviceNameUI");
    if (controller.empty() || controller == kInstnNoPartnerName || controller == "unknown device")
        return QString();
    const std::int64_t group = link.GetInt("GroupNumUI");
    QString text = QString::number(group);
    // The target's group names came with its links; a partner's are not
    // asked for on every selection.
    if (type == kInstnLinkType_Controller) {
        const CCString name = mGroupNames.Get(InsteonGroupNameKey(static_cast<int>(group))).GetValue();
        if (!name.IsEmpty())
            text += QStringLiteral(" (%1)").arg(ToQString(name));
    }
    return text;
}

void InsteonLinksDialogController::undeleteHit()
{
    CInstnLinkRow* link = _Selected();
    _Changed(link && InsteonLinkEdits::Undelete(*link, _Context()));
}

// ---- saving, closing and the server's modes -------------------------------------------------

bool InsteonLinksDialogController::HasUnsavedEdits() const
{
    for (const CInsteonLinkTableModel* pane : { mControllerPane, mResponderPane })
        for (const CInstnLinkRow& link : pane->Rows())
            if (InsteonLinkEdits::LinkChangeRecord(link))
                return true;
    return false;
}

void InsteonLinksDialogController::_updateElemLinks()
{
    std::vector<const CInstnLinkRow*> links;
    for (const CInsteonLinkTableModel* pane : { mControllerPane, mResponderPane })
        for (int shown = 0; shown < pane->rowCount(); ++shown)
            links.push_back(&pane->Rows()[pane->RowIndexOfShown(shown)]);
    const CXmlVector changed = InsteonLinkEdits::ChangedLinks(links);
    if (changed.GetSize() == 0 || mTargetName.IsEmpty())
        return;
    CDatabaseClient::GetCurrent()->SaveChangedDeviceLinks(CElemID(mTargetName), changed);
    // Saved: what the window shows is what the server has now.
    for (CInsteonLinkTableModel* pane : { mControllerPane, mResponderPane })
        for (CInstnLinkRow& link : pane->MutableRows())
            link.Remove("LinkJustChanged");
}

void InsteonLinksDialogController::closeHit()
{
    if (mClosing)
        return;
    try {
        commitEditing();
        // Saved first, whether or not the server is busy (the server keeps
        // the changes for its next sync): Close never drops an edit.
        _updateElemLinks();
        mClosing = true;
        _EndSheet(nullptr, 1);
        mClosing = false;
        if (mModal)
            stopModal();
        else
            releaseAll();
    } catch (...) {
        AlertCaughtError(CCString("closeHit"), CCString("The link changes could not be saved."), window());
    }
}

void InsteonLinksDialogController::cancelHit()
{
    if (mModal)
        abortModal();
    else
        releaseAll();
}

void InsteonLinksDialogController::windowShouldClose()
{
    commitEditing();
    if (!HasUnsavedEdits()) {
        cancelHit();
        return;
    }
    QPointer<InsteonLinksDialogController> self(this);
    RunOkCancelAlertForKey(CCString("WarnSaveLinkChanges"), window(), [self](bool save) {
        if (!self || self->IsReleased())
            return;
        if (save)
            self->closeHit();
        else
            self->cancelHit();
    });
}

void InsteonLinksDialogController::syncNowHit()
{
    try {
        commitEditing();
        _updateElemLinks();
        _readLinksForTargetDevice();
        CXmlContainer payload(CXmlDict(CCString("Data")));
        payload.GetDict()["SyncMode"].SetString(CCString("SyncChanges"));
        payload.GetDict()["InitializeDeviceFirst"].SetBool(false);
        CAppCore::SendCommand("InsteonStartSync", payload, false, 10);
    } catch (...) {
        AlertCaughtError(CCString("syncNowHit"), CCString("The links could not be synced."), window());
    }
}

void InsteonLinksDialogController::startManualLinkingMode()
{
    try {
        if (mGroup < 1)
            return;
        commitEditing();
        _updateElemLinks();
        CXmlContainer payload(CXmlDict(CCString("Data")));
        payload.GetDict()["Type"].SetLong(2);
        payload.GetDict()["GroupNumber"].SetLong(static_cast<std::uint16_t>(mGroup));
        CAppCore::SendCommand("InsteonStartLinkingMode", payload, false, 10);
        _ShowSheet(ESheet::Linking,
            QStringLiteral("Linking mode for group %1: press and hold the set button of each device to link "
                           "until it beeps, then press Stop Linking.")
                .arg(mGroup));
    } catch (...) {
        LogCurrentException(CCString("startManualLinkingMode"));
    }
}

void InsteonLinksDialogController::startManualUnlinkingMode()
{
    try {
        if (mGroup < 1)
            return;
        commitEditing();
        // Unlinking removes links from the modules themselves.
        QPointer<InsteonLinksDialogController> self(this);
        RunOkCancelAlert(CCString("Start unlinking mode?"),
            CCString("Every device whose set button is pressed now loses its links to this group."),
            CCString("Start Unlinking"), window(), [self](bool ok) {
                if (!ok || !self || self->IsReleased())
                    return;
                try {
                    self->_updateElemLinks();
                    CXmlContainer payload(CXmlDict(CCString("Data")));
                    payload.GetDict()["GroupNumber"].SetLong(static_cast<std::uint16_t>(self->mGroup));
                    CAppCore::SendCommand("InsteonStartUnlinkingMode", payload, false, 10);
                    self->_ShowSheet(ESheet::Unlinking,
                        QStringLiteral("Unlinking mode for group %1: press and hold the set button of each device "
                                       "to unlink until it beeps, then press Stop Unlinking.")
                            .arg(self->mGroup));
                } catch (...) {
                    LogCurrentException(CCString("startManualUnlinkingMode"));
                }
            });
    } catch (...) {
        LogCurrentException(CCString("startManualUnlinkingMode"));
    }
}

void InsteonLinksDialogController::stopManualLinkingMode()
{
    try {
        CAppCore::SendCommand("InsteonStopLinkingMode", CCString(), false, 10);
        const ESheet linking = ESheet::Linking;
        const ESheet unlinking = ESheet::Unlinking;
        _EndSheet(&linking, 1);
        _EndSheet(&unlinking, 1);
    } catch (...) {
        LogCurrentException(CCString("stopManualLinkingMode"));
    }
}

void InsteonLinksDialogController::testSendGroupOnHit()
{
    commitEditing();
    if (mGroup > 0)
        InsteonLinksUtils::_sendInsteonGroupOnCommand(mGroup);
}

void InsteonLinksDialogController::testSendGroupOffHit()
{
    commitEditing();
    if (mGroup > 0)
        InsteonLinksUtils::_sendInsteonGroupOffCommand(mGroup);
}

void InsteonLinksDialogController::handleSyncStateChange(std::uint16_t state, const CCString& deviceName)
{
    try {
        if (state == 0) {
            mBusyText.clear();
            const ESheet busy = ESheet::Busy;
            _EndSheet(&busy, 1);
            // Changes not yet saved stay: the tables are read again only
            // when nothing would be lost.
            if (!HasUnsavedEdits())
                _readLinksForTargetDevice();
            return;
        }
        if ((state >= 1 && state <= 7) || state == 13) {
            mBusyText = deviceName.IsEmpty()
                ? QStringLiteral("Synchronizing links with devices.")
                : QStringLiteral("Synchronizing links with the device \"%1.\"").arg(ToQString(deviceName));
            _ShowSheet(ESheet::Busy, mBusyText);
        }
    } catch (...) {
        LogCurrentException(CCString("handleSyncStateChange"));
    }
}
