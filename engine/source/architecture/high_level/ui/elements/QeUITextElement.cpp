// The text element keeps only what layout and drawing need between frames: the text, its
// hash (so an unchanged text costs nothing), the style and override, and the products.
#include "architecture/high_level/ui/elements/QeUITextElement.h"

#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUILayoutElementReader.h"
#include "architecture/high_level/ui/elements/QeUIParamMap.h"
#include "architecture/high_level/ui/elements/QeUIWalk.h"
#include "architecture/high_level/ui/layout/QeUIOverride.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextBatches.h"
#include "architecture/high_level/ui/text/QeUITextLayout.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/text/QeUtf8.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace qevo {

// Turns a UTF-8 string into laid-out glyphs and submits them for drawing. setText converts the
// string and calls layout, which fills products and the text's extents; on a walk, readyToDraw
// renews a layout whose fonts changed and fetches the bound control's text, then emitGlyphs builds
// batches from products and submitGlyphs hands them to the render plugin. Hashes decide whether a
// text is new, and the laid-out bit in textFlags tells whether products may be drawn. prepare may
// ask the control ahead of the draw, leaving its answer in preparedText for one use.
const QeObjectTypeInfo QeUITextElement::typeInfo("UITextElement", "QeUITextElement", &QeUIElementBase::typeInfo);

