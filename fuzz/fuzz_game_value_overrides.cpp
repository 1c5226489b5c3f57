// Tuning overrides from an untrusted command line over untrusted values: the first two bytes give
// the length of a game-value file read as the store, the rest is the override list. Every entry
// is written or refused, never more written than the list holds, and each is read back.
#include "QeFuzzHeap.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValueOverrides.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace game;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 16))
        return 0;
    const size_t fileBytes = std::min(size - 2, size_t(data[0] | (data[1] << 8)));
    const std::string list(reinterpret_cast<const char*>(data + 2 + fileBytes), size - 2 - fileBytes);
    qefuzz::FuzzHeap<16u << 20> heap;
    {
        GameValueDatabase db;
        if (db.initialise(&heap, nullptr) != qevo::QE_OK)
            return 0;
        db.readFile(data + 2, uint32_t(fileBytes));
        db.setReady();
        uint32_t entries = list.empty() ? 0 : 1;
        for (char c : list)
            entries += c == ';' ? 1 : 0;
        if (applyGameValueOverrides(db, list.c_str()) > entries)
            std::abort();
        const char* cursor = list.c_str();
        while (*cursor != '\0') {
            GameValueOverride entry;
            if (readGameValueOverride(cursor, &entry, &cursor) && db.contains(entry.name)) {
                GameValue* value = db.find(entry.name);
                (void)value->asFloat();
            }
        }
        db.shutdown();
    }
    return 0;
}
