#pragma once

// The responders of an action group's INSTEON scene step: the interface's
// links for the scene's group, fetched from the server without blocking the
// window, decorated for display, filtered by the group and sorted by the
// responder's name (case-insensitive); and the scene's group pop-up, titled
// with the interface's group names.
//
// A request answered after a newer one was made, or after the owner is gone,
// changes nothing; a failed request keeps the rows shown.
//
// Main thread only.

#include "ui/devices/InsteonLinkTableModel.h"

#include <QComboBox>
#include <QObject>
#include <QPointer>

#include <cstdint>

class CCError;
class CXmlContainer;

class CInsteonSceneResponders : public QObject
{
    Q_OBJECT

public:
    explicit CInsteonSceneResponders(QObject* parent = nullptr);

    CInsteonLinkTableModel* Model() const { return mModel; }
    void SetGroupPopUp(QComboBox* popUp) { mGroupPopUp = popUp; }

    // A scene step's responders for the group (0: every group); any other
    // step (isScene false) shows none.
    void Update(bool isScene, std::uint16_t group);
    // Shows only the responders of that group.
    void UpdatePredicate(std::uint16_t group);
    // A request is on its way.
    bool IsFetching() const { return mFetching; }

signals:
    // The rows changed with a server's answer.
    void RespondersArrived();

private:
    void _Answered(std::uint64_t ticket, std::uint16_t group, const CXmlContainer& reply, const CCError* error);

    CInsteonLinkTableModel* mModel = nullptr;
    QPointer<QComboBox> mGroupPopUp;
    std::uint64_t mTicket = 0;
    bool mFetching = false;
};
