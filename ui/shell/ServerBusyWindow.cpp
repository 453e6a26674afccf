/*
 * Shows a small floating panel with a status message, an optional cancel button and a red colour
 * for urgent text. CQtServerBusyWindow takes the texts and flags from the core, converts them to
 * Qt strings and passes them to its ServerBusyWindowController. The controller stores each value
 * under a named key, and bindings made in its constructor carry the keys to the widgets. The
 * message alone decides whether the panel is on the screen: a non-empty one shows it, an empty one
 * hides it. A click on the button goes the other way, as a command sent through CAppCore.
 */
#include "ui/shell/ServerBusyWindow.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "platform/StringBridge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr char kCancelHiddenKey[] = "ProgressCancelHidden";
constexpr int kPanelWidth = 400;

} // namespace

void CancelBusyActivity()
{
    CAppCore::SendCommand("CancelBusyActivity", CCString(), false, 10);
}

ServerBusyWindowController::ServerBusyWindowController(CServerBusyWindow* owner)
    : mOwner(owner)
{
    // Each key reads its field when asked, so the bindings further down, which name these keys,
    // hold no copies of their own.
    DefineKey("windowTitle", [this] { return QVariant(_windowTitle); });
    DefineKey("statusMessage", [this] { return QVariant(_statusMessage); });
    DefineKey("cancelButtonTitle", [this] { return QVariant(_cancelButtonTitle); });
    DefineKey("cancelButtonVisible", [this] { return QVariant(_cancelButtonVisible); });
    DefineKey("urgentMessage", [this] { return QVariant(_urgentMessage); });
    DefineKey("statusMessageColor", [this] { return QVariant(statusMessageColor()); });

    QWidget* window = CreateWindow(QStringLiteral("ServerBusyWindow"));
    // Floats above the other windows of the client, as a status panel does.
    window->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    // The width is fixed so that only the height follows the message; the height computation below
    // relies on the same constant.
    window->setFixedWidth(kPanelWidth);
    auto* layout = new QVBoxLayout(window);
    mMessage = new QLabel(window);
    mMessage->setObjectName(QStringLiteral("statusMessage"));
    mMessage->setWordWrap(true);
    layout->addWidget(mMessage);

    mCancel = new QPushButton(window);
    mCancel->setObjectName(QStringLiteral("cancel"));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(mCancel);
    layout->addLayout(buttons);

    Bindings().BindWindowTitle(window, Key("windowTitle"));
    Bindings().BindText(mMessage, Key("statusMessage"));
    Bindings().BindTextColor(mMessage, Key("statusMessageColor"));
    Bindings().BindTitle(mCancel, Key("cancelButtonTitle"));
    // The key says visible while the widget property is hidden, hence the negation: true gives
    // hidden = false.
    Bindings().BindHidden(mCancel, Key("cancelButtonVisible"), "NegateBoolean");
    // A screen reader names the button as it reads, also while it is hidden.
    Bindings().BindValue(Key("cancelButtonTitle"), [this](const QVariant& title) {
        mCancel->setAccessibleName(title.toString().isEmpty() ? QStringLiteral("Cancel") : title.toString());
    });
    Bindings().BindValue(Key("statusMessage"), [this](const QVariant& text) {
        // The window may already be gone when a value arrives. The explicit this-> reaches the
        // controller's method, since the constructor's local of the same name is not captured.
        if (!this->window())
            return;
        if (text.toString().isEmpty()) {
            this->window()->hide();
            return;
        }
        // Tall enough for the wrapped text: a top-level window does not
        // follow its label's height for width by itself.
        const QMargins margins = this->window()->layout()->contentsMargins();
        // The label gets the panel's width less the side margins: with margins of 11 on each side,
        // the text wraps at 400 - 22 = 378.
        mMessage->setMinimumHeight(mMessage->heightForWidth(kPanelWidth - margins.left() - margins.right()));
        this->window()->adjustSize();
        if (!this->window()->isVisible()) {
            // Shown without taking the keyboard from the window in use.
            this->window()->setAttribute(Qt::WA_ShowWithoutActivating);
            this->window()->show();
        }
    });

    QObject::connect(mCancel, &QPushButton::clicked, this, [this] { cancelAction(); });
}

const KeyDependencies& ServerBusyWindowController::DependentKeys() const
{
    // The colour is computed and has no setter, so a change of urgentMessage has to announce it
    // for the label to be recoloured.
    static const KeyDependencies kDependencies { { "urgentMessage", { "statusMessageColor" } } };
    return kDependencies;
}

void ServerBusyWindowController::setWindowTitle(const QString& title)
{
    SetStored(_windowTitle, title, "windowTitle");
}

void ServerBusyWindowController::setStatusMessage(const QString& text)
{
    SetStored(_statusMessage, text, "statusMessage");
}

void ServerBusyWindowController::setCancelButtonTitle(const QString& title)
{
    SetStored(_cancelButtonTitle, title, "cancelButtonTitle");
}

void ServerBusyWindowController::setCancelButtonVisible(bool visible)
{
    SetStored(_cancelButtonVisible, visible, "cancelButtonVisible");
}

void ServerBusyWindowController::setUrgentMessage(bool urgent)
{
    SetStored(_urgentMessage, urgent, "urgentMessage");
}

QColor ServerBusyWindowController::statusMessageColor() const
{
    // A default QColor is invalid, meaning no colour of its own for ordinary messages.
    return _urgentMessage ? QColor(Qt::red) : QColor();
}

void ServerBusyWindowController::cancelAction()
{
    // This runs from a Qt signal, and exceptions must not pass through Qt's event loop, so a
    // failed send is only logged.
    try {
        if (mOwner)
            CancelBusyActivity();
    } catch (...) {
        LogCurrentException(CCString("cancelAction"));
    }
}

// ---- the owner -----------------------------------------------------------------------

CQtServerBusyWindow::CQtServerBusyWindow()
    : mController(MakeDelivered<ServerBusyWindowController>(this))
{
}

CQtServerBusyWindow::~CQtServerBusyWindow()
{
    // The callback runs first, while the controller still exists.
    if (mDestroyed)
        mDestroyed();
    mController->releaseAll();
}

void CQtServerBusyWindow::SetStatusMessage(const CCString& text)
{
    mController->setStatusMessage(ToQString(text));
}

void CQtServerBusyWindow::SetWindowTitle(const CCString& text)
{
    mController->setWindowTitle(ToQString(text));
}

void CQtServerBusyWindow::SetCancelButtonKey(const CCString& key)
{
    // An empty key and "ProgressCancelHidden" both mean no button; the old title is cleared too.
    if (key.IsEmpty() || key == CCString(kCancelHiddenKey)) {
        mController->setCancelButtonTitle(QString());
        mController->setCancelButtonVisible(false);
        return;
    }
    // The key is the server's choice: one this client's table lacks still
    // gives a button that says what it does.
    CCString title = CAppCore::GetString(key);
    if (title.IsEmpty())
        title = CAppCore::GetString(kCancelHiddenKey);
    // The title is set before the button appears, so it does not show up with an empty or earlier
    // text.
    mController->setCancelButtonTitle(ToQString(title));
    mController->setCancelButtonVisible(true);
}

void CQtServerBusyWindow::SetUrgent(bool urgent)
{
    mController->setUrgentMessage(urgent);
}
