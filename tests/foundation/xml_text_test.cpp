/*
 * Checks that the XML writer and reader agree with each other: trees built in code are written to
 * text and compared byte for byte, and text is read into trees and compared value by value. Small
 * helpers in the first unnamed namespace do the repeated work of writing compact or pretty text,
 * reading text, catching the expected error and building deeply nested input. Failures are checked
 * twice, through the thrown CCError and through the log lines that a recording sink collects while
 * a StLogSinkOverride is in scope. The second unnamed namespace holds two hand-written IXmlElem
 * classes that show the callbacks a reader makes on objects other than the generic containers.
 * Tests share no state, so each one builds its own trees, streams and sinks.
 */
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/MemoryStream.h"
#include "foundation/Xml.h"
#include "foundation/XmlText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the text of each logged line in arrival order, so a test can check the number of lines as
// well as their wording. The line type is dropped, which means tests built on this sink cannot
// tell one kind of log line from another.
class CRecordingSink : public ILogSink
{
public:
    void Write(int type, const CCString& line) override { lines.push_back(line.GetStdString()); }
    // Joins the lines with line feeds, for failure messages and for searching the whole log at
    // once, as the test for the password value does.
    std::string All() const
    {
        std::string all;
        for (const auto& line : lines)
            all += line + "\n";
        return all;
    }
    std::vector<std::string> lines;
};

// Runs the action and hands back the CCError it threw, so the caller can check kind and message.
// If nothing is thrown, a non-fatal failure is recorded and an empty error is returned, which lets
// the caller's remaining checks run. An exception of another type is not caught here and ends the
// test through the test framework.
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

std::string Compact(const CXmlContainer& value)
{
    return CXmlWriter::ToText(value).GetStdString();
}

std::string Pretty(const CXmlContainer& value, bool declaration = false)
{
    return CXmlWriter::ToText(value, true, declaration).GetStdString();
}

// Passes pointer and length instead of relying on a terminator, so empty text is handed over as
// zero bytes and still has to produce a parse error.
CXmlContainer Read(const std::string& text)
{
    return CXmlReader::ReadContainer(text.data(), text.size());
}

// Reads the text expecting a failure; returns the error and the log lines.
CCError ReadFailure(const std::string& text, CRecordingSink* sink = nullptr)
{
    CRecordingSink local;
    // The override is declared after the local sink, so it is destroyed first and the log does not
    // point at a dead sink. A sink passed in by the caller must outlive this call.
    StLogSinkOverride capture(sink ? sink : &local);
    return CatchError([&] { Read(text); });
}

// Builds the tree from the inside out: each round wraps what exists so far in one more dictionary.
// The root counts as a level, so 3 runs the loop twice and gives L holding L holding L. One level
// is the least it can return, even for 0.
CXmlContainer NestedDicts(int levels)
{
    CXmlContainer inner(kXmlDict, "L");
    for (int i = 1; i < levels; ++i) {
        CXmlContainer outer(kXmlDict, "L");
        outer.GetDict()["L"] = inner;
        inner = outer;
    }
    return inner;
}

// Reads into a receiver supplied by the caller, where Read() gets a container back. The receiver
// stays the caller's property and stands above the document element: it is asked for a child when
// that element starts.
void ReadInto(const std::string& text, IXmlElem* root)
{
    CXmlReader(text.data(), text.size()).Read(root);
}

// Spells the same nesting as NestedDicts() in the bytes the compact writer produces, so the two
// can be compared directly. Two levels give two start tags followed by two end tags. Being built
// by plain loops, it can go far beyond the depth at which a tree could be written.
std::string NestedText(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<L type=\"dict\">";
    for (int i = 0; i < levels; ++i)
        text += "</L>";
    return text;
}

} // namespace

// Entries are added as Type, Target, Name, Data, IdList, Nothing but expected in key order, Data
// first and Type last, because the dictionary sorts by key. The vector is the contrast: its items
// keep the order in which they were appended.
TEST(XmlWriter, CompactPacketText)
{
    CXmlContainer packet(kXmlDict, "Packet");
    CXmlDict& dict = packet.GetDict();
    dict["Type"].SetLong(2);
    dict["Target"].SetString("Server");
    dict["Name"].SetString("TurnOn");
    CXmlContainer data(kXmlDict, "Data");
    data.GetDict()["ID"].SetULong(1234567);
    data.GetDict()["SuppressLogging"].SetBool(true);
    data.GetDict()["Delay"].SetDouble(1.5, -1);
    dict["Data"] = data;
    CXmlContainer ids(kXmlVector, "IdList");
    ids.GetVector().Append(1);
    ids.GetVector().Append(22);
    dict["IdList"] = ids;
    // Merely indexing the dictionary creates the entry, and without a value set it has the empty
    // type. That is where the Nothing element in the expected text comes from.
    dict["Nothing"];

    const std::string expected
        = "<Packet type=\"dict\">"
          "<Data type=\"dict\">"
          "<Delay type=\"real\">1.5</Delay>"
          "<ID type=\"integer\">1234567</ID>"
          "<SuppressLogging type=\"bool\">true</SuppressLogging>"
          "</Data>"
          "<IdList type=\"vector\"><Item type=\"integer\">1</Item><Item type=\"integer\">22</Item>"
          "</IdList>"
          "<Name type=\"string\">TurnOn</Name>"
          "<Nothing type=\"empty\"></Nothing>"
          "<Target type=\"string\">Server</Target>"
          "<Type type=\"integer\">2</Type>"
          "</Packet>";
    EXPECT_EQ(Compact(packet), expected);
    EXPECT_EQ(Read(expected), packet);

    // The same through a memory stream, as the connection writes packets.
    CMemoryStream stream(65536, 32768);
    {
        CXmlWriter writer(stream, false, false);
        writer.Write(packet);
        // Checked while the writer is still alive, so bytes that only came out in its destructor
        // would not count.
        EXPECT_EQ(stream.GetSize(), expected.size()) << "each write reaches the stream when it returns";
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize()), expected);
}

