// New page elements take their look from the defaults of their type in the
// client preferences, which every inspected element updates, and a device
// element's action from the kind of its device.

#include "client/Folders.h"
#include "client/Keys.h"
#include "client/PrefMgr.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "tests/ui/support/LocalHttpResponder.h"
#include "tests/ui/support/PageInspectorTestSupport.h"
#include "ui/pages/PageElemDefaults.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageInspector.h"
#include "ui/pages/PageWebImages.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace page_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

CPrefMgr& Prefs()
{
    return *CPrefMgr::GetInstance();
}

// The preference key of a type's default, from its stem ("CaptionColor").
CCString Key(const char* typeStem, const char* field)
{
    return CCString(typeStem) + CCString(field);
}

class PageDefaultsTest : public PageInspectorFixture
{
};

TEST_F(PageDefaultsTest, ANewElementOfEachTypeTakesTheStoredDefaults)
{
    struct SCase
    {
        std::int32_t type;
        const char* stem;
        std::uint64_t target;
        const char* caption;
        int actionClass;
        bool showsImage; // what the element ends up showing
    };
    // The stored look asks for the state text; a refreshing image shows its picture anyway.
    const SCase cases[] = {
        { kPageControl_Device, "DefaultDeviceControl", kHallLamp, "Hall Lamp", CActionBase::kClass_Device,
            false },
        { kPageControl_Variable, "DefaultVariableControl", kIsDaytime, "isDaytime", CActionBase::kClass_None,
            false },
        { kPageControl_Image, "DefaultStaticControl", 0, "new control", CActionBase::kClass_None, false },
        { kPageControl_RefreshingImage, "DefaultRefreshingImage", 0, "new control", CActionBase::kClass_None,
            true },
    };
    PageEditorController* editor = Open(kBoard);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.stem);
        Prefs().SetPrefInteger(CCString(kPrefDefaultControlType), c.type, false);
        Prefs().SetPrefColor(Key(c.stem, "CaptionColor"), 200, 10, 20, false);
        Prefs().SetPrefInteger(Key(c.stem, "CaptionPointSize"), 18, false);
        Prefs().SetPrefInteger(Key(c.stem, "CaptionPlacement"), 5, false);
        Prefs().SetPrefInteger(Key(c.stem, "StateTextFont"), 101, false);
        Prefs().SetPrefColor(Key(c.stem, "StateTextColor"), 1, 2, 3, false);
        Prefs().SetPrefInteger(Key(c.stem, "StateTextAlignment"), 1, false);
        Prefs().SetPrefBool(Key(c.stem, "ShowStateImage"), false, false);
        Prefs().SetPrefBool(Key(c.stem, "ShowStateText"), true, false);
        if (c.type == kPageControl_RefreshingImage)
            Prefs().SetPrefString(Key(c.stem, "URL"), CCString("http://camera.invalid/a.jpg"), false);

        Settle();
        const std::size_t from = server->GetPacketCount();
        const std::uint64_t count = editor->page().GetCount();
        editor->newPageElemHit();
        ASSERT_EQ(editor->page().GetCount(), count + 1);
        const CPageElem& elem = editor->page().GetPageElem(count);
        EXPECT_EQ(editor->getSelectionList(), std::vector<int> { static_cast<int>(count) });
        EXPECT_EQ(elem.GetControlType(), c.type);
        EXPECT_EQ(elem.GetTargetElemID(), c.target);
        EXPECT_EQ(elem.GetCaptionName(), CCString(c.caption));
        EXPECT_EQ(elem.GetCaptionFontColor(), (CCColor { 200, 10, 20 }));
        EXPECT_EQ(elem.GetCaptionPointSize(), 18);
        EXPECT_EQ(elem.GetCaptionPlacement(), 5);
        EXPECT_EQ(elem.GetStateTextFontType(), 101);
        EXPECT_EQ(elem.GetStateTextFontColor(), (CCColor { 1, 2, 3 }));
        EXPECT_EQ(elem.GetStateTextAlignment(), 1);
        EXPECT_EQ(elem.GetShowStateImage(), c.showsImage);
        EXPECT_EQ(elem.GetShowStateText(), !c.showsImage);
        EXPECT_EQ(elem.GetImageFileURL(false),
            CCString(c.type == kPageControl_RefreshingImage ? "http://camera.invalid/a.jpg" : ""));
        ASSERT_TRUE(elem.GetServerAction().HasOneStep());
        EXPECT_EQ(elem.GetServerAction().ItemAt(0).GetClass(), c.actionClass);
        // The whole page goes to the preview, holding the new element.
        const auto sent = Sent("ReplaceControlPage", from);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].bytes.find("<CaptionPointSize type=\"integer\">18</CaptionPointSize>"),
            std::string::npos);
    }
}

