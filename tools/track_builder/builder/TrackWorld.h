// The world content of a project track, written from its built track space: the track object
// whose TrackSpaceComponent names the three documents, twelve grid spawn points ("KartSpawn")
// behind the start line, the pickup spawners ("PlayModSpawnCmp" of power-up, floating and
// time-trial pickups, "PlaceSpawnaComp" of fuel pickups, hats and puddles), the start line and a racing-line trigger after each racing-line patch,
// a zone ("camera_NN": a trigger box across the road with a "CameraTrigger", with its
// "SplineAnimation" flight, a "CamParamTrigger" or a "BoostTrigger") for each camera of the source,
// the AI object whose "AISplineData" names the AI spline document (track_builder ailines),
// as a templates and an instances document, the bundle document of the render content (in the
// renderer's section, so a program without a renderer can load the track without it) and the
// bundle document that packs the objects with the
// documents, the ground and the surface materials. Asset URIs are "iaid://ixo_package/tracks/
// <name>_..." (the materials "iaid://ixo_package/physics/materials.xml").
#pragma once
#include "TrackSource.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {
class TrackSpace;
}

namespace qetool {

struct TrackWorldLayout {
    static constexpr uint32_t kGridSlots = 12;
    static constexpr float kGridFirstRow = 6.0f; // behind the start line, along the track
    static constexpr float kGridRowStep = 8.0f;
    static constexpr float kGridStagger = 4.0f;  // the right column sits this much further back
    static constexpr float kGridColumn = 4.0f;   // either side of the centre line
    // Pickups: rows of power-up button pickups across the road at these fractions of a lap, one
    // floating pickup on the centre line and a row of fuel pickups (used by the refuel mode).
    static constexpr uint32_t kPickupRowCount = 3;
    static constexpr float kPickupRows[kPickupRowCount] = {0.25f, 0.55f, 0.85f};
    static constexpr uint32_t kPickupLanes = 4;
    static constexpr float kPickupLaneStep = 4.0f; // across the road, centred on the centre line
    static constexpr float kFloatingPickup = 0.70f;
    static constexpr float kFuelRow = 0.40f;
    // On a track without a pit lane, a row of repair pickups (made by the damage rules' spawner)
    // just past the start line mends a damaged kart once a lap.
    static constexpr float kRepairRow = 0.05f;
    // Time-trial pickups: rows across the road, apart from the power-up rows (a time trial has
    // no power-up pickups, the other modes no time-trial pickups).
    static constexpr uint32_t kTimeTrialRowCount = 2;
    static constexpr float kTimeTrialRows[kTimeTrialRowCount] = {0.15f, 0.62f};
    // Hats: spawn points on the centre line where a hat is placed (one at random), and the
    // trigger whose passing by the leader, then by the second kart, times the next hat.
    static constexpr uint32_t kHatSpawnCount = 2;
    static constexpr float kHatSpawns[kHatSpawnCount] = {0.45f, 0.92f};
    static constexpr float kHatTrigger = 0.50f;
    static constexpr float kHatLeaderDelay = 6.0f;  // s after the leader passes, every kart class
    static constexpr float kHatSecondDelay = 10.0f; // s after the second kart passes
    // Puddle points, where a wet weather lays its puddles (lap fractions; metres across the road),
    // apart from the pickup rows, the hats and the start line.
    static constexpr uint32_t kPuddleCount = 4;
    static constexpr float kPuddles[kPuddleCount] = {0.10f, 0.33f, 0.58f, 0.77f};
    static constexpr float kPuddleAcross[kPuddleCount] = {0.0f, -1.5f, 1.5f, 0.0f};
    // Props (lap fractions; metres across the road from its centre line).
    static constexpr uint32_t kClouds = 7;             // and one vista
    static constexpr float kStandAfterStart = 0.05f;
    static constexpr float kStandBeforeStart = 0.93f;
    static constexpr float kStandAcross = 17.0f;       // outside, beyond the wall
    static constexpr float kPodium = 0.01f;
    static constexpr float kPodiumAcross = 24.0f;      // inside
    // The sequences' vantage set pieces: the podium seen from the road, the grid from inside the
    // track ahead of the start line.
    static constexpr float kPodiumViewDistance = 9.0f;  // from the podium towards the road
    static constexpr float kPodiumViewHeight = 4.0f;
    static constexpr float kPodiumViewTarget = 1.8f;    // height looked at above the podium's foot
    static constexpr float kGridViewAcross = 14.0f;     // inside
    static constexpr float kGridViewAhead = 6.0f;       // past the start line
    static constexpr float kGridViewHeight = 7.0f;
    static constexpr float kGridViewTargetBack = 18.0f; // the grid's middle behind the line
    static constexpr float kShallowWater = 0.08f;
    static constexpr float kWaterLift = 0.06f;         // the surface above the road
    static constexpr float kWaterDepth = 1.6f;         // the body, its top at the surface
};

// The track objects' fixed measures (metres and seconds).
struct TrackObjectLayout {
    static constexpr float kSliderLift = 1.0f;         // a slider's centre above the road
    static constexpr float kPadThickness = 1.0f;
    static constexpr float kPadTopAboveRoad = 0.02f;
    static constexpr float kPadSink = 0.3f;            // below the road once sunk
    static constexpr float kPadDelayBeforeRise = 2.0f;
    static constexpr float kPadTimeToRise = 1.5f;
    static constexpr float kCarriageLift = 0.5f;       // a train's loop above the road's level
    static constexpr float kJumpZoneLength = 4.0f;     // a spline jump's trigger along the road
    static constexpr float kJumpZoneHeight = 3.0f;
    static constexpr float kJumpStartLift = 0.5f;      // its path's ends above the road, about a kart's body
    static constexpr float kJumpHeight = 4.0f;         // the path's top above its ends
    static constexpr uint32_t kJumpKnots = 9;
};

// What a train spawner gives its carriages: the model, the solid body and the sway clip.
constexpr const char* kTrainCarriageModel = "iaid://ixo_package/render/train_carriage.md";
constexpr const char* kTrainCarriageBody = "iaid://ixo_package/physics/scenes/train_carriage.pyrb";
constexpr const char* kTrainCarriageClip = "iaid://ixo_package/animation/train_carriage/sway.ancl";

// The asset type of the track-space documents (data-buffer assets the track-space component reads).
constexpr const char* kTrackDocumentType = "TSPD";
// The AI spline document's and the camera splines': an XML asset.
constexpr const char* kAISplineDocumentType = "KXML";

struct TrackWorldObject {
    std::string name;        // instance name
    std::string templateName;
    qevo::QeMatrix4 transform;
    int32_t gridIndex = -1;  // spawn points only
    std::string overrides;   // further "<values>" of the instance, written as they stand
};

// The asset type of an event-graph source the bundle builder compiles as it packs it.
constexpr const char* kEventGraphDocumentType = "EVGT";

// A document the world writes beside its objects (a spline camera's flight, a sequence, the
// graph that opens a shortcut).
struct TrackWorldDocument {
    std::string uri;  // the asset's URI, "iaid://ixo_package/tracks/..."
    std::string text;
    const char* type = kAISplineDocumentType;
};

struct TrackWorld {
    std::vector<TrackWorldObject> objects; // the track, the grid, the start line, the triggers, the
                                           // scenery, the sky, the sun and the AI object
    std::string templates; // "TPLT" source
    std::string instances; // "INST" source
    std::string bundle;    // bundle_builder source; data paths under the build's data folder
    std::string renderBundle; // the render content's bundle "<name>_render", which "<name>" needs
    std::vector<std::string> assetNames; // every URI the two bundles pack
    std::vector<TrackWorldDocument> documents; // written under the data folder at their URI's path
};

// Grid slot `slot` (0 pole, two staggered columns) on the main track behind the start line;
// false without a main track or for a slot past the grid.
bool trackGridTransform(const game::TrackSpace& space, uint32_t slot, qevo::QeMatrix4* out);

// The world of track `name` (lower case; it names the bundle and the URIs). Empty documents when
// the space has no main track. Each sequencer document (its text) becomes the track's
// "<prefix>_sequencer_<n>.xml" with an object "sequencer_<n>" whose "Sequencer" component reads it.
// Each shortcut of `branches` that needs activation and is opened for some seconds gets the
// event graph "<prefix>_shortcut_NN_opening.xml" (shortcutOpeningGraph), packed after the
// instances, whose instance opens it when the track loads.
TrackWorld writeTrackWorld(const game::TrackSpace& space, const char* name,
                          const std::vector<TrackCamera>& cameras = {}, const std::vector<TrackMover>& movers = {},
                          const std::vector<TrackObjectPlace>& objects = {}, const TrackModeContent& modes = {},
                          const std::vector<std::string>& sequencerDocuments = {},
                          const std::vector<TrackBranch>& branches = {});
// The URI of the graph that opens shortcut `index` of track `name`.
std::string trackShortcutOpeningUri(const char* name, int32_t index);

// The instance name of the source's camera `index`, which volumes name for their post-event camera.
std::string trackCameraName(uint32_t index);
// The zone of `camera` on the main track: its centre on the road, the track's frame there;
// false when the distance is past the main track.
bool trackCameraZone(const game::TrackSpace& space, const TrackCamera& camera, qevo::QeMatrix4* out);

// The place of a pickup spawner: `fraction` of a lap from the start line, `across` to the right
// of the centre line; false past the main track.
bool trackPickupTransform(const game::TrackSpace& space, float fraction, float across, qevo::QeMatrix4* out);

// The instance names of corner `index`'s pieces: "corner_NN_entry", "corner_NN_exit" and the
// flags "corner_NN_entry_flag_F" / "corner_NN_exit_flag_F" (F 0 left, 1 right).
std::string trackCornerPieceName(uint32_t index, bool exitSide, int32_t flag = -1);
// The instance names of the points gates ("points_gate_NN") and trophy spawn points
// ("trophy_spawn_NN").
std::string trackGateName(uint32_t index);
std::string trackTrophySpawnName(uint32_t index);
// The instance name of pit lane `index`'s object, "pit_lane_00" ..., whose trigger watches the zone
// "pit_lane_NN_zone", a box across the lane at the start of its middle volume.
std::string trackPitLaneName(int32_t index);

// The URI's asset id as the engine computes it.
uint64_t trackAssetId(const std::string& uri);

} // namespace qetool
