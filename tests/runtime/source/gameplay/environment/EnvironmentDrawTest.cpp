// The environment's draws: their records replayed on a recording context (the pass, the vectors
// in runs by register, the buffers and one indexed draw), the view-to-viewport rule that keeps a
// view of no local player's camera from raining (and from reading past the four rain slots), the
// sky grids by player count and the nine rain cells around the kart.
#include "gameplay/environment/EnvironmentDrawCommands.h"

#include "engine/source/renderer/scene/frame/QeRecordingContext.h"
#include "gameplay/environment/RainCells.h"
#include "renderer/scene/frame/QeFrameBuffer.h"
#include "renderer/scene/frame/QeRnCommandInterpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// Replays one draw's records; the pass block sets primitive type 5, so its call shows.
std::vector<std::string> replayDraw(const EnvironmentVectorSet& vs, const EnvironmentVectorSet& ps,
                                    const EnvironmentMeshDraw& mesh)
{
    alignas(16) static uint8_t passBytes[64];
    QeFrameBuffer pass;
    pass.setRange(passBytes, sizeof(passBytes));
    // The marker differs from the primitive type 4 that the draw sets for itself, so a replayed
    // "primitive 5" can only have come from this pass block. The end record closes the block.
    const uint32_t marker = 5;
    pass.writeRecord(QE_RN_CMD_PRIMITIVE_TYPE, &marker, 4, nullptr, 0);
    pass.writeRecord(QE_RN_CMD_END_ALT, nullptr, 0, nullptr, 0);
    QeRnCommandBuilder builder;
    // Failures here use EXPECT because ASSERT needs a function returning void. The pass bytes stay
    // unchanged until the replay is over.
    EXPECT_TRUE(writeEnvironmentDraw(builder, passBytes, pass.used, vs, ps, mesh));
    alignas(16) static uint8_t drawBytes[1024];
    QeFrameBuffer draws;
    draws.setRange(drawBytes, sizeof(drawBytes));
    uint32_t offset = 0, bytes = 0;
    // The commit reports where in the buffer the records landed and how long they are, and the
    // replay reads exactly that range. A length of zero would mean that nothing was written and
    // the lines below proved nothing.
    builder.commit(draws, &offset, &bytes);
    EXPECT_NE(bytes, 0u);
    qetest::QeRecordingContext context;
    QeRnDrawStateCache cache;
    cache.clear(nullptr, 0, nullptr, 0);
    EXPECT_EQ(qeRnExecuteCommandBytes(context, drawBytes + offset, bytes, cache), QE_OK);
    return context.lines;
}

std::string hex(const void* p)
{
    char text[32];
    // The text %p produces is up to the C library, so expected lines build the address at run time
    // instead of spelling it out.
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

TEST(EnvironmentDraw, OneDrawIsThePassTheVectorRunsTheBuffersAndAnIndexedDraw)
{
    // Each vector has its own x, which is the last number in a replayed constants line and so
    // tells which vector leads a run.
    const EnvironmentVec4 a = {1, 0, 0, 0}, b = {2, 0, 0, 0}, c = {3, 0, 0, 0}, d = {4, 0, 0, 0}, e = {9, 0, 0, 0};
    EnvironmentVectorSet vs, ps;
    vs.add(7, c);
    vs.add(3, a);
    vs.add(4, b);
    vs.add(-1, d); // the shader has no such slot
    vs.add(4, d);  // the same register again: the later value stands
    ps.add(0, e);
    // These addresses point at no real object. They serve only to be recognised in the recorded
    // lines, so nothing on this path may read through them.
    auto* vertices = reinterpret_cast<QeGfxVertexBuffer*>(uintptr_t(0x1000));
    auto* indices = reinterpret_cast<QeGfxIndexBuffer*>(uintptr_t(0x2000));
    const std::vector<std::string> lines = replayDraw(vs, ps, EnvironmentMeshDraw{vertices, indices, 12, 50});
    // A constants line gives the first register, the number of vectors and the first vector's x.
    // Registers 3 and 4 adjoin and form one run of 2 starting with a, while 7 stands apart. Had
    // the second vector for register 4 been appended instead of replacing the first, the counts
    // would differ. The draw's own primitive type must come after the pass, which would otherwise
    // leave 5 in force.
    const std::vector<std::string> expected = {
        "primitive 5",          "constants vs 3 2 1", "constants vs 7 1 3", "constants ps 0 1 9",
        "vertexBuffer 0 " + hex(vertices) + " 12 0", "indexBuffer " + hex(indices), "primitive 4",
        "drawIndexed 0 50 0"};
    EXPECT_EQ(lines, expected);
}

TEST(EnvironmentDraw, AVectorSetKeepsItsRegistersInOrderUpToItsSize)
{
    EnvironmentVectorSet set;
    EnvironmentVec4 many[EnvironmentVectorSet::kMaxVectors + 4];
    for (uint32_t i = 0; i < EnvironmentVectorSet::kMaxVectors + 4; ++i)
        many[i] = EnvironmentVec4{float(i), 0, 0, 0};
    // One call fills consecutive registers from 10 upwards. The four vectors beyond the limit are
    // dropped and those already stored stay.
    set.add(10, many, EnvironmentVectorSet::kMaxVectors + 4);
    EXPECT_EQ(set.size(), EnvironmentVectorSet::kMaxVectors);
    const std::vector<std::string> lines =
        replayDraw(set, EnvironmentVectorSet(), EnvironmentMeshDraw{nullptr, nullptr, 8, 2});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "constants vs 10 16 0");
}

