#pragma once

// CRuleEditorView: shows a CRuleEditorModel, one line per row, subrows
// indented under their compound row. Each place of a row's path is a pop-up
// of the criteria that may stand there (when there is a choice), a label, or
// the row's own control (text field, time, month and day, pop-up list). Each
// line ends with buttons to remove the row, add a rule and add a group of
// rules. Every control takes the keyboard and has an accessible name.
//
// The view owns no rows: it writes what the user does to the model, and
// rebuilds its lines when the model's rows change.

#include "ui/kit/RuleEditorModel.h"

#include <QWidget>

class QVBoxLayout;

class CRuleEditorView : public QWidget
{
    Q_OBJECT

public:
    // The model must outlive the view; the view takes over its rowsChanged.
    explicit CRuleEditorView(CRuleEditorModel& model, QWidget* parent = nullptr);
    ~CRuleEditorView() override;

    CRuleEditorModel& Model() { return mModel; }
    // Rebuilds every line from the model.
    void Reload();
    // The line widget of a row (tests).
    QWidget* RowWidget(int row) const;

signals:
    // After any change of the rows or their values made through the view or
    // the model.
    void rowsChanged();

private:
    void ModelChanged();
    QWidget* BuildRow(int row);
    QWidget* BuildValue(int row, int position, QWidget* line);
    // Runs a change of the model that must not rebuild the lines (a typed
    // value: rebuilding would take the field from under the user).
    template <typename F> void WithoutReload(F work);
    void FocusLater(int row, int position);

    CRuleEditorModel& mModel;
    QVBoxLayout* mRowsLayout = nullptr;
    std::vector<QWidget*> mLines;
    bool mQuiet = false;
    bool mReloadPending = false;
    int mFocusRow = -1;
    int mFocusPosition = -1;
};
