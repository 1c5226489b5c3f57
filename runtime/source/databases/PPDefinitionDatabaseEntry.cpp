// Post-processing definitions: 46 value handles in the fixed field order.
#include "databases/PPDefinitionDatabaseEntry.h"

#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseValueReads.h"

namespace game {

// Binds a post-processing record to an array of value handles, with a table of keys fixing which
// handle stands at which index. The constructor walks the table once, and fieldName and getValue
// use the same index, so a key and its handle stay paired. getDuration and getTrigger rely on the
// first two positions, so moving those keys would make them return other fields.
const qevo::QeObjectTypeInfo PPDefinitionDatabaseEntry::typeInfo("PPDefinitionDatabaseEntry", "PPDefinitionDatabaseEntry",
                                                                 &DatabaseEntry::typeInfo);

// The record's keys exactly as written, spaces and capitals included.
static const char* const s_fields[PPDefinitionDatabaseEntry::kFieldCount] = {
    "Duration",
    "Trigger it",
    "Tone mapping.Enabled",
    "Tone mapping.Luminance Start",
    "Tone mapping.Luminance End",
    "Tone mapping.Middle Grey Min",
    "Tone mapping.Middle Grey Max",
    "Tone mapping.Eye Adaption",
    "Tone mapping.Retina Recovery",
    "Tone mapping.Bloom Threshold",
    "Tone mapping.Narrow Bloom Scale",
    "Tone mapping.Broad Bloom Scale",
    "Vignette.Enabled",
    "Vignette.Colour",
    "Vignette.Start Fade timeline",
    "Vignette.End Fade timeline",
    "Vignette.Start Fade Max",
    "Vignette.Start Fade Min",
    "Vignette.End Fade Max",
    "Vignette.End Fade Min",
    "Vignette.Intensity timeline",
    "Warp.Enabled",
    "Warp.WarpIn Strength",
    "Warp.WarpOut Strength",
    "Warp.Warp timeline",
    "Warp.Start Fade",
    "Warp.End Fade",
    "Ripple.Enabled",
    "Ripple.Start Fade",
    "Ripple.End Fade",
    "Ripple.Frequency",
    "Ripple.Speed",
    "Ripple.Distortion",
    "Ripple.Intensity",
    "Ripple.Brightness",
    "RadialBlur.Enabled",
    "RadialBlur.Blur step timeline",
    "RadialBlur.Blur step Max",
    "RadialBlur.Blur stepMin",
    "RadialBlur.Blur Start Fade timeline",
    "RadialBlur.Blur End Fade timeline",
    "RadialBlur.Blur Start Fade Max",
    "RadialBlur.Blur Start Fade Min",
    "RadialBlur.Blur End Fade Max",
    "RadialBlur.Blur End Fade Min",
    "RadialBlur.Blur Intensity timeline",
};

const char* PPDefinitionDatabaseEntry::fieldName(uint32_t field)
{
    // Index 12 gives "Vignette.Enabled" and 45 the last key; 46 gives null, as the table ends
    // before it.
    return field < kFieldCount ? s_fields[field] : nullptr;
}

const qevo::QeObjectTypeInfo* PPDefinitionDatabaseEntry::getType() const
{
    return &typeInfo;
}

PPDefinitionDatabaseEntry::PPDefinitionDatabaseEntry(qevo::QeIAllocPool& pool, const GameValueCollection& record)
    : DatabaseEntry(pool, record)
{
    // The table must hold kFieldCount keys: a shorter list would still compile and leave null keys
    // at its end, which would reach the lookup. Each slot gets a non-null handle, even when the
    // record lacks the key.
    for (uint32_t i = 0; i < kFieldCount; ++i)
        values[i] = databaseValue(record, s_fields[i]);
}

} // namespace game
