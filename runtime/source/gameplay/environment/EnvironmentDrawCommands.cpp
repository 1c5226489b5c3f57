// The environment's draws as command records and shader vectors.
#include "gameplay/environment/EnvironmentDrawCommands.h"

#include "gameplay/environment/RainCells.h"
#include "renderer/scene/frame/QeFrameBuffer.h"

#include <cmath>
#include <cstring>

namespace game {

// Turns the sky, sun and rain values into shader vectors, vertex grids and the command records of
// one draw. A caller gathers vectors in two EnvironmentVectorSet objects, one per shader stage and
// keyed by register, then passes them with a mesh to writeEnvironmentDraw, which emits pass,
// vectors, buffers and draw in a fixed order. The other functions are plain computations that fill
// arrays owned by the caller, and the vector sets hold the only state that lasts between calls.
static constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
static constexpr uint32_t kTriangleList = 4;

// Keeps the registers sorted by inserting each vector at its place, which lets write() find runs
// by comparing neighbours. A register already held is overwritten without growing the set. Once
// sixteen registers are held the loop ends, and the remaining vectors, overwrites included, are
// dropped.
void EnvironmentVectorSet::add(int32_t firstRegister, const EnvironmentVec4* vectors, uint32_t n)
{
    if (firstRegister < 0)
        return;
    for (uint32_t i = 0; i < n && count < kMaxVectors; ++i) {
        // Kept in register order so runs can be found in one pass.
        const int32_t r = firstRegister + int32_t(i);
        uint32_t at = count;
        // Stops just after the last register that is not larger than r. With 3, 5 and 9 held and r
        // = 5, at ends at 2, so registers[1] is the match that gets overwritten.
        while (at > 0 && registers[at - 1] > r)
            --at;
        if (at > 0 && registers[at - 1] == r) {
            values[at - 1] = vectors[i];
            continue;
        }
        // Both arrays move by the same amount, so a register and its vector keep one index. The
        // ranges overlap, hence memmove, and count is below kMaxVectors here, which leaves room
        // for the last entry.
        memmove(&registers[at + 1], &registers[at], (count - at) * sizeof(registers[0]));
        memmove(static_cast<void*>(&values[at + 1]), &values[at], (count - at) * sizeof(values[0]));
        registers[at] = r;
        values[at] = vectors[i];
        ++count;
    }
}

// Sends one record per run, with the first register and the run length as payload ahead of the
// vectors. Registers 4, 5, 6 and 9 give {4, 3} and {9, 1}; an empty set writes nothing and returns
// true.
bool EnvironmentVectorSet::write(qevo::QeRnCommandBuilder& builder, uint16_t code) const
{
    uint32_t first = 0;
    while (first < count) {
        uint32_t end = first + 1;
        while (end < count && registers[end] == registers[end - 1] + 1)
            ++end;
        const uint32_t payload[2] = {uint32_t(registers[first]), end - first};
        if (!builder.write(code, payload, sizeof(payload), &values[first], (end - first) * uint32_t(sizeof(values[0]))))
            return false;
        first = end;
    }
    return true;
}

static bool writePointerWord(qevo::QeRnCommandBuilder& builder, uint16_t code, const void* pointer, uint32_t word)
{
    // The word follows the pointer with no padding, 12 bytes in all where pointers take 8. Copying
    // bytes avoids any alignment demand on the payload.
    uint8_t payload[sizeof(void*) + 4];
    memcpy(payload, &pointer, sizeof(void*));
    memcpy(payload + sizeof(void*), &word, 4);
    return builder.write(code, payload, sizeof(payload));
}

bool writeEnvironmentDraw(qevo::QeRnCommandBuilder& builder, const uint8_t* passBlock, uint32_t passBytes,
                          const EnvironmentVectorSet& vertexVectors, const EnvironmentVectorSet& pixelVectors,
                          const EnvironmentMeshDraw& mesh)
{
    writePointerWord(builder, qevo::QE_RN_CMD_STATE_BLOCK_A, passBlock, passBytes);
    vertexVectors.write(builder, qevo::QE_RN_CMD_VS_INLINE);
    pixelVectors.write(builder, qevo::QE_RN_CMD_PS_INLINE);
    // Bytes 4 to 11 keep the zeros of the initialiser, which is how the record carries its zero
    // offset.
    uint8_t stream[12 + sizeof(void*)] = {};
    // The slot takes the low byte and the stride the bits above it, so a stride of 12 becomes
    // 0xC00.
    const uint32_t slotStride = mesh.stride << 8; // slot 0
    memcpy(stream, &slotStride, 4);
    memcpy(stream + 12, &mesh.vertices, sizeof(void*));
    builder.write(qevo::QE_RN_CMD_VERTEX_BUFFER, stream, sizeof(stream));
    builder.write(qevo::QE_RN_CMD_INDEX_BUFFER, &mesh.indices, sizeof(void*));
    builder.write(qevo::QE_RN_CMD_PRIMITIVE_TYPE, &kTriangleList, 4);
    const uint32_t draw[3] = {0, mesh.triangles, 0};
    builder.write(qevo::QE_RN_CMD_DRAW_INDEXED, draw, sizeof(draw));
    return builder.write(qevo::QE_RN_CMD_END_ALT, nullptr, 0);
}

const char* skyVertexSlotName(uint32_t slot)
{
    // The order must match SkyVertexSlot, because the drawer pairs name and vector by the same
    // index.
    static const char* const kNames[kSkyVertexSlotCount] = {
        "rectangles", "backgrColour", "darkspotColour", "hazeSunColour",  "hazeOppColour", "angles",
        "fogHazeRanges", "sunDir",    "sunspotColourC", "sunspotColourM", "sunspotColourO"};
    return slot < kSkyVertexSlotCount ? kNames[slot] : nullptr;
}

void skyVertexVectors(const EnvironmentSkyBlock& sky, const EnvironmentVec4& sunDirection, float tanHalfWidth,
                      float tanHalfHeight, EnvironmentVec4 out[kSkyVertexSlotCount])
{
    out[kSkyRectangles] = EnvironmentVec4{tanHalfWidth, tanHalfHeight, 0.0f, 0.0f};
    out[kSkyBackgroundColour] = sky.backgroundColour;
    out[kSkyDarkSpotColour] = sky.upperColour;
    out[kSkyHazeSunColour] = sky.hazeSunColour;
    out[kSkyHazeOppColour] = sky.hazeOppositeColour;
    out[kSkyAngles] = EnvironmentVec4{sky.upperAngleTerm.x, sky.sunSpotAngleTerm.x, 0.0f, sky.elevationAndSize.y};
    out[kSkyFogHazeRanges] = sky.fogHazeRanges;
    out[kSkySunDir] = EnvironmentVec4{sunDirection.x, sunDirection.y, sunDirection.z, sky.sunDirectionW.x};
    out[kSkySunSpotColourC] = sky.sunSpotCentre;
    out[kSkySunSpotColourM] = sky.sunSpotMid;
    out[kSkySunSpotColourO] = sky.sunSpotOuter;
}

void skyGridCells(uint32_t localPlayerCount, uint32_t* columns, uint32_t* rows)
{
    // Up to two players get 46 x 51 = 2346 points and 4500 triangles; from three on, each view
    // gets 23 x 26 = 598 points and 1100 triangles.
    const bool fine = localPlayerCount < 3;
    *columns = fine ? 45 : 22;
    *rows = fine ? 50 : 25;
}

void buildSkyGrid(uint32_t columns, uint32_t rows, float* points, uint16_t* indices)
{
    // Neighbouring cells share their edge points, so a row has one point more than it has cells.
    const uint32_t across = columns + 1;
    for (uint32_t j = 0; j <= rows; ++j)
        for (uint32_t i = 0; i <= columns; ++i) {
            points[(j * across + i) * 2 + 0] = float(i) / float(columns);
            points[(j * across + i) * 2 + 1] = float(j) / float(rows);
        }
    for (uint32_t j = 0; j < rows; ++j)
        for (uint32_t i = 0; i < columns; ++i) {
            // With 45 columns, the first cell of row 1 has a = 46, b = 47, c = 92 and d = 93. Its
            // two triangles, a c d and a d b, meet along the diagonal from a to d.
            const uint16_t a = uint16_t(j * across + i), b = uint16_t(a + 1), c = uint16_t(a + across),
                           d = uint16_t(c + 1);
            uint16_t* cell = indices + (j * columns + i) * 6;
            cell[0] = a, cell[1] = c, cell[2] = d, cell[3] = a, cell[4] = d, cell[5] = b;
        }
}

void buildSunQuad(float points[8], uint16_t indices[6])
{
    static const float kCorners[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    memcpy(points, kCorners, sizeof(kCorners));
    memcpy(indices, kIndices, sizeof(kIndices));
}

int32_t environmentViewportOfCamera(const char* cameraName)
{
    static const char* const kCameras[4] = {"camera0", "camera1", "camera2", "camera3"};
    // A null name skips the loop and ends at -1.
    for (int32_t i = 0; cameraName != nullptr && i < 4; ++i)
        if (strcmp(cameraName, kCameras[i]) == 0)
            return i;
    return -1;
}

// `v` turned by `angle` radians about the unit axis `k` (Rodrigues).
static EnvironmentVec4 turned(const EnvironmentVec4& v, const EnvironmentVec4& k, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const float kv = k.x * v.x + k.y * v.y + k.z * v.z;
    const EnvironmentVec4 cross = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x, 0.0f};
    return EnvironmentVec4{v.x * c + cross.x * s + k.x * kv * (1.0f - c), v.y * c + cross.y * s + k.y * kv * (1.0f - c),
                           v.z * c + cross.z * s + k.z * kv * (1.0f - c), 0.0f};
}

void rainDrawVectors(const RainValues& values, const RainViewInputs& inputs, RainDrawVectors* out)
{
    const float lean = rainLeanAngle(values, inputs.leanInput);
    const float swing = rainSwingShare(values, lean) * values.cameraSwing * kDegreesToRadians;
    EnvironmentVec4 axis = inputs.cameraRight;
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // Without a usable right axis the world x axis stands in, since dividing by a zero length
    // would put NaN in the vectors.
    axis = length > 0.0f ? EnvironmentVec4{axis.x / length, axis.y / length, axis.z / length, 0.0f}
                         : EnvironmentVec4{1.0f, 0.0f, 0.0f, 0.0f};
    // Turning keeps the length, so the fall stays one cell height long however far it swings.
    const EnvironmentVec4 fall = turned(EnvironmentVec4{0.0f, -values.cellY, 0.0f, 0.0f}, axis, swing);
    out->direction = EnvironmentVec4{fall.x, fall.y, fall.z, values.rainFalloff * values.cellZ};
    out->parameters = EnvironmentVec4{values.dropWidth, values.dropHeight, values.rainSpeed, values.cellZ};
    out->kartPosition = inputs.kartPosition;
    const float a = -lean * kDegreesToRadians;
    out->angle = EnvironmentVec4{a, a, a, values.rainCutoff};
}

void rainCellsAround(const RainValues& values, const RainViewInputs& inputs, RainCellPlace out[9])
{
    // A camera looking down raises the cells: forward y of -0.4, a cell height of 10 and a kart at
    // height 2 give 2 - 3 + 4 = 3. The upper clamp stops the rise at half a cell.
    float lift = -inputs.cameraForwardY;
    lift = lift < -1.0f ? -1.0f : (lift > 0.5f ? 0.5f : lift);
    const float y = inputs.kartPosition.y - 0.3f * values.cellY + lift * values.cellY;
    uint32_t n = 0;
    for (int32_t dz = -1; dz <= 1; ++dz)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            RainCellPlace& place = out[n++];
            // Origins are whole multiples of the cell size, so they stay on a fixed world grid
            // while the kart moves within a cell. The kart's own cell is out[4].
            place.cellX = rainCellCoordinate(inputs.kartPosition.x + float(dx) * values.cellX, values.cellX);
            place.cellZ = rainCellCoordinate(inputs.kartPosition.z + float(dz) * values.cellZ, values.cellZ);
            place.origin = EnvironmentVec4{float(place.cellX) * values.cellX, y, float(place.cellZ) * values.cellZ, 1.0f};
        }
}

} // namespace game
