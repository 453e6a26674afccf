#include "ui/gallery/GalleryInsteon.h"

#include "model/actions/ActionGroup.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/InsteonLinkTableModel.h"
#include "ui/devices/InsteonLinksDialogController.h"
#include "ui/devices/InsteonSceneResponders.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/gallery/Gallery.h"

#include <chrono>

QPixmap InsteonSceneStepResponders(CGallery&)
{
    if (!gTheApp)
        return QPixmap();
    CActionGroup group;
    CActionWrapper scene(CActionBase::kClass_ExecuteScene);
    scene.AsExecuteScene()->SetSendGroupNum(1);
    group.AddLast(scene);
    ActionGroupController editor(group);
    CGallery::Grab(editor.window());
    // The responders come without blocking; wait for them a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (editor.insteonResponders() && editor.insteonResponders()->IsFetching()
        && std::chrono::steady_clock::now() < deadline)
        CGallery::Settle(50);
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.releaseAll();
    return picture;
}

QPixmap InsteonLinksEditor(CGallery&)
{
    if (!gTheApp)
        return QPixmap();
    InsteonLinksDialogController editor(CCString("PowerLinc Interface"), 1, -1, false);
    CGallery::Grab(editor.window());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (editor.isReading() && std::chrono::steady_clock::now() < deadline)
        CGallery::Settle(50);
    if (editor.controllerPaneModel()->rowCount() >= 2) {
        editor.selectLink(true, 1);
        editor.deleteHit();
        editor.selectLink(true, 0);
        editor.setBrightnessLevel(60.0);
    }
    editor.newToResponderHit();
    editor.selectLink(true, 0);
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.releaseAll();
    return picture;
}
