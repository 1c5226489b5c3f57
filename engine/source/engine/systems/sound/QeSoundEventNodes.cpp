// Data items may sit at any offset of the graph's data block, so they are read and written as
// bytes.
#include "engine/systems/sound/QeSoundEventNodes.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundEffects.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/event_system/QeEventDocument.h"
#include "engine/systems/sound/QeSoundModule.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstring>

namespace qevo {

// Lets event graphs act on the emitters linked to the sound module. Both nodes take their settings
// and data addresses at bind, and later compare the instigator's 16-byte id with each emitter
// link: one switches effect buses, the other sets a game parameter at once or over time. Timed
// changes are kept in the parameter node and progress only when the node module's update calls
// advance, through the list the node joined in its factory. Registration has to give the factories
// their module first, as nodes created without one ignore their start and enable inputs.
const QeObjectTypeInfo QeSoundEffectNode::typeInfo("SoundEffect", "QeSoundEffectNode", &QeEventNode::typeInfo);
const QeObjectTypeInfo QeSoundGameParameterNode::typeInfo("SoundGameParameter", "QeSoundGameParameterNode",
                                                          &QeEventNode::typeInfo);
const QeObjectTypeInfo QeSoundGameParameterNodeModule::typeInfo("SoundGameParameterNodeModule",
                                                                "QeSoundGameParameterNodeModule", &QeModule::typeInfo);

namespace {

QeModuleCreatorOf<QeSoundGameParameterNodeModule> s_creator("QeSoundGameParameterNodeModule");

// The ids are derived from these names at static initialisation, so a spelling that differs from
// the graph's would simply not match.
const uint32_t kEnable = qeEventNameId("enable");
const uint32_t kDisable = qeEventNameId("disable");
const uint32_t kStart = qeEventNameId("Start");
const uint32_t kStop = qeEventNameId("Stop");
const uint32_t kCompleted = qeEventNameId("Completed");
const uint32_t kInstigator = qeEventNameId("Instigator");
const uint32_t kCompletedObject = qeEventNameId("Completed object");
// Has to equal the size of the emitter component's objectId, which sameId compares in full.
const uint32_t kObjectIdBytes = 16;

// A 4-byte template value of the node's "values" set: 87 without the set, 3 when missing, 14
// when it is not 4 bytes.
QEerrno readTemplateWord(const QeEventNodeDesc& desc, const char* name, void* out)
{
    QeValueSetBlock values;
    if (desc.package == nullptr || qeEventFindSet(*desc.package, desc.record, "values", &values) != QE_OK)
        return qeSetErrno(QE_ENOATTR);
    uint32_t word = 0;
    if (qeEventFindValue(*desc.package, values, name, &word) != QE_OK)
        return qeSetErrno(QE_ESRCH);
    const QeValueType* type = nullptr;
    const uint8_t* bytes = nullptr;
    // Only the size is checked, not the kind of value: the caller decides whether the four bytes
    // are an integer or a float. The test must come before the copy, which always takes four
    // bytes.
    if (qeEventValueBytes(*desc.package, word, &type, &bytes) != QE_OK || type == nullptr || type->size() != 4)
        return qeSetErrno(QE_EFAULT);
    memcpy(out, bytes, 4);
    return QE_OK;
}

bool sameId(const uint8_t* a, const uint8_t* b)
{
    return memcmp(a, b, kObjectIdBytes) == 0;
}

class EffectNodeFactory : public QeEventNodeFactory {
public:
    EffectNodeFactory() : QeEventNodeFactory("SoundEffect") {}
    QeEventNode* create(QeEventGraphInstance&) override
    {
        QeSoundEffectNode* node = makeNode<QeSoundEffectNode>();
        // Taken from the factory at creation; after a detach the context is null and new nodes get
        // no module.
        if (node != nullptr)
            node->module = static_cast<QeSoundModule*>(context);
        return node;
    }
};

// Live nodes join the module's list, which the node module's update walks.
class GameParameterNodeFactory : public QeEventNodeFactory {
public:
    GameParameterNodeFactory() : QeEventNodeFactory("SoundGameParameter") {}
    QeEventNode* create(QeEventGraphInstance&) override
    {
        QeSoundModule* module = static_cast<QeSoundModule*>(context);
        QeSoundGameParameterNode* node = makeNode<QeSoundGameParameterNode>(module, *pool);
        // A node that cannot join the list would never be advanced, so it is given up. The base
        // destroy is called directly because there is no list entry to remove.
        if (node != nullptr && module != nullptr && module->addParameterNode(node) != QE_OK) {
            QeEventNodeFactory::destroy(node);
            return nullptr;
        }
        return node;
    }
    QEerrno destroy(QeEventNode* node) override
    {
        QeSoundGameParameterNode* parameterNode = static_cast<QeSoundGameParameterNode*>(node);
        // The node must leave the list before its memory goes, since the update walks plain
        // pointers. The node's own module is used because the factory's context may have been
        // cleared or replaced by now.
        if (parameterNode != nullptr && parameterNode->module != nullptr)
            parameterNode->module->removeParameterNode(parameterNode);
        return QeEventNodeFactory::destroy(node);
    }
};

EffectNodeFactory s_effectFactory;
GameParameterNodeFactory s_parameterFactory;

} // namespace

QEerrno qeRegisterSoundEventNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool, QeSoundModule* module)
{
    QeEventNodeFactory* factories[] = {&s_effectFactory, &s_parameterFactory};
    for (QeEventNodeFactory* factory : factories) {
        // Set before the registry check, so a factory that is already registered still gets the
        // new module.
        factory->context = module;
        // A registry that already holds our factory (a module started again) keeps it.
        if (registry.find(factory->typeName) == factory)
            continue;
        const QEerrno err = registry.add(*factory, pool);
        if (err != QE_OK)
            return err;
    }
    return QE_OK;
}

