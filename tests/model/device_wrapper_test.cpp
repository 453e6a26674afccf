// The device wrapper: class switching in place (what carries over, what is
// reset), typed access, loading that chooses the class from the dictionary,
// copies that do not share their device, and the forwarders.

#include "model/elements/DeviceWrapper.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/MultiIODevice.h"
#include "model/elements/SensorDevice.h"
#include "model/elements/SpeedControlDevice.h"
#include "model/elements/SprinklerDevice.h"
#include "model/elements/ThermostatDevice.h"
#include "tests/model/support/DeviceClassTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using namespace devtest;
using elemtest::CLogRecorder;
using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// A relay with every common field set, loaded as the device list loads it.
CDeviceWrapper LoadedRelay()
{
    // The XML is what the tests below trace back to. Address 1715004 is 0x1A2B3C, the value read
    // back through GetInsteonAddress. TypeFlags2 starts at 1, so any bits a later step adds show
    // up beside it. Both the onOffState text and IsOn say "on", but they are held apart: the state
    // survives a class switch while IsOn does not.
    CDeviceWrapper wrapper;
    wrapper.SED(Parse("<Device type=\"dict\">" + Int("Class", "1") + Str("Name", "Hall") + Int("ID", "42")
        + Int("FolderID", "7") + Str("Description", "by the stairs") + Int("Protocol", "1")
        + Int("Address", "1715004") + Int("GroupID", "9") + Int("VersionByte", "65")
        + Int("TypeIdInsteon", "520") + Str("TypeName", "SwitchLinc") + Str("TypeNameSub", "Relay")
        + Int("TypeFlags2", "1") + Int("TypeFlagsInsteon", "16384") + Int("TypeLinksDbFormat", "2")
        + Int("TargetIndex", "1") + Bool("EnableRX", false) + Int("LastChanged", "1000")
        + Props(
            Int("NumKeypadLeds", "2") + Str("KeypadLedStates", "1,0") + Int("DefaultOnBrightValue", "600"))
        + States(Str("onOffState", "on") + Str("onOffState.ui", "On")) + Bool("IsOn", true)
        + "<MetaProps type=\"dict\"><com.example type=\"dict\">" + Str("note", "x")
        + "</com.example></MetaProps></Device>"));
    return wrapper;
}

// Everything but the class code, the class's own keys and the resolved image type.
std::string CommonText(const CDeviceWrapper& wrapper)
{
    // The two sides of a comparison may come from different classes, so keys that only some
    // classes write are taken out first. For a given class most of the listed keys are absent, and
    // the loop simply runs through the whole list. What is left must match as text, key for key.
    CXmlDict dict = wrapper.WriteElemDict(kDeviceDictForm_Server);
    for (const char* key :
        { "Class", "IsOn", "BrightValue", "SpeedValue", "NumDiscreteVals", "SprinklerFlags",
            "ActiveSprinkler", "ActiveSetpointCool", "ActiveSetpointHeat", "StateImageTypeResolved" })
        dict.Remove(key);
    return Text(dict);
}

} // namespace

// Walks one wrapper through ten switches and compares each result with the text taken from the
// loaded relay, not with the previous step. A field lost at any switch therefore shows at that
// switch and at the later ones.
TEST(DeviceWrapper, SetClassKeepsTheCommonFieldsAndProperties)
{
    CDeviceWrapper wrapper = LoadedRelay();
    const std::string common = CommonText(wrapper);
    // Without these two checks the comparison in the loop could pass with the properties or the
    // meta properties missing from both sides.
    ASSERT_NE(common.find("<Properties type=\"dict\">"), std::string::npos);
    ASSERT_NE(common.find("<MetaProps type=\"dict\">"), std::string::npos);

    // Neighbouring codes must differ, and the first must not be the relay, because SetClass
    // returns false when the class is already the requested one. The list ends with the relay so
    // that the wrapper comes back to its starting class for the checks after the loop.
    const std::int32_t classes[] = { kDeviceClass_Dimmer, kDeviceClass_SpeedControl, kDeviceClass_Sensor,
        kDeviceClass_MultiIO, kDeviceClass_Sprinkler, kDeviceClass_Thermostat, kDeviceClass_IR,
        kDeviceClass_Video, kDeviceClass_Device, kDeviceClass_Relay };
    for (std::int32_t classCode : classes) {
        EXPECT_TRUE(wrapper.SetClass(classCode)) << classCode;
        // The wrapper's own answer and the answer of the device it holds are both checked, since a
        // switch puts a new device behind the wrapper and the two must agree.
        EXPECT_EQ(wrapper.GetClass(), classCode);
        EXPECT_EQ(wrapper.GetDevice().GetClass(), classCode);
        EXPECT_EQ(wrapper.GetName(), "Hall");
        EXPECT_EQ(wrapper.GID(), 42u);
        EXPECT_EQ(wrapper.GetInsteonAddress(), 0x1A2B3Cu);
        EXPECT_EQ(wrapper.GetProperties().GetValue("NumKeypadLeds"), "2");
        EXPECT_EQ(wrapper.GetDevice().GetStates().GetValue("onOffState.ui"), "On");
        // Neither the type flags nor the states are brought up to date by the switch.
        EXPECT_EQ(wrapper.GetTypeFlags2(), 1u);
        EXPECT_EQ(CommonText(wrapper), common) << classCode;
    }
    // The class's own fields start afresh: the relay that came back is off.
    EXPECT_FALSE(wrapper.AsRelay().GetIsOn(0));
    // The wrapper is already a relay here, so the call reports that nothing was switched.
    EXPECT_FALSE(wrapper.SetClass(kDeviceClass_Relay));
}