TEST(XmlWriter, PrettySettingsFile)
{
    CXmlContainer data(kXmlDict, "Data");
    data.GetDict()["Enabled"].SetBool(true, kXmlBoolYesNo);
    CXmlContainer names(kXmlVector, "Names");
    names.GetVector().Append("Porch & Yard");
    data.GetDict()["Names"] = names;
    CXmlContainer empty(kXmlDict, "Empty");
    data.GetDict()["Empty"] = empty;

    // An empty dictionary still gets its end tag on a line of its own, while an atomic value stays
    // on one line with its tags. The second point matters for reading back: indentation placed
    // inside an atomic element would become part of its value.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<Data type=\"dict\">\n"
                                 "\t<Empty type=\"dict\">\n"
                                 "\t</Empty>\n"
                                 "\t<Enabled type=\"bool\" subtype=\"yesNo\">yes</Enabled>\n"
                                 "\t<Names type=\"vector\">\n"
                                 "\t\t<Item type=\"string\">Porch &amp; Yard</Item>\n"
                                 "\t</Names>\n"
                                 "</Data>\n";
    EXPECT_EQ(Pretty(data, true), expected);
    EXPECT_EQ(Read(expected), data) << "layout white space between elements is not part of any value";
    // The start tag is 18 characters long and the line feed makes 19, so this shows that without
    // the declaration the text begins directly with the element. The 39 below is the declaration's
    // 38 characters plus the opening bracket of the root element.
    EXPECT_EQ(Pretty(data).substr(0, 19), "<Data type=\"dict\">\n");
    EXPECT_EQ(CXmlWriter::ToText(data, false, true).GetStdString().substr(0, 39),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><")
        << "compact: no line feed after the declaration";
}

TEST(XmlWriter, PrettyIndentStopsAt52Tabs)
{
    // With 61 levels the innermost element would need 60 tabs, well past the limit of 52. The
    // first search finds a line with exactly 52 tabs, the second shows that no tag is indented by
    // 53. Reading back proves that the capped layout loses no nesting.
    const CXmlContainer root = NestedDicts(61);
    const std::string text = Pretty(root);
    const std::string tabs52(52, '\t');
    EXPECT_NE(text.find("\n" + tabs52 + "<L type=\"dict\">\n"), std::string::npos);
    EXPECT_EQ(text.find("\n" + tabs52 + "\t<"), std::string::npos);
    EXPECT_EQ(Read(text), root);
}

TEST(XmlWriter, Escaping)
{
    // TAB, LF and CR are written as references because a parser turns a literal CR into LF, which
    // would change the value on the way back. The two bytes of the UTF-8 character at the end pass
    // through as they are, so escaping must work on the five markup characters and controls and
    // leave bytes above 7F alone.
    CXmlContainer value(kXmlString, "S", "a\"b&c'd<e>f\tg\nh\ri\xC3\xA9");
    const std::string text = Compact(value);
    EXPECT_EQ(text, "<S type=\"string\">a&quot;b&amp;c&apos;d&lt;e&gt;f&#x09;g&#x0A;h&#x0D;i\xC3\xA9</S>");
    EXPECT_EQ(Read(text), value) << "TAB, LF and CR survive as character references";

    // Raw text goes out unescaped, and a line feed only when pretty.
    CMemoryStream stream(64, 64);
    CXmlWriter writer(stream, true, false);
    // Second argument true asks for the line feed, third argument false turns escaping off. The
    // empty text in the next call still yields its line feed, which is why the result ends in two.
    writer.WriteText("<raw & line>", true, false);
    writer.WriteText("", true);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize()), "<raw & line>\n\n");
}

