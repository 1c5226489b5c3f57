// The layouts' sequencer control.
#include "ui/controls/SequencerNode.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "gameplay/GameModule.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/trackside/DriverAnimationControl.h"
#include "gameplay/trackside/SequencerSystem.h"
#include "ui/controls/ControlFactory.h"

namespace ui {

using qevo::qeUIHashName;

namespace {

constexpr uint32_t kActivate = qeUIHashName("activate");
constexpr uint32_t kContinue = qeUIHashName("continue");

// The context must be the game module that findSequencerNodeServices stores beside this function.
// Without a race manager the answer is false, so the sequence may play.
bool gameTimeTrial(void* context)
{
    const game::RaceManagerSystem* race = static_cast<game::GameModule*>(context)->getRaceManager();
    return race != nullptr && race->getActiveSettings().mode == game::eModeTimeTrial;
}

} // namespace

// The result is built in a local and copied at the end, so a call that fails leaves `out` as it
// was. A missing sequencer or driver system is no failure; its pointer is just null.
qevo::QEerrno findSequencerNodeServices(SequencerNodeServices* out)
{
    game::GameModule* game = game::GameModule::getInstance();
    if (game == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    SequencerNodeServices services;
    services.sequencer = game->findSystem<game::SequencerSystem>();
    services.drivers = game->findSystem<game::DriverAnimationControlSystem>();
    services.timeTrial = &gameTimeTrial;
    services.context = game;
    *out = services;
    return qevo::QE_OK;
}

const qevo::QeObjectTypeInfo SequencerNode::typeInfo("SequencerControl", "Sequencer", &qevo::QeUIControl::typeInfo);

// The run starts without systems and gets them in configure(); until then an activation ends at
// the first poll, as for a null sequencer.
SequencerNode::SequencerNode(qevo::QeUIOwner* owner) : QeUIControl(owner), run(nullptr, nullptr)
{
    run.setSignalSink(&SequencerNode::emitNamed, this);
}

SequencerNode::~SequencerNode()
{
    // The sequencer holds a plain pointer to `run`, which is a member of this node and goes with
    // it. Another control's registration is left alone.
    if (services.sequencer != nullptr && services.sequencer->getStartingControl() == &run)
        services.sequencer->setStartingControl(nullptr);
}

const char* SequencerNode::className() const
{
    return typeInfo.getClassName();
}

qevo::QEerrno SequencerNode::readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType)
{
    const qevo::QEerrno err = readPropertiesWithServices<QeUIControl>(*this, reader, recordType, &findSequencerNodeServices);
    if (err != qevo::QE_OK)
        return err;
    reader.getInt("sequenceId", &sequenceId);
    reader.getInt("animGroupId", &animGroupId);
    return qevo::QE_OK;
}

void SequencerNode::configure(const SequencerNodeServices& given)
{
    services = given;
    // The run keeps its own copies of both pointers, so it must be bound again whenever the
    // services change.
    run.bind(services.sequencer, services.drivers);
}

void SequencerNode::onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                                uint32_t sourceSignal)
{
    QeUIControl::onLinkEvent(pin, sender, node, sourceSignal);
    // The kind and mode are handed over at each activation, so a later setSequence() takes effect
    // at the next "activate". The time-trial question is also asked here, as the race mode can
    // differ between activations.
    if (pin.toPin == kActivate) {
        run.setKind(sequenceId);
        run.setDriverMode(animGroupId);
        run.start(services.timeTrial != nullptr && services.timeTrial(services.context));
    } else if (pin.toPin == kContinue) {
        // Only polling is switched on again; the sequence is not selected or begun anew.
        run.resume();
    }
}

void SequencerNode::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // The poll's result is not needed here, since the end arrives through emitNamed().
    run.update(frameTime);
}

// The run knows signals by name and the node emits them by hash, so this bridges the two; `self`
// is the node given to setSignalSink().
void SequencerNode::emitNamed(void* self, const char* signal)
{
    static_cast<SequencerNode*>(self)->emitSignal(qeUIHashName(signal));
}

qevo::QEerrno SequencerNode::registerClass(qevo::QeUIModule& module, uint32_t blockCount)
{
    return registerControlClass<SequencerNode>(module, blockCount);
}

} // namespace ui
