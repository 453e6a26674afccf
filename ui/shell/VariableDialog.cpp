/*
 * Edits one variable through a private element and two text fields bound to keys. The constructor
 * loads or creates the element, defines the keys before binding fields to them, and registers the
 * window so that a later open can find it. A typed name is held apart from the element until OK,
 * while a typed value goes into the element at once. okHit commits the field being edited, checks
 * the name, moves it into the element, sends a replace or add and closes; cancelHit closes without
 * sending.
 */
#include "ui/shell/VariableDialog.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/VariableElem.h"
#include "platform/StringBridge.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/WindowRegistry.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr char kWindowName[] = "VarDialog";
constexpr int kVariableType = 4;
constexpr std::uint32_t kUniqueNameTimeoutSec = 10;

// Turns a missing client into an error, so callers need no null check of their own.
CDatabaseClient& Database()
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!client)
        ThrowError(CCString("UnexpectedNullError"), CCString("no database client"));
    return *client;
}

} // namespace

bool VarDialogController::openDialogFor(std::uint64_t variableId, const CCString& title)
{
    try {
        // A new variable has no ID to look up, so each call with ID 0 opens a further dialog.
        if (variableId != 0 && FindAndShowWindow(CCString(kWindowName), CCString(std::to_string(variableId))))
            return true;
        auto* controller = new VarDialogController(variableId, title);
        controller->SetSelfOwned();
        controller->showWindow();
        if (!controller->mIsNew)
            controller->mValueField->setFocus();
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
    }
    return true;
}

