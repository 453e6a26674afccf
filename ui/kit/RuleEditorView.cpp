#include "ui/kit/RuleEditorView.h"

#include "ui/kit/LazyPopUp.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolTip>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

constexpr int kIndentPerLevel = 24;

// Set on a numbers-only field while it holds a text that is no number.
constexpr char kRefusedProperty[] = "ruleValueRefused";

// A pop-up of thousands of elements (every device of a house) would cost
// its row the time of making every item and measuring every title; it holds
// only its current item until the user reaches it.
constexpr int kLongPopUp = 64;

void DisableLastItem(QComboBox* combo)
{
    if (auto* itemModel = qobject_cast<QStandardItemModel*>(combo->model()))
        itemModel->item(combo->count() - 1)->setEnabled(false);
}

const char* const kMonths[] = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };

QString DayText(int day)
{
    const char* suffix = "th";
    if (day == 1 || day == 21 || day == 31)
        suffix = "st";
    else if (day == 2 || day == 22)
        suffix = "nd";
    else if (day == 3 || day == 23)
        suffix = "rd";
    return QString::number(day) + QLatin1String(suffix);
}

// A number as the server compares it: digits with an optional sign and
// decimal point, no grouping and no comma.
bool IsRuleNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    return number.match(text).hasMatch();
}

QString PlaceName(int row, int position)
{
    return QStringLiteral("Rule %1, part %2").arg(row + 1).arg(position + 1);
}

// The controls of a line that take the keyboard, in line order: depth
// first, so the controls inside a value (month and day) keep their place.
std::vector<QWidget*> KeyboardControls(QWidget* line)
{
    std::vector<QWidget*> controls;
    for (QWidget* control : line->findChildren<QWidget*>()) {
        // A pop-up's own list lives in a window of its own.
        if (control->focusPolicy() == Qt::NoFocus || control->window() != line->window())
            continue;
        controls.push_back(control);
    }
    return controls;
}

} // namespace

// Holds a line's place until the line comes into sight or the keyboard
// reaches it.
class CRuleLineStandIn : public QWidget
{
public:
    CRuleLineStandIn(CRuleEditorView* view, int row, int height)
        : QWidget(view)
        , mView(view)
        , mRow(row)
    {
        setFixedHeight(height);
        // Tab reaches it as it would the line's first control.
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Rule %1").arg(row + 1));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // In sight: lines are not made inside a paint.
        mView->BuildRowsInSightLater();
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // A stand-in of lines gone makes nothing.
        if (mView->mReloading || mView->RowWidgetOrStandIn(mRow) != this)
            return;
        const bool backwards = event->reason() == Qt::BacktabFocusReason;
        QWidget* line = mView->BuildInPlace(mRow);
        const std::vector<QWidget*> controls = KeyboardControls(line);
        if (!controls.empty())
            (backwards ? controls.back() : controls.front())->setFocus(event->reason());
    }

private:
    CRuleEditorView* mView;
    int mRow;
};

QString CRuleEditorView::NumbersOnlyMessage()
{
    return QStringLiteral("Only numbers are allowed here, such as 12 or -3.5.");
}

CRuleEditorView::CRuleEditorView(CRuleEditorModel& model, QWidget* parent)
    : QWidget(parent)
    , mModel(model)
{
    setAccessibleName(QStringLiteral("Rules"));
    mRowsLayout = new QVBoxLayout(this);
    mRowsLayout->setContentsMargins(4, 4, 4, 4);
    mRowsLayout->setSpacing(2);
    mRowsLayout->addStretch(1);
    mModel.rowsChanged = [this] { ModelChanged(); };
    Reload();
}

CRuleEditorView::~CRuleEditorView()
{
    mModel.rowsChanged = nullptr;
    // A field loses the focus as the lines go; nothing is written then.
    for (QLineEdit* field : findChildren<QLineEdit*>())
        QObject::disconnect(field, nullptr, this, nullptr);
}

template <typename F> void CRuleEditorView::WithoutReload(F work)
{
    const bool was = mQuiet;
    mQuiet = true;
    work();
    mQuiet = was;
}

void CRuleEditorView::ModelChanged()
{
    if (!mQuiet) {
        // Lines are rebuilt on the next turn: the change may come from a
        // control of a line, inside its own signal.
        if (!mReloadPending) {
            mReloadPending = true;
            // A reload made meanwhile (the opener's own) makes this one needless.
            QMetaObject::invokeMethod(
                this, [this] {
                    if (mReloadPending)
                        Reload();
                },
                Qt::QueuedConnection);
        }
    }
    emit rowsChanged();
}

