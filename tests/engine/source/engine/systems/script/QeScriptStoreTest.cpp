// Saved script values: both forms round-trip the value types they carry, skip the rest with 88,
// and a malformed input of either form leaves the previous "store" alone.
#include "engine/systems/script/QeScriptStore.h"

#include "base/core/QeErrno.h"
#include "base/core/streams/QeBitStream.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "support/QeLuaProbe.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Two global tables of one Lua state, from and to, play the saving and the loading side. A test
// fills from.store with run(), turns it into bytes with saved(), feeds bytes to restore() and
// looks at to.store through probe().
class ScriptStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripts.setPool(&pool);
        ASSERT_EQ(scripts.initialise(), QE_OK);
        L = scripts.getApplicationEnvironment()->getState();
        run("from = {} to = {}");
    }
    void TearDown() override { scripts.shutdown(); }

    // A failing chunk leaves its message on top of the Lua stack, which is what the failure
    // prints. ASSERT_EQ only returns from run(), so the calling test carries on after a bad chunk.
    void run(const std::string& chunk)
    {
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    }
    std::string probe(const char* expression) { return qetest::luaProbe(L, expression); }
    // The state form of from.store.
    std::vector<uint8_t> saved(QEerrno* recorded = nullptr)
    {
        std::vector<uint8_t> bytes(4096);
        QeMemoryStream memory(bytes.data(), uint32_t(bytes.size()));
        QeLengthValueWriter writer;
        writer.setStream(&memory);
        // The write returns QE_OK even when it skips values; a skip shows only in the code this
        // scope picks up, so the scope has to be open before the call.
        QeErrnoScope scope;
        EXPECT_EQ(qeScriptWriteStore(L, "from", writer), QE_OK);
        if (recorded != nullptr)
            *recorded = scope.code;
        // Trimmed to what was written, so that tests can compare whole vectors and restore() sees
        // no trailing zeros after the end marker.
        bytes.resize(memory.tell());
        return bytes;
    }
    // Hands back the reader's status unchecked, because the malformed inputs go through here too
    // and are expected to fail.
    QEerrno restore(const std::vector<uint8_t>& bytes)
    {
        QeMemoryReadStream memory(bytes.data(), uint32_t(bytes.size()));
        QeLengthValueReader reader;
        reader.setStream(&memory);
        return qeScriptReadStore(L, "to", reader, pool);
    }

    // Declared before scripts and therefore destroyed after it: the module works from this pool.
    qetest::QeTestPool pool;
    QeScriptSystemModule scripts;
    lua_State* L = nullptr;
};

// Lowest byte first: kBool, 0x6C6F6F62, becomes 62 6F 6F 6C, the characters of "bool" in reading
// order.
void putWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}

// A 16-bit length, low byte first, then the characters with no terminator: "name" gives 04 00 and
// four letters. A text of 256 characters has the length bytes 00 01, so the over-long cases still
// state their true length.
void putText(std::vector<uint8_t>& out, const std::string& text)
{
    out.push_back(uint8_t(text.size()));
    out.push_back(uint8_t(text.size() >> 8));
    out.insert(out.end(), text.begin(), text.end());
}

const uint32_t kBool = 0x6C6F6F62; // "bool"
const uint32_t kFloat = 0x32337066; // "fp32"
const uint32_t kText = 0x72747373;  // "sstr"

} // namespace

TEST_F(ScriptStoreTest, BoolNumberAndTextSurviveTheStateForm)
{
    run("from.store = {alive = true, dead = false, laps = 2.5, driver = 'Ana', [3] = 'three'}");
    QEerrno recorded = QE_OK;
    const std::vector<uint8_t> bytes = saved(&recorded);
    EXPECT_EQ(recorded, QE_OK);
    ASSERT_EQ(restore(bytes), QE_OK);
    EXPECT_EQ(probe("to.store.alive"), "true");
    EXPECT_EQ(probe("to.store.dead"), "false");
    // 2.5 is exact as a 32-bit float, so the printed text can be compared; a value such as 0.1
    // could come back slightly different.
    EXPECT_EQ(probe("to.store.laps"), "2.5");
    EXPECT_EQ(probe("to.store.driver"), "Ana");
    EXPECT_EQ(probe("to.store['3']"), "three") << "keys are texts";
    // Both sides live in one Lua state, so this rules out that the checks above merely read the
    // original table through a shared reference.
    EXPECT_EQ(probe("to.store ~= from.store"), "true");
}

