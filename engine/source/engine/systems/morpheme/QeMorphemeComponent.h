// The "Morpheme" component: plays an animation network on its object. Game code drives it with
// control parameters and requests and hears root motion through a callback and timed events
// through listeners. Each frame the morpheme module runs the network (in a job, which also copies
// the network's pose into the component's pose) and then calls postUpdate on the update thread,
// which hands the pose to the model and the bound objects through bone maps and dispatches the
// events. Game code must not touch a component while the module's update runs.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "base/core/text/QeString.h"
#include "engine/systems/animation/targets/QeAnimPoseBoneSource.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QePoseComponent.h"
#include "renderer/scene/models/QeRnBoneMap.h"
#include "renderer/scene/models/QeRnSkeleton.h"

#include <cstdint>

namespace an {
struct AnInstance;
struct AnStringTable;
} // namespace an

namespace qevo {

class QeAnimMorphemeModule;
class QeAnimMorphemeNetworkAsset;
class QeDebugDrawContext;
class QeIPoseContainer;

// One event of the network's last update, as listeners see it.
struct QeMorphemeEvent {
    const char* name;  // from the network's event names; null when it has none
    uint32_t userId;
    uint32_t words[2]; // triggered: source node, play count; duration: name id, user id
    float values[2];   // triggered: 1 and the clip time; duration: position and length
    uint32_t kind;     // 1 triggered, 0 duration
};

struct QeMorphemeListener {
    void (*callback)(void* user, const QeMorphemeEvent& event);
    void* user;
    bool operator==(const QeMorphemeListener& other) const { return callback == other.callback && user == other.user; }
};

// Root motion of the last update: translation (w 0) and rotation (x, y, z, w).
typedef void (*QeMorphemeRootMotionCallback)(void* user, QeRnSkeletonPose& pose, const QeVector4& translation,
                                             const QeQuaternion& rotation);

// Looks a name up in one of the network's name lists: its index, -1 when absent.
typedef int32_t (*QeMorphemeNameLookup)(const an::AnStringTable* names, const char* name);
// The look-up game components give: the first entry equal to the name without regard to case,
// its 16-bit index widened with its sign; -1 when absent or for a null list or name.
int32_t qeMorphemeFindNameNoCase(const an::AnStringTable* names, const char* name);

class QeMorphemeComponent : public QePoseComponent {
public:
    static constexpr uint32_t kOutputEvents = 1;     // mask bits of the output requests
    static constexpr uint32_t kOutputPose = 2;
    static constexpr uint32_t kOutputRootMotion = 4;
    static constexpr uint16_t kNoNode = 0xFFFF;
    static constexpr uint32_t kMaxDrawnLines = 128;
    // Activation flags: bit 0 drives node pair 0, bit 1 pair 1, bit 2 pairs 2 and 3.
    static constexpr uint32_t kActivationBits = 3;
    static constexpr uint32_t kActivationPairs = 4;
    static constexpr float kNodeActiveState = 3.0f; // written to both nodes of an activated pair
    static constexpr float kNodeInactiveState = 0.0f;

    static const QeObjectTypeInfo typeInfo; // "Morpheme", parent "Pose"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Enabled, pose every frame, every output requested.
    QeMorphemeComponent(QeIAllocPool& pool, QeAnimMorphemeModule* module);
    ~QeMorphemeComponent() override;

    // Reads "network" (87 when missing, 88 when it names no network asset) and creates the
    // instance (its failure, 2, is returned and the component then does nothing), the skeleton
    // from the network's rig and the pose.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    QEerrno release(QeComponentFactoryList& factories) override;
    // The first activation builds the bone map to the model; 1 without the module's list.
    QEerrno onActivate() override;
    QEerrno onDeactivate() override;
    QeRnSkeletonPose* getPose() override { return &pose; }
    // Bone attachment points read the network's pose through QeIAttachmentBoneSource.
    void* queryInterface(const QeObjectTypeInfo* type) override;

    // Game code. Without an instance each does nothing and gives its failure value.
    uint16_t findControlParameter(const char* name) const; // kNoNode when absent
    // -1 when absent; through the name look-up the instance was created with, if any.
    int32_t findNetworkId(const char* name) const;
    // Kept for the next instance this component creates (at initialise); an instance that
    // already exists keeps the look-up it was given. Null: the network's own exact look-up.
    void setNameLookup(QeMorphemeNameLookup lookup) { nameLookup = lookup; }
    // The two control-parameter nodes an activation bit drives for `pair` (kNoNode: none).
    void setActivationNodes(uint32_t pair, uint16_t first, uint16_t second);
    // A bit that turns from 0 to 1 writes kNodeActiveState to its pairs' nodes, one that turns
    // to 0 writes kNodeInactiveState; unchanged bits write nothing. Bits past 2 are ignored.
    void setActivationFlags(uint32_t flags);
    uint32_t getActivationFlags() const { return activationFlags; }
    // A state node by its full name ("Gameplay|IdleState"); kNoNode when absent. Node ids are
    // their own id space, apart from the request ids findNetworkId gives.
    uint16_t findNodeId(const char* name) const;
    // The node took part in the network's last update; false for kNoNode or without an instance.
    bool isNodeActive(uint16_t node) const;
    // The network definition's request names and nodes, in its own order (0 without an instance).
    uint32_t getRequestNameCount() const;
    int32_t getRequestIdAt(uint32_t index) const; // -1 past the last name
    uint32_t getNodeCount() const;
    bool isControlParameterNode(uint32_t node) const; // carries the control-parameter flag
    bool sendRequest(int32_t requestId, bool on);
    void setFloatParameter(uint16_t node, float value);
    void setVectorParameter(uint16_t node, const QeVector4& value);
    void setEventCallback(QeMorphemeRootMotionCallback callback, void* user);
    QEerrno addListener(const QeMorphemeListener& listener); // 12: not added
    void removeListener(const QeMorphemeListener& listener);
    // Appends the object with a bone map onto its pose's skeleton; null drops every binding.
    QEerrno addBinding(QeIPoseContainer* object);
    // The motion the last update took from the network: translation (w 0) and rotation (x, y,
    // z, w); (0, 0, 0, 0) and (0, 0, 0, 1) at construction and after an update without one.
    void getMotion(QeVector4* translation, QeQuaternion* rotation) const;
    void setBoneNameLink(uint32_t link) { boneNameLink = link; }
    // Keeps or drops the runtime's outputs so they match (extra | requested mask).
    void updateOutputRequests(uint32_t extraMask);