TEST(XmlWriter, DroppedBytesLogOnlyTheByteAndElement)
{
    CXmlContainer packet(kXmlDict, "Packet");
    // The letters after the two hex escapes matter: p and w are not hex digits, so each escape
    // ends where intended. A digit or a letter from a to f there would be swallowed into the
    // escape and change the byte under test.
    packet.GetDict()["Password"].SetString(CCString("s3cret\x01pass\x7Fword"));
    packet.GetDict()["User"].SetString("admin-name");

    CRecordingSink sink;
    std::string text;
    {
        StLogSinkOverride capture(&sink);
        CMemoryStream stream(65536, 32768);
        CXmlWriter writer(stream, false, false);
        writer.Write(packet);
        // Copied out here because the stream goes away at the end of this block, together with the
        // log override.
        text.assign(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    EXPECT_EQ(text,
        "<Packet type=\"dict\"><Password type=\"string\">s3cretpassword</Password>"
        "<User type=\"string\">admin-name</User></Packet>");
    ASSERT_EQ(sink.lines.size(), 2u) << sink.All();
    EXPECT_EQ(sink.lines[0], "XML writer: dropped invalid character 01 in element Password");
    EXPECT_EQ(sink.lines[1], "XML writer: dropped invalid character 7F in element Password");
    EXPECT_EQ(sink.All().find("s3cret"), std::string::npos) << "the secret never reaches the log";

    // A long run of bad bytes does not flood the log.
    CRecordingSink many;
    {
        StLogSinkOverride capture(&many);
        // All 100 bytes are invalid and the result is not needed, only the log. Nine lines are
        // expected: eight before the last one, which gives the total of 100. A change to the
        // number of single reports must change the 9 as well.
        Compact(CXmlContainer(kXmlString, "Blob", CCString(std::string(100, '\x02'))));
    }
    EXPECT_EQ(many.lines.size(), 9u);
    EXPECT_EQ(many.lines.back(), "XML writer: dropped 100 invalid characters in element Blob");
}

TEST(XmlWriter, TypesAndSubtypesOnTheTag)
{
    // Pairs a value with the exact tag it must produce. The true/false subtype is the default and
    // is left out of the tag. A subtype value without a word, such as 9, is written as an empty
    // attribute, and so is a bool subtype set on a string. A value of empty type loses its text.
    struct Case
    {
        CXmlContainer value;
        const char* text;
    } cases[] = {
        { CXmlContainer(kXmlBool, "B", "true"), "<B type=\"bool\">true</B>" },
        { CXmlContainer(kXmlBool, "B", "on", kXmlBoolOnOff), "<B type=\"bool\" subtype=\"onOff\">on</B>" },
        { CXmlContainer(kXmlBool, "B", "yes", kXmlBoolYesNo), "<B type=\"bool\" subtype=\"yesNo\">yes</B>" },
        { CXmlContainer(kXmlBool, "B", "1", kXmlBoolOneZero), "<B type=\"bool\" subtype=\"oneZero\">1</B>" },
        { CXmlContainer(kXmlBool, "B", "true", kXmlBoolCustom),
            "<B type=\"bool\" subtype=\"custom\">true</B>" },
        { CXmlContainer(kXmlBool, "B", "true", static_cast<TXmlBoolSubtype>(9)),
            "<B type=\"bool\" subtype=\"\">true</B>" },
        { CXmlContainer(kXmlString, "S", "x", kXmlBoolOnOff), "<S type=\"string\" subtype=\"\">x</S>" },
        { CXmlContainer(kXmlEmpty, "E", "ignored"), "<E type=\"empty\"></E>" },
        { CXmlContainer(kXmlReal, "R", "0.1"), "<R type=\"real\">0.1</R>" },
        { CXmlContainer(kXmlVector, "V"), "<V type=\"vector\"></V>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compact(c.value), c.text);

    // A node written as empty writes no content, whatever text it holds.
    const _CXmlBase node("E", "text");
    CMemoryStream stream(64, 64);
    // The temporary writer lives until the end of this full expression, so it is valid throughout
    // the call. The type passed as argument decides the output here, since the node itself holds
    // text.
    node.StreamToXml(*std::make_unique<CXmlWriter>(stream, false), kXmlEmpty, kXmlBoolTrueFalse);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize()),
        "<E type=\"empty\"></E>");
}

TEST(XmlWriter, UnwritableValuesThrow)
{
    CXmlContainer untyped(kXmlUnknown, "U");
    CXmlContainer odd(static_cast<TXmlValueType>(4), "Odd");
    // Both values are refused with the same message: the unknown type and a number cast to the
    // enumeration take the same path once no collection or atomic type matches.
    for (const CXmlContainer* value : { &untyped, &odd }) {
        const CCError error = CatchError([&] { Compact(*value); });
        EXPECT_EQ(error.GetKind(), CCString(kInternalError));
        EXPECT_EQ(error.GetMessage(), CCString("StreamToXml: wrong value type (expected atomic)"));
    }

    // The bytes before the failure stay in the stream.
    CXmlContainer data(kXmlDict, "Data");
    // The keys fix the order of events: A sorts before B, so A is written in full before B throws.
    // The stream is then left with an open Data element and no end tag, and a caller that catches
    // the error must not treat those bytes as a document.
    data.GetDict()["A"].SetString("first");
    data.GetDict()["B"] = untyped;
    CMemoryStream stream(1024, 1024);
    CXmlWriter writer(stream, false, false);
    EXPECT_EQ(CatchError([&] { writer.Write(data); }).GetKind(), CCString(kInternalError));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize()),
        "<Data type=\"dict\"><A type=\"string\">first</A>");
    EXPECT_EQ(writer.GetDepth(), 0) << "the depth is restored when a child throws";
}

TEST(XmlWriter, NestingLimit)
{
    // The limit is inclusive: a tree of exactly kXmlMaxDepth levels, root included, can be written
    // and read back, and one level more is refused. Writer and reader must share this limit, or
    // one could produce text the other rejects.
    const CXmlContainer deepest = NestedDicts(kXmlMaxDepth);
    EXPECT_EQ(Read(Compact(deepest)), deepest);

    const CXmlContainer tooDeep = NestedDicts(kXmlMaxDepth + 1);
    const CCError error = CatchError([&] { Compact(tooDeep); });
    EXPECT_EQ(error.GetKind(), CCString(kLowLevelBadParameterError));
    EXPECT_EQ(error.GetMessage(), CCString("XML tree nested deeper than 256 levels"));
}

TEST(XmlReader, ReadsValuesOfEveryType)
{
    // Each child covers one rule. Q carries a bool subtype on an integer, which is ignored on
    // reading. E has text that its empty type discards. Split delivers one value in several
    // pieces, with an entity, a comment, a CDATA section and a character reference between them,
    // so text must be appended and not assigned.
    const CXmlContainer data
        = Read("<?xml version=\"1.0\"?>\n<!-- settings -->\n"
               "<Data type=\"dict\">\n"
               "  <S type=\"string\"> two  words </S>\n"
               "  <I type=\"integer\">-12</I>\n"
               "  <R type=\"real\">2.25</R>\n"
               "  <B type=\"bool\" subtype=\"onOff\">on</B>\n"
               "  <Q type=\"integer\" subtype=\"onOff\">1</Q>\n"
               "  <E type=\"empty\">ignored text</E>\n"
               "  <Split type=\"string\">a&amp;b<!-- c -->c<![CDATA[<d>]]>&#x41;</Split>\n"
               "  <V type=\"vector\"><Item type=\"string\">x</Item><Other type=\"integer\">5</Other></V>\n"
               "</Data>");
    EXPECT_EQ(data.GetName(), CCString("Data"));
    const CXmlDict& dict = data.GetDict();
    EXPECT_EQ(dict.GetValue("S"), CCString(" two  words ")) << "white space inside a value is kept";
    EXPECT_EQ(dict.Get("I").GetLong(), -12);
    EXPECT_EQ(dict.Get("I").GetType(), kXmlInteger);
    EXPECT_DOUBLE_EQ(dict.Get("R").GetDouble(), 2.25);
    EXPECT_EQ(dict.Get("B").GetSubtype(), kXmlBoolOnOff);
    EXPECT_TRUE(dict.Get("B").GetBool());
    EXPECT_EQ(dict.Get("Q").GetSubtype(), kXmlBoolTrueFalse) << "subtypes belong to bools only";
    EXPECT_EQ(dict.Get("E").GetType(), kXmlEmpty);
    EXPECT_TRUE(dict.GetValue("E").IsEmpty());
    EXPECT_EQ(dict.GetValue("Split"), CCString("a&bc<d>A")) << "pieces of one text are appended";
    const CXmlVector& vector = dict.Get("V").GetVector();
    ASSERT_EQ(vector.GetSize(), 2u);
    // A vector item keeps the element name it was read with, even when that is not Item.
    EXPECT_EQ(vector[1].GetName(), CCString("Other"));
    EXPECT_EQ(vector[1].GetLong(), 5);
    EXPECT_TRUE(dict.GetValue().IsEmpty()) << "text between elements is ignored";
}

