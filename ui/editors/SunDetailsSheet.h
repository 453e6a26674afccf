#pragma once

// The sun details sheet of the schedule editor: the offset from sunrise or
// sunset (at the event, minutes before, minutes after) and the earliest and
// latest times. Its fields are the editor's working values, which reach the
// schedule only on the sheet's OK. A line below them shows where and when the
// server sees the sun, read once from the server and never written.
//
// While it shows, the sheet leaves as the editors do: its edits are asked
// for by its close box, counted by Quit and named when the connection ends.

#include "foundation/Xml.h"
#include "ui/editors/TimeDateRules.h"
#include "ui/kit/WindowController.h"

#include <QString>

#include <functional>

class QTimeEdit;
class TimeDateDialogController;

// A time picker bound to a key of seconds after midnight (both ways).
void BindTimeOfDay(CBindings& bindings, QTimeEdit* picker, const SBoundKey& key);

class SunDetailsSheet : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    explicit SunDetailsSheet(TimeDateDialogController& editor);
    ~SunDetailsSheet() override;

    // Shows the sheet on the editor's working values as they are now.
    void Begin(QWidget* parentWindow, std::function<void(bool accepted)> completion);
    void cancelHit() override;
    // A working value differs from what the sheet showed when it began.
    bool HasUnsavedEdits() const override;
    // The sheet's OK.
    void SaveEdits() override;
    // Asks the server where and when the sun rises and sets; the answer
    // fills previewStr. Nothing is written on the server.
    void requestPreview();
    const QString& previewStr() const { return mPreviewStr; }
    // The preview line of a "GetTimeSettings" answer: the coordinates are
    // reals, the times the server's time values.
    static QString PreviewText(const CXmlDict& settings);

protected:
    void ConnectionEnded() override;

private:
    void _Build();
    SBoundKey _EditorKey(const std::string& key);

    TimeDateDialogController& mEditor;
    QString mPreviewStr;
    unsigned mPreviewGeneration = 0;
    bool mShowing = false;
    timedate::SSunSheet mOpened;
};
