// A post-processing definition of the content store (collection "postprocess_definitions",
// record type "Definition"): a duration and the settings of five effect stages, kept as value
// handles so a live edit is seen the next time the effect plays. Found by name: the power-up
// kinds, "Boost_Low", "Boost_Medium", "Boost_High".
#pragma once
#include "databases/DatabaseEntry.h"

#include <cstdint>

namespace game {

struct GameValue;

class PPDefinitionDatabaseEntry : public DatabaseEntry {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PPDefinitionDatabaseEntry", parent DatabaseEntry
    const qevo::QeObjectTypeInfo* getType() const override;

    static constexpr uint32_t kFieldCount = 46;
    // The record field of handle `field` ("Duration", "Trigger it", "Tone mapping.Enabled" ...);
    // null past the last.
    static const char* fieldName(uint32_t field);

    PPDefinitionDatabaseEntry(qevo::QeIAllocPool& allocator, const GameValueCollection& record);

    GameValue* getValue(uint32_t field) const { return field < kFieldCount ? values[field] : nullptr; }
    GameValue* getDuration() const { return values[0]; }
    GameValue* getTrigger() const { return values[1]; } // "Trigger it": a switch for tools

private:
    GameValue* values[kFieldCount]; // empty handles for absent fields
};

} // namespace game
