// Folders without a connection: the folder's XML, its copies, the folder
// list's full load, its broadcasts as the outline hears them, and what a
// folder list refuses.

#include "database/FolderElem.h"
#include "database/FolderListClient.h"
#include "tests/database/support/ElemListTestSupport.h"
#include "tests/database/support/ListTestSupport.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace listtest;
using elemlisttest::Contents;

namespace {

// A folder list whose requests are answered from `reply` and recorded.
class CScriptedFolderList : public CFolderListClient
{
public:
    // The base class gets the type number unchanged, so the list serves exactly the folder type it
    // was constructed with.
    explicit CScriptedFolderList(std::int32_t elemType)
        : CFolderListClient(elemType)
    {
    }

    // Each request returns a copy of this, so the same answer is repeated until a test assigns
    // another one.
    CXmlContainer reply;
    // One string per request, in the order they were made.
    std::vector<std::string> requests;

protected:
    // Overriding this one call is what keeps a full load off the network: `FetchAll` ends up here
    // and parses `reply` as if a server had sent it.
    CXmlContainer _SendRequest(
        const CCString& name, const CXmlDict& payload, std::uint32_t timeoutSec) override
    {
        // Name, payload and timeout are joined with spaces so that a test can compare a whole
        // request as one string, ending for example in " 60" for a timeout of 60 seconds.
        requests.push_back(name.GetStdString() + " " + Text(payload) + " " + std::to_string(timeoutSec));
        return reply;
    }
};

// Builds one folder dictionary as XML text. Pass "NewFolder" as `key` for a "Replaced" broadcast,
// which expects the folder under that name; full loads and the other folder broadcasts use the
// default. The name goes in unescaped, so it must not contain markup characters.
std::string FolderText(std::uint64_t id, const char* name, const char* key = "Folder")
{
    return std::string("<") + key + " type=\"dict\"><ID type=\"integer\">" + std::to_string(id)
        + "</ID><Name type=\"string\">" + name + "</Name><ObjVers type=\"integer\">1</ObjVers></" + key + ">";
}

class FolderListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The index in `lists` equals the element type, which the accessors below rely on: type 1
        // is `lists[1]`, the device folders.
        for (int type = 0; type < 6; ++type)
            lists.push_back(std::make_unique<CScriptedFolderList>(type));
        devices().Add(Folder(100, "Downstairs"));
        devices().Add(Folder(101, "Upstairs"));
        variables().Add(Folder(400, "Weather"));
        variables().Add(Folder(401, "Timers"));
        // The folders above are only the starting state. Clearing here lets tests compare
        // `outline.calls` exactly, or expect it to be empty, whatever the setup recorded.
        outline.calls.clear();
    }

    CScriptedFolderList& devices() { return *lists[1]; }
    CScriptedFolderList& schedules() { return *lists[2]; }
    CScriptedFolderList& variables() { return *lists[4]; }

    CTestMainThread mainThread;
    // Must be declared before `sink`, which holds its address, so that it also outlives it.
    CRecordingDataTree outline;
    StDataTreeSinkOverride sink { &outline };
    // Declared last and therefore destroyed first, while the main thread and the outline override
    // still exist.
    std::vector<std::unique_ptr<CScriptedFolderList>> lists;
};

} // namespace

// ---- the folder element ------------------------------------------------------------------------

