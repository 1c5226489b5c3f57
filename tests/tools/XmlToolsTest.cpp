// The document tools end to end: xml2bxml converts, xmldump prints the same trace for the
// text form and both binary forms.
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

TEST(XmlTools, BothFormsDumpTheSameTrace)
{
    std::string dir = qetest::scratchDir("xml_tools");
    std::string xml = dir + "/layout.xml";
    // The document mixes what the trace must hide with what it must show: a byte order mark, a
    // declaration and a comment leave no line, while escaped characters come out decoded, so
    // &lt;go&gt; is dumped as <go>.
    std::ofstream(xml) << "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<ui a=\"1\">\n  <!-- keep -->\n"
                          "  <panel id=\"p\" text=\"&lt;go&gt;\">Caption &amp; more</panel>\n"
                          "  <![CDATA[raw]]>\n</ui>\n";
    std::string out;
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xml2bxml") + " " + xml + " " + dir + "/le.bxml", &out), 0);
    // This file differs from the first in two ways: it is big-endian and it keeps the comments.
    // The plain dump of it must still equal the text's trace, and only the dump with -comments may
    // show them.
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xml2bxml") + " -be -comments " + xml + " " + dir + "/be.bxml", &out), 0);
    std::string text, le, be, withComments;
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xmldump") + " " + xml, &text), 0);
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xmldump") + " " + dir + "/le.bxml", &le), 0);
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xmldump") + " " + dir + "/be.bxml", &be), 0);
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xmldump") + " -comments " + dir + "/be.bxml", &withComments), 0);
    // White space between elements gives no text line. The last line is the status of closing the
    // reader, 0 for a document read to its end.
    EXPECT_EQ(text, "element ui a=\"1\"\n"
                    "  element panel id=\"p\" text=\"<go>\"\n"
                    "    text \"Caption & more\"\n"
                    "  end\n"
                    "  cdata \"raw\"\n"
                    "end\n"
                    "close 0\n");
    EXPECT_EQ(le, text);
    EXPECT_EQ(be, text);
    EXPECT_NE(withComments.find("comment \" keep \""), std::string::npos);
    // The file starts with a zero byte, so the expected string needs its explicit length of 5;
    // without it the literal would end at once. A file too short to fill head cannot match either,
    // as the rest stays zero.
    std::ifstream bin(dir + "/be.bxml", std::ios::binary);
    std::string head(5, '\0');
    bin.read(&head[0], 5);
    EXPECT_EQ(head, std::string("\0BXML", 5));
}

TEST(XmlTools, MalformedInputFails)
{
    std::string dir = qetest::scratchDir("xml_tools_bad");
    std::string xml = dir + "/bad.xml";
    std::ofstream(xml) << "<a>\n<b></c></a>\n";
    std::string out;
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("xml2bxml") + " " + xml + " " + dir + "/bad.bxml 2>/dev/null", &out), 1);
    std::string dump;
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("xmldump") + " " + xml + " 2>/dev/null", &dump), 1);
    // The dump is written while reading, so the elements before the fault are already out when
    // </c> fails to match <b>. The fault then shows as a close status other than 0.
    EXPECT_EQ(dump, "element a\n  element b\nclose 86\n");
}

// Short elements make the binary form larger than the text: the tool sizes its output from
// what it writes.
TEST(XmlTools, BinaryLargerThanTextIsWritten)
{
    std::string dir = qetest::scratchDir("xml_tools_small");
    std::string xml = dir + "/small.xml";
    // The finished text is only 3 + 20 * 4 + 4 = 87 bytes, nearly all of it element markup with no
    // text to outweigh the binary form's cost per element.
    std::string doc = "<r>";
    for (int i = 0; i < 20; ++i)
        doc += "<a/>";
    doc += "</r>";
    std::ofstream(xml) << doc;
    std::string out, text, binary;
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xml2bxml") + " " + xml + " " + dir + "/small.bxml 2>&1", &out), 0) << out;
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xmldump") + " " + xml, &text), 0);
    ASSERT_EQ(qetest::runCommand(qetest::toolPath("xmldump") + " " + dir + "/small.bxml", &binary), 0);
    EXPECT_EQ(binary, text);
}

// -workspace is a whole number of bytes in range: a value that would wrap, ask gigabytes or read
// as 0 is refused in one line before the document is read.
TEST(XmlTools, WorkspaceSizesAreCheckedWhole)
{
    std::string dir = qetest::scratchDir("xml_tools_workspace");
    std::string xml = dir + "/doc.xml";
    std::ofstream(xml) << "<r><a b=\"c\"/></r>";
    struct Case {
        const char* workspace;
        int status;
    };
    // 0x100010000 cut to 32 bits would be 0x10000, a size accepted in the last row, so it catches
    // silent wrapping. 67108865 is one above the limit. Both decimal and hexadecimal forms must
    // work for valid sizes.
    const Case cases[] = {{"4000000000", 2}, {"0xFFFFFFFF", 2}, {"0x100010000", 2}, {"abc", 2}, {"-1", 2},
                          {"16x", 2},        {"0", 2},          {"67108865", 2},    {"4096", 0}, {"0x10000", 0}};
    for (const Case& c : cases) {
        for (const std::string& tool : {qetest::toolPath("xml2bxml") + " -workspace " + c.workspace + " " + xml + " " + dir + "/doc.bxml",
                                        qetest::toolPath("xmldump") + " -workspace " + c.workspace + " " + xml}) {
            std::string out;
            EXPECT_EQ(qetest::runCommand(tool + " 2>&1", &out), c.status) << tool;
            if (c.status != 0) {
                EXPECT_NE(out.find("-workspace wants a number of bytes from 256 to 67108864"), std::string::npos) << out;
                // The first line break must also be the last character, which proves that the
                // refusal is exactly one line.
                EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
            }
        }
    }
    // A token longer than the workspace is named as such.
    std::ofstream(dir + "/long.xml") << "<r a=\"" << std::string(2000, 'x') << "\"/>";
    // The attribute alone is 2000 characters against the smallest workspace allowed, 256 bytes.
    // The option is valid, so this is a failure of the document, with status 1 and not 2.
    std::string out;
    EXPECT_EQ(qetest::runCommand(qetest::toolPath("xml2bxml") + " -workspace 256 " + dir + "/long.xml " + dir +
                                     "/long.bxml 2>&1",
                                 &out),
              1);
    EXPECT_NE(out.find("token does not fit the workspace"), std::string::npos) << out;
}
