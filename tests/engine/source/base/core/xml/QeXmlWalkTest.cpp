/*
 * Walks small documents with qeXmlNextElement and looks up attributes with qeXmlAttribute. The
 * walk cases reduce to one string, the child names followed by the stopping code, so a single
 * comparison checks both the order of the children and why the walk ended.
 */
#include "base/core/xml/QeXmlWalk.h"

#include "engine/source/base/core/xml/QeXmlTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using qetest::XmlDoc;

// The child elements qeXmlNextElement yields under the root, then the code it stops with.
static std::string nextElements(const char* text)
{
    XmlDoc doc(text);
    // Comment tokens stay in the stream, so the walk itself has to pass over them in the third
    // case.
    doc.reader.setSkipComments(false);
    QeXmlToken token{};
    if (doc.reader.open() != QE_OK || doc.reader.nextToken(&token) != QE_OK)
        return "no root";
    std::string seen;
    QEerrno err;
    while ((err = qeXmlNextElement(doc.reader, &token)) == QE_OK) {
        seen += token.text;
        seen += ' ';
        // Without this the walk would go on inside the child, and the text in <b>inner</b> would
        // be met before the root's end.
        doc.reader.leaveElement();
    }
    return seen + std::to_string(int(err));
}

TEST(QeXmlWalk, NextElementPassesOverCommentsAndStopsAtText)
{
    struct Case {
        const char* text;
        const char* expect;
    };
    static const Case cases[] = {
        {"<r></r>", "83"},
        {"<r><a/><b>inner</b></r>", "a b 83"},
        {"<r><!-- note --><a/><!-- note --></r>", "a 83"},
        {"<r><a/>text<b/></r>", "a 5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextElements(c.text), c.expect) << c.text;
}

TEST(QeXmlWalk, AttributeByNameOrNull)
{
    XmlDoc doc("<r name=\"kart\" size=\"3\"/>");
    QeXmlToken token{};
    ASSERT_EQ(doc.reader.open(), QE_OK);
    ASSERT_EQ(doc.reader.nextToken(&token), QE_OK);
    const char* size = qeXmlAttribute(doc.reader, "size");
    const char* name = qeXmlAttribute(doc.reader, "name");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(size, "3");
    EXPECT_STREQ(name, "kart");
    EXPECT_EQ(qeXmlAttribute(doc.reader, "absent"), nullptr);
}
