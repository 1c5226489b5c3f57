// Material pairs: each value is shared when both sides agree, else their geometric mean.
#include "physics/world/solver/QePhysicsMaterialPair.h"

#include <cmath>

namespace qevo {

static float mean(float a, float b)
{
    return a == b ? a : std::sqrt(a * b);
}

// A soft value that one side leaves at 0 is taken from the other side.
static float softMean(float a, float b)
{
    if (a == b)
        return a;
    if (a == 0.0f)
        return b;
    if (b == 0.0f)
        return a;
    return std::sqrt(a * b);
}

const QePhysicsMaterial* QePhysicsMaterialPair::combine(const QePhysicsMaterial* a, const QePhysicsMaterial* b)
{
    if (a == b)
        return a;
    if ((first == a && second == b) || (first == b && second == a))
        return &combined;
    QePhysicsMaterial& p = combined;
    first = a;
    second = b;
    p.restitution = mean(a->restitution, b->restitution);
    p.friction = mean(a->friction, b->friction);
    p.cfm = mean(a->cfm, b->cfm);
    p.correctionVel = mean(a->correctionVel, b->correctionVel);
    p.minBounceVel = mean(a->minBounceVel, b->minBounceVel);
    // Always combined, so a pair without soft values never keeps those of the pair before it.
    p.minSoftK = softMean(a->minSoftK, b->minSoftK);
    p.minSoftS = softMean(a->minSoftS, b->minSoftS);
    p.maxSoftK = softMean(a->maxSoftK, b->maxSoftK);
    p.maxSoftS = softMean(a->maxSoftS, b->maxSoftS);
    p.speedForMaxSoftness = softMean(a->speedForMaxSoftness, b->speedForMaxSoftness);
    const QePhysicsMaterial* scaled = a->dynamicScale > 0.0f ? a : b->dynamicScale > 0.0f ? b : nullptr;
    p.dynamicScale = scaled != nullptr ? scaled->dynamicScale : 0.0f;
    p.dynamicThreshold = scaled != nullptr ? scaled->dynamicThreshold : a->dynamicThreshold;
    return &p;
}

} // namespace qevo
