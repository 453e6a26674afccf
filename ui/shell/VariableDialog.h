#pragma once

// The variable dialog: the name and the value of one variable, or of a new
// one, on a private copy. OK checks a changed name (one the server would
// take: not empty, no space, no other variable's), then sends the copy as
// the variable list's replace or add command; the lists change with the
// server's broadcast. One dialog per variable (the window registry, which
// binds it to its connection: it closes without writing when the connection
// ends or the server switches its database). Main thread only.

#include "foundation/CCString.h"
#include "ui/kit/WindowController.h"

#include <QString>

#include <cstdint>
#include <memory>

class CVariableElem;
class QLabel;
class QLineEdit;

class VarDialogController : public CWindowController, public ICancelHit
{
    Q_OBJECT

public:
    // Brings the open dialog of the variable forward, or opens one (ID 0: a
    // new variable, named by the server). Always true; failures are logged.
    static bool openDialogFor(std::uint64_t variableId, const CCString& title);

    // A variable the cache lacks: "ElementNotFoundError", no dialog.
    VarDialogController(std::uint64_t variableId, const CCString& title);
    ~VarDialogController() override;

    QString varName() const { return mTypedName; }
    void setVarName(const QString& name);
    QString varValue() const;
    void setVarValue(const QString& value);
    QString varWinTitle() const { return mWinTitle; }
    // Why the typed name cannot be sent; empty while it can.
    QString nameError() const { return mNameError; }
    bool isNewVariable() const { return mIsNew; }

    QLineEdit* nameField() const { return mNameField; }
    QLineEdit* valueField() const { return mValueField; }

    void okHit();
    void cancelHit() override;
    bool HasUnsavedEdits() const override;
    void SaveEdits() override { okHit(); }

protected:
    void ReleaseParts() override;

private:
    // The refusal of the name, checked as the server would; empty when good.
    QString _CheckName(const CCString& name) const;
    // The name an existing variable opened with.
    bool _IsUnchangedName(const CCString& name) const;

    std::unique_ptr<CVariableElem> mElem;
    CCString mOrigName; // the name when opened (empty for a new variable)
    bool mIsNew = false;
    QString mTypedName;
    QString mOpenedName; // what the fields showed when the dialog opened
    QString mOpenedValue;
    QString mNameError;
    QString mWinTitle;
    QLineEdit* mNameField = nullptr;
    QLineEdit* mValueField = nullptr;
    QLabel* mNameErrorLabel = nullptr;
};
