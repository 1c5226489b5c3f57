// Rotating buffers of the sound debug texts.
#include "architecture/high_level/sound/documents/QeSoundDebugText.h"

#include "architecture/high_level/sound/documents/QeSoundStringTable.h"

#include <cinttypes>
#include <cstdio>

namespace qevo {

// Formats an id or a guid, with the name the string table gives it, into static storage that
// callers never free. Both public functions look the name up first, put a placeholder where there
// is no table or no name, and then write into the slot takeBuffer hands out. The slots and s_next
// are shared without a lock.
static const uint32_t kBufferCount = 10;
static const uint32_t kBufferBytes = 256;
static char s_buffers[kBufferCount][kBufferBytes];
static uint32_t s_next = 0;

static char* takeBuffer()
{
    char* buffer = s_buffers[s_next];
    // Wraps after the last slot: with s_next at 9, (9 + 1) % 10 gives 0.
    s_next = (s_next + 1) % kBufferCount;
    return buffer;
}

const char* qeSoundIdText(const char* label, uint32_t id)
{
    const QeSoundStringTable* table = qeSoundGetStringTable();
    const char* name = table != nullptr ? table->idName(id) : nullptr;
    char* text = takeBuffer();
    snprintf(text, kBufferBytes, "[%s ID:0x%08x Name:\"%s\"]", label, id,
             name != nullptr ? name : "<unknown/description>");
    return text;
}

const char* qeSoundGuidText(const char* label, uint64_t guid, const char* assetName)
{
    const QeSoundStringTable* table = qeSoundGetStringTable();
    const char* name = table != nullptr ? table->guidName(guid) : nullptr;
    // Room for 0x, 16 digits and the terminator, 19 bytes in all.
    char guidText[24];
    snprintf(guidText, sizeof(guidText), "0x%016" PRIx64, guid);
    char* text = takeBuffer();
    snprintf(text, kBufferBytes, "[%s GUID:%s AssetName:\"%s\" Name:\"%s\"]", label, guidText,
             assetName != nullptr ? assetName : "unknown", name != nullptr ? name : "<unknown/asset>");
    return text;
}

} // namespace qevo
