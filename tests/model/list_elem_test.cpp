// The list element, the element reference and the element wrapper: XML keys
// and defaults, loading once, key refusals, meta properties, copying and
// sharing, reading through the XML reader.

#include "model/elements/DeviceBase.h"
#include "model/elements/ListElem.h"
#include "model/elements/ListElemWrapper.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using elemtest::ErrorOf;
using elemtest::Parse;
using elemtest::ReadInto;
using elemtest::Text;

namespace {

// A variable-like element: names, IDs and folders.
CListElem MakeElem(const char* name = "")
{
    // The booleans switch on the kinds of key an element has. With a kind switched off, its
    // getters and setters throw, as the bare Folder element further down shows.
    return CListElem("Variable", true, name, "", true, true);
}

// Builds a one-entry dictionary for SetMetaProps. The name Whatever never shows up in an expected
// text, because a stored dictionary takes the meta key as its name.
CXmlDict MetaDict(const char* key, const char* value)
{
    CXmlDict dict(CCString("Whatever"));
    dict[key].SetString(value);
    return dict;
}

} // namespace

// ---- XML form --------------------------------------------------------------------------

TEST(ListElemXml, NewElementWritesOnlyItsName)
{
    // The name is written even when empty, while ID 0, folder 0, an empty description and the
    // default DisplayInRemoteUI of true leave no key behind.
    CListElem elem = MakeElem();
    EXPECT_EQ(Text(elem.WriteElemDict(kElemDictForm_Stream)),
        "<Variable type=\"dict\"><Name type=\"string\"></Name></Variable>");
    EXPECT_EQ(Text(elem.WriteElemDict(kElemDictForm_Server)), Text(elem.WriteElemDict(kElemDictForm_Stream)));
}

TEST(ListElemXml, EveryKeyWrittenAndReadBack)
{
    CListElem elem = MakeElem("Porch");
    // Larger than 4294967295, so an ID cut to 32 bits anywhere between setter, text and reader
    // would show.
    elem.SetID(123456789012345ull);
    elem.SetFolderID(77);
    elem.SetDescription("front & back");
    // Set to false because only that value is written; true is the default and would leave the key
    // out of the text.
    elem.SetDisplayInRemoteUI(false);
    elem.SetMetaProps("com.example.plugin", MetaDict("address", "12"));

    const std::string text = Text(elem.WriteElemDict(kElemDictForm_Stream));
    // Keys come out in alphabetical order, not in the order of the setter calls, and the ampersand
    // in the description is escaped.
    EXPECT_EQ(text,
        "<Variable type=\"dict\"><Description type=\"string\">front &amp; back</Description>"
        "<DisplayInRemoteUI type=\"bool\">false</DisplayInRemoteUI><FolderID type=\"integer\">77</FolderID>"
        "<ID type=\"integer\">123456789012345</ID><MetaProps type=\"dict\"><com.example.plugin type=\"dict\">"
        "<address type=\"string\">12</address></com.example.plugin></MetaProps>"
        "<Name type=\"string\">Porch</Name></Variable>");

    // Made without a name, since SED refuses an element that already has one.
    CListElem copy = MakeElem();
    copy.SED(Parse(text));
    EXPECT_EQ(copy.GetName(), "Porch");
    EXPECT_EQ(copy.GID(), 123456789012345ull);
    EXPECT_EQ(copy.GetFolderID(), 77u);
    EXPECT_EQ(copy.GetDescription(), "front & back");
    EXPECT_FALSE(copy.GetDisplayInRemoteUI());
    EXPECT_EQ(copy.GetMetaProps("com.example.plugin").GetValue("address"), "12");
    // Writing the loaded copy must give the same text again, which catches a field that reads back
    // well but is then written in another form.
    EXPECT_EQ(Text(copy.WriteElemDict(kElemDictForm_Stream)), text);
}

