/*
 * Walks the devices behind a database client in list order, through the client's own
 * IDeviceListSource or else by loading each raw dictionary into a temporary wrapper.
 */
#include "model/elements/DeviceListSource.h"

#include "client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/elements/DeviceWrapper.h"

IDeviceListSource::~IDeviceListSource() = default;

CRawDeviceListSource::CRawDeviceListSource(const CXmlVector& deviceDicts)
    : mDeviceDicts(deviceDicts)
{
}

void CRawDeviceListSource::VisitDevices(const TVisitor& visit) const
{
    for (const CXmlContainer& item : mDeviceDicts) {
        if (!item.IsDict())
            continue;
        // A fresh wrapper for each item: the device given to visit dies with the iteration, so a
        // visitor must not keep the reference.
        CDeviceWrapper wrapper;
        try {
            wrapper.SED(item.GetDict());
        } catch (const CCError& error) {
            LogCaughtException("CRawDeviceListSource::VisitDevices", error);
            continue;
        }
        // Outside the try, so an error thrown by visit reaches the caller instead of being logged
        // as a bad dictionary.
        if (!visit(wrapper.GetDevice()))
            return;
    }
}

void VisitDatabaseDevices(const CDatabaseClientBase& client, const IDeviceListSource::TVisitor& visit)
{
    if (const auto* source = dynamic_cast<const IDeviceListSource*>(&client)) {
        source->VisitDevices(visit);
        return;
    }
    if (const auto* raw = dynamic_cast<const CListDatabaseClient*>(&client)) {
        CRawDeviceListSource(raw->GetElemList(kElemType_Device)).VisitDevices(visit);
        return;
    }
    ThrowError(kInternalError, "the database client offers no device list");
}
