// The mover manager: its component factories, the mover and node lists, node resolution and the
// frame's order (resolve, move, contacts, boxes).
#include "gameplay/trackside/TracksideSystems.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "game_values/GameValue.h"
#include "gameplay/GameModule.h"
#include "gameplay/base/NetworkRole.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/trackside/MoverBaseClass.h"
#include "gameplay/trackside/MoverComponents.h"
#include "gameplay/trackside/MoverKinds.h"
#include "gameplay/trackside/MoverMultiAnimComponent.h"
#include "gameplay/trackside/MoverPathNodes.h"
#include "gameplay/trackside/VisualScriptingSystem.h"
#include "gameplay/trackside/TrackObjectComponents.h"
#include "kart/module/KartModule.h"

#include <cstring>

namespace game {

using namespace qevo;

// Keeps the lists of movers, path nodes and track objects and drives them once per update.
// Components enter and leave through the add and remove methods, partly by way of static factories
// that carry a pointer to the manager. Adding a mover or losing a path node clears
// allNodesResolved, which makes the next update match the movers' collection names to listed nodes
// again. Movers are placed from race time, not from the time step, so their positions follow the
// race clock. The lists exist only between initialise and shutdown, and the add and remove methods
// accept calls outside that span.
const QeObjectTypeInfo MoverManagerSystem::typeInfo("MoverManagerSystem", "MoverManagerSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_moverManagerSystemPools[] = {{"UPDATE", "RACE_OBJECTS"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools MoverManagerSystem::pools = {s_moverManagerSystemPools, 2};

namespace {

// These index taken and follow the order of the entries in s_moverManagerSystemPools, so the two
// must change together.
constexpr uint32_t kComponentPool = 0;
constexpr uint32_t kListPool = 1;

// Nodes are made for the manager that registered the factory, which lists them as they activate.
class MoverNodeFactory : public QeComponentFactory {
public:
    MoverNodeFactory() : QeComponentFactory("MoverNode") { madeType = &MoverNodeComponent::typeInfo; }
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(MoverNodeComponent), alignof(MoverNodeComponent));
        return block != nullptr ? new (block) MoverNodeComponent(owner) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        MoverNodeComponent* node = static_cast<MoverNodeComponent*>(component);
        // Has to come before the destructor: removeNode also cuts the node out of the movers'
        // paths, which would otherwise point to freed memory.
        if (owner != nullptr)
            owner->removeNode(node);
        node->~MoverNodeComponent();
        return freeBlock(node);
    }

    // Set by registerComponentTypes and cleared by shutdown; nodes made in between receive it.
    MoverManagerSystem* owner = nullptr;
};

// Track objects that join the manager's lists as they are made or activated.
template <class T>
class ManagedObjectFactory : public QeComponentFactory {
public:
    explicit ManagedObjectFactory(const char* name) : QeComponentFactory(name) { madeType = &T::typeInfo; }
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(T), alignof(T));
        return block != nullptr ? new (block) T(owner) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        T* object = static_cast<T*>(component);
        object->~T();
        return freeBlock(object);
    }

    MoverManagerSystem* owner = nullptr;
};

MoverNodeFactory s_nodeFactory;
ManagedObjectFactory<TravellatorZoneComponent> s_travellatorFactory("Travellator");
ManagedObjectFactory<FountainComponent> s_fountainFactory("Fountain");
ManagedObjectFactory<LillypadComponent> s_lillypadFactory("Lillypad");
QeComponentFactoryOf<MoverBaseComponent> s_moverBaseFactory("MoverBase");
QeComponentFactoryOf<CollectionComponent> s_collectionFactory("Collection");

// A value that does not exist reads as false, and as 0 in the float version below, so a missing
// mover.movers_wait_for_race_start lets the movers run before the start.
bool gameValueBool(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr && value->asBool();
}

float gameValueFloat(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

// A node list entry removed keeping the order of the rest; 2 when absent.
template <class T>
QEerrno removeOrdered(QeArray<T*>* list, T* item)
{
    return list != nullptr ? list->removeValue(item) : QE_ENOENT;
}

} // namespace