bool CRuleEditorView::JudgeNumberField(QLineEdit* field, int row, int position, bool tellNow)
{
    // A line whose row changed waits for its rebuild: its field is no longer that place's.
    if (row >= mModel.NumberOfRows())
        return true;
    const std::vector<CRuleValue>& values = mModel.DisplayValues(row);
    if (static_cast<std::size_t>(position) >= values.size()
        || values[static_cast<std::size_t>(position)].kind != CRuleValue::kText
        || !values[static_cast<std::size_t>(position)].numbersOnly)
        return true;
    const QString text = field->text().trimmed();
    // A text that is no number stays for the user to mend, and refuses
    // every commit (an editor's OK) until then, with its message.
    if (!text.isEmpty() && !IsRuleNumber(text)) {
        field->setProperty(kRefusedProperty, true);
        field->setToolTip(NumbersOnlyMessage());
        field->setAccessibleDescription(NumbersOnlyMessage());
        if (tellNow) {
            QApplication::beep();
            if (field->isVisible())
                QToolTip::showText(
                    field->mapToGlobal(QPoint(0, field->height())), NumbersOnlyMessage(), field);
        }
        return false;
    }
    field->setProperty(kRefusedProperty, false);
    field->setToolTip(QString());
    field->setAccessibleDescription(QString());
    if (field->text() != text)
        field->setText(text);
    CRuleValue edited = values[static_cast<std::size_t>(position)];
    if (edited.text != text) {
        edited.text = text;
        WithoutReload([&] { mModel.SetValue(row, position, edited); });
    }
    return true;
}

bool CRuleEditorView::CommitEditing()
{
    bool ok = true;
    // Writing a value rebuilds nothing, so the list stands while it is walked.
    const std::vector<SNumberField> fields = mNumberFields;
    for (const SNumberField& number : fields)
        if (number.field)
            ok = JudgeNumberField(number.field, number.row, number.position, false) && ok;
    return ok;
}

QLineEdit* CRuleEditorView::RefusedField() const
{
    for (const SNumberField& number : mNumberFields)
        if (number.field && number.field->property(kRefusedProperty).toBool())
            return number.field;
    return nullptr;
}

bool CRuleEditorView::HoldsUncommittedText() const
{
    for (const SNumberField& number : mNumberFields) {
        if (!number.field || number.row >= mModel.NumberOfRows())
            continue;
        const std::vector<CRuleValue>& values = mModel.DisplayValues(number.row);
        const auto at = static_cast<std::size_t>(number.position);
        if (at < values.size() && number.field->text().trimmed() != values[at].text)
            return true;
    }
    return false;
}

QWidget* CRuleEditorView::RowWidget(int row) const
{
    return const_cast<CRuleEditorView*>(this)->BuildInPlace(row);
}

void CRuleEditorView::FocusLater(int row, int position)
{
    mFocusRow = row;
    mFocusPosition = position;
}

