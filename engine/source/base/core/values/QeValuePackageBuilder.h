// Builds a value package (layout in QeValuePackage.h) from a value list, for the content tools and
// tests. The root list becomes the package's root value set; child lists become nested sets.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIAllocPool;
class QeStream;
class QeValueList;

// Writes the package for `root` to `out` (*outSize bytes). Scratch memory comes from `pool` and is
// freed before returning. 84 for a text value longer than 255 characters, 27 when the package
// would pass QE_PACKAGE_MAX_SIZE or a bucket 0xFFFFFF values, 12 when the pool is exhausted, or
// the stream's code.
QEerrno qeBuildValuePackage(const QeValueList& root, QeIAllocPool& pool, QeStream& out, uint32_t* outSize);

} // namespace qevo
