// The hats' tuning values ("hats."), kept by the pickup race system and read by every hat.
#pragma once

namespace game {

// The "hats." values, read by the pickup race system when the values change.
struct HatValues {
    float transitionTime = 0.0f;                 // s of the flight onto a kart
    float attachedScale = 1.0f, groundScale = 1.0f;
    float offset[3] = {};                        // seat on the kart, in the kart's axes
    float bottleOffset[3] = {};                  // the seat while a bottle rocket carries the kart
    float dropTime = 0.0f, dropHeight = 0.0f;    // the throw-off arc
    float dropMinDistance = 0.0f, dropMaxDistance = 0.0f;
    float dropAngleFromForwards = 0.0f;          // degrees either side of the kart's forward axis
    float groundOffset = 0.0f;                   // height of a hat above the ground
    float minDroppedTime = 0.0f;                 // least s a thrown hat stays on the ground
    float particleEffectOffsetY = 0.0f;
    float ejectVelocity = 0.0f, fallenRespawnTime = 0.0f, minRepickupTime = 0.0f;
    float defaultRespawnTime = 0.0f, defaultAttachedTime = 0.0f;
    float takeRadius = 0.0f;                     // m between a kart's centre and the hat that takes it

    static HatValues read();
};

} // namespace game
