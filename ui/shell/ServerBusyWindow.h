#pragma once

// The server-busy panel: a floating panel with what the server is busy with
// (title and text from its "ServerStatusChanged" broadcast, plain text), red
// while the server calls it urgent, and a cancel button while the server
// names one. The panel shows while there is a text.
//
// CQtServerBusyWindow is the owner the edge holds; the controller keeps the
// state in observable keys ("windowTitle", "statusMessage",
// "cancelButtonTitle", "cancelButtonVisible", "urgentMessage" and the derived
// "statusMessageColor").

#include "client/AppShell.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

// Asks the server to stop what it is busy with; waits for nothing.
void CancelBusyActivity();

class ServerBusyWindowController : public CWindowController
{
public:
    // owner: the panel's owner; without one the cancel button does nothing.
    explicit ServerBusyWindowController(CServerBusyWindow* owner);

    void setWindowTitle(const QString& title);
    void setStatusMessage(const QString& text);
    void setCancelButtonTitle(const QString& title);
    void setCancelButtonVisible(bool visible);
    void setUrgentMessage(bool urgent);
    // Red while urgent; otherwise the window's own text colour (invalid).
    QColor statusMessageColor() const;

    void cancelAction();

    QLabel* messageLabel() const { return mMessage; }
    QPushButton* cancelButton() const { return mCancel; }

protected:
    const KeyDependencies& DependentKeys() const override;
    void ReleaseParts() override { mOwner = nullptr; }

private:
    CServerBusyWindow* mOwner;
    QString _windowTitle;
    QString _statusMessage;
    QString _cancelButtonTitle;
    bool _cancelButtonVisible = false;
    bool _urgentMessage = false;
    QLabel* mMessage = nullptr;
    QPushButton* mCancel = nullptr;
};

class CQtServerBusyWindow : public CServerBusyWindow
{
public:
    CQtServerBusyWindow();
    ~CQtServerBusyWindow() override;

    void SetStatusMessage(const CCString& text) override;
    void SetWindowTitle(const CCString& text) override;
    void SetCancelButtonKey(const CCString& key) override;
    void SetUrgent(bool urgent) override;

    // Called by the destructor.
    void SetDestroyedCallback(std::function<void()> callback) { mDestroyed = std::move(callback); }

    ServerBusyWindowController& GetController() const { return *mController; }
    QWidget* GetWindow() const { return mController->window(); }

private:
    TDeliveredPtr<ServerBusyWindowController> mController;
    std::function<void()> mDestroyed;
};
