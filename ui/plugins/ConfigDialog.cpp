#include "ui/plugins/ConfigDialog.h"

#include "foundation/RunLoop.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/PluginDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QString _Q(const CCString& text)
{
    return QString::fromUtf8(text.GetCString(), static_cast<int>(text.GetLength()));
}

} // namespace

CConfigWindowController::CConfigWindowController(KVXDialogController& controller, QWidget* owner)
    : mController(controller)
    , mOwner(owner)
{
    QDialog* window = CreateDialogWindow(QStringLiteral("KVXWindow"));
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] {
            if (mController.running())
                mController.cancel();
        });
    auto* layout = new QVBoxLayout(window);

    auto* deviceRow = new QHBoxLayout;
    mDeviceLabel = new QLabel(QStringLiteral("Device:"), window);
    mDeviceLabel->setTextFormat(Qt::PlainText);
    mDevicePopup = new QComboBox(window);
    mDevicePopup->setAccessibleName(QStringLiteral("Device"));
    mDeviceLabel->setBuddy(mDevicePopup);
    deviceRow->addWidget(mDeviceLabel);
    deviceRow->addWidget(mDevicePopup, 1);
    layout->addLayout(deviceRow);
    connect(mDevicePopup, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const auto& devices = mController.deviceList();
        if (index >= 0 && static_cast<std::size_t>(index) < devices.size())
            mController.setSelectedDevice(devices[static_cast<std::size_t>(index)]);
    });

    mScroll = new QScrollArea(window);
    mScroll->setWidgetResizable(false);
    layout->addWidget(mScroll, 1);

    auto* messageRow = new QHBoxLayout;
    mMessage = new QLabel(window);
    mMessage->setTextFormat(Qt::PlainText);
    mMessage->setWordWrap(true);
    QPalette palette = mMessage->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.76f, 0.f, 0.f));
    mMessage->setPalette(palette);
    mProgress = new QProgressBar(window);
    mProgress->setRange(0, 0);
    mProgress->setMaximumWidth(80);
    mProgress->hide();
    messageRow->addWidget(mMessage, 1);
    messageRow->addWidget(mProgress);
    layout->addLayout(messageRow);

    auto* buttons = new QHBoxLayout;
    mHelp = new QToolButton(window);
    mHelp->setText(QStringLiteral("?"));
    mHelp->setAccessibleName(QStringLiteral("Help"));
    mCancel = new QPushButton(QStringLiteral("Cancel"), window);
    mOk = new QPushButton(window);
    mOk->setDefault(true);
    buttons->addWidget(mHelp);
    buttons->addStretch(1);
    buttons->addWidget(mCancel);
    buttons->addWidget(mOk);
    layout->addLayout(buttons);
    connect(mHelp, &QToolButton::clicked, this, [this] {
        if (!mController.help())
            QApplication::beep();
    });
    connect(mCancel, &QPushButton::clicked, this, [this] { cancelHit(); });
    connect(mOk, &QPushButton::clicked, this, [this] { okHit(); });

    // A busy request waits as a save does: Escape and the close box too.
    DefineKey(kSavingKey, [this] { return QVariant(mController.saving() || mController.busy()); });
    mWatch = mController.Observe(CObservable::kAnyKey, [this](const std::string& key) { _Sync(key); });
    _RebuildFields();
    for (const char* key : { "windowTitle", "okButtonTitle", "errorMessage", "busy", "buttonsEnabled",
             "supportURL", "deviceList" })
        _Sync(key);
}

CConfigWindowController::~CConfigWindowController() = default;

void CConfigWindowController::okHit()
{
    mController.save();
}

void CConfigWindowController::cancelHit()
{
    mController.cancel();
}

bool CConfigWindowController::HasUnsavedEdits() const
{
    if (IsReleased() || !mController.running() || mController.okButtonCancels())
        return false;
    if (mController.edited())
        return true;
    // Text typed and not yet ended is an edit too.
    if (mFieldArea)
        for (const CKvxFieldWidget* field : mFieldArea->fieldWidgets())
            if (field->holdsUncommittedText())
                return true;
    return false;
}

void CConfigWindowController::ConnectionEnded()
{
    // Cancelled busy or not; the runner ends the window after the run.
    if (mController.running())
        mController.cancel();
}

void CConfigWindowController::_RebuildFields()
{
    const CConfigFieldSet& set = mController.fieldSet();
    auto* area = new CKvxFieldAreaWidget(const_cast<KVXView&>(set.area), set.fields, nullptr);
    mScroll->setWidget(area); // deletes the previous area
    mFieldArea = area;
    QWidget* first = area->firstResponder();
    if (mController.deviceRowVisible()) {
        if (first)
            QWidget::setTabOrder(mDevicePopup, first);
        mDevicePopup->setFocus();
    } else if (first) {
        first->setFocus();
    }
    if (QWidget* last = area->lastResponder())
        QWidget::setTabOrder(last, mHelp);
    QWidget::setTabOrder(mHelp, mCancel);
    QWidget::setTabOrder(mCancel, mOk);
}

