// The karts' and drivers' render models, made by code: a kart (tray, side pods, nose, bumper,
// engine, seat, steering wheel and four wheels) whose nodes are the kart network's bones, so the
// wheels turn and spin with it; a driver's body whose nodes are the driver network's bones, each
// limb a block on its bone; a head on the head network's bones; a helmet. Karts come in the three
// colours the kart records name, and every model also under its mirrored name (the shapes are
// symmetric). Assets are named as the tuning's records give them ("iaid://ixo_package/karts/
// kart_standard.model", ".../drivers/body_male.model", ...), written as header (.hdr) and data
// (.dat) under "karts/" and "drivers/" of the build's data folder, with the bundle document
// "karts/kart_models_bundle.xml" that packs them as the bundle "kart_models". The bundle also
// carries the weapons' models the race shows beside the karts, under "weapons/": the safety car
// (its parts "main_body", "tyres", "wheels" and "steering_wheel" on nodes of their own), its
// driver and helmet, the puddle, and the bottle rocket and its cork (both in the rocket's space).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

// A node of a model: a bone of the network that moves it, placed relative to its parent, or a
// node of the model's own that carries one of a part's materials.
struct KartModelNode {
    std::string name;
    int32_t parent;                  // index of an earlier node, -1 for the root
    float at[3];                     // bind translation in the parent's frame, metres
    float turn[4] = {0, 0, 0, 1};    // bind rotation (x, y, z, w) as the network's rig has it
};

// Where the seated driver's pelvis sits in the frame of the kart's "bone_body_01", metres. The
// kart pins the driver's attach bone on that bone turned by Euler angles (pi, 0, pi / 2); the
// pelvis (and the head network's neck) takes the turn off again, so from there down the driver
// is built in the kart's own axes: x right, y up, z forward.
extern const float kDriverSeat[3];

// The nodes of the kart (the kart network's bones, wheels "bone_wheel_fl", "_fr", "_bl", "_br"),
// of the driver's body (the driver network's bones), of the head (the head network's) and of the
// helmet.
const std::vector<KartModelNode>& kartModelNodes();
const std::vector<KartModelNode>& driverBodyNodes();
const std::vector<KartModelNode>& driverHeadNodes();
const std::vector<KartModelNode>& helmetNodes();
// The safety car's nodes: the car network's bones ("bone_root", "bone_body_01", a "bone_hub_" and
// a "bone_wheel_" per wheel) and the nodes its parts hang on.
const std::vector<KartModelNode>& safetyCarNodes();
// The safety car driver's: its network's bones, the marshal on the last.
const std::vector<KartModelNode>& safetyCarDriverNodes();

struct KartModelVertex {
    float position[3]; // in its node's space
    float normal[3];
    float uv[2];
};

// The meshes one node shows, a run of triangles per material.
struct KartModelPart {
    std::string name;     // file and asset stem: "kart_chassis", "kart_wheel", ...
    uint32_t node;        // into the model's nodes
    std::vector<KartModelVertex> vertices;
    std::vector<uint32_t> indices;
    struct Run {
        std::string material; // asset stem of a material
        uint32_t firstIndex;
        uint32_t triangles;
    };
    std::vector<Run> runs;
};

// A model's nodes and parts. Each part shows one material: a part built with several gets a
// node of its own for each further one ("<part>_<material>", at its part's node), since a node
// carries one tint.
struct KartModel {
    std::vector<KartModelNode> nodes;
    std::vector<KartModelPart> parts;
};
KartModel buildKartModel(const std::string& kind, const std::string& colour = "standard");

// The parts of a model (buildKartModel's), one kind at a time: "kart" (for colour `colour`: "standard", "sprint",
// "bubblers"), "body", "head", "helmet", "safety_car", "safety_car_driver", "safety_car_helmet",
// "puddle", "bottle_rocket", "cork". Empty for an unknown kind.
std::vector<KartModelPart> buildKartModelParts(const std::string& kind, const std::string& colour = "standard");

struct KartModelFile {
    std::string path; // under the build's data folder
    std::vector<uint8_t> bytes;
};

// Every asset file and the bundle document. False with a message when an asset cannot be built.
bool writeKartModels(std::vector<KartModelFile>* out, std::string* error);

// The asset names a game object shows through its "Model" component.
std::vector<std::string> kartModelUris();

} // namespace qetool
