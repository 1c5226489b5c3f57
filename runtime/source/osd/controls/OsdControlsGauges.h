// The HUD controls of the fuel pump, the king of the screen's marks, the racing line's banner,
// the power-up indicator and the power-up warnings. Group controls keep the record they resolved
// for their children; a child's "context" picks the part it stands for ("red", "level3",
// "left_approach", "count_text" ...). Animations a control plays end by its next update (the
// layouts give no ranges); the times a control holds its animation at are kept in `heldTime`.
#pragma once
#include "osd/controls/OsdControl.h"

namespace game {

// The group holds one FuelPumpRecord and getChildRecord hands it on as a bare void*, so a child
// must cast it back to exactly that type. The compiler cannot catch a mismatch if the record type
// changes on one side only.
class OsdControlFuel : public OsdControl {
public:
    // Getting the type as an address lets types be compared by pointer, so there must be one
    // definition in one source file and no copies of it.
    static const qevo::QeObjectTypeInfo typeInfo;
    // Comparing typeTag() with this constant is what allows a static_cast without RTTI, as
    // OsdControlIngameIdBase::updateChildren does with the id tags. Two classes with the same code
    // would let such a cast land on the wrong one, and a class derived from here must override
    // typeTag or it passes for its parent.
    static constexpr uint32_t kTag = qevo::qeFourCC("OCFR");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlFuel"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // Gives the pointer as it stands at the call, null included. `record` therefore has to be
    // refreshed before the children update, and the children have to check it.
    void* getChildRecord() const override { return record; }
    // The inherited constructors do not know this field, so the initialiser is what makes it null
    // before the first update. The class has no destructor that frees it: the control points at
    // the record without owning it.
    void* record = nullptr; // the FuelPumpRecord
};

// Has no field of its own to carry a colour from update to getOverrideKey, so any state they share
// has to sit in the record or in OsdControl.
class OsdControlFuelOverlay : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OCFO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlFuelOverlay"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // The marker controls return 0 from this method when they have nothing to override, and
    // otherwise the key that the osdWriteDraw functions give back.
    uint32_t getOverrideKey() const override; // "Fuel.Colour"
};

// The one fuel control that holds an animation at a chosen time; the others keep no time.
class OsdControlFuelParameter : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OCFP");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlFuelParameter"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // Seconds, not frames: at 60 frames a second, frame 30 is 0.5. Until an update writes another
    // time, the initialiser stands for the animation's start.
    float heldTime = 0.0f; // s its XAnim is held at
};

// Adds no state and no hook beyond update, so whatever it changes has to go through what
// OsdControl keeps.
class OsdControlFuelGeometry : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OCFG");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlFuelGeometry"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// The record has two uses here: the children receive it through getChildRecord, and it bears on
// which of them updateChildren calls at all.
class OsdControlKingOfScreen : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OKSC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlKingOfScreen"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the KingOfScreenRecord

protected:
    // The levels a player below their mark (or not king) does not reach stay hidden uncalled.
    void updateChildren(float frameTime) override;
};

// The group may pass a level over while it stays hidden, so update is not certain to run once a
// frame. Anything counted or timed in it would lose those frames.
class OsdControlKingOfScreenLevel : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OKSL");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlKingOfScreenLevel"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlRacingLine : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("ORLC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRacingLine"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the RacingLineRecord
};

// Visibility and the choice of object are separate questions: update settles what the frame needs,
// while the const getBoundObject is asked for the object and cannot change the control's own
// fields.
class OsdControlRacingLineObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("ORLO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRacingLineObject"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // In the marker and message controls a null `out` merely asks whether there is an object, and
    // a false return leaves `out` untouched. Callers can count on the same only if this one keeps
    // to it.
    bool getBoundObject(uint32_t* out) const override; // the arrow or the corner flag
};

// Unlike the text control below it has no heldTime, so a fixed animation position has no place to
// be kept in this class.
class OsdControlRacingLineAnim : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("ORLA");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRacingLineAnim"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlRacingLineText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("ORLT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRacingLineText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // The caller owns `out`. With a capacity of 0 there is no room even for the terminator, so
    // nothing may be written then.
    bool getText(char* out, uint32_t capacity) const override;
    float heldTime = 0.0f; // s its XAnim is held at
};

class OsdControlPowerup : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPIC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlPowerup"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the PowerupIndicatorRecord
};

// The only control here that overrides text, bound object and override key together. One class
// serves parts with different contexts, so a change to one hook can reach parts that use the
// others.
class OsdControlPowerupIcon : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPII");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlPowerupIcon"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
    bool getBoundObject(uint32_t* out) const override;
    uint32_t getOverrideKey() const override;
    float heldTime = 0.0f; // s its XAnim is held at
};
} // namespace game

namespace ui {

// Unlike the fuel, king, racing line and indicator groups, this one keeps no record and leaves
// getChildRecord as inherited. A warning control that needs a record cannot expect one to be
// stored here.
class OsdControlPowerupWarningBase : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    // Easily confused: this tag, OsdControlPowerupWarning's "OCPW" and the pit warning's "OPWC"
    // are the same four letters in different orders.
    static constexpr uint32_t kTag = qevo::qeFourCC("OWPC");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    // Classes of this namespace carry "ui::" in the name, those of `game` no prefix. The pit
    // warning controls give the same prefixed string to their typeInfo, so the two should be
    // changed together.
    const char* className() const override { return "ui::OsdControlPowerupWarningBase"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlPowerupWarning : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OCPW");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlPowerupWarning"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "PowerupWarning.Position"
};

// Object and tint come from two separate const calls with no field between them, so both must read
// the same record to agree within a frame.
class OsdControlPowerupWarningIcon : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPWI");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlPowerupWarningIcon"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getBoundObject(uint32_t* out) const override;
    uint32_t getOverrideKey() const override; // the icon's tint
};

// Same shape as the icon control but with its own tag and its own tint key, so icon and ring can
// be coloured independently.
class OsdControlPowerupWarningRing : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPWR");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlPowerupWarningRing"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getBoundObject(uint32_t* out) const override;
    uint32_t getOverrideKey() const override; // the ring's tint
};
} // namespace ui
