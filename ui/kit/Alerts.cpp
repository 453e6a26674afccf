#include "ui/kit/Alerts.h"

#include "client/AppCore.h"
#include "ui/kit/AlertService.h"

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

bool RunOkCancelAlert(const CCString& message, const CCString& information, const CCString& okTitle,
    QWidget* window, std::function<void(bool ok)> didEnd)
{
    SAlert alert;
    alert.message = message;
    alert.information = information;
    alert.buttons = { okTitle.IsEmpty() ? CCString("OK") : okTitle, CCString("Cancel") };
    if (didEnd) {
        GetAlertService().BeginAlertSheet(
            alert, window, [didEnd = std::move(didEnd)](int answer) { didEnd(answer == 0); });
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