TEST(FolderElem, WritesOnlyWhatDiffersFromTheDefaults)
{
    // No ID, description, display flag or properties were set, so none is written. The name and
    // "ObjVers" appear even so.
    CFolderElem plain("Lights");
    EXPECT_EQ(Text(plain.WriteElemDict(kElemDictForm_Server)),
        "<Folder type=\"dict\"><Name type=\"string\">Lights</Name><ObjVers "
        "type=\"integer\">1</ObjVers></Folder>");

    // Every field now differs from its default. The setters run in another order than the expected
    // keys, which come out alphabetically: the ID is set first but written after the description.
    CFolderElem full("Lights");
    full.SetID(12);
    full.SetDescription("all lamps");
    full.SetDisplayInRemoteUI(false);
    CXmlDict props("com.example.plugin");
    props["Color"].SetString("blue");
    full.SetMetaProps("com.example.plugin", props);
    const std::string fullText
        = "<Folder type=\"dict\"><Description type=\"string\">all lamps</Description><DisplayInRemoteUI "
          "type=\"bool\">false</DisplayInRemoteUI><ID type=\"integer\">12</ID><MetaProps "
          "type=\"dict\"><com.example.plugin type=\"dict\"><Color "
          "type=\"string\">blue</Color></com.example.plugin></MetaProps><Name "
          "type=\"string\">Lights</Name><ObjVers type=\"integer\">1</ObjVers></Folder>";
    // Both forms are the same for a folder.
    EXPECT_EQ(Text(full.WriteElemDict(kElemDictForm_Server)), fullText);
    EXPECT_EQ(Text(full.SaveXml(kElemDictForm_Stream)), fullText);

    // Read back, whatever "ObjVers" says (or without it).
    for (const char* objVers :
        { "", "<ObjVers type=\"integer\">1</ObjVers>", "<ObjVers type=\"integer\">7</ObjVers>" }) {
        CFolderElem loaded;
        // The cut at "<ObjVers" also drops the closing tag, which is why "</Folder>" is put back.
        // Even when 7 is read, 1 is written again.
        loaded.SED(Dict(fullText.substr(0, fullText.find("<ObjVers")) + objVers + "</Folder>"));
        EXPECT_EQ(Text(loaded.WriteElemDict(kElemDictForm_Server)), fullText) << objVers;
    }
    // A folder sits in no folder: no "FolderID" is read or written.
    CFolderElem inFolder;
    inFolder.SED(Dict("<Folder type=\"dict\"><Name type=\"string\">X</Name><FolderID "
                      "type=\"integer\">5</FolderID></Folder>"));
    EXPECT_FALSE(inFolder.UsesFolderIDs());
    EXPECT_FALSE(inFolder.WriteElemDict(kElemDictForm_Server).HasKey("FolderID"));
}

// A clone comes back as a `CListElem` pointer, so the cast is needed to show that it is still a
// folder. `copyFrom` takes the same base type and has to check at run time what it was given.
TEST(FolderElem, CopiesCloneAndCopyFromCheckTheSource)
{
    CFolderElem source = Folder(3, "Garden");
    source.SetDescription("outside");
    std::unique_ptr<CListElem> clone = source.Clone();
    ASSERT_NE(dynamic_cast<CFolderElem*>(clone.get()), nullptr);
    EXPECT_EQ(
        Text(clone->WriteElemDict(kElemDictForm_Server)), Text(source.WriteElemDict(kElemDictForm_Server)));

    CFolderElem target("Other");
    target.copyFrom(&source);
    EXPECT_EQ(target.GID(), 3u);
    EXPECT_EQ(target.GetDescription(), "outside");

    // Carries the word "Folder" without being a `CFolderElem`, so a matching word is not enough
    // for `copyFrom` to accept it.
    CListElem notAFolder("Folder", true, "Y", CCString(), true, false);
    auto mismatch = ErrorOf([&] { target.copyFrom(&notAFolder); });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->GetKind(), kLowLevelBadParameterError);
    auto null = ErrorOf([&] { target.copyFrom(nullptr); });
    ASSERT_TRUE(null);
    EXPECT_EQ(null->GetKind(), kUnexpectedNullError);
    // "Garden" came from the one successful copy; neither refused copy may have changed the name.
    EXPECT_EQ(target.GetName(), "Garden");
}

TEST(FolderElem, ListWordsOfTheSixTypesAndNoOther)
{
    const char* words[] = { "ActionGroupFolder", "DeviceFolder", "TDTriggerFolder", "TriggerFolder",
        "VariableFolder", "ControlPageFolder" };
    for (int type = 0; type < 6; ++type)
        EXPECT_EQ(CFolderElem::GetFolderListWord(type), words[type]);
    // The values just outside the valid range of 0 to 5 on both sides, and one far beyond it. Both
    // senders must refuse them with the same error kind and an empty message.
    for (int type : { -1, 6, 1000 }) {
        for (auto send : { 0, 1 }) {
            auto error = ErrorOf([&] {
                if (send == 0)
                    CFolderElem::SendSetName(type, CElemID(1), "New", false);
                else
                    CFolderElem::SendSetDisplayInRemoteUI(type, CElemID(1), true, false);
            });
            ASSERT_TRUE(error) << type;
            EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
            EXPECT_EQ(error->GetMessage(), "");
        }
    }
}

// ---- the folder list ---------------------------------------------------------------------------

