// The HUD audio system's part in the sequencer's scenes: the audio sequencer nodes it keeps and
// fires as a sequence begins, cuts to another camera and is reset.
#include "base/core/QeTrace.h"
#include "gameplay/presentation/AudioSequencerNode.h"
#include "osd/HudSystems.h"

namespace game {

bool HudAudioSystem::registerSequencerNode(AudioSequencerNode* node)
{
    if (node == nullptr || sequencerNodeCount >= kMaxSequencerNodes) {
        qevo::qeTraceChannel("GAME", "HudAudioSystem: more than %u audio sequencer nodes\n", kMaxSequencerNodes);
        return false;
    }
    sequencerNodes[sequencerNodeCount++] = node;
    return true;
}

void HudAudioSystem::unregisterSequencerNode(AudioSequencerNode* node)
{
    for (uint32_t i = 0; i < sequencerNodeCount; ++i) {
        if (sequencerNodes[i] != node)
            continue;
        // Kept in registration order: the first node of a kind is the one that fires.
        for (uint32_t j = i + 1; j < sequencerNodeCount; ++j)
            sequencerNodes[j - 1] = sequencerNodes[j];
        sequencerNodes[--sequencerNodeCount] = nullptr;
        return;
    }
}

AudioSequencerNode* HudAudioSystem::sequencerNodeOf(int32_t kind) const
{
    for (uint32_t i = 0; i < sequencerNodeCount; ++i)
        if (sequencerNodes[i]->nodeType() == kind)
            return sequencerNodes[i];
    return nullptr;
}

void HudAudioSystem::onSequenceBegin(int32_t kind)
{
    if (AudioSequencerNode* node = sequencerNodeOf(kind))
        node->fireStart();
}

void HudAudioSystem::onSequenceCameraCut(int32_t kind, int32_t count)
{
    if (AudioSequencerNode* node = sequencerNodeOf(kind))
        node->cut(count);
}

void HudAudioSystem::onSequenceReset(int32_t kind)
{
    if (AudioSequencerNode* node = sequencerNodeOf(kind))
        node->fireStop();
}

} // namespace game
