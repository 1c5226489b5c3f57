/*
 * Checks the binary XML reader on documents made in two ways: converted from text by xmlToBinary,
 * or put together byte by byte with the Bxml builder. A Bxml object starts with a 5-byte header,
 * its chained calls append records, and the finished bytes go to a reader through XmlDoc or are
 * replayed by xmlTrace into a text that ends with the result of close. Those traces show plain
 * error numbers: 5 is QE_EIO, 84 is QE_EOVERFLOW and 86 is QE_EILSEQ. One test also captures trace
 * messages through a replaceable hook, which it puts back afterwards.
 */
#include "base/core/values/QeTextValueReader.h"
#include "base/core/QeTrace.h"
#include "base/core/xml/QeXmlBinaryReader.h"

#include "engine/source/base/core/xml/QeXmlTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qevo;
using qetest::XmlDoc;
using qetest::xmlToBinary;
using qetest::xmlTrace;

namespace {

// Records built by hand, little-endian unless told otherwise.
struct Bxml {
    // Any order other than 1 makes the later fields big-endian, yet the byte itself is stored as
    // given, so Bxml(2) yields a header whose order byte is neither 0 nor 1.
    explicit Bxml(uint8_t order = 1) : bigEndian(order != 1)
    {
        bytes.push_back(char(order));
        bytes += "BXML";
    }
    // Bits above the low 16 are dropped. 0x0107 becomes 07 01 in little-endian and 01 07 in
    // big-endian.
    Bxml& u16(uint32_t v)
    {
        if (bigEndian) {
            bytes.push_back(char(v >> 8));
            bytes.push_back(char(v));
        } else {
            bytes.push_back(char(v));
            bytes.push_back(char(v >> 8));
        }
        return *this;
    }
    // A record with the given payload (texts separated by '|', each gets its terminator).
    Bxml& rec(uint8_t type, uint32_t count, const char* texts, int sizeDelta = 0)
    {
        // Null texts give no payload at all, while an empty string still gives one zero byte.
        std::string payload;
        if (texts != nullptr) {
            for (const char* p = texts;; ++p) {
                if (*p == '|' || *p == '\0')
                    payload.push_back('\0');
                else
                    payload.push_back(*p);
                // Tested after the push, so the last text gets its terminator before the loop
                // ends.
                if (*p == '\0')
                    break;
            }
        }
        // The size counts what follows it: 4 bytes for type, flag and count, plus the payload. For
        // "a|k|v" the payload is 6 bytes, so the size is 10 and the whole record takes 12.
        // sizeDelta alters the stated size alone, which lets a test make it disagree with the
        // bytes present.
        u16(uint32_t(int(payload.size()) + 4 + sizeDelta));
        bytes.push_back(char(type));
        // The flag byte is 1 for an element start and 0 for the other record types.
        bytes.push_back(char(type == 0 ? 1 : 0));
        u16(count);
        bytes += payload;
        return *this;
    }
    Bxml& start(const char* texts, uint32_t count = 0) { return rec(0, count, texts); }
    Bxml& end() { return rec(5, 0, nullptr); }
    Bxml& eod() { return rec(6, 0, nullptr); }
    bool bigEndian;
    std::string bytes;
};

// captureTrace appends here, so a test has to clear it before it installs the hook.
std::string captured;
void captureTrace(const char*, const char* message)
{
    captured += message;
}

const char* const kDocuments[] = {
    "<a/>\n",
    "<a><b>x</b></a>",
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<root a=\"1\" b='two'>\n  <child x=\"&lt;&gt;\"/>\n  text &amp; more \n"
    "  <![CDATA[raw <stuff>]]>\n  <?pi k=\"v\"?>\n  <!-- note -->\n  <empty></empty>\n</root>\n",
    "<ui><panel id=\"p1\" x=\"10\" y=\"20\" w=\"300\" h=\"200\" visible=\"true\"><button id=\"b1\" text=\"OK\"/>"
    "<button id=\"b2\" text=\"Cancel\"/><label text=\"&quot;quoted&quot;\">caption</label></panel></ui>",
    "<a/><b/>",
    "     ",
};

} // namespace

TEST(QeXmlBinaryReader, SameTokensAsTheTextFormInBothByteOrders)
{
    for (const char* text : kDocuments) {
        for (bool skip : {true, false}) {
            std::string expected = xmlTrace(text, 768, skip);
            // Two forms that fail alike would also give equal traces, so the text form must first
            // be shown to close with 0.
            ASSERT_NE(expected.find("close 0"), std::string::npos) << text;
            for (uint8_t order : {0, 1}) {
                std::string binary = xmlToBinary(text, order);
                ASSERT_FALSE(binary.empty()) << text;
                EXPECT_EQ(uint8_t(binary[0]), order);
                EXPECT_EQ(xmlTrace(binary, 768, skip), expected) << text << " order " << int(order);
            }
        }
    }
    // Byte order swaps the bytes inside a field but leaves its width alone, so both forms have the
    // same length.
    std::string le = xmlToBinary(kDocuments[1], 1), be = xmlToBinary(kDocuments[1], 0);
    EXPECT_NE(le, be);
    EXPECT_EQ(le.size(), be.size());
}

