#pragma once

// Alerts from plain texts or from string-table keys (the key's text and the
// key + "_sub" text, with the key + "_button" text as the OK title), through
// the alert service. Main thread only.

#include "foundation/CCString.h"

#include <functional>

class CCError;
class CXmlContainer;
struct SAlert;

class QWidget;

// One "OK" button, warning style. A sheet on the window when a window and a
// did-end callback are both given (returns at once); otherwise modal.
void RunAlert(const CCString& message, const CCString& information, QWidget* window = nullptr,
    std::function<void()> didEnd = {});
// Nothing without an application core.
void RunAlertForKey(const CCString& key, QWidget* window = nullptr, std::function<void()> didEnd = {});

// The OK title ("OK" when empty) and "Cancel". With a did-end callback a
// sheet on the window (or modal to nothing without one): false at once, the
// callback gets the answer. Otherwise modal: true when OK was chosen.
bool RunOkCancelAlert(const CCString& message, const CCString& information, const CCString& okTitle,
    QWidget* window = nullptr, std::function<void(bool ok)> didEnd = {});
// Its question, for a caller that marks it (an action that cannot be undone)
// and runs it with the overload below.
SAlert OkCancelQuestion(const CCString& message, const CCString& information, const CCString& okTitle);
bool RunOkCancelAlert(
    const SAlert& question, QWidget* window = nullptr, std::function<void(bool ok)> didEnd = {});
// False without an application core.
bool RunOkCancelAlertForKey(
    const CCString& key, QWidget* window = nullptr, std::function<void(bool ok)> didEnd = {});

// An error answer to something the user did (a name the server refused, a
// command it turned down, a request that failed): an alert that says what
// could not be done, with the error's own text (the server's message, else
// its kind) as plain text. Modal; a sheet when a window and didEnd are given.
// A request cut off by the lost connection (CClientMgr::IsConnectionLost) is
// no refusal and shows nothing: the connection-status window tells it; a
// sheet's didEnd then runs on the next loop turn. One refused before it left,
// the server being silent (CClientMgr::IsRefusedInSilence), says so: nothing
// was changed.
void RunErrorAlert(const CCError& error, const CCString& what = CCString(), QWidget* window = nullptr,
    std::function<void()> didEnd = {});
// For the catch block of a user's action: logs the exception under the
// context, and shows it with RunErrorAlert when it is a CCError; throws
// nothing. Call only while an exception is being handled.
void AlertCaughtError(const CCString& context, const CCString& what = CCString(), QWidget* window = nullptr);

// For a command of the user's that goes without the window waiting for it
// (CClientMgr::StCommandAnswersAsync): when the server turns it down, the
// error is logged under the context and shown with RunErrorAlert. A silent
// error (a time-out) is only logged: the command may still have been done.
std::function<void(const CXmlContainer& reply, const CCError* error)> AlertWhenRefused(const CCString& context);
