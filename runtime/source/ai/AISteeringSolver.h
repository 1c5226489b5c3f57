// A computer driver's steering request solver: the avoidance steps offer points to keep away
// from and the attraction steps points to drive through; each becomes a weighted slot in the
// kart's own frame, at most four repel and four attract slots are kept (the least important
// replaced), and resolve turns them into a sideways offset. A point straight ahead and close
// weighs most; far to the side, behind, above or below little or nothing. Slots are rebuilt
// every frame; only the offset angles, their normalisers and the per-frame maxima carry over.
// One per driver, update thread only.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace game {

// 1 + x + x²/2 + ... + x⁷/5040, never below 2^-23: the solver's every exponential.
float qeExpApprox(float x);

struct SteeringRequest {
    qevo::QeVector4 target;
    float radius;
    int32_t priority; // lower is more important
    float maxResponse;
    float sensitivity;
    float flexibility; // m of height difference that costs nothing
    bool flag;

    void set(const qevo::QeVector4& point, float size, int32_t importance, float response, float sensitive,
             float flexible, bool flagged);
};

enum SteeringSlotFlag : int32_t {
    kSlotRepel = 2,
    kSlotRepelAlongside = 4,
    kSlotAttract = 8,
    kSlotAttractAlongside = 0x10,
    kSlotRequestFlag = 0x20,
};

struct SteeringSlot {
    qevo::QeVector4 target;
    float weight;
    qevo::QeVector4 local; // x sideways toward the side axis, y up, z ahead
    float angle;           // rad between forward and the target, 0..π
    float side;            // +1 or -1
    int32_t priority;
    int32_t flags;         // SteeringSlotFlag bits
    float radius;
    float maxResponse;
    float sensitivity;
    float flexibility;

    void clear(); // weight 0, max response the largest float, the rest 0
};

// What beginFrame needs of the kart and the tuning.
struct SteeringFrame {
    qevo::QeVector4 position;
    qevo::QeVector4 ahead; // position + forward
    qevo::QeVector4 up;
    float selfRadius;
    float repelAngleDegrees;
    float attractAngleDegrees;
};

class AISteeringSolver {
public:
    static constexpr uint32_t kBankSize = 4;
    enum Added : int32_t { kStored = 1, kDropped = -2 };
    // resolve's combine: the signed sum, the strongest right less the strongest left, or the
    // stronger side alone.
    enum Combine : int32_t { kCombineSum = 0, kCombineDifference = 1, kCombineStronger = 2 };

    // Slots cleared, counts 0, both angles π/4 with their normalisers, result 0.
    AISteeringSolver();
    // End of a driver frame: the kart state back to a kart at the origin facing +z, the counts
    // and this frame's request counters 0, result 0.
    void clear();
    // Start of the path follower's step: the kart's frame; both banks emptied.
    void beginFrame(const SteeringFrame& frame);
    int32_t addRepel(const SteeringRequest& request);
    int32_t addAttract(const SteeringRequest& request);
    void resolve(int32_t combine);

    // Selection bits of readOffset and rescan.
    enum Selection : int32_t {
        kSelectRepel = 2, kSelectRepelAlongside = 4, kSelectAttract = 8, kSelectAttractAlongside = 0x10
    };
    // The offset of the chosen slots combined by `combine`: repulsion along minus the repel side
    // axis, attraction along the attract side axis. Also kept as queryResult.
    qevo::QeVector4 readOffset(int32_t selection, int32_t combine);
    // The selected banks (kSelectRepel, kSelectAttract) measured again from `from` looking at
    // `target`; their side axes become that frame's; then resolve with the sum.
    void rescan(const qevo::QeVector4& from, const qevo::QeVector4& target, const qevo::QeVector4& frameUp,
                int32_t selection);

    // A slot's weight from its target; kDropped below 0.001 (and for a combined radius of 0).
    int32_t evaluate(SteeringSlot& slot) const;
    // The slot's kart-frame position, angle and weight as seen through `toFrame` from `from`
    // looking along the unit `ahead`.
    void placeSlot(SteeringSlot& slot, const qevo::QeMatrix4& toFrame, const qevo::QeVector4& from,
                   const qevo::QeVector4& ahead) const;
    float repelWeight(const SteeringSlot& slot) const;
    float attractWeight(const SteeringSlot& slot) const;
    // The held slot a new one may overwrite, or -1 when the new one is the least replaceable.
    int32_t findReplaceableSlot(const SteeringSlot* bank, uint32_t count, const SteeringSlot& fresh) const;

    qevo::QeVector4 position;
    qevo::QeVector4 ahead;
    qevo::QeVector4 up;
    float selfRadius;
    qevo::QeVector4 rawForward;
    qevo::QeVector4 forward;
    qevo::QeVector4 repelSide;
    qevo::QeVector4 attractSide;
    qevo::QeMatrix4 kartFrame;
    qevo::QeMatrix4 worldToKart;
    int32_t repelRight = 0, repelLeft = 0, attractRight = 0, attractLeft = 0;
    SteeringSlot repel[kBankSize];
    SteeringSlot attract[kBankSize];
    uint32_t repelCount = 0, attractCount = 0;
    float repelAngle, attractAngle; // rad
    float repelNormaliser, attractNormaliser;
    int32_t repelRequests = 0, attractRequests = 0;
    int32_t mostRepelRequests = 0, mostAttractRequests = 0;
    qevo::QeVector4 result;
    qevo::QeVector4 queryResult;

private:
    int32_t add(const SteeringRequest& request, bool isRepel);
    static float normaliserOf(float angle);
    static float combineBank(const SteeringSlot* bank, uint32_t count, int32_t onlyFlag, int32_t combine);
    // The combined value of a bank and its alongside counters.
    float resolveBank(SteeringSlot* bank, uint32_t count, int32_t alongsideFlag, int32_t* right, int32_t* left,
                      int32_t combine) const;
};

} // namespace game
