// The schedule editor against the test server serving the demo house: a new
// schedule's defaults, OK as add or replace (decided by what the editor
// opened on), the name and date checks that keep the window, a refusal that
// keeps every edit, the sun details sheet, and nothing sent by opening and
// pressing OK on any of the demo's schedules.

#include "database/client/DatabaseClient.h"
#include "foundation/TimeMgr.h"
#include "foundation/XmlText.h"
#include "model/events/EventSchedule.h"
#include "tests/fakeserver/FakeActionGroups.h"
#include "tests/support/demohouse/DemoHouse.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/ConditionEditor.h"
#include "ui/editors/SunDetailsSheet.h"
#include "ui/editors/TimeDateDialogController.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/WindowOpeners.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui_test;
using S = CEventSchedule;

// The initializer runs before main, which registers the Qt environment ahead of the first test.
// Google Test takes ownership of the object, so it must not be deleted here; the variable exists
// only to make the call happen.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The element type handed to LookupIDByName to look among the schedules.
constexpr int kScheduleType = 2;
constexpr std::uint64_t H = 3600;

// Writing a dictionary as XML text lets two schedules be compared as one string, so a difference
// in any written field shows without listing the fields.
std::string Text(const CXmlDict& dict)
{
    return CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
}

// Each test gets its own demo house file, server and synced client. Tests act on the editor, then
// look at three places: the packets the server received, the alerts shown, and the client's
// mirror, which follows the server's broadcasts and not the editor.
class ScheduleEditorTest : public DatabaseUiFixture
{
protected:
    // The order matters: the database file must exist before the server is started on it, the port
    // is known only once the server runs, the settings must hold that port before the application
    // launches, and names can be looked up only after the sync.
    void SetUp() override
    {
        DatabaseUiFixture::SetUp();
        ASSERT_TRUE(mFolder.isValid());
        const std::string path = mFolder.filePath("demo-house.orvaDb").toStdString();
        demohouse::WriteDemoHouse(path, 820000000);
        fakeserver::CFakeServerConfig config;
        config.databaseFile = path;
        const std::uint16_t port = StartServer(config);
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
    // Editors go first, while the application and the server they use still exist. Releasing only
    // queues them, so the flush has to come before the base class takes the rest down.
    void TearDown() override
    {
        for (TimeDateDialogController* editor : mOpened)
            if (editor)
                editor->releaseAll();
        FlushReleasedControllers();
        DatabaseUiFixture::TearDown();
    }

    // Builds the editor directly, without the server requests that openDialogFor makes first. An
    // id of 0 opens a new schedule. The editor owns itself and may vanish after OK or cancel, so a
    // test must not use the returned pointer once it has closed.
    TimeDateDialogController* Open(std::uint64_t id, int tab = 0)
    {
        auto* editor = new TimeDateDialogController(id, CCString("Edit Schedule"), tab);
        editor->SetSelfOwned();
        mOpened.push_back(editor);
        return editor;
    }
    // Asks the client's mirror and not the server, so a schedule just added is found only after
    // its broadcast has arrived.
    static std::uint64_t Id(const char* name)
    {
        return CDatabaseClient::GetCurrent()->LookupIDByName(kScheduleType, CCString(name), true);
    }
    CDatabaseClient& Database() { return *CDatabaseClient::GetCurrent(); }
    // The mirror's schedule as text in the server form, the same form tests use to build their
    // expected strings.
    std::string Cached(std::uint64_t id) { return Text(Database().GetScheduleByID(id).WriteElemDict(kElemDictForm_Server)); }

    // The schedule the first packet of the name from the mark on sent.
    CXmlDict Sent(const std::string& name, std::size_t from)
    {
        const auto packet = server->WaitForPacket(name, 5s, from);
        // A missing or malformed packet gives a dictionary holding nothing the tests expect, so
        // their checks fail one by one instead of reading through an empty packet.
        if (!packet || !packet->data.IsDict() || !packet->data.GetDict().Get("TDTrigger").IsDict())
            return CXmlDict(CCString("none"));
        return packet->data.GetDict().Get("TDTrigger").GetDict();
    }
    // Nothing of the name arrives while a marker makes its round.
    bool NothingSent(const std::string& name, std::size_t from)
    {
        // Nothing can prove that a packet will not come, so a harmless one is sent behind it.
        // Packets arrive in order, hence whatever the editor sent earlier is in the list by the
        // time the marker is. The name asked about must not be TDTriggerSetName, which the marker
        // itself uses.
        CEventSchedule::SendSetName(CElemID(std::uint64_t(1)), CCString("marker"), false);
        server->WaitForPacket("TDTriggerSetName", 5s, from);
        for (const auto& packet : server->GetPackets())
            if (packet.index >= from && packet.name == name)
                return false;
        return true;
    }
    static bool Closed(TimeDateDialogController* editor)
    {
        // The pointer turns null when Qt deletes the controller, so the wait ends properly whether
        // the editor is only released or already gone.
        QPointer<TimeDateDialogController> watched(editor);
        return RunUntil([&] { return !watched || watched->IsReleased(); }, 5s);
    }

    // Editors that have already been deleted read as null here, and TearDown skips them.
    std::vector<QPointer<TimeDateDialogController>> mOpened;

private:
    // Removes the folder and the database in it when the fixture is destroyed, which is after
    // TearDown.
    QTemporaryDir mFolder;
};

// With id 0 the editor makes up its own starting values. They are compared with the times the
// editor itself holds and not with the test's clock, so a minute passing meanwhile does no harm.
TEST_F(ScheduleEditorTest, ANewScheduleOpensOnTodayWithTheDefaults)
{
    TimeDateDialogController* editor = Open(0);
    EXPECT_EQ(editor->nameStr(), QStringLiteral("New Schedule"));
    const TDateTime& now = editor->curDateTime();
    const TDateTime& ahead = editor->oneYearDateTime();
    // The proposed end is 364 days ahead and not a calendar year. Being exactly 52 weeks, it falls
    // on the same weekday as the start.
    EXPECT_EQ(CAppCore::GetTimeMgr()->DateToSeconds(ahead.year, ahead.month, ahead.day)
            - CAppCore::GetTimeMgr()->DateToSeconds(now.year, now.month, now.day),
        364 * 86400);
    EXPECT_EQ(editor->timeTriggerTypeIndex(), S::kTimeType_TimeOfDay);
    // Seconds are dropped: opened at 14:37:20, the editor proposes 14 * 3600 + 37 * 60 = 52620,
    // which is 14:37:00.
    EXPECT_EQ(editor->timeTriggerValue(), now.hour * H + now.minute * 60u);
    EXPECT_EQ(editor->startMonthTag(), now.month);
    EXPECT_EQ(editor->startDayTag(), now.day);
    EXPECT_EQ(editor->startYearTag(), now.year);
    EXPECT_EQ(editor->endMonthTag(), ahead.month);
    EXPECT_EQ(editor->endDayTag(), ahead.day);
    EXPECT_EQ(editor->endYearTag(), ahead.year);
    const timedate::SRepeats& repeats = editor->repeats();
    EXPECT_EQ(std::vector<std::uint64_t>({ repeats.day, repeats.week, repeats.month, repeats.year }),
        std::vector<std::uint64_t>({ 1, 1, 1, 1 }));
    // A starting list for the monthly rule is present although another date type is chosen;
    // WriteRepeat drops it for the types that do not use it.
    EXPECT_EQ(editor->daysOfMonthString(), QStringLiteral("1, 2, 29, 30"));
    EXPECT_FALSE(editor->HasUnsavedEdits());
    // Both embedded editors are there, on the copy's own condition and actions.
    ASSERT_NE(editor->conditionController(), nullptr);
    ASSERT_NE(editor->actionGroupController(), nullptr);
    // The addresses are compared on purpose. The embedded editor must work on the group inside the
    // editor's copy, or its edits would be missing from what OK sends.
    EXPECT_EQ(editor->actionGroupController()->group(), &editor->schedule()->GetActionGroup());
    // Every control of the window and of the sun sheet has a name and takes the keyboard.
    EXPECT_EQ(kit_test::InaccessibleControls(editor->window()), std::vector<std::string>());
    // The sun sheet belongs to the sun types, so the schedule is switched to sunrise before the
    // sheet is opened.
    editor->SetValueForKey("timeTriggerTypeIndex", S::kTimeType_Sunrise);
    editor->customizeSunDetailsHit();
    EXPECT_EQ(kit_test::InaccessibleControls(editor->sunDetailsSheet()->window()), std::vector<std::string>());
    editor->cancelCustomizeSunDetailsHit();
}

// Edits are made in the window, in the condition editor and in the action editor, and must all
// arrive in a single packet. The new schedule then has to come back through the server's
// broadcast.
TEST_F(ScheduleEditorTest, OkOnANewScheduleAddsItWithItsConditionAndActionsAndThePaneShowsItsNextTime)
{
    TimeDateDialogController* editor = Open(0);
    editor->SetValueForKey("nameStr", QStringLiteral("Tea Time"));
    editor->SetValueForKey("timeTriggerValue", qlonglong(16 * H));
    editor->SetValueForKey("dateTriggerTypeIndex", S::kDateType_WeekdaysEveryNWeeks);
    // The other six days are on from the start, so clearing Sunday, the lowest bit, leaves 127 - 1
    // = 126 as the day flags.
    editor->SetValueForKey("daysOfWeekSunday", false);
    editor->SetValueForKey("weekRepeatTag", 2);
    editor->conditionController()->setCondTypeIsIfScriptTrue(true);
    editor->conditionController()->setScriptEmbeddedStr(QStringLiteral("return true"));
    // The step is changed directly in the group that the embedded editor shows. It arrives in the
    // packet only because that group is part of the copy being saved.
    editor->actionGroupController()->group()->ItemAt(0).SetDelayAmount(30);

    // The mark is taken before OK, so that packets from the launch and the sync are not mistaken
    // for the answer to this click.
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    // OK does not close the window by itself. The editor stays in its saving state until the
    // server answers, which leaves room to return to the edits after a refusal.
    EXPECT_TRUE(editor->isSaving());
    const CXmlDict sent = Sent("AddTDTrigger", from);
    EXPECT_EQ(sent.GetValue(CCString("Name")), CCString("Tea Time"));
    EXPECT_EQ(sent.Get("Time").GetULong(), 16 * H);
    EXPECT_EQ(sent.Get("DateType").GetLong(), S::kDateType_WeekdaysEveryNWeeks);
    EXPECT_EQ(sent.Get("DayFlag").GetULong(), 126u);
    EXPECT_EQ(sent.Get("RepeatInterval").GetULong(), 2u);
    EXPECT_EQ(sent.Get("Condition").GetDict().Get("ScriptSource").GetValue(), CCString("return true"));
    EXPECT_EQ(sent.Get("ActionGroup").GetDict().Get("ActionSteps").GetVector().GetSize(), 1);
    EXPECT_TRUE(Closed(editor));
    // Adding must not be followed by a replace for the same click.
    EXPECT_TRUE(NothingSent("ReplaceTDTrigger", from));

    // The mirror follows the broadcast, with the server's next firing.
    ASSERT_TRUE(RunUntil([&] { return Database().ScheduleNameExists(CCString("Tea Time")); }, 5s));
    const S& added = Database().GetScheduleByID(Id("Tea Time"));
    EXPECT_NE(added.GetNextTriggerActual(), S::kUnsetTime);
    // Only the time within the day is checked: the remainder of 86400 is 16 * 3600 = 57600
    // whichever day comes next, so the test holds on any weekday.
    EXPECT_EQ(added.GetNextTriggerActual() % 86400, 16 * H);
    EXPECT_FALSE(added.GetNextTriggerTimeText().IsEmpty());
}

// The name check comes before anything is sent. A name used by another schedule and an empty name
// lead to the same alert.
TEST_F(ScheduleEditorTest, ATakenOrEmptyNameKeepsTheWindowAndSendsNothing)
{
    const std::uint64_t id = Id("Good Night");
    for (const char* name : { "Morning Lights", "" }) {
        SCOPED_TRACE(name);
        TimeDateDialogController* editor = Open(id);
        editor->SetValueForKey("nameStr", QString::fromLatin1(name));
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, "Another schedule already has this name.");
        alerts.AnswerSheet(0);
        // The list of alerts keeps growing, so without clearing it the next round would count two
        // and fail.
        alerts.Clear();
        EXPECT_FALSE(editor->IsReleased());
        EXPECT_TRUE(NothingSent("ReplaceTDTrigger", from));
        // The edits are thrown away, which lets the next round open the same schedule in its
        // stored state.
        editor->cancelHit();
    }
}

