// A track's centre-line source (data/tracks/*.xml): control points with width, height and
// banking along the main loop, optional pit-lane and shortcut branches, and the start line
// (the main control point the lap starts at). The builder turns it into track-space volumes
// and knot splines in memory; the generator makes test tracks in the same form.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {
class TrackSpace;
class TrackSplineSet;
class TrackVolumeList;
} // namespace game

namespace qetool {

struct TrackPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float width = 20.0f;  // full road width
    float height = 10.0f; // volume height above the road
    float bank = 0.0f;    // degrees about the direction of travel, positive tilts right side down
    bool alternativeStart = false; // the volume starting here defines a start-line crossing
};

// The ai_hint index of "shortcutNeedActivation" in the track data's hint table.
constexpr int32_t kAiHintShortcutNeedActivation = 18;

struct TrackBranch {
    int32_t kind = 1; // 1 pit lane, 2 shortcut
    int32_t index = 0;
    uint32_t flags = 0; // game::TrackSplineFlag bits
    // A shortcut the computer drivers take only while an event graph holds it open: the main
    // volumes it leaves from carry the "shortcutNeedActivation" AI hint, and the track's own
    // graph opens it for openedFor seconds when the world starts (source attribute "opened_for").
    bool needsActivation = false;
    float openedFor = 0.0f;
    std::vector<TrackPoint> points;
};

// A trigger zone across the main track. "fixed" and "spline" cut a passing kart's view to a
// trackside camera that follows the kart until the exit condition ends it ("spline" flies it
// along a path beside the road); "parameters" gives the chase camera other parameter sets while
// the kart is inside; "boost" changes how long the racing-line boosts taken inside last.
enum TrackZoneKind : uint8_t { eZoneFixed, eZoneSpline, eZoneParameters, eZoneBoost, eZoneKindCount };
// "fixed", "spline", "parameters", "boost": the source's and the templates' names.
const char* trackZoneKindName(TrackZoneKind kind);

struct TrackCamera {
    TrackZoneKind kind = eZoneFixed;
    float distance = 0.0f; // centre of the zone along the main track from the start line
    float length = 30.0f;  // of the zone along the track
    float height = 12.0f;  // of the camera above the road at the zone's centre
    float side = 25.0f;    // of the camera to the right of the centre line (negative: left)
    float ahead = 0.0f;    // of the camera along the track from the zone's centre
    float duration = 4.0f; // seconds; for "time" and as the longest any exit may take
    std::string exit = "exit zone"; // "time", "exit zone" or "distance"
    bool postEvent = false; // the main volumes under the zone show this camera after the finish
    std::string set;        // "parameters": the chase parameter set and the boost one
    std::string boostSet;   //   (records of camera.chase3)
    float boostOverride[3] = {-1.0f, -1.0f, -1.0f}; // "boost": seconds for levels 1-3; -1 normal

    bool showsView() const { return kind == eZoneFixed || kind == eZoneSpline; }
};

// A spinning bar across the main track: a mover that turns about its own up axis, half a turn
// every `seconds`, knocking the karts it hits back and letting them through for the ghost time.
struct TrackMover {
    float distance = 0.0f; // of its centre along the main track from the start line
    float length = 14.0f;  // of the bar across the road
    float seconds = 2.0f;  // per half turn
    float push = 6.0f;     // units per second a kart is knocked back
};

// A timed corner of the Own The Corners mode: its entry and exit triggers across the main track
// (distances from the start line), with two flags beside the road at each.
struct TrackCorner {
    float entry = 0.0f;
    float exit = 0.0f;
    std::string name; // shown when a player takes the corner; letters, digits, spaces, '_' and '-'
};

// A points gate of the Gates mode: a trigger box across the main track at `distance` from the
// start line, in one of the three gate colours.
struct TrackGate {
    float distance = 0.0f;
    int32_t colour = 0; // 0-2
};

// The content of the scoring modes placed along the main track: the timed corners, the points
// gates and the Catch The Trophy spawn points (distances from the start line, on the centre line).
struct TrackModeContent {
    std::vector<TrackCorner> corners;
    std::vector<TrackGate> gates;
    std::vector<float> trophies;
};

// The other track objects a source places, each at a distance along the main track and an offset
// across it (along the road frame's first axis):
// - slider: a block on a spline mover sweeping `width` across the road and back every `seconds`,
//   knocking back the karts it hits and letting them through for the ghost time;
// - gate: a shortcut gate (`width` x `length`), solid except for the kart holding the shortcut item;
// - travellator: a belt zone carrying karts and projectiles along the road at `speed`;
// - lilypad: a pad in the road surface that sinks under a kart over `seconds` and rises again;
// - fountain: 24 jets fired in rotation once an event graph starts it;
// - train: a train spawner whose carriages loop a circle of circumference `length` beside the
//   road (its centre `side` across), at `speed`, the first released `seconds` into the race;
// - jump: a spline-jump trigger `width` across the road whose path arcs over the next `length` of
//   road, ridden in `seconds`.
enum TrackObjectKind : uint32_t {
    eObjectSlider,
    eObjectGate,
    eObjectTravellator,
    eObjectLilypad,
    eObjectFountain,
    eObjectTrain,
    eObjectJump,
    eObjectKindCount
};
const char* trackObjectKindName(TrackObjectKind kind);

