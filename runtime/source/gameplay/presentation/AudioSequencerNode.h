// The audio sequencer node: an event-graph node that tells a sound designer's graph when the
// sequencer's scenes of one kind ("nodeType": 0 the grid intro, 1 a podium with a winner, 2 the
// podium without one) begin, stop and cut to another camera. Its factory registers each node with
// the HUD audio system, which fires the first node of a sequence's kind; the system holds at
// most three, a fourth never fires. Update thread only.
#pragma once
#include "gameplay/trackside/VisualScriptingSystem.h"

namespace qevo {
class QeEventNodeFactoryRegistry;
class QeIAllocPool;
} // namespace qevo

namespace game {

class HudAudioSystem;

class AudioSequencerNode : public VisualScriptingSystemNode {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AudioSequencerNode", parent "VScriptSysNode"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Finds "nodeType", "cameraIndex", "seqStart", "seqStop" and "cameraCut"; 0.
    qevo::QEerrno bind(const qevo::QeEventNodeDesc& desc) override;

    // The kind of sequence the node hears; -1 when "nodeType" is not connected.
    int32_t nodeType() const;
    // "seqStart" / "seqStop", run at once.
    void fireStart();
    void fireStop();
    // The cut's number (1, 2, 3 ... since the sequence began) into "cameraIndex", then
    // "cameraCut" at once; nothing when "cameraIndex" is not connected.
    void cut(int32_t index);

private:
    const uint8_t* typeItem = nullptr;
    uint8_t* indexItem = nullptr;
    int32_t seqStart = -1, seqStop = -1, cameraCut = -1;
};

// Enters the "AudioSequencerNode" factory into `registry` with nodes from `pool` registered with
// `audio` (null: made but never registered, as after the system's shut-down). A second start-up
// over the same registry finds it entered. 0, or the registry's error.
qevo::QEerrno registerAudioSequencerNodes(qevo::QeEventNodeFactoryRegistry& registry, qevo::QeIAllocPool& pool,
                                          HudAudioSystem* audio);

} // namespace game
