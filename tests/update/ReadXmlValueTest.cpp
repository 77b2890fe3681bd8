/*
 * Tests ReadXmlValue, which takes a file, a path of element names joined by a separator, and an
 * attribute name. The path rules are tested against one document with repeated and case-variant
 * names. Documents that are empty, malformed, declare entities or pass kMaxFeedBytes must all give
 * the string error. A missing element gives an empty string, a missing attribute gives error, and
 * a blank attribute name gives the element's text.
 */
#include "update/ReadXmlValue.h"
#include "UpdateTestUtil.h"
#include "core/TempDir.h"
#include "update/SafeXml.h"

#include <gtest/gtest.h>

using namespace kavlo::update;
using namespace kavlo::test;

namespace {

// Each element tests one rule of the path walk. It holds repeated and case-variant names, markup
// and an escaped ampersand inside text, and two group elements whose children differ.
const QByteArray kDoc = R"(<?xml version="1.0" encoding="UTF-8"?>
<XMLPackage>
  <count number="2"/>
  <videoversion number=" 3.4 "/>
  <row0 info="first" url="https://example.org/a"/>
  <row0 info="second of the same name"/>
  <Row1 info="upper case"/>
  <row1 info="lower case"/>
  <title>Kavlo <b>news</b> &amp; more</title>
  <group><item name="deep"/></group>
  <group><item name="second group"/><extra name="only here"/></group>
</XMLPackage>
)";

// One lookup: the path, the attribute name and the expected result, compared as std::string so
// that a failure prints readably.
struct PathCase {
    const char* path;
    const char* attribute;
    const char* expected;
};

class ReadXmlValuePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ReadXmlValuePath, FollowsThePath) {
    TempDir dir;
    const QString file = Q(dir.Path("feed.xml"));
    WriteBytes(file, kDoc);
    const PathCase& c = GetParam();
    EXPECT_EQ(ReadXmlValue(file, QString::fromUtf8(c.path), QString::fromUtf8(c.attribute)).toStdString(),
              c.expected)
        << c.path << " @" << c.attribute;
}

// The two kinds of empty result mean different things. row2 and wrongly cased names give an empty
// string, while an existing element without the attribute gives error. A blank attribute name,
// empty or all spaces, gives the element's full text, with child text joined in and entities
// decoded. An empty path gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Paths, ReadXmlValuePath,
    ::testing::Values(PathCase{"XMLPackage.count", "number", "2"},
                      PathCase{"XMLPackage.videoversion", " number ",
                               " 3.4 "},                            // the name is trimmed, the value not
                      PathCase{"XMLPackage.row0", "info", "first"}, // the first of a name only
                      PathCase{"XMLPackage.row0", "url", "https://example.org/a"},
                      PathCase{"XMLPackage.row1", "info", "lower case"},
                      PathCase{"XMLPackage.Row1", "info", "upper case"},
                      PathCase{"XMLPackage.ROW1", "info", ""}, // names match with case
                      PathCase{"xmlpackage.count", "number", ""}, PathCase{"XMLPackage.Count", "number", ""},
                      PathCase{"XMLPackage.row2", "info", ""}, // no such element: empty
                      PathCase{"XMLPackage.count", "missing", "error"},
                      PathCase{"XMLPackage.title", "", "Kavlo news & more"},
                      PathCase{"XMLPackage.title", "  ", "Kavlo news & more"},
                      PathCase{"XMLPackage.group.item", "name", "deep"},
                      // Only the first "group" is searched, as with a document's first child.
                      PathCase{"XMLPackage.group.extra", "name", ""}, PathCase{"", "number", ""}));

// With slash as the separator, a dotted path is one whole name that no element has, so the result
// is empty rather than error.
TEST(ReadXmlValue, TakesAnotherSeparator) {
    TempDir dir;
    const QString file = Q(dir.Path("feed.xml"));
    WriteBytes(file, kDoc);
    EXPECT_EQ(ReadXmlValue(file, "XMLPackage/group/item", "name", QLatin1Char('/')), QStringLiteral("deep"));
    EXPECT_EQ(ReadXmlValue(file, "XMLPackage.group.item", "name", QLatin1Char('/')), QString());
}

// One unusable document. Its name becomes the gtest parameter name through the lambda at the end
// of the instantiation, so names must be unique and made of letters.
struct BadCase {
    const char* name;
    QByteArray content;
};

class ReadXmlValueBad : public ::testing::TestWithParam<BadCase> {};

