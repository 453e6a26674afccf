// A plugin's preferences dialog as the test server answers for it: validation
// refuses exactly the values its masks leave out, and a saved dialog keeps
// its values; and the folder names the server hands out.

#include "tests/fakeserver/FakeRequests.h"

#include "foundation/CCError.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fakeserver::CFakeDatabase;
using fakeserver::CFakeRequests;

const char kPlugin[] = "com.example.weather";

CXmlContainer Parse(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

// Two dialogs: the weather plugin's, whose station code must be four letters
// or three letters and a digit, and one that refuses its field whatever it holds.
CFakeDatabase House()
{
    // The first entry carries all three of Values, Errors and Patterns for "station". The second
    // has an error text for "code" but no pattern, so nothing can match and every value is
    // refused. The folder list is there for the folder name test: "New Folder" has ID 5 and "Yard"
    // ID 6.
    CFakeDatabase database;
    database.Load(Parse(std::string("<Database type=\"dict\"><PluginConfigUiList type=\"vector\">"
                                    "<PluginConfigUi type=\"dict\"><PluginId type=\"string\">")
        + kPlugin
        + "</PluginId><Xml type=\"string\">&lt;ConfigUI/&gt;</Xml>"
          "<Values type=\"dict\"><station type=\"string\">KSFO</station></Values>"
          "<Errors type=\"dict\"><station type=\"string\">Four letters, such as KSFO.</station></Errors>"
          "<Patterns type=\"dict\"><station type=\"string\">AAAA, AAA9</station></Patterns></PluginConfigUi>"
          "<PluginConfigUi type=\"dict\"><PluginId type=\"string\">com.example.stubborn</PluginId>"
          "<Errors type=\"dict\"><code type=\"string\">Never.</code></Errors></PluginConfigUi>"
          "</PluginConfigUiList><DeviceFolderList type=\"vector\"><Folder type=\"dict\"><ID "
          "type=\"integer\">5</ID><Name type=\"string\">New Folder</Name></Folder><Folder type=\"dict\"><ID "
          "type=\"integer\">6</ID><Name type=\"string\">Yard</Name></Folder></DeviceFolderList></Database>"));
    return database;
}

// Field and value go into the XML unescaped, so callers must pass a valid element name and a value
// without markup. The text must end in exactly "</Data>", because the cancelled-dialog test
// inserts its flag by counting back from the end.
std::string Values(const std::string& field, const std::string& value)
{
    return "<Data type=\"dict\"><UiValuesDict type=\"dict\"><" + field + " type=\"string\">" + value + "</"
        + field + "></UiValuesDict></Data>";
}

} // namespace

TEST(FakePluginDialog, ValidationRefusesOnlyWhatItsTextSays)
{
    struct SCase
    {
        const char* plugin;
        const char* field;
        const char* value;
        bool accepted;
    };
    // "ksfo" shows that A in a mask also takes lower case, and "KSF1" passes through the second
    // mask, AAA9. "KSF" and "KSFOO" miss by length, while "K5FO" has its digit where both masks
    // want a letter. The empty value is refused too, so a field with masks cannot be left blank.
    const SCase cases[] = {
        { kPlugin, "station", "KSFO", true },
        { kPlugin, "station", "ksfo", true },
        { kPlugin, "station", "KSF1", true },
        { kPlugin, "station", "KSF", false },
        { kPlugin, "station", "KSFOO", false },
        { kPlugin, "station", "K5FO", false },
        { kPlugin, "station", "", false },
        { "com.example.stubborn", "code", "anything", false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        // A fresh database for each case keeps one validation from influencing the next.
        CFakeDatabase database = House();
        const CXmlDict reply
            = CFakeRequests(database).Handle("UiValidate", c.plugin, Parse(Values(c.field, c.value))).GetDict();
        EXPECT_EQ(reply.Get("UiValidationResult").GetBool(), c.accepted);
        const CXmlDict& errors = reply.Get("UiErrorMsgDict").GetDict();
        if (c.accepted)
            EXPECT_TRUE(errors.IsEmpty());
        else
            EXPECT_EQ(errors.GetValue(CCString(c.field)).GetStdString(),
                std::string(c.plugin) == kPlugin ? "Four letters, such as KSFO." : "Never.");
        // The reply hands the value back as it was sent, accepted or not: "ksfo" returns in lower
        // case and "KSF" returns beside its error.
        EXPECT_EQ(reply.Get("UiValuesDict").GetDict().GetValue(CCString(c.field)).GetStdString(), c.value);
    }
}

TEST(FakePluginDialog, ASavedDialogKeepsItsValues)
{
    CFakeDatabase database = House();
    CFakeRequests requests(database);
    // The request carries no values of its own, so the station it returns is the one the database
    // holds at that moment.
    const auto shown = [&requests] {
        return requests.Handle("UiGetValues1", kPlugin, Parse("<Data type=\"dict\"></Data>"))
            .GetDict()
            .Get("UiValuesDict")
            .GetDict()
            .GetValue("station")
            .GetStdString();
    };
    EXPECT_EQ(shown(), "KSFO");
    const std::string cancelled = "<UiUserCancelled type=\"bool\">true</UiUserCancelled>";
    std::string closed = Values("station", "EGLL");
    // "</Data>" is 7 characters long, so the flag lands inside Data as a sibling of UiValuesDict.
    // insert changes closed in place and returns it.
    requests.Handle("UiClosed1", kPlugin, Parse(closed.insert(closed.size() - 7, cancelled)));
    EXPECT_EQ(shown(), "KSFO") << "a cancelled dialog keeps nothing";
    requests.Handle("UiClosed1", kPlugin, Parse(Values("station", "EGLL")));
    EXPECT_EQ(shown(), "EGLL");
}

TEST(FakeRequests, FolderNamesAreFree)
{
    CFakeDatabase database = House();
    const auto name = [&database](const char* elemType, const char* baseID) {
        return CFakeRequests(database)
            .Handle("FindFolderUniqueName", "",
                Parse(std::string("<Data type=\"dict\"><BaseID type=\"integer\">") + baseID
                    + "</BaseID><ElemType type=\"integer\">" + elemType + "</ElemType></Data>"))
            .GetValue()
            .GetStdString();
    };
    // Folder 5 already holds the plain name, so the answer gets the suffix 2.
    EXPECT_EQ(name("1", "0"), "New Folder 2");
    // House() lists folders for devices alone, so for this element type the name is still free and
    // gets no number.
    EXPECT_EQ(name("4", "0"), "New Folder");
    // A BaseID other than 0 supplies the stem: folder 6 is "Yard", which is taken by that folder
    // itself, hence "Yard 2".
    EXPECT_EQ(name("1", "6"), "Yard 2");
    // An element type the server doesn't know raises an error instead of yielding a name.
    EXPECT_THROW(name("9", "0"), CCError);
}
