// The plugin and interface status records: reading, writing back, the
// load-once rule and the guarded host-side values.

#include "client/PluginStatus.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The smallest dictionary a record accepts. The four file lists may be empty but must be there as
// vectors, since the constructor throws without them.
CXmlDict PluginDict(const char* id)
{
    CXmlDict plugin(CCString("Plugin"));
    plugin["PluginId"].SetString(CCString(id));
    plugin["PluginName"].SetString(CCString("Weather"));
    for (const char* list :
        { "AttachmentsFileList", "BackgroundItemsFileList", "LaunchItemsFileList", "MenuItemsFileList" })
        plugin[list] = CXmlContainer(kXmlVector, CCString(list));
    return plugin;
}

std::string Xml(const CXmlDict& dict)
{
    return CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
}

// Turns the error into one text of kind and message, so a check can compare both at once.
// Exceptions of another type pass through and fail the test.
std::string ErrorMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CCError& error) {
        return error.GetKind().GetStdString() + " " + error.GetMessage().GetStdString();
    }
    return "no error";
}

TEST(PluginRecord, WithoutHostSidePropertiesTheGuardedGettersThrow)
{
    CXmlDict dict = PluginDict("com.example.weather");
    dict["IsInterfaceConnected"].SetBool(true);
    dict["Enabled"].SetBool(true);
    const CPlugin plugin { CXmlContainer(dict) };
    EXPECT_TRUE(plugin.IsInterfaceConnected());
    EXPECT_TRUE(plugin.IsEnabled());
    EXPECT_EQ(plugin.GetPluginName(), CCString("Weather"));
    // Each getter gets its own function object, so that the exception from one does not keep the
    // others from being tried.
    for (const auto& call : std::vector<std::function<void()>> { [&] { plugin.PluginConfigExists(); },
             [&] { plugin.IsPluginFirstLaunch(); }, [&] { plugin.GetMenuItemsList(); },
             [&] { plugin.GetDevicesDict(); }, [&] { plugin.GetEventsDict(); },
             [&] { plugin.GetActionsDict(); } })
        EXPECT_EQ(ErrorMessage(call), "InternalError plugin host side property not yet valid");
}

TEST(PluginRecord, WritesBackWhatItReadAndOnlyNonZeroTimes)
{
    CXmlDict dict = PluginDict("com.example.weather");
    dict["PluginDescHtml"].SetString(CCString("<b>rain</b>"));
    dict["ProcessId"].SetLong(-1);
    // A crash time of zero is left out when writing, while the restart delay of 30 and the process
    // id of -1 are kept.
    dict["LastCrashTime"].SetLong(0);
    dict["AutoRestartDelay"].SetLong(30);
    dict["PluginFlavor"].SetUShort(3);
    dict["IsLocal"].SetBool(true);
    dict["HostSidePropsValid"].SetBool(true);
    CXmlDict devices(CCString("DevicesDict"));
    CXmlDict station(CCString("station"));
    station["Type"].SetString(CCString("custom"));
    devices.Add(station);
    dict.Add(devices);
    const CPlugin plugin { CXmlContainer(dict) };
    const CXmlDict written = plugin.GetXmlDict();
    EXPECT_EQ(written.GetName(), CCString("Plugin"));
    EXPECT_FALSE(written.HasKey("LastCrashTime"));
    EXPECT_EQ(written.Get("ProcessId").GetLong(), -1);
    EXPECT_EQ(written.Get("AutoRestartDelay").GetLong(), 30);
    EXPECT_EQ(written.GetValue(CCString("PluginDescHtml")), CCString("<b>rain</b>"));
    EXPECT_TRUE(written.HasKey("DevicesDict"));
    // Host-side dictionaries and lists that were not in the source are not written, unlike the
    // booleans and texts checked below, which are written with their defaults.
    EXPECT_FALSE(written.HasKey("EventsDict"));
    EXPECT_FALSE(written.HasKey("MenuItemsList"));
    EXPECT_TRUE(written.HasKey("ProvidesActions")); // host-side booleans always
    EXPECT_TRUE(written.HasKey("PluginShortName")); // texts always, also empty
    // A second record read from the written dictionary writes the same.
    const CPlugin again { CXmlContainer(written) };
    // Compares the complete text, so a field that is read but not written back, or changes on the
    // way, would show up here if the source sets it.
    EXPECT_EQ(Xml(again.GetXmlDict()), Xml(written));
}

TEST(PluginRecord, IsFilledOnceAndRefusesMissingFileLists)
{
    CPlugin plugin { CXmlContainer(PluginDict("com.example.weather")) };
    // The constructor already used up the one permitted fill. The refused call must leave the
    // record as it was, which the next check confirms by the identifier.
    EXPECT_EQ(ErrorMessage([&] { plugin.SED(PluginDict("com.example.other")); }),
        "SingletonError CPlg::SED() can only be called once");
    EXPECT_EQ(plugin.GetPluginId(), CCString("com.example.weather"));

    CXmlDict missing = PluginDict("com.example.weather");
    missing.Remove("LaunchItemsFileList");
    EXPECT_THROW(CPlugin { CXmlContainer(missing) }, CCError);
    CXmlDict wrong = PluginDict("com.example.weather");
    // The key is present but holds a string. Presence alone is not enough; the entry must be a
    // vector.
    wrong["MenuItemsFileList"] = CXmlContainer(kXmlString, CCString("MenuItemsFileList"), CCString("x"));
    EXPECT_THROW(CPlugin { CXmlContainer(wrong) }, CCError);
    CXmlDict badDevices = PluginDict("com.example.weather");
    // This dictionary does not set HostSidePropsValid, and the wrong type is refused all the same.
    badDevices["DevicesDict"].SetString(CCString("none"));
    EXPECT_THROW(CPlugin { CXmlContainer(badDevices) }, CCError);

    // The optional host-side lists are simply empty.
    CXmlDict valid = PluginDict("com.example.weather");
    valid["HostSidePropsValid"].SetBool(true);
    const CPlugin hostSide { CXmlContainer(valid) };
    EXPECT_TRUE(hostSide.GetMenuItemsList().IsEmpty());
    EXPECT_TRUE(hostSide.GetDevicesDict().IsEmpty());
    EXPECT_TRUE(hostSide.GetActionsDict().IsEmpty());
}

