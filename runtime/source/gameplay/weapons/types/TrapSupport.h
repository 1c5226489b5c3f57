// What the traps and area weapons share: the frame of a kart (its body, or its placed transform
// while it has no body), a curve read from a graph value, the shorter-arc blend of two
// orientations and the message a trap sends when it comes to rest. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameMessageBus.h"

#include <cstdint>
#include <initializer_list>

namespace game {

class Kart;
struct GameValue;

// A uniform Catmull-Rom curve over at most kMaxPoints values, sampled at x in [0, 1] as graph
// values are: fewer than four points give the last point (0 without points).
struct TrapCurve {
    static constexpr uint32_t kMaxPoints = 16;
    float points[kMaxPoints] = {};
    uint32_t count = 0;

    float evaluate(float x) const;
    // The points of a graph value; no value, or another kind, leaves the curve empty.
    void load(const GameValue* value);
    void set(std::initializer_list<float> values);
};

// Rows side, up, forward, position of the kart: its body when it has one, else where it was placed.
void trapKartFrame(const Kart& kart, qevo::QeMatrix4* out);
// The kart's position (w 1).
qevo::QeVector4 trapKartPosition(const Kart& kart);
// `local` (x along side, y along up, z along forward) moved into the frame (w 1).
qevo::QeVector4 trapPointInFrame(const qevo::QeMatrix4& frame, const qevo::QeVector4& local);
qevo::QeVector4 trapPointAlong(const qevo::QeVector4& p, const qevo::QeVector4& d, float s);
float trapDistanceSquared(const qevo::QeVector4& a, const qevo::QeVector4& b);

// From a toward b by f along the shorter arc; a plain blend, normalised, once the two are
// nearly the same (|dot| at least 0.999).
qevo::QeQuaternion trapBlendOrientation(const qevo::QeQuaternion& a, const qevo::QeQuaternion& b, float f);
// Unit rows of an orientation, w 0.
void trapOrientationRows(const qevo::QeQuaternion& q, qevo::QeVector4 rows[3]);
qevo::QeQuaternion trapOrientationOf(const qevo::QeVector4 rows[3]);

// "TRAPBUBBLEFIXED": a trap of `user` came to rest at `position`.
struct TrapBubbleFixedMessage {
    GameMessageHeader header;
    Kart* user;
    qevo::QeVector4 position;
};
constexpr const char* kTrapBubbleFixed = "TRAPBUBBLEFIXED";

} // namespace game
