/*
 * Checks the string table builder against the engine's own reader of its output. The tests write a
 * key=text file, run the tool on it as a separate process, then load the resulting bytes
 * in-process through a memory stream into a string table and look keys up. Since the table is
 * given nothing but the built file, a lookup that succeeds shows that tool and reader agree on
 * layout and hashing. Refused input is judged by exit status alone: 1 for a bad or missing source,
 * 2 for bad options.
 */
#include "architecture/low_level/locale/QeStringTable.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/memory/QeMemoryHeap.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

using namespace qevo;

namespace {

std::string toolPath()
{
    return qetest::binaryDir() + "/tools/qe_lng_build";
}

// All output is discarded and only the status counts. A run that did not exit normally gives -1,
// so a crash cannot be taken for a refusal.
int runTool(const std::string& args)
{
    const std::string command = toolPath() + " " + args + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TestHeap {
    // The buffer is 16 bytes longer than the size the heap is told. The default size is 65536
    // bytes.
    explicit TestHeap(uint32_t size = 1 << 16)
        : buffer(size + 16), heap(buffer.data(), size, QeHeapDesc(QeAllocDesc("lng test"), 32))
    {
    }
    // The buffer must stay declared before the heap: members are initialised in this order, and
    // the heap is built on the buffer's address.
    std::vector<uint8_t> buffer;
    QeMemoryHeap heap;
};

// Ten lines give eight entries, as the comment and the blank line do not count. One line ends in a
// carriage return, and the doubled backslashes put escapes such as \t into the file as two
// characters for the tool to decode.
const char* const kSource =
    "# English texts\n"
    "lng_digit_separator=,\n"
    "lng_digit_decimal=.\n"
    "\n"
    "lng_metres=m\r\n"
    "lng_hud_pos1=1st\n"
    "lng_greeting=Hello,\\tworld\\n\\\\ok\n"
    "lng_equals=a=b\n"
    "lng_empty=\n"
    "lng_unicode=\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\n";

} // namespace

TEST(QeLngBuild, BuiltTableIsLookedUp)
{
    const std::string dir = qetest::scratchDir("lng_build");
    qetest::writeFile(dir + "/eng.txt", kSource);
    // One bucket forces all eight keys to share it. The last set changes the hash itself, and as
    // the table is not told about it, the file has to carry those settings.
    for (const char* options : {"", "--buckets 1", "--buckets 13 --start 7 --multiplier 31"}) {
        ASSERT_EQ(runTool(std::string(options) + " " + dir + "/eng.txt " + dir + "/eng.lng"), 0) << options;
        const std::vector<uint8_t> bytes = qetest::readBytes(dir + "/eng.lng");
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "LNGT");

        TestHeap heap;
        QeStringTable table(heap.heap);
        QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(table.load(stream), QE_OK) << options;
        EXPECT_EQ(stream.getRemaining(), 0u);
        EXPECT_EQ(table.entryCount(), 8u);
        EXPECT_STREQ(table.lookup("lng_metres"), "m"); // carriage return dropped
        EXPECT_STREQ(table.lookup("lng_digit_separator"), ",");
        EXPECT_STREQ(table.lookup("lng_hud_pos1"), "1st");
        EXPECT_STREQ(table.lookup("lng_greeting"), "Hello,\tworld\n\\ok");
        // The line is split at its first equals sign; later ones belong to the text.
        EXPECT_STREQ(table.lookup("lng_equals"), "a=b");
        // A key with empty text gives an empty string, while an absent key gives null, so callers
        // can tell the two apart.
        EXPECT_STREQ(table.lookup("lng_empty"), "");
        EXPECT_STREQ(table.lookup("lng_unicode"), "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF");
        EXPECT_EQ(table.lookup("# English texts"), nullptr);
        EXPECT_EQ(table.lookup("lng_absent"), nullptr);
    }
}

