// A mover's motion on race time: starts, stops, the budget loop over the path's segments and the
// loop behaviours, and the signals event graphs send.
#include "gameplay/trackside/MoverBaseClass.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/hashing/QeHash.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventGraphHost.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "engine/systems/physics/components/QeStaticBodyComponent.h"
#include "engine/systems/physics/components/QeStaticPhysicsComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/rendering/QeModelComponent.h"
#include "gameplay/RenderHelpers.h"
#include "gameplay/network/NetGameMessages.h"
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/MoverPathNodes.h"
#include "gameplay/trackside/TracksideSystems.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo MoverBaseClass::typeInfo("MoverBaseClass", "MoverBaseClass", &QeGameComponent::typeInfo);

namespace {

// Signal and output names are hashed once, so handlers compare plain integers. The spelling must
// match the names used in the event graphs exactly.
const uint32_t s_enable = QeNameHash("Enable").value;
const uint32_t s_disable = QeNameHash("Disable").value;
const uint32_t s_activate = QeNameHash("Activate").value;
const uint32_t s_stop = QeNameHash("Stop").value;
const uint32_t s_pause = QeNameHash("Pause").value;
const uint32_t s_continue = QeNameHash("Continue").value;
const uint32_t s_changeSpeed = QeNameHash("ChangeSpeed").value;
const uint32_t s_newSpeed = QeNameHash("NewSpeed").value;
const uint32_t s_moverAtStart = QeNameHash("MoverAtStart").value;
const uint32_t s_moverAtNode = QeNameHash("MoverAtNode").value;
const uint32_t s_onStop = QeNameHash("OnStop").value;
const uint32_t s_onPause = QeNameHash("OnPause").value;

// The search goes by T's type info, which is what makes the static cast valid. The result is null
// without a parent object or a matching component, so callers have to test it.
template <class T>
T* sibling(QeGameComponent& component)
{
    return component.parent != nullptr ? static_cast<T*>(component.parent->findComponent(&T::typeInfo)) : nullptr;
}

void setFixedObjectQueryable(QePhysicsFixedObject* fixed, bool on)
{
    if (fixed == nullptr)
        return;
    for (QePhysicsGeom* g = fixed->firstGeometry(); g != nullptr; g = g->nextGeometry())
        g->setCollisionEnabled(on);
}

} // namespace

bool MoverContactList::contains(const Kart* kart) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (karts[i] == kart)
            return true;
    return false;
}

// The duplicate test comes before the capacity test, so a kart already in a full list still
// succeeds. Only a new thirteenth kart gets the error.
QEerrno MoverContactList::add(Kart* kart)
{
    if (contains(kart))
        return QE_OK;
    if (count == kMaxKarts)
        return QE_ENOMEM;
    karts[count++] = kart;
    return QE_OK;
}

MoverBaseClass::MoverBaseClass(MoverManagerSystem* manager, QeIAllocPool& pool) : nodes(pool), manager(manager)
{
    qeMatrixIdentity(&placed);
}

// The matrix is stored first, so it is kept whether or not the mover has an object. The settings
// are told directly only when there is no object to pass the change on.
void MoverBaseClass::placeObject(const QeMatrix4& m, const QeITransformListener* skip)
{
    placed = m;
    if (QeWorldObjectComponent* object = WorldObject::ownerOf(*this))
        object->setWorldMatrix(&m.row[0].x, skip);
    else if (settings != nullptr)
        settings->onTransformChanged(&m.row[0].x);
}

// The object's own matrix wins over the placed one, so a change made to the object by something
// other than placeObject is seen here.
QeMatrix4 MoverBaseClass::currentWorldMatrix() const
{
    QeMatrix4 m = placed;
    if (const QeWorldObjectComponent* object = WorldObject::ownerOf(const_cast<MoverBaseClass&>(*this)))
        std::memcpy(&m, object->worldMatrix, sizeof(m));
    return m;
}

MoverBaseClass::~MoverBaseClass() = default;

const QeObjectTypeInfo* MoverBaseClass::getTypeInfo() const
{
    return &typeInfo;
}

void MoverBaseClass::bindSiblings(MoverBaseComponent* base, QeEventComponent* eventComponent)
{
    settings = base;
    events = eventComponent;
}

// Network orders carry this hash to name the mover they are meant for. A mover without settings
// reports the fixed value instead.
uint32_t MoverBaseClass::getNameHash() const
{
    return settings != nullptr ? settings->getNameHash() : 5381;
}

bool MoverBaseClass::isRunning() const
{
    return settings != nullptr && settings->running;
}

