// Document trees: building, string pool, typed getters, collections, writing and malformed input.
#include "base/core/xml/QeXmlDocument.h"

#include "base/core/containers/QeArray.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlWriter.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;
using qetest::XmlDoc;

namespace {

// A document parsed from text, with its own pools.
struct Parsed {
    // The QeXmlDocument constructor does the parsing, so the comment setting must reach the reader
    // before it. Failures do not stop construction; tests read them from getParseResult.
    explicit Parsed(const std::string& text, uint32_t stringBytes = 8192, bool skipComments = true,
                    uint32_t workspace = 768)
        : source(text, workspace)
    {
        source.reader.setSkipComments(skipComments);
        document = new QeXmlDocument(pool, source.reader, stringBytes);
    }
    // The document is deleted by hand because members are destroyed after this body, and the pool
    // can be counted only once the tree has been given back. Failed parses pass through here too,
    // so they are checked for leaks as well.
    ~Parsed()
    {
        delete document;
        EXPECT_EQ(pool.getLiveCount(), 0) << "every node and the string pool went back";
    }
    QeIXmlTreeNode* root() { return document->rootElement(); }

    XmlDoc source;
    QeTestPool pool;
    QeXmlDocument* document;
};

// The tree as text: one line per node, "type name=value", indented by depth.
void dump(const QeIXmlTreeNode* node, int depth, std::string& out)
{
    // Siblings are walked in the loop and children by recursion. Attributes are child nodes, so
    // they appear one level below their element. Null texts print as "(null)" to keep them apart
    // from empty ones.
    for (; node != nullptr; node = node->getNextSibling()) {
        out += std::string(depth * 2, ' ') + std::to_string(node->getNodeType()) + " " +
               (node->getName() ? node->getName() : "(null)") + "=" + (node->getValue() ? node->getValue() : "(null)") +
               "\n";
        dump(node->getFirstChild(), depth + 1, out);
    }
}

std::string dumpTree(const QeXmlDocument& d)
{
    std::string out;
    dump(d.getRoot(), 0, out);
    return out;
}

// Gives back what the writer produced for the whole tree, in at most 64 KiB. The same options go
// to the writer and to qeXmlWriteNode, and the length is taken from the stream after the writer
// has closed.
std::string writeTree(const QeXmlDocument& d, uint32_t options = 3)
{
    std::vector<char> memory(1 << 16);
    QeMemoryStream stream(memory.data(), uint32_t(memory.size()));
    QeTestPool pool;
    QeXmlWriter writer(&stream, pool, 1024);
    writer.setOptions(options);
    EXPECT_EQ(writer.open(), QE_OK);
    EXPECT_EQ(qeXmlWriteNode(writer, *d.getRoot(), options), QE_OK);
    EXPECT_EQ(writer.close(false), QE_OK);
    return std::string(memory.data(), stream.tell());
}

} // namespace

// The dump shows the node type numbers: 0 element, 1 attribute, 2 text, 3 CDATA, 7 comment, 8
// document. The XML declaration leaves no node behind.
TEST(QeXmlDocument, BuildsTheTreeWithAttributesFirst)
{
    Parsed p("<?xml version='1.0'?><root a='1' b='two'><child x='y'/>text<![CDATA[c<d]]><!-- note --></root>",
             8192, false);
    ASSERT_EQ(p.document->getParseResult(), QE_OK);
    EXPECT_EQ(dumpTree(*p.document), "8 #document=(null)\n"
                                     "  0 root=root\n"
                                     "    1 a=1\n"
                                     "    1 b=two\n"
                                     "    0 child=child\n"
                                     "      1 x=y\n"
                                     "    2 #text=text\n"
                                     "    3 #cdata-section=c<d\n"
                                     "    7 #comment= note \n");
    QeIXmlTreeNode* root = p.root();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->getTypeInfo()->isA(&QeXmlTreeNode::typeInfo));
    // Attributes count as children: 2 of them plus the element, the text, the CDATA section and
    // the comment make 6.
    EXPECT_EQ(root->countChildren(), 6u);
    EXPECT_EQ(root->countChildren(QE_XML_NODE_ATTRIBUTE), 2u);
    EXPECT_STREQ(root->getAttributeValue("b"), "two");
    EXPECT_EQ(root->getAttributeValue("c"), nullptr);
}