void CConfigWindowController::_Sync(const std::string& key)
{
    if (key == "fields") {
        _RebuildFields();
    } else if (key == "windowTitle") {
        window()->setWindowTitle(_Q(mController.windowTitle()));
    } else if (key == "okButtonTitle") {
        mOk->setText(_Q(mController.okButtonTitle()));
        mCancel->setVisible(mController.cancelButtonVisible());
    } else if (key == "errorMessage") {
        mMessage->setText(_Q(mController.errorMessage()).trimmed());
        _MakeRoomForMessage();
    } else if (key == "busy") {
        mProgress->setVisible(mController.busy());
        NotifyChanged(kSavingKey);
    } else if (key == "saving") {
        NotifyChanged(kSavingKey);
    } else if (key == "buttonsEnabled") {
        mOk->setEnabled(mController.buttonsEnabled());
        mCancel->setEnabled(mController.buttonsEnabled());
    } else if (key == "supportURL") {
        mHelp->setVisible(!mController.supportURL().IsEmpty());
    } else if (key == "deviceList" || key == "selectedDevice") {
        mDeviceLabel->setVisible(mController.deviceRowVisible());
        mDevicePopup->setVisible(mController.deviceRowVisible());
        mDevicePopup->clear();
        int selected = -1;
        int index = 0;
        for (const SimpleMenuItemRep& device : mController.deviceList()) {
            mDevicePopup->addItem(_Q(device.name));
            if (mController.selectedDevice() && *mController.selectedDevice() == device)
                selected = index;
            ++index;
        }
        mDevicePopup->setCurrentIndex(selected);
    }
}

void CConfigWindowController::_Fit()
{
    if (mFieldArea) {
        // The scroll view shows the whole field area up to 1024 by 850
        // points; the rest scrolls.
        const int frame = 2 * mScroll->frameWidth();
        const QSize wanted(std::min(mFieldArea->width(), 1024), std::min(mFieldArea->height(), 850));
        mScroll->setMinimumSize(std::max(wanted.width(), 480) + frame, std::max(wanted.height(), 60) + frame);
    }
    window()->adjustSize();
}

void CConfigWindowController::_MakeRoomForMessage()
{
    // A window's minimum size ignores wrapped text: without room the message
    // would be laid over the field area. Before it shows, the fit sizes it.
    QWidget* w = window();
    if (!w->isVisible())
        return;
    w->layout()->activate();
    const int needed = w->layout()->totalHeightForWidth(w->width());
    if (needed > w->height())
        w->resize(w->width(), needed);
}

void CConfigWindowController::_AttachToOwner()
{
    if (!mOwner)
        return;
    // Kept above the owner and centred on it, as a child dialog would be.
    QWidget* top = mOwner->window();
    QWidget* w = window();
    w->winId();
    if (w->windowHandle() && top->windowHandle())
        w->windowHandle()->setTransientParent(top->windowHandle());
    w->move(top->frameGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
}

void CConfigWindowController::fitAndShow()
{
    window()->show();
    _Fit();
}

void CConfigWindowController::run()
{
    _Fit();
    _AttachToOwner();
    // While it runs it is one of the editors: Quit asks, a lost connection
    // cancels and names it.
    RegisterUnnamedWindowController(this);
    BindToConnection();
    QPointer<CConfigWindowController> self(this);
    try {
        runModal();
    } catch (...) {
        if (self)
            releaseAll();
        throw;
    }
    if (self)
        releaseAll();
}

void CConfigWindowController::end()
{
    if (IsRunningModal())
        stopModal();
    else
        window()->hide();
}

void CConfigWindowController::endEditing()
{
    if (mFieldArea)
        mFieldArea->commitEditing();
    window()->setFocus();
}

void CConfigWindowController::showAlertSheet(const CCString& text)
{
    SAlert alert;
    alert.message = text;
    GetAlertService().BeginAlertSheet(alert, window(), nullptr);
}

CConfigDialogQt::CConfigDialogQt(KVXDialogController& controller, QWidget* owner)
    : mController(controller)
    , mWindow(MakeDelivered<CConfigWindowController>(controller, owner))
{
    mController.setView(this);
}

CConfigDialogQt::~CConfigDialogQt()
{
    mController.setView(nullptr);
    mWindow->releaseAll();
}

// ---- the application's runner ---------------------------------------------------------------

namespace {

struct CInstalled
{
    CQtKvxMetrics metrics;
    CPluginDialogRunner runner { [](KVXDialogController& dialog,
                                     QWidget* owner) -> std::unique_ptr<IKvxDialogView> {
                                    return std::make_unique<CConfigDialogQt>(dialog, owner);
                                },
        metrics };
    IPluginDialogRunner* previous = nullptr;
};

std::unique_ptr<CInstalled> gInstalled;

} // namespace

void InstallPluginDialogs(std::function<std::shared_ptr<OrvanePlugin>(const CCString&)> lookup)
{
    if (gInstalled)
        return;
    gInstalled = std::make_unique<CInstalled>();
    gInstalled->previous = SetPluginDialogRunner(&gInstalled->runner);
    SetPluginModelLookup(std::move(lookup));
    KVXRequestHandler::sharedRequestHandler().reopen();
}

void UninstallPluginDialogs()
{
    KVXRequestHandler::sharedRequestHandler().shutdown();
    if (!gInstalled)
        return;
    SetPluginDialogRunner(gInstalled->previous);
    SetPluginModelLookup(nullptr);
    gInstalled.reset();
}