// The manager hears of the output before the event graphs do. The index is -1 because the output
// belongs to the whole mover; move passes a node index for "MoverAtNode".
void MoverBaseClass::fire(uint32_t outputId) const
{
    if (manager != nullptr)
        manager->notifyOutput(*this, outputId, -1);
    QeEventGraphHost::fireOutputAll(events, outputId);
}

QEerrno MoverBaseClass::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno result = QeGameComponent::initialise(context, resolver);
    if (result != QE_OK)
        return result;
    nodes.clear();
    settings = sibling<MoverBaseComponent>(*this);
    events = sibling<QeEventComponent>(*this);
    staticShape = sibling<QeStaticPhysicsComponent>(*this);
    staticBody = sibling<QeStaticBodyComponent>(*this);
    // Each geometry keeps a raw pointer to this mover as its user word, so release has to undo
    // this registration.
    if (staticBody != nullptr && staticBody->getFixedObject() != nullptr)
        for (QePhysicsGeom* g = staticBody->getFixedObject()->firstGeometry(); g != nullptr; g = g->nextGeometry())
            g->setContactCallback(&MoverBaseClass::onPhysicsContact, this);
    return QE_OK;
}

QEerrno MoverBaseClass::release(QeComponentFactoryList& factories)
{
    nodes.clear();
    nodes.setCapacity(0, QE_NO_MAXIMUM);
    // The callbacks are cleared while staticBody is still known. Dropping the pointer first would
    // leave the geometries calling into a released mover.
    if (staticBody != nullptr && staticBody->getFixedObject() != nullptr)
        for (QePhysicsGeom* g = staticBody->getFixedObject()->firstGeometry(); g != nullptr; g = g->nextGeometry())
            g->setContactCallback(nullptr, nullptr);
    settings = nullptr;
    events = nullptr;
    staticShape = nullptr;
    staticBody = nullptr;
    collection = nullptr;
    return QeGameComponent::release(factories);
}

QEerrno MoverBaseClass::onActivate()
{
    collection = sibling<CollectionComponent>(*this);
    // With no collection entries there are no nodes to look for, so the path counts as resolved at
    // once.
    if (collection == nullptr || collection->getCount() == 0)
        nodesResolved = true;
    QEerrno result = manager != nullptr ? manager->addMover(this) : QE_OK;
    if (settings != nullptr && settings->startDisabled)
        disable();
    if (hidden) {
        setShapesQueryable(true, false);
        hidden = false;
    }
    if (events != nullptr && !signalsBound) {
        // A repeated id keeps its first handler, so binding once is enough.
        const uint32_t signals[] = {s_enable, s_disable, s_activate, s_stop, s_pause, s_continue, s_changeSpeed};
        for (uint32_t id : signals) {
            const QEerrno err = events->addEventHandler(id, QeObjectEventHandler{&MoverBaseClass::onSignal, this});
            if (result == QE_OK)
                result = err;
        }
        signalsBound = true;
    }
    return result;
}

QEerrno MoverBaseClass::onDeactivate()
{
    if (manager != nullptr)
        manager->removeMover(this);
    // Forgetting the nodes together with the resolved flag makes the next activation build the
    // path afresh. signalsBound stays set because the handlers are not removed here.
    nodes.clear();
    segmentCount = 0.0f;
    progress = 0.0f;
    nodesResolved = false;
    return QE_OK;
}

// With this default every segment is free, so move runs to the end of the path in one frame. Kinds
// that should take time have to override it.
float MoverBaseClass::getSegmentDuration(uint32_t) const
{
    return 0.0f;
}

// The static physics shape is preferred, and the static body is switched as well only when
// bothShapes is set or when no such shape exists. With both present, (true, false) turns on the
// first and leaves the body as it was.
void MoverBaseClass::setShapesQueryable(bool on, bool bothShapes)
{
    const bool shapeFirst = staticShape != nullptr && staticShape->getFixedObject() != nullptr;
    if (shapeFirst)
        setFixedObjectQueryable(staticShape->getFixedObject(), on);
    if ((bothShapes || !shapeFirst) && staticBody != nullptr)
        setFixedObjectQueryable(staticBody->getFixedObject(), on);
}

void MoverBaseClass::setModelVisible(bool on)
{
    if (QeModelComponent* model = sibling<QeModelComponent>(*this))
        model->setVisible(on);
}

bool MoverBaseClass::hasModel() const
{
    return parent != nullptr && parent->findComponent(&QeModelComponent::typeInfo) != nullptr;
}

