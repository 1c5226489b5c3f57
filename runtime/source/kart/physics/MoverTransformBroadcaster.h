// The transform broadcaster of things that carry others (movers, lily pads, the kart itself):
// its current world matrix and at most 16 parent-transform listeners, told the old and new
// matrix at every move. Components that carry karts answer queryInterface for its record with
// their broadcaster; a kart standing on one registers itself while it stands there. Update thread.
#pragma once
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {
class QeGameComponent;
class QeObjectTypeInfo;
} // namespace qevo

namespace game {

class IParentTransformListener;

class MoverTransformBroadcaster {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // interface record "MoverTransBroad"
    static constexpr uint32_t kSlots = 16;

    MoverTransformBroadcaster(); // identity, every slot empty

    // The first empty slot; a full table ignores the add.
    void addListener(IParentTransformListener* listener);
    // Later slots move down one place; nothing when absent.
    void removeListener(IParentTransformListener* listener);
    // Each listener in slot order gets (stored, m); then m is stored.
    void notify(const qevo::QeMatrix4& m);
    void store(const qevo::QeMatrix4& m) { matrix = m; } // without telling the listeners
    uint32_t countListeners() const;
    IParentTransformListener* getListener(uint32_t slot) const { return slot < kSlots ? listeners[slot] : nullptr; }
    const qevo::QeMatrix4& getMatrix() const { return matrix; }

    // The broadcaster of the first direct child of the object's root that answers the record;
    // null when none (or for a null object).
    static MoverTransformBroadcaster* findOnObject(qevo::QeGameComponent* object);

private:
    qevo::QeMatrix4 matrix;
    IParentTransformListener* listeners[kSlots];
};

} // namespace game
