// What the environment's sky, sun and rain draws are made of, apart from any device: the shader
// vectors each draw sets (from the sky block, the sun and the rain values), the command records
// of one draw (material pass 41, vertex vectors 43, pixel vectors 44, buffers 9 and 10, stream
// setting 11, draw 6, end 40), the viewport a view draws for, and the grid and quad vertices.
// Plain functions of their arguments, so any thread may call them.
#pragma once
#include "gameplay/environment/EnvironmentBlocks.h"
#include "gameplay/environment/RainValues.h"

#include <cstdint>

namespace qevo {
class QeGfxIndexBuffer;
class QeGfxVertexBuffer;
class QeRnCommandBuilder;
} // namespace qevo

namespace game {

// Vectors for one shader stage keyed by register; runs of consecutive registers become one
// record each. At most kMaxVectors registers; vectors whose register is negative (the shader has
// no such slot) are left out.
class EnvironmentVectorSet {
public:
    static constexpr uint32_t kMaxVectors = 16;
    void add(int32_t firstRegister, const EnvironmentVec4* vectors, uint32_t count);
    void add(int32_t firstRegister, const EnvironmentVec4& vector) { add(firstRegister, &vector, 1); }
    uint32_t size() const { return count; }
    // Writes 43 (vertex) or 44 (pixel) records; false when the builder ran out of room.
    bool write(qevo::QeRnCommandBuilder& builder, uint16_t code) const;

private:
    int32_t registers[kMaxVectors];
    EnvironmentVec4 values[kMaxVectors];
    uint32_t count = 0;
};

struct EnvironmentMeshDraw {
    qevo::QeGfxVertexBuffer* vertices;
    qevo::QeGfxIndexBuffer* indices;
    uint32_t stride;     // bytes a vertex
    uint32_t triangles;  // drawn from index 0
};

// One draw: 41 {pass block}, the vertex vectors (43), the pixel vectors (44), 9 {slot 0 and
// stride, offset 0, buffer}, 10 {buffer}, 11 {triangle list}, 6 {0, triangles, 0}, 40. False
// (the builder failed) when it did not fit.
bool writeEnvironmentDraw(qevo::QeRnCommandBuilder& builder, const uint8_t* passBlock, uint32_t passBytes,
                          const EnvironmentVectorSet& vertexVectors, const EnvironmentVectorSet& pixelVectors,
                          const EnvironmentMeshDraw& mesh);

// The sky's vertex-stage slots in the order skyVertexVectors fills them.
enum SkyVertexSlot : uint32_t {
    kSkyRectangles, kSkyBackgroundColour, kSkyDarkSpotColour, kSkyHazeSunColour, kSkyHazeOppColour, kSkyAngles,
    kSkyFogHazeRanges, kSkySunDir, kSkySunSpotColourC, kSkySunSpotColourM, kSkySunSpotColourO, kSkyVertexSlotCount
};
const char* skyVertexSlotName(uint32_t slot); // "rectangles" ... "sunspotColourO"; null past the last

// The sky's vectors: "rectangles" = (tangent of the half view angle across, up, 0, 0), the block's
// colours and ranges, "angles" = (upper angle term, sun spot angle term, 0, sun elevation),
// "sunDir" = the sun direction with the block's last float as its fourth component.
void skyVertexVectors(const EnvironmentSkyBlock& sky, const EnvironmentVec4& sunDirection, float tanHalfWidth,
                      float tanHalfHeight, EnvironmentVec4 out[kSkyVertexSlotCount]);

// The sky grid a view draws: 45 x 50 cells for one or two local players, 22 x 25 for more.
void skyGridCells(uint32_t localPlayerCount, uint32_t* columns, uint32_t* rows);
// A grid of (columns + 1) x (rows + 1) points (u, v) in [0, 1] as float pairs, row by row, and
// two triangles a cell (16-bit indices). The arrays hold (columns + 1) x (rows + 1) x 2 floats
// and columns x rows x 6 indices; the vertex count must stay within 65536.
void buildSkyGrid(uint32_t columns, uint32_t rows, float* points, uint16_t* indices);
// The sun quad's corners (0, 0), (0, 1), (1, 1), (1, 0) and its six indices.
void buildSunQuad(float points[8], uint16_t indices[6]);

// The viewport (0-3) of a view drawn through the scene camera `cameraName`: the viewport
// manager names viewport i's camera "camera<i>"; -1 for any other camera.
int32_t environmentViewportOfCamera(const char* cameraName);

// What a view's rain draws are made of for viewport v.
struct RainViewInputs {
    EnvironmentVec4 kartPosition;
    float leanInput;           // the kart's speed, negated (opposite when it moves backwards)
    EnvironmentVec4 cameraRight; // the view camera's right axis (world)
    float cameraForwardY;      // the height of the view camera's forward axis
};
struct RainDrawVectors {
    EnvironmentVec4 direction;  // "m_direction"
    EnvironmentVec4 parameters; // "m_rainParameters"
    EnvironmentVec4 kartPosition; // "m_kartPosition"
    EnvironmentVec4 angle;      // "m_rainAngle"
};
void rainDrawVectors(const RainValues& values, const RainViewInputs& inputs, RainDrawVectors* out);

// The nine cells a view's rain draws around the kart: their grid coordinates and origins, each
// origin lifted by clamp(-forward y, -1, 0.5) x cell height.
struct RainCellPlace {
    int32_t cellX, cellZ;
    EnvironmentVec4 origin;
};
void rainCellsAround(const RainValues& values, const RainViewInputs& inputs, RainCellPlace out[9]);

} // namespace game
