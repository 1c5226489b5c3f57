// The HUD element base and the binding of element records to bound-data names.
#include "osd/OsdElement.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "game_event_structure/Player.h"

#include <cstdio>

namespace game {

using namespace qevo;

namespace {
// The name buffer of a bound block; the registry keeps at most its first 47 characters.
constexpr uint32_t kBoundNameBytes = 1024;
} // namespace

// Binding and unbinding both build their name here, so a block is found again only with the same
// name and quadrant: "Lap" with 1 gives "Lap[1]", with any negative quadrant "Lap".
void osdFormatBoundName(char* out, uint32_t capacity, const char* name, int32_t quadrant)
{
    // With no room even for the terminator, `out` is left untouched.
    if (capacity == 0)
        return;
    if (quadrant < 0)
        std::snprintf(out, capacity, "%s", name != nullptr ? name : "");
    else
        std::snprintf(out, capacity, "%s[%u]", name != nullptr ? name : "", uint32_t(quadrant));
}

QEerrno osdBindElement(const char* name, void* data, uint32_t size, int32_t quadrant)
{
    if (data == nullptr || name == nullptr)
        return qeSetErrno(QE_EINVAL);
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    if (!registry.isInitialised())
        return QE_EDOOFUS;
    char bound[kBoundNameBytes];
    osdFormatBoundName(bound, sizeof(bound), name, quadrant);
    return registry.add(bound, data, size);
}

QEerrno osdUnbindElement(const char* name, int32_t quadrant)
{
    QeUIBoundDataRegistry& registry = qeUIBoundDataRegistry();
    if (name == nullptr || !registry.isInitialised())
        return QE_EINVAL;
    char bound[kBoundNameBytes];
    osdFormatBoundName(bound, sizeof(bound), name, quadrant);
    return registry.remove(bound);
}

OsdElement::OsdElement(const char* elementName, void* elementRecord, uint32_t size)
    : name(elementName), record(elementRecord), recordSize(size)
{
}

OsdElement::~OsdElement()
{
    // Covers an element destroyed between enter and exit; after exit the flag is false and nothing
    // is withdrawn twice.
    if (published)
        osdUnbindElement(name, localPlayer);
}

// The local player is part of the bound name, so call this and detach only outside enter and exit;
// otherwise the withdrawal would look for another name.
void OsdElement::attach(int32_t quadrant, Player* newPlayer)
{
    localPlayer = quadrant;
    player = newPlayer;
    raceData = newPlayer != nullptr ? newPlayer->raceData : nullptr;
    // Last, so that an override already sees the new player and race data.
    resetState();
}

void OsdElement::detach()
{
    localPlayer = -1;
    player = nullptr;
    raceData = nullptr;
}

void OsdElement::enter(const OsdRaceSetup& raceSetup)
{
    setup = raceSetup;
    // Set only when the registry took the record, so exit never withdraws a block this element
    // failed to add.
    if (name != nullptr && record != nullptr)
        published = osdBindElement(name, record, recordSize, localPlayer) == QE_OK;
}

void OsdElement::exit()
{
    if (published)
        osdUnbindElement(name, localPlayer);
    published = false;
    setup = OsdRaceSetup{};
}

// Starting and stopping each last one call, whatever `run` says: from 0, `run` true, false, false,
// false gives 1, 2, 3, 0.
void osdStepPhase(uint32_t& phase, bool run)
{
    switch (phase) {
    case 0:
        phase = run ? 1 : 0;
        break;
    case 1:
        phase = 2;
        break;
    case 2:
        phase = run ? 2 : 3;
        break;
    default:
        phase = 0;
        break;
    }
}

} // namespace game
