// The render-thread UI font: effect records by name and the glyph instance layout.
#include "architecture/high_level/ui/QeUIRenderFont.h"

#include <atomic>
#include <cstring>

namespace qevo {

// The font builder sends the layout as size, model, rotation, tint, outline, inside, low light,
// high light, drop shadow, drop offset, boldness, outline boldness, softness, outline softness,
// fade, static control: the outline and inside colours come in the other order than kept here.
static constexpr QeUIFontParam kLayoutOrder[QeUIRenderFontObject::kLayoutWords - 1] = {
    kQeUIFontModel,     kQeUIFontModelRotation, kQeUIFontTint,          kQeUIFontOutline,
    kQeUIFontInside,    kQeUIFontLowLight,      kQeUIFontHighLight,     kQeUIFontDropShadow,
    kQeUIFontDropOffset, kQeUIFontBoldness,     kQeUIFontOutlineBoldness, kQeUIFontSoftness,
    kQeUIFontOutlineSoftness, kQeUIFontStringFadeX, kQeUIFontStaticControl};

// One counter serves all font objects, which is what keeps two of them from sharing a number. It
// starts at 1. Relaxed order is enough, as only uniqueness matters and no other data is published
// through it.
static uint64_t nextGeneration()
{
    static std::atomic<uint64_t> generations{0};
    return generations.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Wraps modulo 2^32. For "A" it gives 5381 * 33 + 65 = 177638, which modulo 256 starts the probe
// at slot 230.
static uint32_t hashEffectName(const char* name)
{
    uint32_t hash = 5381;
    for (uint32_t i = 0; i < QeUIRenderFontEffect::kNameBytes && name[i] != 0; ++i)
        hash = hash * 33 + uint8_t(name[i]);
    return hash;
}

static bool sameName(const char* a, const char* b)
{
    return strncmp(a, b, QeUIRenderFontEffect::kNameBytes) == 0;
}

// The trailing () zeroes the table; an empty first name byte is what marks a slot as free.
QeUIRenderFontObject::QeUIRenderFontObject()
    : effects(new QeUIRenderFontEffect[kMaxEffects]()), generation(nextGeneration())
{
    for (int32_t& offset : offsets)
        offset = -1;
}

QeUIRenderFontObject::~QeUIRenderFontObject()
{
    delete[] effects;
}

// Word 0 is the instance size, the rest are offsets reordered through kLayoutOrder: word 4 lands
// in the outline entry, word 5 in the inside entry. With size 64, offset 48 is kept and 49 becomes
// -1. A size of zero or less stores 0, which rejects every offset and leaves isReady false.
void QeUIRenderFontObject::setLayout(const int32_t* words)
{
    instanceSize = words[0] > 0 ? uint32_t(words[0]) : 0u;
    for (uint32_t i = 0; i + 1 < kLayoutWords; ++i) {
        const int32_t offset = words[i + 1];
        // An offset must leave room for its widest value (a matrix) inside the instance size.
        offsets[kLayoutOrder[i]] = offset >= 0 && uint32_t(offset) + 16 <= instanceSize ? offset : -1;
    }
}

QEerrno QeUIRenderFontObject::handleCommand(uint32_t code, const void* payload, uint32_t bytes)
{
    const QEerrno err = takeCommand(code, payload, bytes);
    // Renewed only on success, so a refused command does not invalidate what was drawn from the
    // font.
    if (err == QE_OK)
        generation = nextGeneration();
    return err;
}

QEerrno QeUIRenderFontObject::takeCommand(uint32_t code, const void* payload, uint32_t bytes)
{
    if (payload == nullptr)
        return QE_EINVAL;
    switch (code) {
    case kQeUIFontCommandEffect: {
        if (bytes < sizeof(QeUIRenderFontEffect))
            return QE_EINVAL;
        QeUIRenderFontEffect effect;
        memcpy(&effect, payload, sizeof effect);
        // Forces a terminator, so a stored name has at most 15 bytes.
        effect.name[QeUIRenderFontEffect::kNameBytes - 1] = 0;
        if (effect.name[0] == 0)
            return QE_EINVAL;
        uint32_t slot = hashEffectName(effect.name) % kMaxEffects;
        for (uint32_t probe = 0; probe < kMaxEffects; ++probe, slot = (slot + 1) % kMaxEffects) {
            // Linear probing: the first free slot or the same name ends the search. The count
            // grows only for a free slot, and a full table still accepts a replacement.
            if (effects[slot].name[0] == 0 || sameName(effects[slot].name, effect.name)) {
                if (effects[slot].name[0] == 0)
                    ++effectCount;
                effects[slot] = effect;
                return QE_OK;
            }
        }
        return QE_ENOSPC;
    }
    case kQeUIFontCommandMetrics:
        if (bytes < sizeof(void*))
            return QE_EINVAL;
        // The payload holds the pointer itself; the metrics it points to are not copied.
        memcpy(&glyphMetrics, payload, sizeof glyphMetrics);
        return QE_OK;
    case kQeUIFontCommandLayout: {
        if (bytes < kLayoutWords * sizeof(int32_t))
            return QE_EINVAL;
        int32_t words[kLayoutWords];
        memcpy(words, payload, sizeof words);
        setLayout(words);
        return QE_OK;
    }
    default:
        return QE_EINVAL;
    }
}

const QeUIRenderFontEffect* QeUIRenderFontObject::findEffect(const char* name) const
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    uint32_t slot = hashEffectName(name) % kMaxEffects;
    for (uint32_t probe = 0; probe < kMaxEffects; ++probe, slot = (slot + 1) % kMaxEffects) {
        // Effects are never removed, so a free slot proves the name was not stored further along.
        if (effects[slot].name[0] == 0)
            return nullptr;
        if (sameName(effects[slot].name, name))
            return &effects[slot];
    }
    return nullptr;
}

} // namespace qevo
