#include "ui/kit/AlertService.h"

#include "foundation/RunLoop.h"
#include "platform/StringBridge.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <atomic>

IAlertService::~IAlertService() = default;

struct CScriptedAlertService::SSheet
{
    QPointer<QWidget> window;
    bool hadWindow = false;
    QPointer<QDialog> dialog; // null for an alert sheet
    TSheetCompletion completion;
    QMetaObject::Connection finished;
};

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

namespace {

int _EscapeAnswer(const SAlert& alert, std::size_t buttonCount)
{
    if (buttonCount <= 1)
        return 0;
    const CCString cancel(kCancelButtonTitle);
    for (std::size_t i = 0; i < alert.buttons.size(); ++i)
        if (alert.buttons[i] == cancel)
            return static_cast<int>(i);
    if (alert.escapeButton < 0 || static_cast<std::size_t>(alert.escapeButton) >= buttonCount)
        return 0;
    return alert.escapeButton;
}

// The box's texts (plain) and buttons, the first the default.
std::vector<QPushButton*> _SetUpBox(QMessageBox& box, const SAlert& alert)
{
    box.setIcon(alert.warning ? QMessageBox::Warning : QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(alert.message));
    if (!alert.information.IsEmpty()) {
        box.setInformativeText(ToQString(alert.information));
        // The box's text format covers only its main text; some Qt versions
        // leave this label guessing rich text from the server's words.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    std::vector<QPushButton*> buttons;
    if (alert.buttons.empty()) {
        buttons.push_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    } else {
        for (size_t i = 0; i < alert.buttons.size(); ++i)
            buttons.push_back(
                box.addButton(ToQString(alert.buttons[i]).replace(QLatin1Char('&'), QStringLiteral("&&")),
                    i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons[_EscapeAnswer(alert, buttons.size())]);
    return buttons;
}

int _ChosenButton(const QMessageBox& box, const std::vector<QPushButton*>& buttons, int escape)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    return escape;
}

} // namespace

int CMessageBoxAlertService::RunAlert(const SAlert& alert)
{
    // Over the window it belongs to, the one in front. The window may go
    // while the alert runs, and the box with it: so the box is not on the stack.
    QPointer<QMessageBox> box = new QMessageBox(QApplication::activeWindow());
    box->setWindowModality(Qt::ApplicationModal);
    const std::vector<QPushButton*> buttons = _SetUpBox(*box, alert);
    {
        StModalLoop modal;
        box->exec();
    }
    const int escape = _EscapeAnswer(alert, buttons.size());
    if (!box)
        return escape;
    const int chosen = _ChosenButton(*box, buttons, escape);
    delete box.data();
    return chosen;
}

void CMessageBoxAlertService::BeginAlertSheet(
    const SAlert& alert, QWidget* window, TSheetCompletion completion)
{
    // Parented to the window, so it goes with it and its answer is dropped.
    auto* box = new QMessageBox(window);
    const std::vector<QPushButton*> buttons = _SetUpBox(*box, alert);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(
        box, &QDialog::finished, box,
        [box, buttons, escape = _EscapeAnswer(alert, buttons.size()), completion = std::move(completion)] {
            if (completion)
                completion(_ChosenButton(*box, buttons, escape));
        },
        Qt::SingleShotConnection);
    box->open();
}

void CMessageBoxAlertService::BeginDialogSheet(QDialog& dialog, QWidget* window, TSheetCompletion completion)
{
    if (window && dialog.parentWidget() != window)
        dialog.setParent(window, dialog.windowFlags() | Qt::Dialog);
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(
        &dialog, &QDialog::finished, &dialog,
        [completion = std::move(completion)](int result) {
            if (completion)
                completion(result);
        },
        Qt::SingleShotConnection);
    dialog.open();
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
    for (const auto& sheet : mSheets)
        QObject::disconnect(sheet->finished);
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

QDialog* CScriptedAlertService::PendingSheetDialog() const
{
    return mSheets.empty() ? nullptr : mSheets.front()->dialog.data();
}

bool CScriptedAlertService::AnswerSheet(int answer)
{
    if (mSheets.empty())
        return false;
    const std::shared_ptr<SSheet> sheet = mSheets.front();
    if (sheet->dialog) {
        // Its finished handler takes it off the list and completes it.
        sheet->dialog->done(answer);
        return true;
    }
    mSheets.pop_front();
    if (sheet->completion && (!sheet->hadWindow || sheet->window))
        sheet->completion(answer);
    return true;
}

void CScriptedAlertService::BeginAlertSheet(const SAlert& alert, QWidget* window, TSheetCompletion completion)
{
    SRecord record { alert.message.GetStdString(), alert.information.GetStdString(), {}, true };
    for (const CCString& button : alert.buttons)
        record.buttons.push_back(button.GetStdString());
    mAlerts.push_back(record);
    auto sheet = std::make_shared<SSheet>();
    sheet->window = window;
    sheet->hadWindow = window != nullptr;
    sheet->completion = std::move(completion);
    mSheets.push_back(sheet);
}

void CScriptedAlertService::BeginDialogSheet(QDialog& dialog, QWidget* window, TSheetCompletion completion)
{
    auto sheet = std::make_shared<SSheet>();
    sheet->window = window;
    sheet->hadWindow = window != nullptr;
    sheet->dialog = &dialog;
    sheet->completion = std::move(completion);
    SSheet* raw = sheet.get();
    sheet->finished = QObject::connect(&dialog, &QDialog::finished, &dialog, [this, raw](int result) {
        for (auto it = mSheets.begin(); it != mSheets.end(); ++it) {
            if (it->get() != raw)
                continue;
            const std::shared_ptr<SSheet> done = *it;
            mSheets.erase(it);
            QObject::disconnect(done->finished);
            if (done->completion && (!done->hadWindow || done->window))
                done->completion(result);
            return;
        }
    });
    mSheets.push_back(sheet);
}

void AbortModalDialog(QWidget* except)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == except)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}