TEST_F(PageDefaultsTest, InspectingAnElementMakesItsLookTheDefaultOfItsType)
{
    PageEditorController* editor = Open(kBoard);
    PageInspector& inspector = editor->inspector();
    editor->setSingleSelection(kVariableElem, true);
    EXPECT_EQ(Prefs().GetPrefInteger(CCString(kPrefDefaultControlType)), kPageControl_Variable);
    inspector.SetValue("selCaptionColor", QColor(255, 0, 0));
    inspector.SetValue("selCaptionPointSize", 18);

    // Status and icon elements leave the type alone; a refreshing image sets it.
    editor->setSingleSelection(kStatusElem, true);
    editor->setSingleSelection(kIconElem, true);
    EXPECT_EQ(Prefs().GetPrefInteger(CCString(kPrefDefaultControlType)), kPageControl_Variable);
    editor->newPageElemHit();
    const CPageElem& made = editor->page().GetPageElem(editor->page().GetCount() - 1);
    EXPECT_EQ(made.GetControlType(), kPageControl_Variable);
    EXPECT_EQ(made.GetCaptionFontColor(), (CCColor { 255, 0, 0 }));
    EXPECT_EQ(made.GetCaptionPointSize(), 18);

    editor->setSingleSelection(kRefreshingElem, true);
    EXPECT_EQ(Prefs().GetPrefInteger(CCString(kPrefDefaultControlType)), kPageControl_RefreshingImage);
    EXPECT_EQ(Prefs().GetPrefString(CCString(kPrefDefaultRefreshingImageURL)),
        CCString("http://camera.invalid/still.jpg"));
}

