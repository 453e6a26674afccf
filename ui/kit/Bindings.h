#pragma once

// Widgets bound to the keys of observable models, in both directions.
//
// A key is reached through an SBoundKey: the model that tells its changes
// (foundation/Observable.h: NotifyChanged, dependent keys), the key's name,
// and a getter and an optional setter over QVariant. A window controller
// makes these for its own keys (CWindowController::Key); MakeKey makes one
// for any other observable model.
//
// When the model tells the key (or a key it depends on), the widget shows
// the new value; when the user edits the widget, the setter gets the value
// at once (text fields on every accepted edit). Programmatic changes of a
// widget are not written back (except a plain-text editor's, which cannot
// tell them from the user's). A CBindings owns its bindings and ends them
// when destroyed or unbound; the models and the widgets may go first.
// Getters and setters that throw are logged under the key's name.
//
// Outside texts stay plain: labels are set to plain text, "&" in button
// titles is escaped.

#include "foundation/Observable.h"

#include <QColor>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CFormatter;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

struct SBoundKey
{
    CObservable* model = nullptr; // null: a value that never changes
    std::string key;
    std::function<QVariant()> get;
    std::function<void(const QVariant&)> set; // empty: read-only
};

// The last text field whose text did not parse when its value was committed,
// and why (its formatter's error); cleared when that field commits. What an
// editor's OK tells the user (CWindowController::TellRefusedField).
struct SFieldRefusal
{
    QPointer<QWidget> field;
    QString error;
};
const SFieldRefusal& LastFieldRefusal();
// For a field that no binding holds (TypedFields.h); an empty refusal clears it.
void SetLastFieldRefusal(const SFieldRefusal& refusal);

// Whether a binding holds the text field, and then whether the field shows a
// text its key does not hold yet (being typed, or refused), nothing written.
enum class EBoundText { kUnbound, kCommitted, kUncommitted };
EBoundText BoundTextState(const QWidget* field);

// Qt cuts what goes into a field beyond its length limit without a word (a
// pasted name, say): the field takes everything, and the user is told where
// the limit cut the text. Every bound text field does this; a field that
// delivers its text by itself calls it. A field given a smaller limit of its
// own keeps it and refuses the extra key quietly.
void TellWhenCut(QLineEdit* field);

SBoundKey MakeKey(CObservable& model, std::string key, std::function<QVariant()> get,
    std::function<void(const QVariant&)> set = {});

class CBindings
{
public:
    CBindings();
    ~CBindings();
    CBindings(const CBindings&) = delete;
    CBindings& operator=(const CBindings&) = delete;

    // Text fields: the value as text, or through the formatter (which also
    // becomes the field's validator). A text that does not parse leaves the
    // model as it was and is reported by the formatter. Not continuous: the
    // value is written only when editing ends (or on CommitEditing), for
    // setters that talk to the server, and the field then shows the model's
    // value again.
    void BindText(QLineEdit* field, const SBoundKey& key, CFormatter* formatter = nullptr, bool continuous = true);
    void BindText(QPlainTextEdit* field, const SBoundKey& key);
    // One way: a label (plain text), a button's title, a window's title.
    void BindText(QLabel* label, const SBoundKey& key);
    void BindTitle(QAbstractButton* button, const SBoundKey& key);
    void BindWindowTitle(QWidget* window, const SBoundKey& key);
    // A check box (or any checkable button), through a reversible
    // transformer when one is named.
    void BindCheck(QAbstractButton* button, const SBoundKey& key, const std::string& transformer = {});
    // Pop-ups: the selected item's tag (ui/kit/PopUps.h), represented object
    // or index; a value no item has selects nothing.
    void BindComboTag(QComboBox* combo, const SBoundKey& key);
    void BindComboObject(QComboBox* combo, const SBoundKey& key);
    void BindComboIndex(QComboBox* combo, const SBoundKey& key);
    // Radio buttons: the id of the checked button of the group.
    void BindRadioGroup(QButtonGroup* group, const SBoundKey& key);
    // One way, the value as a bool, through the transformer when one is named.
    void BindEnabled(QWidget* widget, const SBoundKey& key, const std::string& transformer = {});
    void BindHidden(QWidget* widget, const SBoundKey& key, const std::string& transformer = {});
    // One way: a QColor for the widget's text; an invalid colour restores
    // the widget's own.
    void BindTextColor(QWidget* widget, const SBoundKey& key);
    // One way, anything else: apply runs now and on every change.
    void BindValue(const SBoundKey& key, std::function<void(const QVariant&)> apply);

    // Writes what the fields hold but the models do not (a text that did not
    // parse while typed); false when one still does not parse.
    bool CommitEditing();
    // A text field shows a text its key does not hold (being typed, or
    // refused); nothing is written.
    bool HoldsUncommittedText() const;
    // Shows every model value again.
    void Refresh();
    // Ends every binding.
    void Unbind();
    std::size_t Count() const { return mBindings.size(); }

private:
    struct SBinding;
    SBinding& _Add(
        const SBoundKey& key, QWidget* widget, std::function<void(SBinding&, const QVariant&)> apply);

    // Shared: a binding outlives its unbinding while its own write runs.
    std::vector<std::shared_ptr<SBinding>> mBindings;
};
