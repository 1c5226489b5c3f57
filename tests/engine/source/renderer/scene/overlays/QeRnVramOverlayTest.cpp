// The VRAM overlay: its pages, the budget accounting, the budgets document's reader and the CSV
// report of a synthetic statistics record against a reference file.
#include "renderer/scene/overlays/QeRnVramOverlay.h"

#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxResourceStatistics.h"
#include "support/QeDebugDrawRecords.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <utility>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Runs the VRAM overlay on statistics made up by the tests, with no graphics device. VramRecord
// owns the descriptions, the statistics entries that point at them and the table that turns ids
// into names. Budgets are parsed from text first; accounting then matches each resource's name
// against them and adds up its rounded size. The same record and names feed the CSV report and the
// drawn pages. Budgets and overlays take their memory from a pool that has to outlive them, which
// the order of declaration in each test ensures.
class VramNames final : public QeRnAssetNames {
public:
    const char* assetName(uint64_t id) override
    {
        auto found = names.find(id);
        // The pointer leads into the map's own string, so it holds until that entry is changed or
        // removed. Ids without an entry share one fixed name.
        return found != names.end() ? found->second.c_str() : "unknown";
    }
    std::map<uint64_t, std::string> names;
};

// A statistics record over descriptions the test owns.
struct VramRecord {
    VramRecord()
    {
        EXPECT_EQ(statistics.initialise(pool, 64), QE_OK);
    }
    // Releases the statistics while the pool and the descriptions still exist, since members are
    // destroyed after this body.
    ~VramRecord() { statistics.release(); }
    void vertexBuffer(uint64_t id, const char* name, uint32_t bytes)
    {
        // The description is stored first because the entry below keeps the address of the list's
        // last element; a local variable would be gone on return.
        buffers.push_back({id, bytes, 0});
        names.names[id] = name;
        EXPECT_EQ(statistics.add(QE_GFX_RESOURCES_VERTEX_BUFFERS, {QE_GFX_RESOURCE_BUFFER, &buffers.back(), 0, bytes}), QE_OK);
    }
    void indexBuffer(uint64_t id, const char* name, uint32_t bytes)
    {
        indices.push_back({id, bytes, 1, 0});
        names.names[id] = name;
        EXPECT_EQ(statistics.add(QE_GFX_RESOURCES_INDEX_BUFFERS, {QE_GFX_RESOURCE_BUFFER, &indices.back(), 0, bytes}), QE_OK);
    }
    void texture(uint64_t id, const char* name, uint32_t width, uint32_t height, uint32_t bytes, uint32_t format = 0x1009)
    {
        textures.push_back({id, width, height, 1, format, 0, 0});
        names.names[id] = name;
        EXPECT_EQ(statistics.add(QE_GFX_RESOURCES_TEXTURES, {QE_GFX_RESOURCE_2D, &textures.back(), 0, bytes}), QE_OK);
    }

    // Declared first and so destroyed last, after the members that use it.
    qetest::QeTestPool pool;
    QeGfxResourceStatistics statistics;
    VramNames names;
    // Stable addresses: the entries point at them.
    std::list<QeGfxVertexBufferDesc> buffers;
    std::list<QeGfxIndexBufferDesc> indices;
    std::list<QeGfxTexture2DDesc> textures;
};

QEerrno parse(QeRnVramBudgets& budgets, const std::string& text)
{
    return budgets.parse(text.data(), uint32_t(text.size()));
}

// The order of the budgets matters to the accounting: kart is searched before track. The track
// budget is in hexadecimal, 0x100000 = 1048576, so both number forms are read. Only kart names a
// part of its own.
const char kBudgets[] = R"(<vram_budgets>
  <budget name="kart" budget="1000000"><part name="wheel"/></budget>
  <budget name="track" budget="0x100000"/>
  <budget name="misc" budget="4096"/>
</vram_budgets>)";

} // namespace

