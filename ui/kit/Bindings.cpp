/*
 * Keeps widgets and the keys of observable models in step. A model's change reaches Show, which
 * reads the getter and applies the value to the widget; a user's edit reaches Write, which calls
 * the setter and may show the model's value again. Two flags on each binding keep one direction
 * from setting off the other. Binding functions register the binding first, then connect the
 * widget's signals where it is editable, and show the first value last. Line edits add a commit
 * step that parses the text and records a refusal in one record shared by all CBindings objects.
 */
#include "ui/kit/Bindings.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "platform/StringBridge.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/Transformers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QWidget>

#include <limits>
#include <optional>

namespace {
// One record for the whole process, made on first use. Its field pointer turns null by itself when
// the widget is destroyed.
SFieldRefusal& _LastRefusal()
{
    static SFieldRefusal refusal;
    return refusal;
}
} // namespace

const SFieldRefusal& LastFieldRefusal()
{
    return _LastRefusal();
}

void SetLastFieldRefusal(const SFieldRefusal& refusal)
{
    _LastRefusal() = refusal;
}

namespace {

// A child of a bound text field: how its binding judges it, while the
// binding lasts (the field may outlive it, and the binding the field).
class CBoundTextTag : public QObject
{
public:
    // The field owns the tag as its child and deletes it; the tag stays behind when the binding
    // ends and then answers null.
    CBoundTextTag(QWidget* field, std::function<std::optional<bool>()> uncommitted)
        : QObject(field)
        , mUncommitted(std::move(uncommitted))
    {
    }
    // Null: the binding has ended.
    std::optional<bool> Uncommitted() const { return mUncommitted(); }

private:
    std::function<std::optional<bool>()> mUncommitted;
};

} // namespace

EBoundText BoundTextState(const QWidget* field)
{
    if (!field)
        return EBoundText::kUnbound;
    // The latest binding that still holds it.
    const QObjectList& children = field->children();
    // Ended bindings leave their tags on the field, so the search runs from the newest child back
    // and passes over those that answer null. For a field bound, unbound and bound again, the
    // second tag answers. The class has no Q_OBJECT macro, hence dynamic_cast and not
    // qobject_cast.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (const auto* tag = dynamic_cast<const CBoundTextTag*>(*it))
            if (const std::optional<bool> uncommitted = tag->Uncommitted())
                return *uncommitted ? EBoundText::kUncommitted : EBoundText::kCommitted;
    return EBoundText::kUnbound;
}

SBoundKey MakeKey(CObservable& model, std::string key, std::function<QVariant()> get,
    std::function<void(const QVariant&)> set)
{
    return SBoundKey { &model, std::move(key), std::move(get), std::move(set) };
}

// One link between a key and a widget. Signal and observer closures hold it by raw pointer, which
// works because End cuts them all before the memory goes. It must be owned by a shared_ptr, since
// Write, Commit and TagTextField take references from it.
struct CBindings::SBinding : std::enable_shared_from_this<CBindings::SBinding>
{
    SBoundKey key;
    QPointer<QObject> target;
    // Tells a binding that never had a widget (BindValue) from one whose widget was destroyed;
    // target is null in both cases.
    bool hasTarget = false;
    CObservation observation;
    std::vector<QMetaObject::Connection> connections;
    std::function<void(SBinding&, const QVariant&)> apply;
    // Writes what the widget holds and the model lacks; false when it cannot.
    std::function<bool(SBinding&)> commit;
    // Whether the widget holds what the model lacks, nothing written.
    std::function<bool(SBinding&)> uncommitted;
    bool applying = false; // the widget is being set from the model
    bool writing = false; // the model is being set from the widget
    bool ended = false; // unbound; it may still be ending its own write

    ~SBinding() { End(); }

    // The field tells, while this binding lasts, whether it shows a text the
    // key does not hold (BoundTextState).
    void TagTextField(QWidget* field)
    {
        // The weak reference keeps the tag from prolonging the binding's life. A binding with no
        // uncommitted function counts as committed.
        new CBoundTextTag(field, [weak = weak_from_this()]() -> std::optional<bool> {
            const std::shared_ptr<SBinding> binding = weak.lock();
            if (!binding || binding->ended)
                return std::nullopt;
            return binding->uncommitted && binding->uncommitted(*binding);
        });
    }