MoverManagerSystem::MoverManagerSystem() : messages(this)
{
    raceFlowEnter.name = "RACE_FLOW_ENTER";
    raceFlowEnter.handler = [](void*, const GameMessageHeader*) {};
    raceFlowEnter.target = this;
    raceRestart.name = "RACE_FLOW_RESTART";
    // A lambda without captures serves as a plain function, so the manager comes back through
    // target and the cast relies on target being this object.
    raceRestart.handler = [](void* self, const GameMessageHeader*) { static_cast<MoverManagerSystem*>(self)->resetAll(); };
    raceRestart.target = this;
}

// Repeats the cancelling and releasing of shutdown for a manager destroyed without it; after a
// shutdown these steps find nothing left to do.
MoverManagerSystem::~MoverManagerSystem()
{
    raceFlowEnter.cancel();
    raceRestart.cancel();
    leaveDispatcher();
    releaseLists();
}

// Ends the message registration. If the dispatcher used at registration is gone or has been
// replaced, it is forgotten first, so that unregisterMessages does not reach through a stale
// pointer.
void MoverManagerSystem::leaveDispatcher()
{
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    if (registeredHere && (network == nullptr || &network->getDispatcher() != messages.getDispatcher()))
        messages.forgetDispatcher();
    registeredHere = false;
    messages.unregisterMessages();
}

const QeObjectTypeInfo* MoverManagerSystem::getType() const
{
    return &typeInfo;
}

QEerrno MoverManagerSystem::initialise()
{
    const QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    return initialiseWithPool(*taken[kListPool]);
}

// The given pool only fills slots that are still empty, so after initialise the taken pools stay
// in use, while a direct call makes one pool serve both purposes.
QEerrno MoverManagerSystem::initialiseWithPool(QeIAllocPool& pool)
{
    if (taken[kListPool] == nullptr)
        taken[kListPool] = &pool;
    if (taken[kComponentPool] == nullptr)
        taken[kComponentPool] = &pool;
    // A second initialisation would otherwise leak the earlier lists.
    releaseLists();
    movers = qeNewFromPool<QeArray<MoverBaseClass*>>(taken[kListPool], *taken[kListPool]);
    nodes = qeNewFromPool<QeArray<MoverNodeComponent*>>(taken[kListPool], *taken[kListPool]);
    unclaimedNodes = qeNewFromPool<QeArray<MoverNodeComponent*>>(taken[kListPool], *taken[kListPool]);
    travellators = qeNewFromPool<QeArray<TravellatorZoneComponent*>>(taken[kListPool], *taken[kListPool]);
    fountains = qeNewFromPool<QeArray<FountainComponent*>>(taken[kListPool], *taken[kListPool]);
    lillypads = qeNewFromPool<QeArray<LillypadComponent*>>(taken[kListPool], *taken[kListPool]);
    // All lists exist or none do. Other methods rely on this, for example when they test movers
    // and then use nodes.
    if (movers == nullptr || nodes == nullptr || unclaimedNodes == nullptr || travellators == nullptr ||
        fountains == nullptr || lillypads == nullptr) {
        releaseLists();
        return qeSetErrno(QE_ENOMEM);
    }
    // With no movers there is nothing to resolve; addMover clears the flag.
    allNodesResolved = true;
    active = 1;
    // A restarted race puts every mover back at its start.
    raceRestart.cancel();
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(raceRestart.name, &raceRestart);
    return QE_OK;
}

// Each pointer is nulled as its list goes, so shutdown, the destructor and a failed initialise can
// all call this in turn.
void MoverManagerSystem::releaseLists()
{
    QeIAllocPool* pool = taken[kListPool];
    if (pool == nullptr)
        return;
    if (movers != nullptr)
        qeDeleteFromPoolAndNull(pool, movers);
    if (nodes != nullptr)
        qeDeleteFromPoolAndNull(pool, nodes);
    if (unclaimedNodes != nullptr)
        qeDeleteFromPoolAndNull(pool, unclaimedNodes);
    if (travellators != nullptr)
        qeDeleteFromPoolAndNull(pool, travellators);
    if (fountains != nullptr)
        qeDeleteFromPoolAndNull(pool, fountains);
    if (lillypads != nullptr)
        qeDeleteFromPoolAndNull(pool, lillypads);
}

