// The component factories of "Anim" and "MultiAnim": static records that the animation module
// fills with its context (player list, module) and adds to the game-object builder's list. A
// component is made from the factory's pool with that context and handed back to the same pool.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"

#include <cstdint>

namespace qevo {

class QeAnimModule;
class QeAnimPlayerList;

class QeAnimComponentFactory final : public QeComponentFactory {
public:
    typedef QeGameComponent* (*Construct)(void* place, QeIAllocPool& pool, QeAnimPlayerList* players,
                                           QeAnimModule* module);
    QeAnimComponentFactory(const char* typeShortName, uint32_t size, uint32_t alignment, Construct construct);
    QeGameComponent* create() override;  // null when the pool is exhausted
    QEerrno destroy(QeGameComponent* component) override;

    QeAnimPlayerList* players = nullptr; // the context, set by the animation module
    QeAnimModule* module = nullptr;

private:
    uint32_t size;
    uint32_t alignment;
    Construct construct;
};

QeAnimComponentFactory& qeAnimComponentFactory();      // "Anim"
QeAnimComponentFactory& qeMultiAnimComponentFactory(); // "MultiAnim"

} // namespace qevo
