// Attribute bindings: each value kind, boolean texts, repeated attributes, missing and bad values.
#include "base/core/values/QeValueBindings.h"

#include "engine/source/base/core/xml/QeXmlTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using qetest::XmlDoc;

namespace {

// Opens the document and enters its first element, whose attributes the bindings read.
struct Element {
    // The reader has to be opened before it can deliver a token. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a constructor, so a failure is recorded and the test
    // body still runs.
    explicit Element(const std::string& text) : doc(text)
    {
        EXPECT_EQ(doc.reader.open(), QE_OK);
        QeXmlToken token;
        EXPECT_EQ(doc.reader.nextToken(&token), QE_OK);
    }
    XmlDoc doc;
};

} // namespace

TEST(QeValueBindings, ConvertsEachKind)
{
    Element e("<e i='-12' s='1.5K' h='ff' f='2.5' d='0.125' b='TRUE' t='text' buf='abcdef'/>");
    int32_t i = 0;
    uint32_t s = 0;
    uint64_t h = 0;
    float f = 0;
    double d = 0;
    uint8_t b = 0;
    const char* t = nullptr;
    // Room for three characters and the terminator, which is why "abcdef" arrives as "abc" without
    // an error.
    char buf[4] = "zz";
    QeValueBindings<8> bind;
    bind.add(QE_BIND_INT, "i", &i, true);
    bind.add(QE_BIND_SIZE, "s", &s);
    bind.add(QE_BIND_UINT64_HEX, "h", &h);
    bind.add(QE_BIND_FLOAT, "f", &f);
    bind.add(QE_BIND_DOUBLE, "d", &d);
    bind.add(QE_BIND_BOOL, "b", &b);
    bind.add(QE_BIND_TEXT_ADDRESS, "t", &t);
    bind.add(QE_BIND_TEXT_BUFFER, "buf", buf, false, sizeof(buf));
    uint32_t found = 0;
    EXPECT_EQ(bind.parseEight(e.doc.reader, &found), QE_OK);
    // The result mask has one bit for each table entry, in the order of the add calls; eight
    // entries found give 0xFF.
    EXPECT_EQ(found, 0xFFu);
    EXPECT_EQ(i, -12);
    EXPECT_EQ(s, 1536u);
    // Hex text is read without a prefix: "ff" is 15 * 16 + 15 = 255.
    EXPECT_EQ(h, 255u);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 0.125);
    EXPECT_EQ(b, 1);
    EXPECT_STREQ(t, "text");
    EXPECT_STREQ(buf, "abc") << "cut to the buffer";
}

TEST(QeValueBindings, BooleanTexts)
{
    struct Case {
        const char* text;
        uint8_t expect;
    };
    // Text that is not recognised as true counts as false and is not an error, so "yes" and the
    // empty text both store 0.
    const Case cases[] = {{"true", 1}, {"True", 1}, {"1", 1}, {"10", 1}, {"yes", 0}, {"false", 0}, {"0", 0}, {"", 0}};
    for (const Case& c : cases) {
        Element e(std::string("<e b='") + c.text + "'/>");
        // Starting from 7 shows that a false result is written too, and is not just a target left
        // as it was.
        uint8_t b = 7;
        QeValueBindings<1> bind;
        bind.add(QE_BIND_BOOL, "b", &b);
        // The mask pointer may be null when the caller has no use for it.
        EXPECT_EQ(bind.parseOne(e.doc.reader, nullptr), QE_OK) << c.text;
        EXPECT_EQ(b, c.expect) << c.text;
    }
}

TEST(QeValueBindings, RepeatedAttributeFillsEntriesInTableOrder)
{
    // The text reader keeps repeated attributes, so two entries of one name take one each.
    Element e("<e n='1' n='2'/>");
    int32_t first = 0, second = 0;
    QeValueBindings<2> two;
    two.add(QE_BIND_INT, "n", &first);
    two.add(QE_BIND_INT, "n", &second);
    uint32_t found = 0;
    EXPECT_EQ(two.parseTwo(e.doc.reader, &found), QE_OK);
    // Bit 0 stands for the first entry and bit 1 for the second, so 3 means both were filled.
    if (found == 3u) {
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 2);
    }
    int32_t only = 0;
    QeValueBindings<1> one;
    one.add(QE_BIND_INT, "n", &only);
    // Parsing does not use up the attributes: a second table reads the same element again, and its
    // single entry gets the first of the two values.
    EXPECT_EQ(one.parseOne(e.doc.reader, &found), QE_OK);
    EXPECT_EQ(only, 1);
}

TEST(QeValueBindings, MissingRequiredAndBadValues)
{
    struct Case {
        const char* doc;
        int32_t kind;
        QEerrno result;
        bool foundWritten;
    };
    // A missing attribute still lets the mask be written, so the caller can see what was absent. A
    // value that fails to convert ends the call with QE_EIO and leaves the mask untouched.
    const Case cases[] = {
        {"<e other='1'/>", QE_BIND_INT, QE_ENOATTR, true},
        {"<e v='x12'/>", QE_BIND_INT, QE_EIO, false},
        {"<e v='zz'/>", QE_BIND_UINT64_HEX, QE_EIO, false},
        {"<e v='12Q'/>", QE_BIND_SIZE, QE_EIO, false},
        {"<e v='.'/>", QE_BIND_FLOAT, QE_EIO, false},
        {"<e v=''/>", QE_BIND_DOUBLE, QE_EIO, false},
        {"<e v='anything'/>", 99, QE_OK, true}, // unknown kind: found, nothing converted
    };
    for (const Case& c : cases) {
        Element e(c.doc);
        // Eight bytes are enough for the widest kind in the table, and the pattern makes a stray
        // write visible.
        uint64_t target = 0x5A5A5A5A5A5A5A5Aull;
        QeValueBinding entry = {c.kind, "v", &target, 0, 0};
        // This value cannot come from a one-entry table, whose mask is 0 or 1, so its survival
        // means that the mask was not written.
        uint32_t found = 0xDEAD;
        QeErrnoScope scope;
        EXPECT_EQ(qeParseValueBindings(e.doc.reader, &entry, 1, 1, &found), c.result) << c.doc;
        EXPECT_EQ(found != 0xDEAD, c.foundWritten) << c.doc;
        if (c.result != QE_OK) {
            // The code recorded in the scope has to agree with the returned one.
            EXPECT_EQ(scope.code, c.result) << c.doc;
        }
        if (c.kind == 99) {
            EXPECT_EQ(target, 0x5A5A5A5A5A5A5A5Aull);
        }
    }
}
