#include "ui/plugins/ConfigDialog.h"

#include "foundation/RunLoop.h"
#include "ui/kit/AlertService.h"
#include "ui/plugins/PluginDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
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

CConfigDialogQt::CConfigDialogQt(KVXDialogController& controller, QWidget* owner)
    : QDialog(nullptr)
    , mController(controller)
    , mOwner(owner)
{
    setObjectName(QStringLiteral("KVXWindow"));
    if (owner)
        connect(owner, &QObject::destroyed, this, [this] {
            if (mController.running())
                mController.cancel();
        });
    auto* layout = new QVBoxLayout(this);

    auto* deviceRow = new QHBoxLayout;
    mDeviceLabel = new QLabel(tr("Device:"), this);
    mDeviceLabel->setTextFormat(Qt::PlainText);
    mDevicePopup = new QComboBox(this);
    mDevicePopup->setAccessibleName(tr("Device"));
    mDeviceLabel->setBuddy(mDevicePopup);
    deviceRow->addWidget(mDeviceLabel);
    deviceRow->addWidget(mDevicePopup, 1);
    layout->addLayout(deviceRow);
    connect(mDevicePopup, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        const auto& devices = mController.deviceList();
        if (index >= 0 && static_cast<std::size_t>(index) < devices.size())
            mController.setSelectedDevice(devices[static_cast<std::size_t>(index)]);
    });

    mScroll = new QScrollArea(this);
    mScroll->setWidgetResizable(false);
    layout->addWidget(mScroll, 1);

    auto* messageRow = new QHBoxLayout;
    mMessage = new QLabel(this);
    mMessage->setTextFormat(Qt::PlainText);
    mMessage->setWordWrap(true);
    QPalette palette = mMessage->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.76f, 0.f, 0.f));
    mMessage->setPalette(palette);
    mProgress = new QProgressBar(this);
    mProgress->setRange(0, 0);
    mProgress->setMaximumWidth(80);
    mProgress->hide();
    messageRow->addWidget(mMessage, 1);
    messageRow->addWidget(mProgress);
    layout->addLayout(messageRow);

    auto* buttons = new QHBoxLayout;
    mHelp = new QToolButton(this);
    mHelp->setText(QStringLiteral("?"));
    mHelp->setAccessibleName(tr("Help"));
    mCancel = new QPushButton(tr("Cancel"), this);
    mOk = new QPushButton(this);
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
    connect(mCancel, &QPushButton::clicked, this, [this] { mController.cancel(); });
    connect(mOk, &QPushButton::clicked, this, [this] { mController.save(); });

    mWatch = mController.Observe(CObservable::kAnyKey, [this](const std::string& key) { _Sync(key); });
    mController.setView(this);
    _RebuildFields();
    for (const char* key : { "windowTitle", "okButtonTitle", "errorMessage", "busy", "buttonsEnabled",
             "supportURL", "deviceList" })
        _Sync(key);
}

CConfigDialogQt::~CConfigDialogQt()
{
    mController.setView(nullptr);
}

void CConfigDialogQt::_RebuildFields()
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

void CConfigDialogQt::_Sync(const std::string& key)
{
    if (key == "fields") {
        _RebuildFields();
    } else if (key == "windowTitle") {
        setWindowTitle(_Q(mController.windowTitle()));
    } else if (key == "okButtonTitle") {
        mOk->setText(_Q(mController.okButtonTitle()));
        mCancel->setVisible(mController.cancelButtonVisible());
    } else if (key == "errorMessage") {
        mMessage->setText(_Q(mController.errorMessage()).trimmed());
        _MakeRoomForMessage();
    } else if (key == "busy") {
        mProgress->setVisible(mController.busy());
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

void CConfigDialogQt::_Fit()
{
    if (mFieldArea) {
        // The scroll view shows the whole field area up to 1024 by 850
        // points; the rest scrolls.
        const int frame = 2 * mScroll->frameWidth();
        const QSize wanted(std::min(mFieldArea->width(), 1024), std::min(mFieldArea->height(), 850));
        mScroll->setMinimumSize(std::max(wanted.width(), 480) + frame, std::max(wanted.height(), 60) + frame);
    }
    adjustSize();
}

void CConfigDialogQt::_MakeRoomForMessage()
{
    // A window's minimum size ignores wrapped text: without room the message
    // would be laid over the field area. Before it shows, the fit sizes it.
    if (!isVisible())
        return;
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void CConfigDialogQt::_AttachToOwner()
{
    if (!mOwner)
        return;
    // Kept above the owner and centred on it, as a child dialog would be.
    QWidget* top = mOwner->window();
    winId();
    if (windowHandle() && top->windowHandle())
        windowHandle()->setTransientParent(top->windowHandle());
    move(top->frameGeometry().center() - QPoint(width() / 2, height() / 2));
}

void CConfigDialogQt::fitAndShow()
{
    show();
    _Fit();
}

void CConfigDialogQt::runModal()
{
    _Fit();
    _AttachToOwner();
    const QRect before = geometry();
    mInModal = true;
    GetAlertService().RunDialog(*this);
    mInModal = false;
    resize(before.size());
}

void CConfigDialogQt::endModal()
{
    if (mInModal)
        done(QDialog::Accepted);
    else
        hide();
}

void CConfigDialogQt::commitEditing()
{
    if (mFieldArea)
        mFieldArea->commitEditing();
    setFocus();
}

void CConfigDialogQt::showAlertSheet(const CCString& text)
{
    SAlert alert;
    alert.message = text;
    GetAlertService().BeginAlertSheet(alert, this, nullptr);
}

void CConfigDialogQt::reject()
{
    // Also how a disconnect aborts the modal run, busy or not.
    if (mController.running())
        mController.cancel();
    else
        QDialog::reject();
}

void CConfigDialogQt::keyPressEvent(QKeyEvent* event)
{
    // Escape is the Cancel button: while the dialog is busy it is disabled.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !mCancel->isEnabled()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CConfigDialogQt::closeEvent(QCloseEvent* event)
{
    if (!mCancel->isEnabled()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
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
