/*
 * Runs one sequence at a time as a small polled state machine. Starting switches polling on and,
 * where a sequence is to play, hands the work to the sequencer; each update then asks the
 * sequencer whether playback is over. On the ending poll the control ends playback, gives up its
 * place as starting control and raises "finished" through the sink.
 */
#include "ui/controls/SequencerControl.h"

#include "gameplay/trackside/DriverAnimationControl.h"
#include "gameplay/trackside/SequencerSequence.h"
#include "gameplay/trackside/SequencerSystem.h"

namespace ui {

SequencerControl::SequencerControl(game::SequencerSystem* sequencer, game::DriverAnimationControlSystem* drivers)
    : sequencer(sequencer), drivers(drivers)
{
}

void SequencerControl::start(bool timeTrial)
{
    polling = true;
    if (timeTrial || kind == kKindNone || sequencer == nullptr)
        return;
    const game::SequencerSequence* current = sequencer->getSelected();
    // Taking over a playing sequence would restart it, so the control only polls it.
    if (current != nullptr && current->playing != 0)
        return;
    sequencer->setStartingControl(this);
    if (drivers != nullptr)
        drivers->setMode(driverMode);
    sequencer->select(kind);
    sequencer->sendPodiumPositions();
    sequencer->begin();
}

bool SequencerControl::update(float timeStep)
{
    if (!polling)
        return false;
    const bool finished = kind == kKindNone || sequencer == nullptr || sequencer->updatePlayback(timeStep);
    if (!finished)
        return false;
    if (sequencer != nullptr) {
        sequencer->endPlayback();
        if (sequencer->getStartingControl() == this)
            sequencer->setStartingControl(nullptr);
    }
    // Cleared before the signal, so a listener that starts or resumes the control from "finished"
    // is not undone on return.
    polling = false;
    raise("finished");
    return true;
}

void SequencerControl::hideEventBoard()
{
    raise("hide_event_board");
}

void SequencerControl::raise(const char* signal)
{
    if (signalSink != nullptr)
        signalSink(signalContext, signal);
}

} // namespace ui
