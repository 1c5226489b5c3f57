// The HUD controls of the award badges: the group ("hud_award_badges"), a slot object per
// "award_01".."award_03" placing its badge at the slot's layout position, the position nodes
// ("badge_pos_01".."badge_pos_03"), the count and name texts, the badge picture and the
// animation control that advances the slot's in and out states; and the badge results' group
// ("hud_badge_result"), entry objects "badge_01".."badge_03", position nodes ("pos2_1", "pos2_2",
// "pos1_1"), texts, pictures and the entries' and title's animation controls.
#pragma once
#include "osd/controls/OsdControl.h"

namespace game {

// Holds the award badges' shared record and hands it out through getChildRecord. The pointer is
// untyped, so whoever takes it must cast it back to the right record type, and nothing checks that
// cast. It starts null, so a reader has to test it before use.
class OsdControlAwardBadges : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    // Built from four characters at compile time, so it can be used in a constant expression
    // without an object; typeTag gives the same value through a virtual call. The tags in this
    // header all differ, and a new class needs one of its own.
    static constexpr uint32_t kTag = qevo::qeFourCC("OABC");
    using OsdControl::OsdControl;
    // The address is that of a static object, so it stays valid for the whole run. A subclass that
    // left out this override, className or typeTag would report itself as its parent.
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlAwardBadges"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the AwardBadgesRecord
};

// Keeps the slot apart from the record around it: getChildRecord gives out the slot alone, while
// the record is reachable only as the public field badges.
class OsdControlAwardBadgesObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OABO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlAwardBadgesObject"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // Const, so it can read slot and badges but not rebind them; that is left to the non-const
    // methods.
    uint32_t getOverrideKey() const override; // "Badges.Position"
    // Narrower than the group's version, which gives the whole record. A cast of this result to
    // AwardBadgesRecord would compile and read the wrong type.
    void* getChildRecord() const override { return slot; }
    void* slot = nullptr; // the AwardBadgeSlot of the context
    void* badges = nullptr; // its AwardBadgesRecord
};

// Adds no field and does not override getChildRecord, so a position worked out in update has to be
// kept in the base or in a shared record if other controls are to use it.
class OsdControlAwardBadgesNode : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OABN");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlAwardBadgesNode"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlAwardBadgesText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OABT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlAwardBadgesText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // The caller supplies the buffer and its size. The method is const and heldTime is not
    // mutable, so asking for the text cannot move the animation time.
    bool getText(char* out, uint32_t capacity) const override;
    // Kept per control, so two texts can be held at different points of their animations.
    float heldTime = 0.0f; // s its XAnim is held at
};

class OsdControlAwardBadgesImage : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OABI");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlAwardBadgesImage"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // The id goes through out and the bool is separate, so a caller has to check the return value
    // before using what out holds.
    bool getBoundObject(uint32_t* out) const override;
};

class OsdControlAwardBadgesAnim : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OABA");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlAwardBadgesAnim"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// Has the same shape as OsdControlAwardBadges but another record type behind the same kind of void
// pointer. Children of one group must not be moved under the other without changing their casts.
class OsdControlBadgeResults : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OBRC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlBadgeResults"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the BadgeResultRecord
};

// Pairs an entry with the record around it. The two are separate pointers that both start null, so
// code that rebinds one has to keep the other in step.
class OsdControlBadgeResultsObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OBRO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlBadgeResultsObject"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "BadgeResults.Position"
    void* getChildRecord() const override { return entry; }
    void* entry = nullptr; // the BadgeResultEntry of the context
    // Not what getChildRecord returns; code that needs the whole record and not just the entry has
    // to read this field.
    void* results = nullptr; // its BadgeResultRecord
};

class OsdControlBadgeResultsNode : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OBRN");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlBadgeResultsNode"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// Has no held time, unlike OsdControlAwardBadgesText, so this class itself remembers nothing about
// an animation between updates.
class OsdControlBadgeResultsText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OBRT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlBadgeResultsText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
};

// Stores no entry pointer of its own, so the entry whose picture it shows has to be reached
// through the base or the parent.
class OsdControlBadgeResultsImage : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OBRI");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlBadgeResultsImage"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getBoundObject(uint32_t* out) const override;
};

class OsdControlBadgeResultsAnim : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OBRA");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlBadgeResultsAnim"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// Separate from OsdControlBadgeResultsText and tagged apart from it, as OBRT belongs to the
// entries' texts. Code that selects controls by tag or type info has to handle both classes.
class OsdControlBadgeResultsMainText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OBRY");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlBadgeResultsMainText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
};

// Derives straight from OsdControl and not from OsdControlBadgeResultsAnim, so a type check for
// the entries' animation class does not match it.
class OsdControlBadgeResultsMainAnim : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OBRZ");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlBadgeResultsMainAnim"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

} // namespace game