void CRuleEditorView::Reload()
{
    mReloadPending = false;
    mReloading = true;
    // The focus leaves the old lines at once: hidden one by one, they would
    // hand it on from line to line, to a stand-in that makes its line.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    for (QWidget* line : mLines) {
        line->hide();
        line->deleteLater();
    }
    mLines.clear();
    mBuilt.clear();
    mNumberFields.clear();
    const int rows = mModel.NumberOfRows();
    if (rows == 0) {
        mFocusRow = mFocusPosition = -1;
        mReloading = false;
        return;
    }
    // The first line gives every stand-in its height.
    QWidget* first = BuildRow(0);
    mLineHeight = first->sizeHint().height();
    // What can be seen: the scroll area's part of the view, or the window
    // before it is shown. In a scroll area not yet shown, the part is known
    // only once it is: the lines in sight are made then.
    QWidget* port = parentWidget();
    const bool scrolled = port && qobject_cast<QAbstractScrollArea*>(port->parentWidget());
    const int top = scrolled && isVisible() ? -y() : 0;
    const int height = !scrolled ? window()->height() : isVisible() ? port->height() : 0;
    const auto [fromRow, toRow] = height > 0 ? RowsBetween(top, top + height) : std::pair<int, int> { 0, -1 };
    QWidget* previous = nullptr;
    for (int row = 0; row < rows; ++row) {
        QWidget* line = first;
        const bool build = row == 0 || row == mFocusRow || (row >= fromRow && row <= toRow);
        if (row > 0)
            line = build ? BuildRow(row) : new CRuleLineStandIn(this, row, mLineHeight);
        mRowsLayout->insertWidget(row, line);
        // Shown now, not on the layout's next turn: the keyboard may be
        // sent to it at once.
        if (isVisible())
            line->show();
        mLines.push_back(line);
        mBuilt.push_back(build);
        // Tab order follows the lines, whatever order they were made in.
        for (QWidget* control : build ? KeyboardControls(line) : std::vector<QWidget*> { line }) {
            if (previous)
                QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    if (mFocusRow >= 0 && mFocusRow < rows) {
        const QString name = mFocusPosition >= 0 ? QStringLiteral("ruleValue_%1_%2").arg(mFocusRow).arg(mFocusPosition)
                                                 : QStringLiteral("ruleRemove_%1").arg(mFocusRow);
        QWidget* target = mLines[static_cast<std::size_t>(mFocusRow)]->findChild<QWidget*>(name);
        if (!target || !target->isEnabled())
            target = mLines[static_cast<std::size_t>(mFocusRow)]->findChild<QWidget*>(
                QStringLiteral("ruleAdd_%1").arg(mFocusRow));
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
    mFocusRow = mFocusPosition = -1;
    mReloading = false;
}

std::pair<int, int> CRuleEditorView::RowsBetween(int top, int bottom) const
{
    const int pitch = std::max(1, mLineHeight + mRowsLayout->spacing());
    const int origin = mRowsLayout->contentsMargins().top();
    const int last = mModel.NumberOfRows() - 1;
    return { std::clamp((top - origin) / pitch, 0, std::max(0, last)),
        std::clamp((bottom - origin) / pitch, 0, std::max(0, last)) };
}

QWidget* CRuleEditorView::RowWidgetOrStandIn(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < mLines.size() ? mLines[static_cast<std::size_t>(row)] : nullptr;
}

bool CRuleEditorView::IsRowBuilt(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < mBuilt.size() && mBuilt[static_cast<std::size_t>(row)];
}

QWidget* CRuleEditorView::BuildInPlace(int row)
{
    const auto index = static_cast<std::size_t>(row);
    if (row < 0 || index >= mLines.size())
        return nullptr;
    if (mBuilt[index] || mReloading)
        return mLines[index];
    QWidget* standIn = mLines[index];
    QWidget* line = BuildRow(row);
    delete mRowsLayout->replaceWidget(standIn, line);
    mLines[index] = line;
    mBuilt[index] = true;
    // The line takes the stand-in's place in the tab order, and on screen
    // until the layout places it.
    QWidget* previous = standIn;
    for (QWidget* control : KeyboardControls(line)) {
        QWidget::setTabOrder(previous, control);
        previous = control;
    }
    line->setGeometry(standIn->geometry());
    if (isVisible())
        line->show();
    standIn->hide();
    standIn->deleteLater();
    return line;
}

void CRuleEditorView::BuildRowsInSight(int linesAhead)
{
    mBuildPending = false;
    QWidget* port = parentWidget();
    if (mLines.empty() || !isVisible() || mReloading)
        return;
    const QRect seen = port ? QRect(-pos(), port->size()) : rect();
    const int ahead = linesAhead * (mLineHeight + mRowsLayout->spacing());
    const auto [fromRow, toRow] = RowsBetween(seen.top() - ahead, seen.bottom() + ahead);
    for (int row = fromRow; row <= toRow; ++row)
        BuildInPlace(row);
}

void CRuleEditorView::BuildRowsInSightLater()
{
    if (mBuildPending)
        return;
    mBuildPending = true;
    QMetaObject::invokeMethod(
        this, [this] {
            if (mBuildPending)
                BuildRowsInSight();
        },
        Qt::QueuedConnection);
}

void CRuleEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    BuildRowsInSight();
}

void CRuleEditorView::moveEvent(QMoveEvent* event)
{
    // A scroll area scrolls by moving the view.
    QWidget::moveEvent(event);
    // A few lines ahead either way, so a short scroll finds its lines made.
    BuildRowsInSight(3);
}

void CRuleEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    BuildRowsInSight();
}