struct TrackObjectPlace {
    TrackObjectKind kind = eObjectTravellator;
    float distance = 0.0f; // of its centre along the main track from the start line
    float side = 0.0f;     // across the road from the centre line
    float length = 6.0f;   // along the road
    float width = 6.0f;    // across the road
    float seconds = 4.0f;  // slider: one sweep there and back; lily pad: the time to sink
    float speed = 0.0f;    // travellator: units per second along the road; train: along its loop
};

struct TrackSource {
    std::string name;
    float spacing = 0.0f;    // volume length along the smoothed centre line; 0: one volume per control point
    uint32_t startPoint = 0; // main control point on the start line
    std::vector<TrackPoint> main;
    std::vector<TrackBranch> branches;
    std::vector<TrackCamera> cameras;
    std::vector<TrackMover> movers;
    TrackModeContent modes;
    std::vector<TrackObjectPlace> objects;
};

// Limits a source must keep: ids are 16-bit, and a source is a small hand-written file.
constexpr uint32_t kMaxTrackPoints = 4096;
constexpr uint32_t kMaxTrackBranches = 64;
constexpr float kMaxShortcutOpenSeconds = 3600.0f; // s; a branch's longest "opened_for"
constexpr uint32_t kMaxTrackVolumes = 30000;
constexpr uint32_t kMaxTrackCameras = 64;
constexpr uint32_t kMaxTrackMovers = 16;
constexpr uint32_t kMaxTrackCorners = 32; // the corners one race keeps
constexpr uint32_t kMaxCornerNameChars = 31;
constexpr uint32_t kMaxTrackGates = 64;    // the gates one race keeps
constexpr uint32_t kMaxTrackTrophies = 64; // the trophy spawn points one race keeps
constexpr uint32_t kMaxTrackObjects = 32;

// Parses a source document. 22 (with a trace line naming the element) for a missing or bad
// attribute, an unknown kind, flag or camera exit, a non-finite or out-of-range number, too few or
// too many points, branches or cameras; the XML reader's code for malformed text. *out is only written on success.
qevo::QEerrno readTrackSource(const uint8_t* data, uint32_t size, TrackSource* out);
qevo::QEerrno readTrackSourceFile(const char* path, TrackSource* out); // 2 when the file cannot be read
// The source as a document readTrackSource reads back unchanged.
std::string writeTrackSource(const TrackSource& source);

// Fills one list with volumes along the points (a closed loop from the start point for the main
// track; an open branch ending in an end point otherwise).
qevo::QEerrno buildVolumeList(game::TrackSpace& space, game::TrackVolumeList& list, const std::vector<TrackPoint>& points,
                        float spacing, bool closed, uint32_t startPoint);
// Appends a knot spline through the points to the set (kind, index), closed for the main track.
qevo::QEerrno buildKnotSpline(game::TrackSplineSet& splines, int32_t kind, int32_t index,
                        const std::vector<TrackPoint>& points, bool closed, uint32_t startPoint);
// The kart's replicated lap distance is clamped at this length, so no main track may exceed it.
constexpr float kMaxMainTrackLength = 8000.0f;
// A shorter main track has volumes too small for a kart to be placed in; distances along it round
// to nothing.
constexpr float kMinMainTrackLength = 1.0f;
// Lists, volumes and splines of the whole source, then the track-space build. `space` must be
// empty. 33 (traced) when the main track is not from kMinMainTrackLength to kMaxMainTrackLength
// long.
qevo::QEerrno buildTrackSpace(const TrackSource& source, game::TrackSpace& space, game::TrackSplineSet& splines);

// Test tracks, not game content: a circular main loop of `volumeCount` volumes of exactly
// length / volumeCount each, with optional branches.
struct TestTrackOptions {
    uint32_t volumeCount = 100;
    float length = 1000.0f;
    bool pitLane = false;      // pit 0: leaves at 20 % of the lap, rejoins at 30 %, inside the loop
    bool startShortcut = false; // shortcut 0: leaves at 950/1000 of the lap, rejoins at 50/1000, outside,
                                // 12 volumes of 10/1000 of the lap with the alternative start at the 7th
    bool vipShortcut = false;  // shortcut 1, flagged vip: leaves at 40 %, rejoins at 50 %, outside
    bool shortcutNeedsActivation = false; // shortcut 0 is taken only while opened (shortcutOpeningGraph)
    float shortcutOpenedFor = 0.0f;       // s the track's graph opens it for at the world's start
    bool train = false;        // a train of three carriages looping a circle beside the road at 60 %
    bool jump = false;         // a spline jump across the road at 80 %, landing 40 units on
};
TrackSource makeTestTrack(const TestTrackOptions& options);
// The event-graph source (tools/event_graph/QeEventGraphSource.h) that opens shortcut
// `shortcutId` to the computer drivers for `seconds` when the world starts.
std::string shortcutOpeningGraph(int32_t shortcutId, float seconds);

} // namespace qetool
