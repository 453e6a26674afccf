/*
 * Pins down the behaviour of an XML value tree, whose handles carry a name and hold text, a
 * dictionary or a vector, and share their node with copies until one is edited. Helpers turn a
 * throwing call into a value to compare, collect use counts over a tree and build the sample
 * device that the sharing tests take apart. In those tests the order of statements is part of the
 * check: non-const access to a shared handle already splits it from its copies, so counts and
 * addresses are read through const references or before the edit.
 */
#include "foundation/CCError.h"
#include "foundation/Xml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns a copy of the error, so a test can check its kind and message after the throw. An
// exception of another type passes straight through. When nothing is thrown the failure is
// recorded without stopping the test, and the blank error lets the caller's remaining checks run
// and fail too.
CCError CatchError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CCError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a CCError";
    return CCError("", "", false);
}

// Reduces the caught error to its kind as a std::string, so that comparing it with a kind constant
// compares text. An action that does not throw yields an empty kind on top of the failure
// CatchError records.
std::string Kind(const std::function<void()>& action)
{
    return CatchError(action).GetKind().GetStdString();
}

// Every node reachable from the handle, with the handle that holds it.
void CollectUseCounts(const CXmlContainer& value, std::vector<std::uint64_t>& counts)
{
    // The parameter has to stay a const reference: const GetDict and GetVector leave nodes shared,
    // while the non-const ones would give a shared handle its own copy and change the very counts
    // being collected. A parent's count is pushed before those of its children.
    counts.push_back(value.GetUseCount());
    if (value.IsDict()) {
        for (const auto& entry : value.GetDict())
            CollectUseCounts(entry.second, counts);
    } else if (value.IsVector()) {
        for (const auto& item : value.GetVector())
            CollectUseCounts(item, counts);
    }
}

// The root gets four entries: Name, ID, States and Links. While the function runs, the locals
// states and list share their nodes with the entries made from them; once they die on return, each
// node has one holder, which the use-count checks rely on.
CXmlContainer SampleDevice()
{
    CXmlContainer device(kXmlDict, "Device");
    CXmlDict& dict = device.GetDict();
    dict["Name"].SetString("Porch Light");
    dict["ID"].SetLong(1234567);
    CXmlContainer states(kXmlDict, "States");
    states.GetDict()["onOffState"].SetBool(true, kXmlBoolOnOff);
    states.GetDict()["brightnessLevel"].SetLong(40);
    dict["States"] = states;
    CXmlContainer list(kXmlVector, "Links");
    list.GetVector().Append("a");
    list.GetVector().Append(7);
    dict["Links"] = list;
    return device;
}

} // namespace

TEST(XmlValue, DefaultAndTypedConstruction)
{
    const CXmlContainer plain;
    EXPECT_EQ(plain.GetType(), kXmlEmpty);
    EXPECT_EQ(plain.GetName(), CCString("Elem"));
    EXPECT_TRUE(plain.GetValue().IsEmpty());

    // Text is stored without checking that it fits the type, so "v" stays the text of an integer
    // or a bool. The other types drop the text but keep the type exactly as given, even the value
    // 5 forced in by a cast.
    struct Case
    {
        TXmlValueType type;
        const char* expectValue;
    } cases[] = {
        { kXmlString, "v" },
        { kXmlInteger, "v" },
        { kXmlReal, "v" },
        { kXmlBool, "v" },
        { kXmlEmpty, "" },
        { kXmlUnknown, "" },
        { static_cast<TXmlValueType>(5), "" },
        { kXmlDict, "" },
        { kXmlVector, "" },
    };
    for (const Case& c : cases) {
        const CXmlContainer value(c.type, "N", "v", kXmlBoolYesNo);
        EXPECT_EQ(value.GetType(), c.type);
        EXPECT_EQ(value.GetSubtype(), kXmlBoolYesNo) << "subtype is stored unchanged";
        EXPECT_EQ(value.GetValue(), CCString(c.expectValue)) << "type " << c.type;
        EXPECT_EQ(value.IsDict(), c.type == kXmlDict);
        EXPECT_EQ(value.IsVector(), c.type == kXmlVector);
    }
}

