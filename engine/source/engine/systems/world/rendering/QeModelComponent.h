// The model component ("Model"): one model asset drawn at its object's world matrix through a
// QeRenderNewModel, plus the game's own bookkeeping of the model's named parts (its nodes, learnt
// when the model is made) with their materials and its named material parameters. Changes of the pose (transform, model) and of the
// render mask are collected: a component with pending changes sits once in its factory's pending
// list, and the renderer's flush posts them once a frame. The pending list and the pending flags
// are changed under the factory's lock; everything else runs on the update thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "base/core/threads/QeCriticalSection.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeIPoseContainer.h"
#include "engine/systems/world/components/QeITransformListener.h"

#include <cstdint>

namespace qevo {

class QeModelComponentFactory;
class QeModelSkeleton;
class QeIRnInterface;
class QeRenderNewModel;
class QeRnSkeletonPose;
class QeWorldObjectComponent;

// A shader parameter of one model node: its register offset at each of up to ten LODs (-1, that
// is 0xffff, where absent), whether any LOD has it, and the model it was found on. `index` is
// the game-side parameter table's entry (-1 when absent).
struct QeModelNodeRef {
    static constexpr uint32_t kMaxLods = 10;
    QeModelNodeRef()
    {
        for (int16_t& offset : offsets)
            offset = -1;
    }
    int32_t index = -1;
    int16_t offsets[kMaxLods];
    uint8_t found = 0;
    QeRenderNewModel* model = nullptr;
    bool isValid() const { return index >= 0 || found != 0; }
};

enum QeModelPending : uint32_t {
    QE_MODEL_PENDING_TRANSFORM = 0x1,
    QE_MODEL_PENDING_MODEL = 0x2,
    QE_MODEL_PENDING_MASK = 0x4,
};

class QeModelComponent : public QeGameComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "Model", parent "GameComp"
    static constexpr uint32_t kMaxParts = 64;
    static constexpr uint32_t kMaxParameters = 16;
    static constexpr uint32_t kMaxParameterValues = 4;

    QeModelComponent() : listener(*this), modelListener(*this) {}
    ~QeModelComponent() override;
    const QeObjectTypeInfo* getTypeInfo() const override;
    // The transform listener (a change marks the transform pending) and the model listener, the
    // pose container animation writes through (a change marks the model pending).
    void* queryInterface(const QeObjectTypeInfo* type) override;
    // Reads "uri" and "group" and makes the render model; marks everything pending. Missing
    // settings keep the defaults (id 0, group 0).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno onActivate() override;   // render mask: all players
    QEerrno onDeactivate() override; // render mask: hidden

    // The model changed (a new pose to post).
    void onModelChanged() { markPending(QE_MODEL_PENDING_MODEL); }
    // Render mask: all players when visible, hidden otherwise; pending until the flush.
    void setVisible(bool on);
    void setRenderMask(uint32_t mask);
    uint32_t getRenderMask() const { return renderMask; }
    uint32_t getPendingFlags() const { return pendingFlags; }
    bool isQueued() const { return queued != 0; }
    // Posted at once: the node's cells get the all-players or the hidden mask, or `mask`.
    void setMeshVisible(uint32_t nodeIndex, bool visible);
    void queueCommand(uint32_t nodeIndex, uint32_t mask);
    // The LOD window outside which no level is drawn.
    void setLodWindow(uint8_t firstLevel, uint8_t lastLevel);
    // Fills `ref` with the parameter's register offset at each LOD below min(LOD count, 10).
    void findNode(QeModelNodeRef& ref, uint32_t nodeIndex, const char* parameterName) const;
    // The named texture binding or vector of a material (by asset id) into the ref's registers;
    // nothing when the material or the name is absent.
    void getNodeData(const QeModelNodeRef& ref, uint64_t materialId, const char* textureName);
    void setNodeData(const QeModelNodeRef& ref, uint64_t materialId, const char* vectorName);
    // The render model as a new model; null when there is none or it is another kind.
    QeRenderNewModel* getNewModel() const;
    // Called by the factory's flush with its lock held: posts what is pending and clears it.
    void flushPending();

    // The render model's nodes become the parts, in node order, so that part i is node i and a
    // found part's index serves the node operations (setMeshVisible, queueCommand, findNode).
    // The parts before are dropped; nodes past kMaxParts are left out. Without a loaded model
    // the parts stay as they are. initialise calls it once the render model is made.
    void adoptModelParts();
    // A part or parameter by name (16 bytes compared: names cut to 15 characters); -1 when absent.
    int32_t findPart(const char* name) const;
    int32_t findParameter(const char* name) const;
    // Adds a named part or parameter; -1 when the table is full.
    int32_t addPart(const char* name);
    int32_t addParameter(const char* name);

    // The part draws with `material` (64-bit asset id); `flag` is kept with it. Nothing for an
    // index outside the parts.
    void setPartMaterial(int32_t part, uint64_t material, bool flag);
    // Copies min(count, 4) vectors into the parameter; nothing for an index outside.
    void setParameter(int32_t parameter, const QeVector4* values, uint32_t count);
    // Shows or hides one part (a mesh group); nothing for an index outside the parts.
    void setPartVisible(int32_t part, bool visible);
    bool isPartVisible(int32_t part) const; // false for an index outside the parts
    // Sets the named material switch to `value` (both 16 bytes) and posts it to the render model;
    // 28 when every switch slot is taken by another name.
    QEerrno setMaterialSwitch(const char* name, const char* value);
    // The switch's value, or null when the switch was never set.
    const QeValueName* getMaterialSwitch(const char* name) const;