// Every document is asked for the same value, which several of them do hold, so error shows the
// whole document was refused and not just the lookup.
TEST_P(ReadXmlValueBad, GivesError) {
    TempDir dir;
    const QString file = Q(dir.Path("feed.xml"));
    WriteBytes(file, GetParam().content);
    EXPECT_EQ(ReadXmlValue(file, "XMLPackage.count", "number"), QStringLiteral("error"));
}

// A document that would grow to about 3 GB were its entities expanded.
const QByteArray kBillionLaughs = R"(<?xml version="1.0"?>
<!DOCTYPE XMLPackage [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<XMLPackage><count number="&lol9;"/></XMLPackage>
)";

// The head is 36 bytes and the tail 17, so the document is kMaxFeedBytes plus 53 bytes, just past
// the cap.
QByteArray Oversized() {
    // Well-formed and with the value at its start, but larger than any feed may be.
    QByteArray doc = "<XMLPackage><count number=\"2\"/><!-- ";
    doc += QByteArray(kMaxFeedBytes, ' ');
    return doc + " --></XMLPackage>";
}

// The external entity and the parameter entity both name resources outside the file, and the
// undeclared entity has no declaration at all; all of them must give error.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReadXmlValueBad,
    ::testing::Values(
        BadCase{"Empty", ""}, BadCase{"Blank", "  \n "}, BadCase{"NotXml", "count=2"},
        BadCase{"Malformed", "<XMLPackage><count number=\"2\"></XMLPackage>"},
        // The value comes before the break; the whole document must still be sound.
        BadCase{"BrokenAfterTheValue", "<XMLPackage><count number=\"2\"/><row0 info=\"x></XMLPackage>"},
        BadCase{"Truncated", kDoc.left(kDoc.size() / 2)},
        BadCase{"TwoRoots", "<XMLPackage><count number=\"2\"/></XMLPackage><XMLPackage/>"},
        BadCase{"BillionLaughs", kBillionLaughs},
        BadCase{"ExternalEntity",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE XMLPackage [<!ENTITY xxe SYSTEM "
                "\"file:///etc/hostname\">]>\n<XMLPackage><count number=\"&xxe;\"/></XMLPackage>"},
        BadCase{"ParameterEntity",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE XMLPackage [<!ENTITY % p SYSTEM "
                "\"http://127.0.0.1:9/x.dtd\"> %p;]>\n<XMLPackage><count number=\"2\"/></XMLPackage>"},
        BadCase{"UndeclaredEntity", "<XMLPackage><count number=\"&two;\"/></XMLPackage>"},
        BadCase{"Oversized", Oversized()}),
    [](const auto& info) { return std::string(info.param.name); });

// A path that does not exist and the temporary folder itself both give error.
TEST(ReadXmlValue, MissingFileGivesError) {
    TempDir dir;
    EXPECT_EQ(ReadXmlValue(Q(dir.Path("none.xml")), "XMLPackage.count", "number"), QStringLiteral("error"));
    EXPECT_EQ(ReadXmlValue(Q(dir.Root()), "XMLPackage.count", "number"), QStringLiteral("error"));
}

// A document type with no internal subset is accepted, so the refusals above come from the entity
// declarations and not from the DOCTYPE.
TEST(ReadXmlValue, ADocumentTypeWithoutEntitiesIsRead) {
    TempDir dir;
    const QString file = Q(dir.Path("feed.xml"));
    WriteBytes(
        file,
        "<?xml version=\"1.0\"?>\n<!DOCTYPE XMLPackage>\n<XMLPackage><count number=\"7\"/></XMLPackage>");
    EXPECT_EQ(ReadXmlValue(file, "XMLPackage.count", "number"), QStringLiteral("7"));
}

// The padding is kMaxFeedBytes minus the 36-byte head and the 17-byte tail, so the file sits
// exactly at the cap and is still read: the cap is inclusive.
TEST(ReadXmlValue, AFeedJustUnderTheCapIsRead) {
    TempDir dir;
    const QString file = Q(dir.Path("feed.xml"));
    QByteArray doc = "<XMLPackage><count number=\"2\"/><!-- ";
    const QByteArray tail = " --></XMLPackage>";
    doc += QByteArray(kMaxFeedBytes - doc.size() - tail.size(), ' ') + tail;
    // Stops the test if the size arithmetic is off, since a file of the wrong size would test
    // neither side of the cap.
    ASSERT_EQ(doc.size(), kMaxFeedBytes);
    WriteBytes(file, doc);
    EXPECT_EQ(ReadXmlValue(file, "XMLPackage.count", "number"), QStringLiteral("2"));
}

} // namespace