TEST(XmlValue, InvalidNamesAreRefused)
{
    // Covers an empty name, a leading digit, a leading underscore, a space, a colon and bytes
    // outside ASCII. Digits and underscores are refused for their position here: the name
    // "A1-b.c_d" at the end of the test is accepted.
    for (const char* name : { "", "1abc", "_abc", "a b", "a:b", "caf\xC3\xA9" }) {
        const CCError error = CatchError([&] { CXmlContainer(kXmlString, name, "x"); });
        EXPECT_EQ(error.GetKind(), CCString(kLowLevelBadParameterError)) << name;
        EXPECT_TRUE(error.GetMessage().StartsWith("illegal XML tag name character")) << name;
        // The braces matter: with parentheses this would declare a function named dict taking a
        // CCString, and nothing would be constructed or thrown.
        EXPECT_EQ(Kind([&] { CXmlDict dict { CCString(name) }; }), kLowLevelBadParameterError);
    }

    CXmlContainer value(kXmlString, "Good", "x");
    // Renaming reports the same kind as construction but with a different message. The check comes
    // before the name is stored, so the value still answers to "Good" afterwards.
    const CCError rename = CatchError([&] { value.SetName("bad name"); });
    EXPECT_EQ(rename.GetKind(), CCString(kLowLevelBadParameterError));
    EXPECT_TRUE(rename.GetMessage().StartsWith("illegal character in XML tag name or value"));
    EXPECT_EQ(value.GetName(), CCString("Good"));

    CXmlDict dict("Data");
    EXPECT_EQ(Kind([&] { dict["no good"]; }), kLowLevelBadParameterError);
    EXPECT_EQ(dict.GetSize(), 0u) << "a refused key leaves no entry behind";
    EXPECT_EQ(Kind([&] { CXmlContainer(dict, "9lives"); }), kLowLevelBadParameterError);

    value.SetName("A1-b.c_d");
    EXPECT_EQ(value.GetName(), CCString("A1-b.c_d"));
}

TEST(XmlValue, SettersWriteTypeSubtypeAndText)
{
    // With a digit count, halves round away from zero: 2.5 with 0 digits gives "3" and -2.5 gives
    // "-3", not the even neighbour 2. With -1 the digits follow the value instead, and a large
    // number such as 1e16 takes exponent form.
    struct Case
    {
        std::function<void(CXmlContainer&)> set;
        TXmlValueType type;
        TXmlBoolSubtype subtype;
        const char* text;
    } cases[] = {
        { [](CXmlContainer& v) { v.SetString("hello"); }, kXmlString, kXmlBoolTrueFalse, "hello" },
        { [](CXmlContainer& v) { v.SetLong(INT64_MIN); }, kXmlInteger, kXmlBoolTrueFalse,
            "-9223372036854775808" },
        { [](CXmlContainer& v) { v.SetULong(UINT64_MAX); }, kXmlInteger, kXmlBoolTrueFalse,
            "18446744073709551615" },
        { [](CXmlContainer& v) { v.SetShort(-7); }, kXmlInteger, kXmlBoolTrueFalse, "-7" },
        { [](CXmlContainer& v) { v.SetUShort(65535); }, kXmlInteger, kXmlBoolTrueFalse, "65535" },
        { [](CXmlContainer& v) { v.SetDouble(2.5, 0); }, kXmlReal, kXmlBoolTrueFalse, "3" },
        { [](CXmlContainer& v) { v.SetDouble(-2.5, 0); }, kXmlReal, kXmlBoolTrueFalse, "-3" },
        { [](CXmlContainer& v) { v.SetDouble(1, 2); }, kXmlReal, kXmlBoolTrueFalse, "1.00" },
        { [](CXmlContainer& v) { v.SetDouble(1.0 / 3, -1); }, kXmlReal, kXmlBoolTrueFalse,
            "0.3333333333333333" },
        { [](CXmlContainer& v) { v.SetDouble(1e16, -1); }, kXmlReal, kXmlBoolTrueFalse, "1e+16" },
        { [](CXmlContainer& v) { v.SetBool(true); }, kXmlBool, kXmlBoolTrueFalse, "true" },
        { [](CXmlContainer& v) { v.SetBool(false, kXmlBoolOnOff); }, kXmlBool, kXmlBoolOnOff, "off" },
        { [](CXmlContainer& v) { v.SetBool(true, kXmlBoolYesNo); }, kXmlBool, kXmlBoolYesNo, "yes" },
        { [](CXmlContainer& v) { v.SetBool(true, kXmlBoolOneZero); }, kXmlBool, kXmlBoolOneZero, "1" },
        { [](CXmlContainer& v) { v.SetBool(false, kXmlBoolCustom); }, kXmlBool, kXmlBoolCustom, "false" },
        { [](CXmlContainer& v) { v.SetLongPair(10, -20); }, kXmlString, kXmlBoolTrueFalse, "10 -20" },
        { [](CXmlContainer& v) { v.SetRgbColor(0xFF, 0x80, 0x0A); }, kXmlString, kXmlBoolTrueFalse,
            "FF 80 0A" },
    };
    // The second starting value is an on/off bool, so a setter that left the old subtype in place
    // would fail here: the string and number setters must put it back to kXmlBoolTrueFalse.
    for (const Case& c : cases) {
        // From an empty value and over an atomic value of another type.
        for (CXmlContainer value : { CXmlContainer(), CXmlContainer(kXmlBool, "Old", "on", kXmlBoolOnOff) }) {
            const CCString name = value.GetName();
            c.set(value);
            EXPECT_EQ(value.GetType(), c.type) << c.text;
            EXPECT_EQ(value.GetSubtype(), c.subtype) << c.text;
            EXPECT_EQ(value.GetValue(), CCString(c.text));
            EXPECT_EQ(value.GetName(), name) << "setters keep the element name";
        }
    }

    // Setters write over empty and atomic values only. On a dictionary, a vector or an unknown
    // type they throw before changing anything, so a stray SetString cannot drop a whole subtree;
    // a caller who wants that assigns a new container.
    CXmlContainer dict(kXmlDict, "D");
    CXmlContainer vector(kXmlVector, "V");
    CXmlContainer untyped(kXmlUnknown, "U");
    for (CXmlContainer* value : { &dict, &vector, &untyped }) {
        const TXmlValueType before = value->GetType();
        const CCError error = CatchError([&] { value->SetString("x"); });
        EXPECT_EQ(error.GetKind(), CCString(kInternalError));
        EXPECT_EQ(
            error.GetMessage(), CCString("OverrideAtomicValueType: wrong old value type (expected atomic)"));
        EXPECT_EQ(value->GetType(), before);
        EXPECT_EQ(Kind([&] { value->SetBool(true); }), kInternalError);
    }
}

