#pragma once

// The interface upload settings dialog: the schedules and triggers the server
// offers for upload into the interface's own memory, how well each suits
// it, and the user's choice for each. Save sends only the choices that
// changed; Upload also starts the upload. Both wait for the server without
// the window (or the main thread) waiting: the window closes once the server
// took everything, and stays open with the server's message on a refusal.
// One at most, bound to the connection it was opened on; Cancel and a lost
// connection write nothing.
//
// Main thread only.

#include "foundation/CCString.h"
#include "ui/devices/PreferencesDialogQueue.h"
#include "ui/kit/WindowController.h"

#include <cstdint>
#include <vector>

class QTableView;
class CUploadSettingsRows;

class UploadSettingsDialogController : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    static const CCString& WindowName(); // "UploadSettingsDialog"

    struct SEntry
    {
        CCString type; // "TimeDateElem" or "TriggerElem"
        std::uint64_t elemId = 0;
        CCString nameDesc;
        bool userWantsToUpload = false;
        bool isSubElem = false;
        std::int64_t compatRank = 0;
        CCString compatLabel; // "good", "okay", "poor", "???"; empty for sub-entries
    };

    // Brings the open dialog forward, or asks the server for the list and
    // opens one. Always true; a failed request opens nothing (logged).
    static bool openDialogFor();

    // Asks the server for the list (blocking); throws when that fails.
    UploadSettingsDialogController();
    ~UploadSettingsDialogController() override;

    const std::vector<SEntry>& entries() const { return mEdited; }
    // The user's tick; sub-entries are not chosen on their own.
    void setUserWantsToUpload(std::size_t row, bool upload);
    CCString interfaceTypeStr() const { return mInterfaceTypeStr; }
    CCString interfaceErrStr() const { return mInterfaceErrStr; }

    void saveSettingsHit();
    void uploadHit();
    void cancelHit() override;
    // Save or Upload was sent and the server has not answered every part yet
    // (the window's "isSaving").
    bool isCommitting() const { return mQueue.IsRunning(); }
    bool HasUnsavedEdits() const override;
    // The close box's Save saves the choices; it starts no upload.
    void SaveEdits() override { saveSettingsHit(); }

private:
    void _BuildWindow();
    // Sends the changed choices, then with the flag starts the upload; the
    // window closes when the server took them all.
    void _updateElemUploadSettings(bool upload);

    std::vector<SEntry> mOrig; // as received, never edited
    std::vector<SEntry> mEdited;
    CCString mInterfaceTypeStr;
    CCString mInterfaceErrStr;
    QTableView* mTable = nullptr;
    CUploadSettingsRows* mRows = nullptr;
    CWaitedCommandQueue mQueue { this };
};
