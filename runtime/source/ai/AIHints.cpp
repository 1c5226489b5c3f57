// Reading a volume's "ai_hint" properties.
#include "ai/AIHints.h"

#include "track_data/TrackSpaceProperty.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>

namespace game {

namespace {

// Turns the ai_hint properties of a track volume into one table of values and set flags. Gathering
// clears the table, then passes the group's properties and after them the volume's own through
// apply, so a later write replaces an earlier one.
bool isBoolHint(uint32_t hint)
{
    switch (hint) {
    case AIHintSet::kStartLightBoost: case AIHintSet::kDontUseBoost: case AIHintSet::kUseBoost:
    case AIHintSet::kDontUsePickup: case AIHintSet::kDontOvertake: case AIHintSet::kDontCollect:
    case AIHintSet::kTakeUniqueLine: case AIHintSet::kMoversAreAttractors: case AIHintSet::kShortcutNeedActivation:
    case AIHintSet::kSectorMissingShortcut:
        return true;
    default:
        return false;
    }
}

} // namespace

void AIHintSet::clear()
{
    for (uint32_t i = 0; i < kHintCount; ++i) {
        value[i] = 0.0f;
        set[i] = false;
    }
}

void AIHintSet::apply(const TrackSpaceProperty& property)
{
    if (property.kind != kPropertyAiHint)
        return;
    const AiHintProperty& hint = static_cast<const AiHintProperty&>(property);
    // The index is tested at both ends before the cast, because it addresses value and set
    // directly.
    if (hint.hint < 0 || hint.hint >= int32_t(kHintCount))
        return;
    const uint32_t i = uint32_t(hint.hint);
    float v = hint.value;
    // These two are kept as whole numbers: 2.9 becomes 2.
    if (i == kMinDamage || i == kMaxRacingLineBoost)
        v = std::trunc(v);
    else if (isBoolHint(i))
        v = v != 0.0f ? 1.0f : 0.0f;
    value[i] = v;
    set[i] = true;
}

void AIHintSet::gather(const TrackVolume* volume)
{
    // Without this, hints of the last volume gathered would stay set in one that does not name
    // them.
    clear();
    if (volume == nullptr)
        return;
    if (volume->list != nullptr) {
        for (const TrackSpaceProperty* property : volume->list->properties) {
            if (property != nullptr)
                apply(*property);
        }
    }
    for (const TrackSpaceProperty* property : volume->properties) {
        if (property != nullptr)
            apply(*property);
    }
}

} // namespace game