TEST(XmlValue, GettersConvertLeniently)
{
    // Reading skips the leading space and stops at the first character that is not a digit, so "
    // 42abc" gives 42. IsLong judges the text more strictly and says no, so a caller who must
    // reject such input has to ask it first.
    CXmlContainer value(kXmlString, "V", " 42abc");
    EXPECT_EQ(value.GetLong(), 42);
    EXPECT_EQ(value.GetShort(), 42);
    EXPECT_FALSE(value.IsLong());

    value.SetString("yes");
    EXPECT_TRUE(value.GetBool()) << "a bool reads by its text, not by its type";
    EXPECT_TRUE(value.IsYesNo());
    value.SetBool(true, kXmlBoolYesNo);
    EXPECT_TRUE(value.GetBool());
    value.SetString("2");
    EXPECT_FALSE(value.GetBool());
    // IsBool accepts this spelling although GetBool reads it as false, so a positive IsBool does
    // not tell which value GetBool will return.
    value.SetString("tRUE");
    EXPECT_FALSE(value.GetBool());
    EXPECT_TRUE(value.IsBool());

    value.SetString("10 20");
    std::int64_t a = 0, b = 0;
    value.GetLongPair(a, b);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    // The first component lands in the lowest byte: 0x12 + (0x34 << 8) + (0x56 << 16) is 0x563412,
    // the reverse of the order in the text "12 34 56".
    value.SetRgbColor(0x12, 0x34, 0x56);
    EXPECT_EQ(value.GetRgbColor(), 0x563412u);
    EXPECT_TRUE(value.IsRgbColor());

    value.SetDouble(0.1, -1);
    EXPECT_DOUBLE_EQ(value.GetDouble(), 0.1);
    EXPECT_TRUE(value.IsDouble());

    const CXmlContainer dict(kXmlDict, "D");
    EXPECT_EQ(dict.GetLong(), 0) << "collections read as their (empty) value text";
    EXPECT_EQ(Kind([&] { dict.GetVector(); }), kLowLevelBadParameterError);
    const CCError error = CatchError([&] { CXmlContainer(kXmlString, "Name", "x").GetDict(); });
    EXPECT_EQ(error.GetKind(), CCString(kLowLevelBadParameterError));
    EXPECT_TRUE(error.GetMessage().Contains("Name")) << "the message names the element";
}