    // A named material value of one part (mesh node): a vector, or a texture's 64-bit asset id.
    // Setting it again replaces it; 28 when every slot is taken, 22 for a part outside.
    struct NodeValue {
        QeValueName name;
        QeVector4 value;
        uint64_t texture;
        uint16_t part;
        uint8_t isTexture;
    };
    static constexpr uint32_t kMaxNodeValues = 32;
    QEerrno setNodeValue(int32_t part, const char* name, const QeVector4& value);
    QEerrno setNodeTexture(int32_t part, const char* name, uint64_t texture);
    const NodeValue* findNodeValue(int32_t part, const char* name) const; // null when never set

    // Fills the reference with the named material parameter (invalid when absent).
    void findNode(const char* name, QeModelNodeRef* ref) const { ref->index = findParameter(name); }
    // Writes min(count, 4) vectors into a found parameter, and posts the `count` vectors to the
    // ref's register at every LOD below min(LOD count, 10) whose offset is not 0xffff.
    void setNodeMatrices(const QeModelNodeRef& ref, const QeVector4* values, uint32_t count);

    struct Part {
        QeValueName name;
        uint64_t material;
        uint8_t flag;
        uint8_t hidden;
    };
    struct Parameter {
        QeValueName name;
        QeVector4 values[kMaxParameterValues];
        uint32_t count;
    };
    Part parts[kMaxParts] = {};
    Parameter parameters[kMaxParameters] = {};
    struct MaterialSwitch {
        QeValueName name;
        QeValueName value;
    };
    static constexpr uint32_t kMaxMaterialSwitches = 4;
    MaterialSwitch materialSwitches[kMaxMaterialSwitches] = {};
    uint32_t partCount = 0;
    uint32_t parameterCount = 0;
    uint32_t materialSwitchCount = 0;
    uint8_t visible = 1;
    QeModelSkeleton* skeleton = nullptr; // the model's; null while it shows none
    NodeValue nodeValues[kMaxNodeValues] = {};
    uint32_t nodeValueCount = 0;
    // The render model that draws the component: made by initialise (then owned), or set by
    // game code (not owned); null when there is none.
    QeIRnInterface* renderModel = nullptr;
    QeModelComponentFactory* factory = nullptr; // the pending list's owner; null: never pending

private:
    class Listener : public QeITransformListener {
    public:
        explicit Listener(QeModelComponent& owner) : owner(owner) {}
        void onTransformChanged(const float*) override { owner.markPending(QE_MODEL_PENDING_TRANSFORM); }
        QeModelComponent& owner;
    };
    class ModelListener : public QeIPoseContainer {
    public:
        explicit ModelListener(QeModelComponent& owner) : owner(owner) {}
        QeRnSkeletonPose* getPose() override { return owner.pose; }
        void onPoseChanged() override { owner.markPending(QE_MODEL_PENDING_MODEL); }
        QeModelComponent& owner;
    };
    NodeValue* nodeValueSlot(int32_t part, const char* name);
    void markPending(uint32_t bits);
    void postMaterialValue(const QeModelNodeRef& ref, uint64_t materialId, const char* name, bool texture);

    Listener listener;
    ModelListener modelListener;
    QeWorldObjectComponent* object = nullptr; // owner; null outside a world object
    QeRnSkeletonPose* pose = nullptr;         // from the factory's pool; null for a static model
    bool ownsRenderModel = false;
    uint8_t isStatic = 0;
    uint32_t renderMask = 0;   // a model starts hidden
    uint32_t pendingFlags = 0; // QeModelPending
    uint8_t queued = 0;        // in the factory's pending list
};

// The factory of "Model" components and owner of their pending list.
class QeModelComponentFactory : public QeComponentFactory {
public:
    QeModelComponentFactory() : QeComponentFactory("Model") {}
    QeGameComponent* create() override;
    // Takes the component out of the pending list (under the lock), then destroys it; 0.
    QEerrno destroy(QeGameComponent* component) override;

    // The pending list lives from open to close; outside it components only collect flags.
    // 12 when its memory cannot be had.
    QEerrno openPending(QeIAllocPool& listPool);
    void closePending();
    // Appends the component; false when the list is closed or full. Called with the lock held.
    bool enqueue(QeModelComponent* component);
    // Posts every pending component's changes and empties the list; any thread.
    void flush();
    uint32_t getPendingCount();

    QeCriticalSection lock;

private:
    QeArray<QeModelComponent*>* pending = nullptr; // from its pool while open
    QeIAllocPool* pendingPool = nullptr;
};

extern QeModelComponentFactory g_modelComponentFactory;
// The flush as the renderer's flush job calls it; `factory` is a QeModelComponentFactory.
void qeFlushPendingModels(void* factory);

} // namespace qevo
