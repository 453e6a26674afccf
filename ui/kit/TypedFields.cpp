#include "ui/kit/TypedFields.h"

#include "ui/kit/Bindings.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/ItemEditorWatch.h"
#include "ui/kit/RuleEditorView.h"
#include "ui/kit/WindowController.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <vector>

namespace {

constexpr char kSearchFieldProperty[] = "orvaneSearchField";
// The field's end of editing ends its typing (connected once).
constexpr char kWatchedProperty[] = "orvaneTypingWatched";
// The kit is ending the field's editing: a window's handler that commits
// again on its way does not end it twice.
constexpr char kFinishingProperty[] = "orvaneFinishingTyping";

QLineEdit* _LineOf(const QAbstractSpinBox* box)
{
    return box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

QTextDocument* _DocumentOf(const QWidget* field)
{
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(field))
        return text->document();
    if (const auto* text = qobject_cast<const QTextEdit*>(field))
        return text->document();
    return nullptr;
}

// The field a widget is, or is part of (a spin box's line edit, a text
// editor's viewport); null for any other widget.
QWidget* _FieldOf(QWidget* widget)
{
    QWidget* parent = widget->parentWidget();
    if (qobject_cast<QLineEdit*>(widget))
        return qobject_cast<QAbstractSpinBox*>(parent) ? parent : widget;
    if (qobject_cast<QAbstractSpinBox*>(widget) || _DocumentOf(widget))
        return widget;
    if (parent && _DocumentOf(parent) && static_cast<QAbstractScrollArea*>(parent)->viewport() == widget)
        return parent;
    return nullptr;
}

bool _IsReadOnly(const QWidget* field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->isReadOnly();
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(field))
        return box->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(field))
        return text->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(field))
        return text->isReadOnly();
    return true;
}

// The view whose in-place editor the field is, with the item it edits; a
// field in a view's viewport that is no open editor there is one the view
// has closed and not deleted yet.
struct SItemEditor
{
    QAbstractItemView* view = nullptr;
    QModelIndex index;
};

QAbstractItemView* _ViewOfViewport(const QWidget* field)
{
    QWidget* viewport = field->parentWidget();
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    return view && view->viewport() == viewport ? view : nullptr;
}

SItemEditor _ItemEditor(const QWidget* field)
{
    QAbstractItemView* view = _ViewOfViewport(field);
    if (!view)
        return {};
    const QModelIndex index = OpenItemEditorIndex(*view);
    if (!index.isValid() || view->indexWidget(index) != field)
        return {};
    return { view, index };
}

// Typed since its text was last committed or set by the program.
bool _IsTyped(const QWidget* field)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(field))
        return line->isModified();
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(field)) {
        const QLineEdit* line = _LineOf(box);
        return line && line->isModified();
    }
    const QTextDocument* document = _DocumentOf(field);
    return document && document->isModified();
}

void _EndTyping(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setModified(false);
    else if (auto* box = qobject_cast<QAbstractSpinBox*>(field)) {
        if (QLineEdit* boxLine = _LineOf(box))
            boxLine->setModified(false);
    } else if (QTextDocument* document = _DocumentOf(field))
        document->setModified(false);
}

// Connected before the field can end an edit: an event that may start or
// end one reaches the filter before the field.
void _Watch(QWidget* field)
{
    if (field->property(kWatchedProperty).toBool())
        return;
    field->setProperty(kWatchedProperty, true);
    // After the window's own handlers, which may ask whether it was typed.
    // An item view's editor is typed until its view closes it: a pop-up
    // opened over it (a menu of the bar) ends a line edit's editing, not the
    // view's.
    const auto end = [field] {
        if (!_ItemEditor(field).view)
            _EndTyping(field);
    };
    if (auto* line = qobject_cast<QLineEdit*>(field))
        QObject::connect(line, &QLineEdit::editingFinished, line, end);
    else if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
        QObject::connect(box, &QAbstractSpinBox::editingFinished, box, end);
}

class CTypingWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only widgets, which live on the main thread, are looked at.
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        QWidget* field = _FieldOf(static_cast<QWidget*>(watched));
        if (!field || !CWindowController::ControllerOf(field->window()))
            return false;
        _Watch(field);
        // A text editor's editing ends when it is left (not for its own
        // context menu, whose Paste is more typing).
        if (event->type() == QEvent::FocusOut && _DocumentOf(field)
            && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            _EndTyping(field);
        return false;
    }
};

bool _InRuleEditor(const QWidget* field, const QWidget* root)
{
    for (const QWidget* w = field->parentWidget(); w && w != root; w = w->parentWidget())
        if (qobject_cast<const CRuleEditorView*>(w))
            return true;
    return false;
}

