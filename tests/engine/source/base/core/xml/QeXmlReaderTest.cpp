/*
 * Checks the text XML reader, mostly through the facade held by XmlDoc and in two tests as a
 * QeXmlTextReader used directly. A document is opened, walked with nextToken and leaveElement, and
 * closed; each token, texts included, is entered and has to be left before the walk can go on
 * beside it. QE_ENOMSG means that nothing more follows at the current level, while real errors are
 * QE_EILSEQ for bad input and QE_EIO for a reader that is closed, reset or out of workspace.
 * Longer walks are compared as a whole through xmlTrace, whose last line is the result of close.
 * Several tests also pin positions, allocations and trace messages.
 */
#include "base/core/QeTrace.h"
#include "base/core/streams/QeBufferedStream.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlTextReader.h"

#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;
using qetest::XmlDoc;
using qetest::xmlTrace;

namespace {

// The ASSERT ends this helper but not the calling test, so after a failed token the caller
// continues and may report follow-up failures.
void expectToken(QeIXmlReader& r, uint32_t type, const char* text)
{
    QeXmlToken t{};
    ASSERT_EQ(r.nextToken(&t), QE_OK) << text;
    EXPECT_EQ(t.type, type) << text;
    EXPECT_STREQ(t.text, text);
}

} // namespace

// The mark and the declaration are consumed without giving a token, so the first one is the root
// at depth 1.
TEST(QeXmlReader, ByteOrderMarkAndDeclarationYieldTheRootFirst)
{
    XmlDoc doc("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root a=\"1\"/>\n");
    ASSERT_EQ(doc.reader.open(), QE_OK);
    EXPECT_FALSE(doc.reader.isBinary());
    QeXmlToken t{};
    ASSERT_EQ(doc.reader.nextToken(&t), QE_OK);
    EXPECT_EQ(t.type, uint32_t(QE_XML_ELEMENT_START));
    EXPECT_STREQ(t.text, "root");
    EXPECT_EQ(t.hasAttributes, 1);
    EXPECT_EQ(doc.reader.depth(), 1u);
    EXPECT_EQ(doc.reader.leaveElement(), QE_OK);
    EXPECT_EQ(doc.reader.close(), QE_OK);
}

// An empty element has no end tag to read. QE_ENOMSG therefore comes up twice with different
// meanings: first no content inside a, then, at depth 0, the end of the document.
TEST(QeXmlReader, EmptyElementIsLeftWithoutLookingForAnEnd)
{
    XmlDoc doc("<a/>   ");
    ASSERT_EQ(doc.reader.open(), QE_OK);
    expectToken(doc.reader, QE_XML_ELEMENT_START, "a");
    QeXmlToken t{};
    EXPECT_EQ(doc.reader.nextToken(&t), QE_ENOMSG); // no content
    EXPECT_EQ(doc.reader.leaveElement(), QE_OK);
    EXPECT_EQ(doc.reader.depth(), 0u);
    EXPECT_EQ(doc.reader.nextToken(&t), QE_ENOMSG); // end of document
    EXPECT_EQ(doc.reader.close(), QE_OK);
}