// Each switch here is followed by a look at a field that only the new class has. The wrapper is
// the same throughout, so every class starts from what the one before left in the common part.
TEST(DeviceWrapper, TheNewObjectIsOfTheClassWithItsFieldsAtTheirDefaults)
{
    CDeviceWrapper wrapper = LoadedRelay();
    // Establishes that the relay is on, so that the false values read from the dimmer below mean a
    // reset and not a value that was never set.
    ASSERT_TRUE(wrapper.AsRelay().GetIsOn(0));
    // Kept only to compare addresses after the switch; it is not dereferenced again, because the
    // device behind it is replaced.
    const CDeviceBase* relay = &wrapper.GetDevice();

    ASSERT_TRUE(wrapper.SetClass(kDeviceClass_Dimmer));
    EXPECT_NE(&wrapper.GetDevice(), relay); // a new object: earlier pointers are stale
    const CDeviceDimmer& dimmer = wrapper.AsDimmer();
    EXPECT_FALSE(dimmer.GetIsOn(0));
    EXPECT_FALSE(dimmer.GetIsOn(1));
    // The properties that came along hold DefaultOnBrightValue 600, but that does not set the
    // current brightness, which begins at 0.
    EXPECT_EQ(dimmer.GetBrightValue(0), 0u);
    EXPECT_EQ(dimmer.GetStateImageType(), 200u); // resolved again for the new class

    ASSERT_TRUE(wrapper.SetClass(kDeviceClass_SpeedControl));
    // Not every default is zero: a new speed control begins with 4 discrete values while its speed
    // is 0.
    EXPECT_EQ(wrapper.AsSpeedControl().GetNumDiscreteVals(), 4);
    EXPECT_EQ(wrapper.AsSpeedControl().GetSpeedValue(0), 0u);

    ASSERT_TRUE(wrapper.SetClass(kDeviceClass_Sprinkler));
    EXPECT_EQ(wrapper.AsSprinkler().GetActiveZone(1), 0);
    ASSERT_TRUE(wrapper.SetClass(kDeviceClass_Thermostat));
    EXPECT_DOUBLE_EQ(wrapper.AsThermostat().GetSetpointHeat(1), 0);
    ASSERT_TRUE(wrapper.SetClass(kDeviceClass_MultiIO));
    EXPECT_FALSE(wrapper.AsMultiIO().GetLegacyOpenCloseInputLogic());
    // Five other classes have held the wrapper since the relay. The sensor can still answer "on"
    // because onOffState was carried through each of them, unlike the fields that belong to one
    // class.
    ASSERT_TRUE(wrapper.SetClass(kDeviceClass_Sensor));
    EXPECT_TRUE(wrapper.AsSensor().GetOnState()); // from the states that came along
    ASSERT_TRUE(wrapper.SetClass(kDeviceClass_IR));
    // For a polymorphic object typeid gives the dynamic type and matches it exactly, so a class
    // derived from CDeviceBase would fail here where a cast to the base would succeed.
    EXPECT_EQ(typeid(wrapper.GetDevice()), typeid(CDeviceBase));
    ASSERT_TRUE(wrapper.SetClass(12)); // an unknown code: a plain device with that code
    EXPECT_EQ(typeid(wrapper.GetDevice()), typeid(CDeviceBase));
    EXPECT_EQ(wrapper.GetClass(), 12);

    // The new class's bits arrive when the editor asks for them.
    ASSERT_TRUE(wrapper.SetClass(kDeviceClass_Thermostat));
    wrapper.UpdateClassTypeFlags();
    // Bit 0x1 is the value loaded with the relay and 0x8000 is the bit added for the thermostat,
    // giving 0x8001. The switch alone would have left the flags at 1, so a caller that needs them
    // current has to call UpdateClassTypeFlags after SetClass.
    EXPECT_EQ(wrapper.GetTypeFlags2(), 0x8001u);
}