void qeDetachSoundEventNodes(QeSoundModule* module)
{
    // Each factory is compared separately, so a context that already belongs to another module
    // stays.
    if (s_effectFactory.context == module)
        s_effectFactory.context = nullptr;
    if (s_parameterFactory.context == module)
        s_parameterFactory.context = nullptr;
}

// --- Effect node.

QEerrno QeSoundEffectNode::bind(const QeEventNodeDesc& desc)
{
    // Points into the graph's data instead of copying, so the id is read when an input fires and
    // may change between firings.
    instigator = static_cast<const uint8_t*>(desc.dataAddress(kInstigator, kObjectIdBytes));
    uint32_t effectId = 0;
    QEerrno err = readTemplateWord(desc, "Effect id", &effectId);
    if (err != QE_OK)
        return err;
    QeSoundReverbEffect* effect = nullptr;
    err = qeSoundGetManagers().effects->findByBus(effectId, &effect);
    if (err != QE_OK)
        return err;
    // Only the bus bit is kept; the node does not hold on to the effect.
    effectMask = effect->busBit;
    // The inputs are bound last, so a failed lookup above leaves no handlers behind.
    desc.bindInput(kEnable, QeEventHandler{&QeSoundEffectNode::onEnable, this});
    desc.bindInput(kDisable, QeEventHandler{&QeSoundEffectNode::onDisable, this});
    return QE_OK;
}

void QeSoundEffectNode::onEnable(void* self, QeEventGraphInstance&, uint32_t)
{
    static_cast<QeSoundEffectNode*>(self)->apply(true);
}

void QeSoundEffectNode::onDisable(void* self, QeEventGraphInstance&, uint32_t)
{
    static_cast<QeSoundEffectNode*>(self)->apply(false);
}

void QeSoundEffectNode::apply(bool on)
{
    if (module == nullptr || instigator == nullptr || effectMask == 0)
        return;
    // The loop does not stop at the first match: all linked emitters of the instigator are
    // switched.
    for (const QeSoundEmitterLink& link : module->getEmitterLinks()) {
        if (!sameId(link.objectId, instigator))
            continue;
        if (on)
            link.gameObject->enableBuses(effectMask);
        else
            link.gameObject->disableBuses(effectMask);
    }
}

// --- Game-parameter node.

QeSoundGameParameterNode::~QeSoundGameParameterNode() = default;

QEerrno QeSoundGameParameterNode::bind(const QeEventNodeDesc& nodeDesc)
{
    // The description is copied because advance needs it to fire the output long after bind has
    // returned.
    desc = nodeDesc;
    instigator = static_cast<const uint8_t*>(desc.dataAddress(kInstigator, kObjectIdBytes));
    completedObject = static_cast<uint8_t*>(desc.dataAddress(kCompletedObject, kObjectIdBytes));
    completedOutput = desc.findOutput(kCompleted);
    desc.bindInput(kStart, QeEventHandler{&QeSoundGameParameterNode::onStart, this});
    desc.bindInput(kStop, QeEventHandler{&QeSoundGameParameterNode::onStop, this});
    QEerrno err = readTemplateWord(desc, "Parameter id", &parameterId);
    if (err == QE_OK)
        err = readTemplateWord(desc, "Target", &target);
    float seconds = 0.0f;
    if (err == QE_OK)
        err = readTemplateWord(desc, "Transition", &seconds);
    if (err != QE_OK)
        return err;
    // The inverse is worked out once so that start only multiplies: 4 seconds give 0.25. Times at
    // or below the limit become immediate, which also avoids dividing by zero.
    if (seconds > kShortestTransition) {
        transitionTime = seconds;
        inverseTime = 1.0f / seconds;
    } else {
        transitionTime = kImmediate;
        inverseTime = 0.0f;
    }
    return QE_OK;
}

void QeSoundGameParameterNode::onStart(void* self, QeEventGraphInstance&, uint32_t)
{
    static_cast<QeSoundGameParameterNode*>(self)->start();
}

