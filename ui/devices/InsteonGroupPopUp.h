#pragma once

// The INSTEON group-number pop-up that the link editor and the action group
// editor's scene step share: groups 1 to 250, each item tagged with its
// number and titled with it and the group's name (plain text: the names come
// from the server).

#include "foundation/CCString.h"

#include <string>
#include <vector>

class CInstnLinkRow;
class CXmlDict;
class QComboBox;

namespace InsteonGroupPopUp {

// Rebuilds the pop-up from a dictionary of group names ("Name1" ...), then
// selects the group selTag, or group 1 when selTag is outside 1 to 250.
void _updateInsteonGroupNumPopup(QComboBox* popUp, const CXmlDict& groupNamesDict, int selTag);
// Retitles the item of one group; nothing when the pop-up has no such item.
void _updateInsteonGroupNumPopupItem(QComboBox* popUp, const CCString& groupName, int groupIndex);

// The link editor's pop-ups of the selected link, as items (so the choices
// can be checked without widgets): a separator, or a titled item with a tag.
struct SLinkPopUpItem
{
    std::string title;
    int tag = 0;
    bool enabled = true;
    bool separator = false;
};
struct SLinkPopUp
{
    std::vector<SLinkPopUpItem> items;
    int selectedIndex = -1;
};
// The group pop-up: "1" to the link's number of pop-up groups; a group
// outside them follows a separator and the disabled "out-of-range group
// number:" item. Empty without a link or when the link edits its group
// otherwise.
SLinkPopUp GroupsPopUpFor(const CInstnLinkRow* link);
// What the responder does: the load and the LEDs of its buttons (by the
// responder's INSTEON type), selected by "Data3UI".
SLinkPopUp ResponderActionPopUpFor(const CInstnLinkRow* link);
// The thermostat responder's modes, selected by "Data1UI".
SLinkPopUp HvacActionPopUpFor(const CInstnLinkRow* link);
// Replaces the pop-up's items (plain text) without telling a user's choice.
void FillLinkPopUp(QComboBox* popUp, const SLinkPopUp& items);

} // namespace InsteonGroupPopUp
