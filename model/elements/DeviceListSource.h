#pragma once

// IDeviceListSource: the devices of the current database, in list order, for
// model code that must look devices up (the INSTEON link records' display
// fields). The database layer's client implements it beside CDatabaseClientBase;
// CRawDeviceListSource serves the least database client, which holds the
// device dictionaries only.

#include "foundation/Xml.h"

#include <functional>

class CDatabaseClientBase;
class CDeviceBase;

class IDeviceListSource
{
public:
    using TVisitor = std::function<bool(const CDeviceBase& device)>;

    virtual ~IDeviceListSource();
    // Calls visit for every device in list order until it answers false. The
    // devices are borrowed for the call only.
    virtual void VisitDevices(const TVisitor& visit) const = 0;
};

// The devices of a list of device dictionaries, each loaded into the class it
// stands for when it is visited. A dictionary that does not load is skipped
// after an error line.
class CRawDeviceListSource : public IDeviceListSource
{
public:
    explicit CRawDeviceListSource(const CXmlVector& deviceDicts);
    void VisitDevices(const TVisitor& visit) const override;

private:
    CXmlVector mDeviceDicts;
};

// Visits the devices of a database client: through its IDeviceListSource when
// it has one, else through its raw device list. A client with neither:
// "InternalError".
void VisitDatabaseDevices(const CDatabaseClientBase& client, const IDeviceListSource::TVisitor& visit);
