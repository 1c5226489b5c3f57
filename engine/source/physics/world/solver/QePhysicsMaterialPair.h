// The combined surface values of two materials, as the contact rows use them, held in a
// material record of their own; each solver keeps one pair as a one-entry cache so that a run
// of contacts between the same surfaces combines once.
#pragma once
#include "physics/world/world/QePhysicsMaterial.h"

namespace qevo {

struct QePhysicsMaterialPair {
    const QePhysicsMaterial* first = nullptr; // the two materials last combined, either order
    const QePhysicsMaterial* second = nullptr;
    QePhysicsMaterial combined = {};          // the surface values only

    // The surface values of a against b: a itself when both are the same record, else the
    // combination, kept until another pair is asked for. Never null.
    const QePhysicsMaterial* combine(const QePhysicsMaterial* a, const QePhysicsMaterial* b);
};

} // namespace qevo
