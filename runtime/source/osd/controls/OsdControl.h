// The UI-side half of the HUD: controls that the HUD layouts instantiate read the record their
// binding names ("hud_left_pill[0]" ...) in place each frame and drive their element: shown or
// hidden, opacity, text. A control whose binding is unresolved (the element is not published, or
// no longer) leaves its state alone and answers no text. Also the text helpers of the HUD.
// Update thread only.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/values/QeValueType.h"

namespace game {

struct OsdTransform;

class OsdControl : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "OsdControl", parent "UIControl"
    static constexpr uint32_t kTag = qevo::qeFourCC("OSDC");
    static constexpr uint32_t kMaxText = 64; // characters a control's text can show
    explicit OsdControl(qevo::QeUIOwner* owner);
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    const char* className() const override { return "OsdControl"; }
    uint32_t typeTag() const override { return kTag; }
    // The base properties, the node's "override" (a draw override the layouts define by name), then
    // "context" of the node's "property" group (each its djb2 id; 0 absent).
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // The node's named override, so that a plain panel of a layout takes the layout's tint for it;
    // the feature controls answer their own computed overrides instead.
    uint32_t getOverrideKey() const override { return drawOverride; }
    // The HUD takes none of the players' input: the input pass goes no further into it.
    bool handleInput(const qevo::QeUIInputFrame&) override { return false; }
    void release() override;
    ~OsdControl() override;
    // What the control's text element shows: false for none.
    virtual bool getText(char* out, uint32_t capacity) const;
    bool getDisplayText(qevo::QeUIString& out) const override;

    // The record the binding resolves to when it is published and at least `bytes` long. Most
    // controls ask it once or twice a frame: kept inline, as the node's copy of its binding is.
    void* resolveRecord(uint32_t bytes) const { return getBoundValue(bytes); }
    template <class Record>
    Record* resolve() const
    {
        return static_cast<Record*>(resolveRecord(uint32_t(sizeof(Record))));
    }
    // 0..1 into the element link's 16-bit opacity (1 -> 65535, 0.5 -> 32767); nothing without an
    // element link.
    void setOpacity(float value);
    uint32_t getContext() const { return context; }
    // The index of the context among the first `count` of `contexts` (numbered contexts such as
    // "pos01" or "player1"), from 0; -1 when it is none of them. A control's context comes once
    // from its layout while the rows ask every frame: the answer is kept for the table it was
    // found in.
    int32_t contextIndexIn(const uint32_t* contexts, uint32_t count) const
    {
        if (contexts == indexedContexts && count == indexedCount && context == indexedContext)
            return contextIndex;
        return findContextIndex(contexts, count);
    }
    // What a group control resolved this frame for its children; null when none.
    virtual void* getChildRecord() const { return nullptr; }
    // The nearest HUD ancestor's child record; null when none has one.
    void* parentRecord() const
    {
        // Mostly the nearest one has it: the texts ask several times a frame.
        if (knownHudParent != nullptr && knownParent == getParent()) {
            if (void* record = knownHudParent->getChildRecord())
                return record;
        }
        return findParentRecord();
    }
    // The nearest HUD control above this one; null when there is none.
    const OsdControl* hudParent() const;
    void setContext(uint32_t value) { context = value; }
    // The control's element's transform in the world of its root (osdWorldTransformOf), worked
    // out again only when an element tree moved since; false without an element.
    bool ownWorldTransform(OsdTransform* out) const;
    // Marks the element as shaken by the screen interference of `localPlayer` (bit 30 of its
    // link's state) while the HUD module has it on; cleared otherwise or for an invalid player.
    static constexpr uint32_t kInterferenceBit = 1u << 30;
    void applyInterference(int32_t localPlayer);

protected:
    uint32_t context = 0;
    uint32_t drawOverride = 0;

private:
    void* findParentRecord() const;
    int32_t findContextIndex(const uint32_t* contexts, uint32_t count) const;
    // The nearest HUD control above, kept with the parent pointer it was found through: the
    // texts look their record up through it several times a frame, and a HUD's trees are built
    // once, so only a new parent can change it.
    mutable const qevo::QeUINodeBase* knownParent = nullptr;
    mutable const OsdControl* knownHudParent = nullptr;
    // ownWorldTransform's last answer, made at the first ask (the UI allocator): most controls
    // never ask, and the control's own fields stay together.
    struct WorldCache;
    mutable WorldCache* worldCache = nullptr;
    mutable const uint32_t* indexedContexts = nullptr;
    mutable uint32_t indexedCount = 0;
    mutable uint32_t indexedContext = 0;
    mutable int32_t contextIndex = -1;
};


// `value` in decimal into `out`, as snprintf's "%d" would write it: cut to `capacity` - 1
// characters and terminated (nothing for capacity 0). The HUD's counters change every frame.
void osdWriteInt(int32_t value, char* out, uint32_t capacity);
// `first`, `second` and `third` (null for none) one after another, as snprintf's "%s%s%s" would
// write them: cut to `capacity` - 1 characters and terminated (nothing for capacity 0).
void osdJoinText(const char* first, const char* second, const char* third, char* out, uint32_t capacity);
// `prefix`, `value` in decimal and `suffix`, as snprintf's "%s%d%s" would write them.
void osdWriteNumber(const char* prefix, int32_t value, const char* suffix, char* out, uint32_t capacity);

// Replaces each bracketed group of `pattern` ("[count]") by `text` and writes at most `capacity`
// bytes to `out`, always terminated; the work buffer is 1,024 bytes. An unterminated group ends
// the text after its replacement.
void substituteBracketed(const char* pattern, const char* text, char* out, uint32_t capacity);
// The first group by `first`, every later one by `second`.
void substituteBracketedTwo(const char* pattern, const char* first, const char* second, char* out, uint32_t capacity);
// Every group by " {s:style}text{s:closingStyle}", the whole prefixed with "{s:closingStyle}".
void substituteBracketedStyled(const char* pattern, const char* text, char* out, uint32_t capacity,
                               const char* closingStyle, const char* style);

} // namespace game