    void End()
    {
        // Set before anything is cut, so that a Show, Write or Commit arriving from now on returns
        // at once. Running End twice does no harm: Unbind calls it and the destructor calls it
        // again.
        ended = true;
        observation.Reset();
        for (const QMetaObject::Connection& connection : connections)
            QObject::disconnect(connection);
        connections.clear();
    }

    QVariant Read()
    {
        try {
            // A missing or throwing getter gives an invalid QVariant, which the apply functions
            // turn into an empty text, no selection or false.
            return key.get ? key.get() : QVariant();
        } catch (...) {
            LogCurrentException(CCString(key.key));
            return QVariant();
        }
    }

    // reshow: show the model's value afterwards, in case the setter refused
    // or changed it (not for text being typed).
    void Write(const QVariant& value, bool reshow)
    {
        // While applying is set, the widget's signals come from Show and not from the user;
        // writing them back would send the model its own value.
        if (ended || applying || !key.set)
            return;
        // The setter may run an alert, during which the window can be
        // released and its bindings unbound: this one lives to its end.
        const std::shared_ptr<SBinding> self = shared_from_this();
        // A setter usually makes the model tell the key, which calls Show on this same binding.
        // The flag turns that call away, so a text being typed is not replaced under the cursor.
        writing = true;
        try {
            key.set(value);
        } catch (...) {
            LogCurrentException(CCString(key.key));
        }
        writing = false;
        // Must follow the reset of writing, or Show would return without effect. If the setter's
        // alert led to unbinding, Show sees ended and leaves the widget alone.
        if (reshow)
            Show();
    }

    // Writes what the widget holds and the model lacks, kept alive as Write is.
    bool Commit()
    {
        // Having nothing to commit counts as success, so CommitEditing fails only for a text that
        // was refused.
        if (ended || !commit)
            return true;
        const std::shared_ptr<SBinding> self = shared_from_this();
        return commit(*this);
    }

    void Show()
    {
        // The widget may have been destroyed before its binding; apply holds a raw pointer to it
        // and must not run then.
        if (ended || writing || (hasTarget && !target))
            return;
        applying = true;
        try {
            apply(*this, Read());
        } catch (...) {
            LogCurrentException(CCString(key.key));
        }
        applying = false;
    }
};

namespace {

// An empty name passes the value through, and an unknown one does the same after logging. Asking a
// one-way transformer for the reverse throws, which BindCheck catches.
QVariant _Transform(const std::string& name, const QVariant& value, bool reverse)
{
    if (name.empty())
        return value;
    const auto transformer = GetValueTransformer(name);
    if (!transformer) {
        LogErrorF("no value transformer named %s", name.c_str());
        return value;
    }
    if (!reverse)
        return transformer->transformedValue(value);
    if (!transformer->allowsReverseTransformation())
        ThrowError(CCString(kInternalError), CCString("transformer is not reversible"));
    return transformer->reverseTransformedValue(value);
}

} // namespace

CBindings::CBindings() = default;

CBindings::~CBindings()
{
    Unbind();
}

// Registers the binding but does not show it: the caller adds its handlers and then calls Show.
// The returned reference stays good when the list grows, because the list holds pointers, and
// lasts until the binding is unbound.
CBindings::SBinding& CBindings::_Add(
    const SBoundKey& key, QWidget* widget, std::function<void(SBinding&, const QVariant&)> apply)
{
    auto binding = std::make_shared<SBinding>();
    SBinding* b = binding.get();
    b->key = key;
    b->target = widget;
    b->hasTarget = widget != nullptr;
    b->apply = std::move(apply);
    // Without a model nothing is observed; the value is shown at binding time and again on
    // Refresh.
    if (key.model)
        b->observation = key.model->Observe(key.key, [b](const std::string&) { b->Show(); });
    mBindings.push_back(std::move(binding));
    return *b;
}

namespace {

// Qt's length limit of a field that was given none.
constexpr int kGeneralLengthLimit = 32767;

} // namespace

