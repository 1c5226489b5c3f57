// The HUD controls of the in-game id tags (a tag group per kart: "id0".."id11", "safety" for
// the ghost or safety car; its children draw pin, name, background and icon) and of the pit
// warning. Placements go through the local player's HUD view as draw overrides.
#pragma once
#include "osd/controls/OsdControl.h"

namespace game {

struct IngameIdRecord;

class OsdControlIngameIdBase : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OIDC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlIngameIdBase"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the IngameIdRecord

protected:
    // The tags off screen stay hidden with their update's other work done, uncalled.
    void updateChildren(float frameTime) override;
};

class OsdControlIngameId : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OSID");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlIngameId"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "GameIdPin.Position"
    void* getChildRecord() const override { return tag; }
    // The update's work for a tag that stays hidden, `group` the record of the group above:
    // done, and true, when the control restsHidden and its tag would not show; false otherwise,
    // and the update is to be called.
    bool keepsHiddenIn(IngameIdRecord& group);
    void* tag = nullptr;  // the IngameIdTarget of the context
    void* tags = nullptr; // its IngameIdRecord

private:
    // Takes the context's tag of `all` (null for none) as the control's; whether it shows.
    bool takeTag(IngameIdRecord* all);
};

class OsdControlIngameIdText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OIDT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlIngameIdText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
    float heldTime = 0.0f; // s its XAnim is held at
};

class OsdControlIngameIdTextBg : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OIDB");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlIngameIdTextBg"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlIngameIdPin : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OIDP");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlIngameIdPin"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    float heldTime = 0.0f; // s its XAnim is held at
};

class OsdControlIngameIdIcon : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OIDI");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlIngameIdIcon"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getBoundObject(uint32_t* out) const override;
};
} // namespace game

namespace ui {

class OsdControlPitWarning : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPWC");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlPitWarning"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "PitWarn.Location"
};

class OsdControlPitWarningAnimation : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPWA");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlPitWarningAnimation"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t starts = 0; // pulses started
};

class OsdControlPitWarningVisibility : public game::OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPWV");
    using game::OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "ui::OsdControlPitWarningVisibility"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "PitWarn.Icon"
};
} // namespace ui
