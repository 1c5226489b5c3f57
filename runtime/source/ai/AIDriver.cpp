// The driver's least frame: what the line driver would do for the kart, as a control record.
#include "ai/AIDriver.h"

#include "ai/LineDriver.h"
#include "kart/driving/KartInput.h"

namespace game {

void AIKartControls::clear()
{
    throttle = brake = steer = 0.0f;
    use = drop = fireBackward = spare = false;
    fireForward = true;
}

AIDriver::AIDriver(uint32_t kartIndex) : index(kartIndex)
{
    controls.clear();
}

void AIDriver::activate()
{
    controls.clear();
}

void AIDriver::deactivate()
{
    controls.clear();
}

void AIDriver::update(const Kart* kart, float)
{
    if (!active || kart == nullptr) {
        controls.clear();
        return;
    }
    KartControls line;
    lineDriverControls(*kart, LineDriverTuning(), &line);
    controls.clear();
    controls.throttle = line.throttle;
    controls.brake = line.brake;
    controls.steer = line.steer;
    controls.fireForward = line.fireForwards != 0;
    controls.fireBackward = line.fireBackwards != 0;
    controls.use = line.use != 0;
    controls.drop = line.drop != 0;
}

} // namespace game
