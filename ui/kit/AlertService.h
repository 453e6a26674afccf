#pragma once

// The one alert and modal service of the windows: every alert by key, every
// two-button panel and every modal dialog of the application runs through
// it, inside a modal-loop marker (StModalLoop) so the core knows a modal
// session runs. Sheets (window-modal alerts and dialogs) go through it too:
// they return at once and tell their answer to a completion later. The
// program uses message boxes; tests register a scripted fake that records
// and answers without showing anything.
//
// A question (an alert of two buttons or more) belongs to the connection it
// was asked on: when the connection epoch moves on while it is open (a
// disconnect, a switched database, the data loaded again), it ends as its
// escape answer and the box closes. A modal run returns that answer; a
// sheet's completion gets it, then, once (unless its window has gone). An
// answer chosen after that is never told. One-button alerts stay until read.
//
// A sheet takes the keyboard back when its window behind is activated.
//
// Texts that come from the server or a plugin are always shown as plain text.

#include "foundation/CCString.h"
#include "foundation/Observable.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QPushButton;
class QWidget;

// The title of the button that declines a question: what Escape chooses.
inline constexpr char kCancelButtonTitle[] = "Cancel";

struct SAlert
{
    CCString message;
    CCString information; // none when empty
    std::vector<CCString> buttons; // the first is the default (see irreversible); none: one "OK"
    // What Escape chooses, and the answer when the alert ends without a
    // choice (its window gone, its run aborted, its connection ended):
    // always the button titled kCancelButtonTitle; without one, this button,
    // else the default. A question that offers to delete or discard has a
    // Cancel. With one button, that one.
    int escapeButton = -1;
    bool warning = true;
    // A question that acts on nothing of the database (the connection's own
    // flow, quitting, the local server's settings) goes on when the
    // connection moves on.
    bool outlivesConnection = false;
    // The question's action cannot be undone (its text says so): the escape
    // answer is then the default, so Return chooses it wherever the focus
    // is, and every other button takes a click or Alt and its underlined
    // letter, never a plain letter.
    bool irreversible = false;
};

// A sheet's answer: the index of the button chosen, or a dialog's result code.
using TSheetCompletion = std::function<void(int answer)>;

class IAlertService
{
public:
    virtual ~IAlertService();
    // Runs the alert modally; the index of the button chosen (0 the default).
    virtual int RunAlert(const SAlert& alert) = 0;
    // Runs a dialog modally (exec); its result code.
    virtual int RunDialog(QDialog& dialog) = 0;
    // Shows the alert as a sheet on the window (modal to that window only;
    // without one, to nothing) and returns at once. The completion runs when
    // a button is chosen or the question ends with its connection, unless
    // the window has gone by then.
    virtual void BeginAlertSheet(const SAlert& alert, QWidget* window, TSheetCompletion completion) = 0;
    // Shows the dialog as a sheet on the window (which becomes its parent)
    // and returns at once; the completion gets its result code when it ends
    // (QDialog::done), once.
    virtual void BeginDialogSheet(QDialog& dialog, QWidget* window, TSheetCompletion completion) = 0;
};

// The service in use: the registered one, else the message-box service.
IAlertService& GetAlertService();
// Registers a service (null: back to the message boxes); returns the previous.
IAlertService* SetAlertService(IAlertService* service);

// Message boxes, window-modal to nothing (application-modal).
class CMessageBoxAlertService : public IAlertService
{
public:
    int RunAlert(const SAlert& alert) override;
    int RunDialog(QDialog& dialog) override;
    void BeginAlertSheet(const SAlert& alert, QWidget* window, TSheetCompletion completion) override;
    void BeginDialogSheet(QDialog& dialog, QWidget* window, TSheetCompletion completion) override;
};

// For tests: records every alert and dialog and answers from a script.
class CScriptedAlertService : public IAlertService
{
public:
    CScriptedAlertService();
    ~CScriptedAlertService() override;

    struct SRecord
    {
        std::string message;
        std::string information;
        std::vector<std::string> buttons;
        bool sheet = false;
        int defaultButton = 0; // what Return chooses
    };

    // The next alerts answer these button indexes in order; then 0. The
    // answer taken by a question whose connection moved on is dropped.
    void ScriptAnswers(std::deque<int> answers) { mAnswers = std::move(answers); }
    // Called with each dialog instead of running it; its return is the result.
    std::function<int(QDialog&)> dialogHandler;
    // Called inside each alert, while it counts as a modal session; it may
    // move the connection on, as the server would.
    std::function<void(const SRecord&)> duringAlert;

    const std::vector<SRecord>& Alerts() const { return mAlerts; }
    std::vector<std::string> Messages() const;
    void Clear() { mAlerts.clear(); }

    // Sheets wait until answered: alert sheets by AnswerSheet (a question
    // whose connection moved on was answered by then), dialog sheets also
    // when their dialog ends (a test drives its controller to OK).
    std::size_t PendingSheetCount() const { return mSheets.size(); }
    // The dialog of the first pending sheet; null for an alert sheet or none.
    QDialog* PendingSheetDialog() const;
    // Answers the first pending sheet with a button index (alert) or a result
    // code (dialog); false when none is pending.
    bool AnswerSheet(int answer);

    int RunAlert(const SAlert& alert) override;
    int RunDialog(QDialog& dialog) override;
    void BeginAlertSheet(const SAlert& alert, QWidget* window, TSheetCompletion completion) override;
    void BeginDialogSheet(QDialog& dialog, QWidget* window, TSheetCompletion completion) override;

private:
    struct SSheet;
    void _EndQuestionsOfAnEndedConnection();

    std::vector<SRecord> mAlerts;
    std::deque<std::shared_ptr<SSheet>> mSheets;
    std::deque<int> mAnswers;
    IAlertService* mPrevious = nullptr;
    CObservation mEpochObservation;
};

// What an irreversible question's buttons do, for a dialog that asks one of
// its own: Cancel is the default, whichever button has the focus, and each
// action is given an underlined letter.
void MakeCancelTheDefault(QPushButton& cancel, const std::vector<QPushButton*>& actions);

// Aborts the running modal dialog (rejects it), unless it is the one given
// or an alert that outlives the connection (one that only tells, or a
// question that acts on nothing of the database).
void AbortModalDialog(QWidget* except = nullptr);
