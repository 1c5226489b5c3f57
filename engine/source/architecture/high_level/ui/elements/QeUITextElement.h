// The text element ("eText"): the only visual element that shows text. It keeps its text as
// UTF-16, a shared text style with an optional override block of its own, a box the text is laid
// out in, and the layout's products. Each frame it asks the control it is bound to for the text
// to show, lays it out again when it changed, and submits the glyph batches. Update thread.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"

#include <cstdint>

namespace qevo {

class QeUIFont;
class QeUIFontManager;
class QeUITextBatches;
class QeUITextLayout;
struct QeUITextStyle;
struct QeUITextStyleOverride;

class QeUITextElement final : public QeUIElementBase {
public:
    static const QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qeUIHashName("eText");
    static constexpr uint32_t kDebugTextCapacity = 256;

    explicit QeUITextElement(QeUIOwner* owner);
    ~QeUITextElement() override;
    const QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    bool isText() const override { return true; }
    void destroy() override;

    // The base properties (5 when they fail), then the text's: style, box, override slots,
    // preview size; a right- or centre-aligned element moves left by its box (or half of it).
    QEerrno readProperties(QeUILayoutElementReader& reader, QeUIOwner& owner) override;
    void update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth, uint32_t context,
                QeUIWalkContext& walk) override;
    void prepare() override;
    bool computeHierarchyBounds(const QeMatrix4& parent, QeUIBox& box, bool force) override;
    void releaseContent() override;
    void onHidden() override;

    // UTF-8 text of a buffer of `capacity` bytes. The same text again does nothing (but lays a
    // ticker out again); a new one replaces the layout and is laid out when the style's font is
    // loaded. Invalid sequences become '?'.
    void setText(const char* text, uint32_t capacity);
    void clearLayout();
    // The new width applies at the next layout; an aligned element keeps its anchor.
    void setBoxWidth(float width);
    // Never null: the font manager's style, a built-in one, "default", else "testdefault".
    const QeUITextStyle* resolveStyle(const char* name) const;
    const QeUIFont* resolveFont(const char* name) const; // null when not loaded
    // Lays the text out now; false without text or font.
    bool layout();
    void startTicker(float speed);
    void stopTicker();

    const char16_t* getText() const { return text; }
    uint32_t getTextHash() const { return textHash; }
    uint8_t getTextFlags() const { return textFlags; }
    void setTextFlags(uint8_t value) { textFlags = value; }
    const QeUITextStyle* getStyle() const { return style; }
    void setStyle(const QeUITextStyle* value) { style = value; }
    const QeUITextStyleOverride* getOverride() const { return override; }
    // The override block, made on first use (null when out of memory).
    QeUITextStyleOverride* editOverride();
    float getBoxWidth() const { return boxWidth; }
    float getBoxHeight() const { return boxHeight; }
    void setBoxHeight(float value) { boxHeight = value; }
    float getScrollOffset() const { return scrollOffset; }
    const QeUITextLayout* getLayout() const { return products; }
    const QeUITextBatches* getBatches() const { return batches; }
    const QeVector4& getBoundingSphere() const { return boundingSphere; }
    const QeVector4& getTextExtentsMin() const { return textExtentsMin; }
    const QeVector4& getTextExtentsMax() const { return textExtentsMax; }
    float getEdgeFadeRange() const { return edgeFadeRange; }
    bool hasEdgeFade() const { return edgeFadeSet != 0; }

private:
    QeUIFontManager* fontManager() const;
    void anchor(float widthChange);
    void storeExtents(const QeVector4& min, const QeVector4& max);
    void emitGlyphs(const QeMatrix4& world, float alpha);
    void submitGlyphs(QeUIWalkContext& walk);
    void freeBatches();
    void releaseText();
    void dropLayoutOfChangedFonts();
    // The bound control's text into `displayed`; false when nothing is to be drawn.
    bool refreshDisplayedText();
    // The draw's answer of refreshDisplayedText, taken from this frame's prepare when it asked.
    bool takeDisplayedText();
    // The lazy layout, then the text to draw; false when there are no glyphs to draw.
    bool readyToDraw();
    void placeText(const QeUIPlacement& placed, QeMatrix4* world, float* alpha) const;

    enum PreparedText : uint8_t { kNotPrepared, kPreparedNone, kPreparedShown };

    char16_t* text = nullptr; // owned, NUL-terminated
    uint32_t textHash = 0;    // djb2 of the UTF-8 text last set
    uint8_t textFlags;        // QeUITextFlag bits
    float boxWidth = 0, boxHeight = 0;
    float scrollSpeed = 0, scrollOffset = 0;
    float preview[3] = {0, 0, 0};
    QeVector4 textExtentsMin{0, 0, 0, 0}, textExtentsMax{0, 0, 0, 0};
    const QeUITextStyle* style = nullptr;       // not owned
    QeUITextStyleOverride* override = nullptr;  // owned
    QeUITextLayout* products = nullptr;         // owned, made with the first layout
    uint32_t fontGeneration = 0;                // the font manager's, at the last layout
    float edgeFadeRange = 0;
    uint8_t edgeFadeSet = 0;
    QeUITextBatches* batches = nullptr;         // owned, made with the first emission
    bool spheresStale = true;                   // the batches' instances changed since boundingSphere
    QeUIString displayed;
    uint32_t displayedHash = 0;  // djb2 of `displayed` after the last ask, when displayedKnown
    bool displayedKnown = false;
    uint8_t preparedText = kNotPrepared; // what this frame's prepare had of the control
    QeVector4 boundingSphere{0, 0, 0, 0};
};

} // namespace qevo
