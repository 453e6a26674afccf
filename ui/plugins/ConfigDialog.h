#pragma once

// The window of a plugin configuration dialog ("KVXWindow"): the device row,
// the scrolled field area, the message line with its progress indicator, and
// the help, Cancel and OK buttons, bound to a KVXDialogController.
//
// Its only owner is whoever made it: the window that opened it (the owner) is
// no Qt parent, so that window going during the modal run (a disconnect
// cancels editors) cannot delete it under its own run; it cancels the run
// instead.

#include "ui/plugins/ConfigDialogController.h"
#include "ui/plugins/FieldControls.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

class CConfigDialogQt : public QDialog, public IKvxDialogView
{
    Q_OBJECT
public:
    CConfigDialogQt(KVXDialogController& controller, QWidget* owner = nullptr);
    ~CConfigDialogQt() override;

    // IKvxDialogView
    void runModal() override;
    void endModal() override;
    void commitEditing() override;
    void showAlertSheet(const CCString& text) override;

    // Shown without a modal run (the gallery): fitted and visible.
    void fitAndShow();
    CKvxFieldAreaWidget* fieldArea() const { return mFieldArea; }
    QPushButton* okButton() const { return mOk; }
    QPushButton* cancelButton() const { return mCancel; }
    QLabel* messageLine() const { return mMessage; }

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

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
    bool mInModal = false;
    CObservation mWatch;
};

// Registers the application's dialog runner (real windows) and the look-up
// of plugin models by id; Uninstall cancels and joins every plugin request.
void InstallPluginDialogs(std::function<std::shared_ptr<OrvanePlugin>(const CCString&)> lookup);
void UninstallPluginDialogs();