TEST(XmlValue, MissingKeysReadAsTheSharedEmptyValue)
{
    CXmlDict dict("Data");
    dict["Present"].SetString("");
    dict["Word"].SetString("maybe");

    // Get on an absent key adds nothing and returns a reference to one shared object, hence the
    // comparison by address. Indexing with [] would create the entry instead.
    const CXmlContainer& missing = dict.Get("Absent");
    EXPECT_EQ(&missing, &CXmlContainer::GetEmptyContainer());
    EXPECT_EQ(missing.GetType(), kXmlEmpty);
    EXPECT_EQ(missing.GetName(), CCString("Elem"));
    EXPECT_EQ(missing.GetLong(), 0);
    EXPECT_FALSE(missing.GetBool());
    EXPECT_EQ(Kind([&] { missing.GetDict(); }), kLowLevelBadParameterError);
    EXPECT_TRUE(dict.GetValue("Absent").IsEmpty());

    const std::uint64_t sharedCount = missing.GetUseCount();
    // The copy gets a node of its own with a count of 1, so writing to it cannot reach the shared
    // empty value. Assignment takes a different path from copy construction, which is why it is
    // tried separately below.
    CXmlContainer copy = missing;
    EXPECT_EQ(missing.GetUseCount(), sharedCount) << "copies of the shared empty value never touch its count";
    EXPECT_EQ(copy.GetUseCount(), 1u);
    copy.SetLong(5);
    CXmlContainer assigned;
    assigned = missing;
    assigned.SetString("x");
    EXPECT_EQ(CXmlContainer::GetEmptyContainer().GetType(), kXmlEmpty);
    EXPECT_TRUE(CXmlContainer::GetEmptyContainer().GetValue().IsEmpty());

    // The default stands in for an absent key alone, not for text that fails to convert: "maybe"
    // reads as false although the default is true, and the empty "Present" reads as 0 rather than
    // 9.
    EXPECT_TRUE(dict.GetBool("Absent", true));
    EXPECT_FALSE(dict.GetBool("Present", true)) << "a present empty text is false, not the default";
    EXPECT_FALSE(dict.GetBool("Word", true));
    EXPECT_EQ(dict.GetULong("Absent", 9), 9u);
    EXPECT_EQ(dict.GetULong("Present", 9), 0u);
    EXPECT_EQ(dict.GetUShort("Absent", 3), 3u);
}

TEST(XmlValue, DictionaryKeysInByteOrder)
{
    CXmlDict dict("Data");
    for (const char* key : { "b", "B", "a", "A", "ab", "Z", "aa" })
        dict[key].SetString(key);
    // Byte order puts capitals before small letters, since 'Z' is 0x5A and 'a' is 0x61, and a
    // shorter key before a longer one that begins with it: "a", "aa", "ab", "b".
    std::vector<std::string> order;
    for (const auto& entry : dict)
        order.push_back(entry.first.GetStdString());
    EXPECT_EQ(order, (std::vector<std::string> { "A", "B", "Z", "a", "aa", "ab", "b" }));
    // Look-ups find every key and nothing else, whatever byte a key starts with.
    for (const std::string& key : order)
        EXPECT_EQ(dict.Get(key.c_str()).GetValue(), key.c_str());
    // HasKey simply answers false for text that could not be a name, such as the empty string or
    // "0"; a look-up does not throw as an insertion would. "AB" and "ac" share a first byte with
    // existing keys and must still miss.
    for (const char* absent : { "", "0", "AB", "ac", "c", "\xC3\xA9", "\x7F" })
        EXPECT_FALSE(dict.HasKey(absent)) << absent;

    CXmlDict three("T");
    three["B"].SetLong(1);
    three["a"].SetLong(2);
    three["A"].SetLong(3);
    // An empty key starts the walk. Each call replaces it with the next key in byte order, and the
    // call after the last key returns false and leaves it empty, ready for another walk.
    CCString key;
    std::vector<std::string> walked;
    while (three.GetNextKey(key))
        walked.push_back(key.GetStdString());
    EXPECT_EQ(walked, (std::vector<std::string> { "A", "B", "a" }));
    EXPECT_TRUE(key.IsEmpty());
    // "Q" is not a key, and although "a" sorts after it the walk ends instead of moving on. A loop
    // that removes the current key before asking for the next one would therefore stop early.
    key = "Q";
    EXPECT_FALSE(three.GetNextKey(key));
    EXPECT_TRUE(key.IsEmpty());
}

TEST(XmlValue, KeysTooLongToShareAreKeptAsOthers)
{
    // Keys past the shared names' length are the entry's own text; copies,
    // moves (an insert in front), merges and look-ups treat them alike.
    const CCString longB(std::string(80, 'b'));
    const CCString longD(std::string(90, 'd'));
    // Keys go in from last to first, d, c, b, a, so each insert lands in front and shifts the
    // entries already there, long keys included.
    CXmlDict dict("Data");
    dict[longD].SetLong(4);
    dict["c"].SetLong(3);
    dict[longB].SetLong(2);
    dict["a"].SetLong(1);
    CXmlDict copy(dict);
    CXmlDict other("Other");
    other[longB].SetLong(20);
    other[CCString(std::string(70, 'e'))].SetLong(5);
    copy.Merge(other);
    dict.Remove("c");

    // Each entry is noted as its key's first letter and its value. "b20" shows that the merge
    // replaced the 2 under the long key, "e5" that it added a new one, and "c3" that removing "c"
    // from the source left the copy alone.
    std::vector<std::string> keys;
    CCString key;
    while (copy.GetNextKey(key))
        keys.push_back(key.GetStdString().substr(0, 1) + std::to_string(copy.Get(key).GetLong()));
    EXPECT_EQ(keys, (std::vector<std::string> { "a1", "b20", "c3", "d4", "e5" }));
    for (const auto& [entryKey, value] : copy)
        EXPECT_EQ(value.GetName(), entryKey);
    EXPECT_EQ(dict.GetSize(), 3u);
    EXPECT_EQ(dict.Get(longB).GetLong(), 2);
    EXPECT_EQ(dict.Get(longD).GetLong(), 4);
}

