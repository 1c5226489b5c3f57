// The front end's sequencer control: configured with a sequence kind and a driver-animation mode,
// it starts its sequence, polls it every frame and raises "finished" when it ends, and
// "hide_event_board" when the sequencer asks. Kind 1 plays nothing and finishes at its first
// poll; time-trial races play nothing. Signals go to the sink the owner sets. Update thread.
#pragma once
#include <cstdint>

namespace game {
class DriverAnimationControlSystem;
class SequencerSystem;
} // namespace game

namespace ui {

class SequencerControl {
public:
    typedef void (*SignalSink)(void* context, const char* signal);
    static constexpr int32_t kKindNone = 1;

    // Neither is owned; a null sequencer makes the control finish at its first poll.
    SequencerControl(game::SequencerSystem* sequencer, game::DriverAnimationControlSystem* drivers);
    void bind(game::SequencerSystem* newSequencer, game::DriverAnimationControlSystem* newDrivers)
    {
        sequencer = newSequencer, drivers = newDrivers;
    }

    void setKind(int32_t sequenceKind) { kind = sequenceKind; }
    void setDriverMode(int32_t mode) { driverMode = mode; }
    void setSignalSink(SignalSink sink, void* context) { signalSink = sink, signalContext = context; }

    // Records itself as the starting control, sets the drivers' mode, then selects the kind,
    // sends the podium positions and begins; nothing when the selected sequence plays already, in
    // a time-trial race or for kind 1. Polling starts either way.
    void start(bool timeTrial);
    // One frame: true on the poll that ends the sequence (then "finished" is raised and polling
    // stops); false before and after.
    bool update(float timeStep);
    void hideEventBoard();
    bool isPolling() const { return polling; }
    void resume() { polling = true; } // polls again: a sequence that is over ends at the next poll

private:
    void raise(const char* signal);

    game::SequencerSystem* sequencer;
    game::DriverAnimationControlSystem* drivers;
    int32_t kind = 0;
    int32_t driverMode = 1;
    bool polling = false;
    SignalSink signalSink = nullptr;
    void* signalContext = nullptr;
};

} // namespace ui
