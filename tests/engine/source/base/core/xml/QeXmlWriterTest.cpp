/*
 * Runs the XML writer over a memory stream and compares its bytes, result codes and depth with
 * expected values. The fixture lends each test a heap for the name stack and an output stream, and
 * written() returns what the stream holds up to its position. Tests open a writer, write elements
 * and attributes in document order and close it. Misuse is checked too: some errors leave the
 * writer open, while others reset it so that it can be opened again.
 */
#include "base/core/xml/QeXmlWriter.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// A heap for the name stack and a memory stream large enough for every case.
struct WriterFixture : ::testing::Test {
    WriterFixture()
        : heapMemory(64 * 1024), heap(heapMemory.data(), uint32_t(heapMemory.size()), QeHeapDesc(QeAllocDesc("xml"), 32)),
          outMemory(8192), stream(outMemory.data(), uint32_t(outMemory.size()))
    {
    }
    std::string written() { return std::string(reinterpret_cast<char*>(outMemory.data()), stream.tell()); }

    // The order of these members matters: the heap and the stream take pointers into the vectors,
    // so each vector has to be constructed before its user and destroyed after it.
    std::vector<uint8_t> heapMemory;
    QeMemoryHeap heap;
    std::vector<uint8_t> outMemory;
    QeMemoryStream stream;
};

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

} // namespace

TEST_F(WriterFixture, DefaultLayoutByteForByte)
{
    QeXmlWriter w(&stream, heap, 256);
    ASSERT_EQ(w.open(), QE_OK);
    ASSERT_EQ(w.beginElement("a"), QE_OK);
    ASSERT_EQ(w.writeAttribute("n", "1"), QE_OK);
    ASSERT_EQ(w.beginElement("b"), QE_OK);
    ASSERT_EQ(w.endElement(), QE_OK);
    ASSERT_EQ(w.endElement(), QE_OK);
    // The comparison comes before close(), so the text must have reached the stream by the time
    // the outermost element ends.
    EXPECT_EQ(written(), kDecl + "\n<a n=\"1\">\n\t<b />\n</a>");
    EXPECT_EQ(w.close(false), QE_OK);
    EXPECT_EQ(w.getDepth(), 0u);
}

TEST_F(WriterFixture, DeeperNestingTextCommentsAndElements)
{
    QeXmlWriter w(&stream, heap, 256);
    ASSERT_EQ(w.open(), QE_OK);
    w.beginElement("root");
    w.writeComment("note %d <raw>", 7);
    w.beginElement("list");
    w.writeAttributeInt("count", -2);
    w.writeAttributeUInt("size", 4000000000u);
    w.writeAttributeHex("mask", 0xBEEF);
    w.writeAttributeBool("on", true);
    w.writeAttributeFloat("scale", 1.5f);
    w.writeElement("item", "%s & %s", "x", "y");
    w.writeText("a<b");
    w.writeRaw("<keep attr='1'/>");
    // Both list and root are still open here; close() writes their end tags, and the argument true
    // adds a terminating zero byte.
    EXPECT_EQ(w.close(true), QE_OK);
    std::string expect = kDecl + "\n<root>\n\t<!-- note 7 <raw> -->\n\t<list count=\"-2\" size=\"4000000000\" "
                                 "mask=\"0xbeef\" on=\"true\" scale=\"1.500000\">\n\t\t<item>x &amp; y</item>"
                                 "\n\t\ta&lt;b\n\t\t<keep attr='1'/>\n\t</list>\n</root>";
    // The zero is appended separately because one inside the literal would end the string during
    // conversion from const char*.
    expect.push_back('\0');
    EXPECT_EQ(written(), expect);
}

TEST_F(WriterFixture, OptionsChooseLineFeedsAndTabs)
{
    struct Case {
        uint32_t options;
        const char* expect;
    };
    // The last case shows that tabs alone change nothing: indentation is written only after a line
    // feed.
    const Case cases[] = {
        {0, "<a><b /></a>"},
        {QeXmlWriter::newLineBeforeTag, "\n<a>\n<b />\n</a>"},
        {QeXmlWriter::newLineBeforeTag | QeXmlWriter::indentWithTabs, "\n<a>\n\t<b />\n</a>"},
        {QeXmlWriter::indentWithTabs, "<a><b /></a>"},
    };
    for (const Case& c : cases) {
        // Every case shares the fixture's stream; without the rewind written() would also return
        // the documents of the earlier cases.
        stream.rewind();
        QeXmlWriter w(&stream, heap, 64);
        w.setOptions(c.options);
        ASSERT_EQ(w.open(), QE_OK);
        w.beginElement("a");
        w.beginElement("b");
        ASSERT_EQ(w.close(false), QE_OK);
        EXPECT_EQ(written(), kDecl + c.expect) << c.options;
    }
}

