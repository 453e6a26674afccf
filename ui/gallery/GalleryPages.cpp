// The gallery's pictures of the control-page editor, listed in the table of
// GalleryWindows.cpp: the editor on the demo house's floor plan with its
// background and elements, one element selected with its corners and handles,
// the grid shown and the z-order labels on; and the editor in a window larger
// than the page, the page centred in its grey margin with two pasted elements.

#include "ui/gallery/Gallery.h"

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/pages/PageEditorController.h"
#include "ui/pages/PageMarginView.h"

#include <QPixmap>

namespace {

QPixmap PageEditorPicture(bool showZOrder, int selected, bool pasteInLargeWindow = false)
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!gTheApp || !client)
        return QPixmap();
    const std::uint64_t id = CAppCore::LookupElemByName(5, CCString("Main Floor"), false);
    if (id == 0)
        return QPixmap();
    PageEditorController editor(id);
    editor.SetValueForKey("showGrid", true);
    editor.SetValueForKey("showZOrder", showZOrder);
    if (selected >= 0)
        editor.setSingleSelection(selected, true);
    editor.showWindow();
    if (pasteInLargeWindow) {
        editor.addToSelection(selected + 1, false);
        editor.marginView()->copy();
        editor.marginView()->paste();
        editor.window()->resize(2400, 1500);
    }
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.cancelHit();
    return picture;
}

} // namespace

QPixmap PageEditorFloorPlan(CGallery&)
{
    return PageEditorPicture(false, 0);
}

QPixmap PageEditorZOrder(CGallery&)
{
    return PageEditorPicture(true, 5);
}

QPixmap PageEditorMargin(CGallery&)
{
    return PageEditorPicture(false, 3, true);
}
