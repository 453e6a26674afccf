// The gallery's pictures of the page editor's element inspector, listed in
// the table of GalleryWindows.cpp: the inspector of one element of each
// control type on the demo house's floor plan, and the pane of several
// selected elements. A type the page lacks gets an element made from the
// stored defaults, in the editor's copy only.

#include "ui/gallery/Gallery.h"

#include "client/AppCore.h"
#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/client/DatabaseClient.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/pages/PageEditorController.h"
#include "ui/pages/PageElemDefaults.h"

#include <QPixmap>

namespace {

int IndexOfType(const CControlPage& page, std::int32_t type)
{
    for (std::uint64_t i = 0; i < page.GetCount(); ++i)
        if (page.GetPageElem(i).GetControlType() == type)
            return static_cast<int>(i);
    return -1;
}

// type 0: two elements selected.
QPixmap InspectorPicture(std::int32_t type)
{
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!gTheApp || !client)
        return QPixmap();
    const std::uint64_t id = CAppCore::LookupElemByName(5, CCString("Main Floor"), false);
    if (id == 0)
        return QPixmap();
    PageEditorController editor(id);
    if (type == 0) {
        editor.setSingleSelection(0, false);
        editor.addToSelection(1, true);
    } else {
        int index = IndexOfType(editor.page(), type);
        if (index < 0) {
            CPageElem elem;
            SetElemPropsFromPrefsForType(elem, type, nullptr, editor.inspector().pickers());
            if (type == kPageControl_RefreshingImage)
                elem.SetImageFileURL(CCString("http://camera.local/still.jpg"));
            elem.SetPosition(CCPoint { 60, 60 });
            editor.previewPage()->AddPageElem(elem);
            index = static_cast<int>(editor.page().GetCount() - 1);
        }
        editor.setSingleSelection(index, true);
    }
    editor.showWindow();
    const QPixmap picture = CGallery::Grab(editor.window());
    editor.cancelHit();
    return picture;
}

} // namespace

QPixmap PageInspectorDevice(CGallery&)
{
    return InspectorPicture(kPageControl_Device);
}

QPixmap PageInspectorVariable(CGallery&)
{
    return InspectorPicture(kPageControl_Variable);
}

QPixmap PageInspectorImage(CGallery&)
{
    return InspectorPicture(kPageControl_Image);
}

QPixmap PageInspectorRefreshingImage(CGallery&)
{
    return InspectorPicture(kPageControl_RefreshingImage);
}

QPixmap PageInspectorServerStatus(CGallery&)
{
    return InspectorPicture(kPageControl_ServerStatus);
}

QPixmap PageInspectorServerIcon(CGallery&)
{
    return InspectorPicture(kPageControl_ServerIcon);
}

QPixmap PageInspectorSeveral(CGallery&)
{
    return InspectorPicture(0);
}
