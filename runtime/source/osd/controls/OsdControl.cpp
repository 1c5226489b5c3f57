// The HUD control base and the bracket substitution of the HUD texts.
#include "osd/controls/OsdControl.h"

#include "osd/OsdModule.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/elements/OsdElementsBoard.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

namespace {

// One byte goes to the terminator, so a substituted text holds at most 1,023 characters before it
// is cut again to the caller's capacity.
constexpr uint32_t kWorkBytes = 1024;
// Holds a styled replacement with its tags, so the text and both style names share 127 characters.
constexpr uint32_t kStyleBytes = 128;

// Appends `text` to the work buffer at `*length`, never past its last byte.
void append(char* work, uint32_t* length, const char* text)
{
    // The `+ 1` keeps the last byte free for the terminator. A null text appends nothing, which is
    // how an absent prefix is passed.
    for (; text != nullptr && *text != '\0' && *length + 1 < kWorkBytes; ++text)
        work[(*length)++] = *text;
    work[*length] = '\0';
}

void copyOut(const char* work, char* out, uint32_t capacity)
{
    // Must come before `capacity - 1`, which would wrap to a huge length for 0.
    if (out == nullptr || capacity == 0)
        return;
    const size_t length = strnlen(work, capacity - 1);
    std::memcpy(out, work, length);
    out[length] = '\0';
}

// The pattern with every group replaced: the first by `first`, the rest by `rest`, after `prefix`.
void substitute(const char* pattern, const char* prefix, const char* first, const char* rest, char* out,
                uint32_t capacity)
{
    // The result is built here and copied out at the end, so `out` may be the same buffer as the
    // pattern or a replacement.
    char work[kWorkBytes];
    uint32_t length = 0;
    work[0] = '\0';
    append(work, &length, prefix);
    bool replaced = false;
    // "Lap [n] of [m]" with "2" and "5" becomes "Lap 2 of 5": plain characters are copied one by
    // one, and each group is skipped up to its bracket. Inserted text is not scanned again, so
    // brackets within it stay.
    for (const char* c = pattern; c != nullptr && *c != '\0';) {
        if (*c != '[') {
            const char one[2] = {*c++, '\0'};
            append(work, &length, one);
            continue;
        }
        append(work, &length, replaced ? rest : first);
        replaced = true;
        // The first closing bracket ends the group, so groups do not nest: "[a[b]c]" leaves "c]"
        // after the replacement.
        const char* close = std::strchr(c, ']');
        if (close == nullptr)
            break; // an unterminated group ends the text
        c = close + 1;
    }
    copyOut(work, out, capacity);
}

} // namespace

const QeObjectTypeInfo OsdControl::typeInfo("OsdControl", "OsdControl", &QeUIControl::typeInfo);

OsdControl::OsdControl(QeUIOwner* uiOwner) : QeUIControl(uiOwner) {}

const QeObjectTypeInfo* OsdControl::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno OsdControl::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    // The base reads first, and its failure ends the reading before any HUD property is touched.
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    char name[64];
    if (reader.readText("override", name, sizeof(name)) == QE_OK)
        drawOverride = qeUIHashName(name);
    QeUIPropertyReader settings(reader.getPackage(), reader.getDict());
    // A node without the group is normal: the context keeps its value and the read still succeeds.
    if (reader.readPropertySet("property", &settings) != QE_OK)
        return QE_OK;
    char text[64];
    const char* view = nullptr;
    uint32_t length = 0;
    settings.getTextView("context", &view, &length);
    // The view comes with a length, so it is copied to get a terminator for the hash. A name of 64
    // or more characters is ignored and not cut, since a cut name would hash to a different id.
    if (view != nullptr && length > 0 && length < sizeof(text)) {
        std::memcpy(text, view, length);
        text[length] = '\0';
        context = qeUIHashName(text);
    }
    return QE_OK;
}

bool OsdControl::getText(char*, uint32_t) const
{
    return false;
}

bool OsdControl::getDisplayText(QeUIString& out) const
{
    // One byte more than kMaxText, for the terminator. The text comes from the virtual getText, so
    // a derived control only overrides that; without a text, `out` is left alone.
    char text[kMaxText + 1];
    if (!getText(text, sizeof(text)))
        return false;
    out.assign(text);
    return true;
}

void OsdControl::setOpacity(float value)
{
    QeUIElementBinding* link = getElementBinding();
    if (link == nullptr)
        return;
    const float clamped = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    const uint32_t opacity = uint32_t(clamped * 65535.0f) & 0xFFFFu;
    // Clears the old 16 bits before setting the new ones; the other bits of the shared state word
    // are kept.
    link->state = (link->state & ~(0xFFFFu << QeUIElementBinding::kOpacityShift)) |
                  opacity << QeUIElementBinding::kOpacityShift;
}

void OsdControl::applyInterference(int32_t quadrant)
{
    QeUIElementBinding* link = getElementBinding();
    if (link == nullptr)
        return;
    const OsdModule* module = OsdModule::instance;
    // The range is tested while the number is still signed, since -1 would turn into a huge index.
    // An invalid quadrant or an absent module clears the bit.
    const bool on = module != nullptr && quadrant >= 0 && quadrant < int32_t(OsdModule::kQuadrants) &&
                    module->isInterferenceOn(uint32_t(quadrant));
    link->state = on ? link->state | kInterferenceBit : link->state & ~kInterferenceBit;
}

