// The race-mode objects the computer drivers aim for, as the track space lists them: trophies
// and points gates in the volumes they lie in (TrackSpace::registerTrophy, registerPointsGate),
// hats on the ground in the track space's hat list (TrackSpace::registerHat). The object owns
// its record and leaves the lists before it dies. Update thread only.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

class Kart;
class TrackSpace;

class TrackTarget {
public:
    enum Kind : uint32_t { kTrophy = 0, kPointsGate = 1, kHat = 2 };

    // Where it was listed (w = 0).
    const qevo::QeVector4& getListedPosition() const { return listedPosition; }
    const TrackSpace* getListedSpace() const { return listedIn; }
    // Listed in `space` at `at`, out of the space it was listed in before (while `current` is
    // still that space: a track space gone or replaced took its lists with it). Nothing
    // without a space.
    void joinTrackSpace(TrackSpace* space, const qevo::QeVector4& at, const TrackSpace* current);
    void leaveTrackSpace(const TrackSpace* current);

protected:
    explicit TrackTarget(Kind listKind) : kind(listKind) {}
    ~TrackTarget() = default;
    qevo::QeVector4 listedPosition = {0.0f, 0.0f, 0.0f, 0.0f};

private:
    TrackSpace* listedIn = nullptr;
    Kind kind;
};

class TrackTrophy : public TrackTarget {
public:
    static constexpr int32_t kOnTrackState = 2; // the state in which a kart can catch it
    virtual int32_t getTrophyState() const = 0;

protected:
    TrackTrophy() : TrackTarget(kTrophy) {}
    ~TrackTrophy() = default;
};

class TrackPointsGate : public TrackTarget {
public:
    // The points a pass would pay `kart` now.
    virtual int32_t getPointValue(const Kart& kart) const = 0;

protected:
    TrackPointsGate() : TrackTarget(kPointsGate) {}
    ~TrackPointsGate() = default;
};

class TrackHat : public TrackTarget {
protected:
    TrackHat() : TrackTarget(kHat) {}
    ~TrackHat() = default;
};

} // namespace game