// Shows the rule behind the walk: nextToken enters, and only leaveElement goes back up. A text is
// a level of its own, so x sits at depth 3, and asking again while in it repeats QE_ENOMSG without
// moving.
TEST(QeXmlReader, NestedWalk)
{
    XmlDoc doc("<a><b>x</b></a>");
    QeIXmlReader& r = doc.reader;
    ASSERT_EQ(r.open(), QE_OK);
    QeXmlToken t{};
    expectToken(r, QE_XML_ELEMENT_START, "a");
    expectToken(r, QE_XML_ELEMENT_START, "b");
    expectToken(r, QE_XML_TEXT, "x");
    EXPECT_EQ(r.depth(), 3u);
    EXPECT_EQ(r.nextToken(&t), QE_ENOMSG); // x is still entered
    EXPECT_EQ(r.nextToken(&t), QE_ENOMSG);
    EXPECT_EQ(r.leaveElement(), QE_OK);    // leaves x
    EXPECT_EQ(r.depth(), 2u);
    EXPECT_EQ(r.nextToken(&t), QE_ENOMSG); // end of b
    // Reading the end tag does not leave b; the depth stays 2 until leaveElement is called.
    EXPECT_EQ(r.depth(), 2u);
    ASSERT_EQ(r.currentElement(&t), QE_ENOMSG); // an element end is on top
    EXPECT_EQ(r.leaveElement(), QE_OK);    // leaves b, back in a
    EXPECT_EQ(r.depth(), 1u);
    ASSERT_EQ(r.currentElement(&t), QE_OK);
    EXPECT_STREQ(t.text, "a");
    EXPECT_EQ(r.nextToken(&t), QE_ENOMSG);
    EXPECT_EQ(r.leaveElement(), QE_OK);
    EXPECT_EQ(r.nextToken(&t), QE_ENOMSG);
    EXPECT_EQ(r.leaveElement(), QE_EIO); // nothing entered
    EXPECT_EQ(r.close(), QE_OK);
    EXPECT_EQ(r.close(), QE_EIO);
}

// nextToken merely reports that b has ended; the name in the end tag is compared when the element
// is left. Lines and columns count from 1, and the two blanks before </c> make its column 3.
TEST(QeXmlReader, MismatchedEndFailsWhenLeftWithItsLine)
{
    XmlDoc doc("<a>\n  <b>\n  </c>\n</a>\n");
    ASSERT_EQ(doc.reader.open(), QE_OK);
    QeXmlToken t{};
    expectToken(doc.reader, QE_XML_ELEMENT_START, "a");
    expectToken(doc.reader, QE_XML_ELEMENT_START, "b");
    EXPECT_EQ(doc.reader.nextToken(&t), QE_ENOMSG);
    EXPECT_EQ(doc.reader.leaveElement(), QE_EILSEQ);
    EXPECT_EQ(doc.reader.lineNumber(), 3u); // the start of </c>
    EXPECT_EQ(doc.reader.columnNumber(), 3u);
    EXPECT_EQ(doc.reader.nextToken(&t), QE_EIO); // reset after 86
    EXPECT_EQ(doc.reader.close(), QE_EIO);

    XmlDoc simple("<a></b>");
    ASSERT_EQ(simple.reader.open(), QE_OK);
    expectToken(simple.reader, QE_XML_ELEMENT_START, "a");
    // Without a nextToken before it, leaveElement reads ahead to the end tag itself and finds the
    // wrong name.
    EXPECT_EQ(simple.reader.leaveElement(), QE_EILSEQ);
}

// Opening already reads the first markup, so a leading DOCTYPE fails there. Behind an XML
// declaration the same text gets past open and fails at the first nextToken. Entities declared in
// a document can thus never take effect.
TEST(QeXmlReader, DocumentTypeDeclarationIsUnknownMarkup)
{
    XmlDoc first("<!DOCTYPE x><x/>");
    EXPECT_EQ(first.reader.open(), QE_EILSEQ);
    XmlDoc afterDeclaration("<?xml version=\"1.0\"?>\n<!DOCTYPE x [ <!ENTITY e \"boom\"> ]><x>&e;</x>");
    ASSERT_EQ(afterDeclaration.reader.open(), QE_OK);
    QeXmlToken t{};
    EXPECT_EQ(afterDeclaration.reader.nextToken(&t), QE_EILSEQ);
    EXPECT_EQ(afterDeclaration.reader.lineNumber(), 2u);
    EXPECT_EQ(afterDeclaration.reader.columnNumber(), 1u);
}