VarDialogController::VarDialogController(std::uint64_t variableId, const CCString& title)
    : mWinTitle(ToQString(title))
{
    if (variableId != 0) {
        mElem = std::make_unique<CVariableElem>(Database().GetVariableByID(variableId));
        // The fields write into this element before OK, so it must not share its data with the one
        // it was copied from.
        mElem->Unshare();
        mOrigName = mElem->GetName();
    } else {
        mIsNew = true;
        const CCString name
            = CAppCore::SendStringRequest("FindVariableUniqueName", CCString(), kUniqueNameTimeoutSec);
        mElem = std::make_unique<CVariableElem>(name, CCString(), false);
    }
    mTypedName = ToQString(mElem->GetName());
    // Taken after the element is in place, so a new variable left at its proposed name and empty
    // value has no unsaved edits.
    mOpenedName = mTypedName;
    mOpenedValue = varValue();

    DefineKey(
        "varName", [this] { return QVariant(varName()); },
        [this](const QVariant& value) { setVarName(value.toString()); });
    DefineKey(
        "varValue", [this] { return QVariant(varValue()); },
        [this](const QVariant& value) { setVarValue(value.toString()); });
    DefineKey("varWinTitle",
        [this] { return QVariant(mWinTitle.isEmpty() ? QStringLiteral("Variable") : mWinTitle); });
    DefineKey("nameError", [this] { return QVariant(mNameError); });

    QDialog* window = CreateDialogWindow(QStringLiteral("VarDialog"));
    auto* column = new QVBoxLayout(window);
    auto* form = new QFormLayout();
    mNameField = new QLineEdit(window);
    mNameField->setObjectName(QStringLiteral("nameField"));
    mNameField->setAccessibleName(QStringLiteral("Name"));
    mValueField = new QLineEdit(window);
    mValueField->setObjectName(QStringLiteral("valueField"));
    mValueField->setAccessibleName(QStringLiteral("Value"));
    form->addRow(QStringLiteral("Name:"), mNameField);
    form->addRow(QStringLiteral("Value:"), mValueField);
    column->addLayout(form);
    mNameErrorLabel = new QLabel(window);
    mNameErrorLabel->setObjectName(QStringLiteral("nameError"));
    mNameErrorLabel->setTextFormat(Qt::PlainText);
    mNameErrorLabel->setStyleSheet(QStringLiteral("color: red"));
    column->addWidget(mNameErrorLabel);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    window->setMinimumWidth(320);

    // The formatter gets the opened name, which is empty for a new variable; the window is its
    // parent and deletes it.
    auto* formatter = new VarNameFormatter(ToQString(mOrigName), window);
    Bindings().BindText(mNameField, Key("varName"), formatter);
    Bindings().BindText(mValueField, Key("varValue"));
    Bindings().BindText(mNameErrorLabel, Key("nameError"));
    Bindings().BindHidden(mNameErrorLabel, Key("nameError"), "NegateBoolean");
    Bindings().BindWindowTitle(window, Key("varWinTitle"));
    connect(ok, &QPushButton::clicked, this, [this] { okHit(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });

    // Without an ID there is no key to register a new variable's window under.
    if (mIsNew)
        RegisterUnnamedWindowController(this);
    else
        RegisterWindowController(CCString(kWindowName), CCString(std::to_string(variableId)), this);
}

VarDialogController::~VarDialogController() = default;

void VarDialogController::ReleaseParts()
{
    // From here on the element is null, which is why varValue, setVarValue, HasUnsavedEdits and
    // okHit test it first.
    mElem.reset();
}

bool VarDialogController::_IsUnchangedName(const CCString& name) const
{
    return !mIsNew && name == mOrigName;
}

// The order matters: an existing variable's own name is in the database, so the unchanged test
// must come before the lookup or it would be refused as a duplicate.
QString VarDialogController::_CheckName(const CCString& name) const
{
    if (name.IsEmpty())
        return ToQString(CAppCore::GetString("ErrNeedUniqueVarName"));
    // The server took it: it is not ours to judge again.
    if (_IsUnchangedName(name))
        return QString();
    try {
        CVariableElem::ValidateName(name);
    } catch (const CCError& error) {
        return ToQString(error.GetMessage());
    }
    if (Database().VariableNameExists(name))
        return ToQString(CAppCore::GetString("ErrNeedUniqueVarName"));
    return QString();
}

void VarDialogController::setVarName(const QString& name)
{
    try {
        // The text is kept even when the check refuses it, so the field does not jump back and
        // okHit judges what the user sees.
        mTypedName = name;
        const QString error = _CheckName(FromQString(name));
        NotifyChanged("varName");
        SetStored(mNameError, error, "nameError");
    } catch (...) {
        LogCurrentException(CCString("setVarName"));
    }
}

bool VarDialogController::HasUnsavedEdits() const
{
    // Compares with the opening state, so typing the old text back counts as no edit.
    return mElem && (mTypedName != mOpenedName || varValue() != mOpenedValue);
}

QString VarDialogController::varValue() const
{
    return mElem ? ToQString(mElem->GetValue()) : QString();
}

void VarDialogController::setVarValue(const QString& value)
{
    try {
        if (mElem)
            mElem->SetValue(FromQString(value));
        NotifyChanged("varValue");
    } catch (...) {
        LogCurrentException(CCString("setVarValue"));
    }
}

void VarDialogController::okHit()
{
    try {
        if (!mElem)
            return;
        // Text still in the field being edited may not have reached mTypedName or the element, so
        // it is committed before anything is checked.
        if (!commitEditing()) {
            TellRefusedField();
            return;
        }
        // The typed name is what is sent, or nothing is: never the old name
        // behind a refused one.
        const CCString name = FromQString(mTypedName);
        if (name.IsEmpty()) {
            RunAlertForKey(CCString("ErrNeedUniqueVarName"), window(), [] {});
            return;
        }
        // An existing variable whose name did not change skips both checks and SetName, and sends
        // just its value.
        if (!_IsUnchangedName(name)) {
            bool valid = true;
            try {
                CVariableElem::ValidateName(name);
            } catch (const CCError& error) {
                valid = false;
                SetStored(mNameError, ToQString(error.GetMessage()), "nameError");
                RunAlert(CCString("This name cannot be used for a variable."), error.GetMessage(), window(),
                    [] {});
            }
            if (!valid)
                return;
            // Looked up again because another variable may have taken the name since it was typed.
            if (Database().VariableNameExists(name)) {
                RunAlertForKey(CCString("ErrNeedUniqueVarName"), window(), [] {});
                return;
            }
            mElem->SetName(name);
        }
        // The whole text must match, in any case: "TRUE" is stored as the boolean true, while
        // "yes" or "true " stays text.
        const QString value = ToQString(mElem->GetValue());
        if (value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            mElem->SetValueBool(true);
        else if (value.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            mElem->SetValueBool(false);
        if (!mIsNew) {
            Database().ReplaceVariable(mElem->GID(), *mElem, true, false);
        } else {
            // Into the folder the variables window has selected.
            std::uint64_t folderId = 0;
            // With neither a tree nor an edge the folder ID stays 0.
            if (VarTreeController* tree = VarTreeController::current())
                folderId = tree->selectedFolderId();
            else if (CAppEdge* edge = CAppEdge::GetInstance())
                folderId = edge->GetSelectedFolderIdForType(kVariableType);
            Database().AddVariable(*mElem, CElemID(folderId), true, false);
        }
        // Closing comes last: an exception in the sending above skips it, so the dialog stays open
        // with what was typed.
        releaseAll();
    } catch (...) {
        LogCurrentException(CCString("okHit"));
    }
}

void VarDialogController::cancelHit()
{
    releaseAll();
}
