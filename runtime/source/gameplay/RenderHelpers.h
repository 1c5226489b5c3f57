// The render helpers game systems share: reading and setting material values on a world
// object's model, node look-up by name and by part name, the ghost-rendering switch, the three
// commands of an engine object, the render-pass binding, the release of a pair of graphics
// resources and a matrix's axes on the debug layer.
// Update thread only, except GfxResourcePair::release (render thread, like every device call).
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeDebugDrawContext;
class QeGfxDX11;
class QeGfxIndexBuffer;
class QeGfxVertexBuffer;
class QeModelComponent;
class QeObjectTypeInfo;
class QeRnPassTable;
class QeWorldObjectComponent;
struct QeMatrix4;
struct QeModelNodeRef;
struct QeRnProxyObject;
struct QeVector4;
} // namespace qevo

namespace game {

// The object's model (its first model child); null for a null object or one without a model.
qevo::QeModelComponent* findWorldObjectModel(const qevo::QeWorldObjectComponent* object);

// Vector `index` of the named material value of the object's model into *out; false for a null
// object, a negative index, or a value the model does not hold (*out is then unchanged).
bool getWorldObjectAttribute(const qevo::QeWorldObjectComponent* object, int32_t index, const char* name,
                             qevo::QeVector4* out);
bool getWorldObjectAttributeUnchecked(const qevo::QeWorldObjectComponent& object, int32_t index, const char* name,
                                      qevo::QeVector4* out);

// Sets the named material value of the object's model (added when new). 22 without a model, 28
// when the model's value table is full.
qevo::QEerrno setWorldObjectMaterialValue(qevo::QeWorldObjectComponent* object, const char* name,
                                    const qevo::QeVector4& value);

// Which nodes a bulk set reaches: without `exclude`, those whose name contains one of the filter
// texts (every node when there are none); with it, those whose name contains none of them (no
// node when there are none).
struct NodeFilter {
    const char* const* texts;
    uint32_t count;
    bool exclude;
};
// Sets `count` named values on every node the filter reaches. 22 without a model; else the first
// error of the model's node-value table (28 full), the nodes before it keeping their values.
qevo::QEerrno setWorldObjectNodeValues(qevo::QeWorldObjectComponent* object, const char* const* names,
                                 const qevo::QeVector4* values, uint32_t count, const NodeFilter& filter);
// The same with texture asset ids in place of vectors.
qevo::QEerrno setWorldObjectNodeTextures(qevo::QeWorldObjectComponent* object, const char* const* names,
                                   const uint64_t* textures, uint32_t count, const NodeFilter& filter);

// The index of the named node of the model; -1 when absent.
int16_t findModelNodeIndex(const qevo::QeModelComponent& model, const char* name);
// Binds the named material value of one part (node) of the model into *ref: the part's register
// at each LOD of the loaded model, and the model's own parameter of that name where game code
// made one. True when either was found; writing goes through QeModelComponent::setNodeMatrices.
bool bindModelPartValue(qevo::QeModelComponent& model, int32_t part, const char* name, qevo::QeModelNodeRef* ref);
// The same for the part of that name; false, with *ref left invalid, when the model has no such
// part.
bool bindModelPartValueByName(qevo::QeModelComponent& model, const char* partName, const char* name,
                              qevo::QeModelNodeRef* ref);

// The axes of `matrix` from its position (row 3): rows 0, 1 and 2 scaled by `length`, in red,
// green and blue, drawn as wireframe, depth tested when `depthTested`. The context's transform is
// reset before and after, and its depth test is back on at the end. The second form draws on the
// calling thread's context, nothing without one.
void debugDrawMatrixAxes(qevo::QeDebugDrawContext& context, const qevo::QeMatrix4& matrix, float length, bool depthTested);
void debugDrawMatrixAxes(const qevo::QeMatrix4& matrix, float length, bool depthTested);

// Draws the object with the material variant "ghost" in place of "default", and per screen
// quarter (bit 0 full screen and upper left, 1 lower and upper right, 2 lower left, 3 lower right)
// in the ghost layers (bit set) or the main layer (bit clear) of that view. Posts to the model's
// render model; nothing without one.
void setObjectGhostRendering(qevo::QeWorldObjectComponent* object, uint32_t flags);
// The layer names of quarter `bit` (0-3) and their count; null past the last.
const char* const* ghostLayerGroup(uint32_t bit, uint32_t* count);

// An engine object: the render-side object of an interface kind, driven by command records
// through the published proxy manager. Nothing is posted without an object or a manager.
struct EngineObjectHandle {
    qevo::QeRnProxyObject* object = nullptr;

    // Makes the object of `kind` and posts its start (command 0); false when none could be made.
    bool create(const qevo::QeObjectTypeInfo* kind);
    void postMatrix(const qevo::QeMatrix4& matrix); // 2, the 64-byte matrix
    void postCommand3();                            // 3, no payload
};
struct ObjectRef {
    qevo::QeRnProxyObject* object = nullptr;
    void release(); // 4, no payload; the reference is cleared
};

// The pass table the game draws with, the bit of the pass "main" and the index of the stage
// "default" (0 when absent).
struct RenderPassBinding {
    const qevo::QeRnPassTable* table = nullptr;
    uint32_t mainPassBit = 0;
    uint32_t defaultStage = 0;
    void bind(const qevo::QeRnPassTable& passes);
};

// Two graphics-device resources owned together: release gives the first and then the second back
// to the device and clears both; a null one is skipped.
struct GfxResourcePair {
    qevo::QeGfxVertexBuffer* vertices = nullptr;
    qevo::QeGfxIndexBuffer* indices = nullptr;
    void release(qevo::QeGfxDX11& device);
};

} // namespace game
