// The HUD controls of the scoring widget and its flying texts, bound to "hud_scoring_widget[q]":
// the widget's visibility and place by the player's kart, its in and out clips, the orbit ring's
// turn and text, the Gates markers and colour, the ramp timer, and per flying text its place,
// clip, text and style. A control plays a clip request of the record on its element (the
// element's animation time and range are kept in the control); a held animation stays at one
// time. Update thread only.
#pragma once
#include "osd/controls/OsdControl.h"

#include <cstdint>

namespace game {

struct OsdClip;
struct OsdClipRequest;

// What a control's element plays: the time, the range and how often it restarted.
struct OsdClipPlayback {
    float time = 0.0f, from = 0.0f, to = 0.0f; // s
    uint32_t starts = 0;
    uint8_t playing = 0;
    // Nothing for index -1 or one past the table; a restart request (counter -1), or a looping
    // clip that has ended, starts the clip; the request counts every frame it names a clip. Then
    // the clip plays on by `frameTime`.
    void play(OsdClipRequest& request, const OsdClip* table, uint32_t count, float frameTime);
    // Time, start and end at `at`, playing.
    void hold(float at);
};

} // namespace game

namespace ui {

// The base of the flying-text controls: context "0".."3" names instance 0..3, any other none (4).
class OsdControlFlyingTextInstanceBase : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kNone = 4;
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlFlyingTextInstanceBase"; }
    uint32_t instance() const;
};

class OsdControlScoringWidgetGlobal : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSWG");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetGlobal"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "Widget.Position"
};

class OsdControlScoringWidgetAnimation : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSWA");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetAnimation"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    game::OsdClipPlayback playback;
};

class OsdControlScoringWidgetOrbit : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSWO");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetOrbit"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "Widget.Orbit"
};

class OsdControlScoringWidgetOrbitText : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OWOT");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetOrbitText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
};

class OsdControlScoringWidgetOrbitRing : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OWOR");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetOrbitRing"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlScoringWidgetOrbitTextAnimation : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OWOA");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetOrbitTextAnimation"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    game::OsdClipPlayback playback;
};

class OsdControlScoringWidgetOrbitGate : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OWOG");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetOrbitGate"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    // The marker its context names ("1".."5"), -1 for any other.
    int32_t marker() const;
    game::OsdClipPlayback playback;
};

class OsdControlScoringWidgetGateColour : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OWGC");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetGateColour"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    game::OsdClipPlayback playback;
};

class OsdControlScoringWidgetRampTimer : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OWER");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlScoringWidgetRampTimer"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    game::OsdClipPlayback playback;
};

class OsdControlFlyingText : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSFT");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlFlyingText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlFlyingTextInstance : public OsdControlFlyingTextInstanceBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSFI");
    using OsdControlFlyingTextInstanceBase::OsdControlFlyingTextInstanceBase;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlFlyingTextInstance"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "Widget.FlyingText"
};

class OsdControlFlyingTextAnimation : public OsdControlFlyingTextInstanceBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSFA");
    using OsdControlFlyingTextInstanceBase::OsdControlFlyingTextInstanceBase;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlFlyingTextAnimation"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    game::OsdClipPlayback playback;
};

class OsdControlFlyingTextString : public OsdControlFlyingTextInstanceBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSFS");
    using OsdControlFlyingTextInstanceBase::OsdControlFlyingTextInstanceBase;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlFlyingTextString"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
    game::OsdClipPlayback playback;
};

} // namespace ui
