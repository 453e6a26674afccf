#pragma once

// ConditionController: edits the condition of a trigger or a schedule in
// place, inside its owner's Conditions tab. It has no window of its own and
// never sends the condition: the owner saves its whole element. A condition
// is always true, true when its script returns true, or a rule list shown in
// a rule editor.
//
// The owner calls commitEditing, then updateElemFromUI before it saves (a
// false answer refuses the save, with the reason), and releaseAll when its
// window goes. The only requests are the script's compile and test run,
// which the user starts and which never block the window; only a Run click
// runs the script (its compile carries the intent, a later Compile never).

#include "ui/editors/ConditionRules.h"
#include "ui/kit/RuleEditorModel.h"
#include "ui/kit/WindowController.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CConditionElem;
class CRuleEditorView;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

// The snapshots the rule editor offers, taken once at opening.
struct SConditionSnapshots
{
    std::vector<SRuleVariable> varArray; // sorted by name, case-insensitive
    std::vector<SRuleDevice> devArray; // sorted the same way
    // When set, lists devArray the first time the devices are offered.
    std::function<std::vector<SRuleDevice>()> listDevices;
    // When its list is set, the variables are listed the same way, in
    // varArray's order.
    SRuleVariablesLater variablesLater;
};
// From the current database client's lists.
SConditionSnapshots ConditionSnapshotsFromDatabase();
// The same, with the devices and the variables listed only when first offered.
SConditionSnapshots ConditionSnapshotsListingDevicesLater();
// The devices of the current database client.
const IConditionDeviceSource& DatabaseDeviceSource();
// The order names are listed in: a.compare(b, Qt::CaseInsensitive) < 0,
// quicker for names of plain ASCII.
bool NameBefore(const QString& a, const QString& b);

class ConditionController : public CWindowController
{
public:
    // The script type the server's condition scripts are compiled and run as
    // (that of an AppleScript step).
    static constexpr int kConditionScriptType = 1;

    // The condition belongs to the caller; the view goes into the tab widget
    // (when given) with its own layout.
    ConditionController(CConditionElem* condition, QWidget* parentWindow, QWidget* tabItem,
        SConditionSnapshots snapshots, const IConditionDeviceSource& devices);
    ~ConditionController() override;

    QWidget* parentWindow() const { return mParentWindow; }
    QWidget* conditionView() const { return mConditionView.data(); }
    CRuleEditorView* ruleEditor() const { return mRuleEditorView; }
    QPlainTextEdit* scriptEmbeddedTextView() const { return mScriptTextView; }
    CRuleEditorModel& RuleModel() { return *mRuleModel; }
    ConditionRules& Rules() { return *mRules; }

    // Writes the rows as the condition's list when it is a rule list. False,
    // with the reason, when a row can not be written; the condition is then
    // left as it was.
    bool updateElemFromUI(QString* error = nullptr);
    // Whether the rows of a rule list differ from those it opened with: they
    // are written into the condition only at OK, so its owner counts them as
    // its own unsaved edits.
    bool rowsEdited() const;

    // ---- keys: "condTypeIsAlways", "condTypeIsList", "condTypeIsIfScriptTrue",
    // "scriptEmbeddedStr", "scriptCompileRunErrorStr", "scriptRunResultStr",
    // "needToCompileEmbedded" -----------------------------------------------------------------
    bool condTypeIsAlways() const;
    bool condTypeIsList() const;
    bool condTypeIsIfScriptTrue() const;
    void setCondTypeIsAlways(bool on);
    void setCondTypeIsList(bool on);
    void setCondTypeIsIfScriptTrue(bool on);
    const QString& scriptEmbeddedStr() const { return mScriptEmbeddedStr; }
    void setScriptEmbeddedStr(const QString& text);
    const QString& scriptCompileRunErrorStr() const { return mScriptCompileRunErrorStr; }
    const QString& scriptRunResultStr() const { return mScriptRunResultStr; }
    bool needToCompileEmbedded() const { return mNeedToCompileEmbedded; }
    // The script text the error covers, in the text view's units (UTF-16);
    // -1 when none.
    int errorSelectionStart() const { return mErrorStart; }
    int errorSelectionEnd() const { return mErrorEnd; }

    // ---- actions -----------------------------------------------------------------------------
    // Compiles the script on the server; nothing for an empty one.
    void scriptCompileEmbeddedHit(bool fromUser = true);
    // Compiles first when needed, then runs the script on the server.
    void scriptRunHit();
    void dumpRulesToEventLog();
    // Typing in the script selects the script mode.
    void textDidChange();

    // A character count of the text (what the server counts) as a position in
    // UTF-16 units; -1 when it lies beyond the text.
    static int CharacterToUtf16(const QString& text, long long characters);

private:
    void BuildView(QWidget* tabItem);
    void SetType(int type);
    void SetErrorStr(const QString& text);
    void HandleCompileRunError(const CXmlDict& reply);
    // runAfter: this compile was asked for by Run, which follows a success.
    void Compile(bool fromUser, bool runAfter);
    void Run();
    void ShowMode();

    CConditionElem* mElem;
    QPointer<QWidget> mParentWindow;
    std::unique_ptr<ConditionRules> mRules;
    std::unique_ptr<CRuleEditorModel> mRuleModel;
    QPointer<QWidget> mConditionView;
    CRuleEditorView* mRuleEditorView = nullptr;
    QPlainTextEdit* mScriptTextView = nullptr;
    QStackedWidget* mModePages = nullptr;
    bool mFinishedLoadingElem = false;
    QString mScriptEmbeddedStr;
    QString mScriptCompileRunErrorStr;
    QString mScriptRunResultStr;
    bool mNeedToCompileEmbedded = true;
    int mErrorStart = -1;
    int mErrorEnd = -1;
    // Replies of requests sent before the latest edit are stale.
    unsigned mScriptGeneration = 0;
    struct SOpenedRow
    {
        int type = 0;
        int parent = -1;
        std::vector<TRuleCriterion> criteria;
        std::vector<CRuleValue> values;
    };
    std::vector<SOpenedRow> mOpenedRows;
};