// Copy construction and assignment are separate paths and both must give the new wrapper a device
// of its own. The last part covers the opposite setting, where the device stays common to both
// wrappers.
TEST(DeviceWrapper, ACopysRenameLeavesTheOriginalUntouched)
{
    const CDeviceWrapper original = LoadedRelay();
    CDeviceWrapper copy(original);
    copy.SetName("Landing");
    // Emptying the copy's properties reaches deeper than the rename: the original must still find
    // NumKeypadLeds, so the property dictionary may not be common to the two devices.
    copy.GetDevice().SetProperties(CXmlDict(CCString("Properties")));
    ASSERT_TRUE(copy.SetClass(kDeviceClass_Dimmer));
    EXPECT_EQ(original.GetName(), "Hall");
    EXPECT_EQ(original.GetClass(), kDeviceClass_Relay);
    EXPECT_EQ(original.GetProperties().GetValue("NumKeypadLeds"), "2");
    EXPECT_EQ(copy.GetName(), "Landing");

    // This wrapper already holds a default device before the assignment, which has to be replaced
    // by a copy of the original's relay. AsRelay below succeeds only if the class came over as
    // well.
    CDeviceWrapper assigned;
    assigned = original;
    assigned.SetName("Attic");
    EXPECT_EQ(original.GetName(), "Hall");
    EXPECT_EQ(assigned.AsRelay().GetName(), "Attic");

    // A wrapper that shares its device on copy shares the rename too.
    CDeviceWrapper shared(std::make_shared<CDeviceRelay>(kDeviceProtocol_X10, "Porch"), false);
    CDeviceWrapper sharer(shared);
    // The false given to the first wrapper's constructor also governs copies made from it, so both
    // wrappers hold the one relay and a rename through either is seen through the other.
    sharer.SetName("Gate");
    EXPECT_EQ(shared.GetName(), "Gate");
}

