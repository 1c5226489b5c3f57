// How the track-object components read their designer attributes from the build context: each
// reader leaves the output alone and returns 87 (with a trace line) when no scope has the
// attribute.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeGameObjectScopeChain;
struct QeVector4;
} // namespace qevo

namespace game {
namespace attributes {

qevo::QEerrno readBool(const qevo::QeGameObjectScopeChain& scopes, const char* property, bool* out);
qevo::QEerrno readFloat(const qevo::QeGameObjectScopeChain& scopes, const char* property, float* out);
// Texts are cut to 15 characters; 16-byte names are copied with their last byte cleared.
qevo::QEerrno readShortName(const qevo::QeGameObjectScopeChain& scopes, const char* property, char out[16]);
qevo::QEerrno readVector(const qevo::QeGameObjectScopeChain& scopes, const char* property, qevo::QeVector4* out);
// Text attributes into `out` (`bytes` with its terminator); an empty text when absent.
qevo::QEerrno readText(const qevo::QeGameObjectScopeChain& scopes, const char* property, char* out, uint32_t bytes);
// The first failure of a run of reads.
inline void keepFirst(qevo::QEerrno* result, qevo::QEerrno err)
{
    if (*result == qevo::QE_OK && err != qevo::QE_OK)
        *result = err;
}

} // namespace attributes
} // namespace game
