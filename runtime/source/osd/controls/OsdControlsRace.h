// The HUD controls of the starting lights, the safety car, the pause, the screen fade, the pills'
// texts and the time-trial table. A control's "context" picks the part it stands for ("single",
// "light3", "lap_count" ...). Animation states the elements request (slide in, slide out) are
// taken one step a frame: the HUD layouts' elements have no animation ranges of their own, so a
// requested animation has ended by the next frame.
#pragma once
#include "osd/controls/OsdControl.h"

namespace game {

// Root of the starting lights. It only decides whether the whole set is up and which of the
// "single" and "split" layouts is used; the lights themselves are found by the object controls.
class OsdControlStartingLights : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    // The tags are distinct among the controls declared here, and typeTag returns them, so a new
    // control needs a code of its own.
    static constexpr uint32_t kTag = qevo::qeFourCC("OSLC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlStartingLights"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// Stands for one of the five lights. It looks the light up by its context and offers it as the
// child record, so the parts below need not know which light they belong to.
class OsdControlStartingLightsObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSLO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlStartingLightsObject"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // The parts below read this through parentRecord and cast it back to StartingLight, so no
    // other type may be stored in it.
    void* getChildRecord() const override { return light; }
    void* light = nullptr; // the StartingLight of the context
};

// A part of one light, chosen by context: "bulb" and "light" only show the state, while
// "animation" also moves it on. It works on the light of the control above and has no binding of
// its own.
class OsdControlStartingLightsAnim : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSLA");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlStartingLightsAnim"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// Resolves the safety-car record and passes it down. It shows while the phase is anything but off,
// so it stays up through the slide out.
class OsdControlSafetyCar : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSCC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlSafetyCar"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    // Set by each update to the SafetyCarRecord, or to null when the binding finds none. It is
    // borrowed and not owned.
    void* record = nullptr;
};

// Works on the parent's safety-car record. Its "main_anim" node is what carries a requested slide
// to its end, so without that node the phase would stay at the request.
class OsdControlSafetyCarNode : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSCN");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlSafetyCarNode"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// Hides its content while the game is paused. It reads the module directly and needs no record.
class OsdControlPause : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSDP");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlPause"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// Covers the screen with the record's colour at the record's opacity. The opacity is applied in
// update and the colour through the override key, so both are needed for the full effect.
class OsdControlScreenFade : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSFC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlScreenFade"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "ScreenFade.Colour": the fade's own colour
};

// The position number or its suffix, by context. The texts are ready-made in the record, and this
// control only selects and copies them.
class OsdControlLeftPillText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPLT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLeftPillText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
};

// Holds the right pill's contents for one kind of race mode. Several of these sit side by side
// with different contexts, and the current mode picks the one that shows.
class OsdControlRightPillGroup : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPRG");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRightPillGroup"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// Any text of the right pill. The context is looked up in a table of record fields, so a new text
// needs a table entry and not another class.
class OsdControlRightPillText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPRT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRightPillText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
};

// The right pill's pictures: the owner of the corner driven through ("corner_driver", shown while
// the corner has one) and the Elimination icon ("elimination_icon").
class OsdControlRightPillImage : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPRI");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRightPillImage"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // "GamerPics.%d" of a signed-in owner's picture, else "DriverPortraits.%s"; false for neither.
    bool getBoundObject(uint32_t* out) const override;
};

// Root of the time-trial table. It resolves the record once and hands it to the row controls
// through getChildRecord.
class OsdControlTimeTrial : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTTC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTimeTrial"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    // The TimeTrialRecord of the last update, or null. Row controls cast it back, so it must hold
    // that type only.
    void* record = nullptr;
};

// Stands for one of the four rows, "object1" to "object4". It hides itself when the row is
// inactive and takes the row away from the controls below at the same time.
class OsdControlTimeTrialObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTTO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTimeTrialObject"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return row; }
    // Borrowed from the table record and refreshed by each update, so it should not be kept beyond
    // the frame.
    void* row = nullptr; // the active TimeTrialRow of the context
};

// Steps one of a row's two slides. The row's states live in the record, so the element that
// requested a slide can see there when it has ended.
class OsdControlTimeTrialAnim : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTTA");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTimeTrialAnim"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// A row's pill ("pill", "pillHighlight"): its animation held at the row's colour time.
class OsdControlTimeTrialPill : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTTP");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTimeTrialPill"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // Written by update from the row's colourTime and kept while there is no row.
    float heldTime = 0.0f; // s its XAnim is held at
};

// A row's tag or time, copied from the row of the control above. The tag also takes its opacity
// from the row's focus.
class OsdControlTimeTrialText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTTT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTimeTrialText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
};

} // namespace game
