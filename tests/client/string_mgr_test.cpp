/*
 * Tests how CStringMgr merges string lists 128 and 129 into one table, and then checks the lists
 * built into the program. The manager reads its lists when it is constructed, so tests with fake
 * resources fill them first and create the manager afterwards. The tests of the built-in lists
 * share a fixture that installs the real resources and constructs a manager for each test. They
 * treat the texts as data with rules: suffixes tie companion entries to a key, and only listed
 * texts may hold an argument.
 */
#include "client/Keys.h"
#include "client/StringMgr.h"
#include "foundation/CCError.h"
#include "platform/QtResources.h"
#include "tests/client/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace settings_test;

namespace {

std::string List(const std::string& children)
{
    return DictDocument("StringList", children);
}

// The text goes in unescaped, so a caller can pass entities, and has to write them where XML needs
// them.
std::string Entry(const std::string& key, const std::string& text)
{
    return "\t<" + key + " type=\"string\">" + text + "</" + key + ">\n";
}

class StringMgrFake : public ::testing::Test
{
protected:
    // Has to stand before mSource, which holds its address: members are destroyed in reverse
    // order, so the source goes before the resources.
    CFakeResources mResources;
    StResourceSource mSource { &mResources };
};

} // namespace

TEST_F(StringMgrFake, LaterListWinsAndKeysOfEitherListStay)
{
    mResources.Set(kResTypeStringList, 128, List(Entry("Both", "core") + Entry("OnlyCore", "from 128")));
    // List 129 is laid over 128 key by key, so "Both" becomes "ui" while the keys found in only
    // one list remain.
    mResources.Set(kResTypeStringList, 129, List(Entry("Both", "ui") + Entry("OnlyUi", "from 129")));
    CStringMgr strings;
    EXPECT_EQ(strings.GetString("Both"), CCString("ui"));
    EXPECT_EQ(strings.GetString("OnlyCore"), CCString("from 128"));
    EXPECT_EQ(strings.GetString("OnlyUi"), CCString("from 129"));
    // An unknown key and an empty key both give an empty string and no error.
    EXPECT_EQ(strings.GetString("NoSuchKey"), CCString());
    EXPECT_EQ(strings.GetString(CCString()), CCString());
}

TEST_F(StringMgrFake, ZeroLengthListIsIgnored)
{
    // A list that is present but has no bytes counts as having no entries, unlike a missing list
    // or bad XML, which fail the construction.
    mResources.Set(kResTypeStringList, 128, "");
    mResources.Set(kResTypeStringList, 129, List(Entry("Key", "text")));
    CStringMgr strings;
    EXPECT_EQ(strings.GetString("Key"), CCString("text"));
    EXPECT_EQ(strings.GetTable().GetSize(), 1u);
}

TEST_F(StringMgrFake, BadListsFailTheConstruction)
{
    const std::string good = List(Entry("Key", "text"));
    const struct
    {
        const char* what;
        std::string list128;
        std::string list129;
        // The error kind tells a missing list from one that is there but cannot be used.
        const char* kind;
    } cases[] = {
        { "missing 129", good, "", kUnexpectedNullError },
        { "root of another name", DictDocument("PrefList", Entry("Key", "x")), good, kFileParseError },
        { "root that is no dictionary", "<StringList type=\"string\">x</StringList>", good, kFileParseError },
        { "not XML", "<StringList type=\"dict\"><Key type=\"string\">x</StringList>", good, kFileParseError },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mResources.Set(kResTypeStringList, 128, c.list128);
        // The empty text in the table cannot express a missing list, because it would be stored as
        // a zero-length list and ignored. The resource is removed instead, and the later cases set
        // it again.
        if (std::string(c.what) == "missing 129")
            mResources.Remove(kResTypeStringList, 129);
        else
            mResources.Set(kResTypeStringList, 129, c.list129);
        // The constructor itself has to throw; no manager with half its texts may come into being.
        try {
            CStringMgr strings;
            ADD_FAILURE() << "no error";
        } catch (const CCError& e) {
            EXPECT_EQ(e.GetKind(), CCString(c.kind));
        }
    }
}