TEST_F(FolderListTest, FullLoadAsksForItsTypeAndTellsNoOne)
{
    // The IDs arrive in descending order on purpose: the list must keep the order of the reply and
    // not sort it.
    schedules().reply = CXmlReader::ReadContainer(CCString(
        "<Data type=\"vector\">" + FolderText(201, "Morning") + FolderText(200, "Evening") + "</Data>"));
    schedules().FetchAll();
    EXPECT_EQ(schedules().requests,
        (std::vector<std::string> {
            "GetFolderList <Data type=\"dict\"><ElemType type=\"integer\">2</ElemType></Data> 60" }));
    EXPECT_EQ(Contents(schedules()), "201 Morning; 200 Evening; ");
    EXPECT_TRUE(outline.calls.empty());

    // Loading again starts from an empty list.
    schedules().reply
        = CXmlReader::ReadContainer(CCString("<Data type=\"vector\">" + FolderText(202, "Noon") + "</Data>"));
    // Without the emptying, 201 and 200 would still stand in front of 202.
    schedules().FetchAll();
    EXPECT_EQ(Contents(schedules()), "202 Noon; ");
}

// A failed load is not rolled back. In the first case folders 1 and 2 are in the list when the
// second ID 1 raises the error, so they stay and folder 3 is never reached.
TEST_F(FolderListTest, FullLoadStopsAtARepeatedFolderAndRefusesAnythingButAVector)
{
    const struct
    {
        std::string reply;
        const char* kind;
        const char* kept;
    } cases[] = {
        { "<Data type=\"vector\">" + FolderText(1, "A") + FolderText(2, "B") + FolderText(1, "C")
                + FolderText(3, "D") + "</Data>",
            kIDNotUniqueError, "1 A; 2 B; " },
        { "<Data type=\"vector\">" + FolderText(1, "A") + FolderText(2, "A") + "</Data>", kNameNotUniqueError,
            "1 A; " },
        { "<Data type=\"dict\">" + FolderText(1, "A") + "</Data>", kLowLevelBadParameterError, "" },
        { "<Data type=\"vector\"><Item type=\"string\">A</Item></Data>", kLowLevelBadParameterError, "" },
    };
    // The cases share one list, so each also shows that old content goes first. The second leaves
    // "1 A; " behind, yet the third, refused for not being a vector, ends with an empty list.
    for (const auto& c : cases) {
        devices().reply = CXmlReader::ReadContainer(CCString(c.reply));
        auto error = ErrorOf([&] { devices().FetchAll(); });
        ASSERT_TRUE(error) << c.reply;
        EXPECT_EQ(error->GetKind(), c.kind) << c.reply;
        EXPECT_EQ(Contents(devices()), c.kept) << c.reply;
    }
    EXPECT_TRUE(outline.calls.empty());
}

TEST_F(FolderListTest, BroadcastsReachTheCacheThenTheOutline)
{
    // "SelectElem" is what puts "selected" at the end of the outline's call.
    mainThread.Deliver("AddedDeviceFolder",
        "<Data type=\"dict\"><SelectElem type=\"bool\">true</SelectElem>" + FolderText(102, "Cellar")
            + "</Data>");
    // The ID inside "NewFolder" finds the folder to replace: 401 changes from "Timers" to "Clocks"
    // and keeps its place in the list.
    mainThread.Deliver("ReplacedVariableFolder",
        "<Data type=\"dict\">" + FolderText(401, "Clocks", "NewFolder") + "</Data>");
    mainThread.Deliver(
        "RemovedDeviceFolder", "<Data type=\"dict\">" + FolderText(100, "Downstairs") + "</Data>");
    // Folder ID 0 with an empty name means the top level. A move concerns an element, not a
    // folder, so it reaches the outline but leaves the folder lists as they were.
    mainThread.Deliver("MovedToFolder",
        "<Data type=\"dict\"><ElemType type=\"integer\">3</ElemType><ElemID "
        "type=\"integer\">77</ElemID><FolderID "
        "type=\"integer\">0</FolderID><FolderName type=\"string\"></FolderName></Data>");
    mainThread.Deliver("MovedToFolder",
        "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType><ElemID "
        "type=\"integer\">5</ElemID><FolderID "
        "type=\"integer\">101</FolderID><FolderName type=\"string\">Upstairs</FolderName></Data>");

    EXPECT_EQ(Contents(devices()), "101 Upstairs; 102 Cellar; ");
    EXPECT_EQ(Contents(variables()), "400 Weather; 401 Clocks; ");
    // Lookup by name must follow the rename and lead to the same object as lookup by ID.
    EXPECT_EQ(variables().FindByName("Clocks"), variables().FindByID(401));
    // The exact comparison checks order and number too: six lists exist, but each of the five
    // broadcasts may reach the outline just once.
    EXPECT_EQ(outline.calls,
        (std::vector<std::string> {
            "add type 1 102 \"Cellar\" selected",
            "replace 401 type 4 401 \"Clocks\"",
            "remove 100 type 1",
            "move type 3 elem 77 to 0 \"\"",
            "move type 1 elem 5 to 101 \"Upstairs\"",
        }));
}

