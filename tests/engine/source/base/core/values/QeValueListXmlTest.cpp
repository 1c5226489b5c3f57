// Value lists read from documents: the accepted forms and a table of malformed ones.
#include "base/core/values/QeValueList.h"

#include "base/core/values/QeTypedValue.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using qetest::XmlDoc;

namespace {

// Reads the root element's children; the list's values as "path=text;" in lookup order of the
// names given, or "error <code>".
struct ReadResult {
    QEerrno code;
    // Set even when reading failed, so the caller has to destroy it in either case.
    QeValueList* list;
};

// Reads the list from inside the root element, whose own name is not checked here. The list is
// allocated from the document's pool and must be destroyed before the document goes out of scope.
ReadResult readList(XmlDoc& doc)
{
    QeValueList* list = QeValueList::create(doc.pool);
    QEerrno err = doc.reader.open();
    QeXmlToken root;
    if (err == QE_OK)
        err = doc.reader.nextToken(&root);
    if (err == QE_OK) {
        // The reader must already stand inside the root, because readXml consumes what the current
        // element contains. The element is left afterwards whether or not that worked.
        err = list->readXml(doc.reader);
        doc.reader.leaveElement();
    }
    return {err, list};
}

std::string valueText(QeIValueTree* tree, const char* name)
{
    QeTypedValue* v = tree != nullptr ? tree->getValue(name) : nullptr;
    if (v == nullptr)
        return "<none>";
    char buffer[256];
    v->toText(buffer, sizeof(buffer));
    return buffer;
}

} // namespace

TEST(QeValueListXml, ReadsValuesAndNestedLists)
{
    // Covers the accepted variety in one document: a comment between values, attributes in
    // differing order, an extra "unit" attribute, and a value given as an attribute, as element
    // text or as CDATA.
    XmlDoc doc("<valuelist>\n"
               "  <!-- tuning -->\n"
               "  <value type=\"vector3\" value=\"1,2,3\" name=\"pos\" unit=\"m\"/>\n"
               "  <value name=\"title\" type=\"dstring\">Grand Prix</value>\n"
               "  <value name=\"raw\" type=\"dstring\"><![CDATA[a<b]]></value>\n"
               "  <value name=\"aVeryLongNameIndeed\" type=\"int32\" value=\"7\"/>\n"
               "  <values name=\"wheels\">\n"
               "    <value name=\"count\" type=\"uint8\" value=\"4\"/>\n"
               "    <values name=\"front\"><value name=\"grip\" type=\"float\" value=\"1.5\"/></values>\n"
               "  </values>\n"
               "  <value name=\"pos\" type=\"vector3\" value=\"4,5,6\"/>\n"
               "</valuelist>\n");
    ReadResult r = readList(doc);
    ASSERT_EQ(r.code, QE_OK);
    EXPECT_EQ(valueText(r.list, "pos"), "4,5,6"); // the newer one
    EXPECT_EQ(valueText(r.list, "title"), "Grand Prix");
    EXPECT_EQ(valueText(r.list, "raw"), "a<b");
    // "aVeryLongNameIndeed" has 19 characters, so the last four are dropped and the lookup has to
    // use the shortened name.
    EXPECT_EQ(valueText(r.list, "aVeryLongNameIn"), "7"); // names keep 15 characters
    QeIValueTree* wheels = r.list->getChild("wheels");
    ASSERT_NE(wheels, nullptr);
    EXPECT_EQ(valueText(wheels, "count"), "4");
    EXPECT_EQ(valueText(wheels->getChild("front"), "grip"), "1.5");
    // The older "pos" is still there, behind the newer one.
    int positions = 0;
    // Walks the nodes directly because getValue returns just the newest value of a name and cannot
    // show the one behind it.
    for (const QeValueList::ValueNode* v = r.list->firstValue(); v != nullptr; v = v->next)
        positions += strcmp(v->name.text(), "pos") == 0;
    EXPECT_EQ(positions, 2);
    EXPECT_EQ(doc.reader.close(), QE_OK);
    r.list->destroy();
}

TEST(QeValueListXml, VectorTextStoresAZeroW)
{
    XmlDoc doc("<v><value name=\"p\" type=\"vector3\" value=\"1,2,3\"/></v>");
    ReadResult r = readList(doc);
    ASSERT_EQ(r.code, QE_OK);
    // A vector3 value occupies four floats, so index 3 is valid. The pointer leads into the list's
    // value and must not be used after destroy.
    const float* xyzw = static_cast<const float*>(r.list->getValue("p")->data());
    EXPECT_EQ(xyzw[0], 1.0f);
    EXPECT_EQ(xyzw[1], 2.0f);
    EXPECT_EQ(xyzw[2], 3.0f);
    EXPECT_EQ(xyzw[3], 0.0f);
    r.list->destroy();
}

