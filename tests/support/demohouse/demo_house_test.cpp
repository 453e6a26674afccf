// The demo house reads as a real house does: its states carry the texts the
// client shows, its devices' own values are in the model's units, and its
// plugin dialog saves a valid value.

#include "tests/support/demohouse/DemoHouse.h"

#include "tests/fakeserver/FakeDatabase.h"
#include "tests/fakeserver/FakeRequests.h"

#include "model/elements/DeviceWrapper.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/SpeedControlDevice.h"
#include "model/elements/SprinklerDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A fixed time where the program passes CFakeSimulation::Now(), so each run builds the house from
// the same input.
constexpr std::uint64_t kNow = 850000000;

// The literal is split because a hex escape takes in as many hex digits as follow: written as one
// string, F would join \xB0 and the escape would no longer fit a char.
const std::string kDegrees = "\xC2\xB0"
                             "F";

// Scans the whole list without stopping, so of two devices with one name the later is loaded last.
// An unknown name reports no error of its own: the caller gets a wrapper into which nothing was
// loaded.
CDeviceWrapper Device(const CXmlDict& house, const std::string& name)
{
    CDeviceWrapper device;
    for (const CXmlContainer& each : house.Get("DeviceList").GetVector())
        if (each.GetDict().GetValue("Name").GetStdString() == name)
            device.SED(each.GetDict());
    return device;
}

} // namespace

TEST(DemoHouse, StatesReadAsTheClientShowsThem)
{
    const CXmlDict house = demohouse::MakeDemoHouse(kNow);
    struct SCase
    {
        const char* device;
        const char* key; // empty: the device's display state
        std::string text;
    };
    const SCase cases[] = {
        { "Living Room Lamp", "", "65%" },
        { "Kitchen Pendants", "", "100%" },
        { "Living Room Ceiling", "", "0%" },
        { "Bedroom Ceiling Fan", "speedIndex", "medium" },
        { "Lawn Sprinklers", "activeZone", "all zones off" },
        { "Downstairs Thermostat", "temperatureInput1", "71.5 " + kDegrees },
        { "Downstairs Thermostat", "hvacOperationMode", "auto on" },
        { "Garage Door", "binaryInput1", "closed" },
        { "Weather Station", "", "64.5 " + kDegrees },
        { "Power Meter", "curEnergyLevel", "412.0 W" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.key);
        const CDeviceWrapper device = Device(house, c.device);
        // An empty key asks the device which state it displays, so these rows check that choice as
        // well as the text.
        const CCString key = *c.key ? CCString(c.key) : device.GetDevice().GetDisplayStateId();
        EXPECT_EQ(device.GetDevice().GetStateUiValue(key, false).GetStdString(), c.text);
    }

    // The slider and the pop-ups read the devices' own values.
    EXPECT_EQ(Device(house, "Living Room Lamp").AsDimmer().GetBrightValue(0), 650u);
    // Index 2 is the speed that the table above expects to read as medium.
    EXPECT_EQ(Device(house, "Bedroom Ceiling Fan").AsSpeedControl().GetSpeedIndex(0), 2u);
    const CDeviceWrapper sprinkler = Device(house, "Lawn Sprinklers");
    EXPECT_EQ(sprinkler.AsSprinkler().GetZoneName(1), CCString("Front Lawn"));
    EXPECT_EQ(sprinkler.AsSprinkler().GetZoneName(6), CCString("Drip Line"));
}

TEST(DemoHouse, ThePluginDialogSavesAValidStationCode)
{
    fakeserver::CFakeDatabase database;
    database.Load(CXmlContainer(demohouse::MakeDemoHouse(kNow)));
    fakeserver::CFakeRequests requests(database);
    const CXmlDict shown = requests.Handle("UiGetValues1", "com.example.weather", CXmlContainer(CXmlDict("Data")))
                               .GetDict()
                               .Get("UiValuesDict")
                               .GetDict();
    // Takes the values the dialog opened with and replaces station alone, so that the verdict
    // turns on the code under test. The other fields still go along with it.
    const auto validate = [&requests, &shown](const char* station) {
        CXmlDict payload("Data");
        CXmlDict values(shown);
        values["station"].SetString(station);
        payload.Add(values);
        return requests.Handle("UiValidate", "com.example.weather", CXmlContainer(payload)).GetDict();
    };
    EXPECT_TRUE(validate(shown.GetValue("station").GetCString()).Get("UiValidationResult").GetBool())
        << "the values as the dialog opens";
    EXPECT_TRUE(validate("EGLL").Get("UiValidationResult").GetBool());
    // Three letters, one short of the four the message asks for; the refusal must carry its text
    // under the key of the field concerned.
    const CXmlDict refused = validate("KSF");
    EXPECT_FALSE(refused.Get("UiValidationResult").GetBool());
    EXPECT_EQ(refused.Get("UiErrorMsgDict").GetDict().GetValue("station"),
        CCString("A station code has four letters, such as KSFO."));
}
