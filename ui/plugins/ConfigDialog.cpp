#include "ui/plugins/ConfigDialog.h"

#include "foundation/RunLoop.h"
#include "ui/plugins/PluginDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString _Q(const CCString& text)
{
    return QString::fromUtf8(text.GetCString(), static_cast<int>(text.GetLength()));
}

} // namespace

CConfigDialogQt::CConfigDialogQt(KVXDialogController& controller, QWidget* parent)
    : QDialog(parent)
    , mController(controller)
{
    setObjectName(QStringLiteral("KVXWindow"));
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

void CConfigDialogQt::fitAndShow()
{
    show();
    _Fit();
}

void CConfigDialogQt::runModal()
{
    _Fit();
    const QRect before = geometry();
    mInModal = true;
    {
        StModalLoop modal;
        exec();
    }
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
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), _Q(text), QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void CConfigDialogQt::reject()
{
    if (mController.running())
        mController.cancel();
    else
        QDialog::reject();
}

// ---- the application's runner ---------------------------------------------------------------

namespace {

struct CInstalled
{
    CQtKvxMetrics metrics;
    CPluginDialogRunner runner { [](KVXDialogController& dialog) -> std::unique_ptr<IKvxDialogView> {
                                    return std::make_unique<CConfigDialogQt>(
                                        dialog, QApplication::activeWindow());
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
