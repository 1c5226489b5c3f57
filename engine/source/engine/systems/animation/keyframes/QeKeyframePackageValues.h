// Named values of a value set inside a checked value package, read in place for the keyframe
// readers: 32-bit integers, floats, texts and lists. Every id is checked against the package.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/values/QeValuePackage.h"

#include <cstdint>

namespace qevo {

// Value id of the entry named `name` (case ignored); 3 when absent, 14 for a malformed set.
QEerrno qeKeyframeFindValue(const QeValuePackage& package, uint32_t setOffset, const char* name, uint32_t* valueId);
// The named 32-bit integer (signed or unsigned); 3 when absent, 14 when of another type.
QEerrno qeKeyframeReadU32(const QeValuePackage& package, uint32_t setOffset, const char* name, uint32_t* out);
QEerrno qeKeyframeReadFloat(const QeValuePackage& package, uint32_t setOffset, const char* name, float* out);
// The named text (in the package, terminated).
QEerrno qeKeyframeReadText(const QeValuePackage& package, uint32_t setOffset, const char* name, const char** out);
// The named list, checked to lie in the package.
QEerrno qeKeyframeReadList(const QeValuePackage& package, uint32_t setOffset, const char* name,
                           QeValueListBlock* out);
// Offset of the value set that list element j refers to; 14 when it is no reference.
QEerrno qeKeyframeListSet(const QeValueListBlock& list, uint32_t j, uint32_t* setOffset);

} // namespace qevo
