// The karts' attachment helpers: one per racing kart, over the engine's attachment system and the
// point set of the kart object's "Attachment" component. A set without points is given the
// kart's effect points from the game values ("kart_attach_points" / "point": a name and an
// offset from the kart body). A helper is made again when its slot is asked for another kart
// object. Update thread only.
#pragma once
#include "animation/AttachmentHelper.h"

#include <cstdint>

namespace qevo {
class QeAttachmentSystem;
} // namespace qevo

namespace game {

class Kart;

class KartAttachmentHelpers {
public:
    static constexpr uint32_t kSlots = 12;
    static constexpr const char* kCollection = "kart_attach_points";
    static constexpr const char* kRecordType = "point";

    KartAttachmentHelpers() = default;
    ~KartAttachmentHelpers();
    KartAttachmentHelpers(const KartAttachmentHelpers&) = delete;
    KartAttachmentHelpers& operator=(const KartAttachmentHelpers&) = delete;

    // The helper of the kart in player slot `slot`; null without a system, a kart object with an
    // "Attachment" component, or for a slot from 12 on.
    AttachmentHelper* helperFor(Kart& kart, uint32_t slot, qevo::QeAttachmentSystem* system);
    // The points the game values name, added to `component`'s set when it has none; the count added.
    static uint32_t addEffectPoints(qevo::QeWorldObjectComponent& kartObject);

private:
    void clearSlot(uint32_t slot);

    alignas(AttachmentHelper) uint8_t storage[kSlots][sizeof(AttachmentHelper)] = {};
    AttachmentHelper* helpers[kSlots] = {};
    const qevo::QeWorldObjectComponent* owners[kSlots] = {};
};

} // namespace game
