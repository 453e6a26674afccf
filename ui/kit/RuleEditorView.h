#pragma once

// CRuleEditorView: shows a CRuleEditorModel, one line per row, subrows
// indented under their compound row. Each place of a row's path is a pop-up
// of the criteria that may stand there (when there is a choice), a label, or
// the row's own control (text field, time, month and day, pop-up list). Each
// line ends with buttons to remove the row, add a rule and add a group of
// rules. Every control takes the keyboard and has an accessible name.
//
// The view owns no rows: it writes what the user does to the model, and
// rebuilds its lines when the model's rows change. A line is made when it
// comes into sight (or the keyboard reaches it): until then a stand-in of a
// line's height holds its place, so a condition of many rules opens at the
// cost of the rules it shows.

#include "ui/kit/RuleEditorModel.h"

#include <QPointer>
#include <QWidget>

#include <utility>

class QLineEdit;
class QVBoxLayout;

class CRuleEditorView : public QWidget
{
    Q_OBJECT

public:
    // The model must outlive the view; the view takes over its rowsChanged.
    explicit CRuleEditorView(CRuleEditorModel& model, QWidget* parent = nullptr);
    ~CRuleEditorView() override;

    CRuleEditorModel& Model() { return mModel; }
    // What a numbers-only field shows when it refuses a text.
    static QString NumbersOnlyMessage();
    // Rebuilds every line from the model.
    void Reload();
    // Writes what the numbers-only fields hold and the rows lack (a text
    // typed but not yet finished); false when one holds a text that is no
    // number. A refused text stays in its field until changed.
    bool CommitEditing();
    // The first field that holds a refused text, or null.
    QLineEdit* RefusedField() const;
    // A numbers-only field shows a text its row does not hold yet; nothing
    // is judged or written.
    bool HoldsUncommittedText() const;
    // The line widget of a row, made now if it was not yet (tests).
    QWidget* RowWidget(int row) const;
    // Whether the row's line is made (tests).
    bool IsRowBuilt(int row) const;

signals:
    // After any change of the rows or their values made through the view or
    // the model.
    void rowsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CRuleLineStandIn;

    void ModelChanged();
    QWidget* RowWidgetOrStandIn(int row) const;
    // Makes the row's line in place of its stand-in; answers the line.
    QWidget* BuildInPlace(int row);
    // Makes the lines in sight, and the lines ahead above and below.
    void BuildRowsInSight(int linesAhead = 0);
    void BuildRowsInSightLater();
    // The rows the part of the view from top to bottom (view coordinates) shows.
    std::pair<int, int> RowsBetween(int top, int bottom) const;
    QWidget* BuildRow(int row);
    QWidget* BuildValue(int row, int position, QWidget* line);
    // Runs a change of the model that must not rebuild the lines (a typed
    // value: rebuilding would take the field from under the user).
    template <typename F> void WithoutReload(F work);
    void FocusLater(int row, int position);
    // Writes a numbers-only field's text to its row, or marks the field as
    // refusing it (with its message); false then.
    bool JudgeNumberField(QLineEdit* field, int row, int position, bool tellNow);

    CRuleEditorModel& mModel;
    QVBoxLayout* mRowsLayout = nullptr;
    std::vector<QWidget*> mLines; // a row's line, or its stand-in
    std::vector<bool> mBuilt;
    int mLineHeight = 0;
    bool mBuildPending = false;
    bool mReloading = false;
    bool mQuiet = false;
    bool mReloadPending = false;
    int mFocusRow = -1;
    int mFocusPosition = -1;
    struct SNumberField
    {
        QPointer<QLineEdit> field;
        int row;
        int position;
    };
    std::vector<SNumberField> mNumberFields; // of the lines made
};