TEST(QeXmlReader, EntitiesAreDecoded)
{
    struct Case {
        const char* doc;
        const char* text;
    };
    // References that cannot be decoded stay in the text as written: unknown names, a missing
    // semicolon, the surrogate D800, zero and values above 10FFFF. Decoding runs once, so
    // "&amp;amp;" gives "&amp;" and not "&". 1F600 becomes its four UTF-8 bytes.
    const Case cases[] = {
        {"<a>&lt;x&gt;</a>", "<x>"},
        {"<a>&amp;&quot;&apos;</a>", "&\"'"},
        {"<a>&#65;&#x42;&#x1F600;</a>", "AB\xF0\x9F\x98\x80"},
        {"<a>&unknown; &amp &#xD800; &#0; &#x110000;</a>", "&unknown; &amp &#xD800; &#0; &#x110000;"},
        {"<a>&amp;amp;</a>", "&amp;"},
    };
    for (const Case& c : cases) {
        XmlDoc doc(c.doc);
        ASSERT_EQ(doc.reader.open(), QE_OK) << c.doc;
        expectToken(doc.reader, QE_XML_ELEMENT_START, "a");
        expectToken(doc.reader, QE_XML_TEXT, c.text);
    }
    XmlDoc attr("<a v=\"&lt;&#x41;&gt;\"/>");
    ASSERT_EQ(attr.reader.open(), QE_OK);
    expectToken(attr.reader, QE_XML_ELEMENT_START, "a");
    QeTextValueReader pair;
    ASSERT_EQ(attr.reader.nextAttribute(&pair), QE_OK);
    EXPECT_STREQ(pair.value, "<A>");
}

TEST(QeXmlReader, AttributesInOrderWithCursor)
{
    // Besides the usual quotes the reader takes | as a delimiter. Blanks around = are ignored,
    // blanks at the start of a value are dropped and those at its end are kept, so "  spaced "
    // reads as "spaced ".
    XmlDoc doc("<a x=\"1\" y = '2'  z=\"  spaced \" w=\"a&gt;b\" v=\"\" q=|bar|\n t='x\"y'><b k=\"9\"/></a>");
    QeIXmlReader& r = doc.reader;
    ASSERT_EQ(r.open(), QE_OK);
    expectToken(r, QE_XML_ELEMENT_START, "a");
    const char* expected[][2] = {{"x", "1"}, {"y", "2"}, {"z", "spaced "}, {"w", "a>b"},
                                 {"v", ""},  {"q", "bar"}, {"t", "x\"y"}};
    QeTextValueReader pair;
    for (auto& e : expected) {
        ASSERT_EQ(r.nextAttribute(&pair), QE_OK) << e[0];
        EXPECT_STREQ(pair.name, e[0]);
        EXPECT_STREQ(pair.value, e[1]);
    }
    QeErrnoScope scope;
    EXPECT_EQ(r.nextAttribute(&pair), QE_ENOMSG);
    EXPECT_EQ(scope.code, QE_OK); // not recorded
    // Running off the end leaves the cursor on the last attribute, t.
    EXPECT_EQ(r.currentAttribute(&pair), QE_OK);
    EXPECT_STREQ(pair.name, "t");
    // Puts the cursor before the first attribute, so the next call to nextAttribute gives x again.
    EXPECT_EQ(r.firstAttribute(), QE_OK);
    EXPECT_EQ(r.findAttribute("w", &pair), QE_OK);
    EXPECT_STREQ(pair.value, "a>b");
    // findAttribute searches forward from the cursor, and x lies before w. Lookups in unknown
    // order need firstAttribute before each one.
    EXPECT_EQ(r.findAttribute("x", &pair), QE_ENOMSG); // the cursor does not rewind
    r.firstAttribute();
    EXPECT_EQ(r.findAttribute("x", &pair), QE_OK);
    // A child's attributes, then the parent's again after firstAttribute.
    expectToken(r, QE_XML_ELEMENT_START, "b");
    ASSERT_EQ(r.nextAttribute(&pair), QE_OK);
    EXPECT_STREQ(pair.name, "k");
    EXPECT_EQ(r.leaveElement(), QE_OK);
    // The attributes of a are still held while b is entered, so they can be read again once b has
    // been left.
    EXPECT_EQ(r.firstAttribute(), QE_OK);
    ASSERT_EQ(r.nextAttribute(&pair), QE_OK);
    EXPECT_STREQ(pair.name, "x");
    EXPECT_EQ(r.close(), QE_OK);
}

