// Configuration store: key names, layer merging, typed getters, malformed documents and the project files.
#include "base/core/QeConfig.h"

#include "base/core/QeTrace.h"

#include "base/core/text/QeString.h"
#include "engine/source/base/core/xml/QeXmlTestUtil.h"
#include "support/QeTestHeap.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace qevo;
using qetest::XmlDoc;

namespace {

// Each test gets an empty store that takes its memory from a 1 MiB test heap. The destructor
// releases the store and then checks that the heap is empty, so each test here is also a leak
// check.
struct ConfigFixture : ::testing::Test {
    ConfigFixture() : heap("config", 1u << 20) { EXPECT_EQ(config.init(heap), QE_OK); }
    ~ConfigFixture() override
    {
        // The release must come before the count: the config member is still alive at this point
        // and would otherwise hold its texts.
        config.release();
        EXPECT_EQ(heap.getUsedBytes(), 0u) << "every text goes back to the pool";
    }
    // Reads one document on top of what the store already holds, so calling it repeatedly merges
    // layers. The document ends with the call, while the tests read the settings afterwards. Tests
    // with a 1100-character name pass a workspace of 4096, because the name alone is longer than
    // the default 768.
    QEerrno load(const std::string& text, uint32_t workspace = 768)
    {
        XmlDoc doc(text, workspace);
        return config.loadXml(doc.reader);
    }
    // Gives "<absent>" for every result other than QE_OK, so a value too long for the 256 bytes
    // looks the same as a missing key. The "<default>" text written to the buffer is not returned.
    std::string text(const char* key)
    {
        char buffer[256];
        return config.getString(key, buffer, sizeof(buffer), "<default>") == QE_OK ? buffer : "<absent>";
    }
    // Copies the settings into a sorted map, so a test does not depend on the order in which
    // forEach visits them. A key visited twice would show up once here; size() is the check for
    // that.
    std::map<std::string, std::string> all()
    {
        std::map<std::string, std::string> out;
        // The lambda captures nothing, so that it can be passed as a plain function; the map
        // reaches it through the context pointer.
        config.forEach([](const char* k, const char* v, void* c) { (*static_cast<std::map<std::string, std::string>*>(c))[k] = v; },
                       &out);
        return out;
    }

    // Declared before config, so it is built first and destroyed last; the store never outlives
    // its memory.
    qetest::QeTestHeap heap;
    QeConfig config;
};

} // namespace

// Nested names are joined with dots, and element names match in any case. A nested config element
// adds an empty part, giving "B..e", while a configset without a name at the top adds nothing,
// giving "anon". A property can hold a value and also prefix its children, as "p" and "p.child"
// show.
TEST_F(ConfigFixture, KeysJoinConfigsetAndPropertyNames)
{
    ASSERT_EQ(load("<config>"
                   "  <property name='top' value='1'/>"
                   "  <configset name='B'>"
                   "    <property name='a' value='x'/>"
                   "    <configset name='C'><property name='d' value='y'/></configset>"
                   "    <config><property name='e' value='z'/></config>"
                   "  </configset>"
                   "  <CONFIGSET name='Up'><Property name='case' value='ok'/></CONFIGSET>"
                   "  <property name='p' value='v'><property name='child' value='w'/></property>"
                   "  <property name='novalue'/>"
                   "  <configset><property name='anon' value='n'/></configset>"
                   "  <property value='unnamed'/>"
                   "  <other name='skipped'><property name='inside' value='no'/></other>"
                   "</config>"),
              QE_OK);
    const std::map<std::string, std::string> expected = {
        {"top", "1"},       {"B.a", "x"},  {"B.C.d", "y"},  {"B..e", "z"}, {"Up.case", "ok"},
        {"p", "v"},         {"p.child", "w"}, {"novalue", ""}, {"anon", "n"},
    };
    // Comparing the whole map also catches settings that must not exist: the property without a
    // name and the one inside the unknown element.
    EXPECT_EQ(all(), expected);
}