TEST(ListElemXml, TypesWithoutKeysWriteNone)
{
    // An action group embedded in a trigger: no name, ID or folder keys.
    CListElem embedded("ActionGroup", true, "x", "", true, true);
    // Both values are set while ID and folder keys are still on. After _SetKeyModes has turned
    // them off, SetID and SetFolderID would throw.
    embedded.SetID(5);
    embedded.SetFolderID(6);
    embedded._SetKeyModes(false, false, false);
    EXPECT_EQ(
        Text(embedded.WriteElemDict(kElemDictForm_Stream)), "<ActionGroup type=\"dict\"></ActionGroup>");

    // Keys of kinds the type lacks are not read either.
    embedded.SED(
        Parse("<ActionGroup type=\"dict\"><ID type=\"integer\">9</ID><FolderID type=\"integer\">9</FolderID>"
              "</ActionGroup>"));
    // The modes go back on because GID and GetFolderID throw without them. Getting 5 and 6 shows
    // that the two 9s were skipped and that switching the modes off did not clear the stored
    // values.
    embedded._SetKeyModes(true, true, true);
    EXPECT_EQ(embedded.GID(), 5u);
    EXPECT_EQ(embedded.GetFolderID(), 6u);
}

TEST(ListElemXml, LoadsOnceAndKeepsAbsentFields)
{
    // The loaded dictionary holds nothing but an ID, so the description set beforehand and the
    // default remote UI flag have to survive the load.
    CListElem elem = MakeElem();
    elem.SetDescription("kept");
    elem.SED(Parse("<Variable type=\"dict\"><ID type=\"integer\">4</ID></Variable>"));
    EXPECT_EQ(elem.GetName(), "");
    EXPECT_EQ(elem.GetDescription(), "kept");
    EXPECT_TRUE(elem.GetDisplayInRemoteUI());
    EXPECT_EQ(elem.GID(), 4u);

    // A name given at construction is enough to count as loaded. No earlier SED call is needed for
    // the refusal.
    CListElem named = MakeElem("Already");
    auto error = ErrorOf(
        [&] { named.SED(Parse("<Variable type=\"dict\"><ID type=\"integer\">4</ID></Variable>")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kSingletonError);
    EXPECT_EQ(error->GetMessage(), "CLE::SED() can only be called once");
    EXPECT_EQ(named.GID(), 0u); // refused before any key was read
}

TEST(ListElemXml, ReadThroughTheXmlReader)
{
    // Name stands before ID in this text and the ID still arrives, so the load-once check applies
    // to the element as a whole and not key by key.
    CListElem elem = MakeElem();
    ReadInto(elem,
        "<Variable type=\"dict\"><Name type=\"string\">Hall</Name><ID type=\"integer\">8</ID>"
        "<MetaProps type=\"dict\"><p type=\"dict\"><k type=\"integer\">1</k></p></MetaProps></Variable>");
    EXPECT_EQ(elem.GetName(), "Hall");
    EXPECT_EQ(elem.GID(), 8u);
    // The value keeps its integer type inside the nested dictionary, so it can be read with
    // GetLong.
    EXPECT_EQ(elem.GetMetaProps("p").Get("k").GetLong(), 1);

    // An element opened under another name is refused at its end tag.
    CListElem other = MakeElem();
    auto direct = ErrorOf([&] { other.EndElement("Trigger"); });
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(direct->GetMessage(), "");
    // The same mismatch met during a parse surfaces as kFileParseError instead of
    // kLowLevelBadParameterError, so code that calls the reader has to look for the parse error.
    auto viaReader = ErrorOf(
        [&] { ReadInto(other, "<Trigger type=\"dict\"><Name type=\"string\">T</Name></Trigger>"); });
    ASSERT_TRUE(viaReader);
    EXPECT_EQ(viaReader->GetKind(), kFileParseError);
    EXPECT_EQ(other.GetName(), "");
}

// ---- keys and refusals ---------------------------------------------------------------------

TEST(ListElemKeys, KindsTheTypeLacksAreRefused)
{
    // All three kinds of key are off here, so one element serves every row of the table.
    CListElem bare("Folder", false, "", "", false, false);
    struct Case
    {
        const char* what;
        // Held as a function so that the throwing call runs inside ErrorOf, not while the table is
        // being built.
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        { "GetName", [&] { bare.GetName(); },
            "GetName(): list elem type not configured to use unique name keys" },
        { "SetName", [&] { bare.SetName("x"); },
            "SetName(): list elem type not configured to use unique name keys" },
        { "GID", [&] { bare.GID(); }, "GID(): list elem type not configured to use unique ID keys" },
        { "SetID", [&] { bare.SetID(1); }, "_CID(): list elem type not configured to use unique ID keys" },
        { "GetFolderID", [&] { bare.GetFolderID(); },
            "GID(): list elem type not configured to use folder ID keys" },
        { "SetFolderID", [&] { bare.SetFolderID(1); },
            "GID(): list elem type not configured to use folder ID keys" },
    };
    for (const Case& c : cases) {
        auto error = ErrorOf(c.call);
        // ASSERT ends the test when nothing was thrown, which keeps the next two lines from
        // dereferencing an empty result.
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError) << c.what;
        EXPECT_EQ(error->GetMessage(), c.message) << c.what;
    }
    bare.ClearID(); // nothing to clear, no refusal
}

TEST(ListElemKeys, ElementReferenceInDictionaries)
{
    // An element with ID keys refers to itself by ID alone. While the ID is 0 the dictionary stays
    // empty and the name Lamp is not used in its place.
    CListElem elem = MakeElem("Lamp");
    EXPECT_EQ(elemtest::Text(elem.ToElemIDContainer().GetDict()), "<Data type=\"dict\"></Data>"); // ID 0
    elem.SetID(31);
    EXPECT_EQ(
        Text(elem.ToElemIDContainer().GetDict()), "<Data type=\"dict\"><ID type=\"integer\">31</ID></Data>");

    // With ID keys off and name keys on, the reference falls back to the name.
    CListElem byName("Variable", true, "Lamp", "", false, false);
    CXmlDict dict(CCString("Data"));
    byName.AddElemIDToDict(dict);
    EXPECT_EQ(Text(dict), "<Data type=\"dict\"><Name type=\"string\">Lamp</Name></Data>");

    // With neither kind on there is nothing to refer by. This is reported as kInternalError,
    // unlike the refusals of single getters and setters above.
    CListElem neither("Variable", false, "", "", false, false);
    auto error = ErrorOf([&] { neither.ToElemIDContainer(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kInternalError);
    EXPECT_EQ(error->GetMessage(), "elem must use unique IDs or name");
}

TEST(ElemID, KeysByPrefix)
{
    // The prefix goes in front of the plain key name, so Folder and ID make FolderID. The
    // dictionary itself is called Data with or without a prefix.
    EXPECT_EQ(Text(CElemID(42).ToXmlDict("Folder")),
        "<Data type=\"dict\"><FolderID type=\"integer\">42</FolderID></Data>");
    EXPECT_EQ(Text(CElemID(CCString("Den")).ToXmlDict()),
        "<Data type=\"dict\"><Name type=\"string\">Den</Name></Data>");
    // The empty reference has neither ID nor name, so it adds no key at all instead of an ID of 0.
    EXPECT_EQ(Text(CElemID::GetEmpty().ToXmlDict()), "<Data type=\"dict\"></Data>");
    EXPECT_FALSE(CElemID::GetEmpty().HasID());
    EXPECT_FALSE(CElemID::GetEmpty().HasName());

    CCString idKey, nameKey;
    // Both names come back through the last two arguments, whichever of them the caller needs.
    CElemID::GetKeyNames("", idKey, nameKey);
    EXPECT_EQ(idKey, "ID");
    EXPECT_EQ(nameKey, "Name");
    CElemID::GetKeyNames("Folder", idKey, nameKey);
    EXPECT_EQ(idKey, "FolderID");
    EXPECT_EQ(nameKey, "FolderName");

    // Starts with a key of its own to show that AddKeysToDict adds to a dictionary and keeps what
    // is there.
    CXmlDict both(CCString("Data"));
    both["Other"].SetLong(1);
    // The wrapped element has ID 0 and a name. A reference built from the wrapper carries that
    // name, whereas ToElemIDContainer on an element with ID keys writes none.
    CListElemWrapper wrapper(std::make_shared<CListElem>(MakeElem("Den")));
    const CElemID fromWrapper(wrapper);
    EXPECT_FALSE(fromWrapper.HasID());
    EXPECT_EQ(fromWrapper.GetName(), "Den");
    CElemID(7).AddKeysToDict(both, "Target");
    EXPECT_EQ(Text(both),
        "<Data type=\"dict\"><Other type=\"integer\">1</Other><TargetID "
        "type=\"integer\">7</TargetID></Data>");
}

// ---- meta properties ------------------------------------------------------------------------

TEST(ListElemMetaProps, StoreReplaceAndRemove)
{
    CListElem elem = MakeElem();
    // Compares addresses: a missing key gives the one shared empty dictionary. The next line shows
    // that the lookup did not add an entry.
    EXPECT_EQ(&elem.GetMetaProps("p"), &CXmlDict::GetEmptyDict());
    EXPECT_TRUE(elem.GetAllMetaProps().IsEmpty());
    EXPECT_EQ(elem.GetAllMetaProps().GetName(), "MetaProps");

    elem.SetMetaProps("p", MetaDict("a", "1"));
    EXPECT_EQ(elem.GetMetaProps("p").GetName(), "p");
    EXPECT_EQ(elem.GetAllMetaProps().GetName(), "MetaProps");
    // A copy keeps its own meta properties.
    const CListElem copy = elem;
    // Storing under an existing key replaces the whole dictionary and does not merge, so a is gone
    // from elem. The copy was taken before this call and must still hold a and not b.
    elem.SetMetaProps("p", MetaDict("b", "2"));
    EXPECT_FALSE(elem.GetMetaProps("p").HasKey("a"));
    EXPECT_EQ(elem.GetMetaProps("p").GetValue("b"), "2");
    EXPECT_EQ(copy.GetMetaProps("p").GetValue("a"), "1");
    EXPECT_FALSE(copy.GetMetaProps("p").HasKey("b"));

    // Storing an empty dictionary removes the entry. The lookup gives the shared empty dictionary
    // again, and with no entries left the MetaProps key disappears from the text.
    elem.SetMetaProps("p", CXmlDict(CCString("Empty")));
    EXPECT_EQ(&elem.GetMetaProps("p"), &CXmlDict::GetEmptyDict());
    EXPECT_EQ(Text(elem.WriteElemDict(kElemDictForm_Stream)),
        "<Variable type=\"dict\"><Name type=\"string\"></Name></Variable>");

    for (auto call : { std::function<void()>([&] { elem.GetMetaProps(""); }),
             std::function<void()>([&] { elem.SetMetaProps("", MetaDict("a", "1")); }) }) {
        auto error = ErrorOf(call);
        ASSERT_TRUE(error);
        // An empty key is treated like a null one, for reading and for storing.
        EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
    }
    // The loop above has already ended the test if either call failed to throw, so the result is
    // used without another check.
    EXPECT_EQ(ErrorOf([&] { elem.GetMetaProps(""); })->GetMessage(), "null metaKey passed to GetMetaProps");
    EXPECT_EQ(ErrorOf([&] { elem.SetMetaProps("", MetaDict("a", "1")); })->GetMessage(),
        "null metaKey passed to SetMetaProps");
}

// ---- copying --------------------------------------------------------------------------------------

TEST(ListElemCopy, CopyFromChecksTheSource)
{
    CListElem elem = MakeElem("Keep");
    // The compiler accepts a device as the source, so the difference in type can only be caught at
    // run time.
    CDeviceBase device(kDeviceClass_Device, kDeviceProtocol_X10, "Device");

    auto null = ErrorOf([&] { elem.copyFrom(nullptr); });
    ASSERT_TRUE(null);
    EXPECT_EQ(null->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(null->GetMessage(), "copyFrom has NULL source");

    auto mismatch = ErrorOf([&] { elem.copyFrom(&device); });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->GetKind(), kLowLevelBadParameterError);
    EXPECT_EQ(mismatch->GetMessage(),
        "copyFrom source and destination type mismatch (object may have changed classes)");
    // Read after both refusals, to show that a rejected source leaves the destination as it was.
    EXPECT_EQ(elem.GetName(), "Keep");

    CListElem source = MakeElem("Source");
    source.SetID(3);
    source.SetDisplayInRemoteUI(false);
    // Unlike SED, copyFrom may be used on an element that already has a name; it overwrites name,
    // ID and flags.
    elem.copyFrom(&source);
    EXPECT_EQ(elem.GetName(), "Source");
    EXPECT_EQ(elem.GID(), 3u);
    EXPECT_FALSE(elem.GetDisplayInRemoteUI());
    EXPECT_EQ(elem.Clone()->GetName(), "Source");
}

TEST(ListElemCopy, UnshareMakesTheCopysChildrenPrivate)
{
    CListElem source = MakeElem("S");
    source.SetMetaProps("p", MetaDict("a", "1"));
    // Copying an element does not duplicate its child dictionaries. Both elements hold the same p,
    // hence the use count of 2.
    CListElem copy(source);
    EXPECT_EQ(copy.GetAllMetaProps().Get("p").GetUseCount(), 2u);
    // Gives the copy a dictionary of its own, so each side drops to a use count of 1 while the
    // content stays equal.
    copy.Unshare();
    EXPECT_EQ(copy.GetAllMetaProps().Get("p").GetUseCount(), 1u);
    EXPECT_EQ(source.GetAllMetaProps().Get("p").GetUseCount(), 1u);
    EXPECT_EQ(copy.GetMetaProps("p").GetValue("a"), "1");
}

// ---- the wrapper ------------------------------------------------------------------------------------

TEST(ListElemWrapper, CopiesCloneTheElement)
{
    CListElemWrapper wrapper(std::make_shared<CListElem>(MakeElem("Original")));
    CListElemWrapper copy(wrapper);
    // Compares pointers, because equal names alone would not tell a clone from a shared element.
    EXPECT_NE(copy.GetElem(), wrapper.GetElem());
    copy.SetName("Renamed");
    EXPECT_EQ(wrapper.GetName(), "Original");

    CListElemWrapper assigned(std::make_shared<CListElem>(MakeElem("Other")));
    // Assignment follows the same rule as copy construction: the element Other is given up and a
    // clone of the source takes its place.
    assigned = wrapper;
    EXPECT_NE(assigned.GetElem(), wrapper.GetElem());
    EXPECT_EQ(assigned.GetName(), "Original");

    // Without the flag, copies share the element.
    CListElemWrapper shared(std::make_shared<CListElem>(MakeElem("Shared")), false);
    CListElemWrapper sharer(shared);
    EXPECT_EQ(sharer.GetElem(), shared.GetElem());
    // The flag travels with the copy, so copies made from sharer share the element as well.
    EXPECT_FALSE(sharer.GetCloneOnCopy());
}

TEST(ListElemWrapper, SetElemSwapsTheElementForThisWrapperOnly)
{
    CListElemWrapper wrapper(std::make_shared<CListElem>(MakeElem("Old")));
    CListElemWrapper before(wrapper);
    // The new element may be of another type than the old one, here a device in place of a
    // variable. This check differs from copyFrom, which insists on matching types.
    wrapper.SetElem(std::make_shared<CDeviceBase>(kDeviceClass_Relay, kDeviceProtocol_X10, "New"));
    EXPECT_EQ(wrapper.GetName(), "New");
    EXPECT_EQ(wrapper.GetElem()->GetXmlTag(), "Device");
    // before was given its own clone when it was copied, so the swap does not reach it.
    EXPECT_EQ(before.GetName(), "Old");

    // The null is refused before the old element is let go, so the wrapper still has New
    // afterwards.
    auto error = ErrorOf([&] { wrapper.SetElem(nullptr); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
    EXPECT_EQ(wrapper.GetName(), "New");
}

TEST(ListElemWrapper, ReadsAndStreamsThroughTheElement)
{
    // The wrapper needs an element of the right type before reading starts, and one without a
    // name, since loading is refused once a name is set.
    CListElemWrapper wrapper(std::make_shared<CDeviceBase>(kDeviceClass_Device, kDeviceProtocol_X10));
    const std::string device
        = "<Device type=\"dict\"><Name type=\"string\">Lamp</Name><ID type=\"integer\">5</ID>"
          "<Protocol type=\"integer\">0</Protocol></Device>";
    ReadInto(wrapper, device);
    EXPECT_EQ(wrapper.GetName(), "Lamp");
    EXPECT_EQ(wrapper.GID(), 5u);
    // The expected text is taken from the element itself, so the wrapper may neither add to it nor
    // leave anything out.
    EXPECT_EQ(elemtest::Streamed(wrapper), Text(wrapper.GetElem()->WriteElemDict(kElemDictForm_Stream)));
    EXPECT_EQ(Text(wrapper.WriteElemDict(kElemDictForm_Server)),
        Text(wrapper.GetElem()->WriteElemDict(kElemDictForm_Server)));

    // A "Device" element closed under another name is refused.
    CListElemWrapper other(std::make_shared<CDeviceBase>(kDeviceClass_Device, kDeviceProtocol_X10));
    auto error = ErrorOf([&] { other.EndElement("Trigger"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), kLowLevelBadParameterError);
    // The refusal comes before anything is stored in the wrapped device.
    EXPECT_EQ(other.GetName(), "");
}