// Gives the static factories this manager and adds them to the owner's list. Without a list or a
// component pool nothing is registered and the result is still QE_OK. After the first failure the
// remaining types are skipped and that error is returned.
QEerrno MoverManagerSystem::registerComponentTypes()
{
    QeComponentFactoryList* list = owner != nullptr ? owner->getComponentFactories() : nullptr;
    QeIAllocPool* components = taken[kComponentPool];
    if (list == nullptr || components == nullptr)
        return QE_OK;
    s_nodeFactory.owner = this;
    s_travellatorFactory.owner = this;
    s_fountainFactory.owner = this;
    s_lillypadFactory.owner = this;
    QEerrno err = list->add(s_moverBaseFactory, *components);
    if (err == QE_OK)
        err = list->add(s_nodeFactory, *components);
    if (err == QE_OK)
        err = list->add(s_collectionFactory, *components);
    if (err == QE_OK)
        err = registerMoverKindTypes(*list, *components, this);
    if (err == QE_OK)
        err = list->add(s_travellatorFactory, *components);
    if (err == QE_OK)
        err = list->add(s_fountainFactory, *components);
    if (err == QE_OK)
        err = list->add(s_lillypadFactory, *components);
    VisualScriptingSystem* scripting = owner->findSystem<VisualScriptingSystem>();
    // Without a scripting system the type is still registered, with a null request queue.
    if (err == QE_OK)
        err = registerMoverMultiAnimType(*list, *components, scripting != nullptr ? scripting->getRequestQueue() : nullptr);
    return err;
}

void MoverManagerSystem::onGameValuesChanged()
{
    setTuning(gameValueBool("mover.movers_wait_for_race_start"), gameValueFloat("mover.hazard.ghost_time"),
              gameValueFloat("mover.hazard.ghost_flash_time"));
}

void MoverManagerSystem::setTuning(bool waitForStart, float ghostSeconds, float flashSeconds)
{
    waitForRaceStart = waitForStart;
    ghostTime = ghostSeconds;
    ghostFlashTime = flashSeconds;
}

QEerrno MoverManagerSystem::shutdown()
{
    // The factories are shared by all managers, so only those that still name this one are
    // cleared.
    if (s_nodeFactory.owner == this)
        s_nodeFactory.owner = nullptr;
    if (s_travellatorFactory.owner == this)
        s_travellatorFactory.owner = nullptr;
    if (s_fountainFactory.owner == this)
        s_fountainFactory.owner = nullptr;
    if (s_lillypadFactory.owner == this)
        s_lillypadFactory.owner = nullptr;
    forgetMoverKindOwner(this);
    raceRestart.cancel();
    raceFlowEnter.cancel();
    leaveDispatcher();
    releaseLists();
    return QE_OK;
}

// A mover already listed is not added twice, but the flag is cleared all the same, so its path is
// looked at again on the next update. Before initialise, or for null, the call does nothing and
// reports success.
QEerrno MoverManagerSystem::addMover(MoverBaseClass* mover)
{
    if (movers == nullptr || mover == nullptr)
        return QE_OK;
    if (movers->find(mover) < 0 && movers->pushBack(mover) != QE_OK)
        return qeSetErrno(QE_ENOMEM);
    allNodesResolved = false;
    return QE_OK;
}

void MoverManagerSystem::removeMover(MoverBaseClass* mover)
{
    if (movers == nullptr)
        return;
    // A mover that is not listed is no error. The storage is given back once the list is empty,
    // here and in the other remove methods.
    movers->removeValue(mover);
    if (movers->size() == 0)
        movers->setCapacity(0, QE_NO_MAXIMUM);
}

QEerrno MoverManagerSystem::addNode(MoverNodeComponent* node)
{
    if (nodes == nullptr || unclaimedNodes == nullptr || node == nullptr)
        return QE_OK;
    if (nodes->find(node) >= 0)
        return QE_OK;
    // A node is in both lists or in neither: if either append fails, it is taken out of nodes
    // again.
    if (nodes->pushBack(node) != QE_OK || unclaimedNodes->pushBack(node) != QE_OK) {
        nodes->removeValue(node);
        return qeSetErrno(QE_ENOMEM);
    }
    return QE_OK;
}