TEST_F(ScheduleEditorTest, ARefusalKeepsEveryEditAndTheSameScheduleIsReplacedByItsId)
{
    const std::uint64_t id = Id("Morning Lights");
    // A snapshot taken before the edits, to show later that the refusal left the mirror alone.
    const std::string before = Cached(id);
    TimeDateDialogController* editor = Open(id);
    editor->SetValueForKey("timeTriggerValue", qlonglong(7 * H));
    editor->SetValueForKey("daysOfWeekSaturday", true);
    // The fake server turns down names that start with this prefix. The client's own checks let
    // the name pass, so the refusal really comes from the server.
    const QString refused = QString::fromLatin1(fakeserver::kRefusedNamePrefix) + QStringLiteral(" Mornings");
    editor->SetValueForKey("nameStr", refused);

    std::size_t from = server->GetPacketCount();
    editor->okHit();
    ASSERT_TRUE(server->WaitForPacket("ReplaceTDTrigger", 5s, from));
    // The packet's arrival is not enough: the refusal still has to travel back. Saving ends when
    // the editor has handled it, and only then are the alert and the fields worth checking.
    ASSERT_TRUE(RunUntil([&] { return !editor->isSaving(); }, 5s));
    EXPECT_FALSE(editor->IsReleased());
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    // The server's own reason is passed on to the user in the alert's second text.
    EXPECT_NE(alerts.Alerts()[0].information.find("the server refuses the name"), std::string::npos);
    alerts.AnswerSheet(0);
    EXPECT_EQ(editor->nameStr(), refused);
    EXPECT_EQ(editor->timeTriggerValue(), 7 * H);
    // Weekdays count from 0 for Sunday, so 6 is the Saturday switched on above.
    EXPECT_TRUE(editor->daysOfWeek(6));
    EXPECT_EQ(Cached(id), before);

    // A new name is still the same schedule: replaced by its ID, never added.
    editor->SetValueForKey("nameStr", QStringLiteral("Early Lights"));
    // A new mark is needed, or the wait below would find the replace packet that was refused the
    // first time.
    from = server->GetPacketCount();
    editor->okHit();
    const auto packet = server->WaitForPacket("ReplaceTDTrigger", 5s, from);
    ASSERT_TRUE(packet);
    // The ID decides which schedule is replaced. Looking it up by name would fail here, since the
    // name is what changed.
    EXPECT_EQ(packet->data.GetDict().Get("ID").GetULong(), id);
    EXPECT_TRUE(Closed(editor));
    EXPECT_TRUE(NothingSent("AddTDTrigger", from));
    ASSERT_TRUE(RunUntil([&] { return Database().GetScheduleByID(id).GetName() == CCString("Early Lights"); }, 5s));
    EXPECT_EQ(Database().GetScheduleByID(id).GetTime(), 7 * H);
    // 0x3E holds Monday to Friday, bits 1 to 5, and 64 is Saturday, together 126. The refused
    // first attempt lost neither the time nor the added day.
    EXPECT_EQ(Database().GetScheduleByID(id).GetDayFlags(), 0x3Eu | 64u);
}

