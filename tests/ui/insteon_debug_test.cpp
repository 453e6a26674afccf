// The INSTEON debug window against the test server: strict hexadecimal
// fields, raw writes that ask first and send nothing unparseable, the
// destructive commands' confirmations, raw reads to the PowerLinc, the
// read and write broadcasts, the live options, and closing (saved fields,
// linking stopped), or closing without saving when the connection ends (the
// linking mode started here stopped while the server still listens); a mode
// given a duration over once its time is up.

#include "client/AppCore.h"
#include "tests/fakeserver/FakeWire.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/InsteonDebugDialog.h"
#include "ui/devices/InsteonLinkingMode.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/DialogBridges.h"
#include "ui/shell/WindowOpeners.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ui_test;

// Drives the INSTEON debug window through its controller and its real fields, and judges it by the
// packets that reach a fake server. The fixture seeds the server's preferences, starts the client
// and waits for the first synchronisation, so each window opens with known values. Tests usually
// note the server's packet count, act, and then look only at packets from that mark on; questions
// are answered through the scripted alert service. The later tests end the window by a close, a
// switched database or a lost connection, and the last one runs the linking mode object without a
// window.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

TEST(InsteonDebugHex, FieldsTakeOnlyWholeHexadecimalNumbersThatFit)
{
    // The second column is the most digits the field takes; fewer are fine, so "7" gives 7. "0x1"
    // and " 1" are short enough for their fields and fail for the character that is no digit,
    // while "FFF" and "12345" fail for their length.
    const struct
    {
        const char* text;
        int digits;
        std::optional<std::uint64_t> value;
    } kCases[] = {
        { "0A", 2, 0x0A },
        { "ff", 2, 0xFF },
        { "7", 2, 7 },
        { "0FF8", 4, 0x0FF8 },
        { "", 2, std::nullopt },
        { "FFF", 2, std::nullopt },
        { "G1", 2, std::nullopt },
        { "0x1", 4, std::nullopt },
        { " 1", 2, std::nullopt },
        { "-1", 2, std::nullopt },
        { "12345", 4, std::nullopt },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ParseHexField(QString::fromLatin1(c.text), c.digits), c.value) << '"' << c.text << '"';

    // Digits must come in pairs, and white space between, before or after the pairs does not
    // matter: "0A 1F FF" and "0a1fff" are both three bytes. "0A 1" and "0A1" leave a digit without
    // its partner, and a stream without any byte is refused too.
    const struct
    {
        const char* text;
        bool bytes;
    } kStreams[] = {
        { "0A 1F FF", true },
        { "0a1fff", true },
        { "  0A\t1F ", true },
        { "", false },
        { "   ", false },
        { "0A 1", false },
        { "0A1", false },
        { "ZZ", false },
        { "0x0A", false },
        { "0A,1F", false },
    };
    for (const auto& c : kStreams)
        EXPECT_EQ(IsHexByteStream(QString::fromLatin1(c.text)), c.bytes) << '"' << c.text << '"';
}

