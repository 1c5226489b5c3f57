// The render-thread side of a UI font: the effect records its glyphs draw with, its glyph
// metrics and the layout of a glyph's instance constants. Filled by the font's commands as the
// renderer executes them; the glyph emission reads it without a lock and draws nothing from a
// font whose layout or metrics have not arrived.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

struct QeUIDrawInfo;
struct QeUIMaterialBlock;

enum QeUIRenderFontCommand : uint32_t {
    kQeUIFontCommandEffect = 69,  // payload: one QeUIRenderFontEffect
    kQeUIFontCommandMetrics = 70, // payload: the glyph metrics pointer
    kQeUIFontCommandLayout = 71,  // payload: 16 x int32 in the font builder's order
};

// A glyph's instance parameters, in the order the object keeps them.
enum QeUIFontParam : uint8_t {
    kQeUIFontModel,
    kQeUIFontModelRotation,
    kQeUIFontTint,
    kQeUIFontInside,
    kQeUIFontOutline,
    kQeUIFontLowLight,
    kQeUIFontHighLight,
    kQeUIFontDropShadow,
    kQeUIFontDropOffset,
    kQeUIFontBoldness,
    kQeUIFontOutlineBoldness,
    kQeUIFontSoftness,
    kQeUIFontOutlineSoftness,
    kQeUIFontStringFadeX,
    kQeUIFontStaticControl,
    kQeUIFontParamCount
};

struct QeUIRenderFontEffect {
    static constexpr uint32_t kNameBytes = 16;
    char name[kNameBytes];        // a glyph effect's name is its character in UTF-8
    uint64_t identifier;
    uint32_t constantSize;
    const QeUIDrawInfo* drawInfo; // sphere and material blocks of the effect
};

class QeUIRenderFontObject {
public:
    static constexpr uint32_t kMaxEffects = 256;
    static constexpr uint32_t kLayoutWords = 16;

    QeUIRenderFontObject();
    ~QeUIRenderFontObject();
    QeUIRenderFontObject(const QeUIRenderFontObject&) = delete;
    QeUIRenderFontObject& operator=(const QeUIRenderFontObject&) = delete;

    // 22 for an unknown code, a short payload or an effect without a name; 28 when the effect
    // table is full. A second effect of a taken name replaces the first.
    QEerrno handleCommand(uint32_t code, const void* payload, uint32_t bytes);

    const QeUIRenderFontEffect* findEffect(const char* name) const; // null when absent
    uint32_t getEffectCount() const { return effectCount; }
    const void* getGlyphMetrics() const { return glyphMetrics; }
    uint32_t getInstanceSize() const { return instanceSize; }
    int32_t getOffset(QeUIFontParam param) const { return offsets[param]; }
    // Both the layout and the metrics have arrived.
    bool isReady() const { return instanceSize != 0 && glyphMetrics != nullptr; }
    // Changes with every command taken, and no two objects share one: what was drawn from the
    // font may be kept while it stays the same.
    uint64_t getGeneration() const { return generation; }

private:
    void setLayout(const int32_t* words);
    QEerrno takeCommand(uint32_t code, const void* payload, uint32_t bytes);

    QeUIRenderFontEffect* effects; // kMaxEffects, open addressing on the name's djb2 hash
    uint32_t effectCount = 0;
    const void* glyphMetrics = nullptr;
    uint32_t instanceSize = 0;
    int32_t offsets[kQeUIFontParamCount];
    uint64_t generation;
};

} // namespace qevo
