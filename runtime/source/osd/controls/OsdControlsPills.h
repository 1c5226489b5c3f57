// The pills' own controls: the pill groups ("pill" plays the slide, "rtt" the pill's render
// target) and their backgrounds ("elimination" the pulse, "pill"), which place the pill by its
// shake through the "Pills.Position" override.
#pragma once
#include "osd/controls/OsdControl.h"

namespace game {

struct PillMotion;

// A pill group or background: the motion of the pill record its binding names.
class OsdControlPillBase : public OsdControl {
public:
    using OsdControl::OsdControl;

protected:
    virtual PillMotion* resolveMotion() const = 0;
    void updateGroup(float frameTime);
    void updateBackground(float frameTime);
    uint32_t shakeOverride() const; // "Pills.Position" while shown and bound
};

class OsdControlLeftPill : public OsdControlPillBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPLC");
    using OsdControlPillBase::OsdControlPillBase;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLeftPill"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;

protected:
    PillMotion* resolveMotion() const override;
};

class OsdControlRightPill : public OsdControlPillBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPRC");
    using OsdControlPillBase::OsdControlPillBase;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRightPill"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;

protected:
    PillMotion* resolveMotion() const override;
};

class OsdControlLeftPillBg : public OsdControlPillBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPLP");
    using OsdControlPillBase::OsdControlPillBase;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLeftPillBg"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override;

protected:
    PillMotion* resolveMotion() const override;
};

class OsdControlRightPillBg : public OsdControlPillBase {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPRP");
    using OsdControlPillBase::OsdControlPillBase;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlRightPillBg"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override;

protected:
    PillMotion* resolveMotion() const override;
};

} // namespace game
