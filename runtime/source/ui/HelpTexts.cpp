// A set's key is the djb2 hash of its entries' names, icons and texts, so the same layout read
// again finds its own set; entries keep their set's key for the removal.
#include "ui/HelpTexts.h"

#include <cstring>

namespace ui {

namespace {

// Keeps the help entries of several layouts in one flat array, each tied to its set by key. Adding
// a set already held only counts another holder, and its entries leave with the last one. What is
// shown is a flag on each entry, set by name and read back as rows in array order. A separate
// helper splits a "defaults" text into hint names.
constexpr uint32_t kDefaultsShown = 63; // characters of "defaults" that count

uint32_t hashText(uint32_t hash, const char* text, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes && text[i] != '\0'; ++i)
        hash = hash * 33u + uint8_t(text[i]);
    // The extra step marks where a text ends, so "ab", "c" and "a", "bc" give different keys.
    return hash * 33u;
}

uint32_t setKey(const HelpEntry* entries, uint32_t count)
{
    uint32_t hash = 5381;
    for (uint32_t i = 0; i < count; ++i) {
        hash = hashText(hash, entries[i].name, HelpEntry::kNameBytes);
        for (const char* icon : entries[i].icons)
            hash = hashText(hash, icon, HelpEntry::kNameBytes);
        hash = hashText(hash, entries[i].text, HelpEntry::kNameBytes);
    }
    return hash;
}

} // namespace

// The key is handed out even when the sets are full and false is returned; releasing it then finds
// no set and changes nothing.
bool HelpTexts::addSet(const HelpEntry* added, uint32_t addedCount, uint32_t* outSet)
{
    const uint32_t key = setKey(added, addedCount);
    *outSet = key;
    for (uint32_t s = 0; s < setCount; ++s) {
        if (sets[s].key == key) {
            ++sets[s].holders;
            return true;
        }
    }
    if (setCount == kMaxSets)
        return false;
    sets[setCount++] = {key, 1};
    for (uint32_t i = 0; i < addedCount && count < kMaxEntries; ++i) {
        entries[count] = added[i];
        entries[count].set = key;
        entries[count].shown = false;
        ++count;
    }
    return true;
}

void HelpTexts::releaseSet(uint32_t set)
{
    uint32_t s = 0;
    while (s < setCount && sets[s].key != set)
        ++s;
    // The bounds test comes first, so an unknown key never touches a holder count.
    if (s == setCount || --sets[s].holders > 0)
        return;
    // The last set fills the gap, so sets change order; the entries below close up and keep
    // theirs.
    sets[s] = sets[--setCount];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].set != set)
            entries[kept++] = entries[i];
    count = kept;
}

void HelpTexts::clearShown()
{
    for (uint32_t i = 0; i < count; ++i)
        entries[i].shown = false;
}

bool HelpTexts::setShown(const char* name, bool shown)
{
    for (uint32_t i = 0; i < count; ++i) {
        // With the same name in two sets, only the first entry in the array takes the flag.
        if (strncmp(entries[i].name, name, HelpEntry::kNameBytes) == 0) {
            entries[i].shown = shown;
            return true;
        }
    }
    return false;
}

void HelpTexts::setInputKind(int32_t kind)
{
    for (uint32_t i = 0; i < count; ++i)
        entries[i].inputKind = kind;
}

uint32_t HelpTexts::shownCount() const
{
    uint32_t shown = 0;
    for (uint32_t i = 0; i < count; ++i)
        shown += entries[i].shown ? 1u : 0u;
    return shown;
}

const HelpEntry* HelpTexts::shownAt(uint32_t row) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].shown && row-- == 0)
            return &entries[i];
    return nullptr;
}

void forEachDefaultHint(const char* defaults, void (*hint)(void* context, const char* name), void* context)
{
    if (defaults == nullptr)
        return;
    const uint32_t length = uint32_t(strnlen(defaults, kDefaultsShown));
    uint32_t start = 0;
    // "a||b" gives "a" and "b": the empty piece is skipped, and start ends at 5, past the length
    // of 4.
    while (start <= length) {
        uint32_t end = start;
        while (end < length && defaults[end] != '|')
            ++end;
        if (end > start) {
            char name[HelpEntry::kNameBytes] = {};
            // A longer name is cut, and the zeroed buffer keeps its end. The name lives only
            // during the hint call.
            const uint32_t bytes = end - start < HelpEntry::kNameBytes - 1 ? end - start : HelpEntry::kNameBytes - 1;
            memcpy(name, defaults + start, bytes);
            hint(context, name);
        }
        start = end + 1;
    }
}

} // namespace ui
