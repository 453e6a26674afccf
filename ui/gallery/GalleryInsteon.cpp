/*
 * Takes pictures of the INSTEON scene step and of the link editor with its sheets. Each function
 * opens its editor, runs the event loop in short slices until the data has been read or five
 * seconds have passed, then brings the editor into the wanted state and grabs it. After a timeout
 * the picture is still taken, with whatever has arrived. releaseAll comes last, after the picture.
 */
#include "ui/gallery/GalleryInsteon.h"

#include "model/actions/ActionGroup.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/InsteonLinkTableModel.h"
#include "ui/devices/InsteonLinksDialogController.h"
#include "ui/devices/InsteonSceneResponders.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/gallery/Gallery.h"

#include <QDialog>

#include <chrono>
#include <functional>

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
    // Asks for the responders anew on each pass, and stops at once when there are none to wait
    // for.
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
    // Two links are needed, one to delete and one to edit; with fewer, only the new link is shown.
    if (editor.controllerPaneModel()->rowCount() >= 2) {
        // Row 1 is deleted before row 0 is edited, so the deletion cannot shift the row that is
        // edited.
        editor.selectLink(true, 1);
        editor.deleteHit();
        editor.selectLink(true, 0);
        editor.setBrightnessLevel(60.0);
    }
    editor.newToResponderHit();
    // Adding a link may move the selection, so row 0 is selected again for the picture.
    editor.selectLink(true, 0);
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.releaseAll();
    return picture;
}

namespace {

// The link editor on the interface's group 1, read, with the sheet that
// start attaches.
QPixmap LinksSheet(const std::function<void(InsteonLinksDialogController&)>& start, bool stopLinking)
{
    if (!gTheApp)
        return QPixmap();
    InsteonLinksDialogController editor(CCString("PowerLinc Interface"), 1, -1, false);
    CGallery::Grab(editor.window());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (editor.isReading() && std::chrono::steady_clock::now() < deadline)
        CGallery::Settle(50);
    start(editor);
    CGallery::Settle();
    const QPixmap picture = CGallery::Grab(editor.attachedSheet());
    // Linking mode is ended after the grab, so that it does not outlast the picture.
    if (stopLinking)
        editor.stopManualLinkingMode();
    editor.releaseAll();
    return picture;
}

} // namespace

QPixmap InsteonLinksBusySheet(CGallery&)
{
    return LinksSheet([](InsteonLinksDialogController& editor) {
        // The state is handed to the editor directly; no sync is started, so there is nothing to
        // stop afterwards.
        editor.handleSyncStateChange(3, CCString("Living Room Lamp"));
    }, false);
}

QPixmap InsteonLinksLinkingSheet(CGallery&)
{
    return LinksSheet([](InsteonLinksDialogController& editor) { editor.startManualLinkingMode(); }, true);
}

QPixmap InsteonLinksKeypadResponder(CGallery&)
{
    // A keypad's link: the group and responder-action pop-ups.
    if (!gTheApp)
        return QPixmap();
    InsteonLinksDialogController editor(CCString("PowerLinc Interface"), 0, -1, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (editor.isReading() && std::chrono::steady_clock::now() < deadline)
        CGallery::Settle(50);
    CInsteonLinkTableModel& links = *editor.controllerPaneModel();
    // Two numberings meet here: Rows() goes by the model's own index, which RowIndexOfShown
    // supplies, while selectLink takes the position shown. The first link to the keypad is taken;
    // without one the selection stays as it was.
    for (int shown = 0; shown < links.rowCount(); ++shown)
        if (links.Rows()[links.RowIndexOfShown(shown)].Get("DeviceNameUI") == "Entry Keypad") {
            editor.selectLink(true, shown);
            break;
        }
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.releaseAll();
    return picture;
}