TEST(XmlReader, DuplicatesNestingAndUntypedElements)
{
    // Inner sits inside the string S, which cannot hold children, so it becomes an entry of D, the
    // nearest dictionary. The text after it still belongs to S, giving x plus y. The untyped U
    // behaves alike for its child Kept but drops its own text.
    const CXmlContainer data = Read("<D type=\"dict\">"
                                    "<A type=\"string\">first</A><A type=\"string\">second</A>"
                                    "<V type=\"vector\"><A type=\"string\">1</A><A type=\"string\">2</A></V>"
                                    "<S type=\"string\">x<Inner type=\"integer\">5</Inner>y</S>"
                                    "<U>lost<Kept type=\"string\">k</Kept></U>"
                                    "</D>");
    const CXmlDict& dict = data.GetDict();
    EXPECT_EQ(dict.GetValue("A"), CCString("second")) << "the last duplicate wins in a dictionary";
    EXPECT_EQ(dict.Get("V").GetVector().GetSize(), 2u) << "a vector keeps every item";
    EXPECT_EQ(dict.GetValue("S"), CCString("xy"));
    EXPECT_EQ(dict.Get("Inner").GetLong(), 5)
        << "elements inside an atomic one go to the enclosing dictionary";
    EXPECT_EQ(dict.Get("U").GetType(), kXmlUnknown);
    EXPECT_TRUE(dict.GetValue("U").IsEmpty());
    EXPECT_EQ(dict.GetValue("Kept"), CCString("k"));

    // An untyped value cannot be written back.
    EXPECT_EQ(CatchError([&] { Compact(data); }).GetKind(), CCString(kInternalError));

    // Text after an element nested inside an atomic one stays with the atomic
    // value, or is dropped when its value was replaced; it never lands in a
    // collection's own text, which would not read back.
    const CXmlContainer list
        = Read("<V type=\"vector\"><Item type=\"string\">a<W type=\"vector\"></W>b</Item></V>");
    // W is opened inside Item but lands in the vector as a second entry, growing it while Item is
    // still being read. The b that follows must still reach entry 0, so the reader cannot simply
    // append to the newest entry.
    ASSERT_EQ(list.GetVector().GetSize(), 2u);
    EXPECT_EQ(list.GetVector()[0].GetValue(), CCString("ab"));
    EXPECT_TRUE(list.GetVector()[1].GetValue().IsEmpty());
    EXPECT_EQ(Read(Compact(list)), list);
    // The inner A has the same key as the string being read and replaces it in D. The y that
    // follows has lost its target: adding it to the new dictionary A would give a collection text
    // of its own.
    const CXmlContainer replaced
        = Read("<D type=\"dict\"><A type=\"string\">x<A type=\"dict\"></A>y</A></D>");
    EXPECT_EQ(replaced.GetDict().Get("A").GetType(), kXmlDict);
    EXPECT_TRUE(replaced.GetDict().Get("A").GetValue().IsEmpty());
    EXPECT_EQ(Read(Compact(replaced)), replaced);
}

// Children in any order read as the dictionary they spell: in key order, the
// last of equal keys kept, found by every look-up, written back sorted.
TEST(XmlReader, ChildrenOutOfKeyOrder)
{
    struct SCase
    {
        std::vector<std::pair<std::string, std::string>> children;
        std::string expected; // key=value in key order
    };
    // The cases cover repeats next to each other, plain disorder, a repeat with another key in
    // between, and a repeat of the first key after disorder. In the last one, A is set to 2, 3 and
    // then 5, and B to 1 and then 4, so the result is A=5 B=4. Sorting must keep equal keys in
    // document order, or the wrong one would count as last.
    const SCase cases[] = {
        { { { "A", "1" }, { "A", "2" }, { "B", "3" } }, "A=2 B=3" },
        { { { "C", "1" }, { "A", "2" }, { "B", "3" } }, "A=2 B=3 C=1" },
        { { { "B", "1" }, { "A", "2" }, { "B", "3" } }, "A=2 B=3" },
        { { { "A", "1" }, { "C", "2" }, { "B", "3" }, { "A", "4" } }, "A=4 B=3 C=2" },
        { { { "B", "1" }, { "A", "2" }, { "A", "3" }, { "B", "4" }, { "A", "5" } }, "A=5 B=4" },
    };
    for (const SCase& c : cases) {
        std::string text = "<D type=\"dict\">";
        for (const auto& [key, value] : c.children)
            text += "<" + key + " type=\"string\">" + value + "</" + key + ">";
        text += "</D>";
        SCOPED_TRACE(text);
        const CXmlContainer data = Read(text);
        const CXmlDict& dict = data.GetDict();
        std::string seen;
        for (const auto& [key, value] : dict) {
            seen += (seen.empty() ? "" : " ") + key.GetStdString() + "=" + value.GetValue().GetStdString();
            // Looks up the key just met in the iteration, so ordered walking and searching must
            // agree on the same entry.
            EXPECT_EQ(dict.Get(key).GetValue(), value.GetValue());
            EXPECT_EQ(value.GetName(), key);
        }
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(Read(Compact(data)), data);
    }

    // A large dictionary sent backwards, with a repeated key, reads whole.
    constexpr int kCount = 50000;
    std::string text = "<D type=\"dict\">";
    // Counting down puts nearly all keys out of order. The extra K7 at the very end repeats a key
    // from far back, so it must replace that entry: the size stays at 50000 and the value becomes
    // -7.
    for (int i = kCount; i > 0; --i) {
        const std::string n = std::to_string(i);
        text += "<K" + n + " type=\"integer\">" + n + "</K" + n + ">";
    }
    text += "<K7 type=\"integer\">-7</K7></D>";
    const CXmlContainer data = Read(text);
    const CXmlDict& dict = data.GetDict();
    ASSERT_EQ(dict.GetSize(), static_cast<std::size_t>(kCount));
    // Keys compare as text, so K10 comes before K2. Equal neighbours would pass this check, and it
    // is the size checked above that shows the repeated key was merged.
    EXPECT_TRUE(std::is_sorted(dict.begin(), dict.end(),
        [](const CXmlDictEntry& a, const CXmlDictEntry& b) { return a.first < b.first; }));
    EXPECT_EQ(dict.Get("K1").GetLong(), 1);
    EXPECT_EQ(dict.Get("K7").GetLong(), -7);
    EXPECT_EQ(dict.Get("K50000").GetLong(), 50000);
}