// Guards the round trip from schedule to window and back. If a field were rounded, filled in or
// reordered by merely being shown, OK would see a change and send it.
TEST_F(ScheduleEditorTest, OpeningAndOkWithoutAChangeSendsNothingForEveryDemoSchedule)
{
    std::vector<std::uint64_t> ids;
    {
        // The IDs are collected before the first editor opens, so the walk over the client's list
        // is finished by the time the event loop runs and the list may be updated.
        TCListEnumConst<CEventSchedule> walk = Database().GetScheduleEnumerator();
        while (const CEventSchedule* schedule = walk.Next())
            if (!schedule->IsInternalType())
                ids.push_back(schedule->GID());
    }
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_GE(ids.size(), 10u);
    for (const std::uint64_t id : ids) {
        SCOPED_TRACE(Database().GetScheduleByID(id).GetName().GetStdString());
        TimeDateDialogController* editor = Open(id);
        // Every tab shown once changes nothing either.
        for (const char* tab : { "1", "2", "0" })
            editor->SetValueForKey("currentTabIdentifier", QString::fromLatin1(tab));
        EXPECT_FALSE(editor->HasUnsavedEdits());
        const std::size_t from = server->GetPacketCount();
        // With no change found, OK closes the window at once, without a packet and without an
        // alert.
        editor->okHit();
        EXPECT_TRUE(Closed(editor));
        EXPECT_TRUE(alerts.Alerts().empty());
        EXPECT_TRUE(NothingSent("ReplaceTDTrigger", from));
    }
}

