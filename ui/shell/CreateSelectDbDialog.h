#pragma once

// The dialog that asks, when the local server cannot load its database
// file, whether to create a new database file or to pick an existing one,
// and hands back the chosen file as alias text.

#include "foundation/CCString.h"
#include "ui/kit/WindowController.h"

class CFileRef;
class IFolderDialogHost;
class QPushButton;

class CreateSelectDbDialogController : public CWindowController, public ICancelHit
{
public:
    // The result receives the chosen file's alias text and keeps its value
    // when no file was chosen. The folder host gives the panels their texts
    // (null: the application core's).
    explicit CreateSelectDbDialogController(CCString* result, IFolderDialogHost* host = nullptr);

    // Runs the dialog application-modal: true when it ended through one of
    // the two panels (also when the panel was cancelled), false when cancelled.
    static bool runDialogModalFor(CCString* result, IFolderDialogHost* host = nullptr);

    // The save panel for a new database, which writes an empty database file.
    void createNewHit();
    // The open panel in the databases folder.
    void selectExistingHit();
    void cancelHit() override;

    QPushButton* createNewButton() const { return mCreateNew; }
    QPushButton* selectExistingButton() const { return mSelectExisting; }
    QPushButton* cancelButton() const { return mCancel; }

protected:
    void ReleaseParts() override { _aliasStr = nullptr; }

private:
    IFolderDialogHost& _Host() const;
    void _Finish(CFileRef& file);

    CCString* _aliasStr;
    IFolderDialogHost* mHost;
    QPushButton* mCreateNew = nullptr;
    QPushButton* mSelectExisting = nullptr;
    QPushButton* mCancel = nullptr;
};