TEST_F(ConfigFixture, LaterLayerReplacesRepeatedKeysAndKeepsTheRest)
{
    ASSERT_EQ(load("<config><configset name='B'><property name='a' value='1'/>"
                   "<property name='only1' value='first'/></configset></config>"),
              QE_OK);
    ASSERT_EQ(load("<config><configset name='B'><property name='a' value='2'/>"
                   "<property name='only2' value='second'/></configset></config>"),
              QE_OK);
    EXPECT_EQ(text("B.a"), "2");
    EXPECT_EQ(text("B.only1"), "first");
    EXPECT_EQ(text("B.only2"), "second");
    // B.a, B.only1 and B.only2: the repeated key is replaced in place and not stored a second
    // time.
    EXPECT_EQ(config.size(), 3u);
}

// The prefix picks the base, so "010" is octal 8 and "0x20" is 32. Reading stops at the first
// character that does not fit, so "12abc" gives 12; with no digits at all the default is written
// and QE_EDOM is returned and recorded.
TEST_F(ConfigFixture, IntegerGetter)
{
    struct Case {
        const char* value;
        int32_t expect;
        QEerrno result;
    };
    const Case cases[] = {
        {"0x20", 32, QE_OK}, {"010", 8, QE_OK},      {"42", 42, QE_OK},       {"-7", -7, QE_OK},
        {"12abc", 12, QE_OK}, {"abc", -1, QE_EDOM},  {"", -1, QE_EDOM},       {"0", 0, QE_OK},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(config.set("k", c.value), QE_OK);
        // Opened after set(), so the code checked below comes from the getter alone.
        QeErrnoScope scope;
        // 99 is neither the default nor an expected result, so a getter that leaves the output
        // untouched fails the test.
        int32_t out = 99;
        EXPECT_EQ(config.getInt("k", &out, -1), c.result) << c.value;
        EXPECT_EQ(out, c.expect) << c.value;
        EXPECT_EQ(scope.code, c.result) << c.value;
    }
}

// K and M multiply by 1024 and 1024 * 1024, and fractions are allowed: "1.5K" is 1.5 * 1024 =
// 1536. Unlike getInt, an unknown suffix such as "7Q" is refused with QE_EDOM and the default 5 is
// written.
TEST_F(ConfigFixture, SizeGetter)
{
    struct Case {
        const char* value;
        uint32_t expect;
        QEerrno result;
    };
    // 4095M is 4293918720 and still fits in 32 bits; 4G is 4294967296, one more than the largest
    // uint32_t, and gives QE_ERANGE.
    const Case cases[] = {
        {"2M", 2097152u, QE_OK},      {"1.5K", 1536u, QE_OK},  {"0x8000", 0x8000u, QE_OK}, {"4096", 4096u, QE_OK},
        {"4095M", 4095u << 20, QE_OK}, {"7Q", 5u, QE_EDOM},     {"M", 5u, QE_EDOM},         {"", 5u, QE_EDOM},
        // Past 32 bits or negative: refused, not wrapped to a small or huge size.
        {"4G", 5u, QE_ERANGE}, {"5G", 5u, QE_ERANGE}, {"-1", 5u, QE_ERANGE}, {"99999999999", 5u, QE_ERANGE},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(config.set("k", c.value), QE_OK);
        QeErrnoScope scope;
        uint32_t out = 99;
        EXPECT_EQ(config.getSize("k", &out, 5), c.result) << c.value;
        EXPECT_EQ(out, c.expect) << c.value;
        EXPECT_EQ(scope.code, c.result) << c.value;
    }
}

// The match is exact and case-sensitive: "TRUE" is refused, and "10" is not read as a leading 1.
// Refused text gives the default with QE_ENOMSG.
TEST_F(ConfigFixture, BoolGetter)
{
    struct Case {
        const char* value;
        bool expect;
        QEerrno result;
    };
    const Case cases[] = {
        {"1", true, QE_OK},         {"true", true, QE_OK},        {"0", false, QE_OK},   {"false", false, QE_OK},
        {"yes", true, QE_ENOMSG},   {"TRUE", true, QE_ENOMSG},    {"", true, QE_ENOMSG}, {"10", true, QE_ENOMSG},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(config.set("k", c.value), QE_OK);
        QeErrnoScope scope;
        // Starts as the opposite of the default passed below, so a refused value passes only if
        // the default was really written.
        bool out = false;
        EXPECT_EQ(config.getBool("k", &out, true), c.result) << c.value;
        EXPECT_EQ(out, c.expect) << c.value;
        EXPECT_EQ(scope.code, c.result) << c.value;
    }
}

