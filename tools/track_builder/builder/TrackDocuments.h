// The track's three documents, written from a track built from its centre-line source: the
// track-spline document ("rootnode": the knot splines and the AI racing line), the design
// document and the art document ("Trackspace": volume lists with their properties, global
// rendering and camera properties naming the project's records in data/tuning/track_space.tun).
#pragma once
#include "TrackSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {
class AISpline;
class EnvironmentRecordLists;
class TrackSpace;
class TrackSplineSet;
} // namespace game

namespace qetool {

// printf into the end of *out (a line at most 511 characters).
void appendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

struct TrackDocuments {
    std::string splines;
    std::string design;
    std::string art;
};

// `space` and `splines` are a built track (buildTrackSpace). Main volumes that start under a
// post-event camera's zone name that camera (trackCameraName) for the post-event camera system.
TrackDocuments writeTrackDocuments(const game::TrackSpace& space, const game::TrackSplineSet& splines,
                                   const std::vector<TrackCamera>& cameras = {});

// Documents as the game's loading job reads them (an empty one counts as missing): the spline
// document or the AI main spline, the design document or the default volumes, the art document
// when there is one; each layer built. Then a listing: per layer "<kind> <n>: <count>" for
// every list in search order (" (end point)" when its last volume has one), and every flag and
// property of the track, the lists and the volumes with its debug lines.
struct TrackDocumentInputs {
    std::vector<uint8_t> splines, design, art; // either form (text or BXML)
    game::AISpline* aiMainSpline = nullptr;     // used without a spline document
    game::EnvironmentRecordLists* environment = nullptr;
};
std::string dumpTrackDocuments(const TrackDocumentInputs& inputs);

} // namespace qetool
