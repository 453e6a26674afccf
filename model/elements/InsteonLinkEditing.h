#pragma once

// Editing one INSTEON link row of the link editor: the fields the user
// changes, the status a change gives the link, delete and undelete, and the
// "LinkChange" record that saving sends for a changed link.
//
// Every setter refuses a value outside its field's range (false, the link
// unchanged), so that a brightness of 150 % or a negative ramp rate never
// reaches a byte. A change sets the link's status to edited (a new link stays
// new), marks it "LinkJustChanged" and decorates it again.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/elements/InsteonLinksUtils.h"

#include <optional>
#include <vector>

// Link status of a link deleted in the editor.
inline constexpr int kInstnLinkStatus_Deleted = 4;

// What the decoration of a changed link needs.
struct SInstnLinkContext
{
    CCString targetName;
    bool showDebug = false;
};

namespace InsteonLinkEdits {

// Status transitions: edited keeps a new link new; new on new and deleted on
// deleted are logged and refused. Deleting keeps the status it had in
// "Status_beforeDelete".
bool UpdateStatusTo(CInstnLinkRow& link, int newStatus, const SInstnLinkContext& context);
// Back to the status before the delete; a link that was unchanged counts as
// unchanged again. False when the link is not deleted.
bool Undelete(CInstnLinkRow& link, const SInstnLinkContext& context);

// The group being edited: 0 to 255.
bool SetGroupNumStr(CInstnLinkRow& link, const std::string& text, const SInstnLinkContext& context);
// One of the three data bytes (1 to 3): 0 to 255.
bool SetDataStr(CInstnLinkRow& link, int which, const std::string& text, const SInstnLinkContext& context);

// Brightness in percent of the on level; none stores full brightness.
int BrightnessLevel(const CInstnLinkRow& link);
bool SetBrightnessLevel(CInstnLinkRow& link, std::optional<double> percent, const SInstnLinkContext& context);
// 0 off, 1 on.
int OnOffIndex(const CInstnLinkRow& link);
bool SetOnOffIndex(CInstnLinkRow& link, int index, const SInstnLinkContext& context);
// 0 off, 1 low, 2 medium, 3 high.
int FanSpeedIndex(const CInstnLinkRow& link);
bool SetFanSpeedIndex(CInstnLinkRow& link, int index, const SInstnLinkContext& context);
// Index of the ramp-rate pop-up: 31 minus the ramp byte (0 the fastest).
int RampRateIndex(const CInstnLinkRow& link);
bool SetRampRateIndex(CInstnLinkRow& link, int index, const SInstnLinkContext& context);

// "Persistent" read as the usual true words; setting it marks the link
// changed without changing its status.
bool IsPersistent(const CInstnLinkRow& link);
void SetPersistent(CInstnLinkRow& link, bool persistent);

// The "LinkChange" record of a changed link; none for a link that is not
// changed, or that was made in the editor and deleted again.
std::optional<CXmlDict> LinkChangeRecord(const CInstnLinkRow& link);
// The records of the links in order, as the vector "ChangedLinks".
CXmlVector ChangedLinks(const std::vector<const CInstnLinkRow*>& links);

} // namespace InsteonLinkEdits