void MoverBaseClass::reset()
{
    if (settings == nullptr)
        return;
    if (settings->startDisabled) {
        disable();
    } else {
        settings->running = false;
        progress = 0.0f;
        // An AnimTrigger mover starts again at once. Its clock is set to the current race time so
        // that time from before the reset is not spent as motion.
        if (settings->animTrigger) {
            lastTime = manager != nullptr ? manager->getRaceTime() : 0.0f;
            settings->running = true;
        }
    }
    if (settings->ghostOnCollision)
        setObjectGhostRendering(WorldObject::ownerOf(*this), 0);
    ghostRenderingApplied = false;
    ghostFlag = false;
    if (hidden) {
        setShapesQueryable(true, false);
        hidden = false;
    }
    currentContacts.count = 0;
}

void MoverBaseClass::enableAt(float t)
{
    if (settings == nullptr)
        return;
    const float now = manager != nullptr ? manager->getRaceTime() : 0.0f;
    // An order that arrives late is backdated. If t is 10.0 and the race is at 10.1, the next move
    // also covers the missed 0.1 s. An early order is left in startTime for move to pick up,
    // though the model and shapes come back immediately.
    if (now >= t) {
        lastTime = t;
        settings->running = true;
    } else {
        startTime = t;
    }
    setModelVisible(true);
    ghostFlag = false;
    hidden = false;
    setShapesQueryable(true, true);
}

void MoverBaseClass::disable()
{
    if (settings == nullptr)
        return;
    // Going through stop resets the progress and fires "OnStop", even if the mover was not
    // running.
    stop();
    setModelVisible(false);
    if (settings->destroyOnCollision)
        hidden = true;
    setShapesQueryable(false, true);
}

void MoverBaseClass::stop()
{
    if (settings == nullptr)
        return;
    settings->running = false;
    progress = 0.0f;
    fire(s_onStop);
}

void MoverBaseClass::pause()
{
    if (settings == nullptr)
        return;
    settings->running = false;
    fire(s_onPause);
}

// This takes the same late and early paths as enableAt but leaves visibility, shapes and progress
// alone, so a paused mover goes on from where it stood.
void MoverBaseClass::continueAt(float t)
{
    if (settings == nullptr)
        return;
    const float now = manager != nullptr ? manager->getRaceTime() : 0.0f;
    if (now >= t) {
        lastTime = t;
        settings->running = true;
    } else {
        startTime = t;
    }
}

void MoverBaseClass::requestContinue(float t)
{
    if (manager != nullptr)
        manager->getMessages().sendOrder(uint32_t(network::TrackObjectMessage::MoverContinue), getNameHash(), t);
}

// A mover taken away by a collision returns when its path ends. The settings are not tested here,
// so the caller must have done it, as move does.
void MoverBaseClass::passEndOfPath()
{
    if (settings->destroyOnCollision) {
        setModelVisible(true);
        if (hidden) {
            setShapesQueryable(true, false);
            hidden = false;
        }
    }
}

void MoverBaseClass::move(float raceTime)
{
    if (settings == nullptr)
        return;
    // The clock starts at the ordered time and not at this frame's. A start at 10.0 seen at 10.01
    // moves 0.01 s in this frame, which keeps the motion independent of the frame rate.
    if (!settings->running && startTime > 0.0f && raceTime >= startTime) {
        lastTime = startTime;
        settings->running = true;
        startTime = 0.0f;
    }
    if (settings->running && segmentCount > 0.0f) {
        // A clock of zero means no earlier move to measure from, so the first frame only sets the
        // clock and yields no budget.
        if (lastTime == 0.0f)
            lastTime = raceTime;
        // The budget is segment time, not distance: half a second at speed 2 buys 1.0 s of segment
        // duration. At zero or negative speed the loop below does not run.
        float budget = (raceTime - lastTime) * settings->speed;
        // Stop and PingPong leave the progress at the segment count, so a later run begins again
        // from the first segment.
        if (progress >= segmentCount)
            progress = 0.0f;
        const MoverLoopBehaviour behaviour = settings->getLoopBehaviour();
        bool passedEnd = false;
        // A pass over the path that spent no time means every segment is free: stop at the end
        // rather than circling for ever.
        bool spentOnPass = false;
        while (budget > 0.0f) {
            const float segment = std::floor(progress);
            const uint32_t index = uint32_t(segment);
            const float duration = getSegmentDuration(index);
            if (duration > 0.0f) {
                const float target = progress + budget / duration;
                spentOnPass = true;
                // With progress 1.5, a duration of 2 s and a budget of 0.4, the target is 1.7 and
                // the mover stays in segment 1. Landing exactly on the boundary counts as crossing
                // it, so the node's output still fires.
                if (std::floor(target) <= segment) {
                    progress = target;
                    break;
                }
                // Only the rest of this segment is paid for. From 1.5 with a duration of 2 s and a
                // budget of 1.5, reaching 2.0 costs 1.0, and the remaining 0.5 goes into segment
                // 2.
                budget -= duration * (segment + 1.0f - progress);
            }
            progress = segment + 1.0f;
            // This runs for each segment finished, free ones included, so a long frame that
            // crosses several nodes still reports them in path order.
            if (index < nodes.size() && nodes[index] != nullptr) {
                if (manager != nullptr)
                    manager->notifyOutput(*this, s_moverAtNode, int32_t(index));
                QeEventGraphHost::fireOutputAll(nodes[index]->getEvents(), s_moverAtNode);
            }
            if (progress >= segmentCount) {
                arrivalTime = raceTime;
                progress = 0.0f;
                fire(s_moverAtStart);
                passedEnd = true;
                // Only a looping mover goes on into its next pass within the frame.
                if (behaviour != MoverLoopBehaviour::Loop || !spentOnPass)
                    break;
                spentOnPass = false;
            }
        }
        // The end behaviour is applied once, after the loop, however many passes a looping mover
        // made in the frame. Of these cases only Stop fires "OnStop"; Loop keeps the progress it
        // has already reached in its new pass.
        if (passedEnd) {
            passEndOfPath();
            switch (behaviour) {
            case MoverLoopBehaviour::Reset:
                progress = 0.0f;
                settings->running = false;
                break;
            case MoverLoopBehaviour::Stop:
                progress = segmentCount;
                settings->running = false;
                fire(s_onStop);
                break;
            case MoverLoopBehaviour::Loop:
                break;
            case MoverLoopBehaviour::PingPong:
                progress = segmentCount;
                settings->running = false;
                break;
            }
        }
    }
    // The clock advances while the mover stands still too, so a pause does not build up a budget
    // that would make it jump.
    lastTime = raceTime;
}