class InsteonDebugTest : public DatabaseUiFixture
{
protected:
    // The preferences are on the server before the client is launched. The tests rely on these
    // values: address 0x123456, memory address 0x0FF8, a count of 4, and a remote module as the
    // target.
    void SetUp() override
    {
        DatabaseUiFixture::SetUp();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        const std::uint16_t port = StartServer(config);
        CXmlContainer remote(kXmlBool, CCString("InsteonDefaultTargetRemote"));
        remote.SetBool(true);
        server->SetPref(remote);
        Integer("InsteonDefaultDestAddr", 0x123456);
        Integer("InsteonDefaultMemAddr", 0x0FF8);
        Integer("InsteonDefaultPeekCount", 4);
        CXmlContainer options(kXmlDict, CCString("PowerLincV2"));
        // This key is here to be left alone: the test of the live options changes another one and
        // expects this to survive.
        options.GetDict()["HouseCodeMap"].SetString(CCString("keep me"));
        options.GetDict()["AdditionalCommandDelay"].SetLong(3);
        server->SetPref(options);
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    // releaseAll drops a window that a test left open without going through closeHit, and the
    // flush lets the controller go before the base fixture is taken down.
    void TearDown() override
    {
        if (auto* open = Window())
            open->releaseAll();
        FlushReleasedControllers();
        DatabaseUiFixture::TearDown();
    }

    void Integer(const char* key, long value)
    {
        CXmlContainer item(kXmlInteger, CCString(key));
        item.SetLong(value);
        server->SetPref(item);
    }
    // Null when no debug window is registered, which the tests also use as the sign that it has
    // closed.
    static InsteonDebugDialogController* Window()
    {
        return FindWindowControllerOf<InsteonDebugDialogController>(
            CCString(kInsteonDebugWindowName), CCString(kMainWindowKey));
    }
    InsteonDebugDialogController* Open()
    {
        ShowInsteonDebugWindow();
        return Window();
    }
    // The mark is a packet count taken earlier. With 12 packets received their indexes are 0 to
    // 11, so index 12 is the first one counted.
    std::size_t CountFrom(const std::string& name, std::size_t from) const
    {
        std::size_t count = 0;
        for (const auto& packet : server->GetPackets(name))
            count += packet.index >= from ? 1 : 0;
        return count;
    }
};

TEST_F(InsteonDebugTest, TheAddressFieldsAreStrictAndReplaceOnlyTheirByte)
{
    EXPECT_TRUE(WindowExists(EWindow::kInsteonDebugWindow));
    InsteonDebugDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(kit_test::InaccessibleControls(window->window()), std::vector<std::string> {});
    // The three address fields are the bytes of 0x123456 from the highest down: 12, 34, 56.
    // Putting AB in the second gives 0x12AB56.
    EXPECT_EQ(window->ValueForKey("address1").toString(), "12");
    window->SetValueForKey("address2", QStringLiteral("ab"));
    EXPECT_EQ(window->instnAddress(), 0x12AB56u);
    // A refused text leaves the number as it was; an empty one does not count as zero.
    for (const char* refused : { "FFF", "", "G", "0x1" }) {
        window->SetValueForKey("address1", QString::fromLatin1(refused));
        EXPECT_EQ(window->instnAddress(), 0x12AB56u) << refused;
    }
    // Through the field: what does not parse stays in the field, and every
    // action that would send it sends nothing.
    auto* field = window->window()->findChild<QLineEdit*>(QStringLiteral("memoryAddressHex"));
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClicks(field, "zq");
    EXPECT_EQ(field->text(), "");
    // The field is now empty while the controller still holds 0x0FF8. The read must be held back
    // because of the field and not go out with the old address.
    const std::size_t from = server->GetPacketCount();
    window->fetchBytes();
    // A packet that should not come cannot be waited for, so the loop runs a little before the
    // count is checked.
    RunFor(100ms);
    EXPECT_EQ(CountFrom("InsteonRawRead", from), 0u);
    EXPECT_EQ(window->memoryAddress(), 0x0FF8u);

    // A digit past a field's format is refused quietly.
    alerts.Clear();
    struct SHex
    {
        const char* name;
        const char* full;
    };
    for (const SHex& c : { SHex { "address1", "12" }, SHex { "memoryAddressHex", "0FF8" } }) {
        auto* hex = window->window()->findChild<QLineEdit*>(QString::fromLatin1(c.name));
        ASSERT_NE(hex, nullptr) << c.name;
        // The field is filled to its last digit first; one more key would make "127" or "0FF87".
        hex->setText(QString::fromLatin1(c.full));
        QTest::keyClicks(hex, "7");
        EXPECT_EQ(hex->text(), QString::fromLatin1(c.full)) << c.name;
    }
    EXPECT_TRUE(alerts.Alerts().empty());
}

TEST_F(InsteonDebugTest, ARawWriteAsksFirstAndSendsNothingUnparseable)
{
    InsteonDebugDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    std::size_t from = server->GetPacketCount();
    window->SetValueForKey("byteStream", QStringLiteral("0A 1"));
    window->pushBytes();
    // This sheet only reports the unfinished last byte. It has to be answered before the next
    // push, or two sheets would be pending.
    ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    EXPECT_NE(alerts.Alerts().back().message.find("not hexadecimal"), std::string::npos);
    alerts.AnswerSheet(0);
    window->SetValueForKey("byteStream", QStringLiteral("0A 1B"));
    window->pushBytes();
    ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    EXPECT_TRUE(alerts.AnswerSheet(1)); // Cancel
    RunFor(100ms);
    EXPECT_EQ(CountFrom("InsteonRawWrite", from), 0u);

    // Cancel left the stream in place, so the same push asks once more, and this time the first
    // button sends it.
    window->pushBytes();
    ASSERT_EQ(alerts.PendingSheetCount(), 1u);
    EXPECT_TRUE(alerts.AnswerSheet(0));
    const auto write = server->WaitForPacket("InsteonRawWrite", 5s, from);
    ASSERT_TRUE(write);
    // The numbers are the seeded ones in decimal: 0x123456 is 1193046 and 0x0FF8 is 4088. The
    // bytes themselves travel as the text that was entered.
    EXPECT_EQ(fakeserver::FormatPayload(write->data),
        "<Data type=\"dict\"><DestAddress type=\"integer\">1193046</DestAddress><DestIsPowerLinc "
        "type=\"bool\">false</DestIsPowerLinc><MemAddress type=\"integer\">4088</MemAddress><WriteStream "
        "type=\"string\">0A 1B</WriteStream></Data>");
    // The server reports the write, then the read shows what was written.
    from = server->GetPacketCount();
    // Two bytes were written, so two are read back in place of the seeded four.
    window->SetValueForKey("byteCount", 2);
    window->fetchBytes();
    ASSERT_TRUE(RunUntil([&] { return window->byteStream() == "0A 1B"; }, 5s));
    EXPECT_EQ(window->currentStateIndex(), 0);
}

TEST_F(InsteonDebugTest, TheDestructiveCommandsAskFirst)
{
    using C = InsteonDebugDialogController;
    // Each action is paired with the packet it sends once confirmed. The last four share one
    // command, so for them the packet's name does not tell which test was asked for.
    const struct
    {
        void (C::*action)();
        const char* command;
    } kCases[] = {
        { &C::clearRawLinks, "InsteonRawZeroLinksDatabase" },
        { &C::clearPowerLincLinks, "InsteonPowerLincClearLinks" },
        { &C::clearPowerLincApp, "InsteonPowerLincClearSalad" },
        { &C::syncPowerLincLinks, "InsteonPowerLincSyncLinks" },
        { &C::pushBytesTest, "InsteonRunDebugTest" },
        { &C::maskBytesTest, "InsteonRunDebugTest" },
        { &C::testAll, "InsteonRunDebugTest" },
        { &C::remotePeekPokeTest, "InsteonRunDebugTest" },
    };
    InsteonDebugDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.command);
        // Taken anew for each row: with an older mark, the packet of an earlier row with the same
        // command would pass for this one's.
        const std::size_t from = server->GetPacketCount();
        (window->*c.action)();
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        // Button 1 declines and button 0 further down confirms. The action is run twice, so the
        // refusal is shown to hold for that one question only.
        alerts.AnswerSheet(1);
        RunFor(50ms);
        EXPECT_EQ(CountFrom(c.command, from), 0u);
        (window->*c.action)();
        ASSERT_EQ(alerts.PendingSheetCount(), 1u);
        alerts.AnswerSheet(0);
        EXPECT_TRUE(server->WaitForPacket(c.command, 5s, from));
    }
}