TEST(XmlValue, DictionaryEditing)
{
    CXmlDict dict("Data");
    CXmlContainer& fresh = dict["Level"];
    EXPECT_EQ(fresh.GetType(), kXmlEmpty);
    EXPECT_EQ(fresh.GetName(), CCString("Level")) << "a new entry is named after its key";
    dict["Level"].SetLong(7);
    EXPECT_EQ(dict.Get("Level").GetType(), kXmlInteger);

    // An assigned value keeps its own name until the entry is asked for again.
    dict["Alias"] = CXmlContainer(kXmlString, "Other", "x");
    EXPECT_EQ(dict.Get("Alias").GetName(), CCString("Other"));
    dict["Alias"];
    EXPECT_EQ(dict.Get("Alias").GetName(), CCString("Alias"));

    CXmlDict props("Props");
    props["Color"].SetString("red");
    CXmlVector ids("IdList");
    ids.Append(1);
    // Add files a collection under its own name, so this one becomes the entry "Props".
    dict.Add(props);
    dict.Add(ids);
    EXPECT_EQ(dict.Get("Props").GetType(), kXmlDict);
    EXPECT_EQ(dict.Get("Props").GetDict().GetValue("Color"), CCString("red"));
    EXPECT_EQ(dict.Get("IdList").GetVector().GetSize(), 1u);

    CXmlDict other("Other");
    other["Level"].SetLong(8);
    other["New"].SetBool(true);
    dict.Merge(other);
    EXPECT_EQ(dict.Get("Level").GetLong(), 8);
    EXPECT_TRUE(dict.Get("New").GetBool());
    EXPECT_TRUE(dict.HasKey("Alias")) << "entries the other lacks stay";
    // Level, Alias, Props and IdList make four, and the merge adds New. Level is overwritten from
    // 7 to 8 without adding an entry.
    EXPECT_EQ(dict.GetSize(), 5u);
    std::vector<std::string> keys;
    for (const auto& entry : dict)
        keys.push_back(entry.first.GetStdString());
    EXPECT_EQ(keys, (std::vector<std::string> { "Alias", "IdList", "Level", "New", "Props" }));

    // A dictionary merged into the one that holds it, replacing its own entry.
    CXmlDict inner("Inner");
    inner["Inner"].SetLong(1);
    inner["Zed"].SetLong(2);
    dict.Add(inner);
    // The merge source lives inside the entry "Inner", which the merge itself replaces with the
    // number 1. "Zed" sorts after "Inner", so the source must outlive that replacement or the
    // second entry would be read from a freed dictionary.
    dict.Merge(dict.Get("Inner").GetDict());
    EXPECT_EQ(dict.Get("Inner").GetLong(), 1);
    EXPECT_EQ(dict.Get("Zed").GetLong(), 2);
    dict.Remove("Inner");
    dict.Remove("Zed");

    dict.Remove("Alias");
    // Removing a key that is not there does nothing, so callers need not check first.
    dict.Remove("NotThere");
    EXPECT_FALSE(dict.HasKey("Alias"));
    dict.Clear();
    EXPECT_EQ(dict.GetSize(), 0u);
}