// Runs every typed accessor against nine device classes, in its const and non-const form, and then
// looks at the exact message and at a device whose code and C++ type disagree.
TEST(DeviceWrapper, TypedAccessChecksTheClass)
{
    struct Case
    {
        std::int32_t classCode;
        bool relay, dimmer, sensor, multiIO, sprinkler, thermostat, speed;
    };
    // The columns follow the order of the bool members. Dimmer and speed control are accepted as
    // relays too, but neither is accepted as the other. Plain and video devices have no typed
    // accessor that takes them.
    const Case cases[] = {
        { kDeviceClass_Device, false, false, false, false, false, false, false },
        { kDeviceClass_Relay, true, false, false, false, false, false, false },
        { kDeviceClass_Dimmer, true, true, false, false, false, false, false },
        { kDeviceClass_SpeedControl, true, false, false, false, false, false, true },
        { kDeviceClass_Sensor, false, false, true, false, false, false, false },
        { kDeviceClass_MultiIO, false, false, false, true, false, false, false },
        { kDeviceClass_Sprinkler, false, false, false, false, true, false, false },
        { kDeviceClass_Thermostat, false, false, false, false, false, true, false },
        { kDeviceClass_Video, false, false, false, false, false, false, false },
    };
    for (const Case& c : cases) {
        CDeviceWrapper wrapper(c.classCode, kDeviceProtocol_Insteon, "Unit");
        const CDeviceWrapper& constWrapper = wrapper;
        // Both overloads must agree with the table. ErrorOf gives something empty when the call
        // did not throw, so !error means access was granted. On refusal the message is compared
        // with the text the device itself builds for the requested class, called named here.
        auto check = [&](bool accepted, auto fn, auto constFn, std::int32_t named) {
            auto error = ErrorOf(fn);
            auto constError = ErrorOf(constFn);
            EXPECT_EQ(!error, accepted) << c.classCode << " as " << named;
            EXPECT_EQ(!constError, accepted) << c.classCode << " as " << named;
            if (error) {
                EXPECT_EQ(error->GetKind(), kElementWrongTypeError);
                EXPECT_EQ(error->GetMessage(), wrapper.GetDevice()._ClassMismatchText(named));
            }
        };
        check(
            c.relay, [&] { wrapper.AsRelay(); }, [&] { constWrapper.AsRelay(); }, kDeviceClass_Relay);
        check(
            c.dimmer, [&] { wrapper.AsDimmer(); }, [&] { constWrapper.AsDimmer(); }, kDeviceClass_Dimmer);
        check(
            c.sensor, [&] { wrapper.AsSensor(); }, [&] { constWrapper.AsSensor(); }, kDeviceClass_Sensor);
        check(
            c.multiIO, [&] { wrapper.AsMultiIO(); }, [&] { constWrapper.AsMultiIO(); }, kDeviceClass_MultiIO);
        check(
            c.sprinkler, [&] { wrapper.AsSprinkler(); }, [&] { constWrapper.AsSprinkler(); },
            kDeviceClass_Sprinkler);
        check(
            c.thermostat, [&] { wrapper.AsThermostat(); }, [&] { constWrapper.AsThermostat(); },
            kDeviceClass_Thermostat);
        check(
            c.speed, [&] { wrapper.AsSpeedControl(); }, [&] { constWrapper.AsSpeedControl(); },
            kDeviceClass_SpeedControl);
    }
    // The loop compares the message with the device's own builder, which would hide a mistake in
    // that builder. One message is therefore spelled out in full.
    CDeviceWrapper speed(kDeviceClass_SpeedControl, kDeviceProtocol_Insteon, "Fan");
    auto error = ErrorOf([&] { speed.AsDimmer(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetMessage(),
        "device \"Fan\" class type SpeedControlDevice is not compatible with request for type DimmerDevice");

    // A plain device that only claims a class is refused, not misread.
    CDeviceWrapper claimed(std::make_shared<CDeviceBase>(kDeviceClass_Dimmer, kDeviceProtocol_X10, "Fake"));
    // GetClass would answer dimmer for this object, so the code alone cannot decide; the real type
    // of the device has to be looked at. The relay request fails as well, although a real dimmer
    // passes it.
    EXPECT_TRUE(ErrorOf([&] { claimed.AsDimmer(); }));
    EXPECT_TRUE(ErrorOf([&] { claimed.AsRelay(); }));
}

TEST(DeviceWrapper, LoadingChoosesTheClassFromTheDictionary)
{
    // std::type_info cannot be copied, so the case holds a reference. The object typeid refers to
    // lives until the program ends, which keeps the reference valid.
    struct Case
    {
        std::string inner;
        std::int32_t classCode;
        const std::type_info& type;
    };
    // A stored Class of 2 or 9 gives the dimmer or the speed control. Without Class the flags
    // decide: TypeFlags2 3 is 0x1 with 0x2 and gives a dimmer, 32769 is 0x1 with 0x8000 and gives
    // a thermostat. Class 3 with ObjVers 20 and two energy inputs ends as a plain device, and so
    // does a dictionary with none of these keys.
    const Case cases[] = {
        { Int("Class", "2") + Int("BrightValue", "300"), kDeviceClass_Dimmer, typeid(CDeviceDimmer) },
        { Int("TypeFlags2", "3"), kDeviceClass_Dimmer, typeid(CDeviceDimmer) },
        { Int("TypeFlags2", "32769"), kDeviceClass_Thermostat, typeid(CDeviceThermostat) },
        { Int("Class", "9"), kDeviceClass_SpeedControl, typeid(CDeviceSpeedControl) },
        { Int("Class", "3") + Int("ObjVers", "20") + Props(Int("NumEnergyInputs", "2")), kDeviceClass_Device,
            typeid(CDeviceBase) },
        { Int("TypeFlags", "65"), kDeviceClass_Relay, typeid(CDeviceRelay) },
        { "", kDeviceClass_Device, typeid(CDeviceBase) },
    };
    for (const Case& c : cases) {
        // A wrapper made for another class ends up with the dictionary's.
        CDeviceWrapper wrapper(kDeviceClass_Sprinkler, kDeviceProtocol_X10);
        // No case expects a sprinkler, so the class found afterwards must have come from the
        // dictionary and not from the constructor.
        wrapper.SED(Parse("<Device type=\"dict\">" + Str("Name", "Unit") + c.inner + "</Device>"));
        EXPECT_EQ(wrapper.GetClass(), c.classCode) << c.inner;
        EXPECT_EQ(typeid(wrapper.GetDevice()), c.type) << c.inner;
        EXPECT_EQ(wrapper.GetName(), "Unit");
    }
    CDeviceWrapper dimmer;
    dimmer.SED(Parse("<Device type=\"dict\">" + Int("Class", "2") + Int("BrightValue", "300") + "</Device>"));
    // The value has to land in the newly chosen dimmer. Read into the device the wrapper held
    // before the class was settled, it would be lost.
    EXPECT_EQ(dimmer.AsDimmer().GetBrightValue(0), 300u);

    // Read through the XML reader, as the lists read their replies.
    CDeviceWrapper read(kDeviceClass_Relay, kDeviceProtocol_X10);
    ReadInto(read,
        "<Device type=\"dict\">" + Int("Class", "6") + Str("Name", "Hall stat")
            + Real("ActiveSetpointHeat", "20.5") + "</Device>");
    EXPECT_DOUBLE_EQ(read.AsThermostat().GetSetpointHeat(0), 20.5);
    // Written back, the dictionary carries the class and its keys.
    const std::string written = elemtest::Streamed(read);
    EXPECT_NE(written.find(Int("Class", "6")), std::string::npos);
    EXPECT_NE(written.find(Real("ActiveSetpointHeat", "20.5")), std::string::npos);
    // The wrapper adds nothing of its own to the dictionary: it writes exactly what its device
    // writes.
    EXPECT_EQ(Text(read.WriteElemDict(kDeviceDictForm_Server)),
        Text(read.GetDevice().WriteElemDict(kDeviceDictForm_Server)));
}

TEST(DeviceWrapper, ConstructionAndForwarders)
{
    CDeviceWrapper wrapper(kDeviceClass_Dimmer, kDeviceProtocol_X10, "Lamp", "desk");
    EXPECT_EQ(wrapper.GetClass(), kDeviceClass_Dimmer);
    EXPECT_EQ(typeid(wrapper.GetDevice()), typeid(CDeviceDimmer));
    EXPECT_EQ(wrapper.GetProtocol(), kDeviceProtocol_X10);
    EXPECT_EQ(wrapper.GetName(), "Lamp");
    EXPECT_EQ(wrapper.GetDescription(), "desk");

    // Both halves of 0x66 are 6. In X10's encoding 6 stands for house letter A as well as for unit
    // 1, hence house code 6 and the address text "A1".
    wrapper.SetX10Address(0x66);
    EXPECT_EQ(wrapper.GetX10HouseCode(), 6);
    EXPECT_EQ(wrapper.GetDevice().GetAddressStr(), "A1");
    wrapper.SetCommEnabled(false);
    EXPECT_FALSE(wrapper.IsCommEnabled());
    // Having states and having values for them are separate. A new dimmer already knows its state
    // keys, but the values appear only once RefreshStates has run, so the order of these checks
    // matters.
    EXPECT_TRUE(wrapper.HasStates());
    EXPECT_FALSE(wrapper.HasStateValues());
    EXPECT_TRUE(wrapper.IsNativeStateKey("brightnessLevel"));
    EXPECT_FALSE(wrapper.IsNativeStateKey("speedIndex"));
    EXPECT_EQ(
        RowKeys(wrapper.BuildStateList()), (std::vector<std::string> { "onOffState", "brightnessLevel" }));
    wrapper.RefreshStates();
    EXPECT_TRUE(wrapper.HasStateValues());
    EXPECT_EQ(wrapper.GetStateValue("brightnessLevel", false), "0");
    CCString on, off;
    wrapper.GetStateOnOffLabels("onOffState", on, off);
    EXPECT_EQ(on, "on");
    EXPECT_FALSE(wrapper.ApplyPluginProps(CXmlDict(CCString("Props"))));
    // Zero is passed in, yet the flags end as 0x3, because the dimmer's bits 0x1 and 0x2 are put
    // in. That is the same TypeFlags2 value that loads as a dimmer in the test above.
    wrapper.SetTypeFlags2(0, true);
    EXPECT_EQ(wrapper.GetTypeFlags2(), 0x3u);

    // A wrapper without a device is refused at construction, so the forwarders need not deal with
    // an empty one.
    auto error = ErrorOf([] { CDeviceWrapper(std::shared_ptr<CDeviceBase>()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kUnexpectedNullError);

    // The recorder is created just before the call so that lines logged earlier in the test are
    // not counted. The unknown code 12 must produce one line as well as the fallback name.
    CLogRecorder log;
    EXPECT_EQ(CDeviceWrapper::ClassName(12), "Unknown");
    EXPECT_EQ(log.lines.size(), 1u);
}