// Ties xmlToBinary to the Bxml builder: the same document must come out byte for byte equal from
// both.
TEST(QeXmlBinaryReader, RecordLayout)
{
    std::string binary = xmlToBinary("<a k=\"v\">t</a>", 1);
    std::string expected = Bxml(1).start("a|k|v", 1).rec(1, 0, "t").end().eod().bytes;
    EXPECT_EQ(binary, expected);
    XmlDoc doc(binary);
    ASSERT_EQ(doc.reader.open(), QE_OK);
    EXPECT_TRUE(doc.reader.isBinary());
    EXPECT_EQ(doc.reader.lineNumber(), 0u);
    QeXmlToken t{};
    ASSERT_EQ(doc.reader.nextToken(&t), QE_OK);
    // The 5 header bytes plus the 12 of the start record; the text record behind it is not
    // consumed yet.
    EXPECT_EQ(doc.reader.byteOffset(), 5u + 12u);
    QeTextValueReader pair;
    ASSERT_EQ(doc.reader.nextAttribute(&pair), QE_OK);
    EXPECT_STREQ(pair.name, "k");
    EXPECT_STREQ(pair.value, "v");
    EXPECT_EQ(doc.reader.close(), QE_OK);
}

TEST(QeXmlBinaryReader, EndOfDocumentBySizeZeroOrTypeSix)
{
    std::string bySize = Bxml().start("a").end().u16(0).bytes;
    std::string byType = Bxml().start("a").end().eod().bytes;
    for (const std::string& doc : {bySize, byType}) {
        XmlDoc d(doc);
        ASSERT_EQ(d.reader.open(), QE_OK);
        EXPECT_EQ(d.reader.close(), QE_OK);
    }
    // Reading stops at the zero size, so bytes behind it are not taken for records.
    EXPECT_EQ(xmlTrace(bySize + "garbage after the end"), "element a\nend\nclose 0\n");
}

TEST(QeXmlBinaryReader, MissingEndOfDocumentPrintsTheStackAtClose)
{
    std::string doc = Bxml().start("a|id|1", 1).start("b").end().bytes; // a stays open, no end record
    captured.clear();
    // The stack is printed during close, so the hook has to be in place before that call and is
    // restored after it.
    QeTraceHook old = qeSetTraceHook(captureTrace);
    XmlDoc d(doc);
    ASSERT_EQ(d.reader.open(), QE_OK);
    QeXmlToken t{};
    // Enters a. Closing then reads b and its end on its own, which is why a alone is left on the
    // printed stack.
    ASSERT_EQ(d.reader.nextToken(&t), QE_OK);
    EXPECT_EQ(d.reader.close(), QE_EILSEQ);
    qeSetTraceHook(old);
    EXPECT_EQ(captured, "\n[QeXmlBinaryReader] : Error Stack\n-----------------------------\n"
                        "00: a, t=0, o=true, a=1\n\n");

    // Even with each element closed, a stream that stops without an end record is an error.
    std::string noEod = Bxml().start("a").end().bytes;
    XmlDoc e(noEod);
    ASSERT_EQ(e.reader.open(), QE_OK);
    EXPECT_EQ(e.reader.close(), QE_EILSEQ);
}

// Record type 3 is a comment. The third argument of xmlTrace decides whether comments are skipped,
// and by default they are.
TEST(QeXmlBinaryReader, CommentsOnlyWhenAsked)
{
    std::string doc = Bxml().rec(3, 0, "hello").start("a").rec(3, 0, "inner").end().eod().bytes;
    EXPECT_EQ(xmlTrace(doc), "element a\nend\nclose 0\n");
    EXPECT_EQ(xmlTrace(doc, 768, false), "comment \"hello\"\nelement a\n  comment \"inner\"\nend\nclose 0\n");
}

TEST(QeXmlBinaryReader, ElementWithoutEndFailsWhenLeft)
{
    std::string doc = Bxml().start("a").start("b").eod().bytes;
    XmlDoc d(doc);
    ASSERT_EQ(d.reader.open(), QE_OK);
    QeXmlToken t{};
    ASSERT_EQ(d.reader.nextToken(&t), QE_OK);
    // Leaving a means reading past b to the end of a, but the end of the document comes first.
    EXPECT_EQ(d.reader.leaveElement(), QE_EILSEQ);
    // An element end at the top level.
    XmlDoc top(Bxml().end().eod().bytes);
    ASSERT_EQ(top.reader.open(), QE_OK);
    EXPECT_EQ(top.reader.nextToken(&t), QE_EILSEQ);
}