// Each payload breaks one rule: an unknown ID, a name held by another folder (400 asks for the
// name of 401), an ID already in use, a folder missing or under the wrong key, or a payload that
// is no dictionary.
TEST_F(FolderListTest, RefusedBroadcastsLeaveCacheAndOutlineAlone)
{
    const struct
    {
        const char* broadcast;
        std::string payload;
        const char* kind;
        const char* message;
    } cases[] = {
        // A missing folder is reported with the kind word of the type it serves.
        { "RemovedTDTriggerFolder", "<Data type=\"dict\">" + FolderText(7, "Gone") + "</Data>",
            kElementNotFoundError, "could not find schedule with element ID 7" },
        { "ReplacedDeviceFolder", "<Data type=\"dict\">" + FolderText(7, "Gone", "NewFolder") + "</Data>",
            kElementNotFoundError, "could not find device with element ID 7" },
        { "ReplacedVariableFolder",
            "<Data type=\"dict\">" + FolderText(400, "Timers", "NewFolder") + "</Data>", kNameNotUniqueError,
            "" },
        { "AddedVariableFolder", "<Data type=\"dict\">" + FolderText(401, "Fresh") + "</Data>",
            kIDNotUniqueError, "" },
        { "AddedDeviceFolder", "<Data type=\"dict\"><SelectElem type=\"bool\">true</SelectElem></Data>",
            kLowLevelBadParameterError, "no \"Folder\" dictionary in the payload" },
        { "ReplacedDeviceFolder", "<Data type=\"dict\">" + FolderText(100, "Downstairs") + "</Data>",
            kLowLevelBadParameterError, "no \"NewFolder\" dictionary in the payload" },
        { "MovedToFolder", "<Data type=\"string\">5</Data>", kLowLevelBadParameterError,
            "element \"Data\" is string, not a dict" },
    };
    // All cases run against the same lists, and the contents are compared only afterwards, so a
    // change made by any of them would show up below.
    for (const auto& c : cases) {
        auto error = ErrorOf([&] { mainThread.Deliver(c.broadcast, c.payload); });
        ASSERT_TRUE(error) << c.payload;
        EXPECT_EQ(error->GetKind(), c.kind) << c.payload;
        EXPECT_EQ(error->GetMessage(), c.message) << c.payload;
    }
    EXPECT_EQ(Contents(devices()), "100 Downstairs; 101 Upstairs; ");
    EXPECT_EQ(Contents(variables()), "400 Weather; 401 Timers; ");
    // The refused rename of 400 to "Timers" must not have disturbed the lookup by its old name.
    EXPECT_EQ(variables().FindByName("Weather")->GID(), 400u);
    EXPECT_TRUE(outline.calls.empty());
}

// "Upstairs" exists and the replacement carries its ID, 101, so both calls are refused for going
// by name, not because the folder is missing.
TEST_F(FolderListTest, FoldersChangeByIDOnly)
{
    for (auto change : { 0, 1 }) {
        auto error = ErrorOf([&] {
            if (change == 0)
                devices().RemoveByName("Upstairs");
            else
                devices().ReplaceByName("Upstairs", Folder(101, "Attic"), false);
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kInternalError);
        EXPECT_EQ(error->GetMessage(), "lookup by ID required (instead of name)");
    }
    EXPECT_EQ(Contents(devices()), "100 Downstairs; 101 Upstairs; ");
    EXPECT_TRUE(outline.calls.empty());
}

TEST_F(FolderListTest, WithoutAnOutlineTheCacheStillFollows)
{
    // Takes the place of the fixture's override for this test, leaving no outline to tell.
    StDataTreeSinkOverride none(nullptr);
    // This payload has no "SelectElem", which an "Added" broadcast may leave out.
    mainThread.Deliver("AddedDeviceFolder", "<Data type=\"dict\">" + FolderText(103, "Porch") + "</Data>");
    EXPECT_NE(devices().FindByID(103), nullptr);
    EXPECT_TRUE(outline.calls.empty());
}
