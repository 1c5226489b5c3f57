// Materials: reading and reloading documents in text and binary form, defaults and clamping,
// codes, user blocks, contact callbacks and malformed documents.
#include "physics/world/world/QePhysicsMaterial.h"

#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlConvert.h"
#include "base/core/xml/QeXmlReader.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "support/QeTestXmlDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

namespace {

// Read with a small buffer, so documents cross the reader's refills.
struct Document : qetest::QeTestXmlDocument {
    explicit Document(const std::string& text) : QeTestXmlDocument(text, 768) {}
};

// Turns a text document into its binary form by reading it and writing it out again. A failure in
// either half gives an empty string, so callers check for that before they rely on the result.
std::string toBinary(const std::string& text)
{
    std::string bytes(text);
    QeMemoryReadStream in(bytes.data(), uint32_t(bytes.size()));
    QeTestPool pool;
    QeXmlReader reader(&in, &pool, 768);
    if (reader.open() != QE_OK)
        return std::string();
    // The output has a fixed 64 KiB to fit into.
    std::vector<char> out(1 << 16);
    QeMemoryStream sink(out.data(), uint32_t(out.size()));
    if (qeXmlWriteBinary(reader, sink, 0) != QE_OK)
        return std::string();
    // The length comes from the stream position, because binary data may contain zero bytes that
    // would end a C string early.
    return std::string(out.data(), sink.tell());
}

// A table and its list over one test pool.
struct Materials {
    // The table and the list take the pool's address, so the pool is declared first: it is built
    // before them and destroyed after them. The 10 is how many user blocks the list can register.
    Materials() : table(nullptr, &pool), list(&table, &pool, 10) {}
    QeTestPool pool;
    QePhysicsMaterialTable table;
    QePhysicsMaterialList list;
};

// ROAD appears twice with different friction, 1.2 at index 0 and 0.9 at index 2, so a test can
// tell which of them a lookup or reload touched.
const char* const threeEntries =
    "<MATERIALS>"
    "<MATERIAL name=\"ROAD\" friction=\"1.2\" restitution=\"0.1\"/>"
    "<MATERIAL name=\"GRAS\" friction=\"0.7\"/>"
    "<MATERIAL name=\"ROAD\" friction=\"0.9\"/>"
    "</MATERIALS>";

// Log of the block callbacks in call order, shared by the tests; clear it before the calls to be
// checked.
std::vector<std::string> events;

// Writes 56 bytes whatever size was registered. The tests that register it with another size must
// therefore never go on to read a document with that list.
void onCreateSmall(void* block, const QeIXmlTreeNode* element)
{
    std::memset(block, 0x11, 56);
    events.push_back(std::string("create56 ") + element->getAttributeValue("name"));
}
// Uses a fill byte different from the small block's, so that a block written over its neighbour
// shows up.
void onCreateLarge(void* block, const QeIXmlTreeNode* element)
{
    std::memset(block, 0x22, 160);
    events.push_back(std::string("create160 ") + element->getAttributeValue("name"));
}
// Leaves the block's bytes alone and only logs that the reload reached it.
void onReloadSmall(void*, const QeIXmlTreeNode* element)
{
    events.push_back(std::string("reload56 ") + element->getAttributeValue("name"));
}

} // namespace

