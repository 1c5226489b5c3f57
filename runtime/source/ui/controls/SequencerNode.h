// The layouts' sequencer control ("Sequencer", tag "SEQU"): on "activate" it plays sequence
// "sequenceId" (3 the grid start) with the drivers in animation mode "animGroupId" through the
// race's sequence run (ui::SequencerControl), and answers "finished" when it is over; "continue"
// polls again. Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/SequencerControl.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}

namespace ui {

// What the control reaches of the game; each null while absent.
struct SequencerNodeServices {
    game::SequencerSystem* sequencer = nullptr;
    game::DriverAnimationControlSystem* drivers = nullptr;
    bool (*timeTrial)(void* context) = nullptr; // the race is a time trial: no sequence plays
    void* context = nullptr;
};
// The game module's: 22 without the game module.
qevo::QEerrno findSequencerNodeServices(SequencerNodeServices* out);

class SequencerNode final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SequencerControl", short "Sequencer"
    static constexpr uint32_t kTag = qevo::qeFourCC("SEQU");
    static constexpr int32_t kDefaultSequence = 3;
    static constexpr int32_t kDefaultAnimGroup = 4;
    explicit SequencerNode(qevo::QeUIOwner* owner);
    ~SequencerNode() override; // the sequencer forgets the run it was started by
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // The control's properties, then "sequenceId" and "animGroupId"; 22 without the game module.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    void configure(const SequencerNodeServices& given);
    void setSequence(int32_t id) { sequenceId = id; }
    bool isPlaying() const { return run.isPolling(); }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    static void emitNamed(void* self, const char* signal);

    SequencerNodeServices services;
    SequencerControl run;
    int32_t sequenceId = kDefaultSequence;
    int32_t animGroupId = kDefaultAnimGroup;
};

} // namespace ui
