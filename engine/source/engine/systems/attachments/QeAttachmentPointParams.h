// Reading the parameters of the "createAP" console command: words split at spaces, each known
// by its first character. "b <bone>" and "n <node>" name a bone or node point (taken only when
// the object has a pose or a model); "o" builds an offset point from the rest: groups
// "t x y z" (translation), "r x y z" (angles about x, y and z, radians) and "s x y z" (scale),
// combined as S x Rz x Ry x Rx x T (row vectors). Outside input: every word is bounded.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"
#include "engine/systems/attachments/QeAttachmentPoint.h"

#include <cstdint>

namespace qevo {

struct QeAttachmentPointSpec {
    bool found;                 // false: no word gave a point
    QeAttachmentPointKind kind;
    char targetName[64];        // bone or node name, cut to 63 characters
    QeMatrix4 matrix;           // offset points
};

const uint32_t QE_ATTACHMENT_PARAMS_MAX = 255; // characters read; the rest is ignored

// Fills *out from the parameters text (null reads as empty); `hasBones` and `hasNodes` say
// whether "b" and "n" can give a point. Always 0: words it does not know are skipped.
QEerrno qeAttachmentParsePointParams(const char* params, bool hasBones, bool hasNodes, QeAttachmentPointSpec* out);

} // namespace qevo