TEST(QeXmlBinaryReader, MalformedRecordsAreRefused)
{
    struct Case {
        const char* what;
        std::string doc;
        const char* trace;
    };
    // A record size below 4 cannot cover type, flag and count. In "unterminated" the size is 4 + 4
    // - 1 = 7, so the payload is "abc" and its zero byte falls outside the record. An element with
    // count n needs 1 + 2n texts: count 2 asks for 5 and finds 3. In "payload past the end" the
    // size 0x20 promises 28 payload bytes where 2 follow. A trace without an "element a" line
    // means that the first record was already refused.
    const Case cases[] = {
        {"size 1", Bxml().start("a").u16(1).bytes + "x", "element a\nclose 86\n"},
        {"size 3", Bxml().start("a").u16(3).bytes + "xyz", "element a\nclose 86\n"},
        {"unterminated", Bxml().start("a").rec(1, 0, "abc", -1).bytes.substr(0, 24), "element a\nclose 86\n"},
        {"count above texts", Bxml().start("a|k|v", 2).end().eod().bytes, "close 86\n"},
        {"count below texts", Bxml().start("a|k|v|x|y", 1).end().eod().bytes, "close 86\n"},
        {"value missing", Bxml().start("a|k", 1).end().eod().bytes, "close 86\n"},
        {"empty element payload", Bxml().rec(0, 0, nullptr).end().eod().bytes, "close 86\n"},
        {"text with a zero inside", Bxml().start("a").rec(1, 0, "x|y").end().eod().bytes, "element a\nclose 86\n"},
        {"attributes on text", Bxml().start("a").rec(1, 1, "x").end().eod().bytes, "element a\nclose 86\n"},
        {"unknown type", Bxml().start("a").rec(7, 0, "x").end().eod().bytes, "element a\nclose 86\n"},
        {"payload past the end", Bxml().start("a").bytes + std::string("\x20\x00\x01\x00\x00\x00xy", 8),
         "element a\nclose 84\n"},
        {"header cut", Bxml().start("a").bytes + std::string("\x08\x00\x01", 3), "element a\nclose 84\n"},
        {"size field cut", Bxml().start("a").bytes + std::string("\x08", 1), "element a\nclose 5\n"},
        {"too large for the workspace", Bxml().start(std::string(800, 'n').c_str()).end().eod().bytes, "close 84\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xmlTrace(c.doc), c.trace) << c.what;
}

TEST(QeXmlBinaryReader, OpenedDirectlyChecksTheHeader)
{
    struct Case {
        std::string doc;
        QEerrno open;
    };
    // Used without the facade, the reader takes 0 and 1 as order bytes and nothing else. A wrong
    // signature gives QE_EIO, a header cut short QE_EILSEQ. The literals are split after "\x01"
    // because the B would otherwise be read as another hex digit.
    const Case cases[] = {
        {Bxml(1).eod().bytes, QE_OK},
        {Bxml(0).eod().bytes, QE_OK},
        {Bxml(2).eod().bytes, QE_EIO},
        {std::string("\x01" "BXMX", 5), QE_EIO},
        {std::string("\x01" "BX", 3), QE_EILSEQ},
    };
    for (const Case& c : cases) {
        QeMemoryReadStream stream(c.doc.data(), uint32_t(c.doc.size()));
        qetest::QeTestPool pool;
        QeXmlBinaryReader reader(&stream, &pool, 768);
        EXPECT_EQ(reader.open(), c.open);
        if (c.open == QE_OK) {
            EXPECT_EQ(reader.open(), QE_EALREADY);
            EXPECT_EQ(reader.close(), QE_OK);
        }
    }
    // Through the facade any byte-order byte other than 1 reads big-endian.
    std::string be = Bxml(0).start("a").end().eod().bytes;
    // Changed after building, so the records keep the big-endian layout that goes with this
    // reading.
    be[0] = 7;
    EXPECT_EQ(xmlTrace(be), "element a\nend\nclose 0\n");
}

TEST(QeXmlBinaryReader, EmptyEndRecordAndEmptyPayloadTerminator)
{
    std::string doc = Bxml().start("a").end().eod().bytes;
    // The 5 header bytes and the 8 of the start record of a put the end record at offset 13.
    EXPECT_EQ(doc.substr(5 + 8, 6), std::string("\x04\x00\x05\x00\x00\x00", 6)); // size 4, no payload
    EXPECT_EQ(xmlTrace(doc), "element a\nend\nclose 0\n");
}