TEST(QeXmlDocument, RootElementSkipsALeadingComment)
{
    Parsed p("<!-- first --><config/>", 8192, false);
    ASSERT_EQ(p.document->getParseResult(), QE_OK);
    // The kept comment is the first child of the document node, so rootElement has to search for
    // the first element rather than take the first child.
    EXPECT_EQ(p.document->getRoot()->getFirstChild()->getNodeType(), uint32_t(QE_XML_NODE_COMMENT));
    ASSERT_NE(p.root(), nullptr);
    EXPECT_STREQ(p.root()->getName(), "config");
}

TEST(QeXmlDocument, RepeatedTextsAreStoredOnce)
{
    std::string text = "<list>";
    for (int i = 0; i < 50; ++i)
        text += "<item kind='same-value-every-time'/>";
    text += "</list>";
    // The repeated value takes 22 bytes with its terminator, so 50 copies would need 1100 bytes
    // and could not fit in a pool of 512.
    Parsed p(text, 512);
    ASSERT_EQ(p.document->getParseResult(), QE_OK);
    // "#document", "list", "item", "kind", "same-value-every-time".
    EXPECT_EQ(p.document->getStringCount(), 5u);
    // Declared after p and therefore destroyed before it, so whatever the array takes from p.pool
    // is back when Parsed counts the live blocks.
    QeArray<QeIXmlTreeNode*> items(p.pool);
    EXPECT_EQ(p.root()->collectElementsNamed("item", items, false), 50u);
    // Compares the pointers, not the characters: both items must refer to the same stored text.
    EXPECT_EQ(items[0]->getAttributeValue("kind"), items[49]->getAttributeValue("kind"));
}

// The value alone needs 31 bytes with its terminator and the names before it take more than the 9
// that remain of 40. The attribute node is still linked into the tree, so readers of a document
// that ended with QE_EOVERFLOW must expect null values.
TEST(QeXmlDocument, FullStringPoolGives84AndNullTexts)
{
    QeErrnoScope scope;
    Parsed p("<root><a long-attribute-name='a-long-value-that-does-not-fit'/></root>", 40);
    EXPECT_EQ(p.document->getParseResult(), QE_EOVERFLOW);
    EXPECT_EQ(scope.code, QE_EOVERFLOW);
    QeIXmlTreeNode* a = p.root()->firstChildElement(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getFirstChild()->getValue(), nullptr);
}