// Takes the node from both lists and shortens the paths that use it, so that resolveNodes can
// complete them later.
void MoverManagerSystem::removeNode(MoverNodeComponent* node)
{
    // Success here means the lists exist, so unclaimedNodes can be used without a test of its own.
    if (removeOrdered(nodes, node) == QE_OK) {
        removeOrdered(unclaimedNodes, node);
        if (unclaimedNodes->size() == 0)
            unclaimedNodes->setCapacity(0, QE_NO_MAXIMUM);
    }
    if (nodes != nullptr && nodes->size() == 0)
        nodes->setCapacity(0, QE_NO_MAXIMUM);
    // A mover whose path still holds the node would fire at a freed object.
    for (uint32_t i = 0; movers != nullptr && i < movers->size(); ++i) {
        MoverBaseClass* mover = (*movers)[i];
        const int64_t at = mover->nodes.find(node);
        if (at < 0)
            continue;
        // Everything from the lost node on is cut, because resolveMover continues at the path's
        // size. If the third of four nodes goes, at is 2, two nodes and a segmentCount of 2
        // remain, and the search resumes with collection entry 2.
        mover->nodes.resize(uint32_t(at));
        mover->segmentCount = float(mover->nodes.size());
        mover->nodesResolved = false;
        allNodesResolved = false;
    }
}