TEST_F(WriterFixture, EscapesTheFiveCharactersInTextAndAttributes)
{
    QeXmlWriter w(&stream, heap, 64);
    w.setOptions(0);
    w.open();
    w.beginElement("e");
    w.writeAttribute("v", "&<>\"'x");
    w.writeText("%s", "&<>\"'y");
    w.close(false);
    EXPECT_EQ(written(), kDecl + "<e v=\"&amp;&lt;&gt;&quot;&apos;x\">&amp;&lt;&gt;&quot;&apos;y</e>");
}

TEST_F(WriterFixture, LongOutputGoesThroughTheBufferAndFormattedTextIsCut)
{
    QeXmlWriter w(&stream, heap, 64);
    w.setOptions(0);
    w.open();
    w.beginElement("e");
    // 1500 characters exceed the limit for formatted text, while the whole document, 39 + 6 + 1500
    // + 2 + 1023 + 4 = 2574 bytes, still fits the 8192-byte stream.
    std::string big(1500, 'q');
    w.writeAttribute("v", big.c_str()); // attribute text is not formatted, so not cut
    w.writeText("%s", big.c_str());     // formatted text is cut to 1023 characters
    w.close(false);
    EXPECT_EQ(written(), kDecl + "<e v=\"" + big + "\">" + std::string(1023, 'q') + "</e>");
}

TEST_F(WriterFixture, MisuseAndFailureCodes)
{
    QeXmlWriter w(&stream, heap, 64);
    EXPECT_EQ(w.beginElement("a"), QE_EIO);   // closed
    EXPECT_EQ(w.endElement(), QE_EIO);
    EXPECT_EQ(w.writeText("x"), QE_EIO);
    EXPECT_EQ(w.close(false), QE_EIO);
    EXPECT_EQ(w.notSupported(), QE_ENOSYS);
    ASSERT_EQ(w.open(), QE_OK);
    EXPECT_EQ(w.open(), QE_EALREADY);
    EXPECT_EQ(w.endElement(), QE_EIO);        // no element open
    EXPECT_EQ(w.writeAttribute("n", "v"), QE_EIO);

    // Attribute after a child closed the start tag.
    w.beginElement("a");
    w.beginElement("b");
    w.endElement();
    EXPECT_EQ(w.writeAttribute("late", "1"), QE_EIO);
    // Only a is open at this point, yet the depth is 2, so the value is not a plain count of open
    // elements; 0 is what a closed or reset writer gives.
    EXPECT_EQ(w.getDepth(), 2u); // a plain misuse does not reset

    // A repeated attribute resets the writer.
    w.beginElement("c");
    w.writeAttribute("k", "1");
    EXPECT_EQ(w.writeAttribute("k", "2"), QE_EALREADY);
    EXPECT_EQ(w.getDepth(), 0u);

    // Invalid names reset too.
    const char* badNames[] = {"", "1abc", "a b", "-x", "caf\xc3\xa9", "a>b"};
    // The fifth name ends in a non-ASCII letter that XML itself would allow; the writer is
    // stricter. Each open() in the loop succeeds only because the error before it reset the
    // writer, as an open one would answer QE_EALREADY.
    for (const char* bad : badNames) {
        ASSERT_EQ(w.open(), QE_OK);
        EXPECT_EQ(w.beginElement(bad), QE_EINVAL) << bad;
        EXPECT_EQ(w.getDepth(), 0u);
        ASSERT_EQ(w.open(), QE_OK);
        w.beginElement("ok");
        EXPECT_EQ(w.writeAttribute(bad, "v"), QE_EINVAL) << bad;
        ASSERT_EQ(w.open(), QE_OK);
        EXPECT_EQ(w.writeElement(bad, "t"), QE_EINVAL) << bad;
    }
    const char* goodNames[] = {"_a", ":b", "a1.-_:z", "Z"};
    for (const char* good : goodNames) {
        ASSERT_EQ(w.open(), QE_OK);
        EXPECT_EQ(w.beginElement(good), QE_OK) << good;
        // The attribute has the same name as its element, which is no repetition: only attributes
        // of one start tag are compared with each other.
        EXPECT_EQ(w.writeAttribute(good, ""), QE_OK) << good;
        w.reset();
    }
}

