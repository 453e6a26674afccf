/*
 * Builds action groups in memory, opens the action group editor on them and grabs its window.
 * MakeStep fills a step of a given class with elements taken from the application's lists, so the
 * pictures depend on what those lists hold. The functions check gTheApp before they build a step,
 * because the helpers use it unchecked. Once the picture is taken, releaseAll ends the editor.
 */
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
#include "ui/editors/ActionTypeMenu.h"
#include "ui/editors/ScriptStepEditing.h"
#include "ui/gallery/Gallery.h"

#include <QMenu>
#include <QPainter>
#include <QWidget>

namespace {

// The first device of the demo house that a step of the class can use.
std::uint64_t SuitableDevice(const CActionWrapper& step)
{
    for (const DeviceElem* device : gTheApp->devices().elemArray())
        if (DeviceSuitsStep(*device, step))
            return device->elemId();
    // Zero stands for no suitable device; MakeStep then sets none.
    return 0;
}

// Passes over variables whose value is read-only, and answers 0 when no other is left.
std::uint64_t FirstWritableVariable()
{
    for (const VarElem* variable : gTheApp->variables().elemArray())
        if (!variable->valueReadOnly())
            return variable->elemId();
    return 0;
}

// Makes a step that looks filled in. Where a list is empty the target stays unset, and a class
// without a case keeps the defaults of its constructor apart from the device and delay set at the
// end.
CActionWrapper MakeStep(int classId)
{
    CActionWrapper step(classId);
    switch (classId) {
    case CActionBase::kClass_Device:
        step.AsControlDevice()->SetDeviceAction(7);
        // 600 tenths are 60 per cent.
        step.AsControlDevice()->SetActionValue(600); // tenths of a per cent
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
            // Type and id go together: this type is set for an id that comes from the time/date
            // actions, so changing one means changing the other.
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
        // The test server refuses a source that holds "oops": the picture shows its error.
        step.AsExecuteScript()->SetScriptSource(
            CCString("server.log(\"Good night\")\nfor light in oops.lights:\n    light.turn_off()\n"));
        break;
    case CActionBase::kClass_Plugin: {
        // The demo house's Sonos action, on the first zone its filter offers.
        const CCString sonos("com.example.sonos");
        // The class comes from the plugin's id and the action's type id; the zones are then asked
        // for with the same plugin id.
        step.SetClassFromTypeId(sonos, CCString("playFavorite"));
        const std::vector<SimpleMenuItemRep> zones
            = ActionStepPanelModel::getDeviceListForFilter(CCString("self"), sonos);
        if (!zones.empty())
            step.SetDeviceID(zones.front().identifier, false);
        // Marked as configured even when no zone was found.
        step.SetConfigured(true);
        break;
    }
    default:
        break;
    }
    // Only classes below 100 take a device here; for the others the one found is ignored, so a
    // zone chosen for a class above that is not replaced.
    if (std::uint64_t device = SuitableDevice(step); device != 0 && classId < 100)
        step.SetDeviceID(device, false);
    // Just the device step has a delay, of 90; every other class gets the delay switched off and
    // set to 0.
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
    // Five steps of different classes, so that the list shows lines of different kinds.
    for (int classId : { 1, 3, 100, 201, 300 })
        group.AddLast(MakeStep(classId));
    ActionGroupController editor(group);
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.releaseAll();
    return picture;
}

// The submenu of the menu whose title is the text, or null.
QMenu* Submenu(QMenu* menu, const QString& title)
{
    // Compares the whole text, so a title must be spelt exactly as the menu has it; plain actions
    // without a submenu are passed over.
    for (QAction* action : menu->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

QPixmap ActionGroupEditorTypeMenu(CGallery&)
{
    if (!gTheApp)
        return QPixmap();
    CActionGroup group;
    group.AddLast(MakeStep(CActionBase::kClass_Device));
    ActionGroupController editor(group);
    QWidget* window = editor.window();
    // This picture is dropped; the call is made to have the window shown and laid out before the
    // button's position is used.
    CGallery::Grab(window);
    CActionTypeMenuButton* button = editor.stepPanels()->typeButton();
    QMenu* menu = button ? button->Menu() : nullptr;
    if (!menu)
        return QPixmap();
    // The menus are windows of their own: each is drawn where it opened.
    std::vector<QMenu*> open { menu };
    // popup returns at once, unlike exec, so the code can go on to open the submenus.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    CGallery::Settle();
    // Each title is looked up in the menu opened last, which takes the picture one level deeper
    // per pass. A missing title ends the descent, and the menus open so far are drawn.
    for (const char* title : { "Device Actions", "Light/Appliance Controls" }) {
        QMenu* parent = open.back();
        QMenu* child = Submenu(parent, QString::fromLatin1(title));
        if (!child)
            break;
        parent->setActiveAction(child->menuAction());
        const QRect item = parent->actionGeometry(child->menuAction());
        // The submenu opens at the top right corner of its item, turned from menu to screen
        // coordinates.
        child->popup(parent->mapToGlobal(QPoint(item.right(), item.top())));
        CGallery::Settle();
        open.push_back(child);
    }
    // The area is the smallest screen rectangle that holds the window with its frame and all open
    // menus.
    QRect area = window->frameGeometry();
    for (QMenu* each : open)
        area = area.united(each->geometry());
    QPixmap picture(area.size());
    // A new pixmap has undefined content, and the menus may reach beyond the window, so the gaps
    // need a colour.
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is returned. Subtracting the area's
        // corner turns screen into picture coordinates: with the area at (100, 80), a menu at
        // (140, 200) is drawn at (40, 120).
        QPainter painter(&picture);
        painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
        for (QMenu* each : open)
            painter.drawPixmap(each->geometry().topLeft() - area.topLeft(), each->grab());
    }
    // Closes the innermost submenu first and the top menu last.
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        (*it)->hide();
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
    // The script step is compiled before its picture, with 500 ms for the result to show; the
    // other classes skip this and are grabbed straight away.
    if (CScriptStepEditing* script = editor.stepPanels()->scriptEditing();
        script && ClassId == CActionBase::kClass_ExecuteScript) {
        CGallery::Grab(editor.window());
        script->scriptCompileEmbeddedHit(true);
        CGallery::Settle(500);
    }
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.releaseAll();
    return picture;
}

// The header only declares the template, so each class id used elsewhere needs its instantiation
// here; without it the program does not link.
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