const OsdControl* OsdControl::hudParent() const
{
    const QeUINodeBase* parent = getParent();
    // Only the direct parent is compared, so the answer relies on the ancestors above it staying
    // in place. A null answer is remembered too, which spares controls without a HUD ancestor the
    // walk.
    if (parent != nullptr && parent == knownParent)
        return knownHudParent;
    const OsdControl* found = nullptr;
    for (const QeUINodeBase* node = parent; node != nullptr && found == nullptr; node = node->getParent()) {
        const QeObjectTypeInfo* type = node->getTypeInfo();
        // isA also accepts types derived from OsdControl, and it is what makes the cast below
        // valid.
        if (type != nullptr && type->isA(&OsdControl::typeInfo))
            found = static_cast<const OsdControl*>(node);
    }
    knownParent = parent;
    knownHudParent = found;
    return found;
}

// The answer for `element` at layout generation `generation`; generation 0 is never current.
struct OsdControl::WorldCache {
    const void* element = nullptr;
    uint32_t generation = 0;
    OsdTransform world;
};

OsdControl::~OsdControl()
{
    // Covers a control destroyed without release(). Whichever of the two runs first leaves the
    // pointer null, so the cache is freed once.
    if (worldCache != nullptr)
        qeDeleteFromPoolAndNull(&owner->getAllocator(), worldCache);
}

void OsdControl::release()
{
    if (worldCache != nullptr)
        qeDeleteFromPoolAndNull(&owner->getAllocator(), worldCache);
    QeUIControl::release();
}

bool OsdControl::ownWorldTransform(OsdTransform* out) const
{
    const void* element = getOwningElement();
    // Made only once there is an element to answer for. If there is still no cache afterwards, the
    // transform is worked out directly on each call.
    if (worldCache == nullptr && element != nullptr)
        worldCache = qeNewFromPool<WorldCache>(&owner->getAllocator());
    if (worldCache == nullptr)
        return osdWorldTransformOf(element, out);
    const uint32_t generation = qeUILayoutGeneration();
    // A new cache has generation 0 and so is always worked out first. The element is compared as
    // well, because the control can be asked again with another one in the same generation.
    if (element != worldCache->element || generation != worldCache->generation) {
        if (!osdWorldTransformOf(element, &worldCache->world))
            return false;
        // Stamped only after success, so a failed element is tried again at the next ask.
        worldCache->element = element;
        worldCache->generation = generation;
    }
    *out = worldCache->world;
    return true;
}

int32_t OsdControl::findContextIndex(const uint32_t* contexts, uint32_t count) const
{
    int32_t found = -1;
    for (uint32_t i = 0; i < count && found < 0; ++i) {
        if (contexts[i] == context)
            found = int32_t(i);
    }
    // The table is remembered by address and not by content, so a table must not change after it
    // was searched. A miss is kept as -1 in the same way.
    indexedContexts = contexts;
    indexedCount = count;
    indexedContext = context;
    contextIndex = found;
    return found;
}

void* OsdControl::findParentRecord() const
{
    // Starts again at the nearest HUD control and climbs until one has a record. Each step uses
    // that ancestor's own remembered parent.
    for (const OsdControl* hud = hudParent(); hud != nullptr; hud = hud->hudParent()) {
        if (void* record = hud->getChildRecord())
            return record;
    }
    return nullptr;
}

void substituteBracketed(const char* pattern, const char* text, char* out, uint32_t capacity)
{
    substitute(pattern, nullptr, text, text, out, capacity);
}

void osdWriteInt(int32_t value, char* out, uint32_t capacity)
{
    if (capacity == 0)
        return;
    char digits[12]; // "-2147483648"
    uint32_t count = 0;
    // Negating in unsigned arithmetic also works for -2147483648, whose positive value does not
    // fit an int32_t.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    // The digits come out last first, and the body runs at least once so that 0 gives "0".
    do {
        digits[count++] = char('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0)
        digits[count++] = '-';
    uint32_t written = 0;
    // Reads the digits backwards: -42 is held as "24-" and written as "-42". A capacity of 3 keeps
    // the front, "-4".
    while (count > 0 && written + 1 < capacity)
        out[written++] = digits[--count];
    out[written] = '\0';
}

void osdJoinText(const char* first, const char* second, const char* third, char* out, uint32_t capacity)
{
    if (capacity == 0)
        return;
    uint32_t written = 0;
    for (const char* part : {first, second, third}) {
        // The limit runs across all three parts: "ab", "cd", "ef" with a capacity of 6 give
        // "abcde".
        for (; part != nullptr && *part != '\0' && written + 1 < capacity; ++part)
            out[written++] = *part;
    }
    out[written] = '\0';
}

void osdWriteNumber(const char* prefix, int32_t value, const char* suffix, char* out, uint32_t capacity)
{
    char digits[12]; // "-2147483648"
    osdWriteInt(value, digits, sizeof(digits));
    osdJoinText(prefix, digits, suffix, out, capacity);
}

void substituteBracketedTwo(const char* pattern, const char* first, const char* second, char* out, uint32_t capacity)
{
    substitute(pattern, nullptr, first, second, out, capacity);
}

void substituteBracketedStyled(const char* pattern, const char* text, char* out, uint32_t capacity,
                               const char* closingStyle, const char* style)
{
    char styled[kStyleBytes];
    char prefix[kStyleBytes];
    // With style "big" and closing style "std", the pattern "Pos [n]" and text "3" give
    // "{s:std}Pos  {s:big}3{s:std}". The replacement brings its own leading space, in addition to
    // the pattern's. Null styles and texts are written as empty.
    std::snprintf(styled, sizeof(styled), " {s:%s}%s{s:%s}", style != nullptr ? style : "", text != nullptr ? text : "",
                  closingStyle != nullptr ? closingStyle : "");
    std::snprintf(prefix, sizeof(prefix), "{s:%s}", closingStyle != nullptr ? closingStyle : "");
    substitute(pattern, prefix, styled, styled, out, capacity);
}

} // namespace game
