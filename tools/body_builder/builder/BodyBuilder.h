// Rigid-body assets ('PYRB') from the project's own body sources: an XML document of body sets,
// each with its bodies (shapes of every kind) and joints, written little-endian field by field.
// Convex shapes take their hull block from a point file through the hull builder; large static
// shapes take a kd-tree ground block from a ground source through the ground builder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

struct BodyShape {
    uint32_t kind = 0;                 // 0 box, 3 sphere, 4 capsule, 5 cylinder, 6 cone, 7 convex, 9 mesh, 12 large
    bool hasLocalMatrix = false;
    float localMatrix[16] = {};
    uint32_t params[3] = {};           // mass bits, flags (bit 0: density), colour
    std::string material;              // four characters, or empty
    uint32_t group = 0;
    std::string templateName;
    std::string name;
    float dims[4] = {};
    std::vector<uint8_t> block;        // convex hull block or kd-tree ground block
    std::vector<float> vertices;       // mesh: x, y, z
    std::vector<uint32_t> indices;     // mesh: three a triangle
};

struct BodyRecord {
    std::string name, templateName, secondName;
    uint32_t fixed = 0, value = 0;
    bool hasMatrix = false;
    float matrix[16] = {};
    std::vector<BodyShape> shapes;
};

struct BodyJoint {
    float frame[16] = {};
    std::string firstName, secondName, templateName;
    int32_t firstBody = -1, secondBody = -1;
};

struct BodySet {
    std::string name;
    std::vector<BodyRecord> bodies;
    std::vector<BodyJoint> joints;
};

struct BodySource {
    std::vector<BodySet> sets;
};

// The source document:
//   <bodies>
//     <set name="...">
//       <body name="" template="" second="" fixed="0|1" value="0" position="x y z" | matrix="16 numbers">
//         <shape kind="box|sphere|capsule|cylinder|cone|convex|mesh|large" name="" template=""
//                material="ABCD" group="0-63" mass="" density="true|false" colour="0xRRGGBBAA"
//                position="x y z" | matrix="..."
//                halfExtents="x y z" | radius="" halfLength="" | hull="<points file>"
//                | ground="<ground source>" | vertices="x y z ..." triangles="a b c ..."/>
//       </body>
//       <joint first="index|-1" second="index|-1" firstName="" secondName="" template=""
//              position="x y z" | matrix="..."/>
//     </set>
//   </bodies>
// Files are read under dataRoot. False with a reason for anything it cannot write.
bool parseBodySource(const std::string& text, const std::string& dataRoot, BodySource* out, std::string* error);
// The asset's bytes; `version` is written as given (0x00010000 for the engine).
std::vector<uint8_t> writeBodyAsset(const BodySource& source, uint32_t version = 0x00010000u);

} // namespace qetool