void TellWhenCut(QLineEdit* field)
{
    // A field given a limit of its own (a hex byte's two digits) keeps it:
    // its extra key is refused quietly. Only the general limit is told.
    const int limit = field->maxLength();
    // This also makes a second call on the same field harmless, as its limit is by then no longer
    // the general one.
    if (limit != kGeneralLengthLimit || !field->inputMask().isEmpty())
        return;
    // With the limit lifted, the handler sees the whole pasted text and can cut it itself. Of
    // 40000 characters it keeps the first 32767 and drops 7233.
    field->setMaxLength(std::numeric_limits<int>::max());
    QObject::connect(field, &QLineEdit::textEdited, field, [field, limit](const QString& text) {
        if (text.size() <= limit)
            return;
        // setText does not emit textEdited, so this handler is not entered again, but it does
        // clear the modified flag.
        field->setText(text.left(limit));
        // Still the user's edit, for those who ask whether it is being typed.
        field->setModified(true);
        QApplication::beep();
        const QString name = FieldLabel(field);
        const QString count = QLocale(QLocale::English).toString(limit);
        const QString message = name.isEmpty()
            ? QStringLiteral("The field holds at most %1 characters.").arg(count)
            : QStringLiteral("\u201c%1\u201d holds at most %2 characters.").arg(name, count);
        try {
            // The empty callback is there to get a sheet: RunAlert would otherwise run modally and
            // hold up the handlers connected after this one.
            RunAlert(FromQString(message),
                CCString("The text beyond them was left out."), field->window(), [] {});
        } catch (...) {
            LogCurrentException(CCString("BindText"));
        }
    });
}

void CBindings::BindText(QLineEdit* field, const SBoundKey& key, CFormatter* formatter, bool continuous)
{
    if (formatter)
        field->setValidator(formatter);
    // Before the binding's own handler, which then writes the cut text.
    TellWhenCut(field);
    // The formatter may be destroyed before the field; values are then shown and written as plain
    // strings.
    QPointer<CFormatter> fmt(formatter);
    auto toText
        = [fmt](const QVariant& value) { return fmt ? fmt->stringForObjectValue(value) : value.toString(); };
    SBinding& b = _Add(key, field, [field, toText](SBinding&, const QVariant& value) {
        const QString text = toText(value);
        // Setting the same text again would still move the cursor and drop the selection and the
        // undo history.
        if (field->text() != text)
            field->setText(text);
    });
    SBinding* pb = &b;
    // Returns false only when the text does not parse. True does not mean that the setter took the
    // value: what it throws is logged in Write.
    b.commit = [field, fmt, toText, continuous](SBinding& self) {
        if (!self.target || !self.key.set)
            return true;
        const QString text = field->text();
        // Only this field's refusal is cleared; one recorded for another field stays.
        if (_LastRefusal().field == field)
            _LastRefusal() = SFieldRefusal();
        // Compared as text, in the form the model's value would be shown. Leaving a field
        // unchanged therefore does not call the setter.
        if (text == toText(self.Read()))
            return true;
        QVariant value(text);
        if (fmt) {
            QString error;
            if (!fmt->getObjectValue(text, value, error)) {
                fmt->ReportError(error);
                // The refused text stays in the field and the model keeps its value, so the user
                // can correct it.
                _LastRefusal() = SFieldRefusal { field, error };
                return false;
            }
        }
        // A field written only when done shows what the model made of it.
        self.Write(value, !continuous);
        return true;
    };
    // Makes the same comparison as commit, without writing. A read-only key or a destroyed field
    // never counts as uncommitted.
    b.uncommitted = [field, toText](SBinding& self) {
        return !self.ended && self.target && self.key.set && field->text() != toText(self.Read());
    };
    b.TagTextField(field);
    if (continuous)
        b.connections.push_back(QObject::connect(field, &QLineEdit::textEdited, field, [pb, field, fmt] {
            // Read from the field and not from the signal's argument, which still holds the uncut
            // text when TellWhenCut has just shortened it.
            QVariant value(field->text());
            QString error;
            if (fmt && !fmt->getObjectValue(field->text(), value, error))
                return; // not yet a value; committed or reported when editing ends
            pb->Write(value, false);
        }));
    // For a continuous field this mostly finds the text already written; its use there is to
    // report a text that did not parse while typed.
    b.connections.push_back(
        QObject::connect(field, &QLineEdit::editingFinished, field, [pb] { pb->Commit(); }));
    b.Show();
}

void CBindings::BindText(QPlainTextEdit* field, const SBoundKey& key)
{
    // The comparison matters here as well: setPlainText resets the cursor and the undo history,
    // even for an equal text.
    SBinding& b = _Add(key, field, [field](SBinding&, const QVariant& value) {
        const QString text = value.toString();
        if (field->toPlainText() != text)
            field->setPlainText(text);
    });
    SBinding* pb = &b;
    // textChanged also fires when Show sets the text; the applying flag in Write stops that echo.
    b.connections.push_back(QObject::connect(
        field, &QPlainTextEdit::textChanged, field, [pb, field] { pb->Write(field->toPlainText(), false); }));
    // Written as it is typed: never uncommitted.
    b.TagTextField(field);
    b.Show();
}