// Only "ChangeSpeed" carries data. The float is copied out by bytes, so nothing is assumed about
// its alignment, and a missing item is passed on as null, which leaves the speed unchanged.
void MoverBaseClass::onSignal(void* self, uint32_t eventId, QeWorldObjectNode& node)
{
    const void* speedItem = eventId == s_changeSpeed ? node.desc.dataAddress(s_newSpeed, sizeof(float)) : nullptr;
    float newSpeed = 0.0f;
    if (speedItem != nullptr)
        std::memcpy(&newSpeed, speedItem, sizeof(newSpeed));
    static_cast<MoverBaseClass*>(self)->handleSignal(eventId, speedItem != nullptr ? &newSpeed : nullptr);
}

void MoverBaseClass::handleSignal(uint32_t eventId, const float* newSpeed)
{
    if (settings == nullptr)
        return;
    // Handled ahead of the network branch, so a speed change applies directly here and no order is
    // sent for it.
    if (eventId == s_changeSpeed) {
        if (newSpeed != nullptr)
            settings->speed = *newSpeed;
        return;
    }
    const float now = manager != nullptr ? manager->getRaceTime() : 0.0f;
    // Starts are set slightly ahead: a signal at 12.0 starts the motion at 12.2, on both the
    // network and the local path. Disable, stop and pause have no start time, so their messages
    // carry zero.
    const float later = now + kStartDelay;
    if (settings->networkHostControlled && manager != nullptr) {
        // The order travels as a message; every machine, this one included, applies it in the handler.
        network::TrackObjectNetMessages& messages = manager->getMessages();
        const uint32_t hash = getNameHash();
        if (eventId == s_enable)
            messages.sendOrder(uint32_t(network::TrackObjectMessage::MoverEnable), hash, later);
        else if (eventId == s_disable)
            messages.sendOrder(uint32_t(network::TrackObjectMessage::MoverDisable), hash, 0.0f);
        else if (eventId == s_stop)
            messages.sendOrder(uint32_t(network::TrackObjectMessage::MoverStop), hash, 0.0f);
        else if (eventId == s_pause)
            messages.sendOrder(uint32_t(network::TrackObjectMessage::MoverPause), hash, 0.0f);
        else if (eventId == s_continue || eventId == s_activate)
            messages.sendOrder(uint32_t(network::TrackObjectMessage::MoverContinue), hash, later);
        return;
    }
    // "Activate" acts as "Continue" and therefore does not show a disabled mover or make it solid
    // again; only "Enable" does that.
    if (eventId == s_enable)
        enableAt(later);
    else if (eventId == s_disable)
        disable();
    else if (eventId == s_stop)
        stop();
    else if (eventId == s_pause)
        pause();
    else if (eventId == s_continue || eventId == s_activate)
        continueAt(later);
}

} // namespace game
