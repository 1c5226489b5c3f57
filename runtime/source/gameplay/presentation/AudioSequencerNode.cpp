/*
 * Connects the sequencer's callers to a designer's event graph. The factory makes a node and hands
 * it to the HUD audio system; bind then looks up the node's two data items and three outputs, and
 * the fire and cut calls push events through those. The single static factory serves start-up
 * after start-up, so its audio system and pool are replaced instead of a second factory being
 * added.
 */
#include "gameplay/presentation/AudioSequencerNode.h"

#include "base/core/QeObjectTypeInfo.h"
#include "engine/systems/event_system/QeEventGraph.h"
#include "osd/HudSystems.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo AudioSequencerNode::typeInfo("AudioSequencerNode", "AudioSequencerNode",
                                                    &VisualScriptingSystemNode::typeInfo);

namespace {

struct Pins {
    uint32_t nodeType = qeEventNameId("nodeType"), cameraIndex = qeEventNameId("cameraIndex");
    uint32_t seqStart = qeEventNameId("seqStart"), seqStop = qeEventNameId("seqStop");
    uint32_t cameraCut = qeEventNameId("cameraCut");
};

// The names are hashed once, on the first bind, and shared by later binds.
const Pins& pins()
{
    static const Pins table;
    return table;
}

// Nodes made here belong to the HUD audio system of the last start-up: registered at creation,
// unregistered before they go.
class AudioSequencerNodeFactory final : public QeEventNodeFactory {
public:
    AudioSequencerNodeFactory() : QeEventNodeFactory("AudioSequencerNode") {}
    QeEventNode* create(QeEventGraphInstance&) override
    {
        AudioSequencerNode* node = makeNode<AudioSequencerNode>();
        if (node != nullptr && audio != nullptr)
            audio->registerSequencerNode(node);
        return node;
    }
    // Unregistering has to come first: the base destroy ends the node, and the audio system would
    // be left holding a dead pointer.
    QEerrno destroy(QeEventNode* node) override
    {
        if (audio != nullptr)
            audio->unregisterSequencerNode(static_cast<AudioSequencerNode*>(node));
        return QeEventNodeFactory::destroy(node);
    }

    HudAudioSystem* audio = nullptr;
};

AudioSequencerNodeFactory s_factory;

} // namespace

QEerrno registerAudioSequencerNodes(QeEventNodeFactoryRegistry& registry, QeIAllocPool& pool, HudAudioSystem* audio)
{
    // Set before the lookup so that both paths below use the new audio system, null included.
    s_factory.audio = audio;
    if (registry.find(s_factory.typeName) == &s_factory) {
        s_factory.pool = &pool;
        return QE_OK;
    }
    return registry.add(s_factory, pool);
}

const QeObjectTypeInfo* AudioSequencerNode::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno AudioSequencerNode::bind(const QeEventNodeDesc& desc)
{
    VisualScriptingSystemNode::bind(desc);
    const Pins& p = pins();
    typeItem = static_cast<const uint8_t*>(desc.dataAddress(p.nodeType, sizeof(int32_t)));
    indexItem = static_cast<uint8_t*>(desc.dataAddress(p.cameraIndex, sizeof(int32_t)));
    seqStart = desc.findOutput(p.seqStart);
    seqStop = desc.findOutput(p.seqStop);
    cameraCut = desc.findOutput(p.cameraCut);
    return QE_OK;
}

// Reads the data item on every call, so a value the graph changes after bind is seen.
int32_t AudioSequencerNode::nodeType() const
{
    return typeItem != nullptr ? qeEventDataInt(typeItem) : -1;
}

void AudioSequencerNode::fireStart()
{
    fire(seqStart);
}

void AudioSequencerNode::fireStop()
{
    fire(seqStop);
}

void AudioSequencerNode::cut(int32_t index)
{
    if (indexItem == nullptr)
        return;
    // The index goes in before the event because firing runs the graph at once, and nodes behind
    // "cameraCut" may read "cameraIndex" straight away. The bytes are copied since the item is a
    // plain byte address.
    std::memcpy(indexItem, &index, sizeof(index));
    fire(cameraCut);
}

} // namespace game