// Text without a number gives 0 and QE_OK, not the default 9, so this getter's result does not
// tell "nonsense" from a real zero. getInt differs here and returns QE_EDOM.
TEST_F(ConfigFixture, FloatGetterReadsAsFarAsItCan)
{
    float out = 0.0f;
    config.set("f", "2.5xyz");
    EXPECT_EQ(config.getFloat("f", &out, 9.0f), QE_OK);
    EXPECT_EQ(out, 2.5f);
    config.set("f", "nonsense");
    EXPECT_EQ(config.getFloat("f", &out, 9.0f), QE_OK);
    EXPECT_EQ(out, 0.0f);
}

TEST_F(ConfigFixture, StringGetterFitsOrGivesTheDefault)
{
    config.set("s", "long");
    // "long" needs five bytes with its terminator, so four are one too few. The caller then gets
    // the whole default "ab", not a cut "lon".
    char small[4];
    {
        QeErrnoScope scope;
        EXPECT_EQ(config.getString("s", small, sizeof(small), "ab"), QE_EOVERFLOW);
        EXPECT_STREQ(small, "ab");
        EXPECT_EQ(scope.code, QE_EOVERFLOW);
    }
    char five[5];
    EXPECT_EQ(config.getString("s", five, sizeof(five), "ab"), QE_OK);
    EXPECT_STREQ(five, "long");
    // A default longer than the buffer is cut.
    EXPECT_EQ(config.getString("absent", small, sizeof(small), "defaults"), QE_ENOENT);
    // Four bytes leave room for three characters and the terminator.
    EXPECT_STREQ(small, "def");

    QeFixedString<20> format;
    config.set("Window.backBufferFormat", "B8G8R8A8_UNORM");
    EXPECT_EQ(config.getText("Window.backBufferFormat", format, "R8G8B8A8_SRGB"), QE_OK);
    EXPECT_STREQ(format.c_str(), "B8G8R8A8_UNORM");
    // Exactly 20 characters, which with the terminator is one more than QeFixedString<20> takes,
    // so the default replaces the previous text.
    config.set("Window.backBufferFormat", "A_VALUE_OF_TWENTY_CH");
    EXPECT_EQ(config.getText("Window.backBufferFormat", format, "R8G8B8A8_SRGB"), QE_EOVERFLOW);
    EXPECT_STREQ(format.c_str(), "R8G8B8A8_SRGB");
}

// A missing key is an ordinary case: the getters return QE_ENOENT and write the default, but open
// error scopes stay untouched. Callers that need to know must look at the return value.
TEST_F(ConfigFixture, AbsentKeysGiveTheDefaultWithoutRecording)
{
    QeErrnoScope scope;
    int32_t i = 0;
    uint32_t u = 0;
    bool b = false;
    float f = 0.0f;
    EXPECT_EQ(config.getInt("none", &i, 3), QE_ENOENT);
    EXPECT_EQ(config.getSize("none", &u, 4), QE_ENOENT);
    EXPECT_EQ(config.getBool("none", &b, true), QE_ENOENT);
    EXPECT_EQ(config.getFloat("none", &f, 1.5f), QE_ENOENT);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(u, 4u);
    EXPECT_TRUE(b);
    EXPECT_EQ(f, 1.5f);
    EXPECT_FALSE(config.has("none"));
    EXPECT_EQ(scope.code, QE_OK);
    // A null key is absent, never a match for whatever key shares its bucket.
    config.set("k", "5");
    EXPECT_EQ(config.getInt(nullptr, &i, 3), QE_ENOENT);
    EXPECT_EQ(i, 3);
    // Writing under a null key is an invalid argument, whereas reading one counts as a missing
    // key.
    EXPECT_EQ(config.set(nullptr, "v"), QE_EINVAL);
}