TEST_F(ScheduleEditorTest, AScheduleWithoutActionsIsNotSentByOpeningAndOk)
{
    // The embedded action editor shows an empty group as one empty step; that
    // step is no change of the server's schedule.
    const std::uint64_t id = Id("Morning Lights");
    // A copy is emptied rather than the mirror's own schedule. The change has to go through the
    // server, as one made by another client would.
    CEventSchedule bare(Database().GetScheduleByID(id));
    bare.GetActionGroup().Clear();
    const std::string expected = Text(bare.WriteElemDict(kElemDictForm_Server));
    server->ReplaceElement("TDTrigger", bare.WriteElemDict(kElemDictForm_Server));
    // The editor copies the mirror when it opens, so the emptied schedule must have arrived there
    // first.
    ASSERT_TRUE(RunUntil([&] { return Cached(id) == expected; }, 5s));
    // Starting on a tab and switching to it later are different paths, so each tab is also tried
    // as the first one shown.
    for (int tab = 0; tab <= 2; ++tab) {
        SCOPED_TRACE(tab);
        TimeDateDialogController* editor = Open(id, tab);
        EXPECT_FALSE(editor->HasUnsavedEdits());
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        EXPECT_TRUE(Closed(editor));
        EXPECT_TRUE(alerts.Alerts().empty());
        EXPECT_TRUE(NothingSent("ReplaceTDTrigger", from));
    }
    EXPECT_EQ(Cached(id), expected);
}

// The editor runs the date checks before sending. A refused rule shows an alert and leaves both
// the window and the chosen values as they are.
TEST_F(ScheduleEditorTest, ADateThatDoesNotExistOrARuleWithoutADayKeepsTheWindow)
{
    struct SCase
    {
        const char* name;
        std::function<void(TimeDateDialogController&)> edit;
        const char* message;
    };
    const SCase cases[] = {
        { "31 February",
            [](TimeDateDialogController& e) {
                // The day is set first, while the month still offers it. Changing to February
                // afterwards produces a date that the day pop-up alone would not let the user
                // choose.
                e.SetValueForKey("startDayTag", 31);
                e.SetValueForKey("startMonthTag", 2);
            },
            "The start date does not exist." },
        { "no weekday",
            [](TimeDateDialogController& e) {
                // A weekly rule needs at least one weekday. The days are cleared after the type is
                // chosen, the order a user would follow.
                e.SetValueForKey("dateTriggerTypeIndex", S::kDateType_WeekdaysEveryNWeeks);
                for (const char* day : { "daysOfWeekSunday", "daysOfWeekMonday", "daysOfWeekTuesday",
                         "daysOfWeekWednesday", "daysOfWeekThursday", "daysOfWeekFriday", "daysOfWeekSaturday" })
                    e.SetValueForKey(day, false);
            },
            "The schedule has no day to run on." },
    };
    const std::uint64_t id = Id("Good Night");
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        TimeDateDialogController* editor = Open(id);
        c.edit(*editor);
        // February leaves the 29th but not the 31st on offer, and keeps the 31st chosen.
        if (editor->startMonthTag() == 2) {
            // The pop-up greys out a day the month lacks but does not move the choice. Jumping to
            // another day would alter the user's rule unseen; OK reports it instead.
            QComboBox* days = editor->startDaysPopup();
            EXPECT_TRUE(IsPopUpItemEnabled(days, IndexOfPopUpItemWithTag(days, 29)));
            EXPECT_FALSE(IsPopUpItemEnabled(days, IndexOfPopUpItemWithTag(days, 31)));
            EXPECT_EQ(editor->startDayTag(), 31);
        }
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        // Other edits were not made, so this alert can only come from the rule broken by the case.
        EXPECT_EQ(alerts.Alerts()[0].message, c.message);
        alerts.AnswerSheet(0);
        alerts.Clear();
        EXPECT_FALSE(editor->IsReleased());
        EXPECT_TRUE(NothingSent("ReplaceTDTrigger", from));
        editor->cancelHit();
    }
}

// Changing the time type leaves two things to settle: the new type needs a time although the
// stored one is unset, and the sun fields of the old type must be gone after saving.
TEST_F(ScheduleEditorTest, ASunriseScheduleSwitchedToATimeOfDayShowsTheTimeNowAndSavesWithoutItsSunFields)
{
    const std::uint64_t id = Id("Lights Off at Sunrise");
    TimeDateDialogController* editor = Open(id);
    const TDateTime& now = editor->curDateTime();
    editor->SetValueForKey("timeTriggerTypeIndex", S::kTimeType_TimeOfDay);
    // A schedule by the sun has no time of day to show, so the current one is filled in, cut to
    // the whole minute.
    EXPECT_EQ(editor->timeTriggerValue(), now.hour * H + now.minute * 60u);
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    const CXmlDict sent = Sent("ReplaceTDTrigger", from);
    EXPECT_EQ(sent.Get("TimeType").GetLong(), S::kTimeType_TimeOfDay);
    EXPECT_EQ(sent.Get("Time").GetULong(), now.hour * H + now.minute * 60u);
    // The key is missing from the packet altogether, and is not sent with a value of 0.
    EXPECT_FALSE(sent.HasKey(CCString("SunDelta")));
    EXPECT_TRUE(Closed(editor));
    // Type 0 is the time of day. The wait is needed because the mirror changes with the broadcast
    // and not with OK.
    ASSERT_TRUE(RunUntil([&] { return Database().GetScheduleByID(id).GetTimeType() == 0; }, 5s));
    const S& saved = Database().GetScheduleByID(id);
    // The mirror must end up without the sunrise settings, so a later switch back to a sun type
    // does not bring old caps to life.
    EXPECT_EQ(saved.GetSunDelta(), 0);
    EXPECT_FALSE(saved.GetUseStartCap());
    EXPECT_EQ(saved.GetTimeEndCap(), S::kUnsetTime);
}

