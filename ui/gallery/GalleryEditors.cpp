#include "ui/gallery/GalleryEditors.h"

#include "database/client/DatabaseClient.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/VarElem.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionStepPanels.h"
#include "ui/gallery/Gallery.h"

#include <QWidget>

namespace {

// The first device of the demo house that a step of the class can use.
std::uint64_t SuitableDevice(const CActionWrapper& step)
{
    for (const DeviceElem* device : gTheApp->devices().elemArray())
        if (DeviceSuitsStep(*device, step))
            return device->elemId();
    return 0;
}

std::uint64_t FirstWritableVariable()
{
    for (const VarElem* variable : gTheApp->variables().elemArray())
        if (!variable->valueReadOnly())
            return variable->elemId();
    return 0;
}

CActionWrapper MakeStep(int classId)
{
    CActionWrapper step(classId);
    switch (classId) {
    case CActionBase::kClass_Device:
        step.AsControlDevice()->SetDeviceAction(7);
        step.AsControlDevice()->SetActionValue(60);
        break;
    case CActionBase::kClass_ExecuteGroup:
        if (!gTheApp->actionGroups().elemArray().empty())
            step.AsExecuteGroup()->SetActionGroupID(gTheApp->actionGroups().elemArray().front()->elemId());
        break;
    case CActionBase::kClass_ModifyVariable:
        step.AsModifyVariable()->SetVarID(FirstWritableVariable());
        step.AsModifyVariable()->SetVarValue(CCString("true"));
        break;
    case CActionBase::kClass_EnableDisable:
        if (!gTheApp->timeDateActions().elemArray().empty()) {
            step.AsEnableDisable()->SetTargetType(2);
            step.AsEnableDisable()->SetTargetID(gTheApp->timeDateActions().elemArray().front()->elemId());
        }
        break;
    case CActionBase::kClass_SendEmail:
        step.AsSendEmail()->SetEmailTo(CCString("owner@example.com"));
        step.AsSendEmail()->SetEmailSubject(CCString("The garage door is open"));
        step.AsSendEmail()->SetEmailBody(CCString("It has been open for ten minutes."));
        break;
    case CActionBase::kClass_ExecuteScript:
        step.AsExecuteScript()->SetScriptSource(CCString("tell application \"Orvane Server\"\n\tlog \"Good night\"\nend tell\n"));
        break;
    default:
        break;
    }
    if (std::uint64_t device = SuitableDevice(step); device != 0 && classId < 100)
        step.SetDeviceID(device, false);
    step.SetDelayAction(classId == CActionBase::kClass_Device);
    step.SetDelayAmount(classId == CActionBase::kClass_Device ? 90 : 0);
    return step;
}

} // namespace

QPixmap ActionGroupEditorList(CGallery&)
{
    if (!gTheApp)
        return QPixmap();
    CActionGroup group;
    for (int classId : { 1, 3, 100, 201, 300 })
        group.AddLast(MakeStep(classId));
    ActionGroupController editor(group);
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.releaseAll();
    return picture;
}

template <int ClassId> QPixmap ActionGroupEditorStep(CGallery&)
{
    if (!gTheApp)
        return QPixmap();
    CActionGroup group;
    group.AddLast(MakeStep(ClassId));
    ActionGroupController editor(group);
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.releaseAll();
    return picture;
}

template QPixmap ActionGroupEditorStep<0>(CGallery&);
template QPixmap ActionGroupEditorStep<1>(CGallery&);
template QPixmap ActionGroupEditorStep<2>(CGallery&);
template QPixmap ActionGroupEditorStep<3>(CGallery&);
template QPixmap ActionGroupEditorStep<4>(CGallery&);
template QPixmap ActionGroupEditorStep<5>(CGallery&);
template QPixmap ActionGroupEditorStep<6>(CGallery&);
template QPixmap ActionGroupEditorStep<7>(CGallery&);
template QPixmap ActionGroupEditorStep<9>(CGallery&);
template QPixmap ActionGroupEditorStep<100>(CGallery&);
template QPixmap ActionGroupEditorStep<101>(CGallery&);
template QPixmap ActionGroupEditorStep<102>(CGallery&);
template QPixmap ActionGroupEditorStep<200>(CGallery&);
template QPixmap ActionGroupEditorStep<201>(CGallery&);
template QPixmap ActionGroupEditorStep<202>(CGallery&);
template QPixmap ActionGroupEditorStep<300>(CGallery&);
template QPixmap ActionGroupEditorStep<301>(CGallery&);
template QPixmap ActionGroupEditorStep<999>(CGallery&);
