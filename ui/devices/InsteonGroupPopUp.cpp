/*
 * Builds the choices of INSTEON link pop-ups and puts them into combo boxes. A link's choices are
 * first worked out as plain SLinkPopUp values, which FillLinkPopUp then copies into a combo box.
 * The group-name pop-up is filled directly instead, and each title goes through the function that
 * also retitles a single group. Both ways of filling keep the combo box's signals blocked until
 * they return.
 */
#include "ui/devices/InsteonGroupPopUp.h"

#include "foundation/Xml.h"
#include "model/elements/InsteonLinks.h"
#include "model/elements/InsteonLinksUtils.h"
#include "ui/kit/PopUps.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdio>

namespace InsteonGroupPopUp {

void _updateInsteonGroupNumPopup(QComboBox* popUp, const CXmlDict& groupNamesDict, int selTag)
{
    if (!popUp)
        return;
    // Filling is no choice of the user's.
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    for (int n = 1; n <= InsteonLinksUtils::kGroupNumPopupCount; ++n) {
        // The item has to exist before it gets its title: the call below ignores a number above
        // the current item count.
        AddPopUpItem(popUp, QStringLiteral("placeholder"), n);
        _updateInsteonGroupNumPopupItem(popUp, groupNamesDict.Get(InsteonGroupNameKey(n)).GetValue(), n);
    }
    const int tag = selTag >= 1 && selTag <= InsteonLinksUtils::kGroupNumPopupCount ? selTag : 1;
    popUp->setCurrentIndex(IndexOfPopUpItemWithTag(popUp, tag));
}

void _updateInsteonGroupNumPopupItem(QComboBox* popUp, const CCString& groupName, int groupIndex)
{
    if (!popUp || groupIndex < 1 || groupIndex > popUp->count())
        return;
    // Position stands in for the group number, so the items must run from group 1 without gaps:
    // group 12 is at index 11.
    const int index = groupIndex - 1;
    popUp->setItemText(
        index, QString::fromStdString(InsteonLinksUtils::InsteonGroupNumPopupTitle(groupIndex, groupName)));
    SetPopUpItemTag(popUp, index, groupIndex);
}

namespace {

int IndexOfTag(const SLinkPopUp& popUp, int tag)
{
    // Separators are passed over because they carry tag 0, which is a real choice in the
    // thermostat list.
    for (std::size_t i = 0; i < popUp.items.size(); ++i)
        if (!popUp.items[i].separator && popUp.items[i].tag == tag)
            return static_cast<int>(i);
    return -1;
}

std::string Ordinal(int k)
{
    static const char* const kFormats[] = { "controls %dth button LED", "controls %dst button LED",
        "controls %dnd button LED", "controls %drd button LED" };
    const int digit = k % 10;
    char text[64];
    std::snprintf(text, sizeof text, kFormats[digit >= 1 && digit <= 3 ? digit : 0], k);
    return text;
}

} // namespace

SLinkPopUp GroupsPopUpFor(const CInstnLinkRow* link)
{
    SLinkPopUp popUp;
    if (!link || !link->GetBool("ShowPopupGroupEditUI"))
        return popUp;
    const std::int64_t count = std::clamp<std::int64_t>(link->GetInt("NumOfPopupControlGroups"), 0, 255);
    for (int n = 1; n <= count; ++n)
        popUp.items.push_back({ std::to_string(n), n });
    const std::string& current = link->Get("GroupNumUI");
    for (std::size_t i = 0; i < popUp.items.size(); ++i)
        if (popUp.items[i].title == current)
            popUp.selectedIndex = static_cast<int>(i);
    // With 8 groups and the text "12" nothing matched, so a separator goes to index 8, the
    // disabled label to 9 and "12" to 10, which is selected.
    if (popUp.selectedIndex < 0) {
        popUp.items.push_back({ std::string(), 0, false, true });
        popUp.items.push_back({ "out-of-range group number:", 0, false });
        popUp.items.push_back({ current, static_cast<int>(link->GetInt("GroupNumUI")) });
        popUp.selectedIndex = static_cast<int>(popUp.items.size()) - 1;
    }
    return popUp;
}

SLinkPopUp ResponderActionPopUpFor(const CInstnLinkRow* link)
{
    SLinkPopUp popUp;
    if (!link)
        return popUp;
    const std::int64_t type = link->GetInt("ResponderInstnTypeIdUI");
    if (type == 569) {
        popUp.items = { { "controls top outlet", 1 }, { "controls bottom outlet", 2 } };
    } else if (type == 302) {
        popUp.items = { { "controls light", 1 }, { "controls fan mode", 2 } };
    } else {
        const int count = static_cast<int>(std::clamp<std::int64_t>(link->GetInt("NumOfPopupRespondActions"), 0, 255));
        // The first item is decided before the detached load, so type 321 with one action reads
        // "controls main load"; with three, the third is "controls detached load".
        for (int k = 1; k <= count; ++k) {
            std::string title = k == 1 ? (count == 1 ? "controls main load" : "controls main load / 1st button LED")
                : (type == 321 || type == 322) && k == count ? "controls detached load"
                                                             : Ordinal(k);
            popUp.items.push_back({ std::move(title), k });
        }
    }
    // Only the low 16 bits count. With two items, 0 and 3 both fall back to tag 1; an empty list
    // has no such tag, which leaves the selection at -1.
    const int data3 = static_cast<std::uint16_t>(link->GetInt("Data3UI"));
    const int tag = data3 == 0 || data3 > static_cast<int>(popUp.items.size()) ? 1 : data3;
    popUp.selectedIndex = IndexOfTag(popUp, tag);
    return popUp;
}

SLinkPopUp HvacActionPopUpFor(const CInstnLinkRow* link)
{
    SLinkPopUp popUp;
    if (!link)
        return popUp;
    popUp.items = { { "sets mode to all off", 0 }, { "sets mode to heat", 1 }, { "sets mode to cool", 2 },
        { "sets mode to auto heat/cool", 3 }, { "sets mode to run heat program", 5 },
        { "sets mode to run cool program", 6 }, { "sets mode to run auto heat/cool program", 4 } };
    // Tags are not positions here: 4 selects the last item, at index 6. Tags 0 to 6 all exist, and
    // 7 or more becomes 3.
    const int data1 = static_cast<std::uint16_t>(link->GetInt("Data1UI"));
    popUp.selectedIndex = IndexOfTag(popUp, data1 < static_cast<int>(popUp.items.size()) ? data1 : 3);
    return popUp;
}

void FillLinkPopUp(QComboBox* popUp, const SLinkPopUp& items)
{
    if (!popUp)
        return;
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    for (const SLinkPopUpItem& item : items.items) {
        if (item.separator) {
            popUp->insertSeparator(popUp->count());
            continue;
        }
        AddPopUpItem(popUp, QString::fromStdString(item.title), item.tag);
        if (!item.enabled)
            SetPopUpItemEnabled(popUp, popUp->count() - 1, false);
    }
    // A separator takes a row in the combo box too, so the index fits unchanged. Setting -1
    // matters as well, since Qt selects the first item added to an empty combo box.
    popUp->setCurrentIndex(items.selectedIndex);
}

} // namespace InsteonGroupPopUp