// The sheet works on values of its own. Cancel drops them, and OK writes them to the editor's
// copy, which itself reaches the server only through the window's OK.
TEST_F(ScheduleEditorTest, TheSunSheetWritesOnlyOnItsOk)
{
    const std::uint64_t id = Id("Porch Light at Sunset"); // 15 minutes before sunset
    TimeDateDialogController* editor = Open(id);
    EXPECT_EQ(editor->ValueForKey("sunSummaryStr").toString(), QStringLiteral("15 minutes before sunset"));

    // Cancel leaves the copy as it was, whatever the fields showed.
    editor->customizeSunDetailsHit();
    EXPECT_TRUE(editor->ValueForKey("usesBeforeSunEvent").toBool());
    EXPECT_EQ(editor->ValueForKey("beforeSunEventDeltaValue").toLongLong(), 15);
    EXPECT_FALSE(editor->ValueForKey("usesStartCapTime").toBool());
    // The cap is off, yet its field shows 17:00, the value proposed for a sunset. This must not be
    // taken for a stored cap.
    EXPECT_EQ(editor->ValueForKey("startCapTimeValue").toLongLong(), qlonglong(17 * H));
    // Typing minutes into the after field also moves the choice from before to after, so the user
    // need not select it separately.
    editor->SetValueForKey("afterSunEventDeltaValue", 5);
    EXPECT_TRUE(editor->ValueForKey("usesAfterSunEvent").toBool());
    EXPECT_FALSE(editor->ValueForKey("usesBeforeSunEvent").toBool());
    editor->cancelCustomizeSunDetailsHit();
    // Still -900 seconds, as stored, although the sheet showed 5 minutes after when it was
    // cancelled.
    EXPECT_EQ(editor->schedule()->GetSunDelta(), -15 * 60);

    // OK writes the sheet, an offset beyond its field clamped.
    editor->customizeSunDetailsHit();
    // The preview text appears only after a while, since it depends on the server's location, so
    // the test waits for it instead of reading it at once.
    EXPECT_TRUE(RunUntil([&] { return !editor->sunDetailsSheet()->previewStr().isEmpty(); }, 5s));
    EXPECT_NE(editor->sunDetailsSheet()->previewStr().indexOf(QStringLiteral("North")), -1);
    editor->SetValueForKey("afterSunEventDeltaValue", 5000);
    // Setting the time also ticks the cap: no use flag is set here, and still the schedule has the
    // end cap in use afterwards.
    editor->SetValueForKey("endCapTimeValue", qlonglong(22 * H));
    editor->okCustomizeSunDetailsHit();
    // 5000 minutes are limited to 720, which is 43200 seconds. The summary further down shows the
    // same limited number and not the one typed.
    EXPECT_EQ(editor->schedule()->GetSunDelta(), 720 * 60);
    EXPECT_TRUE(editor->schedule()->GetUseEndCap());
    EXPECT_EQ(editor->schedule()->GetTimeEndCap(), 22 * H);
    EXPECT_FALSE(editor->schedule()->GetUseStartCap());
    // The start cap's field had a proposed time in it all along, but as it was not ticked the
    // schedule gets the unset value.
    EXPECT_EQ(editor->schedule()->GetTimeStartCap(), S::kUnsetTime);
    EXPECT_EQ(editor->ValueForKey("sunSummaryStr").toString(),
        QStringLiteral("720 minutes after sunset, not later than 22:00"));
    // Reading the server's location wrote nothing there.
    for (const auto& packet : server->GetPackets())
        EXPECT_NE(packet.name, "SetPref");
}

// A yearly date with an interval of 0 happens once, so an end makes no sense for it. The stored
// end limit has to be switched off and not merely greyed out.
TEST_F(ScheduleEditorTest, AOneTimeDateIsSavedWithoutAnEndLimit)
{
    const std::uint64_t id = Id("Sprinklers Every Other Day"); // ends on 15 October
    TimeDateDialogController* editor = Open(id);
    EXPECT_TRUE(editor->usesEndLimit());
    editor->SetValueForKey("dateTriggerTypeIndex", S::kDateType_DateEveryNYears);
    // This is the step that takes the end limit away; with an interval of 1 or more the yearly
    // type may have one.
    editor->SetValueForKey("yearRepeatTag", 0);
    EXPECT_FALSE(editor->enableEndLimit());
    EXPECT_FALSE(editor->usesEndLimit());
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    const CXmlDict sent = Sent("ReplaceTDTrigger", from);
    // The window showing no end is not enough. The packet must say so too, or the server would
    // keep applying the old one.
    EXPECT_FALSE(sent.Get("UseEndLimit").GetBool());
    EXPECT_EQ(sent.Get("RepeatInterval").GetULong(), 0u);
    EXPECT_TRUE(Closed(editor));
}

