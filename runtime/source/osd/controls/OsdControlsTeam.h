// The HUD controls of the team icon and of the team modifier banner. A team icon node's context
// picks a layout position it places ("pos_std" ...), the icon's own place ("object") or its
// picture ("driver_head").
#pragma once
#include "osd/controls/OsdControl.h"

namespace game {

class OsdControlTeamIcon : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTIC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTeamIcon"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the TeamIconRecord
};

class OsdControlTeamIconNode : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTIN");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTeamIconNode"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override;                 // "TeamIcon.Position" for "object"
    bool getBoundObject(uint32_t* out) const override;        // the picture for "driver_head"
};

class OsdControlTeamModifier : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTMC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTeamModifier"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "TeamModifier.Position": over the player's kart
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the TeamModifierRecord
};

class OsdControlTeamModifierObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTMO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTeamModifierObject"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    float heldTime = 0.0f; // s its XAnim is held at ("pin": the team colour)
};

class OsdControlTeamModifierIcon : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTMI");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTeamModifierIcon"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlTeamModifierText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OTMT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlTeamModifierText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    float heldTime = 0.0f; // s its XAnim is held at
    bool getText(char* out, uint32_t capacity) const override;
    // The whole modifier text, which its style tags make longer than other controls' texts.
    bool getDisplayText(qevo::QeUIString& out) const override;
};

} // namespace game
