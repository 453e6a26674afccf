// The gallery's pictures of the control-page editor, listed in the table of
// GalleryWindows.cpp: the editor on the demo house's floor plan with its
// background and elements, one element selected with its corners and handles,
// the grid shown and the z-order labels on.

#include "ui/gallery/Gallery.h"

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/pages/PageEditorController.h"

#include <QPixmap>

namespace {

QPixmap PageEditorPicture(bool showZOrder, int selected)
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