TEST_F(WriterFixture, UnwritableStreamAndStreamFailure)
{
    uint8_t bytes[64] = {};
    QeMemoryReadStream readOnly(bytes, sizeof(bytes));
    QeXmlWriter w(&readOnly, heap, 64);
    EXPECT_EQ(w.open(), QE_EINVAL);
    QeXmlWriter none(nullptr, heap, 64);
    EXPECT_EQ(none.open(), QE_EINVAL);

    // A stream with room for the declaration and a little more: the failing write resets.
    QeMemoryStream small(bytes, uint32_t(kDecl.size()) + 4);
    QeXmlWriter s(&small, heap, 64);
    ASSERT_EQ(s.open(), QE_OK);
    EXPECT_EQ(s.beginElement("a"), QE_OK); // "\n<a" fits
    EXPECT_EQ(s.beginElement("bbbb"), QE_EIO);
    EXPECT_EQ(s.getDepth(), 0u);
}

TEST_F(WriterFixture, NameStackFullGives84)
{
    QeXmlWriter w(&stream, heap, 8); // "abc\0" + "de\0" fit, a third name does not
    ASSERT_EQ(w.open(), QE_OK);
    EXPECT_EQ(w.beginElement("abc"), QE_OK);
    EXPECT_EQ(w.writeAttribute("de", "1"), QE_OK);
    EXPECT_EQ(w.writeAttribute("fgh", "1"), QE_EOVERFLOW);
    EXPECT_EQ(w.getDepth(), 0u);
    ASSERT_EQ(w.open(), QE_OK);
    EXPECT_EQ(w.beginElement("abc"), QE_OK);
    // "abc" with its zero takes 4 of the 8 bytes, and "defgh" needs 6, so element names overflow
    // in the same way as attribute names.
    EXPECT_EQ(w.beginElement("defgh"), QE_EOVERFLOW);

    // A stack the pool could not supply behaves as a full one.
    QeXmlWriter empty(&stream, heap, 0);
    ASSERT_EQ(empty.open(), QE_OK);
    EXPECT_EQ(empty.beginElement("a"), QE_EOVERFLOW);
}

TEST_F(WriterFixture, AttributeNamesOfClosedStartTagsMayRepeat)
{
    QeXmlWriter w(&stream, heap, 32);
    w.setOptions(0);
    ASSERT_EQ(w.open(), QE_OK);
    // One round needs 6 bytes for its three names with their zeros; 20 rounds would need 120 of
    // the 32 available if nothing were popped.
    for (int i = 0; i < 20; ++i) { // the stack never fills: names are popped as tags end
        ASSERT_EQ(w.beginElement("e"), QE_OK);
        ASSERT_EQ(w.writeAttributeInt("i", i), QE_OK);
        ASSERT_EQ(w.writeAttributeInt("j", i), QE_OK);
        ASSERT_EQ(w.endElement(), QE_OK);
    }
    w.beginElement("p");
    w.writeAttribute("i", "0");
    w.beginElement("q");
    // The element p is still open and has its own i, but a repeat is looked for only within the
    // start tag being written.
    EXPECT_EQ(w.writeAttribute("i", "1"), QE_OK); // another start tag
    w.close(false);
    EXPECT_NE(written().find("<p i=\"0\"><q i=\"1\" /></p>"), std::string::npos);
}

TEST_F(WriterFixture, NewLineIndentsByDepth)
{
    QeXmlWriter w(&stream, heap, 64);
    w.open();
    w.beginElement("a");
    w.writeText("x");
    w.beginElement("b");
    w.writeText("y");
    // With true the line feed is followed by one tab per open element, here two; with false it
    // stands alone. The third feed in the expected text belongs to the end tag of b.
    EXPECT_EQ(w.newLine(true), QE_OK);
    EXPECT_EQ(w.newLine(false), QE_OK);
    w.close(false);
    EXPECT_EQ(written(), kDecl + "\n<a>\n\tx\n\t<b>\n\t\ty\n\t\t\n\n\t</b>\n</a>");
}