TEST(QeLngBuild, BadInputIsRefused)
{
    const std::string dir = qetest::scratchDir("lng_build_bad");
    struct Case {
        const char* name;
        const char* text;
    };
    static const Case cases[] = {
        {"no separator", "lng_a\n"},
        {"empty key", "=text\n"},
        {"duplicate key", "lng_a=1\nlng_a=2\n"},
        {"unknown escape", "lng_a=\\q\n"},
        {"escape at the end", "lng_a=x\\\n"},
    };
    for (const Case& c : cases) {
        qetest::writeFile(dir + "/in.txt", c.text);
        EXPECT_EQ(runTool(dir + "/in.txt " + dir + "/out.lng"), 1) << c.name;
    }
    EXPECT_EQ(runTool(dir + "/missing.txt " + dir + "/out.lng"), 1);
    // At this point in.txt still holds the last bad case, which by itself gives 1. The 2 shows
    // that the option is refused first.
    EXPECT_EQ(runTool("--buckets x " + dir + "/in.txt " + dir + "/out.lng"), 2); // usage
    // The bucket table is held whole: a count that would ask gigabytes is refused.
    struct Buckets {
        const char* option;
        int status;
    };
    // 1048576, which is 2 to the power 20, is the largest count accepted, and one more is refused.
    static const Buckets buckets[] = {{"--buckets 4294967295", 2}, {"--buckets 1048577", 2}, {"--buckets 1048576", 0}};
    // The source has to be valid again, or the accepted count below would still end with status 1.
    qetest::writeFile(dir + "/in.txt", "lng_a=1\n");
    for (const Buckets& b : buckets)
        EXPECT_EQ(runTool(std::string(b.option) + " " + dir + "/in.txt " + dir + "/out.lng"), b.status) << b.option;

    // A source without entries is not an error: it builds a table that loads and finds nothing.
    qetest::writeFile(dir + "/empty.txt", "# nothing\n");
    ASSERT_EQ(runTool(dir + "/empty.txt " + dir + "/empty.lng"), 0);
    const std::vector<uint8_t> bytes = qetest::readBytes(dir + "/empty.lng");
    TestHeap heap;
    QeStringTable table(heap.heap);
    QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(table.load(stream), QE_OK);
    EXPECT_EQ(table.lookup("anything"), nullptr);
}

// Many keys, with few and with many buckets: every key is found in its bucket (the entries are
// grouped by one sort, not one pass over all keys per bucket).
TEST(QeLngBuild, ManyKeysAreGroupedByBucket)
{
    const std::string dir = qetest::scratchDir("lng_build_many");
    std::string text;
    const uint32_t keyCount = 25000;
    for (uint32_t i = 0; i < keyCount; ++i)
        text += "lng_key_" + std::to_string(i) + "=text " + std::to_string(i) + "\n";
    qetest::writeFile(dir + "/many.txt", text);
    // Seven buckets hold about 3571 keys each on average, while 100000 buckets leave at least
    // 75000 empty, so both crowded and empty buckets are covered.
    for (const char* options : {"", "--buckets 7", "--buckets 100000"}) {
        ASSERT_EQ(runTool(std::string(options) + " " + dir + "/many.txt " + dir + "/many.lng"), 0) << options;
        const std::vector<uint8_t> bytes = qetest::readBytes(dir + "/many.lng");
        // The default heap of 65536 bytes would leave less than 3 bytes for each of the 25000
        // keys.
        TestHeap heap(8u << 20);
        QeStringTable table(heap.heap);
        QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(table.load(stream), QE_OK) << options;
        EXPECT_EQ(table.entryCount(), keyCount);
        // Steps of 97 give 258 lookups spread over the whole range for each option set, instead of
        // 25000.
        for (uint32_t i = 0; i < keyCount; i += 97) {
            const char* found = table.lookup(("lng_key_" + std::to_string(i)).c_str());
            ASSERT_NE(found, nullptr) << options << " " << i;
            EXPECT_EQ(std::string(found), "text " + std::to_string(i)) << options;
        }
    }
}