TEST(QeXmlReader, MalformedTagsAre86)
{
    const char* cases[] = {
        "<a x/>", "<a x=/>", "<a x=\"1/>", "<a 1x=\"1\"/>", "<1a/>", "<a x=1/>", "<>", "</>",
        "<a-\xC3\xA9/>", "<a x\"1\"/>", "<?other ?><a/>", "<?" "?><a/>", "<![CDATX[x]]>", "<!-x-->",
        "<!ELEMENT a>", "ab",
    };
    for (const char* c : cases) {
        XmlDoc doc(c);
        EXPECT_EQ(doc.reader.open(), QE_EILSEQ) << c;
    }
}

// White space between tags gives no token. In a text the leading part is dropped and the trailing
// part kept, including its line end.
TEST(QeXmlReader, WhiteSpaceRules)
{
    std::string trace = xmlTrace("<a>\n  <b/>\n \t\r\n  some text  \n<c>  x</c>\n</a>\n");
    EXPECT_EQ(trace, "element a\n"
                     "  element b\n"
                     "  end\n"
                     "  text \"some text  \\n\"\n"
                     "  element c\n"
                     "    text \"x\"\n"
                     "  end\n"
                     "end\n"
                     "close 0\n");
}

TEST(QeXmlReader, CommentsCDataAndProcessingInstructions)
{
    // Holds the near misses for each kind of end: "--" inside a comment, "]]" without > inside the
    // CDATA section, and a comment with nothing in it.
    const char* doc = "<?xml version='1.0'?><!-- top --><a><!-- c1 -- --><![CDATA[<raw> & ]] ok]]>"
                      "<?pi x=\"1\"?><!----></a>";
    EXPECT_EQ(xmlTrace(doc), "element a\n"
                             "  cdata \"<raw> & ]] ok\"\n"
                             "  pi pi x=\"1\"\n"
                             "end\n"
                             "close 0\n");
    EXPECT_EQ(xmlTrace(doc, 768, false), "comment \" top \"\n"
                                         "element a\n"
                                         "  comment \" c1 -- \"\n"
                                         "  cdata \"<raw> & ]] ok\"\n"
                                         "  pi pi x=\"1\"\n"
                                         "  comment \"\"\n"
                                         "end\n"
                                         "close 0\n");
    // A comment closed by "--->" ends there whether it is kept or skipped.
    EXPECT_EQ(xmlTrace("<a><!-- x ---><b/></a>"), "element a\n  element b\n  end\nend\nclose 0\n");
    // The comment ends at the first "-->", so of the three dashes the first belongs to its text,
    // giving " x -".
    EXPECT_EQ(xmlTrace("<a><!-- x ---><b/></a>", 768, false),
              "element a\n  comment \" x -\"\n  element b\n  end\nend\nclose 0\n");
}

TEST(QeXmlReader, EmptyDocumentsAndShortInput)
{
    struct Case {
        const char* doc;
        size_t length;
        QEerrno open;
    };
    // Zero bytes are malformed, but blanks or a declaration alone make a valid document without
    // tokens.
    const Case cases[] = {
        {"", 0, QE_EILSEQ}, {"<a/", 3, QE_EILSEQ}, {"     ", 5, QE_OK}, {"<?xml version=\"1.0\"?>\n", 22, QE_OK},
    };
    for (const Case& c : cases) {
        XmlDoc doc(std::string(c.doc, c.length));
        EXPECT_EQ(doc.reader.open(), c.open) << c.doc;
        if (c.open == QE_OK) {
            QeXmlToken t{};
            EXPECT_EQ(doc.reader.nextToken(&t), QE_ENOMSG);
            EXPECT_EQ(doc.reader.close(), QE_OK);
        }
    }
}