// Dictionary items of a list start with room for as many entries as the item
// before; items larger, smaller and empty after a large one read whole.
TEST(XmlReader, ListItemsOfDifferentSizes)
{
    CXmlContainer list(kXmlVector, "List");
    // The sizes place equal, shrinking, empty, slightly larger and much larger items after one
    // another, so a wrong guess of the room needed is tried in both directions. Item 6 is the one
    // with 1200 entries, hence K1199 as its last key below.
    for (int size : { 40, 40, 3, 0, 41, 1, 1200, 2 }) {
        CXmlDict item(CCString("Item"));
        for (int i = 0; i < size; ++i)
            item[CCString("K") + CCString(static_cast<long long>(i))].SetLong(i);
        list.GetVector().Append(item);
    }
    const CXmlContainer read = Read(Compact(list));
    EXPECT_EQ(read, list);
    ASSERT_EQ(read.GetVector().GetSize(), 8u);
    EXPECT_EQ(read.GetVector()[6].GetDict().Get("K1199").GetLong(), 1199);
}

// While the reader still fills a dictionary, children that came out of order
// are found, and a change through the dictionary puts them in place first.
TEST(XmlReader, DictionaryBeingReadAnswersLookUps)
{
    CXmlDict dict(CCString("D"));
    const CXmlAttributeMap none;
    for (const char* key : { "B", "C", "A", "B" }) {
        // Plays the reader's part by hand: start a child, then add its text in two pieces. Nothing
        // signals that reading is over, so the look-ups after the loop meet the entries as they
        // arrived, in the order B, C, A, B. The second B must start afresh, giving B! and not
        // B!B!.
        dict.StartChildElement(CCString(key), kXmlString, kXmlBoolTrueFalse, none);
        dict.AppendElementText(CCString(key), key, 1);
        dict.AppendElementText(CCString(key), "!", 1);
    }
    EXPECT_EQ(dict.GetValue("A"), CCString("A!"));
    EXPECT_EQ(dict.GetValue("B"), CCString("B!")) << "the later B";
    EXPECT_EQ(dict.GetValue("C"), CCString("C!"));
    EXPECT_FALSE(dict.HasKey("D"));

    // Indexing for writing is a change, so the entries have to be sorted and the older B removed
    // before D is added. The walk below then sees four keys in order.
    dict["D"].SetLong(4);
    std::vector<std::string> keys;
    for (const auto& entry : dict)
        keys.push_back(entry.first.GetStdString());
    EXPECT_EQ(keys, (std::vector<std::string> { "A", "B", "C", "D" }));
    EXPECT_EQ(dict.GetValue("B"), CCString("B!"));
}

// Element names of every length in turn, deeper and shallower, and more
// distinct names than are ever shared between nodes: each keeps its own name,
// reads back whole and writes back byte for byte.
TEST(XmlReader, EveryElementKeepsItsOwnName)
{
    std::string text = "<Data type=\"dict\">";
    for (int i = 0; i < 6000; ++i) {
        // Every third name gets a long stem and every seventh a tail of 70 characters, so long and
        // short names alternate. With the _In child of each element this makes 12000 distinct
        // names, besides Data.
        const std::string name = (i % 3 == 0 ? "AVeryLongElementNameThatNeedsItsOwnStorage" : "N")
            + std::to_string(i) + (i % 7 == 0 ? std::string(70, 'x') : std::string());
        text += "<" + name + " type=\"dict\"><" + name + "_In type=\"string\">" + std::to_string(i) + "</"
            + name + "_In></" + name + ">";
    }
    text += "</Data>";
    const CXmlContainer data = Read(text);
    ASSERT_EQ(data.GetDict().GetSize(), 6000u);
    for (const auto& [key, value] : data.GetDict()) {
        ASSERT_EQ(value.GetName(), key);
        const CXmlContainer& inner = value.GetDict().Get(key + CCString("_In"));
        ASSERT_EQ(inner.GetName(), key + CCString("_In"));
    }
    // Written in key order, so the same bytes in another order.
    const std::string written = Compact(data);
    // Sorting only moves whole elements, so the length must match the input even though the bytes
    // differ. After one round the text is sorted already, and writing it again must give identical
    // bytes.
    EXPECT_EQ(written.size(), text.size());
    EXPECT_EQ(Compact(Read(written)), written);
    CXmlContainer copy = data;
    // Once detached, a rename in the copy must not show in the original, although both came from
    // one tree. Only the name held by the value changes: the entry is still found under its key
    // N1.
    copy.DetachDeep(true);
    EXPECT_EQ(copy, data);
    copy.GetDict()["N1"].SetName("Renamed");
    EXPECT_EQ(copy.GetDict().Get("N1").GetName(), CCString("Renamed"));
    EXPECT_EQ(data.GetDict().Get("N1").GetName(), CCString("N1"));
}

