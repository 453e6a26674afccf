#include "ui/kit/AlertService.h"

#include "foundation/RunLoop.h"
#include "platform/StringBridge.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>

IAlertService::~IAlertService() = default;

namespace {
std::atomic<IAlertService*> gAlertService { nullptr };
}

IAlertService& GetAlertService()
{
    static CMessageBoxAlertService messageBoxes;
    IAlertService* service = gAlertService.load();
    return service != nullptr ? *service : messageBoxes;
}

IAlertService* SetAlertService(IAlertService* service)
{
    return gAlertService.exchange(service);
}

int CMessageBoxAlertService::RunAlert(const SAlert& alert)
{
    QMessageBox box;
    box.setIcon(alert.warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(alert.message));
    if (!alert.information.IsEmpty())
        box.setInformativeText(ToQString(alert.information));
    std::vector<QPushButton*> buttons;
    if (alert.buttons.empty()) {
        buttons.push_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    } else {
        for (size_t i = 0; i < alert.buttons.size(); ++i)
            buttons.push_back(box.addButton(
                ToQString(alert.buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    box.setDefaultButton(buttons.front());
    {
        StModalLoop modal;
        box.exec();
    }
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    return buttons.size() > 1 ? 1 : 0;
}

int CMessageBoxAlertService::RunDialog(QDialog& dialog)
{
    StModalLoop modal;
    return dialog.exec();
}

CScriptedAlertService::CScriptedAlertService()
{
    mPrevious = SetAlertService(this);
}

CScriptedAlertService::~CScriptedAlertService()
{
    SetAlertService(mPrevious);
}

std::vector<std::string> CScriptedAlertService::Messages() const
{
    std::vector<std::string> messages;
    for (const SRecord& record : mAlerts)
        messages.push_back(record.message);
    return messages;
}

int CScriptedAlertService::RunAlert(const SAlert& alert)
{
    SRecord record { alert.message.GetStdString(), alert.information.GetStdString(), {} };
    for (const CCString& button : alert.buttons)
        record.buttons.push_back(button.GetStdString());
    mAlerts.push_back(record);
    StModalLoop modal;
    if (duringAlert)
        duringAlert(record);
    if (mAnswers.empty())
        return 0;
    const int answer = mAnswers.front();
    mAnswers.pop_front();
    return answer;
}

int CScriptedAlertService::RunDialog(QDialog& dialog)
{
    StModalLoop modal;
    return dialogHandler ? dialogHandler(dialog) : QDialog::Rejected;
}

void AbortModalDialog(QWidget* except)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == except)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}