std::vector<QPointer<QWidget>> _Fields(const QWidget* root)
{
    std::vector<QPointer<QWidget>> fields;
    if (!root)
        return fields;
    const QWidget* window = root->window();
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (_FieldOf(widget) != widget || widget->window() != window || IsSearchField(widget)
            || _IsReadOnly(widget) || _InRuleEditor(widget, root))
            continue;
        // An editor its view closed (escaped) waits only to be deleted.
        if (_ViewOfViewport(widget) && !_ItemEditor(widget).view)
            continue;
        fields.emplace_back(widget);
    }
    return fields;
}

// A controller of root's window, from root out, has ended, or its
// connection has moved on: what its fields hold belongs to no connection
// any more, and a handler would write it into the next one.
bool _WindowGone(const QWidget* root)
{
    for (const QWidget* widget = root; widget; widget = widget->parentWidget()) {
        if (const CWindowController* controller = CWindowController::ControllerOf(widget))
            if (controller->IsReleased() || controller->ConnectionMovedOn())
                return true;
        if (widget->isWindow())
            break;
    }
    return false;
}

// As the view commits an editor that loses the focus: the delegate's
// commitData, then closeEditor. What the model does may run the event loop.
void _CommitItemEditor(QWidget* field, const SItemEditor& editor)
{
    const QPointer<QAbstractItemDelegate> delegate = editor.view->itemDelegateForIndex(editor.index);
    if (!delegate)
        return;
    const QPointer<QWidget> alive(field);
    emit delegate->commitData(field);
    if (alive && delegate)
        emit delegate->closeEditor(field, QAbstractItemDelegate::NoHint);
}

} // namespace

QLineEdit* MakeSearchField(QWidget* parent, const QString& accessibleName)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("searchField"));
    field->setAccessibleName(accessibleName);
    field->setPlaceholderText(QStringLiteral("Search"));
    field->setClearButtonEnabled(true);
    field->setProperty(kSearchFieldProperty, true);
    return field;
}

bool IsSearchField(const QWidget* widget)
{
    return widget && widget->property(kSearchFieldProperty).toBool();
}

void WatchTypedFields()
{
    static QPointer<CTypingWatch> watch;
    QCoreApplication* application = QCoreApplication::instance();
    if (watch || !application)
        return;
    watch = new CTypingWatch(application);
    application->installEventFilter(watch);
}

bool HoldsTypedText(const QWidget* root)
{
    for (const QPointer<QWidget>& field : _Fields(root)) {
        switch (BoundTextState(field)) {
        case EBoundText::kUncommitted:
            return true;
        case EBoundText::kCommitted:
            break;
        case EBoundText::kUnbound:
            if (_IsTyped(field))
                return true;
            break;
        }
    }
    return false;
}

bool HoldsTypedItemEditorText(const QWidget* root)
{
    for (const QPointer<QWidget>& field : _Fields(root))
        if (_ItemEditor(field).view && _IsTyped(field))
            return true;
    return false;
}

bool CommitTypedText(QWidget* root)
{
    bool ok = true;
    const QPointer<QWidget> alive(root);
    for (const QPointer<QWidget>& field : _Fields(root)) {
        if (!alive || _WindowGone(root))
            return false;
        if (!field || BoundTextState(field) != EBoundText::kUnbound || !_IsTyped(field)
            || field->property(kFinishingProperty).toBool())
            continue;
        if (auto* line = qobject_cast<QLineEdit*>(field.data()); line && !line->hasAcceptableInput()) {
            const auto* formatter = qobject_cast<const CFormatter*>(line->validator());
            SetLastFieldRefusal(
                SFieldRefusal { line, formatter ? formatter->errorDescription() : QString() });
            ok = false;
            continue;
        }
        if (LastFieldRefusal().field == field)
            SetLastFieldRefusal(SFieldRefusal());
        field->setProperty(kFinishingProperty, true);
        // The window's handlers still see the field as typed. An item view's
        // editor is the view's: no handler takes its editingFinished.
        if (const SItemEditor editor = _ItemEditor(field); editor.view) {
            _CommitItemEditor(field, editor);
        } else if (auto* line = qobject_cast<QLineEdit*>(field.data())) {
            emit line->editingFinished();
        } else if (auto* box = qobject_cast<QAbstractSpinBox*>(field.data())) {
            box->interpretText();
            if (field && alive && !_WindowGone(root))
                emit box->editingFinished();
        }
        if (field) {
            field->setProperty(kFinishingProperty, QVariant());
            _EndTyping(field);
        }
    }
    return ok && alive && !_WindowGone(root);
}