QWidget* CRuleEditorView::BuildRow(int row)
{
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(mModel.Depth(row) * kIndentPerLevel, 0, 0, 0);
    layout->setSpacing(4);
    const std::size_t places = mModel.DisplayValues(row).size();
    for (std::size_t position = 0; position < places; ++position)
        if (QWidget* control = BuildValue(row, static_cast<int>(position), line))
            layout->addWidget(control);
    layout->addStretch(1);

    const bool onlyRow = mModel.ParentRow(row) < 0 && mModel.SubrowIndexes(-1).size() == 1;
    const auto button = [&](const QString& title, const QString& name, const QString& accessible) {
        auto* push = new QPushButton(title, line);
        push->setObjectName(name);
        push->setAccessibleName(accessible);
        push->setToolTip(accessible);
        push->setFocusPolicy(Qt::StrongFocus);
        push->setAutoDefault(false);
        push->setFixedWidth(28);
        layout->addWidget(push);
        return push;
    };
    QPushButton* remove = button(QStringLiteral("\u2212"), QStringLiteral("ruleRemove_%1").arg(row),
        QStringLiteral("Remove rule %1").arg(row + 1));
    remove->setEnabled(!onlyRow);
    QPushButton* add
        = button(QStringLiteral("+"), QStringLiteral("ruleAdd_%1").arg(row), QStringLiteral("Add a rule after rule %1").arg(row + 1));
    QPushButton* addGroup = button(QStringLiteral("\u2026"), QStringLiteral("ruleAddGroup_%1").arg(row),
        QStringLiteral("Add a group of rules after rule %1").arg(row + 1));
    connect(remove, &QPushButton::clicked, this, [this, row] {
        if (row >= mModel.NumberOfRows())
            return;
        const int parent = mModel.ParentRow(row);
        if (mModel.RemoveRow(row))
            FocusLater(std::max(0, std::min(row - 1 >= 0 ? row - 1 : parent, mModel.NumberOfRows() - 1)), -1);
    });
    connect(add, &QPushButton::clicked, this, [this, row] {
        const int added = mModel.AddRow(row, CRuleEditorModel::kSimpleRow);
        if (added >= 0)
            FocusLater(added, 0);
    });
    connect(addGroup, &QPushButton::clicked, this, [this, row] {
        const int added = mModel.AddRow(row, CRuleEditorModel::kCompoundRow);
        if (added >= 0)
            FocusLater(added, 0);
    });
    return line;
}