TEST(XmlValue, VectorOperations)
{
    CXmlVector vector("List");
    vector.Append("text");
    vector.Append(42);
    vector.Append(true);
    vector.Append(2.0 / 3, 2);
    CXmlDict dict("Entry");
    dict["K"].SetString("v");
    vector.Append(dict);
    vector.Append(CXmlContainer(kXmlString, "Named", "text"));

    ASSERT_EQ(vector.GetSize(), 6u);
    EXPECT_EQ(vector[0].GetType(), kXmlString);
    EXPECT_EQ(vector[0].GetName(), CCString("Item"));
    EXPECT_EQ(vector[1].GetValue(), CCString("42"));
    EXPECT_EQ(vector[2].GetValue(), CCString("true"));
    EXPECT_EQ(vector[3].GetValue(), CCString("0.67"));
    EXPECT_EQ(vector[4].GetName(), CCString("Entry"));
    EXPECT_EQ(vector[4].GetDict().GetValue("K"), CCString("v"));

    // Contains looks for a string item with the default name "Item". Type and name count as well
    // as text, so the integer 42 and the element called "Named" do not match.
    EXPECT_TRUE(vector.Contains("text"));
    EXPECT_FALSE(vector.Contains("42")) << "an integer item is not a string item";
    CXmlVector onlyNamed("L");
    onlyNamed.Append(CXmlContainer(kXmlString, "Named", "text"));
    EXPECT_FALSE(onlyNamed.Contains("text"));
    EXPECT_EQ(vector.IndexOf(42), 1);
    EXPECT_EQ(vector.IndexOf(43), -1);

    // Both bounds are tried, with 6 being one past the last item. Indexing reports a bad parameter
    // while RemoveAt reports an element not found, so code that handles these errors has to tell
    // the two apart.
    EXPECT_EQ(Kind([&] { vector[-1]; }), kLowLevelBadParameterError);
    EXPECT_EQ(Kind([&] { vector[6]; }), kLowLevelBadParameterError);
    EXPECT_EQ(Kind([&] { vector.RemoveAt(-1); }), kElementNotFoundError);
    EXPECT_EQ(Kind([&] { vector.RemoveAt(6); }), kElementNotFoundError);
    vector.RemoveAt(0);
    EXPECT_EQ(vector[0].GetValue(), CCString("42"));
    EXPECT_EQ(vector.GetSize(), 5u);

    CXmlVector split("Items");
    // Gives "a", "b", an empty item and "c": the space before b is dropped, but the gap between
    // the two commas still counts as an item.
    CCString("a, b,,c").SplitList(split, true);
    ASSERT_EQ(split.GetSize(), 4u);
    EXPECT_EQ(split[1].GetValue(), CCString("b"));
    EXPECT_TRUE(split[2].GetValue().IsEmpty());
    EXPECT_TRUE(split.Contains("c"));
}

TEST(XmlValue, Equality)
{
    const CXmlContainer a = SampleDevice();
    CXmlContainer b = SampleDevice();
    EXPECT_TRUE(a == b);
    b.GetDict()["States"].GetDict()["brightnessLevel"].SetLong(41);
    EXPECT_TRUE(a != b) << "a difference deep down counts";

    // Equality takes in name, type and subtype as well as text: each of these three pairs has the
    // same text and differs in just one of the others.
    EXPECT_NE(CXmlContainer(kXmlString, "A", "1"), CXmlContainer(kXmlString, "B", "1"));
    EXPECT_NE(CXmlContainer(kXmlString, "A", "1"), CXmlContainer(kXmlInteger, "A", "1"));
    EXPECT_NE(CXmlContainer(kXmlBool, "A", "on", kXmlBoolOnOff), CXmlContainer(kXmlBool, "A", "on"));
    EXPECT_EQ(CXmlContainer(kXmlString, "A", "1"), CXmlContainer(kXmlString, "A", "1"));

    CXmlVector first("V"), second("V");
    first.Append(1);
    first.Append(2);
    second.Append(2);
    second.Append(1);
    EXPECT_FALSE(first.IsEqual(second)) << "vectors compare in order";
}

TEST(XmlValue, CopyOnWrite)
{
    CXmlContainer a = SampleDevice();
    CXmlContainer b = a;
    EXPECT_EQ(a.GetUseCount(), 2u);
    // The casts pick the const GetDict. The non-const one would split the pair before the
    // addresses were compared.
    EXPECT_EQ(
        &static_cast<const CXmlContainer&>(a).GetDict(), &static_cast<const CXmlContainer&>(b).GetDict());

    // The usual edit: only the path from b's root to the leaf is copied.
    b.GetDict()["States"].GetDict()["brightnessLevel"].SetLong(90);
    EXPECT_EQ(a.GetUseCount(), 1u);
    EXPECT_EQ(b.GetUseCount(), 1u);
    EXPECT_EQ(a.GetDict().Get("States").GetDict().Get("brightnessLevel").GetLong(), 40);
    EXPECT_EQ(b.GetDict().Get("States").GetDict().Get("brightnessLevel").GetLong(), 90);
    // Copying b's root dictionary copied its child handles, not the nodes behind them. Name is
    // therefore held once by a's dictionary and once by b's, while States was copied because the
    // edit passed through it.
    EXPECT_EQ(a.GetDict().Get("Name").GetUseCount(), 2u) << "untouched children stay shared";
    EXPECT_EQ(a.GetDict().Get("Links").GetUseCount(), 2u);

    b.GetDict()["Extra"].SetString("x");
    EXPECT_FALSE(a.GetDict().HasKey("Extra"));

    // A reference taken before a copy reaches both handles: it points into the
    // node, and the copy shares that node.
    CXmlContainer c(kXmlDict, "C");
    // To change c alone after the copy, GetDict has to be called on c again: that call sees the
    // shared node and gives c its own.
    CXmlDict& held = c.GetDict();
    CXmlContainer d = c;
    held["Late"].SetLong(1);
    EXPECT_TRUE(d.GetDict().HasKey("Late"));

    // A copy dies without disturbing the original.
    {
        CXmlContainer temporary = a;
        temporary.GetDict().Clear();
    }
    EXPECT_EQ(a.GetDict().GetSize(), 4u);
}

