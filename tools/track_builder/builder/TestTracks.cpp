// Test tracks: a circle of equal chords, so volume lengths and track distances are known
// exactly, with branches shaped as two straight legs meeting at an apex off the loop.
#include "TrackSource.h"

#include "track_data/TrackVolumeList.h"

#include <cmath>
#include <cstdio>

namespace qetool {

static const float kPi = 3.14159265358979f;

struct Circle {
    float radius;
    float length;
};

static TrackPoint onCircle(const Circle& c, float distance, float width)
{
    const float angle = 2.0f * kPi * distance / c.length;
    TrackPoint p;
    p.x = c.radius * std::cos(angle);
    p.z = c.radius * std::sin(angle);
    p.width = width;
    return p;
}

// A branch from main distance `from` to `to` (through the start line when to < from): two legs
// of equal length, `steps` volumes each, meeting at an apex outside (or inside) the loop. The
// ends sit a hundredth of a unit inside the loop's volumes, away from their shared faces.
static TrackBranch tentBranch(const Circle& c, int32_t kind, int32_t index, float from, float to, float leg,
                              uint32_t steps, bool outside, bool alternativeStartAtApex)
{
    TrackBranch b;
    b.kind = kind;
    b.index = index;
    const float width = kind == game::kTrackPit ? 12.0f : 10.0f;
    const TrackPoint s = onCircle(c, from + 0.01f, width);
    const TrackPoint e = onCircle(c, to - 0.01f, width);
    const float mx = 0.5f * (s.x + e.x), mz = 0.5f * (s.z + e.z);
    const float halfChord = 0.5f * std::sqrt((e.x - s.x) * (e.x - s.x) + (e.z - s.z) * (e.z - s.z));
    const float rise = std::sqrt(std::fmax(leg * leg - halfChord * halfChord, 0.0f));
    const float mLen = std::sqrt(mx * mx + mz * mz);
    const float sign = outside ? 1.0f : -1.0f;
    TrackPoint apex = s;
    apex.x = mx + sign * rise * mx / mLen;
    apex.z = mz + sign * rise * mz / mLen;
    for (uint32_t i = 0; i < steps; ++i) {
        TrackPoint p = s;
        const float t = float(i) / float(steps);
        p.x = s.x + (apex.x - s.x) * t;
        p.z = s.z + (apex.z - s.z) * t;
        b.points.push_back(p);
    }
    for (uint32_t i = 0; i <= steps; ++i) {
        TrackPoint p = s;
        const float t = float(i) / float(steps);
        p.x = apex.x + (e.x - apex.x) * t;
        p.z = apex.z + (e.z - apex.z) * t;
        p.alternativeStart = i == 0 && alternativeStartAtApex;
        b.points.push_back(p);
    }
    return b;
}

TrackSource makeTestTrack(const TestTrackOptions& options)
{
    TrackSource source;
    source.name = "test";
    source.spacing = 0.0f;
    const uint32_t n = options.volumeCount < 3 ? 3 : options.volumeCount;
    const float chord = options.length / float(n);
    const Circle c{chord / (2.0f * std::sin(kPi / float(n))), options.length};
    for (uint32_t i = 0; i < n; ++i)
        source.main.push_back(onCircle(c, chord * float(i), 20.0f));
    const float l = options.length;
    // Outside the loop, as the shortcut: its legs then leave the road at about 16 degrees, where
    // inside they would turn off at about 52, sharper than a computer driver follows its line.
    if (options.pitLane)
        source.branches.push_back(tentBranch(c, game::kTrackPit, 0, 0.2f * l, 0.3f * l, 0.06f * l, 6, true, false));
    if (options.startShortcut) {
        source.branches.push_back(tentBranch(c, game::kTrackShortcut, 0, 0.95f * l, 0.05f * l, 0.06f * l, 6, true, true));
        source.branches.back().needsActivation = options.shortcutNeedsActivation;
        source.branches.back().openedFor = options.shortcutNeedsActivation ? options.shortcutOpenedFor : 0.0f;
    }
    if (options.vipShortcut) {
        TrackBranch vip = tentBranch(c, game::kTrackShortcut, 1, 0.4f * l, 0.5f * l, 0.06f * l, 6, true, false);
        vip.flags = game::kSplineVip;
        source.branches.push_back(vip);
    }
    if (options.train) {
        // Three carriages' spacing round a loop well clear of the road's edge.
        TrackObjectPlace train;
        train.kind = eObjectTrain;
        train.distance = 0.6f * l;
        train.length = 177.0f;
        train.side = 10.0f + train.length / (2.0f * kPi) + 8.0f;
        train.seconds = 2.0f;
        train.speed = 12.0f;
        source.objects.push_back(train);
    }
    if (options.jump) {
        TrackObjectPlace jump;
        jump.kind = eObjectJump;
        jump.distance = 0.8f * l;
        jump.length = 40.0f;
        jump.width = 20.0f;
        jump.seconds = 2.0f;
        source.objects.push_back(jump);
    }
    return source;
}

std::string shortcutOpeningGraph(int32_t shortcutId, float seconds)
{
    char text[1024];
    snprintf(text, sizeof(text),
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<eventgraph>\n"
             "  <variable name=\"seconds\" type=\"float\" value=\"%.9g\"/>\n"
             "  <variable name=\"shortcut\" type=\"int32\" value=\"%d\"/>\n"
             "  <node type=\"WorldStart\" name=\"start\"/>\n"
             "  <node type=\"AIShortcutEventNode\" name=\"open\">\n"
             "    <data name=\"Timer\" variable=\"seconds\"/>\n"
             "    <data name=\"ShortcutID\" variable=\"shortcut\"/>\n"
             "  </node>\n"
             "  <wire from=\"start\" output=\"Started\" to=\"open\" input=\"In\"/>\n"
             "</eventgraph>\n",
             double(seconds), int(shortcutId));
    return text;
}

} // namespace qetool
