#include "ui/editors/ActionStepPanels.h"

#include "model/actions/ActionWrapper.h"
#include "platform/StringBridge.h"
#include "ui/editors/ActionGroupController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

CActionStepPanels::CActionStepPanels(ActionGroupController& editor)
    : mEditor(editor)
{
}

CActionStepPanels::~CActionStepPanels() = default;

QWidget* CActionStepPanels::widget(QWidget* parent)
{
    if (mView)
        return mView;
    mView = new QWidget(parent);
    mView->setObjectName(QStringLiteral("stepPanels"));
    auto* column = new QVBoxLayout(mView);
    mDescription = new QLabel(mView);
    mDescription->setObjectName(QStringLiteral("stepDescription"));
    mDescription->setTextFormat(Qt::PlainText);
    mDescription->setWordWrap(true);
    column->addWidget(mDescription);
    column->addStretch(1);
    return mView;
}

void CActionStepPanels::setStep(CActionWrapper* step)
{
    mStep = step;
    if (mDescription)
        mDescription->setText(step ? ToQString(step->Describe(true)) : QString());
}

bool CActionStepPanels::commitEditing()
{
    return mBindings.CommitEditing();
}

void CActionStepPanels::updateElemFromUI()
{
}