// Each store pairs one good entry with one that cannot be saved: a table, a function, a boolean
// key, a text of 256 characters or a key of 32. The good entry has to survive, and nothing else
// may arrive beside it.
TEST_F(ScriptStoreTest, ValuesWithNoSavedFormAreSkippedWith88)
{
    // The engine's state has no string library: long texts are spelled out here.
    const std::string longText = "{kept = 1, long = '" + std::string(256, 'x') + "'}";
    const std::string longKey = "{kept = 1, " + std::string(32, 'k') + " = 2}";
    struct Case {
        const char* store;
    };
    // The last two entries point into longText and longKey, so those strings must stay alive and
    // unchanged while the cases run.
    const Case cases[] = {
        {"{kept = 1, nested = {}}"}, {"{kept = 1, fn = print}"}, {"{kept = 1, [true] = 2}"},
        {longText.c_str()},          {longKey.c_str()},
    };
    for (const Case& c : cases) {
        // Clearing to.store matters: otherwise the kept entry from the previous case could satisfy
        // the checks below.
        run(std::string("from.store = ") + c.store + " to.store = nil");
        QEerrno recorded = QE_OK;
        const std::vector<uint8_t> bytes = saved(&recorded);
        EXPECT_EQ(recorded, QE_EDOOFUS) << c.store;
        ASSERT_EQ(restore(bytes), QE_OK) << c.store;
        EXPECT_EQ(probe("to.store.kept"), "1") << c.store;
        // The probe takes an expression, so the counting loop is wrapped in a function that is
        // called on the spot.
        EXPECT_EQ(probe("(function() local n = 0 for _ in pairs(to.store) do n = n + 1 end return n end)()"), "1")
            << c.store;
    }
}

TEST_F(ScriptStoreTest, NoStoreOrAnEmptyOneIsOnlyTheEndMarker)
{
    // A store that is not a table, here the number 5, is written like a missing one, without an
    // error.
    for (const char* setup : {"from.store = nil", "from.store = {}", "from.store = 5"}) {
        run(setup);
        EXPECT_EQ(saved(), (std::vector<uint8_t>{0x21, 0x45, 0x4F, 0x4C})) << setup;
    }
    // Emptying the store on the saving side therefore does not empty it on the loading side; only
    // an input with entries replaces the table.
    run("to.store = {old = true}");
    EXPECT_EQ(restore({0x21, 0x45, 0x4F, 0x4C}), QE_OK);
    EXPECT_EQ(probe("to.store.old"), "true") << "an empty input changes nothing";
}

