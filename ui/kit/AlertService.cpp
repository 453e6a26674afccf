#include "ui/kit/AlertService.h"

#include "client/ConnectionEpoch.h"
#include "foundation/RunLoop.h"
#include "platform/StringBridge.h"
#include "ui/kit/ConnectionBound.h"
#include "ui/kit/EventDelivery.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>

IAlertService::~IAlertService() = default;

// One waiting sheet of the scripted service. It is held by shared_ptr so that it outlives its
// removal from the list while its completion runs.
struct CScriptedAlertService::SSheet
{
    QPointer<QWidget> window;
    // A null window pointer alone is ambiguous: either none was given or it has since been
    // destroyed. With this flag set and the pointer null, the window has gone and the completion
    // must be skipped.
    bool hadWindow = false;
    QPointer<QDialog> dialog; // null for an alert sheet
    TSheetCompletion completion;
    // Kept so that the handler, which captures the service, can be cut before the service goes.
    QMetaObject::Connection finished;
    // An alert sheet's question: the connection it ends with, and its answer then.
    bool endsWithConnection = false;
    std::uint64_t epoch = 0;
    int escape = 0;
};

namespace {
// Not owned: whoever registers a service must keep it alive until another replaces it. Null means
// the message boxes.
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

// Finds the index that stands for "no choice". A button titled Cancel wins over escapeButton: for
// "Delete", "Cancel" the answer is 1 even if escapeButton is 0. Without a Cancel, an escapeButton
// outside the range, such as the initial -1, falls back to 0. The count is passed separately
// because an alert without buttons still shows one OK.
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

// For "Delete", "Cancel" this gives 1 when the alert is irreversible and 0 otherwise.
int _DefaultAnswer(const SAlert& alert, std::size_t buttonCount)
{
    return alert.irreversible ? _EscapeAnswer(alert, buttonCount) : 0;
}

// Marks the box of an alert that stays until it is read, whatever ends the
// connection: one that only tells, or a question that acts on nothing of the
// database.
constexpr char kStaysUntilReadProperty[] = "orvaneStaysUntilRead";

// Telling something is no question: only a choice can act on the wrong database.
bool _EndsWithConnection(const SAlert& alert)
{
    return alert.buttons.size() >= 2 && !alert.outlivesConnection;
}

// Qt reads a single '&' in a button text as the mark of a shortcut letter. Doubling it makes "Save
// & Close" show as written and mark nothing.
QString _Escaped(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The letter a button's text marks with '&', lower case; none: a null QChar.
QChar _Mnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        // Steps over the second half of an escaped pair, so that it isn't read as a mark. In "A &&
        // &B" the pair is passed and the result is 'b'.
        ++i;
    }
    return QChar();
}

// The text with its first letter that no other button takes marked.
QString _WithMnemonic(const QString& text, const QString& taken)
{
    if (!_Mnemonic(text).isNull())
        return text;
    // With "d" taken, "Delete" becomes "D&elete". If every letter is taken, the text comes back
    // unmarked.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // No mnemonic was found above, so an '&' here belongs to an escaped pair; a mark put
        // inside the pair would break it.
        if (text[i] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        if (text[i].isLetter() && !taken.contains(text[i].toLower()))
            return text.left(i) + QLatin1Char('&') + text.mid(i);
    }
    return text;
}