// The workspace pays for the reader object and for its stack of open entries, so 700 characters do
// not fit in 768 bytes once the reader has taken its share. Running out is QE_EIO, whether through
// a long text or through deep nesting.
TEST(QeXmlReader, WorkspaceLimit)
{
    std::string longText = "<a>" + std::string(700, 'x') + "</a>";
    EXPECT_EQ(xmlTrace(longText, 768), "element a\nclose 5\n");
    EXPECT_EQ(xmlTrace(longText, 2048), "element a\n  text \"" + std::string(700, 'x') + "\"\nend\nclose 0\n");
    // Nesting: each open element keeps its entry (8 bytes for a one-letter name).
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    for (int i = 0; i < 100; ++i)
        deep += "</a>";
    XmlDoc small(deep, 768);
    ASSERT_EQ(small.reader.open(), QE_OK);
    QeXmlToken t{};
    uint32_t level = 0;
    QEerrno err;
    while ((err = small.reader.nextToken(&t)) == QE_OK)
        ++level;
    EXPECT_EQ(err, QE_EIO);
    // Must follow kReaderBytes: a larger reader leaves a smaller stack and so fewer levels.
    EXPECT_EQ(level, (768u - QeXmlTextReader::kReaderBytes - 7u) / 8u);
    EXPECT_NE(xmlTrace(deep, 2048).find("close 0"), std::string::npos);
    // The stack block is the workspace less the reader's own share.
    XmlDoc sized("<a/>\n", 768);
    ASSERT_EQ(sized.reader.open(), QE_OK);
    EXPECT_EQ(sized.pool.largestRequest, 768u - QeXmlTextReader::kReaderBytes);
}

TEST(QeXmlReader, CloseReadsTheRestAndChecksIt)
{
    struct Case {
        const char* doc;
        QEerrno close;
    };
    // After a single token, close has to read the remainder and judge it. A second top-level
    // element is accepted, while stray text, an extra end tag and an unfinished comment are not.
    const Case cases[] = {
        {"<a><b/><c>t</c></a>", QE_OK}, {"<a><b>", QE_EILSEQ},     {"<a/>junk", QE_EILSEQ},
        {"<a></a></a>", QE_EILSEQ},     {"<a/><b/>", QE_OK},        {"<a>x</a><!-- c", QE_EILSEQ},
        {"<a><b></a></b>", QE_EILSEQ},  {"<a>\0</a>", QE_EILSEQ},
    };
    for (const Case& c : cases) {
        size_t length = strlen(c.doc);
        // strlen stops at the zero byte and gives 3 for that one case, whose 3 + 1 + 4 bytes make
        // 8. A new case of length 3 would be caught by this test too.
        if (length == 3)
            length = 8; // the case with a zero byte inside
        XmlDoc doc(std::string(c.doc, length));
        ASSERT_EQ(doc.reader.open(), QE_OK) << c.doc;
        QeXmlToken t{};
        doc.reader.nextToken(&t);
        EXPECT_EQ(doc.reader.close(), c.close) << c.doc;
        EXPECT_EQ(doc.pool.getLiveCount(), 0) << c.doc; // the inner reader is gone
    }
}

// Searches go forward among the children of the entered element. A match is entered, so it has to
// be left before the next search, or that search would look inside it.
TEST(QeXmlReader, FindingTokensByTypeAndName)
{
    XmlDoc doc("<r><x/>text<y k=\"1\"/><!--c--><y k=\"2\"/><z/></r>");
    QeIXmlReader& r = doc.reader;
    ASSERT_EQ(r.open(), QE_OK);
    expectToken(r, QE_XML_ELEMENT_START, "r");
    QeXmlToken t{};
    QeTextValueReader pair;
    ASSERT_EQ(r.findNamedToken(QE_XML_ELEMENT_START, "y", &t), QE_OK);
    ASSERT_EQ(r.nextAttribute(&pair), QE_OK);
    EXPECT_STREQ(pair.value, "1");
    r.leaveElement();
    ASSERT_EQ(r.findNamedToken(QE_XML_ELEMENT_START, "y", &t), QE_OK);
    ASSERT_EQ(r.nextAttribute(&pair), QE_OK);
    EXPECT_STREQ(pair.value, "2");
    r.leaveElement();
    // The text lies before the first y and has been passed already, so the search ends at the end
    // of r.
    EXPECT_EQ(r.nextTokenOfType(QE_XML_TEXT, &t), QE_ENOMSG);
    EXPECT_EQ(r.leaveElement(), QE_OK);
    EXPECT_EQ(r.close(), QE_OK);
}