TEST_F(InsteonDebugTest, AReadOfThePowerLincSendsNoAddressAndShowsTheBytes)
{
    InsteonDebugDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    // Index 1 is the PowerLinc; the seeded preference had the window start on a remote module.
    window->SetValueForKey("targetIndex", 1);
    EXPECT_FALSE(window->targetRemoteModule());
    const std::size_t from = server->GetPacketCount();
    window->fetchBytes();
    const auto read = server->WaitForPacket("InsteonRawRead", 5s, from);
    ASSERT_TRUE(read);
    // Unlike a request to a remote module this one has no DestAddress. The length of 4 is the
    // seeded count.
    EXPECT_EQ(fakeserver::FormatPayload(read->data),
        "<Data type=\"dict\"><DestIsPowerLinc type=\"bool\">true</DestIsPowerLinc><MemAddress "
        "type=\"integer\">4088</MemAddress><ReadLen type=\"integer\">4</ReadLen></Data>");
    // The bytes expected are the low bytes of the addresses read, 0x0FF8 to 0x0FFB.
    ASSERT_TRUE(RunUntil([&] { return window->byteStream() == "F8 F9 FA FB"; }, 5s));

    // A failed read says so; a state it does not know changes nothing.
    CXmlContainer failed(kXmlDict, CCString("Data"));
    // The states go straight to the handler, without the server. "Start" sets the index to 1, the
    // unknown state leaves it there, and "Failed" brings it back to 0 and puts a notice where the
    // bytes would be.
    failed.GetDict()["State"].SetString(CCString("Start"));
    window->handleInsteonRawReadState(failed);
    EXPECT_EQ(window->currentStateIndex(), 1);
    failed.GetDict()["State"].SetString(CCString("Sideways"));
    window->handleInsteonRawReadState(failed);
    EXPECT_EQ(window->currentStateIndex(), 1);
    failed.GetDict()["State"].SetString(CCString("Failed"));
    window->handleInsteonRawReadState(failed);
    EXPECT_EQ(window->currentStateIndex(), 0);
    EXPECT_EQ(window->byteStream(), "-- failed to read --");
}

