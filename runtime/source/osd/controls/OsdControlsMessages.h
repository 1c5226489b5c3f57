// The HUD controls of the on-screen messages: the group shown while a message is up, the
// animation control that steps its show and hide ("mainAnim") and its second part ("subAnim"),
// and the text of each style ("text", "tutorial", "small", "go"). Each animation step takes one
// frame: the HUD layouts' elements have no animation ranges of their own.
#pragma once
#include "osd/controls/OsdControl.h"

namespace game {

class OsdControlMessageSystem : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OMSC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlMessageSystem"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the OnScreenMessageRecord
};

class OsdControlMessageSystemAnim : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OMSA");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlMessageSystemAnim"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

// The message's pictures: the finish flag ("finish"), the wrong-way sign and its flash
// ("wrong_way", "wrong_way_flash") and the corner flag of Own The Corners ("otc_flags").
class OsdControlMessageSystemObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OMSO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlMessageSystemObject"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getBoundObject(uint32_t* out) const override; // the corner flag's image
};

class OsdControlMessageSystemText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OMST");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlMessageSystemText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
};

} // namespace game