// The XmlDoc objects draw on pools of their own, so the budget set with failAfter is spent by the
// document alone.
TEST(QeXmlDocument, NodeAllocationFailureGives12)
{
    XmlDoc source("<root><a/><b/></root>");
    QeTestPool pool;
    {
        pool.failAfter(1); // the string pool, then nothing
        QeXmlDocument d(pool, source.reader, 1024);
        EXPECT_EQ(d.getParseResult(), QE_ENOMEM);
        EXPECT_EQ(d.getRoot(), nullptr);
        // The second parse spends its three allocations on nodes, which shows that the string pool
        // from the constructor is used again. The tree built up to the failure stays reachable:
        // root holds a but not b.
        pool.failAfter(3); // the nodes of the document, "root" and "a", then none
        XmlDoc again("<root><a/><b/></root>");
        EXPECT_EQ(d.parse(again.reader), QE_ENOMEM);
        ASSERT_NE(d.rootElement(), nullptr);
        EXPECT_EQ(d.rootElement()->countChildren(), 1u);
        // Lifts the limit again.
        pool.failAfter(-1);
    }
    // Counted outside the block, after d has been destroyed.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// With false, getText stops at the first text child; with true it joins each of them and ends with
// QE_ENOMSG when no more is found, so that code does not mean an empty result. The string is
// replaced rather than extended: "one" becomes "onetwo", not "oneonetwo", and an element without
// text leaves it empty.
TEST(QeXmlDocument, GetTextJoinsTextChildren)
{
    Parsed p("<r>one<x/>two</r>");
    QeTestPool pool;
    QeString text(pool);
    EXPECT_EQ(p.root()->getText(text, false), QE_OK);
    EXPECT_STREQ(text.c_str(), "one");
    EXPECT_EQ(p.root()->getText(text, true), QE_ENOMSG) << "all: 83 even after appending";
    EXPECT_STREQ(text.c_str(), "onetwo");
    EXPECT_EQ(p.root()->firstChildElement("x")->getText(text, false), QE_ENOMSG);
    EXPECT_STREQ(text.c_str(), "");
}

// An attribute getter reports problems in two places. A missing attribute gives QE_EINVAL as the
// result and records nothing, while a malformed value returns QE_OK, records its error on the
// thread and leaves the output untouched. A caller that must notice bad values needs a
// QeErrnoScope around the call. Integers may be written in hex: 0x10 reads as 16.
TEST(QeXmlDocument, TypedAttributeGetters)
{
    Parsed p("<r i='-5' u='0x10' big='18446744073709551615' f='1.5' d='0.25' t='true' bad='x1' b='TRUE'/>");
    QeIXmlTreeNode* r = p.root();
    int32_t i = 0;
    uint32_t u = 0;
    uint64_t big = 0;
    float f = 0;
    double d = 0;
    bool t = false;
    EXPECT_EQ(r->getAttributeInt("i", &i), QE_OK);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(r->getAttributeUInt("u", &u), QE_OK);
    EXPECT_EQ(u, 16u);
    EXPECT_EQ(r->getAttributeUInt64("big", &big), QE_OK);
    EXPECT_EQ(big, 18446744073709551615ull);
    EXPECT_EQ(r->getAttributeFloat("f", &f), QE_OK);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(r->getAttributeDouble("d", &d), QE_OK);
    EXPECT_EQ(d, 0.25);
    EXPECT_EQ(r->getAttributeBool("t", &t), QE_OK);
    EXPECT_TRUE(t);
    {
        QeErrnoScope scope;
        EXPECT_EQ(r->getAttributeInt("absent", &i), QE_EINVAL);
        EXPECT_EQ(scope.code, QE_OK) << "absent is not recorded";
    }
    {
        QeErrnoScope scope;
        // A value the document does not contain, so that an unwanted write to i would show.
        i = 77;
        EXPECT_EQ(r->getAttributeInt("bad", &i), QE_OK) << "a malformed value is seen on the thread";
        EXPECT_EQ(scope.code, QE_EILSEQ);
        EXPECT_EQ(i, 77);
        bool b = false;
        EXPECT_EQ(r->getAttributeBool("b", &b), QE_OK);
        EXPECT_NE(scope.code, QE_OK) << "only true and false";
    }
    QeTextValueReader pair;
    EXPECT_EQ(r->getAttribute("f", &pair), QE_OK);
    EXPECT_STREQ(pair.name, "f");
    EXPECT_STREQ(pair.value, "1.5");
    EXPECT_EQ(r->getAttribute("none", &pair), QE_EINVAL);
}

// The last flag of the collect calls chooses between the whole subtree and direct children. The
// tree holds three a elements, one of them nested, hence 3 against 2. The attributes named k are
// found at both depths.
TEST(QeXmlDocument, CollectionsAndSiblings)
{
    Parsed p("<r><a k='1'><a k='2'/><b/></a><b/><a k='3'/></r>");
    QeIXmlTreeNode* r = p.root();
    QeArray<QeIXmlTreeNode*> out(p.pool);
    EXPECT_EQ(r->collectElementsNamed("a", out, true), 3u);
    out.clear();
    EXPECT_EQ(r->collectElementsNamed("a", out, false), 2u);
    out.clear();
    EXPECT_EQ(r->collectByName(QE_XML_NODE_ATTRIBUTE, out, "k", true), 3u);
    out.clear();
    EXPECT_EQ(r->collectElements(out), 3u);
    out.clear();
    EXPECT_EQ(r->collectChildren(out), 3u);
    // A full array stops adding but the matches are still counted.
    QeArray<QeIXmlTreeNode*> small(p.pool);
    // One slot for five matching elements: the return value counts matches, so it can exceed the
    // size of the array and must not be used as an index limit.
    small.setCapacity(1, 1);
    EXPECT_EQ(r->collectByType(QE_XML_NODE_ELEMENT, small, true), 5u);
    EXPECT_EQ(small.size(), 1u);
    QeIXmlTreeNode* first = r->firstChildElement("a");
    ASSERT_NE(first, nullptr);
    // Passes over the b between the two; with a null name any element would match.
    QeIXmlTreeNode* next = first->nextSiblingElement("a");
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->getAttributeValue("k"), "3");
    EXPECT_EQ(next->nextSiblingElement(nullptr), nullptr);
    EXPECT_TRUE(first->hasChildren());
    // The attribute k is a child of first too, but the type filter leaves it out.
    EXPECT_EQ(first->countChildren(QE_XML_NODE_ELEMENT), 2u);
}

