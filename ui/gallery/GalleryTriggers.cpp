// The gallery's pictures of the trigger editor: one per kind of trigger of
// the demo house, on its Trigger tab, and one trigger on each of the other
// two tabs.

#include "ui/gallery/Gallery.h"

#include "database/client/DatabaseClient.h"
#include "ui/editors/TriggerDialogController.h"
#include "ui/kit/WindowController.h"

#include <QPixmap>

namespace {

// One row of the table below: which trigger to open and on which tab. A trigger may appear more
// than once, as "Too Hot Outside" does at index 1 on tab 0 and at index 14 on tab 1.
struct STriggerPicture
{
    // Used both to look up the trigger and to build the window title, so it must match the name in
    // the demo house.
    const char* trigger;
    // The tab the editor opens on: 0 trigger, 1 conditions, 2 actions.
    int tab;
};

// The demo house's triggers, by the order of the gallery's table.
constexpr STriggerPicture kPictures[] = {
    { "Lamp Dimmed Low", 0 },
    { "Too Hot Outside", 0 },
    { "Alarm Email", 0 },
    { "Keypad Button 3", 0 },
    { "Porch Light Switched", 0 },
    { "X10 Remote A5", 0 },
    { "Remote Play Button", 0 },
    { "Server Started", 0 },
    { "Power Failure", 0 },
    { "Interface Connected", 0 },
    { "Interface Failed", 0 },
    { "Server Stopping", 0 },
    { "Doorbell Pressed", 0 },
    { "Guests Arriving", 0 },
    { "Too Hot Outside", 1 },
    { "Front Door Opened", 2 },
};

} // namespace

// Index is the row in kPictures. The gallery's table pairs its window names with these numbers, so
// inserting a row in the middle would shift the later pictures to wrong names.
template <int Index> QPixmap TriggerEditorPicture(CGallery&)
{
    // An index outside the table stops the build instead of reading past the array.
    static_assert(Index >= 0 && Index < static_cast<int>(std::size(kPictures)));
    CDatabaseClient* client = CDatabaseClient::GetCurrent();
    if (!client)
        return QPixmap();
    const STriggerPicture& picture = kPictures[Index];
    // An id of 0 means that no trigger of that name was found; the picture is then null.
    const std::uint64_t id = client->LookupIDByName(3, CCString(picture.trigger), false);
    if (id == 0)
        return QPixmap();
    // For index 3 the title reads: Edit Trigger "Keypad Button 3".
    TriggerDialogController editor(id, CCString("Edit Trigger \"") + CCString(picture.trigger) + CCString("\""), picture.tab);
    CGallery::Settle(200);
    const QPixmap pixmap = CGallery::Grab(editor.window());
    editor.releaseAll();
    return pixmap;
}

// A new row in kPictures needs an instantiation here as well as an entry in the gallery's table,
// since GalleryWindows.cpp sees only the template's declaration.
template QPixmap TriggerEditorPicture<0>(CGallery&);
template QPixmap TriggerEditorPicture<1>(CGallery&);
template QPixmap TriggerEditorPicture<2>(CGallery&);
template QPixmap TriggerEditorPicture<3>(CGallery&);
template QPixmap TriggerEditorPicture<4>(CGallery&);
template QPixmap TriggerEditorPicture<5>(CGallery&);
template QPixmap TriggerEditorPicture<6>(CGallery&);
template QPixmap TriggerEditorPicture<7>(CGallery&);
template QPixmap TriggerEditorPicture<8>(CGallery&);
template QPixmap TriggerEditorPicture<9>(CGallery&);
template QPixmap TriggerEditorPicture<10>(CGallery&);
template QPixmap TriggerEditorPicture<11>(CGallery&);
template QPixmap TriggerEditorPicture<12>(CGallery&);
template QPixmap TriggerEditorPicture<13>(CGallery&);
template QPixmap TriggerEditorPicture<14>(CGallery&);
template QPixmap TriggerEditorPicture<15>(CGallery&);