TEST(QeRnVramPages, PagingWrapsAtBothEnds)
{
    qetest::QeTestPool pool;
    QeRnVramOverlay overlay(pool);
    ASSERT_EQ(overlay.getCreateError(), QE_OK);
    EXPECT_EQ(overlay.getPage(), 0u);
    // The pages run from 0 to 4, so a step back from 0 lands on 4 and the next step forward
    // returns to 0.
    EXPECT_EQ(overlay.previousPage(), 4u);
    EXPECT_EQ(overlay.nextPage(), 0u);
    for (uint32_t i = 0; i < 4; ++i)
        overlay.nextPage();
    EXPECT_EQ(overlay.getPage(), 4u);
    EXPECT_EQ(overlay.nextPage(), 0u);
}

TEST(QeRnVramAccounting, ChargedSizesRoundIndexBuffersAndTexturesOnly)
{
    // Textures go up to the next multiple of 8192 (10000 becomes 16384) and index buffers to the
    // next multiple of 4096 (4097 becomes 8192). Exact multiples stay as they are, and vertex
    // buffers are charged byte for byte.
    struct Case {
        QeGfxResourceList list;
        uint32_t bytes;
        uint64_t charged;
    } cases[] = {
        {QE_GFX_RESOURCES_TEXTURES, 10000, 16384},     {QE_GFX_RESOURCES_TEXTURES, 8192, 8192},
        {QE_GFX_RESOURCES_INDEX_BUFFERS, 1, 4096},     {QE_GFX_RESOURCES_INDEX_BUFFERS, 4097, 8192},
        {QE_GFX_RESOURCES_VERTEX_BUFFERS, 1, 1},       {QE_GFX_RESOURCES_VERTEX_BUFFERS, 10000, 10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QeRnVramBudgets::chargedBytes(c.list, c.bytes), c.charged) << c.list << " " << c.bytes;
}

// Budget names are searched in table order within the resource's name; a name that matches none
// goes to the budget whose name lies within "miscellaneous" ("misc" here).
TEST(QeRnVramAccounting, TheFirstMatchingBudgetCatchesEveryResourceItNames)
{
    VramRecord record;
    // Charged as 16384, and the wheel below, with 2000 bytes, as 8192.
    record.texture(1, "kart_body.tex", 64, 64, 10000);
    record.texture(2, "kart_wheel.tex", 32, 32, 2000);
    // Holds both budget names. \"track\" comes first in the text, yet the table's order decides,
    // so kart gets it, as one step of 4096.
    record.indexBuffer(3, "track_kart_ib", 1);
    record.vertexBuffer(4, "sky_dome_vb", 300);
    record.vertexBuffer(5, "track_vb", 500);
    QeRnVramBudgets budgets(record.pool);
    ASSERT_EQ(parse(budgets, kBudgets), QE_OK);
    ASSERT_EQ(budgets.account(record.statistics, &record.names), QE_OK);
    ASSERT_EQ(budgets.count(), 3u);
    const QeRnVramBudget& kart = budgets.at(0);
    EXPECT_EQ(kart.totals.textures, 16384u + 8192u);
    EXPECT_EQ(kart.totals.indexBuffers, 4096u) << "\"kart\" comes before \"track\" in the table";
    EXPECT_EQ(kart.totals.total, 16384u + 8192u + 4096u);
    // The document names one part; \"Others\" is added behind it for resources that match the
    // budget but none of its parts.
    ASSERT_EQ(kart.parts.size(), 2u);
    EXPECT_STREQ(kart.parts[0].name, "wheel");
    EXPECT_STREQ(kart.parts[1].name, "Others");
    EXPECT_EQ(kart.parts[0].totals.textures, 8192u);
    // The body texture and the index buffer: neither name contains \"wheel\".
    EXPECT_EQ(kart.parts[1].totals.total, 16384u + 4096u);
    EXPECT_EQ(kart.parts[1].entries[2].size(), 1u);
    EXPECT_EQ(budgets.at(1).totals.total, 500u);
    EXPECT_EQ(budgets.at(2).totals.vertexBuffers, 300u) << "no budget named in \"sky_dome_vb\"";

    // The same resources with "track" first: the shared name goes to it now.
    QeRnVramBudgets reordered(record.pool);
    // The budget amounts of 1 play no part here, since matching goes by name alone.
    ASSERT_EQ(parse(reordered, "<vram_budgets><budget name=\"track\" budget=\"1\"/><budget name=\"kart\" budget=\"1\"/>"
                               "</vram_budgets>"),
              QE_OK);
    ASSERT_EQ(reordered.account(record.statistics, &record.names), QE_OK);
    EXPECT_EQ(reordered.at(0).totals.indexBuffers, 4096u);
    EXPECT_EQ(reordered.at(1).totals.indexBuffers, 0u);
    // Neither \"track\" nor \"kart\" lies within \"miscellaneous\", so there is no budget to fall
    // back on and the search gives -1.
    EXPECT_EQ(reordered.findBudget("sky_dome_vb"), -1) << "no budget within \"miscellaneous\"";
}

// Yellow above 92 % of the budget (truncated), red above the budget.
TEST(QeRnVramAccounting, BudgetLinesTurnYellowThenRed)
{
    // Both limits are exclusive: with a budget of 1000000, exactly 920000 is still white and
    // exactly 1000000 still yellow. The colours hold alpha in the top byte and red in the lowest,
    // so 0xff0000ff is red and 0xff00ffff yellow.
    struct Case {
        uint64_t total;
        uint32_t colour;
    } cases[] = {{0, 0xffffffffu},      {920000, 0xffffffffu},  {920001, 0xff00ffffu},
                 {1000000, 0xff00ffffu}, {1000001, 0xff0000ffu}, {5000000, 0xff0000ffu}};
    for (const Case& c : cases)
        EXPECT_EQ(QeRnVramOverlay::budgetColour(c.total, 1000000), c.colour) << c.total;
}

// One row a case: the code and the budgets (with their part counts, "Others" included) kept.
TEST(QeRnVramBudgetsReader, MalformedDocuments)
{
    // firstBudget is compared only when at least one budget is kept, so rows that keep none leave
    // it 0.
    struct Case {
        const char* name;
        std::string text;
        QEerrno expect;
        std::vector<std::pair<std::string, uint32_t>> kept; // name, parts
        uint64_t firstBudget;
    } cases[] = {
        {"good", kBudgets, QE_OK, {{"kart", 2}, {"track", 1}, {"misc", 1}}, 1000000},
        {"root any case", "<VRAM_Budgets><budget name=\"a\" budget=\"7\"/></VRAM_Budgets>", QE_OK, {{"a", 1}}, 7},
        {"wrong root", "<budgets><budget name=\"a\" budget=\"7\"/></budgets>", QE_EILSEQ, {}, 0},
        {"not a document", "vram", QE_EILSEQ, {}, 0},
        {"empty", "", QE_EILSEQ, {}, 0},
        {"name missing", "<vram_budgets><budget name=\"a\" budget=\"1\"/><budget budget=\"2\"/><budget name=\"c\" budget=\"3\"/></vram_budgets>",
         QE_EILSEQ, {{"a", 1}}, 1},
        {"budget missing", "<vram_budgets><budget name=\"a\" budget=\"1\"/><budget name=\"b\"/></vram_budgets>", QE_EILSEQ,
         {{"a", 1}}, 1},
        {"name of 32", "<vram_budgets><budget name=\"a\" budget=\"1\"/><budget name=\"0123456789012345678901234567890x\" budget=\"2\"/></vram_budgets>",
         QE_EPERM, {{"a", 1}}, 1},
        {"name of 31", "<vram_budgets><budget name=\"0123456789012345678901234567890\" budget=\"2\"/></vram_budgets>", QE_OK,
         {{"0123456789012345678901234567890", 1}}, 2},
        {"no number", "<vram_budgets><budget name=\"a\" budget=\"1\"/><budget name=\"b\" budget=\"lots\"/></vram_budgets>",
         QE_EPERM, {{"a", 1}}, 1},
        {"negative", "<vram_budgets><budget name=\"a\" budget=\"-5\"/></vram_budgets>", QE_OK, {{"a", 1}}, 0},
        {"part without name",
         "<vram_budgets><budget name=\"a\" budget=\"1\"><part name=\"p\"/><part/><part name=\"q\"/></budget>"
         "<budget name=\"b\" budget=\"2\"/></vram_budgets>",
         QE_EILSEQ, {{"a", 2}, {"b", 1}}, 1},
        {"long part name",
         "<vram_budgets><budget name=\"a\" budget=\"1\"><part name=\"0123456789012345678901234567890123\"/></budget>"
         "<budget name=\"b\" budget=\"2\"/></vram_budgets>",
         QE_EPERM, {{"a", 1}, {"b", 1}}, 1},
    };
    qetest::QeTestPool pool;
    // A bad budget ends the reading: budgets before it stay, it and those after it are dropped, as
    // \"c\" is in \"name missing\". A bad part ends just its own budget's part list: \"p\" stays,
    // \"q\" is lost, and budget \"b\" is still read. The error is returned in both cases. A
    // negative amount is no error and becomes 0.
    for (const Case& c : cases) {
        QeRnVramBudgets budgets(pool);
        EXPECT_EQ(parse(budgets, c.text), c.expect) << c.name;
        // Has to be fatal, because the loop below indexes c.kept by the budget's number.
        ASSERT_EQ(budgets.count(), c.kept.size()) << c.name;
        for (uint32_t b = 0; b < budgets.count(); ++b) {
            EXPECT_EQ(budgets.at(b).name, c.kept[b].first) << c.name;
            EXPECT_EQ(budgets.at(b).parts.size(), c.kept[b].second) << c.name;
            // \"Others\" closes the list even when a bad part cut it short.
            EXPECT_STREQ(budgets.at(b).parts[budgets.at(b).parts.size() - 1].name, "Others") << c.name;
        }
        if (budgets.count() != 0) {
            EXPECT_EQ(budgets.at(0).budget, c.firstBudget) << c.name;
        }
    }
    // Each row's budgets were destroyed at the end of its pass, so this covers the failed parses
    // too.
    EXPECT_EQ(pool.getLiveCount(), 0);
}

// The project's own budgets document reads whole.
TEST(QeRnVramBudgetsReader, TheProjectsBudgetsRead)
{
    qetest::QeTestPool pool;
    QeRnVramBudgets budgets(pool);
    const std::string text = qetest::readFile(qetest::sourcePath("data/vram_budgets.xml"));
    // Stops here when the file can't be read, which would otherwise show up as a parse error.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(parse(budgets, text), QE_OK);
    ASSERT_GE(budgets.count(), 5u);
    EXPECT_GE(budgets.findBudget("nothing_known"), 0) << "a budget within \"miscellaneous\"";
}

TEST(QeRnVramReport, KilobytesAreGroupedByThousands)
{
    // Division drops the remainder, so 1023 bytes give 0. The sign comes before the grouped
    // digits: -1073741824 / 1024 = -1048576, written \"-1,048,576\".
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {{0, "0"},           {1023, "0"},          {1024, "1"},        {268435456, "262,144"},
                 {1048576000, "1,024,000"}, {-2048, "-2"}, {-1073741824, "-1,048,576"}, {999 * 1024, "999"}};
    for (const Case& c : cases) {
        char text[32];
        QeRnVramOverlay::formatKilobytes(text, sizeof(text), c.bytes);
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
}

// A synthetic record written as the report; the reference file was checked by hand against the
// accounting rules (textures in 8 KiB steps, index buffers in 4 KiB steps).
TEST(QeRnVramReport, TheReportMatchesTheReferenceLineByLine)
{
    VramRecord record;
    // 43704 bytes take six steps of 8192, so 49152 are charged.
    record.texture(1, "kart_body.tex", 256, 256, 43704);
    record.texture(2, "kart_wheel.tex", 64, 64, 2736);
    record.texture(3, "track_ground.tex", 512, 512, 174776);
    // 6000 bytes take two steps of 4096, so 8192 are charged.
    record.indexBuffer(4, "kart_body_ib", 6000);
    record.vertexBuffer(5, "kart_body_vb", 20480);
    record.vertexBuffer(6, "track_ground_vb", 102400);
    // Matches neither kart nor track, so its 3000 bytes fall to misc.
    record.vertexBuffer(7, "loose_vb", 3000);
    // Carries a size but no description, so this entry has no id to look a name up by.
    QeGfxResourceEntry target = {QE_GFX_RESOURCE_2D, nullptr, 0, 3686400};
    ASSERT_EQ(record.statistics.add(QE_GFX_RESOURCES_RENDER_TARGETS, target), QE_OK);
    // Shader memory is given as plain byte sums, without an entry for each shader.
    record.statistics.addShaderBytes(true, 40960);
    record.statistics.addShaderBytes(false, 81920);

    QeRnVramOverlay overlay(record.pool);
    overlay.setVramBudget(nullptr, 256);
    overlay.setAssetNames(&record.names);
    // Parses into the overlay's own budgets, which the report then uses, so this has to come
    // before writing.
    ASSERT_EQ(parse(overlay.getBudgets(), kBudgets), QE_OK);
    const std::string path = qetest::binaryDir() + "/vram_report_actual.csv";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(overlay.writeReportTo(file, record.statistics, "oval"), QE_OK);
    // Closing flushes the buffered text; the file is read back right after.
    fclose(file);

    std::istringstream actual(qetest::readFile(path));
    std::istringstream expected(qetest::readFile(
        qetest::sourcePath("tests/engine/source/renderer/scene/overlays/reference/vram_report.csv")));
    std::string a, e;
    uint32_t line = 1;
    // The reference leads the loop, so a report that is too short fails inside it, and one that is
    // too long is caught by the check after it.
    while (std::getline(expected, e)) {
        ASSERT_TRUE(std::getline(actual, a)) << "the report ends before line " << line;
        EXPECT_EQ(a, e) << "line " << line;
        ++line;
    }
    EXPECT_FALSE(std::getline(actual, a)) << "the report has more lines than the reference: " << a;
}

// Page 3 draws the header (one coloured-triangle record, five texts) and nothing more; page 0
// adds its title and one text per vertex buffer.
TEST(QeRnVramPages, PageThreeShowsOnlyTheHeaderAndTotals)
{
    VramRecord record;
    record.vertexBuffer(1, "a_vb", 100);
    record.vertexBuffer(2, "b_vb", 50);
    // One instance shared by the whole process, so the test has to shut it down before its local
    // drawPool goes away.
    QeDebugDraw& debugDraw = QeDebugDraw::instance();
    qetest::QeTestPool drawPool;
    ASSERT_EQ(debugDraw.initialise(&drawPool, nullptr, 0x10000), QE_OK);
    QeDebugDrawContext* context = debugDraw.createThreadContext(1u << 16, QeFixedString32("render_task"));
    ASSERT_NE(context, nullptr);
    debugDraw.setEnabled(true);
    QeRnVramOverlay overlay(record.pool);
    overlay.setAssetNames(&record.names);
    auto count = [&](uint32_t page) {
        // Pages can only be stepped through, wrapping after 4; a number above 4 would never be
        // reached.
        while (overlay.getPage() != page)
            overlay.nextPage();
        context->markFrameStart();
        overlay.drawInto(*context, record.statistics, 16.0f / 9.0f);
        context->endFrame();
        uint32_t texts = 0, triangles = 0;
        // Counts records, not triangles: all the quads of a page arrive as a single
        // coloured-triangle record.
        for (const qetest::DebugDrawRecord& r : qetest::readDebugDrawFrame(*context)) {
            texts += r.code == QE_DEBUG_DRAW_TEXT ? 1u : 0u;
            triangles += r.code == QE_DEBUG_DRAW_COLOURED_TRIANGLES ? 1u : 0u;
        }
        return std::make_pair(texts, triangles);
    };
    EXPECT_EQ(count(3), std::make_pair(5u, 1u));
    // Five header texts, one title and one line for each of the two vertex buffers.
    EXPECT_EQ(count(0), std::make_pair(5u + 1u + 2u, 1u));
    // Six quads of six vertices each, as left by the last draw, which was page 0.
    EXPECT_EQ(overlay.getQuads().vertexCount(), 6u * 6u) << "background, VRAM bar and the four kinds' bars";
    // The context is given back before the debug draw that created it shuts down.
    debugDraw.destroyThreadContext(context);
    debugDraw.shutdown();
}