TEST(XmlValue, AChildAssignedToItsOnlyHolderSurvives)
{
    // The holder's node, and with it the child handle, dies during the assignment.
    CXmlContainer c = SampleDevice();
    // The right side is a reference into the node that c is about to release. The assignment must
    // take its share of States first; releasing the old root first would free the handle it is
    // still reading.
    c = c.GetDict().Get("States");
    ASSERT_TRUE(c.IsDict());
    EXPECT_EQ(c.GetName(), CCString("States"));
    EXPECT_EQ(c.GetDict().Get("onOffState").GetSubtype(), kXmlBoolOnOff);

    c = c.GetDict().Get("onOffState");
    EXPECT_EQ(c.GetType(), kXmlBool);
    EXPECT_EQ(c.GetSubtype(), kXmlBoolOnOff);
    EXPECT_TRUE(c.GetBool());

    // The handle is copied before the temporary device dies at the end of this statement, which
    // leaves list as the only holder of the Links node.
    CXmlContainer list = SampleDevice().GetDict().Get("Links");
    list = list.GetVector()[1];
    EXPECT_EQ(list.GetType(), kXmlInteger);
    EXPECT_EQ(list.GetLong(), 7);

    // The same through the dictionary and vector nodes themselves.
    CXmlContainer device = SampleDevice();
    CXmlDict& dict = device.GetDict();
    // Here the dictionary's content is replaced in place, name included, while device keeps
    // holding it. The source belongs to one of the entries being thrown away, so it has to stay
    // alive until it has been taken over.
    dict = dict["States"].GetDict();
    EXPECT_EQ(dict.GetName(), CCString("States"));
    EXPECT_EQ(dict.Get("brightnessLevel").GetLong(), 40);
    CXmlContainer nested(kXmlVector, "Outer");
    CXmlContainer inner(kXmlVector, "Inner");
    inner.GetVector().Append("deep");
    inner.GetVector().Append("deeper");
    nested.GetVector().Append(inner);
    nested.GetVector().Append("x");
    nested.GetVector().Append("y");
    // Drops the extra handle, so that the first item of nested is the only holder of the inner
    // vector. Otherwise this handle would keep the source alive and the assignment below would
    // prove nothing.
    inner = CXmlContainer();
    CXmlVector& items = nested.GetVector();
    items = items[0].GetVector();
    ASSERT_EQ(items.GetSize(), 2u);
    EXPECT_EQ(items[1].GetValue(), CCString("deeper"));
}

TEST(XmlValue, DetachDeepLeavesNothingShared)
{
    const CXmlContainer original = SampleDevice();
    CXmlContainer handOff = original;
    // Even without force the whole tree is copied here. The root has two holders, so it is copied;
    // that copy raises each child's count to 2, so the children are copied in turn, down to the
    // leaves.
    handOff.DetachDeep(false);

    std::vector<std::uint64_t> counts;
    CollectUseCounts(handOff, counts);
    CollectUseCounts(original, counts);
    for (std::uint64_t count : counts)
        EXPECT_EQ(count, 1u);
    EXPECT_EQ(handOff, original);
    EXPECT_NE(&static_cast<const CXmlContainer&>(handOff).GetDict(), &original.GetDict());

    // A tree that shares nothing is left as it is.
    const CXmlDict* before = &static_cast<const CXmlContainer&>(handOff).GetDict();
    // These addresses are the evidence: a detach that copied unshared nodes would still compare
    // equal by content, and only a changed address would show it.
    const CXmlContainer* statesBefore = &before->Get("States");
    const CXmlDict* statesNode = &statesBefore->GetDict();
    handOff.DetachDeep(false);
    EXPECT_EQ(&static_cast<const CXmlContainer&>(handOff).GetDict(), before);
    EXPECT_EQ(&handOff.GetDict().Get("States").GetDict(), statesNode);

    // Forced, everything is copied.
    handOff.DetachDeep(true);
    EXPECT_NE(&static_cast<const CXmlContainer&>(handOff).GetDict(), before);
    EXPECT_EQ(handOff, original);
}