namespace {

namespace key {
constexpr QeStringId document{"document"};
constexpr QeStringId style{"style"};
constexpr QeStringId boxWidth{"boxWidth"};
constexpr QeStringId boxHeight{"boxHeight"};
constexpr QeStringId textScale{"textscale"};
constexpr QeStringId height{"height"};
constexpr QeStringId depth{"depth"};
constexpr QeStringId tracking{"tracking"};
constexpr QeStringId leading{"leading"};
constexpr QeStringId lineIndent{"line_indent"};
constexpr QeStringId inheritLineHeight{"inheritlh"};
constexpr QeStringId textCase{"case"};
constexpr QeStringId halign{"halign"};
constexpr QeStringId valign{"valign"};
constexpr QeStringId wrapping{"wrapping"};
constexpr QeStringId verbatim{"verbatimwhitespace"};
constexpr QeStringId fontColour{"fontcolour"};
constexpr QeStringId outerColour{"fontOuterColour"};
constexpr QeStringId debugText{"debugText"};
constexpr QeStringId previewWidth{"previewWidth"};
constexpr QeStringId previewHeight{"previewHeight"};
constexpr QeStringId previewDepth{"previewDepth"};
constexpr QeStringId edgeFade{"eTextFade.edgeFadeRangePercentage"};
} // namespace key

// Both limits are compared with squared distances: corners may drift by about 0.0032 units for a
// document and 0.00032 for other texts.
constexpr float kDocumentExtentsMoved = 1e-5f;
constexpr float kTextExtentsMoved = 1e-7f;
constexpr uint32_t kSortGroups = 128;

uint32_t djb2(const char* text)
{
    return qeUIHashName(text);
}

// Reverses the order of the four bytes: 0x11223344 becomes 0x44332211.
uint32_t swapColour(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

int32_t caseCode(const char* t) { return strcasecmp(t, "upper") == 0 ? 1 : strcasecmp(t, "lower") == 0 ? 2 : 0; }
// Case is ignored, and a word not listed falls back to left; the other code functions have a
// default in the same way.
int32_t halignCode(const char* t)
{
    return strcasecmp(t, "right") == 0    ? QE_UI_ALIGN_RIGHT
           : strcasecmp(t, "centre") == 0 ? QE_UI_ALIGN_CENTRE
           : strcasecmp(t, "full") == 0   ? QE_UI_ALIGN_FULL
                                          : QE_UI_ALIGN_LEFT;
}
int32_t valignCode(const char* t)
{
    return strcasecmp(t, "centre") == 0 ? QE_UI_ALIGN_CENTRE : strcasecmp(t, "bottom") == 0 ? QE_UI_ALIGN_BOTTOM
                                                                                            : QE_UI_ALIGN_TOP;
}
int32_t wrappingCode(const char* t)
{
    return strcasecmp(t, "clampwidth") == 0     ? QE_UI_WRAP_CLAMP_WIDTH
           : strcasecmp(t, "clampuniform") == 0 ? QE_UI_WRAP_CLAMP_UNIFORM
           : strcasecmp(t, "wordwrap") == 0     ? QE_UI_WRAP_WORDWRAP
           : strcasecmp(t, "truncate") == 0     ? QE_UI_WRAP_TRUNCATE
                                                : QE_UI_WRAP_NONE;
}

float squaredDistance(const QeVector4& a, const QeVector4& b)
{
    const QeVector4 d = qeVec4Subtract(a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace

QeUITextElement::QeUITextElement(QeUIOwner* uiOwner) : QeUIElementBase(uiOwner), textFlags(QE_UI_TEXT_GROW_LINE_HEIGHT) {}

// clearLayout comes first because it still works on products and batches. The text, override,
// products and batches all belong to the element.
QeUITextElement::~QeUITextElement()
{
    clearLayout();
    delete override;
    override = nullptr;
    delete products;
    products = nullptr;
    delete batches;
    batches = nullptr;
}

const QeObjectTypeInfo* QeUITextElement::getTypeInfo() const { return &typeInfo; }
const char* QeUITextElement::className() const { return "QeUITextElement"; }

// Gives up the text and its layout, but the override, products and batches objects live on until
// the destructor.
void QeUITextElement::destroy()
{
    clearLayout();
    displayed.release();
    displayedKnown = false;
    QeUIElementBase::destroy();
}

QeUIFontManager* QeUITextElement::fontManager() const
{
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    return system != nullptr ? system->getFontManager() : nullptr;
}

// The override is created at its first edit, so an element that changes nothing about its style
// carries none. Null when memory runs out; callers test for it before they write.
QeUITextStyleOverride* QeUITextElement::editOverride()
{
    if (override == nullptr)
        override = new (std::nothrow) QeUITextStyleOverride;
    return override;
}

const QeUITextStyle* QeUITextElement::resolveStyle(const char* name) const
{
    const QeUIFontManager* fonts = fontManager();
    if (fonts != nullptr)
        return qeUIResolveTextStyle(*fonts, name);
    // An empty manager shared by elements without one, so a style name still goes through the same
    // resolution.
    static const QeUIFontManager kNoFonts;
    return qeUIResolveTextStyle(kNoFonts, name);
}

const QeUIFont* QeUITextElement::resolveFont(const char* name) const
{
    const QeUIFontManager* fonts = fontManager();
    return fonts != nullptr ? qeUIResolveTextFont(*fonts, name) : nullptr;
}

// Keeps the aligned edge in place when the box changes width: growing from 100 to 140 moves a
// right-aligned text by -40 and a centred one by -20. Other alignments stay put. The alignment
// comes from style and override, so both must be set before the call.
void QeUITextElement::anchor(float widthChange)
{
    const int32_t align = style != nullptr ? qeUIEffectiveStyle(*style, override).halign : QE_UI_ALIGN_LEFT;
    if (align == QE_UI_ALIGN_RIGHT)
        transform.row[3].x -= widthChange;
    else if (align == QE_UI_ALIGN_CENTRE)
        transform.row[3].x -= widthChange * 0.5f;
    else
        return;
    qeUINoteLayoutMoved();
}

QEerrno QeUITextElement::readProperties(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    if (QeUIElementBase::readProperties(reader, uiOwner) != QE_OK)
        return qeSetErrno(QE_EIO);
    // The first built-in style is the starting point, so style is set even when the element names
    // none.
    qeUIResetBuiltInTextStyles();
    style = qeUIBuiltInTextStyle(0);
    const QeUIParamMap& params = *reader.params;
    bool on = false;
    // getBool answers false for an unknown word, which leaves the flag as it was.
    if (params.getBool(key::document, &on))
        textFlags = uint8_t(on ? textFlags | QE_UI_TEXT_DOCUMENT : textFlags & ~QE_UI_TEXT_DOCUMENT);
    // Style names longer than 31 characters are cut before they are looked up.
    char name[32];
    if (params.getText(key::style, name, sizeof(name)))
        style = resolveStyle(name);
    params.getFloat(key::boxWidth, &boxWidth);
    params.getFloat(key::boxHeight, &boxHeight);

    using B = QeUITextStyleOverride;
    struct FloatSlot {
        const QeStringId* key;
        float B::*slot;
        uint32_t bit;
    };
    // Pairs each parameter with its field and the bit that marks the field as set. Field and bit
    // are written together, and only for a parameter that is present.
    static const FloatSlot kFloats[] = {
        {&key::textScale, &B::textScale, B::textScaleSet}, {&key::height, &B::height, B::heightSet},
        {&key::depth, &B::depth, B::depthSet},             {&key::tracking, &B::tracking, B::trackingSet},
        {&key::leading, &B::leading, B::leadingSet},       {&key::lineIndent, &B::lineIndent, B::lineIndentSet},
    };
    for (const FloatSlot& f : kFloats) {
        float value = 0;
        if (params.getFloat(*f.key, &value) && editOverride() != nullptr) {
            override->*f.slot = value;
            override->flags |= f.bit;
        }
    }
    uint32_t number = 0;
    if (params.getUInt(key::inheritLineHeight, &number) && editOverride() != nullptr) {
        override->inheritLineHeight = number != 0;
        override->flags |= B::inheritLineHeightSet;
    }
    struct EnumSlot {
        const QeStringId* key;
        int32_t (*code)(const char*);
        int32_t B::*slot;
        uint32_t bit;
    };
    static const EnumSlot kEnums[] = {
        {&key::textCase, &caseCode, &B::textCase, B::caseSet},
        {&key::halign, &halignCode, &B::halign, B::halignSet},
        {&key::valign, &valignCode, &B::valign, B::valignSet},
        {&key::wrapping, &wrappingCode, &B::wrapping, B::wrappingSet},
    };
    for (const EnumSlot& e : kEnums) {
        char value[32];
        // An unknown word still sets the bit, so the default of its code function then overrides
        // the style.
        if (params.getText(*e.key, value, sizeof(value)) && editOverride() != nullptr) {
            override->*e.slot = e.code(value);
            override->flags |= e.bit;
        }
    }
    if (params.getBool(key::verbatim, &on))
        textFlags = uint8_t(on ? textFlags | QE_UI_TEXT_VERBATIM : textFlags & ~QE_UI_TEXT_VERBATIM);
    // fontcolour sets both colours and fontOuterColour, read after it, replaces the outer one;
    // swapping the two blocks would lose the separate outer colour.
    if (params.getUInt(key::fontColour, &number) && editOverride() != nullptr) {
        override->fontColour = override->outerColour = swapColour(number);
        override->flags |= B::fontColourSet | B::outerColourSet;
    }
    if (params.getUInt(key::outerColour, &number) && editOverride() != nullptr) {
        override->outerColour = swapColour(number);
        override->flags |= B::outerColourSet;
    }
    char debug[kDebugTextCapacity];
    // setText lays the text out at once, so it comes after the style, the box and the override
    // have been read.
    if (params.getText(key::debugText, debug, sizeof(debug)))
        setText(debug, kDebugTextCapacity);
    params.getFloat(key::previewWidth, &preview[0]);
    params.getFloat(key::previewHeight, &preview[1]);
    params.getFloat(key::previewDepth, &preview[2]);
    // The preview box runs from 0 to each preview value, whichever side that lies on: a width of
    // -50 gives min -50 and max 0. It replaces any extents the debug text has just measured.
    textExtentsMin = QeVector4{qeMinFloat(0, preview[0]), qeMinFloat(0, preview[1]), qeMinFloat(0, preview[2]), 0};
    textExtentsMax = QeVector4{qeMaxFloat(0, preview[0]), qeMaxFloat(0, preview[1]), qeMaxFloat(0, preview[2]), 0};
    extentsMin = textExtentsMin.toPoint();
    extentsMax = textExtentsMax.toPoint();
    size = qeVec4Subtract(textExtentsMax, textExtentsMin);
    if (params.getFloat(key::edgeFade, &edgeFadeRange))
        edgeFadeSet = 1;
    // The whole width counts as growth from 0, since the authored position knows nothing of the
    // box. It has to follow the reading of halign.
    anchor(boxWidth);
    return QE_OK;
}

// Anchors by the change only, as the earlier width is already in the transform. layout picks up
// the new width when it next runs.
void QeUITextElement::setBoxWidth(float width)
{
    const float old = boxWidth;
    boxWidth = width;
    anchor(width - old);
}

void QeUITextElement::startTicker(float speed)
{
    textFlags |= QE_UI_TEXT_SCROLLING;
    scrollSpeed = speed;
}

void QeUITextElement::stopTicker()
{
    textFlags &= uint8_t(~QE_UI_TEXT_SCROLLING);
    scrollSpeed = 0;
}

void QeUITextElement::releaseText()
{
    delete[] text;
    text = nullptr;
}

void QeUITextElement::freeBatches()
{
    if (batches != nullptr)
        batches->clear();
    // The spheres were computed from the nodes just dropped, so submitGlyphs must compute them
    // again.
    spheresStale = true;
}

// Drops the text as well as its layout and returns the scroll to the start, but leaves textHash
// alone. Whoever wants the same string accepted again has to reset the hash too, as releaseContent
// does.
void QeUITextElement::clearLayout()
{
    if (products != nullptr) {
        products->clear();
        // clear keeps the capacity of a vector; shrinking asks for the memory back.
        products->tokens.shrink_to_fit();
        products->styleRuns.shrink_to_fit();
        products->lines.shrink_to_fit();
    }
    releaseText();
    textFlags &= uint8_t(~QE_UI_TEXT_LAID_OUT);
    scrollOffset = 0;
    freeBatches();
}

// The layout and its glyph nodes point into the fonts they were laid out with; once a font's
// glyphs or effects have come or gone those may be freed, so the text is laid out again (the
// text itself stays).
void QeUITextElement::dropLayoutOfChangedFonts()
{
    if ((textFlags & QE_UI_TEXT_LAID_OUT) == 0)
        return;
    const QeUIFontManager* fonts = fontManager();
    if (fonts == nullptr || fonts->generation() == fontGeneration)
        return;
    // Capacity is kept here, unlike in clearLayout, because readyToDraw lays the same text out
    // again straight after. scrollOffset is kept too, so a ticker does not start over.
    if (products != nullptr)
        products->clear();
    freeBatches();
    textFlags &= uint8_t(~QE_UI_TEXT_LAID_OUT);
}

// capacity counts char16_t units with the terminator. UTF-16 never needs more units than UTF-8 has
// bytes, so the byte length plus one is enough.
void QeUITextElement::setText(const char* utf8, uint32_t capacity)
{
    const uint32_t h = djb2(utf8);
    if (h == textHash) {
        // The same text needs a new layout only as a ticker, whose scroll offset is carried
        // through layout.
        if ((textFlags & QE_UI_TEXT_SCROLLING) != 0 && text != nullptr)
            layout();
        return;
    }
    clearLayout();
    textHash = h;
    // A capacity of 0 just empties the element; the hash is remembered all the same.
    if (capacity == 0)
        return;
    text = new (std::nothrow) char16_t[capacity];
    if (text == nullptr)
        return;
    text[0] = 0;
    qeUtf8ToUtf16(text, capacity, utf8, "?", true);
    layout();
}

void QeUITextElement::storeExtents(const QeVector4& min, const QeVector4& max)
{
    const float limit = (textFlags & QE_UI_TEXT_DOCUMENT) != 0 ? kDocumentExtentsMoved : kTextExtentsMoved;
    // Small changes are not stored, so the next comparison is still with the last stored corners
    // and a slow drift is noticed once it adds up.
    if (squaredDistance(min, textExtentsMin) <= limit && squaredDistance(max, textExtentsMax) <= limit)
        return;
    if (parent != nullptr)
        parent->invalidateTransform();
    textExtentsMin = min;
    textExtentsMax = max;
    flags |= boundsDirty;
}

// False when text, style, fonts or memory are lacking or the layout itself fails. Only success
// sets the laid-out bit, records the font generation and stores the extents.
bool QeUITextElement::layout()
{
    const QeUIFontManager* fonts = fontManager();
    if (text == nullptr || style == nullptr || fonts == nullptr)
        return false;
    if (products == nullptr) {
        products = new (std::nothrow) QeUITextLayout;
        if (products == nullptr)
            return false;
    }
    // The batches hold glyph nodes of the previous layout and must go before products is filled
    // again.
    freeBatches();
    QeUITextLayoutInput in;
    in.text = text;
    in.style = style;
    in.override = override;
    in.fonts = fonts;
    in.boxWidth = boxWidth;
    in.boxHeight = boxHeight;
    in.scrollSpeed = scrollSpeed;
    if (!products->layout(in, &textFlags, &scrollOffset))
        return false;
    textFlags |= QE_UI_TEXT_LAID_OUT;
    // dropLayoutOfChangedFonts compares this with the manager's current generation to see whether
    // the layout has gone stale.
    fontGeneration = fonts->generation();
    storeExtents(products->extentsMin, products->extentsMax);
    return true;
}

bool QeUITextElement::refreshDisplayedText()
{
    QeUINodeBase* control = binding != nullptr ? binding->owner : nullptr;
    // With no control to ask, only an always active element shows the text it already has.
    if (control == nullptr)
        return (flags & alwaysActive) != 0 && text != nullptr;
    // The last answer is known by its hash: a copy of the string would cost two atomic counts a
    // text a frame.
    const bool answered = control->getDisplayText(displayed);
    const uint32_t hash = djb2(displayed.c_str());
    // The first answer counts as changed whatever its hash, since displayedHash holds nothing
    // valid yet.
    const bool changed = !displayedKnown || hash != displayedHash;
    displayedHash = hash;
    displayedKnown = true;
    // The hash is already recorded, so an empty answer is remembered and the text that follows it
    // counts as changed.
    if (!answered || displayed.isEmpty() || displayed.length() == 0)
        return false;
    // A ticker goes through setText on each call even when unchanged, because that is what moves
    // it on.
    if ((textFlags & QE_UI_TEXT_SCROLLING) != 0 || changed)
        setText(displayed.c_str(), displayed.length() + 1);
    return true;
}

void QeUITextElement::update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth,
                             uint32_t context, QeUIWalkContext& walk)
{
    if (skipsWalk())
        return;
    // Debug outlines need the placed element, so an outlined text cannot take the short path
    // below.
    const bool outlined = !walk.lightEditorOn && depth < QeUIWalkContext::kOutlineDepth && walk.debugLines != nullptr;
    QeUIPlacement placed;
    QeMatrix4 world;
    float alpha = 0.0f;
    // A text with nothing else of its own to walk draws at most its glyphs: it is placed only
    // when it has them to draw.
    if (getChildCount() == 0 && getGeometryCount() == 0 && getAnimationCount() == 0 && !outlined) {
        if (!readyToDraw())
            return;
        place(parentWorld, preTransform, walk, &placed);
        placeText(placed, &world, &alpha);
    } else {
        place(parentWorld, preTransform, walk, &placed);
        // Read before the children are walked: their nodes may rewrite an override record they
        // share with this one.
        placeText(placed, &world, &alpha);
        walkPlaced(placed, parentWorld, depth, context, walk);
        if (!readyToDraw())
            return;
    }
    // Follows the walk of the children, so the element's glyphs are submitted after theirs.
    emitGlyphs(world, alpha);
    submitGlyphs(walk);
}

// The text's own world and fade: its override's transform and fade but not its animation slots.
void QeUITextElement::placeText(const QeUIPlacement& placed, QeMatrix4* world, float* alpha) const
{
    *world = placed.world;
    *alpha = placed.alpha;
    const QeUIOverride* drawOverride = placed.drawOverride;
    if (drawOverride == nullptr)
        return;
    // Applied in the element's own space, ahead of its world matrix. placed is only read, so the
    // children's walk still gets the placement without it.
    if ((drawOverride->setBits & QeUIOverride::transformSet) != 0)
        qeMatrixMultiply(world, drawOverride->transform, placed.world);
    if ((drawOverride->setBits & QeUIOverride::fadeSet) != 0 && drawOverride->fade != placed.entryAlpha)
        *alpha *= drawOverride->fade;
}

bool QeUITextElement::readyToDraw()
{
    dropLayoutOfChangedFonts();
    // Covers a text whose layout was dropped or never succeeded; trying is pointless until the
    // style's font can be resolved.
    if (text != nullptr && (textFlags & QE_UI_TEXT_LAID_OUT) == 0 && resolveFont(style != nullptr ? style->fontName : "") != nullptr)
        layout();
    // The order matters: taking the displayed text may lay out a new string, so the laid-out bit
    // is tested afterwards.
    return takeDisplayedText() && (textFlags & QE_UI_TEXT_LAID_OUT) != 0;
}

// The control was asked in this frame's prepare when the element had a text then; the draw asks
// only when it was not. A ticker still moves on at the draw.
bool QeUITextElement::takeDisplayedText()
{
    // The prepared answer is good for one draw. Resetting it makes a further draw before the next
    // prepare ask the control itself.
    const uint8_t asked = preparedText;
    preparedText = kNotPrepared;
    if (asked == kNotPrepared)
        return refreshDisplayedText();
    if (asked == kPreparedNone)
        return false;
    if ((textFlags & QE_UI_TEXT_SCROLLING) != 0)
        setText(displayed.c_str(), displayed.length() + 1);
    return true;
}

void QeUITextElement::prepare()
{
    QeUIElementBase::prepare();
    preparedText = kNotPrepared;
    // An element without a text yet stays unprepared, and its draw asks the control instead.
    if (!isVisible() || isHidden() || binding == nullptr || binding->owner == nullptr || text == nullptr)
        return;
    preparedText = refreshDisplayedText() ? kPreparedShown : kPreparedNone;
}

void QeUITextElement::emitGlyphs(const QeMatrix4& world, float alpha)
{
    if (products == nullptr)
        return;
    if (batches == nullptr) {
        batches = new (std::nothrow) QeUITextBatches;
        if (batches == nullptr)
            return;
    }
    // emit answers true when the glyphs have changed place, which makes the spheres out of date.
    if (batches->emit(*products, world, alpha, edgeFadeSet != 0 ? &edgeFadeRange : nullptr))
        spheresStale = true;
}

void QeUITextElement::submitGlyphs(QeUIWalkContext& walk)
{
    if (batches == nullptr)
        return;
    // Glyphs left where they were keep the spheres they had.
    if (spheresStale) {
        boundingSphere = batches->computeSpheres();
        spheresStale = false;
    }
    if (walk.plugin == nullptr)
        return;
    const QeUIItemSettings settings{nullptr,        nullptr, nullptr, QeVector4{0, 0, 0, 0}, 0, drawSettings,
                                    getInputSlot(), getOutputSlot(), uint8_t((flags & staticControl) != 0 ? 1 : 0)};
    // Counts the submitted nodes only; empty ones do not advance it. The sort value wraps at 128:
    // with 50 instances a node, the third gets 100 and the fourth 150 - 128 = 22.
    uint32_t submitted = 0;
    for (QeUITextBatchNode& node : batches->nodes) {
        if (node.instanceCount == 0)
            continue;
        // Set at each submission, since style may have changed after the nodes were built.
        node.style = style;
        walk.plugin->submitTextBlock(*this, node, settings, uint8_t((submitted * node.instanceCount) % kSortGroups),
                                     &boundingSphere);
        ++submitted;
    }
}

bool QeUITextElement::computeHierarchyBounds(const QeMatrix4& parentMatrix, QeUIBox& box, bool force)
{
    // Read before the base call, which may clear the dirty bit.
    const bool recompute = (flags & boundsDirty) != 0 || force;
    // Takes the base class's box, which is not used: the box given to the caller is built below
    // with the text included.
    QeUIBox scratch = qeUIEmptyBox();
    QeUIElementBase::computeHierarchyBounds(parentMatrix, scratch, force);
    if (recompute) {
        QeUIBox content{extentsMin, extentsMax};
        // Joins what the base class left in the extents with the text's own extents, so geometry,
        // children and glyphs can share one box.
        qeUIBoxMerge(content, QeUIBox{textExtentsMin.toPoint(), textExtentsMax.toPoint()});
        extentsMin = content.min;
        extentsMax = content.max;
    }
    // A text reports content even while it is empty, so its parent counts it in.
    flags |= hasContent;
    QeUIBox extents;
    getExtents(&extents);
    if (extents.min.x <= extents.max.x && extents.min.y <= extents.max.y && extents.min.z <= extents.max.z)
        qeUIBoxMerge(box, qeUIBoxTransform(extents, transform));
    return true;
}

void QeUITextElement::releaseContent()
{
    QeUIElementBase::releaseContent();
    clearLayout();
    // Without this, setText would take the same string for unchanged and return before building it
    // again.
    textHash = 0;
    displayed.release();
    displayedKnown = false;
}

void QeUITextElement::onHidden()
{
    // No prepare asks a hidden text: what the last one had must not reach a later draw.
    preparedText = kNotPrepared;
    // Only a text that has glyph nodes gives its content up. With the text gone, the next prepare
    // leaves the question to the draw, which asks the control afresh.
    if (batches != nullptr && !batches->nodes.empty())
        releaseContent();
}

} // namespace qevo