// An irreversible question's box takes its action's letter only with Alt:
// the box would take the plain letter too, typed perhaps for the window behind.
class CPlainLettersIgnored : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shift is not among the modifiers tested, so a capital letter is swallowed too.
            // Return and Escape carry no letter and pass through.
            if (!(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
                && !key->text().isEmpty() && key->text()[0].isLetter())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The box's texts (plain) and buttons, the default as the alert says.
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
        // The vector keeps the alert's order whatever order the platform's layout gives the
        // buttons, so an index in it is an index into alert.buttons.
        for (size_t i = 0; i < alert.buttons.size(); ++i)
            buttons.push_back(box.addButton(_Escaped(ToQString(alert.buttons[i])),
                i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    // AbortModalDialog reads this to decide whether it may reject the box.
    box.setProperty(kStaysUntilReadProperty, !_EndsWithConnection(alert));
    const int escape = _EscapeAnswer(alert, buttons.size());
    // Set explicitly because QMessageBox can't settle on an escape button by itself when several
    // have the reject role.
    box.setEscapeButton(buttons[escape]);
    const int defaultAnswer = _DefaultAnswer(alert, buttons.size());
    if (alert.irreversible && buttons.size() > 1) {
        std::vector<QPushButton*> actions;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (static_cast<int>(i) != defaultAnswer)
                actions.push_back(buttons[i]);
        // The action buttons must lose their auto-default first, or one of them could still take
        // Return when focused.
        MakeCancelTheDefault(*buttons[defaultAnswer], actions);
        box.installEventFilter(new CPlainLettersIgnored(&box));
    }
    box.setDefaultButton(buttons[defaultAnswer]);
    return buttons;
}

// Maps the clicked button back to its index. A box ended by reject() rather than by a button has
// no clicked button and gives the escape answer.
int _ChosenButton(const QMessageBox& box, const std::vector<QPushButton*>& buttons, int escape)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    return escape;
}

// A sheet is modal to its window only, and a click there activates that
// window, whose keys then go nowhere: the sheet takes the keyboard back.
class CSheetKeepsTheKeyboard : public QObject
{
public:
    CSheetKeepsTheKeyboard(QWidget& sheet, QWidget& behind)
        : QObject(&sheet)
        , mSheet(&sheet)
        , mBehind(&behind)
    {
        behind.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Deferred to the next turn of the event loop, so the window's activation is finished
        // before the sheet asks for its own. The conditions are checked again then, since the
        // sheet may have closed or become active meanwhile.
        if (watched == mBehind && event->type() == QEvent::WindowActivate && mSheet && mSheet->isVisible())
            QTimer::singleShot(0, mSheet, [sheet = mSheet] {
                if (sheet && sheet->isVisible() && !sheet->isActiveWindow()) {
                    sheet->raise();
                    sheet->activateWindow();
                }
            });
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> mSheet;
    QPointer<QWidget> mBehind;
};

void _KeepTheKeyboard(QDialog& sheet, QWidget* window)
{
    if (!window)
        return;
    // The filter goes on the top-level window, as the given widget may be just a part of it. The
    // keeper is a child of the sheet, so it also goes if the sheet is destroyed without finishing.
    auto* keeper = new CSheetKeepsTheKeyboard(sheet, *window->window());
    QObject::connect(&sheet, &QDialog::finished, keeper, &QObject::deleteLater);
}

CScriptedAlertService::SRecord _RecordOf(const SAlert& alert, bool sheet)
{
    CScriptedAlertService::SRecord record { alert.message.GetStdString(), alert.information.GetStdString(),
        {}, sheet };
    for (const CCString& button : alert.buttons)
        record.buttons.push_back(button.GetStdString());
    // An alert without buttons counts as one here, like the box's added OK, although the recorded
    // button list stays empty.
    record.defaultButton = _DefaultAnswer(alert, std::max<std::size_t>(alert.buttons.size(), 1));
    return record;
}

} // namespace

int CMessageBoxAlertService::RunAlert(const SAlert& alert)
{
    // Over the window it belongs to, the one in front. The window may go
    // while the alert runs, and the box with it: so the box is not on the stack.
    // A question that outlives the connection outlives that window too (an
    // editor the connection closes): it is only placed over it.
    QWidget* front = QApplication::activeWindow();
    // The QPointer turns null if the parent window takes the box with it during exec.
    QPointer<QMessageBox> box = new QMessageBox(alert.outlivesConnection ? nullptr : front);
    box->setWindowModality(Qt::ApplicationModal);
    const std::vector<QPushButton*> buttons = _SetUpBox(*box, alert);
    if (alert.outlivesConnection && front) {
        // The box needs its size before it can be centred. With the front window's centre at (500,
        // 400) and a 300 by 200 box, whose own centre is (149, 99), the top left goes to (351,
        // 301).
        box->adjustSize();
        box->move(front->frameGeometry().center() - box->rect().center());
    }
    const bool endsWithConnection = _EndsWithConnection(alert);
    // Read before the loop starts, since the epoch can move on while exec runs.
    const std::uint64_t epoch = CurrentConnectionEpoch();
    if (endsWithConnection)
        EndWithConnection(*box);
    {
        StModalLoop modal;
        const StEventDelivery delivery;
        box->exec();
    }
    const int escape = _EscapeAnswer(alert, buttons.size());
    // The button pointers died with the box, so they must not be compared after this point.
    if (!box)
        return escape;
    const int chosen = _ChosenButton(*box, buttons, escape);
    delete box.data();
    // Checked even when a button was clicked: a choice made on the old connection must not act on
    // the new one.
    if (endsWithConnection && epoch != CurrentConnectionEpoch())
        return escape;
    return chosen;
}

void CMessageBoxAlertService::BeginAlertSheet(
    const SAlert& alert, QWidget* window, TSheetCompletion completion)
{
    // Parented to the window, so it goes with it and its answer is dropped.
    auto* box = new QMessageBox(window);
    const std::vector<QPushButton*> buttons = _SetUpBox(*box, alert);
    // Nothing holds the box once this method returns, so it deletes itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    const bool endsWithConnection = _EndsWithConnection(alert);
    if (endsWithConnection)
        EndWithConnection(*box);
    // The box is the connection's context, so destroying it with its window drops the completion
    // uncalled. The epoch is captured here, when the question is asked, and compared when it
    // finishes.
    QObject::connect(
        box, &QDialog::finished, box,
        [box, buttons, escape = _EscapeAnswer(alert, buttons.size()), endsWithConnection,
            epoch = CurrentConnectionEpoch(), completion = std::move(completion)] {
            if (!completion)
                return;
            if (endsWithConnection && epoch != CurrentConnectionEpoch())
                completion(escape);
            else
                completion(_ChosenButton(*box, buttons, escape));
        },
        Qt::SingleShotConnection);
    _KeepTheKeyboard(*box, window);
    box->open();
}

void CMessageBoxAlertService::BeginDialogSheet(QDialog& dialog, QWidget* window, TSheetCompletion completion)
{
    // setParent replaces the window flags, so they are passed again with Qt::Dialog; otherwise the
    // dialog would be embedded in the window as a plain child.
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
    _KeepTheKeyboard(dialog, window);
    dialog.open();
}

int CMessageBoxAlertService::RunDialog(QDialog& dialog)
{
    StModalLoop modal;
    const StEventDelivery delivery;
    return dialog.exec();
}

CScriptedAlertService::CScriptedAlertService()
{
    // The previous service is put back by the destructor, so nested instances must be destroyed in
    // reverse order of creation.
    mPrevious = SetAlertService(this);
    mEpochObservation = ConnectionEpochObservable().Observe(
        kConnectionEpochKey, [this](const std::string&) { _EndQuestionsOfAnEndedConnection(); });
}

void CScriptedAlertService::_EndQuestionsOfAnEndedConnection()
{
    // Works on a copy because a completion may begin or answer other sheets, which changes mSheets
    // during the loop.
    const std::deque<std::shared_ptr<SSheet>> sheets = mSheets;
    for (const std::shared_ptr<SSheet>& sheet : sheets) {
        // Sheets begun on the current epoch stay, including one that a completion has just opened.
        if (sheet->dialog || !sheet->endsWithConnection || sheet->epoch == CurrentConnectionEpoch())
            continue;
        // An earlier completion in this loop may already have answered this sheet; completing it
        // again would tell two answers.
        const auto it = std::find(mSheets.begin(), mSheets.end(), sheet);
        if (it == mSheets.end())
            continue;
        // Removed before the completion runs, so code called from there no longer sees it as
        // pending.
        mSheets.erase(it);
        if (sheet->completion && (!sheet->hadWindow || sheet->window))
            sheet->completion(sheet->escape);
    }
}

CScriptedAlertService::~CScriptedAlertService()
{
    // The dialogs can outlive this service, and their handlers capture it.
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
    // A local copy, so the reference given to duringAlert stays valid if the callback begins
    // another alert or clears the list.
    const SRecord record = _RecordOf(alert, false);
    mAlerts.push_back(record);
    const std::uint64_t epoch = CurrentConnectionEpoch();
    StModalLoop modal;
    const StEventDelivery delivery;
    if (duringAlert)
        duringAlert(record);
    int answer = 0;
    // The scripted answer is used up even if the epoch has moved on. With answers 1, 0 and a
    // connection that ends during the first question, that question returns its escape answer and
    // the next alert gets 0.
    if (!mAnswers.empty()) {
        answer = mAnswers.front();
        mAnswers.pop_front();
    }
    if (_EndsWithConnection(alert) && epoch != CurrentConnectionEpoch())
        return _EscapeAnswer(alert, alert.buttons.size());
    return answer;
}

int CScriptedAlertService::RunDialog(QDialog& dialog)
{
    StModalLoop modal;
    const StEventDelivery delivery;
    // Without a handler the dialog is neither shown nor run and counts as rejected.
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
    // Taken off first, so a completion that calls AnswerSheet reaches the next sheet and not this
    // one again.
    mSheets.pop_front();
    if (sheet->completion && (!sheet->hadWindow || sheet->window))
        sheet->completion(answer);
    return true;
}

void CScriptedAlertService::BeginAlertSheet(const SAlert& alert, QWidget* window, TSheetCompletion completion)
{
    mAlerts.push_back(_RecordOf(alert, true));
    auto sheet = std::make_shared<SSheet>();
    sheet->window = window;
    sheet->hadWindow = window != nullptr;
    sheet->completion = std::move(completion);
    sheet->endsWithConnection = _EndsWithConnection(alert);
    sheet->epoch = CurrentConnectionEpoch();
    sheet->escape = _EscapeAnswer(alert, alert.buttons.size());
    mSheets.push_back(sheet);
}

// The dialog is neither reparented nor opened; it only waits in the list until it finishes, by
// AnswerSheet or by its own doing.
void CScriptedAlertService::BeginDialogSheet(QDialog& dialog, QWidget* window, TSheetCompletion completion)
{
    auto sheet = std::make_shared<SSheet>();
    sheet->window = window;
    sheet->hadWindow = window != nullptr;
    sheet->dialog = &dialog;
    sheet->completion = std::move(completion);
    // Used only to find the entry. Capturing the shared_ptr instead would keep the sheet alive as
    // long as the connection.
    SSheet* raw = sheet.get();
    sheet->finished = QObject::connect(&dialog, &QDialog::finished, &dialog, [this, raw](int result) {
        for (auto it = mSheets.begin(); it != mSheets.end(); ++it) {
            if (it->get() != raw)
                continue;
            const std::shared_ptr<SSheet> done = *it;
            mSheets.erase(it);
            // A dialog can be run again later. Its old handler must be gone by then, as a new
            // sheet could have the same address and be taken for this one.
            QObject::disconnect(done->finished);
            if (done->completion && (!done->hadWindow || done->window))
                done->completion(result);
            return;
        }
    });
    mSheets.push_back(sheet);
}

void MakeCancelTheDefault(QPushButton& cancel, const std::vector<QPushButton*>& actions)
{
    // Letters already marked are collected before any are given out, so a new mark can't clash
    // with a later button's own. Then "Delete" and "Don't Save" become "&Delete" and "D&on't
    // Save", as the first has taken 'd'.
    QString taken;
    for (QPushButton* action : actions)
        if (const QChar letter = _Mnemonic(action->text()); !letter.isNull())
            taken += letter;
    for (QPushButton* action : actions) {
        // A button with the focus takes Return only while it may be the default.
        action->setAutoDefault(false);
        action->setDefault(false);
        action->setText(_WithMnemonic(action->text(), taken));
        if (const QChar letter = _Mnemonic(action->text()); !letter.isNull())
            taken += letter;
    }
    cancel.setDefault(true);
    cancel.setFocus();
}

void AbortModalDialog(QWidget* except)
{
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog without the property reads as false and so can be rejected.
    if (modal == nullptr || modal == except || modal->property(kStaysUntilReadProperty).toBool())
        return;
    // Only the active modal widget is ended, not others below it. A rejected question has no
    // clicked button, so its caller gets the escape answer.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}
