#pragma once

// The window of a plugin configuration dialog ("KVXWindow"): the device row,
// the scrolled field area, the message line with its progress indicator, and
// the help, Cancel and OK buttons, bound to a KVXDialogController.
//
// The window leaves as the editors do (ui/kit/WindowController.h): while it
// runs it is registered and bound to its connection, so Quit counts its
// edits and a lost connection cancels it and names it; the close box asks
// Save / Cancel / Don't Save when it holds edits; while Save waits for the
// plugin (or a request is busy) the content and Cancel are disabled, and
// Escape and the close box wait.
//
// Its only owner is whoever made it: the window that opened it (the owner) is
// no Qt parent, so that window going during the modal run (a disconnect
// cancels editors) cannot delete it under its own run; it cancels the run
// instead.

#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"
#include "ui/plugins/ConfigDialogController.h"
#include "ui/plugins/FieldControls.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

class CConfigWindowController : public CWindowController, public ICancelHit, public IOkHit
{
public:
    CConfigWindowController(KVXDialogController& controller, QWidget* owner);
    ~CConfigWindowController() override;

    void okHit() override;
    void cancelHit() override;
    bool HasUnsavedEdits() const override;

    void run();
    void end();
    void endEditing();
    void showAlertSheet(const CCString& text);
    void fitAndShow();

    CKvxFieldAreaWidget* fieldArea() const { return mFieldArea; }
    QPushButton* okButton() const { return mOk; }
    QPushButton* cancelButton() const { return mCancel; }
    QLabel* messageLine() const { return mMessage; }

protected:
    void ConnectionEnded() override;

private:
    void _AttachToOwner();
    void _MakeRoomForMessage();
    void _RebuildFields();
    void _Sync(const std::string& key);
    void _Fit();

    KVXDialogController& mController;
    QPointer<QWidget> mOwner;
    QLabel* mDeviceLabel = nullptr;
    QComboBox* mDevicePopup = nullptr;
    QScrollArea* mScroll = nullptr;
    CKvxFieldAreaWidget* mFieldArea = nullptr;
    QLabel* mMessage = nullptr;
    QProgressBar* mProgress = nullptr;
    QToolButton* mHelp = nullptr;
    QPushButton* mCancel = nullptr;
    QPushButton* mOk = nullptr;
    CObservation mWatch;
};

// The view the dialog controller runs: the window above, deleted with it.
class CConfigDialogQt : public IKvxDialogView
{
public:
    CConfigDialogQt(KVXDialogController& controller, QWidget* owner = nullptr);
    ~CConfigDialogQt() override;

    // IKvxDialogView
    void runModal() override { mWindow->run(); }
    void endModal() override { mWindow->end(); }
    void commitEditing() override { mWindow->endEditing(); }
    void showAlertSheet(const CCString& text) override { mWindow->showAlertSheet(text); }

    CConfigWindowController& controller() const { return *mWindow; }
    QDialog* dialog() const { return mWindow->dialog(); }
    // Shown without a modal run (the gallery): fitted and visible.
    void fitAndShow() { mWindow->fitAndShow(); }
    CKvxFieldAreaWidget* fieldArea() const { return mWindow->fieldArea(); }
    QPushButton* okButton() const { return mWindow->okButton(); }
    QPushButton* cancelButton() const { return mWindow->cancelButton(); }
    QLabel* messageLine() const { return mWindow->messageLine(); }

private:
    KVXDialogController& mController;
    TDeliveredPtr<CConfigWindowController> mWindow;
};

// Registers the application's dialog runner (real windows) and the look-up
// of plugin models by id; Uninstall cancels and joins every plugin request.
void InstallPluginDialogs(std::function<std::shared_ptr<OrvanePlugin>(const CCString&)> lookup);
void UninstallPluginDialogs();