TEST_F(PageDefaultsTest, ACamerasUserAndPasswordStayInItsElementOnly)
{
    CLocalHttpResponder http;
    const auto picture = [](QColor color) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    http.answer("/still.png", { "HTTP/1.1 200 OK", picture(Qt::red) });
    const std::string fetched = "http://admin:s3cret@127.0.0.1:" + std::to_string(http.port()) + "/still.png";
    const std::string stored = "forcebasic:" + fetched;

    PageEditorController* editor = Open(kBoard);
    editor->setSingleSelection(kRefreshingElem, true);
    editor->inspector().SetValue("selRefreshingImageURL", QString::fromStdString(stored));
    EXPECT_EQ(editor->page().GetPageElem(kRefreshingElem).GetImageFileURL(false), CCString(stored));
    // The canvas asks for the address that is fetched; set again, it is
    // fetched again and the new picture drawn.
    const CPageWebImages& images = editor->canvas()->webImages();
    EXPECT_TRUE(RunUntil([&] { return images.image(CCString(fetched)) != nullptr; }, 5s));
    http.answer("/still.png", { "HTTP/1.1 200 OK", picture(Qt::green) });
    editor->inspector().SetValue("selRefreshingImageURL", QString::fromStdString(stored));
    EXPECT_TRUE(RunUntil(
        [&] {
            const QImage* shown = images.image(CCString(fetched));
            return shown && shown->pixelColor(0, 0) == QColor(Qt::green);
        },
        5s));

    // The default for new elements keeps "forcebasic:" but not the credentials,
    // in memory and in the file.
    const CCString withoutCredentials(
        "forcebasic:http://127.0.0.1:" + std::to_string(http.port()) + "/still.png");
    EXPECT_EQ(Prefs().GetPrefString(CCString(kPrefDefaultRefreshingImageURL)), withoutCredentials);
    Prefs().DoSaveNow();
    std::ifstream file(GetClientPrefsFile().GetPath().GetStdString(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("DefaultRefreshingImageURL"), std::string::npos);
    EXPECT_EQ(saved.find("s3cret"), std::string::npos);

    // Nor does a new element take any from a file written before.
    Prefs().SetPrefString(
        CCString(kPrefDefaultRefreshingImageURL), CCString("http://admin:s3cret@camera.invalid/a.jpg"), false);
    Prefs().SetPrefInteger(CCString(kPrefDefaultControlType), kPageControl_RefreshingImage, false);
    editor->newPageElemHit();
    const CPageElem& made = editor->page().GetPageElem(editor->page().GetCount() - 1);
    EXPECT_EQ(made.GetControlType(), kPageControl_RefreshingImage);
    EXPECT_EQ(made.GetImageFileURL(false), CCString("http://camera.invalid/a.jpg"));
}

TEST_F(PageDefaultsTest, ATypeChangeTakesTheNewTypesDefaultsAndKeepsOneStatusElementPerPage)
{
    PageEditorController* editor = Open(kBoard);
    PageInspector& inspector = editor->inspector();
    editor->setSingleSelection(kImageElem, true);
    const CCPoint at = editor->page().GetPageElem(kImageElem).GetPosition();
    inspector.SetValue("selTypeTag", kPageControl_Device);
    const CPageElem& changed = editor->page().GetPageElem(kImageElem);
    EXPECT_EQ(changed.GetControlType(), kPageControl_Device);
    EXPECT_EQ(changed.GetTargetElemID(), kHallLamp);
    EXPECT_EQ(changed.GetPosition(), at);

    Settle();
    const std::size_t from = server->GetPacketCount();
    inspector.SetValue("selTypeTag", kPageControl_ServerStatus);
    EXPECT_EQ(editor->page().GetPageElem(kImageElem).GetControlType(), kPageControl_Device);
    EXPECT_EQ(editor->page().CountElemsOfType(kPageControl_ServerStatus), 1u);
    EXPECT_TRUE(Sent("PreviewControlPageElemChange", from).empty());
    ASSERT_FALSE(alerts.Alerts().empty());
}

TEST(PageElemDefaults, ADeviceElementsActionFollowsTheKindOfItsDevice)
{
    struct SCase
    {
        const char* kind;
        int actionClass;
        std::int64_t subAction; // -1: none to check
        std::uint64_t device;
    };
    const SCase cases[] = {
        { "basic", CActionBase::kClass_Device, 6, 42 },
        { "sprinkler", CActionBase::kClass_Sprinkler, 5, 42 },
        { "hvac", CActionBase::kClass_Thermostat, 7, 42 },
        { "inputoutput", CActionBase::kClass_IO, 2, 42 },
        { "speedControl", CActionBase::kClass_SpeedControl, 6, 42 },
        { "ir", CActionBase::kClass_IR, -1, 0 },
        { "video", CActionBase::kClass_Video, -1, 0 },
        { "plugin", CActionBase::kClass_None, -1, 0 },
        { "", CActionBase::kClass_None, -1, 0 },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kind);
        CActionWrapper step(CActionBase::kClass_Device);
        SetActionDefaultsFromDevIdentifier(step, CCString(c.kind), 42);
        EXPECT_EQ(step.GetClass(), c.actionClass);
        std::int64_t sub = -1;
        switch (c.actionClass) {
        case CActionBase::kClass_Device:
            sub = step.AsControlDevice()->GetDeviceAction();
            break;
        case CActionBase::kClass_Sprinkler:
            sub = step.AsControlSprinkler()->GetSprinklerAction();
            break;
        case CActionBase::kClass_Thermostat:
            sub = step.AsControlThermostat()->GetHVACAction();
            break;
        case CActionBase::kClass_IO:
            sub = step.AsControlIO()->GetIOAction();
            break;
        case CActionBase::kClass_SpeedControl:
            sub = step.AsControlSpeedControl()->GetSpeedControlAction();
            break;
        default:
            break;
        }
        EXPECT_EQ(sub, c.subAction);
        if (c.device) {
            EXPECT_EQ(step.GetDeviceID(), c.device);
        }
    }

    // Without a device a device element gets no target, no caption and the empty action.
    CPageElem elem;
    SetElemPropsFromPrefsForType(elem, kPageControl_Device, nullptr, SPagePickers());
    EXPECT_EQ(elem.GetTargetElemID(), 0u);
    EXPECT_TRUE(elem.GetCaptionName().IsEmpty());
    ASSERT_TRUE(elem.GetServerAction().HasOneStep());
    EXPECT_TRUE(elem.GetServerAction().ItemAt(0).IsNoneAction());
}

} // namespace