TEST_F(StringMgrFake, EntitiesAndCharacterReferencesAreRead)
{
    mResources.Set(
        kResTypeStringList, 128, List(Entry("Amp", "A &amp; B &lt;c&gt;") + Entry("Lines", "one&#10;two")));
    // A valid list without entries, since the construction fails if 129 is missing.
    mResources.Set(kResTypeStringList, 129, List(""));
    CStringMgr strings;
    EXPECT_EQ(strings.GetString("Amp"), CCString("A & B <c>"));
    EXPECT_EQ(strings.GetString("Lines"), CCString("one\ntwo"));
}

// ---- the built-in lists ----------------------------------------------------------------

class BuiltInStrings : public ::testing::Test
{
protected:
    // Runs before the first fixture object is made, which matters because the constructor of
    // mStrings needs both lists.
    static void SetUpTestSuite() { InstallQtResources(); }
    CStringMgr mStrings;
};

TEST_F(BuiltInStrings, EveryKeyHasAText)
{
    for (const CCString& key : GetStringTableKeys())
        EXPECT_FALSE(mStrings.GetString(key).IsEmpty()) << key;
}

TEST_F(BuiltInStrings, AlertsHaveInformationTextsAndOkCancelAlertsButtonTitles)
{
    for (const CCString& key : GetStringTableKeys()) {
        const bool alert = key.StartsWith("Err") || key.StartsWith("Warn") || key.StartsWith("Alert");
        // Keys that are themselves information texts are left out, as they would need a companion
        // to the companion. The one named warning is checked separately below.
        if (alert && !key.EndsWith(kStrSubSuffix) && key != CCString(kStrWarnCorvoOnAuthenIsOff)) {
            EXPECT_FALSE(mStrings.GetString(StrKeySub(key)).IsEmpty()) << key;
        }
    }
    // The alerts shown with two buttons, whose first button does something.
    for (const char* key : { kStrErrI2CSRequiresExtendedMsgs, kStrWarnSaveLinkChanges })
        EXPECT_FALSE(mStrings.GetString(StrKeyButton(key)).IsEmpty()) << key;
    // The one warning whose information text is its own key.
    EXPECT_FALSE(mStrings.GetString(kStrWarnCorvoOnAuthenIsOff_sub).IsEmpty());
}

TEST_F(BuiltInStrings, CompanionsBelongToKeysAndFlagsHoldOnlyQueueWords)
{
    // Both iterators must belong to the same container, so this relies on GetStringTableKeys
    // returning a reference and not a new list at each call.
    const std::set<CCString> keys(GetStringTableKeys().begin(), GetStringTableKeys().end());
    for (const auto& entry : mStrings.GetTable()) {
        // A copy, because RemoveSuffix shortens it in place and tells whether the suffix was
        // there.
        CCString base = entry.first;
        if (base.RemoveSuffix(kStrFlagsSuffix)) {
            std::vector<CCString> words;
            entry.second.GetValue().SplitList(words, false);
            // A flags entry without words is an error; an alert that needs no flags simply has no
            // such entry.
            EXPECT_FALSE(words.empty()) << entry.first;
            for (const CCString& word : words) {
                EXPECT_TRUE(word == CCString(kAlertFlagWaitUntilAppEnabled)
                    || word == CCString(kAlertFlagWaitUntilNoModals))
                    << entry.first << ": " << word;
            }
        } else if (!base.RemoveSuffix(kStrSubSuffix)) {
            // The result is not needed: an entry without a suffix keeps its full name as the base
            // and must then be a key itself.
            base.RemoveSuffix(kStrButtonSuffix);
        }
        // The full name is tried too, because an information text can be listed as a key of its
        // own.
        EXPECT_TRUE(keys.count(base) || keys.count(entry.first)) << "stray entry " << entry.first;
        EXPECT_EQ(entry.second.GetType(), kXmlString) << entry.first;
    }
    // Alerts that run dialogs of a synchronised client wait for it.
    for (const char* key : { kStrAlertDeviceChanged, kStrAlertPowerLincChanged, kStrErrNoActiveInterfaces })
        EXPECT_TRUE(mStrings.GetString(StrKeyFlags(key)).Contains(kAlertFlagWaitUntilAppEnabled)) << key;
    // The database alert is what lets the user pick a database while none is loaded.
    EXPECT_TRUE(mStrings.GetString(StrKeyFlags(kStrErrUnableToLoadDbFile)).IsEmpty());
}

