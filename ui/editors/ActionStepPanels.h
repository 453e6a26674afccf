#pragma once

// The single-step view of the action group editor: the panel of the shown
// step's kind, bound to the step's model. Main thread only.

#include "ui/kit/Bindings.h"

#include <QPointer>
#include <QString>

#include <memory>

class ActionGroupController;
class CActionWrapper;
class QLabel;
class QStackedWidget;
class QWidget;

class CActionStepPanels
{
public:
    explicit CActionStepPanels(ActionGroupController& editor);
    ~CActionStepPanels();
    CActionStepPanels(const CActionStepPanels&) = delete;
    CActionStepPanels& operator=(const CActionStepPanels&) = delete;

    // The view, made on the first call.
    QWidget* widget(QWidget* parent);
    // The step to show; null: none (the list view).
    void setStep(CActionWrapper* step);
    CActionWrapper* step() const { return mStep; }
    // Writes pending edits; false when a field does not parse.
    bool commitEditing();
    // What the controls do not write at once, written on OK.
    void updateElemFromUI();

private:
    ActionGroupController& mEditor;
    CActionWrapper* mStep = nullptr;
    CBindings mBindings;
    QPointer<QWidget> mView;
    QLabel* mDescription = nullptr;
};
