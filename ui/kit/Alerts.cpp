/*
 * Builds alerts from plain texts, string-table keys or errors and hands them to the alert service,
 * as a sheet with a callback or as a modal call. The key variants look up their texts and pass
 * them to the plain-text ones, and the OK/Cancel forms meet in the overload that takes an SAlert.
 * The two handlers for failed actions log first and then go through RunErrorAlert, which picks the
 * words by the kind of failure.
 */
#include "ui/kit/Alerts.h"

#include "client/AppCore.h"
#include "client/ClientMgr.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "ui/kit/AlertService.h"

#include <QApplication>
#include <QTimer>

// A sheet needs both window and didEnd; with either missing the alert runs modally and didEnd is
// not called.
void RunAlert(
    const CCString& message, const CCString& information, QWidget* window, std::function<void()> didEnd)
{
    SAlert alert;
    alert.message = message;
    alert.information = information;
    if (window && didEnd) {
        GetAlertService().BeginAlertSheet(alert, window, [didEnd = std::move(didEnd)](int) { didEnd(); });
        return;
    }
    GetAlertService().RunAlert(alert);
}

void RunAlertForKey(const CCString& key, QWidget* window, std::function<void()> didEnd)
{
    if (!CAppCore::GetInstance())
        return;
    RunAlert(
        CAppCore::GetString(key), CAppCore::GetString(key + CCString("_sub")), window, std::move(didEnd));
}

SAlert OkCancelQuestion(const CCString& message, const CCString& information, const CCString& okTitle)
{
    SAlert alert;
    alert.message = message;
    alert.information = information;
    // The order fixes the answers: OK is 0 and Cancel is 1, and RunOkCancelAlert tests for 0.
    alert.buttons = { okTitle.IsEmpty() ? CCString("OK") : okTitle, CCString(kCancelButtonTitle) };
    return alert;
}

bool RunOkCancelAlert(const CCString& message, const CCString& information, const CCString& okTitle,
    QWidget* window, std::function<void(bool ok)> didEnd)
{
    return RunOkCancelAlert(OkCancelQuestion(message, information, okTitle), window, std::move(didEnd));
}

bool RunOkCancelAlert(const SAlert& alert, QWidget* window, std::function<void(bool ok)> didEnd)
{
    if (didEnd) {
        GetAlertService().BeginAlertSheet(
            alert, window, [didEnd = std::move(didEnd)](int answer) { didEnd(answer == 0); });
        // False here means not answered yet, not Cancel; the answer goes to didEnd alone.
        return false;
    }
    return GetAlertService().RunAlert(alert) == 0;
}

bool RunOkCancelAlertForKey(const CCString& key, QWidget* window, std::function<void(bool ok)> didEnd)
{
    if (!CAppCore::GetInstance())
        return false;
    return RunOkCancelAlert(CAppCore::GetString(key), CAppCore::GetString(key + CCString("_sub")),
        CAppCore::GetString(key + CCString("_button")), window, std::move(didEnd));
}

void RunErrorAlert(const CCError& error, const CCString& what, QWidget* window, std::function<void()> didEnd)
{
    // No refusal: the connection-status window tells the loss, once for all.
    if (CClientMgr::IsConnectionLost(error)) {
        // Deferred so that didEnd runs after this function has returned, as with a sheet. Its
        // context is the application, so it runs even when the window has gone by then.
        if (window && didEnd)
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(didEnd));
        return;
    }
    // Never sent: the server said nothing. Told as the connection window tells the silence.
    if (CClientMgr::IsRefusedInSilence(error)) {
        const CCString notAnswering("The Orvane Server is not answering; nothing was changed.");
        // With a text in what, that is the headline and the silence explains it; without one, the
        // silence is the headline and nothing stands below.
        RunAlert(what.IsEmpty() ? notAnswering : what, what.IsEmpty() ? CCString() : notAnswering, window,
            std::move(didEnd));
        return;
    }
    const CCString message = error.GetMessage();
    RunAlert(what.IsEmpty() ? CCString("The server could not do what you asked.") : what,
        message.IsEmpty() ? error.GetKind() : message, window, std::move(didEnd));
}

void AlertCaughtError(const CCString& context, const CCString& what, QWidget* window)
{
    LogCurrentException(context);
    try {
        // Rethrows the exception being handled to sort it by type; with none in flight this would
        // end the process.
        throw;
    } catch (const CCError& error) {
        // Quitting cancels what waits for the server; nothing to tell then.
        if (error.GetKind() == CCString(kShuttingDownError))
            return;
        // Showing the alert can throw too; that is logged here, so nothing leaves the caller's
        // catch block.
        try {
            RunErrorAlert(error, what, window);
        } catch (...) {
            LogCurrentException(context);
        }
    } catch (...) {
    }
}

std::function<void(const CXmlContainer& reply, const CCError* error)> AlertWhenRefused(const CCString& context)
{
    // The context is captured by value, since the answer may come after the caller has returned.
    return [context](const CXmlContainer&, const CCError* error) {
        if (error == nullptr)
            return;
        LogCaughtException(context, *error);
        if (!error->ShouldLog() || error->GetKind() == CCString(kShuttingDownError))
            return;
        // Without windows (a core-only process) the log line is all there is.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
            return;
        try {
            RunErrorAlert(*error);
        } catch (...) {
            LogCurrentException(context);
        }
    };
}