TEST_F(ScriptStoreTest, MalformedStateKeepsThePreviousStore)
{
    // One complete input: type code, key, value, then the end marker, which takes 4 + 6 + 6 + 4 =
    // 20 bytes. The loop further down cuts it at every length from 1 to 19.
    std::vector<uint8_t> good;
    putWord(good, kText);
    putText(good, "name");
    putText(good, "kart");
    putWord(good, QE_SCRIPT_STORE_END);

    // 5 is none of the three codes above. The length of a value follows from its type, so the
    // input simply stops after the key.
    std::vector<uint8_t> unknownType;
    putWord(unknownType, 5);
    putText(unknownType, "k");
    // Well formed apart from the value byte, so a refusal can only come from the 2, which is
    // neither false nor true.
    std::vector<uint8_t> badBool;
    putWord(badBool, kBool);
    putText(badBool, "b");
    badBool.push_back(2);
    putWord(badBool, QE_SCRIPT_STORE_END);
    std::vector<uint8_t> longKey;
    putWord(longKey, kFloat);
    putText(longKey, std::string(32, 'k'));
    putWord(longKey, 0);
    putWord(longKey, QE_SCRIPT_STORE_END);
    std::vector<uint8_t> longText;
    putWord(longText, kText);
    putText(longText, "k");
    putText(longText, std::string(256, 'v'));
    putWord(longText, QE_SCRIPT_STORE_END);
    std::vector<uint8_t> tooMany;
    // The <= makes one entry more than the limit. All of them use the key "b", so the limit has to
    // count the entries read, not the distinct keys in the resulting table.
    for (uint32_t i = 0; i <= QE_SCRIPT_STORE_MAX_ENTRIES; ++i) {
        putWord(tooMany, kBool);
        putText(tooMany, "b");
        tooMany.push_back(1);
    }
    putWord(tooMany, QE_SCRIPT_STORE_END);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        QEerrno expect;
    };
    std::vector<Case> cases = {
        {"unknown type code", unknownType, QE_EIO},
        {"bool byte 2", badBool, QE_EIO},
        {"key of 32 characters", longKey, QE_EIO},
        {"text of 256 characters", longText, QE_EIO},
        {"too many entries", tooMany, QE_EIO},
    };
    // Every cut of a good input, the end marker's last byte included.
    for (size_t n = 1; n < good.size(); ++n)
        cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + n), QE_EIO});
    for (const Case& c : cases) {
        run("to.store = {old = true}");
        const QEerrno err = restore(c.bytes);
        EXPECT_NE(err, QE_OK) << c.what << " " << c.bytes.size();
        // A cut only has to fail, with whatever code; the named cases must give their exact one.
        // The std::string makes this a comparison of text rather than of pointers.
        if (c.bytes.size() > 4 && std::string(c.what) != "cut") {
            EXPECT_EQ(err, c.expect) << c.what;
        }
        EXPECT_EQ(probe("to.store.old"), "true") << c.what << " " << c.bytes.size();
        // The cut at 16 bytes holds the whole "name" entry and lacks only the end marker. Even
        // then the entry must not appear, so nothing may reach to.store before the marker has been
        // read.
        EXPECT_EQ(probe("to.store.name"), "nil") << c.what;
    }
    // Runs on the {old = true} left by the last case, which is how the check for "old" below can
    // show a replacement rather than a merge.
    EXPECT_EQ(restore(good), QE_OK);
    EXPECT_EQ(probe("to.store.name"), "kart");
    EXPECT_EQ(probe("to.store.old"), "nil") << "a good input replaces the table";
}

