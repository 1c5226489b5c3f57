// The render content of a project track, made from the same built main track as its ground, so
// what is drawn is what is driven on: the road (with its pads and racing-line patches), the kerbs
// (the rumble strips), the walls and the terrain (the grass verges, an embankment below each
// wall and a plain beneath the whole track) as nodes of one model, the start line's chequers and a
// sky dome, with procedurally made textures and materials of the forward-lit scene type. Every
// asset is named "iaid://ixo_package/tracks/<name>_<asset>.<kind>" and written as its header
// (.hdr) and data (.dat) under "tracks/<name>_render/" of the build's data folder; the material
// types are the ones qe_assetc built into "render/", packed again under the track's own names so
// that the track's bundle never holds an id another loaded bundle holds.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {
class TrackSpace;
}

namespace qetool {

struct TrackRenderLayout {
    static constexpr float kRoadTile = 8.0f;       // metres of road one asphalt texture covers
    static constexpr float kKerbStripe = 2.0f;     // metres of one red or white kerb stripe
    static constexpr float kTerrainTile = 16.0f;   // metres of terrain one grass texture covers
    static constexpr float kTerrainMargin = 150.0f; // terrain beyond the track's bounds
    static constexpr float kTerrainDrop = 0.15f;   // the plain lies this far below the lowest ground
    static constexpr float kEmbankmentDepth = 6.0f; // at most, below a wall's foot
    static constexpr float kStartLineLength = 1.5f; // along the track, centred on the start
    static constexpr float kStartLineLift = 0.03f;  // above the road, so depth never mixes them
    static constexpr float kSkyMargin = 250.0f;    // the sky's radius beyond the track's bounds
};

// The track's props, each a model of its own placed by its objects: a cloud, a grandstand with its
// crowd, a podium platform, a patch of shallow water and the finish marker's banner (sizes in
// metres).
struct TrackPropLayout {
    static constexpr float kStandLength = 60.0f;
    static constexpr float kStandDepth = 12.0f;
    static constexpr float kStandHeight = 8.0f;
    static constexpr float kPodiumHalfWidth = 2.0f;
    static constexpr float kWaterWidth = 26.0f;  // across the road
    static constexpr float kWaterLength = 24.0f; // along it
    static constexpr float kWakeLift = 0.04f;    // the body's top over the drawn surface
    static constexpr float kMarkerLow = 4.5f;     // the banner's lower edge above the road
    static constexpr float kMarkerHeight = 1.5f;
    static constexpr float kMarkerThickness = 0.05f;
    static constexpr float kMarkerCellsAcross = 32.0f;
    static constexpr float kMarkerCellsHigh = 4.0f;
};

// One vertex as the scene's vertex layout holds it: position, normal, uv.
struct TrackRenderVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// A run of triangles of one material within a part's indices.
struct TrackRenderMesh {
    std::string material; // short name: "road", "kerb", ...
    uint32_t firstIndex;
    uint32_t triangles;
};

// One node of the track model (or the sky): its own vertex and index buffers.
struct TrackRenderPart {
    std::string name; // "road", "kerbs", "walls", "terrain", "start_line", "sky"
    std::vector<TrackRenderVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<TrackRenderMesh> meshes;
    float sphere[4] = {0, 0, 0, 0}; // bounding sphere: centre and radius
};

// The parts in the order of the model's nodes, then the sky. False (with a message) when the space
// has no main track or a part needs more vertices than 16-bit indices reach.
bool buildTrackRenderParts(const game::TrackSpace& space, std::vector<TrackRenderPart>* out, std::string* error);

// The props' parts in local space: "cloud", "crowd", "podium", "water", "finish_marker".
void buildTrackPropParts(std::vector<TrackRenderPart>* out);
// The model of a prop ("cloud", "crowd", "podium", "water", "finish_marker"); the finish marker's
// one node is "pickup_checkermarker".
std::string trackPropModelUri(const std::string& name, const char* prop);

// One asset of the render content, as a bundle source lists it.
struct TrackRenderEntry {
    std::string uri;
    const char* type; // "RNTX", "RNTY", "RNMT", "RNIB", "RNVB", "RNMH", "RNMD"
    std::string data; // under the build's data folder; empty when the asset has none
    std::string temp;
};

// Every asset of track `name`'s render content, each after those it names.
std::vector<TrackRenderEntry> trackRenderEntries(const std::string& name);
// The models a game object shows through a "Model" component: the track (nodes road, kerbs, walls,
// terrain, start_line) and the sky dome (node sky, centred over the track).
std::string trackModelUri(const std::string& name);
std::string trackSkyUri(const std::string& name);
// Where the sky dome stands: over the middle of the track, level with the plain. False without a
// main track.
bool trackSkyTransform(const game::TrackSpace& space, qevo::QeMatrix4* out);

// A file of the render content, named under the build's data folder.
struct TrackRenderFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Every file of trackRenderEntries(name) but the material types (which qe_assetc makes). False
// with a message when the geometry or an asset cannot be built.
bool writeTrackRender(const game::TrackSpace& space, const std::string& name, std::vector<TrackRenderFile>* out,
                      std::string* error);

} // namespace qetool