TEST(QePhysicsMaterial, Codes)
{
    // The first character goes into the lowest byte: K is 0x4b, A 0x41, R 0x52 and T 0x54, which
    // gives 0x5452414b.
    EXPECT_EQ(qePhysicsReadMaterialCode("KART"), 0x5452414bu);
    struct Case { const char* text; uint32_t code; };
    // Only names of exactly four characters have a code; longer, shorter, empty and null ones give
    // 0.
    const Case cases[] = {{"DRT+", 0x2b545244u}, {"ROADS", 0}, {"ROA", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(qePhysicsReadMaterialCode(c.text), c.code) << (c.text ? c.text : "null");

    char out[8];
    // Unlike the code reader, this one cuts a long name down to four characters and accepts a
    // short one.
    EXPECT_TRUE(qePhysicsMaterialCodeFromName("GRASS", out, sizeof(out)));
    EXPECT_STREQ(out, "GRAS");
    EXPECT_TRUE(qePhysicsMaterialCodeFromName("AB", out, sizeof(out)));
    EXPECT_STREQ(out, "AB");
    // A buffer of 3 holds two characters and the terminator.
    EXPECT_TRUE(qePhysicsMaterialCodeFromName("ROAD", out, 3));
    EXPECT_STREQ(out, "RO");
    EXPECT_FALSE(qePhysicsMaterialCodeFromName(nullptr, out, sizeof(out)));
}

TEST(QePhysicsMaterial, ReadAndFindInTextAndBinaryForm)
{
    const std::string forms[] = {threeEntries, toBinary(threeEntries)};
    // An empty string here means the conversion failed, which would make the second pass
    // meaningless.
    ASSERT_FALSE(forms[1].empty());
    for (const std::string& form : forms) {
        Materials m;
        Document doc(form);
        ASSERT_EQ(m.list.read(doc.document), QE_OK);
        EXPECT_TRUE(m.list.isClosed());
        ASSERT_EQ(m.table.getCount(), 3u);
        // Two entries carry this code; the first one wins.
        QePhysicsMaterial* road = m.table.findByCode(qePhysicsReadMaterialCode("ROAD"));
        EXPECT_EQ(road, m.table.getEntry(0));
        EXPECT_FLOAT_EQ(road->friction, 1.2f);
        EXPECT_EQ(m.table.findByName("GRAS"), m.table.getEntry(1));
        // The name is not cut to GRAS before the search, so five characters find nothing.
        EXPECT_EQ(m.table.findByName("GRASS"), nullptr);
        EXPECT_EQ(m.table.findByName(nullptr), nullptr);
        // A lookup by name reports a miss with null, whereas a lookup by code falls back to the
        // first entry.
        EXPECT_EQ(m.table.findByName("SAND"), nullptr);
    }
}

TEST(QePhysicsMaterial, UnknownCodesGetTheFirstEntry)
{
    Materials m;
    Document doc(threeEntries);
    m.list.read(doc.document);
    {
        // The inner block ends this scope before the next one starts, so the error of the unknown
        // code cannot be mistaken for one raised by code 0.
        QeErrnoScope scope;
        EXPECT_EQ(m.table.findByCode(qePhysicsReadMaterialCode("SAND")), m.table.getEntry(0));
        EXPECT_EQ(scope.code, QE_ENOENT);
    }
    QeErrnoScope scope;
    EXPECT_EQ(m.table.findByCode(0), m.table.getEntry(0));
    EXPECT_EQ(scope.code, QE_OK) << "code 0 gets the first entry silently";
}

TEST(QePhysicsMaterial, ReloadUpdatesTheFirstMatchOnly)
{
    Materials m;
    Document first(threeEntries);
    m.list.read(first.document);
    // One element for each case: ROAD matches two entries, SAND matches none, and the last has no
    // name to match with.
    Document second("<MATERIALS>"
                    "<MATERIAL name=\"ROAD\" restitution=\"0.5\"/>"
                    "<MATERIAL name=\"SAND\" friction=\"0.1\"/>"
                    "<MATERIAL friction=\"0.2\"/>"
                    "</MATERIALS>");
    m.list.reload(second.document);
    ASSERT_EQ(m.table.getCount(), 3u) << "a reload never grows the table";
    EXPECT_FLOAT_EQ(m.table.getEntry(0)->restitution, 0.5f);
    // Friction was 1.2 and goes back to the default 0.4, because a reload sets the whole entry
    // anew and not just the attributes present.
    EXPECT_FLOAT_EQ(m.table.getEntry(0)->friction, 0.4f) << "what the element no longer names is reset";
    EXPECT_FLOAT_EQ(m.table.getEntry(2)->friction, 0.9f) << "the second ROAD stays";
    // GRAS is not in the second document, so its entry is left as it was.
    EXPECT_FLOAT_EQ(m.table.getEntry(1)->friction, 0.7f);
}

TEST(QePhysicsMaterial, AttributeDefaultsAndClamping)
{
    Materials m;
    Document doc("<MATERIALS>"
                 "<MATERIAL name=\"PLAIN\"/>"
                 "<MATERIAL name=\"COLR\" red=\"300\" green=\"12\" blue=\"0x10\" alpha=\"-5\" sheet=\"true\""
                 " cfm=\"0.5\" correctionVel=\"3\" minBounceVel=\"1\" minSoftK=\"2\" minSoftS=\"3\" maxSoftK=\"4\""
                 " maxSoftS=\"5\" speedForMaxSoftness=\"6\" dynamicScale=\"7\" dynamicThreshold=\"8\"/>"
                 "<MATERIAL name=\"BADV\" friction=\"slippery\" red=\"lots\" sheet=\"yes\"/>"
                 "</MATERIALS>");
    ASSERT_EQ(m.list.read(doc.document), QE_OK);
    ASSERT_EQ(m.table.getCount(), 3u);
    const QePhysicsMaterial* plain = m.table.getEntry(0);
    EXPECT_EQ(plain->code, 0u) << "a five-character name gives no code";
    EXPECT_FLOAT_EQ(plain->friction, 0.4f);
    EXPECT_FLOAT_EQ(plain->cfm, 0.01f);
    EXPECT_FLOAT_EQ(plain->correctionVel, 1.0f);
    EXPECT_FLOAT_EQ(plain->dynamicThreshold, 10.0f);
    // Alpha is in the top byte, then blue, green and red: the default is white with alpha 0xb4, or
    // 180.
    EXPECT_EQ(plain->colour, 0xb4ffffffu);
    EXPECT_EQ(plain->sheet, 0);

    const QePhysicsMaterial* colr = m.table.getEntry(1);
    // Green 12 is 0x0c and blue is read as hexadecimal 0x10, so the bytes from the top are 00, 10,
    // 0c and ff.
    EXPECT_EQ(colr->colour, 0x00100cffu) << "red 300 -> 255, alpha -5 -> 0";
    EXPECT_EQ(colr->sheet, 1);
    // Both arrays must keep the same order, as the loop compares them by index and prints only
    // that index on a mismatch.
    const float expected[] = {0.5f, 3, 1, 2, 3, 4, 5, 6, 7, 8};
    const float actual[] = {colr->cfm, colr->correctionVel, colr->minBounceVel, colr->minSoftK, colr->minSoftS,
                            colr->maxSoftK, colr->maxSoftS, colr->speedForMaxSoftness, colr->dynamicScale,
                            colr->dynamicThreshold};
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << i;

    const QePhysicsMaterial* bad = m.table.getEntry(2);
    // A present but unreadable friction becomes 0 and not the default 0.4, while an unreadable
    // colour channel below keeps its default.
    EXPECT_FLOAT_EQ(bad->friction, 0.0f) << "floats follow the C library: no digits read as 0";
    EXPECT_EQ(bad->colour & 0xffu, 0xffu) << "a channel that is no number keeps the default";
    // The word true switches the sheet on, as the entry above shows; yes does not.
    EXPECT_EQ(bad->sheet, 0);
}

TEST(QePhysicsMaterial, UserBlocks)
{
    events.clear();
    Materials m;
    EXPECT_EQ(m.list.getEntrySize(), 64u);
    // Registration returns the block's index, or -1 when it is refused.
    EXPECT_EQ(m.list.registerUserBlock(56, onCreateSmall, onReloadSmall), 0);
    EXPECT_EQ(m.list.registerUserBlock(160, onCreateLarge, nullptr), 1);
    EXPECT_EQ(m.list.getOffset(0), 64u);
    // The first block ends at 64 + 56 = 120 and the next starts at the rounded-up offset 128; with
    // its 160 bytes the entry comes to 288.
    EXPECT_EQ(m.list.getOffset(1), 128u);
    EXPECT_EQ(m.list.getEntrySize(), 288u);
    EXPECT_EQ(m.list.registerUserBlock(16, nullptr, nullptr), -1) << "onCreate is required";

    Document doc(threeEntries);
    ASSERT_EQ(m.list.read(doc.document), QE_OK);
    EXPECT_EQ(m.table.getEntrySize(), 288u);
    // Entries are created in document order, and within an entry the blocks follow their order of
    // registration.
    const std::vector<std::string> created = {"create56 ROAD", "create160 ROAD", "create56 GRAS",
                                              "create160 GRAS", "create56 ROAD", "create160 ROAD"};
    EXPECT_EQ(events, created);
    uint8_t* entry = reinterpret_cast<uint8_t*>(m.table.getEntry(1));
    EXPECT_EQ(entry[64], 0x11);
    // Byte 128 + 159 = 287 is the last one of the entry, so the large block fits in completely.
    EXPECT_EQ(entry[128 + 159], 0x22);
    EXPECT_FLOAT_EQ(m.table.getEntry(1)->friction, 0.7f) << "blocks do not overlap the material";

    EXPECT_EQ(m.list.registerUserBlock(16, onCreateSmall, nullptr), -1) << "closed after the first read";
    events.clear();
    Document again("<MATERIALS><MATERIAL name=\"GRAS\"/></MATERIALS>");
    m.list.reload(again.document);
    // Only the matching entry is visited, and the large block, registered without a reload
    // callback, adds no event.
    EXPECT_EQ(events, std::vector<std::string>{"reload56 GRAS"});

    // The list is already closed, so this returns QE_OK without applying the document: GRAS keeps
    // the 0.4 that the reload gave it and ROAD its 1.2.
    EXPECT_EQ(m.list.read(again.document), QE_OK);
    EXPECT_FLOAT_EQ(m.table.getEntry(1)->friction, 0.4f);
    EXPECT_FLOAT_EQ(m.table.getEntry(0)->friction, 1.2f) << "a second first-read does nothing";
}

TEST(QePhysicsMaterial, RegistrationLimits)
{
    QeTestPool pool;
    QePhysicsMaterialTable table(nullptr, &pool);
    // Room for two blocks, so the third registration has to fail although the entry is still
    // small.
    QePhysicsMaterialList two(&table, &pool, 2);
    EXPECT_EQ(two.registerUserBlock(16, onCreateSmall, nullptr), 0);
    EXPECT_EQ(two.registerUserBlock(16, onCreateSmall, nullptr), 1);
    EXPECT_EQ(two.registerUserBlock(16, onCreateSmall, nullptr), -1) << "capacity";

    QePhysicsMaterialList big(&table, &pool, 4);
    // Together with the 64 bytes of the material this fills the largest entry exactly, so even one
    // more byte is refused.
    EXPECT_EQ(big.registerUserBlock(QE_PHYSICS_MATERIAL_MAX_ENTRY - 64, onCreateSmall, nullptr), 0);
    EXPECT_EQ(big.registerUserBlock(1, onCreateSmall, nullptr), -1) << "past the largest entry";
    // Added in 32 bits, this size would wrap round to one byte below the maximum and seem to fit;
    // the limit check has to withstand that.
    EXPECT_EQ(big.registerUserBlock(0xFFFFFFFFu, onCreateSmall, nullptr), -1);

    QePhysicsMaterialList none(&table, &pool, 0);
    EXPECT_EQ(none.registerUserBlock(16, onCreateSmall, nullptr), -1);
    // The lists are still in scope when the pool is counted, so they must hand back their memory
    // first.
    none.reset();
    two.reset();
    big.reset();
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QePhysicsMaterial, BeforeAnyReadTheBuiltInEntryServes)
{
    Materials m;
    m.list.registerUserBlock(160, onCreateLarge, nullptr);
    QeErrnoScope scope;
    // A lookup by code never comes back empty-handed: before a read it gives an entry with the
    // default values and reports QE_ENOENT.
    QePhysicsMaterial* entry = m.table.findByCode(qePhysicsReadMaterialCode("ROAD"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(scope.code, QE_ENOENT);
    EXPECT_FALSE(m.table.isMade());
    EXPECT_FLOAT_EQ(entry->friction, 0.4f);
    EXPECT_FLOAT_EQ(entry->cfm, 0.01f);
    EXPECT_FLOAT_EQ(entry->correctionVel, 1.0f);
    EXPECT_EQ(entry->colour, 0xb4ffffffu);
    // Room for every registered block behind it, zero-filled.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(entry)[m.list.getOffset(0) + 159], 0);
    // The built-in entry serves lookups by code only; by name there is nothing to find yet.
    EXPECT_EQ(m.table.findByName("ROAD"), nullptr);
}

TEST(QePhysicsMaterial, ADocumentWithoutMaterialsStillGivesOneEntry)
{
    Materials m;
    // The root is right but holds no material element. The read still succeeds and makes one
    // default entry, so a first entry exists to fall back on.
    Document doc("<MATERIALS><OTHER name=\"ROAD\"/></MATERIALS>");
    ASSERT_EQ(m.list.read(doc.document), QE_OK);
    EXPECT_TRUE(m.table.isMade());
    ASSERT_EQ(m.table.getCount(), 1u);
    QePhysicsMaterial* entry = m.table.findByCode(0);
    EXPECT_EQ(entry, m.table.getEntry(0));
    EXPECT_FLOAT_EQ(entry->friction, 0.4f);
    EXPECT_EQ(entry->colour, 0xb4ffffffu);
}

TEST(QePhysicsMaterial, MalformedDocumentsReadNothing)
{
    // The parses field separates documents the parser rejects from those it accepts but which have
    // no MATERIALS root; the root's name is case-sensitive.
    struct Case { const char* what; std::string bytes; bool parses; };
    const Case cases[] = {
        {"empty", "", false},
        {"not a document", "\x01\x02\x03garbage", false},
        {"other root", "<materials><MATERIAL name=\"ROAD\"/></materials>", true},
        {"no root element", "<?xml version=\"1.0\"?>", true},
        {"unclosed attribute", "<MATERIALS><MATERIAL name=\"ROAD\"", false},
        {"unclosed root", "<MATERIALS><MATERIAL name=\"ROAD\"/>", false},
        {"mismatched end", "<MATERIALS><MATERIAL name=\"ROAD\"></MATERIALS>", false},
        {"truncated binary", toBinary(threeEntries).substr(0, 20), false},
        {"binary cut before the end", toBinary(threeEntries).substr(0, toBinary(threeEntries).size() - 3), false},
    };
    for (const Case& c : cases) {
        Materials m;
        Document doc(c.bytes);
        EXPECT_EQ(doc.document.getParseResult() == QE_OK, c.parses) << c.what;
        // The read passes on the parser's result, so the two documents that parse give QE_OK and
        // yet nothing is made.
        EXPECT_EQ(m.list.read(doc.document), doc.document.getParseResult()) << c.what;
        // A failed read must leave the list open, so that blocks can still be registered and a
        // good document read later.
        EXPECT_FALSE(m.list.isClosed()) << c.what;
        EXPECT_FALSE(m.table.isMade()) << c.what;
        // Reloading a table that was never made must do nothing: it adds no entries, and the
        // built-in one goes on serving.
        m.list.reload(doc.document);
        EXPECT_EQ(m.table.getCount(), 0u) << c.what;
        EXPECT_NE(m.table.findByCode(0), nullptr) << c.what;
    }
}

TEST(QePhysicsMaterial, ContactCallbacksByCode)
{
    Materials m;
    Document doc(threeEntries);
    m.list.read(doc.document);
    auto first = [](QePhysicsContact*) {};
    auto second = [](QePhysicsContact*) {};
    // The lambdas capture nothing and so convert to plain function pointers, which can be compared
    // with what the table returns.
    QePhysicsMaterialContactCallback a = first, b = second;
    EXPECT_EQ(m.list.setContactCallback(qePhysicsReadMaterialCode("ROAD"), a), QE_OK);
    EXPECT_EQ(m.table.getContactCallback(m.table.getEntry(0)), a);
    // A callback is set on all entries with the code, here 0 and 2, while lookup and reload stop
    // at the first match.
    EXPECT_EQ(m.table.getContactCallback(m.table.getEntry(2)), a);
    EXPECT_EQ(m.table.getContactCallback(m.table.getEntry(1)), nullptr);
    EXPECT_EQ(m.list.setContactCallback(qePhysicsReadMaterialCode("GRAS"), b), QE_OK);
    EXPECT_EQ(m.table.getContactCallback(m.table.getEntry(1)), b);
    // Null removes the callback for this code and leaves the one for GRAS in place.
    EXPECT_EQ(m.list.setContactCallback(qePhysicsReadMaterialCode("ROAD"), nullptr), QE_OK);
    EXPECT_EQ(m.table.getContactCallback(m.table.getEntry(0)), nullptr);
    EXPECT_EQ(m.table.getContactCallback(m.table.getEntry(1)), b);
}

TEST(QePhysicsMaterial, TheProjectsMaterialDocument)
{
    std::string text = qetest::readFile(qetest::sourcePath("data/physics/materials.xml"));
    ASSERT_FALSE(text.empty());
    Materials m;
    Document doc(text);
    ASSERT_EQ(doc.document.getParseResult(), QE_OK);
    ASSERT_EQ(m.list.read(doc.document), QE_OK);
    // Codes the project's document has to define; a missing one fails by name.
    const char* const codes[] = {"DRT+", "TRAK", "RMBL", "KART", "NDRI", "BOTL", "TRAP", "HOME", "RICO", "ENER", "SAFE"};
    for (const char* code : codes) {
        QeErrnoScope scope;
        QePhysicsMaterial* entry = m.table.findByName(code);
        ASSERT_NE(entry, nullptr) << code;
        EXPECT_EQ(entry->code, qePhysicsReadMaterialCode(code));
    }
    // The order in the document matters: unknown codes get the first entry, so DRT+ is what they
    // fall back to.
    EXPECT_EQ(m.table.getEntry(0)->code, qePhysicsReadMaterialCode("DRT+"));
}
