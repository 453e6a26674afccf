// Typed XML values to the windows' values and back, the field
// representations of plugin dialogs, and index sets in their text form.

#include "foundation/XmlText.h"
#include "tests/platform/support/QtTestApp.h"
#include "ui/kit/ValueConversion.h"

#include <QColor>

#include <gtest/gtest.h>

namespace {

// Checks the conversions between XML and window values by feeding in small literal documents and
// comparing the complete result. Parse turns the text into a container, the conversion under test
// makes Qt values or field representations of it, and the opposite direction is judged by the XML
// text written out. The tests share no state. Besides the plain cases they pin down what happens
// to unknown types, repeated names and malformed list entries.
CXmlContainer Parse(const std::string& text)
{
    return CXmlReader::ReadContainer(CCString(text));
}

// The same document is converted twice, first with strings read for their meaning (a colour, a
// number, a yes) and then with the flag that keeps them as text.
TEST(ValueConversion, XmlBecomesWindowValues)
{
    const CXmlContainer data = Parse("<Data type=\"dict\">"
                                     "<Colour type=\"string\">ff 00 80</Colour>"
                                     "<Count type=\"string\">42</Count>"
                                     "<Empty type=\"empty\"></Empty>"
                                     "<Flag type=\"string\">yes</Flag>"
                                     "<Items type=\"vector\"><Item type=\"integer\">1</Item>"
                                     "<Item type=\"real\">2.5</Item></Items>"
                                     "<Level type=\"real\">0.1</Level>"
                                     "<Name type=\"string\">Hall &lt;b&gt;</Name>"
                                     "<On type=\"bool\">true</On>"
                                     "</Data>");
    const QVariantMap values = CreateNSDictionaryFromXmlDict(data.GetDict(), false);
    const QColor colour = values.value("Colour").value<QColor>();
    EXPECT_DOUBLE_EQ(colour.redF(), 1.0);
    EXPECT_DOUBLE_EQ(colour.greenF(), 0.0);
    // Hex 80 is 128, and 128 / 255 is about 0.502. The tolerance covers the rounding of the stored
    // colour component.
    EXPECT_NEAR(colour.blueF(), 0.502, 0.001);
    // The type is checked as well as the value, because a QVariant holding the text "42" would
    // also convert to the number 42.
    EXPECT_EQ(values.value("Count").typeId(), QMetaType::LongLong);
    EXPECT_EQ(values.value("Count").toLongLong(), 42);
    // A missing key would also read as an empty string, so only the type shows that the empty
    // element is present as a string.
    EXPECT_EQ(values.value("Empty").typeId(), QMetaType::QString);
    EXPECT_EQ(values.value("Empty").toString(), "");
    EXPECT_EQ(values.value("Flag"), QVariant(true));
    EXPECT_EQ(values.value("Items").toList(), (QVariantList { 1LL, 2.5 }));
    EXPECT_EQ(values.value("Level").toDouble(), 0.1);
    EXPECT_EQ(values.value("Name"), QVariant(QStringLiteral("Hall <b>")));
    EXPECT_EQ(values.value("On"), QVariant(true));

    // Strings only: every atom as its text.
    const QVariantMap texts = CreateNSDictionaryFromXmlDict(data.GetDict(), true);
    EXPECT_EQ(texts.value("Colour"), QVariant(QStringLiteral("ff 00 80")));
    EXPECT_EQ(texts.value("On"), QVariant(QStringLiteral("true")));
    EXPECT_EQ(texts.value("Items").toList(), (QVariantList { QStringLiteral("1"), QStringLiteral("2.5") }));

    // A value of another type is left out.
    CXmlVector odd(CCString("Data"));
    // The item of unknown type leaves no gap or placeholder: two items go in and a list of one
    // comes out.
    odd.Append(CXmlContainer(kXmlUnknown, CCString("Item")));
    odd.Append(CCString("kept"));
    EXPECT_EQ(CreateNSArrayFromXmlVector(odd, false), QVariantList { QStringLiteral("kept") });
}

TEST(ValueConversion, FieldRepresentationsBecomeTypedXml)
{
    // Two entries carry the rule cases: type 7 is none of the known kinds, and "label" appears
    // twice, where the later value must win.
    const std::vector<KVXFieldRepresentation> reps = {
        { "enabled", "YES", "", kKvxBool },
        { "label", "Porch", "", kKvxText },
        { "count", "12", "", kKvxInteger },
        { "level", "0.1", "", kKvxReal },
        { "zones", "Front, Back;Side", "", kKvxList },
        { "other", "as text", "", 7 },
        { "label", "Porch 2", "", kKvxText },
    };
    CXmlDict out(CCString("Data"));
    CreateXmlDictFromKvxFieldReps(out, reps, false);
    // The list text is split at commas and semicolons and loses the blank after the comma. Type 7
    // falls back to a string, the keys come out in sorted order, and the root is named
    // "UiValuesDict" although the dictionary was created as "Data".
    EXPECT_EQ(CXmlWriter::ToText(CXmlContainer(out)).GetStdString(),
        "<UiValuesDict type=\"dict\"><count type=\"integer\">12</count>"
        "<enabled type=\"bool\">true</enabled><label type=\"string\">Porch 2</label>"
        "<level type=\"real\">0.1</level><other type=\"string\">as text</other>"
        "<zones type=\"vector\"><Item type=\"string\">Front</Item><Item type=\"string\">Back</Item>"
        "<Item type=\"string\">Side</Item></zones></UiValuesDict>");

    // With the flag set, the entry of unknown type is left out. The dictionary still held "other"
    // from the first call, so this also shows that a call replaces the old content instead of
    // adding to it.
    CreateXmlDictFromKvxFieldReps(out, reps, true);
    EXPECT_FALSE(out.HasKey("other"));
}

TEST(ValueConversion, XmlBecomesFieldRepresentations)
{
    // The sink is declared before the override, so the override is undone first and logging never
    // points at a destroyed sink.
    CRecordingLogSink log;
    StLogSinkOverride logging(&log);
    const CXmlContainer values = Parse("<Data type=\"dict\">"
                                       "<bad type=\"vector\"><Item type=\"string\">12</Item>"
                                       "<Item type=\"string\"> 34</Item></bad>"
                                       "<nested type=\"dict\"><x type=\"integer\">1</x></nested>"
                                       "<on type=\"bool\">true</on>"
                                       "<zones type=\"vector\"><Item type=\"string\">12</Item>"
                                       "<Item type=\"integer\">34</Item></zones>"
                                       "</Data>");
    const CXmlContainer errors = Parse("<Data type=\"dict\"><address type=\"string\">not found</address>"
                                       "<on type=\"string\">cannot switch</on></Data>");
    // Values and errors are merged by field name: "on" is in both documents and becomes one entry,
    // "address" has only an error and "zones" only a value.
    const auto reps = CreateKvxFieldRepsFromXmlDicts(&values.GetDict(), &errors.GetDict());

    std::vector<std::string> rows;
    for (const auto& [id, rep] : reps)
        rows.push_back(id.GetStdString() + " " + std::to_string(rep.valueType) + " ["
            + rep.value.GetStdString() + "] [" + rep.error.GetStdString() + "]");
    // A field with only an error gets type -1 and an empty value. The list is joined with a comma
    // and a blank, its integer item turned to text. "bad" and "nested" get no row at all.
    EXPECT_EQ(rows,
        (std::vector<std::string> {
            "address -1 [] [not found]",
            "on 0 [true] [cannot switch]",
            "zones 4 [12, 34] []",
        }));
    // The one line comes from the item " 34" with its leading blank, and the two blanks in the
    // expected text show that it is logged unchanged. Leaving out the nested dictionary logs
    // nothing.
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines().at(0).find("illegal string for list ID (ignoring):  34"), std::string::npos);
}

TEST(ValueConversion, IndexSetsReadBackTheirText)
{
    // Given out of order on purpose, since the text must list the indexes in ascending order.
    const TIndexSet set { 7, 1, 2 };
    EXPECT_EQ(StringRepresentation(set), "1,2,7");
    EXPECT_EQ(IndexSetWithStringRepresentation("1,2,7"), set);
    EXPECT_EQ(StringRepresentation({}), "");
    EXPECT_TRUE(IndexSetWithStringRepresentation("").empty());
    TIndexSet changed = set;
    // Adding 3 and 9 to 1,2,7 gives 1,2,3,7,9, and removing 1 and 9 leaves 2,3,7. The set is
    // changed in place.
    AddIndexesFromStringRepresentation(changed, "3,9");
    RemoveIndexesFromStringRepresentation(changed, "1,9");
    EXPECT_EQ(StringRepresentation(changed), "2,3,7");
}

} // namespace