TEST(XmlReader, UnknownTypeWordsReadAsUntyped)
{
    // A newer server's type word must not cost the rest of the document.
    for (const char* word : { "Dict", "", "date", "bool " }) {
        SCOPED_TRACE(word);
        const CXmlContainer data
            = Read(std::string("<D type=\"dict\"><A type=\"integer\">1</A><X type=\"") + word
                + "\" subtype=\"onOff\">text<Inner type=\"string\">i</Inner></X><Z type=\"bool\">on</Z></D>");
        const CXmlDict& dict = data.GetDict();
        EXPECT_EQ(dict.Get("X").GetType(), kXmlUnknown);
        EXPECT_EQ(dict.Get("X").GetSubtype(), kXmlBoolTrueFalse);
        EXPECT_TRUE(dict.GetValue("X").IsEmpty());
        EXPECT_EQ(dict.GetValue("Inner"), CCString("i"));
        EXPECT_EQ(dict.Get("A").GetLong(), 1);
        EXPECT_TRUE(dict.Get("Z").GetBool());

        // Reading tolerates the unknown type but writing does not, so a document like this cannot
        // be passed on by writing it back whole.
        const CCError error = CatchError([&] { Compact(data); });
        EXPECT_EQ(error.GetKind(), CCString(kInternalError));
        EXPECT_EQ(error.GetMessage(), CCString("StreamToXml: wrong value type (expected atomic)"));
    }
}

TEST(XmlReader, EncodingDeclarationIsHonoured)
{
    const CXmlContainer value
        = Read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><S type=\"string\">caf\xE9</S>");
    EXPECT_EQ(value.GetValue(), CCString("caf\xC3\xA9"));
}

TEST(XmlReader, BadInputFailsWithPosition)
{
    // Gives a label for failure output, the text to read and a part of the message that must
    // appear. The two document type cases fail at the declaration itself, so the entity used later
    // in the text plays no role. The case without a declaration gets the parser's own complaint
    // about the undefined entity. Errors thrown while an element is being created are reported as
    // instantiation errors.
    struct Case
    {
        const char* what;
        std::string text;
        const char* messagePart;
    } cases[] = {
        { "empty text", "", "no element found" },
        { "mismatched tag", "<A type=\"dict\">\n<B type=\"string\">x</A></B>", "mismatched tag" },
        { "truncated UTF-8", "<S type=\"string\">caf\xC3</S>", "not well-formed" },
        { "invalid UTF-8", "<S type=\"string\">\xFF\xFE</S>", "not well-formed" },
        { "text after the end", "<S type=\"string\">x</S><T/>", "junk after document element" },
        { "unclosed", "<D type=\"dict\"><S type=\"string\">x</S>", "no element found" },
        { "control character", "<S type=\"string\">a&#x01;b</S>", "reference to invalid character number" },
        { "bad element name", "<D type=\"dict\"><_abc type=\"string\">x</_abc></D>",
            "instantiation error 4: LowLevelBadParameterError" },
        { "namespaced name", "<D type=\"dict\"><a:b type=\"string\">x</a:b></D>", "instantiation error 4" },
        { "document type", "<!DOCTYPE D [<!ENTITY e \"boom\">]><D type=\"dict\"></D>",
            "document type declarations are not allowed" },
        { "external entity", "<!DOCTYPE D SYSTEM \"file:///etc/passwd\"><D type=\"dict\">&e;</D>",
            "document type declarations are not allowed" },
        { "undefined entity", "<S type=\"string\">&e;</S>", "undefined entity" },
    };
    for (const Case& c : cases) {
        CRecordingSink sink;
        const CCError error = ReadFailure(c.text, &sink);
        EXPECT_EQ(error.GetKind(), CCString(kFileParseError)) << c.what;
        EXPECT_FALSE(error.ShouldLog()) << c.what << ": logged where it happened, not again";
        EXPECT_TRUE(error.GetMessage().Contains(c.messagePart)) << c.what << ": " << error.GetMessage();
        EXPECT_TRUE(error.GetMessage().Contains(" of line number ")) << c.what << ": " << error.GetMessage();
        // Exactly two lines are expected, first the reason and then the position. This goes with
        // the ShouldLog() check: the reader has logged already, so a handler further up must not
        // log the same error again.
        ASSERT_EQ(sink.lines.size(), 2u) << c.what << "\n" << sink.All();
        EXPECT_EQ(sink.lines[0].rfind("XML Parse Error: ", 0), 0u) << c.what;
        EXPECT_EQ(sink.lines[1].rfind("On character ", 0), 0u) << c.what;
    }

    CRecordingSink sink;
    const CCError mismatched = ReadFailure("<A type=\"dict\">\n<B type=\"string\">x</A></B>", &sink);
    // Characters count from 0 and lines from 1. On the second line the start tag fills 0 to 16, x
    // is 17, the two characters opening the end tag are 18 and 19, and the wrong name A stands at
    // 20.
    EXPECT_EQ(sink.lines[1], "On character 20 of line number 2.");
    EXPECT_EQ(mismatched.GetMessage(),
        CCString("XML Parse Error: mismatched tag, on character 20 of line number 2"));
}