// The input itself is well formed, so the error can only be about the namespace. The reader is
// called directly because restore() always names "to".
TEST_F(ScriptStoreTest, ReadingIntoAMissingNamespaceIs14)
{
    std::vector<uint8_t> bytes;
    putWord(bytes, kBool);
    putText(bytes, "b");
    bytes.push_back(1);
    putWord(bytes, QE_SCRIPT_STORE_END);
    QeMemoryReadStream memory(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueReader reader;
    reader.setStream(&memory);
    EXPECT_EQ(qeScriptReadStore(L, "nowhere", reader, pool), QE_EFAULT);
}

// An empty and a filled store go into one stream back to back and are read in the same order. The
// second read works only if the first one consumed exactly its own bits.
TEST_F(ScriptStoreTest, NetworkFormRoundTripsAndAnEmptyStoreIsOneBit)
{
    for (bool tagged : {false, true}) {
        uint8_t buffer[2048] = {};
        QeBitStream out;
        out.attach(buffer, sizeof(buffer), tagged);
        run("from.store = {} to.store = {old = true}");
        // attach() has already written the mode bit, so the size of the store is measured from
        // here and not from zero.
        const uint32_t start = out.getWritePosition();
        ASSERT_EQ(qeScriptWriteNetStore(L, "from", out), QE_OK);
        EXPECT_EQ(out.getWritePosition() - start, tagged ? 6u : 1u) << "only the flag (and its tag)";

        run("from.store = {on = true, speed = 12.5, name = 'kart'}");
        ASSERT_EQ(qeScriptWriteNetStore(L, "from", out), QE_OK);

        QeBitStream in;
        // Only the bits written are offered, not the whole zeroed buffer. The reader is not told
        // about tagging; the mode bit at the front carries that.
        in.attachBits(buffer, out.getWritePosition());
        ASSERT_EQ(qeScriptReadNetStore(L, "to", in, pool), QE_OK);
        EXPECT_EQ(probe("to.store.old"), "true") << "an empty store changes nothing on the peer";
        ASSERT_EQ(qeScriptReadNetStore(L, "to", in, pool), QE_OK);
        EXPECT_EQ(probe("to.store.on"), "true");
        EXPECT_EQ(probe("to.store.speed"), "12.5");
        EXPECT_EQ(probe("to.store.name"), "kart");
        EXPECT_EQ(probe("to.store.old"), "nil");
    }
}

TEST_F(ScriptStoreTest, MalformedNetworkFormKeepsThePreviousStore)
{
    struct Case {
        const char* what;
        void (*write)(QeBitStream& out);
    };
    // Each case writes by hand what would follow the mode bit, going wrong one step later than the
    // case before: at the tag, the flag, the missing block, its size, its content.
    const Case cases[] = {
        {"another tag", [](QeBitStream& out) { out.writeTag(QE_BITTAG_UINT8); out.writeBits("\x01", 8); }},
        {"no flag", [](QeBitStream& out) { out.writeTag(QE_BITTAG_BOOL); }},
        {"flag without a block", [](QeBitStream& out) { out.writeTag(QE_BITTAG_BOOL); out.writeBits("\x01", 1); }},
        {"block over 1024 bytes",
         [](QeBitStream& out) {
             // One byte over the limit, yet well within the 4096-byte buffer below, so the size
             // check is what refuses it.
             static uint8_t big[1025];
             out.writeTag(QE_BITTAG_BOOL);
             out.writeBits("\x01", 1);
             out.writeBytes(big, sizeof(big));
         }},
        {"block with an unknown type",
         [](QeBitStream& out) {
             out.writeTag(QE_BITTAG_BOOL);
             out.writeBits("\x01", 1);
             // Type code 5 in four bytes, key length 1 in two, then the key: the same seven bytes
             // as unknownType in the state form. The explicit 7 keeps the literal's terminator
             // out.
             out.writeBytes("\x05\x00\x00\x00\x01\x00k", 7);
         }},
    };
    for (const Case& c : cases) {
        uint8_t buffer[4096] = {};
        QeBitStream out;
        out.attach(buffer, sizeof(buffer), true);
        c.write(out);
        run("to.store = {old = true}");
        QeBitStream in;
        in.attachBits(buffer, out.getWritePosition());
        EXPECT_EQ(qeScriptReadNetStore(L, "to", in, pool), QE_EIO) << c.what;
        EXPECT_EQ(probe("to.store.old"), "true") << c.what;
    }
}

TEST_F(ScriptStoreTest, AStoreOverTheNetworkLimitIsSentEmptyWith84)
{
    // An entry takes 32 to 34 bytes in the layout above, about 3.3 KB for all 100. That is beyond
    // the 1024-byte block but would fit the buffer, so running out of room is not the cause.
    run("from.store = {} for i = 1, 100 do from.store['key' .. i] = '" + std::string(20, 'v') + "' end");
    uint8_t buffer[4096] = {};
    QeBitStream out;
    out.attach(buffer, sizeof(buffer), false);
    // The caller gets the error while the peer reads an ordinary empty store and so keeps the one
    // it has.
    EXPECT_EQ(qeScriptWriteNetStore(L, "from", out), QE_EOVERFLOW);
    EXPECT_EQ(out.getWritePosition(), 2u) << "mode bit and a 0 flag: the stream stays readable";
}

TEST_F(ScriptStoreTest, TheFuzzSeedsOfBothFormsAreGoodInputs)
{
    for (const char* seed : {"state_all_types", "net_untagged"}) {
        const std::string bytes =
            qetest::readFile(qetest::sourcePath((std::string("fuzz/corpus/fuzz_script_state/") + seed).c_str()));
        ASSERT_GT(bytes.size(), 1u) << seed;
        run("to.store = nil");
        // The first byte of a seed selects the form, 0 for state and anything else for network;
        // the input proper starts behind it.
        if (bytes[0] == 0) {
            ASSERT_EQ(restore(std::vector<uint8_t>(bytes.begin() + 1, bytes.end())), QE_OK) << seed;
        } else {
            QeBitStream in;
            in.attachBits(bytes.data() + 1, uint32_t(bytes.size() - 1) * 8u);
            ASSERT_EQ(qeScriptReadNetStore(L, "to", in, pool), QE_OK) << seed;
        }
        // tostring() is needed because Lua does not concatenate booleans. A missing name or lap
        // would turn the whole expression into an error, so one probe covers all three types.
        EXPECT_EQ(probe("to.store.name .. to.store.lap .. tostring(to.store.on)"), "kart2.5true") << seed;
    }
}
