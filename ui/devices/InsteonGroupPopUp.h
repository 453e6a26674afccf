#pragma once

// The INSTEON group-number pop-up that the link editor and the action group
// editor's scene step share: groups 1 to 250, each item tagged with its
// number and titled with it and the group's name (plain text: the names come
// from the server).

#include "foundation/CCString.h"

class CXmlDict;
class QComboBox;

namespace InsteonGroupPopUp {

// Rebuilds the pop-up from a dictionary of group names ("Name1" ...), then
// selects the group selTag, or group 1 when selTag is outside 1 to 250.
void _updateInsteonGroupNumPopup(QComboBox* popUp, const CXmlDict& groupNamesDict, int selTag);
// Retitles the item of one group; nothing when the pop-up has no such item.
void _updateInsteonGroupNumPopupItem(QComboBox* popUp, const CCString& groupName, int groupIndex);

} // namespace InsteonGroupPopUp