TEST_F(BuiltInStrings, UrlsAndWebPathsHaveTheirForms)
{
    for (const CCString& key : GetStringTableKeys()) {
        // The rule depends on the key's name alone, so a new key that ends in "URL" is checked
        // without a change here.
        if (!key.EndsWith("URL"))
            continue;
        const CCString text = mStrings.GetString(key);
        if (key.StartsWith("Web"))
            EXPECT_TRUE(text.StartsWith("/")) << key << ": " << text; // a page of the server's web server
        else
            EXPECT_TRUE(text.StartsWith("https://")) << key << ": " << text;
        EXPECT_FALSE(text.Contains(" ")) << key;
    }
}

// The update titles take the version, the file alerts the file and the copy
// of it (message and "_sub" text), the unreadable setting its file and value,
// the failed synchronisation what failed; each exactly once.
TEST_F(BuiltInStrings, ArgumentTextsTakeTheirArgumentOnceAndNothingElseIsAFormat)
{
    // A text that takes an argument must be listed here, its message and its companion separately;
    // any other text with a percent sign fails below.
    const std::set<CCString> withArgument { CCString(kStrUpdateCheckBetaMsgText),
        CCString(kStrUpdateCheckReleaseMsgText), CCString(kStrErrPrefsFileCorrupt),
        StrKeySub(kStrErrPrefsFileCorrupt), CCString(kStrErrClientSettingsFileCorrupt),
        StrKeySub(kStrErrClientSettingsFileCorrupt), CCString(kStrErrSettingsValueUnreadable),
        StrKeySub(kStrErrSettingsValueUnreadable), CCString(kStrErrPrefsValueUnreadable),
        StrKeySub(kStrErrPrefsValueUnreadable), CCString(kStrErrPluginSupportURLNotWeb),
        StrKeySub(kStrErrPluginSupportURLNotWeb), StrKeySub(kStrErrSyncFailed) };
    for (const CCString& key : withArgument) {
        const std::string text = mStrings.GetString(key).GetStdString();
        // Equal positions mean at most one placeholder. Without one, both searches give npos and
        // are equal as well, so the next line is needed to demand that it exists.
        EXPECT_EQ(text.find("%@"), text.rfind("%@")) << key;
        EXPECT_NE(text.find("%@"), std::string::npos) << key;
    }
    for (const auto& entry : mStrings.GetTable()) {
        if (withArgument.count(entry.first) == 0) {
            // Refuses every percent sign and not only the placeholder, so even a text such as
            // "50%" would fail here.
            EXPECT_FALSE(entry.second.GetValue().Contains("%")) << entry.first;
        }
    }
}

TEST_F(BuiltInStrings, RuleEditorLabelsAreDistinct)
{
    // The rule editor finds its criteria by label text, alone or joined.
    std::map<CCString, CCString> byText;
    for (const CCString& key : GetStringTableKeys()) {
        if (!key.StartsWith("RuleCriterion_"))
            continue;
        const CCString text = mStrings.GetString(key);
        // An existing label is not overwritten, and the returned entry still holds the earlier
        // key, so the message can name both keys that share the text.
        const auto inserted = byText.emplace(text, key);
        EXPECT_TRUE(inserted.second) << key << " and " << inserted.first->second << " share \"" << text
                                     << "\"";
    }
    // Equal labels would make the map smaller, and a changed prefix would leave it empty. The
    // number has to be adjusted when a criterion is added or removed.
    EXPECT_EQ(byText.size(), 32u);
}
