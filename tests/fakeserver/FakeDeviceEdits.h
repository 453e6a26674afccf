#pragma once

// The test server's answers to what the device dialog asks besides the
// device list's own commands (which FakeListProtocol.h answers and
// broadcasts):
//
//   "FindDeviceUniqueName"                   a device name no device has: "New Device",
//                                            then "New Device 2", "New Device 3" ...
//   "GetX10DeviceTypeList"                   the X10 module types below, each a dictionary
//                                            with its "Name" and "Description"
//   "GetDevTypeDescFromX10TypeName"          the type's description ("" when unknown)
//   "GetDevTypePropsFromX10TypeName"         the type's default "Properties" (empty when unknown)
//   "CalcDevClassFromX10TypeName"            the type's device class, as decimal text
//   "CalcDevTypeFlagsFromX10TypeName"        its "TypeFlags2"
//   "CalcX10FlagsFromX10TypeName"            its "TypeFlagsX10"
//   "CalcX10SprinklerFlagsFromX10TypeName"   its sprinkler flags
//
// An unknown type name answers class 0 and no flags, as a server does for a
// module it does not know. The first type of the list is "Appliance Module".
// Not locked: the server calls it under its own lock.

#include "tests/fakeserver/FakeDatabase.h"

#include "foundation/Xml.h"

#include <string>
#include <vector>

namespace fakeserver {

class CFakeDeviceEdits
{
public:
    explicit CFakeDeviceEdits(CFakeDatabase& database)
        : mDatabase(database)
    {
    }

    static std::vector<std::string> GetMessageNames();
    CXmlContainer Handle(const std::string& name, const CXmlContainer& data);

private:
    CFakeDatabase& mDatabase;
};

} // namespace fakeserver