void QeSoundGameParameterNode::onStop(void* self, QeEventGraphInstance&, uint32_t)
{
    static_cast<QeSoundGameParameterNode*>(self)->stop();
}

void QeSoundGameParameterNode::start()
{
    if (module == nullptr || instigator == nullptr)
        return;
    for (const QeSoundEmitterLink& link : module->getEmitterLinks()) {
        if (!sameId(link.objectId, instigator))
            continue;
        // An exact float comparison works here because bind assigned this very constant.
        if (transitionTime == kImmediate) {
            link.gameObject->setGameParameter(parameterId, target);
            continue;
        }
        // A newer start restarts the instigator's transition from where the value is now.
        removeTransitionOf(link.objectId);
        float current = 0.0f;
        // Without a readable current value there is nothing to compute a rate from, so the emitter
        // is passed over.
        if (link.gameObject->getParameters().getValue(parameterId, &current) != QE_OK)
            continue;
        Transition transition;
        // Change per second: going from 2 to 10 in 4 seconds gives 8 * 0.25 = 2.
        transition.rate = (target - current) * inverseTime;
        transition.elapsed = 0.0f;
        // The id is copied so that completion can report it without going back to the emitter
        // link.
        memcpy(transition.objectId, link.objectId, kObjectIdBytes);
        transition.gameObject = link.gameObject;
        transitions.pushBack(transition);
    }
}

void QeSoundGameParameterNode::stop()
{
    // The parameter stays at the value it has reached, and "Completed" is not fired.
    if (instigator != nullptr)
        removeTransitionOf(instigator);
}

void QeSoundGameParameterNode::removeTransitionOf(const uint8_t objectId[16])
{
    for (uint32_t i = 0; i < transitions.size(); ++i) {
        if (sameId(transitions[i].objectId, objectId)) {
            transitions.eraseAt(i);
            return;
        }
    }
}

void QeSoundGameParameterNode::removeTransitionsOf(const QeSoundGameObject* gameObject)
{
    // Runs from the back so that erasing never moves an entry still to be visited; the test before
    // the decrement also copes with an empty array.
    for (uint32_t i = transitions.size(); i-- > 0;)
        if (transitions[i].gameObject == gameObject)
            transitions.eraseAt(i);
}

void QeSoundGameParameterNode::advance(float dt)
{
    for (uint32_t i = 0; i < transitions.size();) {
        Transition& transition = transitions[i];
        // Kept because the last step is measured from the time before this frame.
        const float previous = transition.elapsed;
        transition.elapsed += dt;
        float current = 0.0f;
        if (transition.gameObject->getParameters().getValue(parameterId, &current) != QE_OK)
            return;
        const bool arrived = transition.elapsed >= transitionTime;
        // The last step is cut to the time that was left. With a 1 second transition, 0.75 elapsed
        // and dt 0.5, the step is 0.25, so the steps add up to exactly the transition time and the
        // value does not overshoot.
        const float step = arrived ? transitionTime - previous : dt;
        // The step is added to the value read this frame, so a change made elsewhere during the
        // transition is carried along, not overwritten.
        if (transition.gameObject->setGameParameter(parameterId, current + transition.rate * step) != QE_OK)
            return;
        // The index moves on only when the entry stays; after an erase the next entry is already
        // at i.
        if (!arrived) {
            ++i;
            continue;
        }
        uint8_t arrivedId[16];
        // Copied first because the erase invalidates the transition reference.
        memcpy(arrivedId, transition.objectId, kObjectIdBytes);
        // Erased before the output fires, since a handler may start or stop this node and change
        // the array.
        transitions.eraseAt(i);
        // Written before firing so that whatever reacts to "Completed" finds the id of the object
        // that arrived.
        if (completedObject != nullptr)
            memcpy(completedObject, arrivedId, kObjectIdBytes);
        if (desc.fireOutput(completedOutput) != QE_OK)
            return;
    }
}

// --- The node module.

const QeObjectTypeInfo* QeSoundGameParameterNodeModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeSoundGameParameterNodeModule::resolveDependencies(QeModuleSystem& system)
{
    // The type is checked along with the name, which is what the cast relies on.
    sound = static_cast<QeSoundModule*>(qeFindModuleOfType(&system, "SoundModule", QeSoundModule::typeInfo));
    return sound != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeSoundGameParameterNodeModule::update(const QeFrameTiming& timing)
{
    QeArray<QeSoundGameParameterNode*>* nodes = sound != nullptr ? sound->getParameterNodes() : nullptr;
    if (nodes == nullptr)
        return QE_OK;
    // Transitions run on the game delta, narrowed from the timing's value to float.
    for (QeSoundGameParameterNode* node : *nodes)
        node->advance(float(timing.gameDelta));
    return QE_OK;
}

} // namespace qevo