void CBindings::BindText(QLabel* label, const SBoundKey& key)
{
    // By default Qt guesses the format from the content, and a value that looks like markup would
    // be rendered as such.
    label->setTextFormat(Qt::PlainText);
    _Add(key, label, [label](SBinding&, const QVariant& value) { label->setText(value.toString()); }).Show();
}

void CBindings::BindTitle(QAbstractButton* button, const SBoundKey& key)
{
    _Add(key, button, [button](SBinding&, const QVariant& value) {
        // A single "&" marks a shortcut letter, so "R&D" is set as "R&&D" and appears as "R&D".
        button->setText(value.toString().replace(QLatin1Char('&'), QStringLiteral("&&")));
    }).Show();
}

void CBindings::BindWindowTitle(QWidget* window, const SBoundKey& key)
{
    _Add(key, window, [window](SBinding&, const QVariant& value) {
        window->setWindowTitle(value.toString());
    }).Show();
}

void CBindings::BindCheck(QAbstractButton* button, const SBoundKey& key, const std::string& transformer)
{
    button->setCheckable(true);
    SBinding& b = _Add(key, button, [button, transformer](SBinding&, const QVariant& value) {
        button->setChecked(_Transform(transformer, value, false).toBool());
    });
    SBinding* pb = &b;
    // clicked comes from the user's click and not from setChecked, so showing a value does not
    // write it back.
    b.connections.push_back(
        QObject::connect(button, &QAbstractButton::clicked, button, [pb, transformer](bool on) {
            if (pb->applying)
                return;
            try {
                // The transform runs before Write and outside its try block, hence the catch here.
                // The click has already toggled the button, so Show puts it back to the model's
                // state.
                pb->Write(_Transform(transformer, on, true), true);
            } catch (...) {
                LogCurrentException(CCString(pb->key.key));
                pb->Show();
            }
        }));
    b.Show();
}

void CBindings::BindComboTag(QComboBox* combo, const SBoundKey& key)
{
    SBinding& b = _Add(key, combo, [combo](SBinding&, const QVariant& value) {
        combo->setCurrentIndex(value.isValid() ? IndexOfPopUpItemWithTag(combo, value.toLongLong()) : -1);
    });
    SBinding* pb = &b;
    // activated is emitted for the user's choice and not by setCurrentIndex. Choosing the current
    // item again emits it too and calls the setter once more.
    b.connections.push_back(QObject::connect(combo, &QComboBox::activated, combo,
        [pb, combo](int index) { pb->Write(QVariant::fromValue(PopUpItemTag(combo, index)), true); }));
    b.Show();
}

void CBindings::BindComboObject(QComboBox* combo, const SBoundKey& key)
{
    SBinding& b = _Add(key, combo, [combo](SBinding&, const QVariant& value) {
        int found = -1;
        // The first equal item wins. An invalid value skips the search, as it would otherwise
        // match an item that carries no object.
        for (int i = 0; i < combo->count() && value.isValid(); ++i) {
            if (combo->itemData(i, kPopUpObjectRole) == value) {
                found = i;
                break;
            }
        }
        combo->setCurrentIndex(found);
    });
    SBinding* pb = &b;
    b.connections.push_back(QObject::connect(combo, &QComboBox::activated, combo,
        [pb, combo](int index) { pb->Write(combo->itemData(index, kPopUpObjectRole), true); }));
    b.Show();
}

// The position itself is the value, so inserting or reordering items changes what a stored number
// selects.
void CBindings::BindComboIndex(QComboBox* combo, const SBoundKey& key)
{
    SBinding& b = _Add(key, combo, [combo](SBinding&, const QVariant& value) {
        combo->setCurrentIndex(value.isValid() ? value.toInt() : -1);
    });
    SBinding* pb = &b;
    b.connections.push_back(
        QObject::connect(combo, &QComboBox::activated, combo, [pb](int index) { pb->Write(index, true); }));
    b.Show();
}