TEST_F(InsteonDebugTest, ALiveOptionWritesItsWholeDictionaryBack)
{
    InsteonDebugDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ValueForKey("additionalCommandDelay").toInt(), 3);
    const std::size_t from = server->GetPacketCount();
    window->SetValueForKey("forcePeekPokeLinking", true);
    // The stored preference is looked at only after this packet has arrived, so that the server
    // has had the change.
    ASSERT_TRUE(server->WaitForPacket("CallPrefChangeHandlers", 5s, from));
    const CXmlContainer stored = server->GetPref("PowerLincV2");
    ASSERT_TRUE(stored.IsDict());
    // The dictionary must hold the key the window did not touch, the new flag and the old delay,
    // which GetValue gives as the text "3".
    EXPECT_EQ(stored.GetDict().GetValue(CCString("HouseCodeMap")), CCString("keep me"));
    EXPECT_TRUE(stored.GetDict().GetBool(CCString("ForcePeekPokeLinking")));
    EXPECT_EQ(stored.GetDict().GetValue(CCString("AdditionalCommandDelay")), CCString("3"));
}

TEST_F(InsteonDebugTest, TheByteCountAndTheCommandDelayHaveUpperBounds)
{
    InsteonDebugDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    struct SCase
    {
        const char* key;
        QVariant value;
        qulonglong held;
    };
    // Held at their bounds, never wrapped: 1e20 as a 64-bit number would be anything.
    const SCase cases[] = {
        { "byteCount", QVariant(1e20), 0x10000 },
        { "byteCount", QVariant(qlonglong(70000)), 0x10000 },
        { "byteCount", QVariant(-5), 0 },
        { "additionalCommandDelay", QVariant(1e20), 10000 },
        { "additionalCommandDelay", QVariant(qlonglong(4294967297LL)), 10000 },
    };
    // 70000 is held at 0x10000, which is 65536, and -5 at 0. 4294967297 is one more than 32 bits
    // can count and would turn into 1 if cut to them; it is held at 10000. The rows run in order,
    // and the last one for byteCount leaves it at 0, which the check after the loop needs.
    for (const SCase& c : cases) {
        window->SetValueForKey(c.key, c.value);
        EXPECT_EQ(window->ValueForKey(c.key).toULongLong(), c.held) << c.key << " " << c.value.toString().toStdString();
    }
    // Typed beyond the bound, the field refuses it.
    auto* count = window->window()->findChild<QLineEdit*>(QStringLiteral("byteCount"));
    ASSERT_NE(count, nullptr);
    // setText only fills the field; commitEditing is what tries the value, and it reports the
    // refusal by returning false.
    count->setText(QStringLiteral("99999999999"));
    EXPECT_FALSE(window->commitEditing());
    EXPECT_EQ(window->ValueForKey("byteCount").toULongLong(), 0u) << "as it was";
}