// Before init the getters return QE_ENOENT as for a missing key, but here they also record it, so
// a scope can tell the two cases apart. The default is still written, and release() on a store
// that was never set up succeeds.
TEST(QeConfig, BeforeInitGettersWriteTheDefaultAndRecord2)
{
    QeConfig config;
    QeErrnoScope scope;
    int32_t i = 0;
    EXPECT_EQ(config.getInt("k", &i, 7), QE_ENOENT);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(scope.code, QE_ENOENT);
    char buffer[8];
    EXPECT_EQ(config.getString("k", buffer, sizeof(buffer), "d"), QE_ENOENT);
    EXPECT_STREQ(buffer, "d");
    EXPECT_FALSE(config.has("k"));
    EXPECT_EQ(config.set("k", "v"), QE_ENOENT);
    XmlDoc doc("<config/>");
    EXPECT_EQ(config.loadXml(doc.reader), QE_ENOENT);
    EXPECT_EQ(config.release(), QE_OK);
}

TEST(QeConfig, InitTwiceAndPoolFailures)
{
    qetest::QeTestPool pool;
    {
        QeConfig config;
        // failAfter(n) lets n more allocations succeed and then fails; -1 turns the failures off.
        // A failed init leaves the store uninitialised, so init can be tried again.
        pool.failAfter(0);
        EXPECT_EQ(config.init(pool), QE_ENOMEM);
        EXPECT_FALSE(config.isInitialised());
        pool.failAfter(-1);
        EXPECT_EQ(config.init(pool), QE_OK);
        EXPECT_EQ(config.init(pool), QE_EALREADY);
        // The key copy fails after the value copy: nothing is stored, nothing leaks.
        pool.failAfter(1);
        EXPECT_EQ(config.set("key", "value"), QE_ENOMEM);
        pool.failAfter(-1);
        EXPECT_FALSE(config.has("key"));
        EXPECT_EQ(config.set("key", "value"), QE_OK);
        // Replacing a value must give the old text back to the pool; the live count at the end of
        // the test would show a leftover.
        EXPECT_EQ(config.set("key", "other"), QE_OK);
        // clear() drops the settings but keeps the store initialised, so the next set() needs no
        // new init.
        config.clear();
        EXPECT_EQ(config.size(), 0u);
        EXPECT_EQ(config.set("key", "again"), QE_OK);
    }
    // The store went out of scope without a release() call, so its destructor has to free what it
    // still held.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// Malformed configuration documents: the load reports the failure, settings read before it stay.
TEST_F(ConfigFixture, MalformedDocuments)
{
    const std::string longName(1100, 'n');
    struct Case {
        std::string text;
        QEerrno result;
        const char* keptKey; // stored before the failure, or null
    };
    // QE_EDOOFUS stands for "any failure the reader reports".
    const Case cases[] = {
        {"<config><property name='a' value='1'/><property name='" + longName + "' value='2'/></config>", QE_EOVERFLOW, "a"},
        {"<config><property name='a' value='1'/><broken></config>", QE_EDOOFUS, "a"},
        {"<config><property name='a' value='1'/>", QE_EDOOFUS, "a"},
        {"not xml at all", QE_EILSEQ, nullptr},
        {"", QE_EILSEQ, nullptr},
    };
    for (const Case& c : cases) {
        // The store is shared by all cases. Without this, the "a" kept from the first case would
        // satisfy the check in the later ones.
        config.clear();
        const QEerrno err = load(c.text, 4096);
        if (c.result == QE_EDOOFUS) {
            EXPECT_NE(err, QE_OK) << c.text.substr(0, 60);
        } else {
            EXPECT_EQ(err, c.result) << c.text.substr(0, 60);
        }
        if (c.keptKey != nullptr) {
            EXPECT_TRUE(config.has(c.keptKey)) << c.text.substr(0, 60);
        }
    }
}

// A failure inside a config element ends that element's reading; the load goes on with what
// follows the element and still reports the failure instead of success.
TEST_F(ConfigFixture, FailureInsideConfigIsReportedAndReadingGoesOn)
{
    const std::string longName(1100, 'n');
    QeErrnoScope scope;
    // The inner config stores "a", fails on the long name and skips "lost". The outer element then
    // carries on and stores "after", yet the result is still the inner failure.
    EXPECT_EQ(load("<config><config><property name='a' value='1'/><property name='" + longName +
                       "' value='x'/><property name='lost' value='2'/></config>"
                       "<property name='after' value='3'/></config>",
                   4096),
              QE_EOVERFLOW);
    EXPECT_EQ(text("a"), "1");
    EXPECT_EQ(text("lost"), "<absent>");
    EXPECT_EQ(text("after"), "3") << "the key path is restored after the failed element";
}

TEST_F(ConfigFixture, SystemFilesMergeInOrder)
{
    const char* layers[] = {"data/system/config.xml", "data/system/config_platform.xml", "data/system/config_sku.xml",
                            "data/system/config_user.xml"};
    // The order matters: each file replaces keys of the ones before it, so the user file has the
    // last word.
    for (const char* layer : layers) {
        std::string doc = qetest::readFile(qetest::sourcePath(layer));
        ASSERT_FALSE(doc.empty()) << layer;
        EXPECT_EQ(load(doc, 768), QE_OK) << layer;
    }
    uint32_t port = 0;
    EXPECT_EQ(config.getSize("Dnet.portNumber", &port, 0), QE_OK);
    EXPECT_EQ(port, 7770u);
    int32_t processor = -1;
    EXPECT_EQ(config.getInt("Threads.updateProcessor", &processor, -1), QE_OK);
    EXPECT_EQ(processor, 1) << "the platform layer replaces config.xml's 2";
    // Both the start value and the default are true, so false can only come from the files. The
    // fullscreen check below works the same way.
    bool active = true;
    EXPECT_EQ(config.getBool("Dnet.active", &active, true), QE_OK);
    EXPECT_FALSE(active);
    QeFixedString32 pool;
    EXPECT_EQ(config.getText("Localisation.pool", pool, ""), QE_OK);
    EXPECT_STREQ(pool.c_str(), "IXO_LOCALISATION");
    bool fullscreen = true;
    EXPECT_EQ(config.getBool("Window.fullscreen", &fullscreen, true), QE_OK);
    EXPECT_FALSE(fullscreen);
}

namespace {
// A global, because the trace hook is a plain function without a context pointer.
std::string traced;
void traceInto(const char*, const char* message)
{
    traced += message;
}
} // namespace

// A setting that does not read, or lies outside what the caller can use, is traced with its key
// and value, and the caller keeps its default.
TEST_F(ConfigFixture, BadSettingsAreTracedWithKeyAndValue)
{
    ASSERT_EQ(config.set("Storage.StorageManager.useVolumeFile", "yes please"), QE_OK);
    ASSERT_EQ(config.set("Storage.FileStreamDevice.blockSize", "0"), QE_OK);
    ASSERT_EQ(config.set("Count", "many"), QE_OK);
    traced.clear();
    // The ASSERTs, which can leave the test early, all stand before this line. The EXPECTs below
    // carry on after a failure, so the old hook is put back in any case.
    QeTraceHook old = qeSetTraceHook(traceInto);
    bool flag = true;
    uint32_t size = 7;
    int32_t count = 3;
    EXPECT_EQ(config.getBool("Storage.StorageManager.useVolumeFile", &flag, false), QE_ENOMSG);
    // "0" parses as a size but lies below the minimum 512, so the result is QE_ERANGE and the
    // default 0x20000 is used. The upper limit 64u << 20 is the 67108864 in the traced text.
    EXPECT_EQ(config.getSizeInRange("Storage.FileStreamDevice.blockSize", &size, 0x20000, 512, 64u << 20), QE_ERANGE);
    EXPECT_EQ(config.getInt("Count", &count, 4), QE_EDOM);
    qeSetTraceHook(old);
    EXPECT_FALSE(flag);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_EQ(count, 4);
    EXPECT_NE(traced.find("\"Storage.StorageManager.useVolumeFile\" = \"yes please\" does not parse"), std::string::npos) << traced;
    EXPECT_NE(traced.find("\"Storage.FileStreamDevice.blockSize\" = \"0\" is outside 512..67108864"), std::string::npos) << traced;
    EXPECT_NE(traced.find("\"Count\" = \"many\""), std::string::npos) << traced;
}
