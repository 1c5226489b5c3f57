// Debug texts of sound descriptions and records, built in ten rotating 256-byte buffers: a text
// stays readable until ten more have been built, after which its buffer is reused (a caller
// holding eleven at once sees the oldest overwritten). Update thread only.
#pragma once
#include <cstdint>

namespace qevo {

// "[label ID:0x%08x Name:"name"]", the name from the string table or "<unknown/description>".
const char* qeSoundIdText(const char* label, uint32_t id);
// "[label GUID:0x%016x AssetName:"asset" Name:"name"]"; assetName null reads "unknown", a guid
// without a name "<unknown/asset>".
const char* qeSoundGuidText(const char* label, uint64_t guid, const char* assetName);

} // namespace qevo
