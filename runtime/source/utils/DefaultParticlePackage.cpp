/*
 * Hashes one fixed URI into an asset id on the first call and returns the stored id afterwards.
 */
#include "utils/DefaultParticlePackage.h"

#include "base/core/hashing/QeMd5.h"

namespace game {

const char* const kDefaultParticlePackageUri = "iaid://ixo_package/particles/default.ppk";

uint64_t defaultParticlePackageId()
{
    static const uint64_t id = qevo::hashStringMd5(kDefaultParticlePackageUri);
    return id;
}

} // namespace game