// Values are set and read back through the same key, as the fields do it. Each one outside its
// range lands on the nearest limit, so 75 minutes become 59 and do not turn into an hour and a
// quarter.
TEST_F(ScheduleEditorTest, NumbersAreClampedToTheirFieldsNeverWrapped)
{
    TimeDateDialogController* editor = Open(Id("Every Fifteen Minutes"));
    struct SCase
    {
        const char* key;
        qlonglong value;
        qlonglong shown;
    };
    // The year's lower limit is 2000 and the day's upper limit is 31 whatever the month; a day the
    // month lacks is left to the check on OK.
    const SCase cases[] = {
        { "minuteCountDownValue", 75, 59 },
        { "secondCountDownValue", -5, 0 },
        { "hourCountDownValue", 123456, 9999 },
        { "randomizeValue", 100000, 1440 },
        { "dayRepeatValue", 0, 1 },
        { "dayRepeatValue", 5000, 999 },
        { "weekRepeatTag", -3, 1 },
        { "yearRepeatTag", 500, 99 },
        { "startYearTag", 1999, 2000 },
        { "startDayTag", 40, 31 },
    };
    for (const SCase& c : cases) {
        editor->SetValueForKey(c.key, c.value);
        EXPECT_EQ(editor->ValueForKey(c.key).toLongLong(), c.shown) << c.key << " " << c.value;
    }
}

// openDialogFor asks the server first and creates the window when the answer comes. Its result
// therefore says only that the opening has begun, and failures show up later as an alert.
TEST_F(ScheduleEditorTest, OpeningAsksTheServerWithoutWaitingAndTellsTheUserWhenItFails)
{
    const std::uint64_t id = Id("Good Night");
    // Windows are registered under the schedule's ID as text. A new schedule has none to search
    // by, so 0 gives no window here and the case for it relies on counting windows instead.
    const auto opened = [&](std::uint64_t key) {
        return key != 0 ? FindWindowControllerOf<TimeDateDialogController>(
                              TimeDateDialogController::WindowName(), CCString(std::to_string(key)))
                        : nullptr;
    };
    // A slow answer: opening returns at once, the window comes with the answer,
    // and a second click meanwhile makes no second window.
    server->ScriptReplyOnce("GetCurrentTime", fakeserver::CFakeReply::String("820000000").After(1500ms));
    // The answer is held back for 1.5 seconds and both calls must return within 1 second, so a
    // call that waited for the server could not pass.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(TimeDateDialogController::openDialogFor(id, CCString("Edit Schedule"), 0));
    // The second request joins the one under way. It adds no window and no packet, but its tab
    // replaces the first, which is why tab 1 is expected below.
    EXPECT_TRUE(TimeDateDialogController::openDialogFor(id, CCString("Edit Schedule"), 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // No event loop has run since the calls, so the answer cannot have been handled yet.
    EXPECT_EQ(opened(id), nullptr);
    ASSERT_TRUE(RunUntil([&] { return opened(id) != nullptr; }, 5s));
    TimeDateDialogController* editor = opened(id);
    // This editor was not made by Open, so it has to be added by hand for TearDown to release it
    // if a later check stops the test.
    mOpened.push_back(editor);
    EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("1"));
    EXPECT_EQ(server->CountPackets("GetCurrentTime"), 1u);
    editor->cancelHit();
    ASSERT_TRUE(Closed(editor));

    // Counts by object name among the visible top-level widgets, which also catches the window of
    // a new schedule that has no ID.
    const auto scheduleWindows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->isVisible() && widget->objectName() == QLatin1String("TimeDateDialog");
        return count;
    };
    // A failed answer, for an existing and for a new schedule: an alert, no window.
    struct SCase
    {
        const char* name;
        std::uint64_t id;
        const char* request;
    };
    // The two ways of opening depend on different requests: an existing schedule needs the
    // server's time, a new one also an unused name. Each is made to fail once.
    const SCase cases[] = {
        { "time", id, "GetCurrentTime" },
        { "name", 0, "FindEventScheduleUniqueName" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        server->ScriptReplyOnce(c.request, fakeserver::CFakeReply::Error("ElementNotFoundError", "no answer today"));
        // Counted before opening and compared afterwards, so windows already closed but not yet
        // deleted do not disturb the result.
        const int windows = scheduleWindows();
        ASSERT_TRUE(TimeDateDialogController::openDialogFor(c.id, CCString("Schedule"), 0));
        ASSERT_TRUE(RunUntil([&] { return !alerts.Alerts().empty(); }, 5s));
        EXPECT_EQ(alerts.Alerts()[0].message, "The schedule editor could not be opened.");
        EXPECT_NE(alerts.Alerts()[0].information.find("no answer today"), std::string::npos);
        alerts.Clear();
        EXPECT_EQ(scheduleWindows(), windows);
        EXPECT_EQ(opened(id), nullptr);
    }
}

// The picker, the start pop-ups and the date type stand for one rule and must move together,
// whichever of them the user touches.
TEST_F(ScheduleEditorTest, TheDatePickerMakesTheRuleADateRuleOnItsDate)
{
    const std::uint64_t id = Id("Good Night"); // every day
    TimeDateDialogController* editor = Open(id);
    // The schedule must start with another date type, or the change of type below would prove
    // nothing.
    ASSERT_NE(editor->dateTriggerTypeIndex(), S::kDateType_DateEveryNYears);
    QDateEdit* picker = editor->dateTriggerNSDate();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->accessibleName().isEmpty());
    EXPECT_EQ(picker->date(), editor->dateTriggerValue());

    picker->setDate(QDate(2031, 7, 4)); // as the user's choice does
    EXPECT_EQ(editor->dateTriggerTypeIndex(), S::kDateType_DateEveryNYears);
    // The pages are stacked in the order of the date types, so the type's number is also the
    // page's index.
    EXPECT_EQ(editor->window()->findChild<QStackedWidget*>(QStringLiteral("datePages"))->currentIndex(),
        S::kDateType_DateEveryNYears);
    EXPECT_EQ((std::vector<int> { editor->startMonthTag(), editor->startDayTag(), editor->startYearTag() }),
        (std::vector<int> { 7, 4, 2031 }));
    // The pop-up must be able to offer a year chosen in the picker; otherwise it would show one
    // year while the schedule holds another.
    EXPECT_EQ(PopUpItemTag(editor->startYearPopup(), editor->startYearPopup()->currentIndex()), 2031);
    EXPECT_FALSE(editor->staticStartDayMonthYearStr().isEmpty());
    // The start pop-ups move the picker too.
    editor->SetValueForKey("startMonthTag", 8);
    // Only the month moves; day and year stay as the picker set them.
    EXPECT_EQ(picker->date(), QDate(2031, 8, 4));
    const std::size_t from = server->GetPacketCount();
    editor->okHit();
    const CXmlDict sent = Sent("ReplaceTDTrigger", from);
    // The packet carries the date after the last change, so the picker's choice and the pop-up's
    // correction both ended up in the copy.
    EXPECT_EQ(sent.Get("DateType").GetLong(), S::kDateType_DateEveryNYears);
    EXPECT_EQ(sent.Get("DateStartMonth").GetLong(), 8);
    EXPECT_EQ(sent.Get("DateStartDay").GetLong(), 4);
    EXPECT_EQ(sent.Get("DateStartYear").GetLong(), 2031);
    EXPECT_TRUE(Closed(editor));
}