QWidget* CRuleEditorView::BuildValue(int row, int position, QWidget* line)
{
    const CRuleValue value = mModel.DisplayValues(row)[static_cast<std::size_t>(position)];
    const bool readOnly = mModel.IsReadOnly(row);
    const QString name = QStringLiteral("ruleValue_%1_%2").arg(row).arg(position);
    QWidget* control = nullptr;
    switch (value.kind) {
    case CRuleValue::kSeparator: return nullptr;
    case CRuleValue::kLabel: {
        // The choices are asked for only when the pop-up is filled: a long
        // list (every device of a house) is not made for every row.
        const int rowType = mModel.RowType(row);
        const TRuleCriterion previous = mModel.CriterionBefore(row, position);
        const int count = readOnly ? 0 : mModel.NumberOfChoicesAfterUpTo(previous, rowType, kLongPopUp);
        if (count > 1) {
            const TRuleCriterion& current = mModel.Criteria(row)[static_cast<std::size_t>(position)];
            const auto fill = [this, row, rowType, previous, current](QComboBox* combo) {
                const std::vector<TRuleCriterion> choices = mModel.ChoicesAfter(previous, rowType);
                int currentItem = -1;
                for (std::size_t i = 0; i < choices.size(); ++i) {
                    const CRuleValue shown = mModel.ChoiceValue(row, choices[i]);
                    if (shown.kind == CRuleValue::kSeparator) {
                        combo->insertSeparator(combo->count());
                        continue;
                    }
                    combo->addItem(shown.text, static_cast<int>(i));
                    if (shown.disabled)
                        DisableLastItem(combo);
                    if (choices[i] == current)
                        currentItem = combo->count() - 1;
                }
                combo->setCurrentIndex(currentItem);
            };
            QComboBox* combo = nullptr;
            if (count > kLongPopUp) {
                combo = new CLazyPopUp(line, fill);
                // Its place among the choices is known once they are listed
                // (the fill); choosing it again changes nothing.
                if (current) {
                    combo->addItem(mModel.ChoiceValue(row, current).text);
                    combo->setCurrentIndex(0);
                }
            } else {
                combo = new QComboBox(line);
                fill(combo);
            }
            connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo, row, position](int index) {
                const QVariant choice = combo->itemData(index);
                if (!choice.isValid())
                    return;
                FocusLater(row, position);
                mModel.Choose(row, position, choice.toInt());
            });
            control = combo;
        } else {
            auto* label = new QLabel(value.text, line);
            label->setTextFormat(Qt::PlainText);
            label->setEnabled(!value.readOnly);
            control = label;
        }
        break;
    }
    case CRuleValue::kText: {
        auto* field = new QLineEdit(value.text, line);
        field->setMinimumWidth(100);
        const auto write = [this, row, position](const QString& text) {
            CRuleValue edited = mModel.DisplayValues(row)[static_cast<std::size_t>(position)];
            if (edited.text == text)
                return;
            edited.text = text;
            WithoutReload([&] { mModel.SetValue(row, position, edited); });
        };
        if (!value.numbersOnly) {
            connect(field, &QLineEdit::textEdited, this, write);
        } else {
            // Judged when written, as a whole: a half-typed "-" or "1," is
            // never a value the row holds.
            connect(field, &QLineEdit::editingFinished, this,
                [this, field, row, position] { JudgeNumberField(field, row, position, true); });
            mNumberFields.push_back({ field, row, position });
        }
        control = field;
        break;
    }
    case CRuleValue::kTime: {
        auto* time = new QTimeEdit(QTime(0, 0).addSecs(value.seconds), line);
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        connect(time, &QTimeEdit::timeChanged, this, [this, row, position](const QTime& changed) {
            CRuleValue edited = mModel.DisplayValues(row)[static_cast<std::size_t>(position)];
            edited.seconds = QTime(0, 0).secsTo(changed);
            WithoutReload([&] { mModel.SetValue(row, position, edited); });
        });
        control = time;
        break;
    }
    case CRuleValue::kDate: {
        auto* box = new QWidget(line);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* month = new QComboBox(box);
        auto* day = new QComboBox(box);
        for (const char* monthName : kMonths)
            month->addItem(QString::fromLatin1(monthName));
        for (int d = 1; d <= 31; ++d)
            day->addItem(DayText(d));
        month->setCurrentIndex(value.month - 1);
        day->setCurrentIndex(value.day - 1);
        month->setAccessibleName(PlaceName(row, position) + QStringLiteral(", month"));
        day->setAccessibleName(PlaceName(row, position) + QStringLiteral(", day"));
        month->setObjectName(name + QStringLiteral("_month"));
        day->setObjectName(name + QStringLiteral("_day"));
        const auto write = [this, row, position, month, day] {
            CRuleValue edited = mModel.DisplayValues(row)[static_cast<std::size_t>(position)];
            edited.month = month->currentIndex() + 1;
            edited.day = day->currentIndex() + 1;
            WithoutReload([&] { mModel.SetValue(row, position, edited); });
        };
        connect(month, QOverload<int>::of(&QComboBox::activated), this, write);
        connect(day, QOverload<int>::of(&QComboBox::activated), this, write);
        layout->addWidget(month);
        layout->addWidget(day);
        box->setFocusPolicy(Qt::NoFocus);
        month->setEnabled(!readOnly);
        day->setEnabled(!readOnly);
        box->setObjectName(name);
        return box;
    }
    case CRuleValue::kPopUp: {
        const auto fill = [items = value.items, selectedTag = value.selectedTag](QComboBox* combo) {
            int selected = items.empty() ? -1 : 0;
            for (const CRuleValue::Item& item : items) {
                combo->addItem(item.title, QVariant::fromValue<qlonglong>(item.tag));
                if (!item.enabled)
                    DisableLastItem(combo);
                if (selectedTag != 0 && item.tag == selectedTag)
                    selected = combo->count() - 1;
            }
            combo->setCurrentIndex(selected);
        };
        QComboBox* combo = nullptr;
        if (value.items.LongerThan(static_cast<std::size_t>(kLongPopUp))) {
            combo = new CLazyPopUp(line, fill);
            // A list made later stays unmade for a selection it can find.
            std::optional<CRuleValue::Item> shown;
            if (value.selectedTag != 0)
                shown = value.items.Find(value.selectedTag);
            if (!shown && !value.items.empty())
                shown = value.items.front();
            if (shown) {
                combo->addItem(shown->title, QVariant::fromValue<qlonglong>(shown->tag));
                if (!shown->enabled)
                    DisableLastItem(combo);
                combo->setCurrentIndex(0);
            }
        } else {
            combo = new QComboBox(line);
            fill(combo);
        }
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo, row, position](int index) {
            CRuleValue edited = mModel.DisplayValues(row)[static_cast<std::size_t>(position)];
            edited.selectedTag = combo->itemData(index).toLongLong();
            WithoutReload([&] { mModel.SetValue(row, position, edited); });
        });
        control = combo;
        break;
    }
    }
    control->setObjectName(name);
    control->setAccessibleName(PlaceName(row, position));
    if (readOnly)
        control->setEnabled(false);
    if (!qobject_cast<QLabel*>(control))
        control->setFocusPolicy(Qt::StrongFocus);
    return control;
}