// Does by hand what _Add does, because a QButtonGroup is a QObject but no QWidget.
void CBindings::BindRadioGroup(QButtonGroup* group, const SBoundKey& key)
{
    auto binding = std::make_shared<SBinding>();
    SBinding* pb = binding.get();
    pb->key = key;
    pb->target = group;
    pb->hasTarget = true;
    pb->apply = [group](SBinding&, const QVariant& value) {
        if (QAbstractButton* button = value.isValid() ? group->button(value.toInt()) : nullptr) {
            button->setChecked(true);
            return;
        }
        if (QAbstractButton* checked = group->checkedButton()) {
            const bool exclusive = group->exclusive();
            // An exclusive group does not let its checked button be unchecked, so the rule is
            // lifted for that one step and then put back as it was. This is how a value without a
            // button shows as no choice.
            group->setExclusive(false);
            checked->setChecked(false);
            group->setExclusive(exclusive);
        }
    };
    if (key.model)
        pb->observation = key.model->Observe(key.key, [pb](const std::string&) { pb->Show(); });
    pb->connections.push_back(
        QObject::connect(group, &QButtonGroup::idClicked, group, [pb](int id) { pb->Write(id, true); }));
    mBindings.push_back(std::move(binding));
    pb->Show();
}

void CBindings::BindEnabled(QWidget* widget, const SBoundKey& key, const std::string& transformer)
{
    // Without a transformer, a missing value reads as false and disables the widget.
    _Add(key, widget, [widget, transformer](SBinding&, const QVariant& value) {
        widget->setEnabled(_Transform(transformer, value, false).toBool());
    }).Show();
}

void CBindings::BindHidden(QWidget* widget, const SBoundKey& key, const std::string& transformer)
{
    // A missing value reads as false here too, which leaves the widget visible.
    _Add(key, widget, [widget, transformer](SBinding&, const QVariant& value) {
        widget->setHidden(_Transform(transformer, value, false).toBool());
    }).Show();
}

void CBindings::BindTextColor(QWidget* widget, const SBoundKey& key)
{
    // Taken once, at binding time. Each colour goes onto a fresh copy of it, so a palette set on
    // the widget later is lost at the next Show.
    const QPalette original = widget->palette();
    _Add(key, widget, [widget, original](SBinding&, const QVariant& value) {
        const QColor color = value.value<QColor>();
        if (!color.isValid()) {
            widget->setPalette(original);
            return;
        }
        QPalette palette = original;
        // These roles cover the text of labels, of entry fields and of buttons.
        for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            palette.setColor(role, color);
        widget->setPalette(palette);
    }).Show();
}

void CBindings::BindValue(const SBoundKey& key, std::function<void(const QVariant&)> apply)
{
    // With no widget to watch, Show cannot tell when something that apply uses has gone; the
    // caller must unbind before that.
    _Add(key, nullptr, [apply = std::move(apply)](SBinding&, const QVariant& value) { apply(value); }).Show();
}

// Over a copy of the list: a commit's setter may unbind them all (an alert
// during which the window went).
bool CBindings::CommitEditing()
{
    bool ok = true;
    const std::vector<std::shared_ptr<SBinding>> bindings = mBindings;
    // Goes on after a failure: if the second of three fields does not parse, the first and third
    // are still written and the result is false. With several refusals, LastFieldRefusal holds the
    // last one.
    for (const auto& binding : bindings)
        if (!binding->Commit())
            ok = false;
    return ok;
}

bool CBindings::HoldsUncommittedText() const
{
    // Only line-edit bindings set uncommitted; the others are passed over. Getters run here but no
    // setters.
    for (const auto& binding : mBindings)
        if (binding->uncommitted && binding->uncommitted(*binding))
            return true;
    return false;
}

// Text typed but not committed is replaced by the model's value. The copied list keeps the loop
// valid if showing a value leads to unbinding.
void CBindings::Refresh()
{
    const std::vector<std::shared_ptr<SBinding>> bindings = mBindings;
    for (const auto& binding : bindings)
        binding->Show();
}

void CBindings::Unbind()
{
    // A binding still in its own write is freed when that write returns.
    std::vector<std::shared_ptr<SBinding>> bindings;
    // The list is emptied first, so code that runs during the ending finds no bindings. End is
    // called on each one explicitly because a binding in the middle of its write is kept alive and
    // would otherwise stay connected.
    bindings.swap(mBindings);
    for (const auto& binding : bindings)
        binding->End();
}
