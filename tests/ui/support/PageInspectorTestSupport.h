/*
 * Serves the test server a hand-built board page, an empty second page and one more lamp, then
 * runs the client against it until both are in step. The server gets these elements before the
 * client launches, so the first synchronisation already carries them. A test then opens an editor
 * by page ID, acts on it, and reads back what reached the server from a packet mark it took
 * beforehand. The order in which the board's elements are pushed is tied to the index enumeration,
 * which tests use to address them.
 */
#pragma once

// The page editor against the test server with one page that holds an
// element of every control type and elements whose device, variable or page
// the database lacks; for the inspector and element-default tests.

#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/client/DatabaseClient.h"
#include "foundation/XmlPacket.h"
#include "model/actions/ActionControlDevice.h"
#include "tests/ui/support/PageEditorFixture.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/pages/PageEditorController.h"

#include <QPointer>

#include <string>
#include <vector>

namespace page_test {

using namespace ui_test;

// The sample house: devices Hall Lamp 1001 (a lamp module), Porch Light 1002
// (a plain device), Weather Station 1003 (plugin); variable isDaytime 2001.
// The fixture adds a second lamp module, Side Lamp.
constexpr std::uint64_t kHallLamp = 1001;
constexpr std::uint64_t kPorchLight = 1002;
constexpr std::uint64_t kWeatherStation = 1003;
constexpr std::uint64_t kSideLamp = 1004;
constexpr std::uint64_t kIsDaytime = 2001;
constexpr std::uint64_t kBoard = 7101;
constexpr std::uint64_t kGarden = 7102;
// Elements on the board point at these three IDs, and SetUp adds nothing under them. Adding an
// element with such an ID would turn the dangling reference into a good one.
constexpr std::uint64_t kGoneDevice = 9999;
constexpr std::uint64_t kGoneVariable = 8888;
constexpr std::uint64_t kGonePage = 7777;

// The board's elements, by index.
enum EBoard : int {
    // The order is that of the push_back calls in BoardDict. A new element needs its enumerator at
    // the same place, before kBoardCount.
    kDeviceElem,
    kVariableElem,
    kImageElem,
    kRefreshingElem,
    kStatusElem,
    kIconElem,
    kGoneDeviceElem,
    kGoneVariableElem,
    kGonePageElem,
    kBoardCount
};

inline CActionWrapper ToggleOf(std::uint64_t device)
{
    CActionWrapper step(CActionBase::kClass_Device);
    step.SetDeviceID(device, false);
    step.AsControlDevice()->SetDeviceAction(6);
    return step;
}

// Only x differs between elements, and it repeats: "Hall" and "Gone" both lie at 10, 40. Find an
// element by its EBoard index, not by its position.
inline CPageElem MakeElem(std::int32_t type, std::uint64_t target, const char* caption, std::int64_t x)
{
    CPageElem elem;
    elem.SetControlType(type);
    elem.SetTargetElemID(target);
    elem.SetCaptionName(CCString(caption));
    elem.SetPosition(CCPoint { x, 40 });
    return elem;
}

inline CXmlDict BoardDict()
{
    CControlPage page(CCString("Board"), CCString(), CCPoint { 900, 600 });
    page.SetID(kBoard);
    std::vector<CPageElem> elems;
    CPageElem device = MakeElem(kPageControl_Device, kHallLamp, "Hall", 10);
    device.SetServerActionStep(ToggleOf(kHallLamp));
    device.SetTargetElemSubKey(CCString("noSuchState"));
    elems.push_back(device);
    elems.push_back(MakeElem(kPageControl_Variable, kIsDaytime, "Daytime", 110));
    elems.push_back(MakeElem(kPageControl_Image, 0, "Logo", 210));
    CPageElem camera = MakeElem(kPageControl_RefreshingImage, 0, "Camera", 310);
    camera.SetImageFileURL(CCString("http://camera.invalid/still.jpg"));
    camera.SetSize(CCPoint { 160, 120 });
    elems.push_back(camera);
    elems.push_back(MakeElem(kPageControl_ServerStatus, 0, "status:", 510));
    elems.push_back(MakeElem(kPageControl_ServerIcon, 0, "", 610));
    elems.push_back(MakeElem(kPageControl_Device, kGoneDevice, "Gone", 10));
    elems.push_back(MakeElem(kPageControl_Variable, kGoneVariable, "Gone too", 110));
    CPageElem link = MakeElem(kPageControl_Image, 0, "Elsewhere", 210);
    // The missing page hangs on the click action's link; the element's own target stays 0.
    link.SetClientActionType(kPageClientAction_GoToPage);
    link.SetLinkTargetID(kGonePage);
    elems.push_back(link);
    CXmlDict dict = page.WriteElemDict(kElemDictForm_Server);
    CXmlVector list(CCString("PageElemList"));
    for (const CPageElem& elem : elems)
        list.Append(elem.WriteElemDict(kElemDictForm_Server, false));
    // The page was written without elements, so its own list is taken out before the filled one
    // goes in and the dictionary holds a single list.
    dict.Remove("PageElemList");
    dict.Add(list);
    return dict;
}

inline std::string Text(const CXmlDict& dict)
{
    return CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
}

class PageInspectorFixture : public PageEditorFixture
{
protected:
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        // PageEditorFixture's TearDown puts an empty factory back, so each test has to register it
        // again before Launch.
        RegisterDatabaseClientFactory();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        const std::uint16_t port = StartServer(config);
        CXmlDict lamp(CCString("Device"));
        lamp["Class"].SetULong(1);
        lamp["ID"].SetULong(kSideLamp);
        lamp["Name"].SetString(CCString("Side Lamp"));
        lamp["Protocol"].SetULong(1);
        lamp["TypeName"].SetString(CCString("LampLinc"));
        server->AddElement("Device", CXmlContainer(lamp));
        server->AddElement("ControlPage", CXmlContainer(BoardDict()));
        CControlPage garden(CCString("Garden"), CCString(), CCPoint { 400, 300 });
        garden.SetID(kGarden);
        server->AddElement("ControlPage", CXmlContainer(garden.WriteElemDict(kElemDictForm_Server)));
        // The port is known only once the server has started, and the client reads its settings at
        // launch, so this line belongs between the two.
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    PageEditorController* Open(std::uint64_t id) { return OpenEditor(id); }
    // Settle sends a marker first, so packets still on their way are counted. The marker is itself
    // a ControlPageSetName: asking for that kind returns it too.
    std::vector<fakeserver::CFakePacket> Sent(const std::string& kind, std::size_t from)
    {
        Settle();
        std::vector<fakeserver::CFakePacket> packets;
        for (auto& packet : server->GetPackets(kind))
            if (packet.index >= from)
                packets.push_back(packet);
        return packets;
    }
};

} // namespace page_test