TEST(QeXmlReader, FacadeOpenFailuresAndReopen)
{
    // Not readable: a write-only wrapper.
    uint8_t block[16];
    QeMemoryStream inner(block, sizeof(block));
    uint8_t buffer[8];
    QeBufferedWriteStream writeOnly(&inner, buffer, sizeof(buffer));
    qetest::QeTestPool pool;
    QeXmlReader unreadable(&writeOnly, &pool, 768);
    EXPECT_EQ(unreadable.open(), QE_EINVAL);

    XmlDoc doc("<a><b/></a>");
    // Opening allocates twice, first the inner reader and then its stack. Each step is made to
    // fail in turn, and the stream is rewound so that the next try starts at the first byte.
    doc.pool.failAfter(0);
    EXPECT_EQ(doc.reader.open(), QE_ENOMEM);
    doc.stream.rewind();
    doc.pool.failAfter(1); // the reader but not its stack
    EXPECT_EQ(doc.reader.open(), QE_ENOMEM);
    doc.stream.rewind();
    doc.pool.failAfter(-1);
    ASSERT_EQ(doc.reader.open(), QE_OK);
    EXPECT_EQ(doc.reader.open(), QE_EALREADY);
    EXPECT_EQ(doc.reader.close(), QE_OK);
    // Covers the two failed attempts as well as the successful one.
    EXPECT_EQ(doc.pool.getLiveCount(), 0);
    QeXmlToken t{};
    EXPECT_EQ(doc.reader.nextToken(&t), QE_EIO); // closed facade

    // A malformed start keeps the failing position readable, then opens again.
    XmlDoc bad("\n\n<!DOCTYPE a>");
    EXPECT_EQ(bad.reader.open(), QE_EILSEQ);
    EXPECT_EQ(bad.reader.lineNumber(), 3u);
    // The new stream is built from the new bytes, so they have to be assigned first. Both are
    // replaced in place, and the same reader opens on them.
    bad.bytes = "<a/>\n";
    bad.stream = QeMemoryReadStream(bad.bytes.data(), uint32_t(bad.bytes.size()));
    EXPECT_EQ(bad.reader.open(), QE_OK);
    EXPECT_EQ(bad.reader.close(), QE_OK);
}

TEST(QeXmlReader, ByteOffsetCountsConsumedBytes)
{
    XmlDoc doc("<a>  <bb/></a>");
    ASSERT_EQ(doc.reader.open(), QE_OK);
    QeXmlToken t{};
    ASSERT_EQ(doc.reader.nextToken(&t), QE_OK);
    // 3 for "<a>", then 10: the two blanks count although they give no token, and "<bb/>" adds 5.
    EXPECT_EQ(doc.reader.byteOffset(), 3u);
    ASSERT_EQ(doc.reader.nextToken(&t), QE_OK);
    EXPECT_EQ(doc.reader.byteOffset(), 10u);
}

TEST(QeXmlTextReader, UsedDirectlyWithNextElement)
{
    std::string text = "<list><i/><i/><i/></list>";
    QeMemoryReadStream stream(text.data(), uint32_t(text.size()));
    qetest::QeTestPool pool;
    QeXmlTextReader reader(&stream, &pool, 768);
    ASSERT_EQ(reader.open(), QE_OK);
    QeXmlToken t{};
    ASSERT_EQ(reader.nextToken(&t), QE_OK);
    int items = 0;
    // nextElement leaves the previous item by itself, so the loop has no leaveElement; the one
    // after it is for list.
    while (reader.nextElement() == QE_OK)
        ++items;
    EXPECT_EQ(items, 3);
    EXPECT_EQ(reader.leaveElement(), QE_OK);
    EXPECT_EQ(reader.close(), QE_OK);
}