// Large texts reach expat in pieces: a value or a character reference cut
// by a piece's end reads whole, and an error far in keeps its position.
TEST(XmlReader, LargeTextsReadAcrossPieces)
{
    // With the shifts, the reference and the two-byte character sit on the
    // first and second 64 KiB boundaries.
    const std::string filler(65501, 'x');
    const std::string second(65532, 'z');
    const std::string value = filler + "&amp;" + second + "\xC3\xA9" + filler;
    for (std::size_t shift : { 0u, 1u, 2u, 3u, 4u }) {
        const std::string text = "<D type=\"dict\"><S type=\"string\">" + std::string(shift, 'y') + value
            + "</S><T type=\"integer\">7</T></D>";
        const CXmlContainer read = CXmlReader::ReadContainer(text.data(), text.size());
        EXPECT_EQ(read.GetDict().Get("S").GetValue().GetStdString(),
            std::string(shift, 'y') + filler + "&" + second + "\xC3\xA9" + filler)
            << shift;
        EXPECT_EQ(read.GetDict().Get("T").GetLong(), 7);
    }

    std::string lines;
    for (int i = 0; i < 20000; ++i)
        lines += "<S type=\"string\">line</S>\n";
    // One line for the opening tag and 20000 good lines put the bad one at 20002. The count must
    // therefore carry on across pieces and not restart with each.
    const CCError error = ReadFailure("<D type=\"dict\">\n" + lines + "<S type=\"string\">x</T></D>", nullptr);
    EXPECT_TRUE(error.GetMessage().Contains("mismatched tag, on character 20 of line number 20002"))
        << error.GetMessage();
}

TEST(XmlReader, EntityExpansionAttackIsRefused)
{
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each entity refers to the one before it twice, so lol9 would stand for 512 copies of the
    // first text. The message expected below is the one for document types, so the refusal does
    // not depend on how much the entities would expand to.
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"&lol" + (i > 1 ? std::to_string(i - 1) : "")
            + ";&lol" + (i > 1 ? std::to_string(i - 1) : "") + ";\">";
    bomb += "]><S type=\"string\">&lol9;</S>";
    const CCError error = ReadFailure(bomb);
    EXPECT_EQ(error.GetKind(), CCString(kFileParseError));
    EXPECT_TRUE(error.GetMessage().Contains("document type declarations are not allowed"));
}

TEST(XmlReader, NestingLimit)
{
    // The text for the deepest allowed nesting must come back unchanged, which ties the reader's
    // limit to the writer's at the same constant.
    const CXmlContainer deepest = Read(NestedText(kXmlMaxDepth));
    EXPECT_EQ(Compact(deepest), NestedText(kXmlMaxDepth));

    const CCError error = ReadFailure(NestedText(kXmlMaxDepth + 1));
    EXPECT_EQ(error.GetKind(), CCString(kFileParseError));
    EXPECT_TRUE(error.GetMessage().Contains("nested deeper than 256 levels")) << error.GetMessage();

    // Far deeper input fails the same way, without running the stack out.
    EXPECT_EQ(ReadFailure(NestedText(100000)).GetKind(), CCString(kFileParseError));
}

TEST(XmlReader, RootReceivers)
{
    // A missing root gives its own error kind and not a parse error, although the text is well
    // formed.
    EXPECT_EQ(CatchError([&] { ReadInto("<A type=\"string\">x</A>", nullptr); }).GetKind(),
        CCString(kUnexpectedNullError));

    // A dictionary root gets the document element as one entry.
    CXmlDict root("Root");
    root["Before"].SetLong(1);
    // The root keeps what it held before: reading adds Data next to the entry Before, which
    // accounts for the size of 2.
    ReadInto("<Data type=\"dict\"><K type=\"integer\">7</K></Data>", &root);
    EXPECT_EQ(root.GetSize(), 2u);
    EXPECT_EQ(root.Get("Data").GetDict().Get("K").GetLong(), 7);

    // An atomic root has no children.
    _CXmlBase atom("Atom");
    CRecordingSink sink;
    StLogSinkOverride capture(&sink);
    const CCError error = CatchError([&] { ReadInto("<A type=\"string\">x</A>", &atom); });
    EXPECT_EQ(error.GetKind(), CCString(kFileParseError));
    EXPECT_TRUE(error.GetMessage().Contains("element Atom cannot hold child elements")) << error.GetMessage();
}

namespace {

// A readable element in the usual form: children collect in a scratch
// dictionary, the fields load at the element's own end tag.
class CTestElement : public IXmlElem
{
public:
    // Records the call and leaves the child to the scratch dictionary, returning whatever receiver
    // that one chooses. The attributes can be seen here and are not stored by this class, so
    // anything needed from them has to be picked up in this call.
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override
    {
        events.push_back("start " + name.GetStdString());
        if (const char* extra = attributes.Find("extra"))
            events.push_back(std::string("extra=") + extra);
        return mScratch.StartChildElement(name, type, subtype, attributes);
    }
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override
    {
        mScratch.AppendElementText(childName, text, length);
    }
    // Runs when this element's own end tag is reached, by which time its children are complete.
    // The name is checked only here, because the root hands out this object for any element name.
    // The throw surfaces from the reader as a parse error.
    void EndElement(const CCString& name) override
    {
        if (name != CCString("Thing"))
            ThrowError(kLowLevelBadParameterError);
        events.push_back("end " + name.GetStdString());
        // The field must be taken before Clear(), which empties the scratch dictionary. Clearing
        // it also lets the same object be read again without old children mixing in.
        level = mScratch.Get().Get("Level").GetLong();
        mScratch.Clear();
    }
    // Writes through a temporary dictionary, so tags, escaping and key order come from the generic
    // code. The extra attribute seen while reading is not written back.
    void StreamToXml(CXmlWriter& writer) const override
    {
        CXmlDict dict("Thing");
        dict["Level"].SetLong(level);
        dict.StreamToXml(writer, kXmlDict, kXmlBoolTrueFalse);
    }