TEST(XmlValue, Describe)
{
    CXmlContainer data(kXmlDict, "Data");
    data.GetDict()["On"].SetBool(true, kXmlBoolOnOff);
    data.GetDict()["Count"].SetLong(3);
    // Asking for the key is enough to create the entry, which stays empty and is printed as
    // "None".
    data.GetDict()["Nothing"];
    CXmlContainer list(kXmlVector, "List");
    list.GetVector().Append("x");
    data.GetDict()["List"] = list;
    // Each level is indented by five more spaces, and entries come in key order rather than in the
    // order they were added: On was set first but is printed last.
    EXPECT_EQ(data.Describe(),
        CCString("Data : (dict)\n"
                 "     Count : 3 (integer)\n"
                 "     List : (list)\n"
                 "          Item : x (string)\n"
                 "     Nothing : None (empty)\n"
                 "     On : on (on/off bool)"));
}

// A tree put into the bin is the bin's: the caller keeps the empty value,
// whatever other handles share stays theirs and whole, and the rest is freed
// by whoever empties the bin, on its own thread.
TEST(XmlValue, TreeBinKeepsSharedPartsAndFreesTheRestElsewhere)
{
    CXmlTreeBin bin;
    int wakes = 0;
    bin.SetWake([&] { ++wakes; });

    // Built on another thread, as the connection builds a packet's tree.
    CXmlContainer tree;
    std::thread([&] {
        CXmlContainer built = SampleDevice();
        built.GetDict()["More"] = SampleDevice();
        // Swapping hands the tree over without a second handle ever holding its root. Put frees
        // the caller's root through the bin only if nobody else shares it, so a leftover share
        // would change what is tested.
        tree.Swap(built);
    }).join();
    // The forced deep copy shares nothing with tree, so it can serve as the reference after the
    // tree is gone without adding to the use counts checked below.
    const CXmlContainer expected = [&] {
        CXmlContainer copy = tree;
        copy.DetachDeep(true);
        return copy;
    }();

    // A handler kept a share of two parts, one of them inside the other.
    const CXmlContainer keptStates = tree.GetDict().Get("States");
    const CXmlContainer keptInner = tree.GetDict().Get("More").GetDict().Get("Links");
    const CXmlContainer keptOuter = tree.GetDict().Get("More");

    // Put lets go of shared parts at once, before Empty runs: States and More drop from two
    // holders to one here. It does not look inside a shared part, so More stays whole and its
    // Links keeps two holders, the More node and keptInner.
    bin.Put(tree);
    EXPECT_EQ(tree.GetType(), kXmlEmpty);
    EXPECT_EQ(tree.GetName(), CCString("Elem"));
    EXPECT_FALSE(bin.IsEmpty());
    EXPECT_EQ(wakes, 1);
    // Each kept part is now held by its handle alone.
    EXPECT_EQ(keptStates.GetUseCount(), 1u);
    EXPECT_EQ(keptOuter.GetUseCount(), 1u);
    EXPECT_EQ(keptInner.GetUseCount(), 2u); // and by keptOuter's node

    CXmlContainer second = SampleDevice();
    bin.Put(second);
    EXPECT_EQ(wakes, 1) << "a bin that holds something is not woken again";

    // The join makes sure the freeing has finished before the kept parts are compared, so damage
    // done to them on the other thread would show up below.
    std::thread([&] { bin.Empty(); }).join();
    EXPECT_TRUE(bin.IsEmpty());
    EXPECT_EQ(keptStates, expected.GetDict().Get("States"));
    EXPECT_EQ(keptOuter, expected.GetDict().Get("More"));
    EXPECT_EQ(keptInner, expected.GetDict().Get("More").GetDict().Get("Links"));

    // A root that another handle shares is only let go of: nothing waits.
    CXmlContainer shared = SampleDevice();
    const CXmlContainer other = shared;
    bin.Put(shared);
    EXPECT_TRUE(bin.IsEmpty());
    EXPECT_EQ(other.GetUseCount(), 1u);
    EXPECT_EQ(other, SampleDevice());

    // Without a wake nothing is called; what is left goes with the bin.
    bin.SetWake(nullptr);
    CXmlContainer last = SampleDevice();
    bin.Put(last);
    // The count still being 1 also covers the shared root above: letting go of it left the bin
    // empty and raised no wake.
    EXPECT_EQ(wakes, 1);
}