// A stored date may be one that no calendar widget can display. The picker is then blank and
// disabled, and the schedule keeps its date, since a widget that quietly moved to a valid day
// would change the rule.
TEST_F(ScheduleEditorTest, TheDatePickerShowsNoDateItCannotHoldAndNeverRewritesIt)
{
    const std::uint64_t id = Id("New Year"); // a date every year
    // The third kind is for 29 February of any year: it is shown in the current year, so the
    // result depends on when the test runs.
    enum EShown { kNone, kShown, kInALeapYear };
    struct SCase
    {
        int month, day, year; // year 0: every year, shown in this year
        EShown shown;
    };
    for (const SCase& c :
        { SCase { 2, 29, 0, kInALeapYear }, SCase { 2, 29, 2027, kNone }, SCase { 2, 29, 2028, kShown },
            SCase { 4, 31, 2030, kNone }, SCase { 7, 4, 2031, kShown }, SCase { 7, 4, 0, kShown } }) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(c.year));
        S stored(Database().GetScheduleByID(id));
        stored.SetDateStart(c.month, c.day, c.year);
        const std::string expected = Text(stored.WriteElemDict(kElemDictForm_Server));
        server->ReplaceElement("TDTrigger", stored.WriteElemDict(kElemDictForm_Server));
        // Without this wait the editor could open on the date of the previous round.
        ASSERT_TRUE(RunUntil([&] { return Cached(id) == expected; }, 5s));

        TimeDateDialogController* editor = Open(id);
        ASSERT_EQ(editor->dateTriggerTypeIndex(), S::kDateType_DateEveryNYears);
        QDateEdit* picker = editor->dateTriggerNSDate();
        ASSERT_NE(picker, nullptr);
        // Reads the three pop-ups, which must hold the stored date exactly, even when the picker
        // cannot.
        const auto start = [&] {
            return std::vector<int> { editor->startMonthTag(), editor->startDayTag(),
                editor->startYearTag() };
        };
        EXPECT_EQ(start(), (std::vector<int> { c.month, c.day, c.year }));
        const int thisYear = editor->curDateTime().year;
        // For 29 February of any year, a run in 2027 expects a blank picker and one in 2028
        // expects the date. The other rows do not depend on the current year.
        const bool shown = c.shown == kInALeapYear ? QDate::isLeapYear(thisYear) : c.shown == kShown;
        EXPECT_EQ(picker->isEnabled(), shown);
        if (shown) {
            EXPECT_EQ(picker->date(), QDate(c.year ? c.year : thisYear, c.month, c.day));
            // A day chosen there keeps the month.
            picker->setDate(QDate(picker->date().year(), c.month, 5));
            // Choosing another day must not be read with day and month exchanged or with a month
            // left over from an earlier date.
            EXPECT_EQ(editor->startMonthTag(), c.month);
            EXPECT_EQ(editor->startDayTag(), 5);
        } else {
            EXPECT_TRUE(picker->text().trimmed().isEmpty()) << picker->text().toStdString();
            // A disabled picker can still be changed by code. Its signal must not reach the start
            // date, which the next check confirms.
            picker->setDate(QDate(2031, 1, 5));
            EXPECT_EQ(start(), (std::vector<int> { c.month, c.day, c.year }));
            // Once the pop-ups make it a date the picker holds, the picker shows it.
            editor->SetValueForKey("startDayTag", 28);
            // The 28th exists in each month, so the same step makes any of the blank cases valid
            // again, including 31 April.
            EXPECT_TRUE(picker->isEnabled());
            EXPECT_EQ(picker->date(), QDate(c.year ? c.year : thisYear, c.month, 28));
        }
        // The round ends without OK or cancel, and the flush removes the old controller before the
        // next round opens the same schedule.
        editor->releaseAll();
        FlushReleasedControllers();
    }
}