    // The module's side (update thread but copyNetworkPose, which runs in the job).
    void copyNetworkPose();
    void postUpdate(double accumulated);
    // The component's pose onto its model and every bound model (nothing without a model).
    void applyPoseToModels();

    void setEnabled(bool on) { enabled = on; }
    bool isEnabled() const { return enabled; }
    void setPoseEveryFrame(bool on) { poseEveryFrame = on; }
    void setHalfRateAllowed(bool on) { halfRateAllowed = on; }
    void setRequestedOutputs(uint32_t mask) { requestedOutputs = mask; }
    // For a pose the root-motion callback moves bones of: copyNetworkPose leaves the model set
    // stale, the callback works out what it reads, and postUpdate completes the set after it.
    void setModelSpaceDeferred(bool on) { modelSpaceDeferred = on; }
    void setDebugDraw(bool on) { debugDraw = on; }

    an::AnInstance* getInstance() const { return instance; }
    const QeRnSkeleton& getSkeleton() const { return skeleton; }
    const QeRnBoneMap& getBoneMap() const { return boneMap; }
    const char* getNetworkName() const { return networkName.c_str(); }
    uint32_t getListenerCount() const { return listeners.size(); }
    uint32_t getBindingCount() const { return bindings.size(); }
    uint32_t getCurrentOutputs() const { return currentOutputs; }
    bool hasModel() const { return model != nullptr; }

    // Module bookkeeping, read and written by the module on the update thread.
    double accumulatedTime = 0.0;
    uint32_t requestedOutputs = 0xFFFFFFFFu;
    uint32_t currentOutputs = 0;
    uint32_t allocatorIndex = 0;
    uint32_t instanceNumber = 0;
    bool enabled = true;
    // Game code's throttle: the module leaves a network with no bit set unstepped this frame.
    uint32_t updateFlags = 0xFFFFFFFFu;
    bool poseEveryFrame = true;
    bool halfRateAllowed = false;
    bool modelSpaceDeferred = false;

private:
    struct OutputRequest {
        uint16_t node;
        uint16_t semantic;
        uint32_t maskBit;
    };
    QEerrno buildSkeleton();
    void copyPoseThrough(const QeRnBoneMap& map, QeRnSkeletonPose& target) const;
    void dispatchEvents();
    void drawSkeleton();
    void releaseBindings();

    QeIAllocPool& pool;
    QeAnimMorphemeModule* module;           // the factory's context; may be null in tools
    QeAnimMorphemeNetworkAsset* network = nullptr; // one reference while initialised
    QeFixedString<32> networkName;
    an::AnInstance* instance = nullptr;
    QeIPoseContainer* model = nullptr;      // the model sibling's pose interface
    QeRnSkeleton skeleton;                  // from the network's rig; names are the rig's
    QeRnSkeletonPose pose;
    QeAnimPoseBoneSource boneSource{&pose};
    QeRnBoneMap boneMap;                    // network skeleton -> model skeleton
    uint32_t boneNameLink = 0;
    bool boneMapTried = false;              // the first activation happened
    QeArray<QeIPoseContainer*> bindings;
    QeArray<QeRnBoneMap*> bindingMaps;      // one per binding, from pool
    QeVector4 rootTranslation = {0, 0, 0, 0};
    QeQuaternion rootRotation = {0, 0, 0, 1};
    QeArray<QeMorphemeListener> listeners;
    QeMorphemeRootMotionCallback rootMotionCallback = nullptr;
    void* rootMotionUser = nullptr;
    bool debugDraw = false;
    OutputRequest requests[4] = {};
    QeMorphemeNameLookup nameLookup = nullptr;     // for the next instance
    QeMorphemeNameLookup instanceLookup = nullptr; // the one the instance was created with
    uint32_t activationFlags = 0;
    uint16_t activationNodes[kActivationPairs][2] = {{kNoNode, kNoNode}, {kNoNode, kNoNode}, {kNoNode, kNoNode},
                                                     {kNoNode, kNoNode}};
};

// Draws the pose's bones as lines from each parented bone to its parent, at most 128 lines, in the
// group "QeSkeletonDebugDraw"; the lines drawn.
uint32_t qeMorphemeDrawSkeleton(QeDebugDrawContext& context, const QeRnSkeletonPose& pose, const QeMatrix4& world);

// The "Morpheme" factory record; the module sets itself as its context and adds it to the
// builder's list.
class QeMorphemeComponentFactory final : public QeComponentFactory {
public:
    QeMorphemeComponentFactory() : QeComponentFactory("Morpheme") {}
    QeGameComponent* create() override; // null when the pool is exhausted
    QEerrno destroy(QeGameComponent* component) override;
    QeAnimMorphemeModule* module = nullptr;
};
QeMorphemeComponentFactory& qeMorphemeComponentFactory();

} // namespace qevo
