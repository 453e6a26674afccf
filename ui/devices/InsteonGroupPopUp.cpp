#include "ui/devices/InsteonGroupPopUp.h"

#include "foundation/Xml.h"
#include "model/elements/InsteonLinks.h"
#include "model/elements/InsteonLinksUtils.h"
#include "ui/kit/PopUps.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace InsteonGroupPopUp {

void _updateInsteonGroupNumPopup(QComboBox* popUp, const CXmlDict& groupNamesDict, int selTag)
{
    if (!popUp)
        return;
    // Filling is no choice of the user's.
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    for (int n = 1; n <= InsteonLinksUtils::kGroupNumPopupCount; ++n) {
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
    const int index = groupIndex - 1;
    popUp->setItemText(
        index, QString::fromStdString(InsteonLinksUtils::InsteonGroupNumPopupTitle(groupIndex, groupName)));
    SetPopUpItemTag(popUp, index, groupIndex);
}

} // namespace InsteonGroupPopUp
