// The particle package of effects created by name without a package of their own.
#pragma once
#include <cstdint>

namespace game {

extern const char* const kDefaultParticlePackageUri; // "iaid://ixo_package/particles/default.ppk"

// The package's asset id: the MD5 hash of its URI, computed once.
uint64_t defaultParticlePackageId();

} // namespace game