TEST_F(InsteonDebugTest, ClosingStopsLinkingAndSavesTheFieldsInOrder)
{
    InsteonDebugDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    window->SetValueForKey("rawCommandByte1", QStringLiteral("19"));
    const std::size_t from = server->GetPacketCount();
    window->closeHit();
    // One stop and seven preferences make the eight entries that are read by index below.
    ASSERT_TRUE(server->WaitForPacketCount("SetPref", 7, 5s));
    std::vector<std::string> sent;
    // Heartbeats are left out because they may come at any moment and would shift the indexes. A
    // preference is kept as its payload, other packets by name, so that one list shows both order
    // and content.
    for (const auto& packet : server->GetPackets())
        if (packet.index >= from && packet.name != "Heartbeat")
            sent.push_back(packet.name == "SetPref" ? fakeserver::FormatPayload(packet.data) : packet.name);
    ASSERT_GE(sent.size(), 8u);
    // A close by hand sends the stop first, and here no mode was started in the window.
    EXPECT_EQ(sent[0], "InsteonStopLinkingMode");
    EXPECT_EQ(sent[1], "<Data type=\"dict\"><InsteonDefaultTargetRemote type=\"bool\">true</InsteonDefaultTargetRemote></Data>");
    EXPECT_EQ(sent[2], "<Data type=\"dict\"><InsteonDefaultDestAddr type=\"integer\">1193046</InsteonDefaultDestAddr></Data>");
    // Hexadecimal 19 from the field is stored as the number 25.
    EXPECT_EQ(sent[5], "<Data type=\"dict\"><InsteonDefaultRawCmd1 type=\"integer\">25</InsteonDefaultRawCmd1></Data>");
    EXPECT_EQ(sent[7], "<Data type=\"dict\"><InsteonDefaultRawExtendedData type=\"string\"></InsteonDefaultRawExtendedData></Data>");
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(InsteonDebugTest, TheWindowClosesWithoutSavingWhenItsConnectionEnds)
{
    // This is 0xFFFFFFFF, more than the three address bytes can hold, so the window starts with
    // address 0 instead of a part of it.
    Integer("InsteonDefaultDestAddr", 4294967295);
    InsteonDebugDialogController* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->instnAddress(), 0u);
    // Makes the fields differ from what is stored, so there is something that a save could have
    // sent.
    window->SetValueForKey("address3", QStringLiteral("77"));
    const std::size_t from = server->GetPacketCount();
    // The server drops the client, which connects and synchronises again.
    const std::size_t synced = server->CountPackets("ClientConnectComplete");
    server->CloseConnection();
    EXPECT_TRUE(RunUntil([] { return Window() == nullptr; }, 5s));
    CQtConnStatusWindow::ReconnectWithSavedSettings();
    // The count must exceed the one taken before the drop; the first synchronisation alone would
    // already satisfy a check for one or more.
    ASSERT_TRUE(RunUntil([&] {
        return CAppCore::IsAppEnabled() && server->CountPackets("ClientConnectComplete") > synced;
    }));
    RunFor(200ms);
    EXPECT_EQ(CountFrom("SetPref", from), 0u);
}

