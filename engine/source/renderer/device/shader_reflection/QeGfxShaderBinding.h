// How a created shader meets the device's objects: the constant-binding table that ties each
// constant buffer of the shader to a registered constant block (or to a "$Globals" buffer of its
// own), and the input-signature check a vertex layout must pass. Backend-independent: the
// device turns the table into native buffers.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeGfxShaderReflection;
struct QeGfxConstantBlockEntry;
struct QeGfxShaderConstantBuffer;
struct QeGfxVertexElement;

// The entries of one registered constant block, as the device's block list holds them.
struct QeGfxConstantBlockShape {
    const QeGfxConstantBlockEntry* entries;
    uint32_t entryCount;
};

// One entry per bound resource of the shader, in the shader's order.
struct QeGfxConstantBinding {
    int32_t block;        // index of the matching block shape; -1 for none, "$Globals" and non-buffers
    uint32_t bindSlot;    // the resource's bind point
    uint32_t globalsSize; // bytes of the "$Globals" buffer the device creates for it; 0 otherwise
};

// True when the buffer has exactly as many variables as the block has entries and each entry,
// in order, names a variable starting at the running offset (16 bytes per register of the
// entries before it).
bool qeGfxConstantBlockMatches(const QeGfxShaderConstantBuffer& buffer, const QeGfxConstantBlockEntry* entries, uint32_t entryCount);

// Fills out[0 .. shader.getBoundResourceCount()): each constant buffer other than "$Globals"
// gets the first block, in registration order, that matches it.
void qeGfxBuildConstantBindings(const QeGfxShaderReflection& shader, const QeGfxConstantBlockShape* blocks,
                                uint32_t blockCount, QeGfxConstantBinding* out);

// Semantic name of a vertex element code ("POSITION" for unknown codes).
const char* qeGfxVertexSemanticName(uint32_t semantic);

// 0 when every input the shader reads (system values aside) has an element of the same
// semantic and index; else 14 and a trace line naming the first missing input, as the native
// layout creation refuses such a layout.
QEerrno qeGfxCheckInputSignature(const QeGfxShaderReflection& shader, const QeGfxVertexElement* elements, uint32_t count);

} // namespace qevo
