/*
 * Keeps a table model and a group pop-up in step with one asynchronous database request. Update
 * raises the ticket, prepares the pop-up and sends the request. _Answered checks that ticket,
 * turns the reply into rows, hands them to the model, and only then refreshes the pop-up and emits
 * the signal. UpdatePredicate touches the model alone and sends nothing.
 */
#include "ui/devices/InsteonSceneResponders.h"

#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Xml.h"
#include "model/elements/InsteonLinks.h"
#include "ui/devices/InsteonGroupPopUp.h"
#include "ui/kit/PopUps.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <string>
#include <utility>

CInsteonSceneResponders::CInsteonSceneResponders(QObject* parent)
    : QObject(parent)
    , mModel(new CInsteonLinkTableModel(
          { { QStringLiteral("Responder"), "DeviceNameUI" }, { QStringLiteral("Address"), "AddressStrUI" },
              { QStringLiteral("Group"), "GroupNumUI", true }, { QStringLiteral("On Level"), "Data1FormattedUI" },
              { QStringLiteral("Ramp Rate"), "Data2FormattedUI" }, { QStringLiteral("Button"), "Data3FormattedUI" },
              { QStringLiteral("Status"), "StatusStr" } },
          this))
{
    // By the responder's name, whatever its case, as the server's order means nothing to the user.
    mModel->sort(0, Qt::AscendingOrder);
}

void CInsteonSceneResponders::Update(bool isScene, std::uint16_t group)
{
    ++mTicket; // an answer still on its way is stale now
    if (!isScene) {
        mFetching = false;
        mModel->SetRows({});
        return;
    }
    // The pop-up shows the group at once; its names come with the answer.
    if (mGroupPopUp && mGroupPopUp->count() == 0) {
        InsteonGroupPopUp::_updateInsteonGroupNumPopup(mGroupPopUp, CXmlDict::GetEmptyDict(), group);
    } else if (mGroupPopUp) {
        // The selection made here is not the user's choice, so the pop-up's signals are held back.
        // A group without an item falls back to the item tagged 1.
        const QSignalBlocker quiet(mGroupPopUp.data());
        const int index = IndexOfPopUpItemWithTag(mGroupPopUp, group);
        mGroupPopUp->setCurrentIndex(index >= 0 ? index : IndexOfPopUpItemWithTag(mGroupPopUp, 1));
    }
    CDatabaseClient* database = CDatabaseClient::GetCurrent();
    if (!database)
        return;
    mFetching = true;
    // The guarded pointer turns null when this object is destroyed, so the callback can test it
    // before the call.
    QPointer<CInsteonSceneResponders> self(this);
    const std::uint64_t ticket = mTicket;
    database->GetLinksForDeviceAsync(CElemID(CDatabaseClient::InterfaceDeviceName()), group,
        [self, ticket, group](const CXmlContainer& reply, const CCError* error) {
            if (self)
                self->_Answered(ticket, group, reply, error);
        });
}

void CInsteonSceneResponders::_Answered(
    std::uint64_t ticket, std::uint16_t group, const CXmlContainer& reply, const CCError* error)
{
    // With tickets 5 and 6 both out, the answer to 5 returns before it clears mFetching, which by
    // then belongs to 6.
    if (ticket != mTicket)
        return;
    mFetching = false;
    try {
        // A delivered error joins the catch below, so the rows, the pop-up and the signal are all
        // skipped.
        if (error)
            throw *error;
        const CXmlDict& data = reply.IsDict() ? reply.GetDict() : CXmlDict::GetEmptyDict();
        std::vector<CInstnLinkRow> rows;
        // Stays empty while links sync or when the reply brings no names; the pop-up is refreshed
        // for the group all the same.
        CXmlDict names(CCString("ControllerGroupNames"));
        // While the server syncs links it has no list to give.
        if (data.Get("SyncState").GetUShort() == 0) {
            const CXmlContainer& list = data.Get("ResponderList");
            if (list.IsVector())
                rows = InstnLinkRowsFromXmlVector(list.GetVector());
            const CXmlContainer& groupNames = data.Get(kInsteonControllerGroupNamesKey);
            if (groupNames.IsDict())
                names = groupNames.GetDict();
        }
        InsteonLinksUtils::_updateStatusAndColorForArray(
            &rows, CDatabaseClient::InterfaceDeviceName(), false);
        mModel->SetRows(std::move(rows));
        InsteonGroupPopUp::_updateInsteonGroupNumPopup(mGroupPopUp, names, group);
        emit RespondersArrived();
    } catch (...) {
        // The table keeps what it showed.
        LogCurrentException(CCString("_updateInsteonRespondersArray"));
    }
}

void CInsteonSceneResponders::UpdatePredicate(std::uint16_t group)
{
    // Rows hold the group as text, so the number is converted once and captured: 12 matches "12"
    // and not "1".
    const std::string wanted = std::to_string(group);
    mModel->SetFilter([wanted](const CInstnLinkRow& row) { return row.Get("GroupNumUI") == wanted; });
}