namespace {

// Appends once; 12 when out of memory.
template <class T>
QEerrno addOnce(QeArray<T*>* list, T* item)
{
    // A null list, a null item and a duplicate all count as success; the only error is a failed
    // append.
    if (list == nullptr || item == nullptr || list->find(item) >= 0)
        return QE_OK;
    return list->pushBack(item) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

// Removes keeping the order; the storage goes when the list empties.
template <class T>
void removeAndShrink(QeArray<T*>* list, T* item)
{
    if (list == nullptr)
        return;
    list->removeValue(item);
    if (list->size() == 0)
        list->setCapacity(0, QE_NO_MAXIMUM);
}

} // namespace

QEerrno MoverManagerSystem::addTravellator(TravellatorZoneComponent* travellator)
{
    return addOnce(travellators, travellator);
}

void MoverManagerSystem::removeTravellator(TravellatorZoneComponent* travellator)
{
    removeAndShrink(travellators, travellator);
}

QEerrno MoverManagerSystem::addFountain(FountainComponent* fountain)
{
    return addOnce(fountains, fountain);
}

void MoverManagerSystem::removeFountain(FountainComponent* fountain)
{
    removeAndShrink(fountains, fountain);
}

QEerrno MoverManagerSystem::addLillypad(LillypadComponent* pad)
{
    return addOnce(lillypads, pad);
}

void MoverManagerSystem::removeLillypad(LillypadComponent* pad)
{
    removeAndShrink(lillypads, pad);
}

// Updates travellators first, then fountains, then lillypads, each in the order of joining. The
// null tests cover a manager without lists.
void MoverManagerSystem::updateTrackObjects(float dt)
{
    for (uint32_t i = 0; travellators != nullptr && i < travellators->size(); ++i)
        (*travellators)[i]->update(double(dt));
    for (uint32_t i = 0; fountains != nullptr && i < fountains->size(); ++i)
        (*fountains)[i]->update(double(dt));
    for (uint32_t i = 0; lillypads != nullptr && i < lillypads->size(); ++i)
        (*lillypads)[i]->update(dt);
}

uint32_t MoverManagerSystem::getMoverCount() const
{
    return movers != nullptr ? movers->size() : 0;
}

uint32_t MoverManagerSystem::getTrackObjectCount() const
{
    return (travellators != nullptr ? travellators->size() : 0) + (fountains != nullptr ? fountains->size() : 0) +
           (lillypads != nullptr ? lillypads->size() : 0);
}

// An index past the end gives null, also when the list does not exist.
MoverBaseClass* MoverManagerSystem::getMover(uint32_t index) const
{
    return index < getMoverCount() ? (*movers)[index] : nullptr;
}

// Searches in list order, so the first of several movers with the same hash wins. Movers without
// settings or with an empty name are passed over and cannot be found this way.
MoverBaseClass* MoverManagerSystem::findMoverByNameHash(uint32_t hash) const
{
    for (uint32_t i = 0; i < getMoverCount(); ++i) {
        MoverBaseClass* mover = (*movers)[i];
        if (mover->getSettings() != nullptr && mover->getSettings()->getName()[0] != '\0' && mover->getNameHash() == hash)
            return mover;
    }
    return nullptr;
}

// Takes nodes for the mover's collection entries in order; false while one is missing.
bool MoverManagerSystem::resolveMover(MoverBaseClass& mover)
{
    // The path's size is also the index of the next entry to find, so a later call resumes where
    // this one stopped. With entries A, B and C and only A present, the first call takes A, sets
    // segmentCount to 1 and returns false; the next call starts at B.
    while (!mover.nodesResolved) {
        const CollectionComponent* collection = mover.collection;
        const char* wanted = collection != nullptr ? collection->getName(mover.nodes.size()) : nullptr;
        // Without a collection, or without a name at this index, the mover stays unresolved and is
        // tried again on the next update.
        if (wanted == nullptr)
            return false;
        MoverNodeComponent* found = nullptr;
        // Searches all nodes, not just the unclaimed ones, so that several movers can share a
        // node. Among equal names the first listed wins.
        for (MoverNodeComponent* node : *nodes)
            if (std::strcmp(node->getName(), wanted) == 0) {
                found = node;
                break;
            }
        if (found == nullptr) {
            // The search repeats on each update while a node is missing, so the flag limits the
            // trace to one line per mover.
            if (!mover.nodeMissingTraced) {
                qeTrace("mover %s waits for path node %s\n", mover.getSettings() != nullptr ? mover.getSettings()->getName() : "?",
                        wanted);
                mover.nodeMissingTraced = true;
            }
            return false;
        }
        // Nothing else has changed yet if this fails, so the next update can try the same entry
        // again.
        if (mover.nodes.pushBack(found) != QE_OK) {
            qeSetErrno(QE_ENOMEM);
            return false;
        }
        mover.segmentCount = float(mover.nodes.size());
        if (mover.nodes.size() == collection->getCount())
            mover.nodesResolved = true;
        if (unclaimedNodes->removeValue(found) != QE_OK)
            qeSetErrno(QE_ENOENT); // a node two movers share stays in both paths
        if (unclaimedNodes->size() == 0)
            unclaimedNodes->setCapacity(0, QE_NO_MAXIMUM);
    }
    return true;
}

// While the flag is set an update costs no search. It is raised before the loop and lowered by
// each mover that fails, and one failure does not keep the others from being resolved.
void MoverManagerSystem::resolveNodes()
{
    if (allNodesResolved || movers == nullptr)
        return;
    allNodesResolved = true;
    for (uint32_t i = 0; i < movers->size(); ++i)
        if (!resolveMover(*(*movers)[i]))
            allNodesResolved = false;
}

// Moves the resolved movers, then updates contacts in a second pass, so that contacts meet the
// movers where they all stand this frame.
void MoverManagerSystem::moveAll(float dt)
{
    // Read once, so that all movers are placed for the same moment.
    const float raceTime = getRaceTime();
    bool anyRunning = false;
    // The count is read anew on each pass, which keeps the index in range if a move shortens the
    // list.
    for (uint32_t i = 0; i < getMoverCount(); ++i) {
        MoverBaseClass* mover = (*movers)[i];
        // A mover still missing a node stands; the others go on without it.
        if (mover->nodesResolved)
            mover->move(raceTime);
        // Asked after the move, so it reflects this frame's state; figures.runningFrames grows by
        // one per frame, however many movers run.
        anyRunning = anyRunning || mover->isRunning();
    }
    if (anyRunning)
        ++figures.runningFrames;
    for (uint32_t i = 0; i < getMoverCount(); ++i)
        (*movers)[i]->updateContacts(dt);
}

// Called by the RACE_FLOW_RESTART handler set up in the constructor.
void MoverManagerSystem::resetAll()
{
    for (uint32_t i = 0; i < getMoverCount(); ++i)
        (*movers)[i]->reset();
}

// Resolving comes before moving, so a path completed this frame is used at once. It also goes on
// while the movers wait for the start, which leaves the paths ready when the race begins.
QEerrno MoverManagerSystem::update(float timeStep)
{
    registerNetMessages();
    resolveNodes();
    if (!waitForRaceStart || getRacePhase() >= 1) {
        moveAll(timeStep);
        updateTrackObjects(timeStep);
    }
    // Outside the wait on purpose: bounds are also kept current for movers that are standing
    // still.
    for (uint32_t i = 0; i < getMoverCount(); ++i)
        (*movers)[i]->updateBounds();
    return QE_OK;
}

// The network system may come and go between races: the messages follow its dispatcher. A
// registration made by someone else (a test's dispatcher) is left alone.
void MoverManagerSystem::registerNetMessages()
{
    // The scripted objects' messages (gates, animation requests) follow the same dispatcher.
    if (VisualScriptingSystem* scripting = owner != nullptr ? owner->findSystem<VisualScriptingSystem>() : nullptr)
        scripting->registerNetMessages();
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    network::NetMessageDispatcher* dispatcher = network != nullptr ? &network->getDispatcher() : nullptr;
    // Nothing to do if this dispatcher already has the messages or has refused them, or if the
    // present registration was made elsewhere, which registeredHere tells apart.
    if (dispatcher == messages.getDispatcher() || dispatcher == refusedDispatcher ||
        (messages.getDispatcher() != nullptr && !registeredHere))
        return;
    // The old dispatcher went with its network system: forget it without touching it.
    if (registeredHere)
        messages.forgetDispatcher();
    registeredHere = false;
    // A different dispatcher gets a fresh attempt.
    refusedDispatcher = nullptr;
    if (dispatcher == nullptr)
        return;
    if (messages.registerMessages(*dispatcher) == QE_OK) {
        registeredHere = true;
    } else {
        refusedDispatcher = dispatcher; // asked once per dispatcher
        qeTrace("mover messages not registered\n");
    }
}

// Needs a message bus at the time of the call; without one no subscription is made, and no later
// retry is set up here.
void MoverManagerSystem::activateForRace()
{
    raceFlowEnter.cancel(); // a second activation keeps one subscription
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->subscribe(raceFlowEnter.name, &raceFlowEnter);
}

void MoverManagerSystem::deactivateForRace()
{
    raceFlowEnter.cancel();
}

float MoverManagerSystem::getRaceTime() const
{
    // A negative override means none is set, so 0 is a valid override that holds the race time at
    // zero. The phase and role overrides below follow the same rule.
    if (raceTimeOverride >= 0.0f)
        return raceTimeOverride;
    const GameModule* game = GameModule::getInstance();
    return game != nullptr ? game->getRaceTime() : 0.0f;
}

// Returns 1 once the race is active and its clock has passed zero, else 0; an active race whose
// time is still 0 therefore counts as not started. update compares this with 1 when movers wait
// for the start.
int32_t MoverManagerSystem::getRacePhase() const
{
    if (racePhaseOverride >= 0)
        return racePhaseOverride;
    const GameModule* game = GameModule::getInstance();
    const RaceManagerSystem* race = game != nullptr ? game->getRaceManager() : nullptr;
    // race is only non-null when game is, so game needs no second test.
    return race != nullptr && race->isRaceActive() && game->getRaceTime() > 0.0f ? 1 : 0;
}

// Without a network system the role is offline, so callers need not test for one.
int32_t MoverManagerSystem::getNetworkRole() const
{
    if (roleOverride >= 0)
        return roleOverride;
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    return network != nullptr ? network->getDispatcher().getRole() : network::kNetworkRoleOffline;
}

// An override wins over the lookup; null is returned when the manager has no owner to search.
KartModule* MoverManagerSystem::getKartModule() const
{
    if (kartModuleOverride != nullptr)
        return kartModuleOverride;
    return owner != nullptr ? owner->findSystem<KartModule>() : nullptr;
}

} // namespace game