// A start in any year also puts the end at any year. When the end is unticked, both return to real
// years taken from the editor's own two dates.
TEST_F(ScheduleEditorTest, EndingUntickedOnAnyYearGivesTheEndTheYear364DaysAhead)
{
    TimeDateDialogController* editor = Open(Id("Good Night"));
    editor->SetValueForKey("usesEndLimit", true);
    editor->SetValueForKey("startYearTag", 0);
    ASSERT_EQ(editor->startYearTag(), 0);
    // The end year followed the start to 0 without being set itself.
    ASSERT_EQ(editor->endYearTag(), 0);
    // Any year is shown as this year in the picker.
    EXPECT_EQ(editor->dateTriggerValue().year(), editor->curDateTime().year);
    editor->SetValueForKey("usesEndLimit", false);
    EXPECT_EQ(editor->startYearTag(), editor->curDateTime().year);
    // The year comes from the date 364 days ahead and is not simply this year plus one: from 16
    // December 2026 it is 2027, but from 1 January 2026 it is still 2026.
    EXPECT_EQ(editor->endYearTag(), editor->oneYearDateTime().year);
    EXPECT_EQ(PopUpItemTag(editor->endYearPopup(), editor->endYearPopup()->currentIndex()),
        editor->oneYearDateTime().year);
}

// The counterpart of the test on dates that do not exist: the checks apply to edits, not to what
// was already stored. A user who only looked at such a schedule must be able to leave with OK.
TEST_F(ScheduleEditorTest, OkOnAnUnchangedStoredScheduleClosesWhateverItHolds)
{
    const std::uint64_t id = Id("Good Night");
    struct SCase
    {
        const char* name;
        std::function<void(S&)> store;
    };
    // Both rules would be refused if the user had just entered them, which is what makes closing
    // without an alert meaningful.
    const SCase cases[] = {
        { "31 February", [](S& s) { s.SetDateStart(2, 31, 0); } },
        { "no weekday",
            [](S& s) {
                s.SetDateType(S::kDateType_WeekdaysEveryNWeeks);
                s.SetDayFlags(0);
            } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        S stored(Database().GetScheduleByID(id));
        c.store(stored);
        const std::string expected = Text(stored.WriteElemDict(kElemDictForm_Server));
        server->ReplaceElement("TDTrigger", stored.WriteElemDict(kElemDictForm_Server));
        // The unusual rule has to be in the mirror before the editor copies it.
        ASSERT_TRUE(RunUntil([&] { return Cached(id) == expected; }, 5s));
        TimeDateDialogController* editor = Open(id);
        const std::size_t from = server->GetPacketCount();
        editor->okHit();
        EXPECT_TRUE(Closed(editor));
        EXPECT_TRUE(alerts.Alerts().empty());
        alerts.Clear();
        EXPECT_TRUE(NothingSent("ReplaceTDTrigger", from));
    }
}

// Checks use of the window by keyboard alone: where typing goes after opening, and in which order
// Tab reaches the fields and buttons.
TEST_F(ScheduleEditorTest, TheWindowOpensOnTheNameAndTabFollowsTheReadingOrder)
{
    TimeDateDialogController* editor = Open(Id("Good Night"));
    QWidget* window = editor->window();
    window->show();
    window->activateWindow();
    // Qt reports no focus widget for an inactive window, so the checks below must wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("nameField"));
    // The walk starts at the focused name field, so index 1 is the first stop after one press of
    // Tab.
    const std::vector<QString> visited = kit_test::TabWalk();
    ASSERT_GE(visited.size(), 4u);
    EXPECT_EQ(visited[1], QStringLiteral("descriptionField"));
    // The rules of the Time/Date tab, then the buttons last.
    const auto at = [&](const char* name) {
        // Gives a field's place in the walk. A name that was not visited gets the place after the
        // last one.
        return std::find(visited.begin(), visited.end(), QString::fromLatin1(name)) - visited.begin();
    };
    EXPECT_LT(at("timeTriggerTypeIndex"), at("dateTriggerTypeIndex"));
    EXPECT_LT(at("dateTriggerTypeIndex"), at("helpButton"));
    EXPECT_EQ(visited.back(), QStringLiteral("okButton"));
    EXPECT_EQ(at("cancelButton") + 1, at("okButton"));
    window->hide();
}

// A second request for the same schedule must find the open window, and a lost connection must
// close it without a question, since its edits can no longer be saved.
TEST_F(ScheduleEditorTest, OneWindowPerScheduleAndItClosesWithItsConnection)
{
    const std::uint64_t id = Id("Good Night");
    ASSERT_TRUE(TimeDateDialogController::openDialogFor(id, CCString("Edit Schedule"), 0));
    TimeDateDialogController* editor = nullptr;
    // The window is created only after the server's answer, so the search is repeated while events
    // are handled.
    ASSERT_TRUE(RunUntil([&] {
        editor = FindWindowControllerOf<TimeDateDialogController>(
            TimeDateDialogController::WindowName(), CCString(std::to_string(id)));
        return editor != nullptr;
    }, 5s));
    mOpened.push_back(editor);
    // The opener finds it and brings it forward on the tab asked for.
    OpenEditScheduleDialog(id, 2);
    // The same controller changes its tab, which shows that the opener reused it and did not build
    // another.
    EXPECT_EQ(editor->currentTabIdentifier(), QStringLiteral("2"));
    EXPECT_TRUE(WindowExists(EWindow::kScheduleDialog));

    // An unsaved edit is the harder case: closing must neither ask about it nor try to send it.
    editor->SetValueForKey("randomizeValue", 5);
    EXPECT_TRUE(editor->HasUnsavedEdits());
    // Watched separately because the embedded editor is a controller of its own and has to go
    // together with the window.
    QPointer<ConditionController> condition(editor->conditionController());
    const std::size_t from = server->GetPacketCount();
    server->CloseConnection();
    EXPECT_TRUE(Closed(editor));
    EXPECT_TRUE(!condition || condition->IsReleased());
    // The marker used by NothingSent needs a working connection, so the packets received so far
    // are searched directly.
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && packet.name == "ReplaceTDTrigger");
}

} // namespace