    std::vector<std::string> events;
    std::int64_t level = 0;

private:
    CXmlLazyDict mScratch { CCString("Scratch") };
};

// Stands above the document element and sends it to one fixed member object, whatever its name or
// type. It also records the pointers passed to EndChildElement(), so a test can check that the
// object handed out is the one reported as finished. The pointer stays valid because thing lives
// as long as the root.
class CTestRoot : public IXmlElem
{
public:
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override
    {
        return &thing;
    }
    void EndChildElement(IXmlElem* child) override { ended.push_back(child); }
    void StreamToXml(CXmlWriter& writer) const override { }

    CTestElement thing;
    std::vector<IXmlElem*> ended;
};

} // namespace

TEST(XmlReader, ElementObjectsReceiveTheirChildren)
{
    CTestRoot root;
    const std::string text = "<Thing type=\"dict\"><Level type=\"integer\" extra=\"1\">42</Level></Thing>";
    ReadInto(text, &root);
    EXPECT_EQ(root.thing.level, 42);
    // Level is announced to the Thing object, but no end event for Level is expected: EndElement()
    // here concerns the element itself, not its atomic children.
    EXPECT_EQ(root.thing.events, (std::vector<std::string> { "start Level", "extra=1", "end Thing" }));
    ASSERT_EQ(root.ended.size(), 1u);
    EXPECT_EQ(root.ended[0], &root.thing);

    CMemoryStream stream(256, 256);
    CXmlWriter(stream, false, false).Write(root.thing);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize()),
        "<Thing type=\"dict\"><Level type=\"integer\">42</Level></Thing>");

    CTestRoot wrongName;
    CRecordingSink sink;
    StLogSinkOverride capture(&sink);
    // The root accepts the name Other without complaint, and it is the element that throws at its
    // end tag. The reader turns that into a file parse error and logs the original kind in its
    // first line.
    EXPECT_EQ(CatchError([&] { ReadInto("<Other type=\"dict\"></Other>", &wrongName); }).GetKind(),
        CCString(kFileParseError));
    EXPECT_EQ(sink.lines.at(0), "XML Parse Error: instantiation error 4: LowLevelBadParameterError");
}

TEST(XmlReader, ScratchDictionaryHoldsOneReadAtATime)
{
    CXmlLazyDict scratch(CCString("Thing"));
    EXPECT_TRUE(scratch.Get().IsEmpty());
    EXPECT_EQ(scratch.Get().GetName(), "Thing");

    scratch.StartChildElement(CCString("Level"), kXmlInteger, kXmlBoolTrueFalse, CXmlAttributeMap());
    scratch.AppendElementText(CCString("Level"), "42", 2);
    // A copy made in the middle of a read goes on with its own children.
    CXmlLazyDict copy(scratch);
    scratch.Clear();
    EXPECT_TRUE(scratch.Get().IsEmpty());
    EXPECT_EQ(scratch.Get().GetName(), "Thing");
    copy.AppendElementText(CCString("Level"), "7", 1);
    EXPECT_EQ(copy.Get().Get("Level").GetLong(), 427);

    // Assignment copies the name and the children, and the two are independent afterwards:
    // renaming the copy leaves scratch as Thing.
    scratch = copy;
    copy.SetName(CCString("Other"));
    EXPECT_EQ(copy.Get().GetName(), "Other");
    EXPECT_EQ(scratch.Get().GetName(), "Thing");
    EXPECT_EQ(scratch.Get().Get("Level").GetLong(), 427);

    // Names are checked as a dictionary checks them, at once.
    EXPECT_EQ(CatchError([] { CXmlLazyDict bad(CCString("a b")); }).GetKind(),
        CCString(kLowLevelBadParameterError));
    // A rejected name must leave the old one in place, as the check after this shows.
    EXPECT_EQ(CatchError([&] { scratch.SetName(CCString("<x>")); }).GetKind(),
        CCString(kLowLevelBadParameterError));
    EXPECT_EQ(scratch.Get().GetName(), "Thing");
}

TEST(XmlRoundTrip, RealNumbersAndTextSurvive)
{
    CXmlContainer data(kXmlDict, "Data");
    CXmlDict& dict = data.GetDict();
    // The values cover a fraction without an exact binary form, a long quotient, negative and
    // large exponents, and zero. With -1 as precision the text must carry enough digits to read
    // back as the same number.
    const double reals[] = { 0.1, 1.0 / 3, -2.5e-7, 123456789.5, 1e16, 0 };
    for (std::size_t i = 0; i < sizeof reals / sizeof reals[0]; ++i)
        dict["R" + std::to_string(i)].SetDouble(reals[i], -1);
    // 0.125 is exact in binary, so two decimals is a true tie, and 0.12 is the text expected, not
    // 0.13.
    dict["Fixed"].SetDouble(0.125, 2);
    dict["Text"].SetString(CCString("line1\r\nline2\t\"quoted\" & <tag> \xE2\x82\xAC"));
    // A value of spaces only must not be mistaken for layout white space, in the compact form or
    // in the pretty form read at the end.
    dict["Spaces"].SetString("  ");

    const std::string compact = Compact(data);
    EXPECT_NE(compact.find("<Fixed type=\"real\">0.12</Fixed>"), std::string::npos);
    EXPECT_NE(compact.find("<R1 type=\"real\">0.3333333333333333</R1>"), std::string::npos);
    EXPECT_NE(compact.find("<R4 type=\"real\">1e+16</R4>"), std::string::npos);
    const CXmlContainer back = Read(compact);
    // Fixed was set from 0.125 but is read from the text 0.12, so this equality holds only if the
    // rounding already happened when the value was set.
    EXPECT_EQ(back, data);
    for (std::size_t i = 0; i < sizeof reals / sizeof reals[0]; ++i)
        EXPECT_DOUBLE_EQ(back.GetDict().Get(CCString("R" + std::to_string(i))).GetDouble(), reals[i]);
    EXPECT_EQ(Read(Pretty(data, true)), data);
}
