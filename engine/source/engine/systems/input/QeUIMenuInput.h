// The players' menu actions as the UI's scenes read them: the UI's input interface answered from
// the input system's player maps. The UI names actions by the djb2 hash of their action names;
// this keeps the input system's id of each menu and tweak action under that hash. Update thread.
#pragma once
#include "architecture/high_level/ui/player_input/QeUIInputContext.h"
#include "input/system/QeInputActionIdWrapper.h"

namespace qevo {

class QeInputSystem;

class QeUIMenuInput final : public QeUIInputContext {
public:
    static constexpr uint32_t kActionCount = 22; // sixteen menu actions, six tweak and zoom actions

    explicit QeUIMenuInput(QeInputSystem& input);
    bool hasPlayerMap(int32_t player) const override;
    bool sampleAction(int32_t player, uint32_t actionId, QeUIActionSample* out) const override;
    // The mouse library's cursor while it is inside the client area.
    bool readPointer(float* x, float* y) const override;

private:
    struct Action {
        uint32_t hash;
        QeInputActionIdWrapper id;
    };
    QeInputSystem* input;
    Action actions[kActionCount];
};

} // namespace qevo