TEST(EnvironmentDraw, AViewRainsOnlyThroughALocalPlayersCamera)
{
    // The rain table has four slots: a view of any other camera ("main" among them) draws none.
    const struct {
        // The whole name has to match: the exact prefix and then one digit from 0 to 3. "camera01"
        // fails for its extra digit and "shadowCamera0" for its prefix. -1 means no viewport and
        // must not be used as an index.
        const char* camera;
        int32_t viewport;
    } cases[] = {{"camera0", 0}, {"camera1", 1},  {"camera2", 2},          {"camera3", 3},
                 {"camera4", -1}, {"camera9", -1}, {"main", -1},           {"cameraRefl", -1},
                 {"camera", -1},  {"camera01", -1}, {"shadowCamera0", -1}, {nullptr, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(environmentViewportOfCamera(c.camera), c.viewport) << (c.camera != nullptr ? c.camera : "null");
}

TEST(EnvironmentDraw, TheSkyGridIsFineForOneOrTwoPlayersAndCoarseForMore)
{
    const struct {
        uint32_t players, columns, rows;
    } cases[] = {{0, 45, 50}, {1, 45, 50}, {2, 45, 50}, {3, 22, 25}, {4, 22, 25}};
    for (const auto& c : cases) {
        uint32_t columns = 0, rows = 0;
        skyGridCells(c.players, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.players;
        EXPECT_EQ(rows, c.rows) << c.players;
        // A grid has one more point than cells each way, with two floats per point and six indices
        // per cell. The fine grid needs 46 x 51 = 2346 points and 13500 indices, so point numbers
        // fit in 16 bits.
        std::vector<float> points((columns + 1) * (rows + 1) * 2);
        std::vector<uint16_t> indices(columns * rows * 6);
        buildSkyGrid(columns, rows, points.data(), indices.data());
        for (uint16_t index : indices)
            ASSERT_LT(index, (columns + 1) * (rows + 1));
        // The points run from 0 at the first to (1, 1) at the last, whatever the number of cells.
        EXPECT_EQ(points[0], 0.0f);
        EXPECT_EQ(points[points.size() - 2], 1.0f);
        EXPECT_EQ(points[points.size() - 1], 1.0f);
    }
}

TEST(EnvironmentDraw, TheSkyVectorsCarryTheBlockAndTheSun)
{
    EnvironmentSkyBlock sky = {};
    sky.upperAngleTerm.x = 0.45f;
    sky.sunSpotAngleTerm.x = 0.3f;
    sky.elevationAndSize = {0.1f, 0.6f, 400.0f, 0.0f};
    sky.sunDirectionW.x = 0.5f;
    sky.upperColour = {0.1f, 0.1f, 0.8f, 1.0f};
    EnvironmentVec4 out[kSkyVertexSlotCount];
    // The sun direction and the two scalars are passed beside the block, and the scalars land in x
    // and y of the rectangles slot.
    skyVertexVectors(sky, EnvironmentVec4{0.0f, 0.6f, 0.8f, 0.0f}, 0.75f, 0.5f, out);
    EXPECT_EQ(out[kSkyRectangles].x, 0.75f);
    EXPECT_EQ(out[kSkyRectangles].y, 0.5f);
    EXPECT_EQ(out[kSkyAngles].x, 0.45f);
    EXPECT_EQ(out[kSkyAngles].y, 0.3f);
    EXPECT_EQ(out[kSkyAngles].w, 0.6f); // the sun elevation
    EXPECT_EQ(out[kSkySunDir].z, 0.8f);
    EXPECT_EQ(out[kSkySunDir].w, 0.5f); // the block's last float
    EXPECT_EQ(out[kSkyDarkSpotColour].z, 0.8f);
    EXPECT_STREQ(skyVertexSlotName(kSkyRectangles), "rectangles");
    EXPECT_STREQ(skyVertexSlotName(kSkySunSpotColourO), "sunspotColourO");
    // The count is one past the last slot and has no name, so callers get null there.
    EXPECT_EQ(skyVertexSlotName(kSkyVertexSlotCount), nullptr);
}

RainValues rainValues()
{
    RainValues values;
    values.dropCount = 64;
    values.cellX = values.cellZ = 8.0f;
    values.cellY = 10.0f;
    values.dropWidth = 0.02f;
    values.dropHeight = 0.5f;
    values.rainSpeed = 12.0f;
    // Together these give a lean of 20 degrees at speed 30, at most 10 degrees the other way, and
    // a swing that is gone once the lean reaches -10.
    values.angleSpeed = 30.0f;
    values.angleLimit = 20.0f;
    values.revLimit = 10.0f;
    values.cameraSwing = 30.0f;
    values.rainFalloff = 1.5f;
    values.rainAngleSwitch = 10.0f;
    values.rainCutoff = 0.25f;
    return values;
}

TEST(EnvironmentDraw, RainFallsInTheNineCellsAroundTheKart)
{
    const RainValues values = rainValues();
    RainViewInputs inputs = {};
    // Cells are found by rounding down, not towards zero: 10 / 8 = 1.25 gives 1, and -3 / 8 =
    // -0.375 gives -1.
    inputs.kartPosition = {10.0f, 5.0f, -3.0f, 1.0f};
    inputs.cameraRight = {1, 0, 0, 0};
    const struct {
        float forwardY;
        // For example, -0.9 is clamped to 0.5 and gives 5 - 3 + 5 = 7, while 0.9 is within the
        // limits and gives 5 - 3 - 9 = -7.
        float originY; // kart y - 0.3 x cell y + clamp(-forward y, -1, 0.5) x cell y
    } cases[] = {{0.0f, 2.0f}, {-0.2f, 4.0f}, {-0.9f, 7.0f}, {0.9f, -7.0f}, {1.0f, -8.0f}};
    for (const auto& c : cases) {
        inputs.cameraForwardY = c.forwardY;
        RainCellPlace places[9];
        rainCellsAround(values, inputs, places);
        // The kart stands in cell (1, -1); the nine are its cell and the eight around it.
        EXPECT_EQ(places[4].cellX, 1);
        EXPECT_EQ(places[4].cellZ, -1);
        for (uint32_t i = 0; i < 9; ++i) {
            // The places go row by row with x changing fastest, so index 0 is cell (0, -2), index
            // 4 the kart's own and index 8 cell (2, 0).
            EXPECT_EQ(places[i].cellX, 1 + int32_t(i % 3) - 1) << i;
            EXPECT_EQ(places[i].cellZ, -1 + int32_t(i / 3) - 1) << i;
            // Origins are whole multiples of the cell size, not offsets from the kart, so they
            // stay put while the kart moves within a cell.
            EXPECT_EQ(places[i].origin.x, float(places[i].cellX) * 8.0f);
            EXPECT_EQ(places[i].origin.z, float(places[i].cellZ) * 8.0f);
            EXPECT_NEAR(places[i].origin.y, c.originY, 1e-5f) << c.forwardY;
        }
    }
}

TEST(EnvironmentDraw, RainLeansWithSpeedAndSwingsOnlyWhileSlow)
{
    const RainValues values = rainValues();
    RainViewInputs inputs = {};
    inputs.cameraRight = {1, 0, 0, 0};
    const struct {
        float leanInput; // the kart's speed, negated
        float lean;      // degrees: -leanInput / 30 x 20, clamped to [-20, 10]
        // An input of 7.5 leans -5 degrees, half of the switch angle, and leaves half the swing,
        // 15. A positive lean clamps the ratio to 0, so the full 30 remains even at -90.
        float swing;     // degrees: 30 x (1 - clamp(-lean / 10, 0, 1))
    } cases[] = {{0.0f, 0.0f, 30.0f},   {-7.5f, 5.0f, 30.0f},  {-90.0f, 10.0f, 30.0f},
                 {7.5f, -5.0f, 15.0f},  {15.0f, -10.0f, 0.0f}, {90.0f, -20.0f, 0.0f}};
    for (const auto& c : cases) {
        inputs.leanInput = c.leanInput;
        RainDrawVectors out;
        rainDrawVectors(values, inputs, &out);
        const float radians = c.lean * 3.14159265f / 180.0f;
        // The shader vector holds the lean in radians with its sign turned round.
        EXPECT_NEAR(out.angle.x, -radians, 1e-5f) << c.leanInput;
        EXPECT_EQ(out.angle.w, 0.25f);
        // The fall (0, -10, 0) turned about +x by the swing.
        const float swing = c.swing * 3.14159265f / 180.0f;
        EXPECT_NEAR(out.direction.y, -10.0f * std::cos(swing), 1e-4f) << c.leanInput;
        EXPECT_NEAR(out.direction.z, -10.0f * std::sin(swing), 1e-4f) << c.leanInput;
        // The falloff is scaled by the cell size of 8, giving 12.
        EXPECT_NEAR(out.direction.w, 1.5f * 8.0f, 1e-5f);
        EXPECT_EQ(out.parameters.z, 12.0f);
    }
}

} // namespace
