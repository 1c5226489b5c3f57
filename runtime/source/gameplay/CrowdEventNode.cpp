/*
 * Links a script graph to the crowd system's per-player messages. Registration stores the services
 * in one static factory, and the nodes it creates keep a pointer to them. Binding resolves the
 * graph's data addresses and output, and routes four inputs to the try methods. Each of these
 * calls test, which goes from kart index to player slot to that slot's current message, and
 * signals the output on a match.
 */
#include "gameplay/CrowdEventNode.h"

#include "engine/systems/event_system/QeEventGraph.h"
#include "base/core/QeObjectTypeInfo.h"
#include "game_event_structure/Player.h"
#include "gameplay/CrowdSystem.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo CrowdEventNode::typeInfo("CrowdEventNode", "game::CrowdEventNode",
                                                &VisualScriptingSystemNode::typeInfo);

namespace {

const uint32_t kKartIndex = qeEventNameId("KartIndex");
const uint32_t kMessageType = qeEventNameId("MessageType");
const uint32_t kRequestAnimation = qeEventNameId("RequestAnimation");

// Turns a member function into the plain function pointer an event handler takes. The self pointer
// comes back untyped, so it has to be the node that bind stored beside the handler.
template <void (CrowdEventNode::*Try)()>
void onInput(void* self, QeEventGraphInstance&, uint32_t)
{
    (static_cast<CrowdEventNode*>(self)->*Try)();
}

class CrowdEventNodeFactory : public QeEventNodeFactory {
public:
    CrowdEventNodeFactory() : QeEventNodeFactory("CrowdEventNode") {}
    QeEventNode* create(QeEventGraphInstance&) override { return makeNode<CrowdEventNode>(&services); }

    // Nodes hold the address of this member, not a copy, so a later registerCrowdEventNode call
    // also changes what existing nodes read.
    CrowdEventServices services;
};

CrowdEventNodeFactory s_factory;

} // namespace

CrowdEventNode::CrowdEventNode(const CrowdEventServices* services_) : services(services_) {}

const QeObjectTypeInfo* CrowdEventNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno CrowdEventNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    kartIndex = static_cast<const uint8_t*>(desc.dataAddress(kKartIndex, sizeof(int32_t)));
    messageType = static_cast<uint8_t*>(desc.dataAddress(kMessageType, sizeof(int32_t)));
    requestAnimation = desc.findOutput(kRequestAnimation);
    desc.bindInput(qeEventNameId("KartIn_tryCorner"), QeEventHandler{&onInput<&CrowdEventNode::tryCorner>, this});
    desc.bindInput(qeEventNameId("KartIn_tryTimetrial"), QeEventHandler{&onInput<&CrowdEventNode::tryTimetrial>, this});
    desc.bindInput(qeEventNameId("KartIn_tryRealWorld"), QeEventHandler{&onInput<&CrowdEventNode::tryRealWorld>, this});
    desc.bindInput(qeEventNameId("KartIn_tryLapRecord"), QeEventHandler{&onInput<&CrowdEventNode::tryLapRecord>, this});
    return QE_OK;
}

QEerrno CrowdEventNode::unbind()
{
    // Cleared so that test refuses to run on addresses belonging to a graph the node has left.
    kartIndex = nullptr;
    messageType = nullptr;
    requestAnimation = -1;
    return VisualScriptingSystemNode::unbind();
}

void CrowdEventNode::tryCorner()
{
    test(CrowdSystem::eCorner);
}

void CrowdEventNode::tryTimetrial()
{
    // This has to come before the two tests: it raises the good or bad message that they then look
    // for in the player's slot.
    if (kartIndex != nullptr && services != nullptr && services->crowds != nullptr)
        services->crowds->checkTimeTrialLap(qeEventDataInt(kartIndex));
    test(CrowdSystem::eTimetrialGood);
    test(CrowdSystem::eTimetrialBad);
}

void CrowdEventNode::tryRealWorld()
{
    static const int32_t order[] = {CrowdSystem::eHalloween, CrowdSystem::eChineseNewYear, CrowdSystem::eChristmas,
                                    CrowdSystem::eValentine};
    for (int32_t type : order)
        test(type);
}

void CrowdEventNode::tryLapRecord()
{
    test(CrowdSystem::eLapRecord);
}

int32_t CrowdEventNode::humanSlot() const
{
    // The caller must have checked kartIndex and services->crowds, as test does. The slot number
    // means something only when a player is returned.
    uint32_t slot = 0;
    const Player* player = services->crowds->playerOfKart(qeEventDataInt(kartIndex), &slot);
    if (player == nullptr || player->getKind() == Player::eTypeAI || player->getKind() == Player::eTypeRemoteAI)
        return -1;
    return static_cast<int32_t>(slot);
}

bool CrowdEventNode::test(int32_t type)
{
    if (kartIndex == nullptr || requestAnimation == -1 || instance == nullptr || services == nullptr ||
        services->crowds == nullptr)
        return false;
    const int32_t slot = humanSlot();
    if (slot < 0 || services->crowds->getPlayerMessage(static_cast<uint32_t>(slot)).type != type)
        return false;
    // The type is written before the signal goes out, so whatever the signal starts can already
    // read it. An unconnected MessageType doesn't stop the signal. The message itself stays in its
    // slot, so another input can match it again until it expires.
    if (messageType != nullptr)
        memcpy(messageType, &type, sizeof(type));
    instance->postSignal(requestAnimation);
    return true;
}

QEerrno registerCrowdEventNode(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool,
                               const CrowdEventServices& services)
{
    // Stored before the registry check, so that a repeated registration still replaces the
    // services even though the factory is not added again.
    s_factory.services = services;
    // The record is static: a second start-up over the same registry finds it entered.
    if (registry.find(s_factory.typeName) == &s_factory)
        return QE_OK;
    return registry.add(s_factory, pool);
}

} // namespace game
