// The combined surface values of two materials, as the contact rows use them, and the one-entry
// cache each solver keeps so that a run of contacts between the same surfaces combines once.
#pragma once

namespace qevo {

struct QePhysicsMaterial;

struct QePhysicsMaterialPair {
    float restitution;
    float friction;
    float cfm;
    float correctionVel;  // m/s; hard contacts never push apart faster
    float minBounceVel;   // m/s; slower approaches do not bounce
    float minSoftK;
    float minSoftS;
    float maxSoftK;
    float maxSoftS;
    float speedForMaxSoftness;
    float dynamicScale;
    float dynamicThreshold;

    // The pair of a and b (either order); `cache` keeps the last combination. Never null: the
    // record itself when both are the same material.
    static const QePhysicsMaterialPair* combine(const QePhysicsMaterial* a, const QePhysicsMaterial* b,
                                                struct QePhysicsMaterialPairCache* cache);
};

struct QePhysicsMaterialPairCache {
    const QePhysicsMaterial* first = nullptr;
    const QePhysicsMaterial* second = nullptr;
    QePhysicsMaterialPair pair = {};
};

} // namespace qevo