TEST(QeValueListXml, MalformedDocumentsAreRejected)
{
    struct Case {
        const char* what;
        std::string body;
        QEerrno expect;
    };
    // Forty properly closed levels, so the nesting depth is what gets refused and not the XML
    // syntax.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<values name=\"d\">";
    for (int i = 0; i < 40; ++i)
        deep += "</values>";
    // Faults in the structure give QE_EIO, except a nested list without a name, which gives
    // QE_EDOOFUS. Conversion errors are passed on with their own code: 128 is one more than an
    // int8 holds and gives QE_EOVERFLOW, and the unit Q gives QE_ENOATTR.
    const Case cases[] = {
        {"values without a name", "<values><value name=\"a\" type=\"int32\" value=\"1\"/></values>", QE_EDOOFUS},
        {"value without a name", "<value type=\"int32\" value=\"1\"/>", QE_EIO},
        {"value without a type", "<value name=\"a\" value=\"1\"/>", QE_EIO},
        {"value without a text", "<value name=\"a\" type=\"int32\"/>", QE_EIO},
        {"unknown type", "<value name=\"a\" type=\"int33\" value=\"1\"/>", QE_EIO},
        {"over-long type name", "<value name=\"a\" type=\"int32int32int32int32\" value=\"1\"/>", QE_EIO},
        {"element inside a value", "<value name=\"a\" type=\"int32\"><x/></value>", QE_EIO},
        {"other element", "<thing/>", QE_EIO},
        {"text between elements", "stray<value name=\"a\" type=\"int32\" value=\"1\"/>", QE_EIO},
        {"text that does not parse", "<value name=\"a\" type=\"int8\" value=\"128\"/>", QE_EOVERFLOW},
        {"bad unit", "<value name=\"a\" type=\"uint32\" value=\"16Q\"/>", QE_ENOATTR},
        {"nested too deeply", deep, QE_EIO},
        {"error deep inside", "<values name=\"w\"><values name=\"x\"><nope/></values></values>", QE_EIO},
    };
    // A new document and list for each row keep one failure from affecting the next.
    for (const Case& c : cases) {
        XmlDoc doc("<valuelist>" + c.body + "</valuelist>", 4096);
        ReadResult r = readList(doc);
        EXPECT_EQ(r.code, c.expect) << c.what;
        // A failed read may leave part of the content in the list, which destroy has to release as
        // well.
        r.list->destroy();
    }
}

TEST(QeValueListXml, ExhaustedPoolIs12)
{
    XmlDoc doc("<v><values name=\"w\"><value name=\"a\" type=\"int32\" value=\"1\"/></values></v>", 768);
    ASSERT_EQ(doc.reader.open(), QE_OK); // the reader's workspace comes first
    QeXmlToken root;
    ASSERT_EQ(doc.reader.nextToken(&root), QE_OK);
    // The list gets a pool of its own, so the failure hits its allocations and not those of the
    // reader.
    qetest::QeTestPool tiny;
    QeValueList* list = QeValueList::create(tiny);
    // Armed after the list exists, so that the allocation failure falls inside readXml.
    tiny.failAfter(1);
    EXPECT_EQ(list->readXml(doc.reader), QE_ENOMEM);
    // Must come before the pool goes out of scope at the end of the test.
    list->destroy();
}

TEST(QeValueListXml, BinaryDocumentsGiveTheSameList)
{
    // The attributes stand in a different order in each element, and "title" carries its value as
    // text, so the binary form has to preserve both styles.
    const std::string text = "<valuelist><value value=\"1,2,3\" type=\"vector3\" name=\"pos\"/>"
                             "<value name=\"title\" type=\"dstring\">Grand Prix</value>"
                             "<values name=\"w\"><value value=\"7\" name=\"n\" type=\"int32\"/></values></valuelist>";
    // Both byte orders must give the same values, whichever one the machine uses itself.
    for (uint8_t byteOrder : {uint8_t(0), uint8_t(1)}) {
        const std::string binary = qetest::xmlToBinary(text, byteOrder);
        ASSERT_FALSE(binary.empty());
        XmlDoc doc(binary);
        ReadResult r = readList(doc);
        ASSERT_EQ(r.code, QE_OK);
        EXPECT_EQ(valueText(r.list, "pos"), "1,2,3");
        EXPECT_EQ(valueText(r.list, "title"), "Grand Prix");
        EXPECT_EQ(valueText(r.list->getChild("w"), "n"), "7");
        r.list->destroy();
    }
}