// The window has no save and no OK: what is typed into its address, memory
// and command fields (a byte emptied and left, a byte still being typed) is
// no edit. The switch's message names nothing, and Quit asks nothing.
TEST_F(InsteonDebugTest, ItsTypedFieldsAreNoEditToNameOrAskAbout)
{
    // The assertions inside return from this lambda only and not from the test.
    const auto openAndType = [&] {
        InsteonDebugDialogController* window = Open();
        ASSERT_NE(window, nullptr);
        QWidget* w = window->window();
        // Keys are sent to the window's handle and find their field by focus, which needs an
        // active window.
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        const struct
        {
            const char* field;
            const char* typed;
        } typing[] = { { "address1", "" }, { "memoryAddressHex", "1F" }, { "rawCommandByte1", "19" } };
        for (const auto& t : typing) {
            auto* field = w->findChild<QLineEdit*>(QString::fromLatin1(t.field));
            ASSERT_NE(field, nullptr) << t.field;
            // A real click moves the focus, so the field before it is left just as a user would
            // leave it. The last of the three keeps the focus and is still being edited at the
            // end.
            QTest::mouseClick(
                w->windowHandle(), Qt::LeftButton, Qt::NoModifier, field->mapTo(w, field->rect().center()));
            ASSERT_EQ(QApplication::focusWidget(), field) << t.field;
            // Select all and Backspace remove the seeded text first; for the empty entry nothing
            // is typed after that.
            QTest::keyClick(w->windowHandle(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(w->windowHandle(), Qt::Key_Backspace);
            for (const char* key = t.typed; *key; ++key)
                QTest::keyClick(w->windowHandle(), *key);
            EXPECT_EQ(field->text(), QString::fromLatin1(t.typed)) << t.field;
        }
        // Without this the silence checked later could simply mean that nothing had been typed.
        ASSERT_TRUE(window->HoldsUncommittedText());
    };

    openAndType();
    const std::size_t synchronised = server->CountPackets("ClientConnectComplete");
    server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
    ASSERT_TRUE(RunUntil([&] { return server->CountPackets("ClientConnectComplete") > synchronised; }, 10s));
    RunFor(200ms);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(alerts.Messages(), std::vector<std::string>());

    // The switch closed the first window, so Quit is tried on a new one with the same typing.
    openAndType();
    QWidget* w = Window()->window();
    // In the application's own loop, as main runs it: 0 once it quits, else
    // 1 on the loop's next turn.
    auto turn = std::make_unique<QObject>();
    // The key has to be sent from inside the running loop. The second timer ends the loop with 1
    // if Quit did not, so a failure shows as a wrong result and not as a test that hangs.
    QTimer::singleShot(0, turn.get(), [&] {
        QTest::keyClick(w->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QTimer::singleShot(0, turn.get(), [] { QCoreApplication::exit(1); });
    });
    EXPECT_EQ(RunApplication(), 0);
    // The timers belong to this object; without it an exit that is still pending cannot end a
    // later loop.
    turn.reset();
    EXPECT_EQ(alerts.Messages(), std::vector<std::string>());
}

// The linking mode started in the window ends with the window: a switched
// database stops it on the server, which still listens; a lost connection
// takes it, and nothing reaches the server once the client is back. A window
// that started none stops nothing.
TEST_F(InsteonDebugTest, TheLinkingModeStartedHereEndsWithTheConnectionsData)
{
    struct Case
    {
        const char* name;
        bool start;
        bool switched;
        // How many stop packets the server must have received after the end, exactly.
        std::size_t stops;
    };
    const Case cases[] = {
        { "started, database switched", true, true, 1 },
        { "none started, database switched", false, true, 0 },
        { "started, connection lost", true, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsteonDebugDialogController* window = Open();
        ASSERT_NE(window, nullptr);
        if (c.start) {
            // The server keeps the packets of earlier rows, so the wait is for one more than there
            // were.
            const std::size_t started = server->CountPackets("InsteonStartLinkingMode");
            window->startLinkingMode();
            ASSERT_TRUE(server->WaitForPacketCount("InsteonStartLinkingMode", started + 1, 5s));
        }
        const std::size_t from = server->GetPacketCount();
        const std::size_t synced = server->CountPackets("ClientConnectComplete");
        if (c.switched) {
            // After this broadcast the client synchronises again by itself, while a cut connection
            // has to be taken up again by the test.
            server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
        } else {
            server->CloseConnection();
            EXPECT_TRUE(RunUntil([] { return Window() == nullptr; }, 5s));
            CQtConnStatusWindow::ReconnectWithSavedSettings();
        }
        // Three things have to come together: the old window is gone, the client is usable, and a
        // new synchronisation has completed. Only then can a late stop be ruled out.
        ASSERT_TRUE(RunUntil([&] {
            return Window() == nullptr && CAppCore::IsAppEnabled()
                && server->CountPackets("ClientConnectComplete") > synced;
        }));
        if (c.stops > 0) {
            EXPECT_TRUE(server->WaitForPacket("InsteonStopLinkingMode", 5s, from));
        }
        // The wait above ends at the first stop; this extra time would let a second one show up in
        // the exact count.
        RunFor(200ms);
        EXPECT_EQ(CountFrom("InsteonStopLinkingMode", from), c.stops);
        // Lets the closed window's controller go before the next row opens its own.
        FlushReleasedControllers();
    }
}

// A mode given a duration (the window's own asks for 60 s) ends by itself
// on the server, which tells nothing of it: the client counts it off, and
// the window's end then stops nothing. Without one it lasts until stopped.
TEST_F(InsteonDebugTest, AModeGivenADurationIsOverOnceItsTimeIsUp)
{
    const struct
    {
        const char* name;
        int duration;
        bool onAfterASecond;
        std::size_t stopsAtTheEnd;
    } kCases[] = {
        { "one second", 1, false, 0 },
        { "none given", 0, true, 1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Counts the calls of the mode's callback: one when it starts and a second when its time
        // runs out, so a mode without a limit stays at 1.
        int told = 0;
        CInsteonLinkingMode mode([&] { ++told; });
        CXmlContainer data(kXmlDict, CCString("Data"));
        data.GetDict()["Type"].SetShort(1);
        // Without a duration the key is left out and not sent as 0.
        if (c.duration > 0)
            data.GetDict()["Duration"].SetShort(static_cast<std::int16_t>(c.duration));
        // Taken before Start, so the time measured cannot come out shorter than the mode really
        // lasted.
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(mode.Start("InsteonStartLinkingMode", data, "test"));
        EXPECT_TRUE(mode.IsOn());
        // 1500 ms is longer than the one second given. For the mode without a limit the wait runs
        // out and returns false, which is the result expected there.
        const bool over = RunUntil([&] { return !mode.IsOn(); }, 1500ms);
        EXPECT_EQ(over, !c.onAfterASecond);
        if (over) {
            // A little under the full second, to leave room for a timer that fires slightly early.
            EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms) << "not before its time";
        }
        EXPECT_EQ(told, c.onAfterASecond ? 1 : 2);
        // Marked only after the time is up. End then sends nothing for the mode that is over and
        // one stop for the mode that is still on.
        const std::size_t from = server->GetPacketCount();
        mode.End();
        RunFor(300ms);
        EXPECT_EQ(CountFrom("InsteonStopLinkingMode", from), c.stopsAtTheEnd);
    }
}

} // namespace