TEST(QeXmlTextReader, ShortStreamReadsStillFindTheByteOrderMark)
{
    // A stream that hands out one byte per read.
    struct Trickle : QeMemoryReadStream {
        using QeMemoryReadStream::QeMemoryReadStream;
        // Cuts a request to one byte and passes a request for zero on as it is. The three bytes of
        // the mark then arrive in three reads, so a reader that trusted a single read to fill its
        // buffer would miss it.
        QEerrno read(void* b, uint32_t n, uint32_t* count) override { return QeMemoryReadStream::read(b, n < 1 ? n : 1, count); }
    };
    std::string text = "\xEF\xBB\xBF<a>x</a>";
    Trickle stream(text.data(), uint32_t(text.size()));
    qetest::QeTestPool pool;
    QeXmlTextReader reader(&stream, &pool, 768);
    ASSERT_EQ(reader.open(), QE_OK);
    expectToken(reader, QE_XML_ELEMENT_START, "a");
    expectToken(reader, QE_XML_TEXT, "x");
    EXPECT_EQ(reader.close(), QE_OK);
}

// As XML reads attribute values: a line end (CR LF, CR, LF) or a tab becomes one space; a
// character reference keeps what it names.
TEST(QeXmlReader, LineEndsAndTabsInAttributeValuesAreSpaces)
{
    // The CR LF between "two" and "three" gives one space, not two. The line feed written as &#10;
    // stays a line feed, which the trace prints as \n.
    EXPECT_EQ(xmlTrace("<a x=\"one\ntwo\r\nthree\rfour\tfive&#10;six\"/>"),
              "element a x=\"one two three four five\\nsix\"\nend\nclose 0\n");
}

namespace {
// Grows with each message, so it is cleared before each document.
std::string utf16Trace;
void captureUtf16Trace(const char*, const char* message)
{
    utf16Trace += message;
}
} // namespace

// UTF-16 documents are refused with a message that says so.
TEST(QeXmlReader, Utf16IsRefusedByName)
{
    // The lengths are given because the texts contain zero bytes, at which a plain literal would
    // end. The third case has no byte order mark, so it must be recognised by its content.
    const std::string cases[] = {std::string("\xFF\xFE<\0a\0/\0>\0", 10), std::string("\xFE\xFF\0<\0a\0/\0>", 10),
                                 std::string("<\0a\0/\0>\0", 8)};
    for (const std::string& c : cases) {
        utf16Trace.clear();
        // The message is sent while opening, so the hook is set before that and restored before
        // the text is examined.
        QeTraceHook old = qeSetTraceHook(captureUtf16Trace);
        XmlDoc doc(c);
        EXPECT_EQ(doc.reader.open(), QE_EILSEQ);
        qeSetTraceHook(old);
        EXPECT_NE(utf16Trace.find("UTF-16 is not supported"), std::string::npos) << utf16Trace;
    }
}

// Documents kept as files beside this test, each with the token trace it must give: attribute
// values keep every character but their leading spaces, line ends and tabs in them are spaces,
// processing instructions are read as attributes, UTF-16 is refused.
TEST(QeXmlReader, CorpusDocumentsGiveTheirTraces)
{
    // Each name stands for a pair of files, the document in .xml and its expected trace in .trace,
    // so a new entry needs both.
    const char* names[] = {"attribute_values", "pi_free_text", "pi_attributes", "utf16", "text_and_cdata"};
    for (const char* name : names) {
        const std::string base = std::string("tests/engine/source/base/core/xml/corpus/") + name;
        const std::string document = qetest::readFile(qetest::sourcePath((base + ".xml").c_str()));
        // Stops at a document that came back empty instead of comparing the trace of nothing.
        ASSERT_FALSE(document.empty()) << name;
        EXPECT_EQ(xmlTrace(document), qetest::readFile(qetest::sourcePath((base + ".trace").c_str()))) << name;
    }
}
