// Render helpers over the model component and the render interfaces.
#include "gameplay/RenderHelpers.h"

#include "base/core/maths/QeVector.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "renderer/device/debug/QeDebugDrawContext.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"

#include <cstring>

using namespace qevo;

namespace game {

namespace {

// Across the four groups each layer name appears once, so no layer is switched by two bits. Names
// that begin with "main" are the normal layers; setObjectGhostRendering tells them apart by that
// prefix.
const char* const kGroup0[] = {"main",       "ghostDepth",       "ghost",       "main_upper",       "ghostDepth_upper",
                               "ghost_upper", "main_upper_left", "ghostDepth_upper_left", "ghost_upper_left"};
const char* const kGroup1[] = {"main_lower",       "ghostDepth_lower",       "ghost_lower",
                               "main_upper_right", "ghostDepth_upper_right", "ghost_upper_right"};
const char* const kGroup2[] = {"main_lower_left", "ghostDepth_lower_left", "ghost_lower_left"};
const char* const kGroup3[] = {"main_lower_right", "ghostDepth_lower_right", "ghost_lower_right"};

struct LayerGroup {
    const char* const* names;
    uint32_t count;
};
// The counts must equal the array lengths above, as the loops over a group rely on them alone.
const LayerGroup kGroups[4] = {{kGroup0, 9}, {kGroup1, 6}, {kGroup2, 3}, {kGroup3, 3}};

// Matches by case-sensitive substring and stops at the first hit; a null text matches nothing.
// With the single text "wheel", a node "wheel_left" is reached without exclude and skipped with
// it, while "body" is the reverse.
bool reaches(const NodeFilter& filter, const char* nodeName)
{
    bool contained = false;
    for (uint32_t i = 0; i < filter.count && !contained; ++i)
        contained = filter.texts[i] != nullptr && strstr(nodeName, filter.texts[i]) != nullptr;
    if (filter.exclude)
        return filter.count != 0 && !contained;
    return filter.count == 0 || contained;
}

// Shared walk behind the two bulk setters: finds the model, then calls set for each part whose
// name passes the filter. The first error ends the walk, and nothing already set is undone.
template <class Setter>
QEerrno setOnNodes(QeWorldObjectComponent* object, const NodeFilter& filter, Setter set)
{
    QeModelComponent* model = findWorldObjectModel(object);
    if (model == nullptr)
        return QE_EINVAL;
    for (uint32_t part = 0; part < model->partCount; ++part) {
        if (!reaches(filter, model->parts[part].name.text()))
            continue;
        const QEerrno err = set(*model, int32_t(part));
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

// Reserves a command record of the given size and copies the payload into it. A command without
// payload passes null and 0 bytes, which skips the copy. If no record is returned, the payload is
// dropped silently.
void postToProxy(QeRnProxyObject* object, uint32_t command, const void* payload, uint32_t bytes)
{
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    if (object == nullptr || manager == nullptr)
        return;
    void* out = manager->postCommand(command, object, bytes);
    if (out != nullptr && bytes != 0)
        memcpy(out, payload, bytes);
}

} // namespace

QeModelComponent* findWorldObjectModel(const QeWorldObjectComponent* object)
{
    if (object == nullptr)
        return nullptr;
    return static_cast<QeModelComponent*>(object->findComponent(&QeModelComponent::typeInfo));
}

// Spares only the null check on the object; the index is still tested here. For a value holding 4
// vectors, index 3 is copied and index 4 returns false.
bool getWorldObjectAttributeUnchecked(const QeWorldObjectComponent& object, int32_t index, const char* name,
                                      QeVector4* out)
{
    const QeModelComponent* model = findWorldObjectModel(&object);
    if (model == nullptr || index < 0)
        return false;
    const int32_t parameter = model->findParameter(name);
    if (parameter < 0 || uint32_t(index) >= model->parameters[parameter].count)
        return false;
    *out = model->parameters[parameter].values[index];
    return true;
}

bool getWorldObjectAttribute(const QeWorldObjectComponent* object, int32_t index, const char* name, QeVector4* out)
{
    if (object == nullptr || index < 0)
        return false;
    return getWorldObjectAttributeUnchecked(*object, index, name, out);
}

QEerrno setWorldObjectMaterialValue(QeWorldObjectComponent* object, const char* name, const QeVector4& value)
{
    QeModelComponent* model = findWorldObjectModel(object);
    if (model == nullptr)
        return QE_EINVAL;
    int32_t parameter = model->findParameter(name);
    // A name not yet known is added first; a parameter still negative after that means there was
    // no room.
    if (parameter < 0)
        parameter = model->addParameter(name);
    if (parameter < 0)
        return QE_ENOSPC;
    model->setParameter(parameter, &value, 1);
    return QE_OK;
}

QEerrno setWorldObjectNodeValues(QeWorldObjectComponent* object, const char* const* names, const QeVector4* values,
                                 uint32_t count, const NodeFilter& filter)
{
    // names[i] belongs to values[i], so both arrays need count entries. On an error, the names
    // already set on the current node also keep their new values.
    return setOnNodes(object, filter, [&](QeModelComponent& model, int32_t part) {
        for (uint32_t i = 0; i < count; ++i) {
            const QEerrno err = model.setNodeValue(part, names[i], values[i]);
            if (err != QE_OK)
                return err;
        }
        return QE_OK;
    });
}

QEerrno setWorldObjectNodeTextures(QeWorldObjectComponent* object, const char* const* names, const uint64_t* textures,
                                   uint32_t count, const NodeFilter& filter)
{
    return setOnNodes(object, filter, [&](QeModelComponent& model, int32_t part) {
        for (uint32_t i = 0; i < count; ++i) {
            const QEerrno err = model.setNodeTexture(part, names[i], textures[i]);
            if (err != QE_OK)
                return err;
        }
        return QE_OK;
    });
}

int16_t findModelNodeIndex(const QeModelComponent& model, const char* name)
{
    return int16_t(model.findPart(name));
}

// Clears *ref first, so nothing of an earlier binding survives. A negative part skips the node
// look-up and can still bind the model's own parameter, so the result rests on isValid rather than
// on either look-up alone.
bool bindModelPartValue(QeModelComponent& model, int32_t part, const char* name, QeModelNodeRef* ref)
{
    *ref = QeModelNodeRef();
    if (part >= 0)
        model.findNode(*ref, uint32_t(part), name);
    ref->index = model.findParameter(name);
    return ref->isValid();
}

bool bindModelPartValueByName(QeModelComponent& model, const char* partName, const char* name, QeModelNodeRef* ref)
{
    const int32_t part = partName != nullptr ? model.findPart(partName) : -1;
    // A missing part must stop here: passed on as -1, it could still bind the model-wide parameter
    // and report success.
    if (part < 0) {
        *ref = QeModelNodeRef();
        return false;
    }
    return bindModelPartValue(model, part, name, ref);
}

void debugDrawMatrixAxes(QeDebugDrawContext& context, const QeMatrix4& matrix, float length, bool depthTested)
{
    static const uint32_t kAxisColours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}; // red in the low byte
    context.enableFlagA();
    context.resetTransform();
    context.setFlagBInverted(depthTested);
    const QeVector4 origin{matrix.row[3].x, matrix.row[3].y, matrix.row[3].z, 0.0f};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const QeVector4& direction = matrix.row[axis];
        // With the position at (1, 0, 0), row 0 equal to (1, 0, 0) and length 2, the first line
        // runs to (3, 0, 0). The rows are not normalised, so a scaled matrix draws proportionally
        // longer axes.
        const QeVector4 points[2] = {origin, QeVector4{origin.x + direction.x * length, origin.y + direction.y * length,
                                                       origin.z + direction.z * length, 0.0f}};
        context.setColour(kAxisColours[axis]);
        context.drawLines(points, 2);
    }
    context.resetTransform();
    context.setFlagBInverted(true);
}

void debugDrawMatrixAxes(const QeMatrix4& matrix, float length, bool depthTested)
{
    if (QeDebugDrawContext* context = QeDebugDraw::instance().getThreadContext())
        debugDrawMatrixAxes(*context, matrix, length, depthTested);
}

const char* const* ghostLayerGroup(uint32_t bit, uint32_t* count)
{
    if (bit >= 4) {
        *count = 0;
        return nullptr;
    }
    *count = kGroups[bit].count;
    return kGroups[bit].names;
}

// Posts a value for every layer of all four groups on each call, so the result depends on flags
// alone and not on earlier calls. Clearing a bit brings the main layers of its group back.
void setObjectGhostRendering(QeWorldObjectComponent* object, uint32_t flags)
{
    QeModelComponent* model = findWorldObjectModel(object);
    if (model == nullptr || model->renderModel == nullptr)
        return;
    QeIRnInterface* render = model->renderModel;
    render->postTwoNames9("ghost", "default");
    for (uint32_t bit = 0; bit < 4; ++bit) {
        // The shift binds before the &, so flags 5 selects groups 0 and 2.
        const bool ghost = (flags >> bit & 1) != 0;
        for (uint32_t i = 0; i < kGroups[bit].count; ++i) {
            const char* layer = kGroups[bit].names[i];
            const bool isMain = strncmp(layer, "main", 4) == 0;
            // True for a main layer when the bit is clear and for a ghost or ghostDepth layer when
            // it is set. With flags 1, "main" gets false and "ghost" true, while "main_lower" gets
            // true and "ghost_lower" false.
            render->postNamedValue(layer, isMain != ghost);
        }
    }
}

bool EngineObjectHandle::create(const QeObjectTypeInfo* kind)
{
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    // A failed create leaves the handle null, which turns the later posts into no-ops.
    object = manager != nullptr ? manager->createProxy(kind) : nullptr;
    if (object == nullptr)
        return false;
    postToProxy(object, QE_RN_COMMAND_CREATE, nullptr, 0);
    return true;
}

void EngineObjectHandle::postMatrix(const QeMatrix4& matrix)
{
    // The matrix is copied into the record, so the caller may change its own once this returns.
    postToProxy(object, 2, &matrix, sizeof(QeMatrix4));
}

void EngineObjectHandle::postCommand3()
{
    postToProxy(object, 3, nullptr, 0);
}

// Clearing the reference makes a second release harmless, since postToProxy ignores a null object.
// It is cleared even when no manager was there to take the command.
void ObjectRef::release()
{
    postToProxy(object, 4, nullptr, 0);
    object = nullptr;
}

// Keeps the table's address, so the table must outlive the binding. The bit and the stage are
// looked up once here; another table needs a new bind.
void RenderPassBinding::bind(const QeRnPassTable& passes)
{
    table = &passes;
    mainPassBit = passes.passBit("main");
    defaultStage = passes.findStage("default");
}

void GfxResourcePair::release(QeGfxDX11& device)
{
    if (vertices != nullptr)
        device.destroy(vertices);
    if (indices != nullptr)
        device.destroy(indices);
    // Cleared so that a repeated release does not hand the same resources back twice.
    vertices = nullptr;
    indices = nullptr;
}

} // namespace game