TEST(QeXmlDocument, Iterators)
{
    Parsed p("<r><n>12</n><n>0x1f</n><flag>True</flag><flag>0</flag><flag>maybe</flag><empty/></r>");
    QeXmlNodeIterator top = p.document->childrenBegin();
    ASSERT_TRUE(top.isValid());
    EXPECT_STREQ(top.getName(), "r");
    // Advances a copy, so top itself stays on r.
    EXPECT_FALSE(QeXmlNodeIterator(top).next());
    QeXmlNodeIterator n = top.findChildren(QE_XML_NODE_ELEMENT, "n");
    std::vector<int32_t> numbers;
    // The iterator keeps the type and name it was found with: next goes from one n to the other
    // and then ends, although flag siblings follow.
    for (; n.isValid(); n.next()) {
        QeXmlNodeIterator text = n.findChildren(QE_XML_NODE_TEXT, nullptr);
        int32_t v = 0;
        EXPECT_EQ(text.getInt(&v), QE_OK);
        numbers.push_back(v);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{12, 31}));
    struct Case {
        QEerrno result;
        bool value;
    };
    // The iterator's getBool is more lenient than getAttributeBool: "True" and "0" are accepted
    // here. A word it does not know gives QE_EDOOFUS as the result itself.
    const Case flags[] = {{QE_OK, true}, {QE_OK, false}, {QE_EDOOFUS, false}};
    QeXmlNodeIterator f = top.findChildren(QE_XML_NODE_ELEMENT, "flag");
    for (const Case& c : flags) {
        ASSERT_TRUE(f.isValid());
        // Starts as the opposite of the expected value, so a call that returned QE_OK without
        // writing would be caught.
        bool b = !c.value;
        EXPECT_EQ(f.findChildren(QE_XML_NODE_TEXT, nullptr).getBool(&b), c.result);
        if (c.result == QE_OK) {
            EXPECT_EQ(b, c.value);
        }
        f.next();
    }
    QeXmlNodeIterator empty = top.findChildren(QE_XML_NODE_ELEMENT, "empty");
    // A search without a match yields an invalid iterator that can still be asked: getInt gives
    // QE_ENOENT and getType the "any" type.
    QeXmlNodeIterator none = empty.findChildren(QE_XML_NODE_ANY, nullptr);
    EXPECT_FALSE(none.isValid());
    int32_t v = 0;
    EXPECT_EQ(none.getInt(&v), QE_ENOENT);
    EXPECT_EQ(none.getType(), uint32_t(QE_XML_NODE_ANY));
    empty.release();
    EXPECT_FALSE(empty.isValid());
}

// The layout has a declaration line, one tab per level, a space before "/>" and no line end after
// the last tag.
TEST(QeXmlDocument, WritesTheDefaultLayoutByteForByte)
{
    Parsed p("<a n='1'><b/></a>");
    EXPECT_EQ(writeTree(*p.document), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<a n=\"1\">\n\t<b />\n</a>");
}

// The tree must survive being written and parsed under each option value. Mixed content is the
// delicate case: the reader keeps white space at the end of a text, so a line break written after
// "mixed" would come back as part of that text and change the dump.
TEST(QeXmlDocument, WrittenTreeReadsBackEqual)
{
    const char* documents[] = {
        "<config><configset name='Threads'><property name='updateProcessor' value='2'/></configset>"
        "<configset name='Window'/></config>",
        "<r a='&lt;&amp;&quot;&apos;&gt;'><t>text &amp; more</t><m>mixed<i/>content</m><!-- kept --></r>",
        "<deep><l1><l2><l3><l4 v='4'/></l3></l2></l1></deep>",
    };
    for (const char* text : documents) {
        for (uint32_t options : {3u, 1u, 0u}) {
            Parsed first(text, 8192, false);
            ASSERT_EQ(first.document->getParseResult(), QE_OK) << text;
            const std::string written = writeTree(*first.document, options);
            Parsed second(written, 8192, false);
            ASSERT_EQ(second.document->getParseResult(), QE_OK) << written;
            EXPECT_EQ(dumpTree(*second.document), dumpTree(*first.document)) << written;
        }
    }
}

// Covers empty input, a missing end, a wrong end name, a tag cut off, text without an element and
// crossed elements. The exact code is left open.
TEST(QeXmlDocument, MalformedDocuments)
{
    const char* cases[] = {"", "<a>", "<a></b>", "<a x='1' x='2'", "plain text", "<a><b></a></b>"};
    for (const char* text : cases) {
        Parsed p(text);
        EXPECT_NE(p.document->getParseResult(), QE_OK) << text;
    }
}

TEST(QeXmlDocument, ParseAgainReplacesTheTree)
{
    Parsed p("<first><x/></first>");
    XmlDoc second("<second/>");
    EXPECT_EQ(p.document->parse(second.reader), QE_OK);
    EXPECT_STREQ(p.root()->getName(), "second");
    // The two are "#document" and "second": the texts of the first tree are gone from the string
    // pool, and the destructor of Parsed checks that its nodes went back as well.
    EXPECT_EQ(p.document->getStringCount(), 2u);
}