TEST(PluginRecord, InterfaceFlagComesFromTheExactIdentifier)
{
    // The whole identifier is compared case-sensitively: "zwave" is an interface, "ZWave" is not,
    // and neither is ActionCollection despite the shared prefix.
    const struct
    {
        const char* id;
        bool isInterface;
    } cases[] = { { "com.halvernsystems.orvaneplugin.zwave", true },
        { "com.halvernsystems.orvaneplugin.ZWave", false },
        { "com.halvernsystems.orvaneplugin.zigbee", true }, { "com.halvernsystems.orvaneplugin.upb", true },
        { "com.halvernsystems.orvaneplugin.InsteonCommands", true },
        { "com.halvernsystems.orvaneplugin.devicecollection", true },
        { "com.halvernsystems.orvaneplugin.ActionCollection", false }, { "com.example.weather", false } };
    for (const auto& one : cases) {
        const CPlugin plugin { CXmlContainer(PluginDict(one.id)) };
        EXPECT_EQ(plugin.IsInterface(), one.isInterface) << one.id;
        // The flag is derived from the identifier on reading, so it is never part of the written
        // dictionary.
        EXPECT_FALSE(plugin.GetXmlDict().HasKey("IsInterface"));
    }
}

// For a record with an identifier these getters may request a preference from the server. An empty
// identifier has to be answered before that point.
TEST(PluginRecord, WithoutAnIdTheCapabilitiesAreFalseWithoutAsking)
{
    // No core runs here: a preference request would throw.
    const CPlugin plugin { CXmlContainer(PluginDict("")) };
    EXPECT_FALSE(plugin.ProvidesDevices());
    EXPECT_FALSE(plugin.ProvidesDeviceFactory());
    EXPECT_FALSE(plugin.ProvidesEvents());
    EXPECT_FALSE(plugin.ProvidesActions());
}

TEST(InterfaceStatusRecord, ReadsWritesAndFillsOnce)
{
    CXmlDict dict(CCString("InterfaceStatus"));
    dict["InterfaceType"].SetShort(1);
    dict["SubType"].SetShort(5);
    dict["Enabled"].SetBool(true);
    CInterfaceStatus status { CXmlContainer(dict) };
    EXPECT_EQ(status.GetInterfaceType(), 1);
    EXPECT_EQ(status.GetSubType(), 5);
    EXPECT_TRUE(status.IsEnabled());
    // Fields missing from the dictionary read as false or as empty text instead of causing an
    // error.
    EXPECT_FALSE(status.IsAvailable());
    EXPECT_FALSE(status.GetConnStatus());
    EXPECT_TRUE(status.GetDisplayName().IsEmpty());
    EXPECT_TRUE(status.GetModelName().IsEmpty());
    EXPECT_TRUE(status.GetSerialPort().IsEmpty());

    // Fields missing from the source are written too, with their defaults, and the keys come out
    // in alphabetical order whatever the order of setting.
    EXPECT_EQ(Xml(status.GetXmlDict()),
        "<InterfaceStatus type=\"dict\"><Available type=\"bool\">false</Available><ConnStatus "
        "type=\"bool\">false</ConnStatus><DisplayName type=\"string\"></DisplayName><Enabled "
        "type=\"bool\">true</Enabled><InterfaceType type=\"integer\">1</InterfaceType><ModelName "
        "type=\"string\"></ModelName><SerialPort type=\"string\"></SerialPort><SubType "
        "type=\"integer\">5</SubType></InterfaceStatus>");

    EXPECT_EQ(ErrorMessage([&] { status.SED(dict); }), "SingletonError CIS::SED() can only be called once");

    // The type travels as a 16-bit integer and is sign-extended.
    dict["InterfaceType"].SetShort(-1);
    // The 16 bits of -1 are all ones; without sign extension the wider result would be 65535.
    EXPECT_EQ(CInterfaceStatus { CXmlContainer(dict) }.GetInterfaceType(), -1);
}

} // namespace

namespace {

TEST(PluginRecord, UnshareLeavesNothingSharedWithTheSource)
{
    CXmlDict dict = PluginDict("com.example.weather");
    dict["HostSidePropsValid"].SetBool(true);
    CXmlVector items(CCString("MenuItemsList"));
    CXmlDict item(CCString("MenuItem"));
    item["Name"].SetString(CCString("Refresh"));
    items.Append(item);
    dict.Add(items);
    CPlugin plugin { CXmlContainer(dict) };
    // Reading shares the nodes with the source dictionary, so the item has more than one owner
    // until Unshare replaces it with a private copy.
    EXPECT_GT(plugin.GetMenuItemsList()[0].GetUseCount(), 1u);
    plugin.Unshare();
    EXPECT_EQ(plugin.GetMenuItemsList()[0].GetUseCount(), 1u);
    // A fresh record from the same source gives the reference text: unsharing may change ownership
    // but not content.
    EXPECT_EQ(Xml(plugin.GetXmlDict()), Xml(CPlugin { CXmlContainer(dict) }.GetXmlDict()));
}

} // namespace
