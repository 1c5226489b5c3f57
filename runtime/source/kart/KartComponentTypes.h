// The kart subsystem's component types beside the Kart itself, each in its least form so far:
// its type record, what the kart module reads of it, and null-safe defaults for the rest. Each
// grows into its full component with its own issue.
#pragma once
#include "engine/systems/world/QeGameComponent.h"
#include "kart/KartGestures.h"

#include <cstdint>

namespace game {

// The two bytes of an animation network the visibility pre-pass writes.
struct KartNetworkDetail {
    uint8_t visible = 1;
    uint8_t lowDetail = 0;
};

// Base of the kart's and the driver's network animation components.
class KartMorphemeComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartMorpComp", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    virtual void update(float dt);
    virtual void postUpdate(float dt);
};

// The kart and driver animation component.
class KartSkinningTest : public KartMorphemeComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSkinTest", parent "KartMorpComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    KartNetworkDetail kartNetwork;
    KartNetworkDetail driverNetwork;

    // The kart's frame calls (KartGestures.cpp).
    static constexpr uint32_t kShownFlags = 0x50;
    // Queues a driver gesture; false when refused.
    bool requestReaction(uint32_t kind, uint32_t side, float delay, float timeout, bool exclusive);
    void updateReactions(float dt); // plays the pending gesture, counts the cooldowns down
    bool isDriverReady() const;     // the driver network is in its undamaged state machine
    void playGesture(uint32_t kind, uint32_t side);
    bool isBubbleRequestActive() const;
    void requestBubbleExit();
    void applyDamageState(uint32_t state);
    KartGestures gestures;
    uint32_t flags = 0;
};

class KartDriverComponent : public KartMorphemeComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartDriver", parent "KartMorpComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;

    uint8_t active = 0; // set while linked to a kart
};

class KartAnimTTest : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartAnimTTest", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

class KartDriverEvents : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartDriverEvents", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

class KartSplinejumpTriggerComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SplineJmpTrigr", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
};

} // namespace game
