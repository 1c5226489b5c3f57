// The HUD controls of the live-position column and of the race progress bar. A control's "context"
// picks the part it stands for ("pos03", "player7", "head" ...); group controls keep what they
// resolved for their children. Markers are placed by draw overrides: a control whose element
// is walked writes its transform into the named override record just before that element
// draws, so every marker of one name still gets its own place.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"
#include "osd/controls/OsdControl.h"

namespace qevo {
class QeUIOwner;
}

namespace game {

struct OsdTransform;

// The element's transform in the world of its root; false without an element.
bool osdWorldTransformOf(const void* element, OsdTransform* out);
// The identity with its translation row set to the object's position less the element's world
// position, divided axis by axis by the lengths of the element's world axes: the object's offset
// in the element's own scale. Just the identity without an element.
void osdAlignToElement(const void* element, const OsdTransform& object, OsdTransform* out);
// The name of a draw override the HUD writes, with its key hashed at compile time: the walk asks
// for them every frame.
struct OsdOverrideName {
    consteval OsdOverrideName(const char* name) : text(name), key(qevo::qeUIHashName(name)) {}
    const char* text;
    uint32_t key;
};
// Writes the transform into the override record of `name` (made when the layouts define none)
// for the element walked next; its key, 0 without a UI system.
uint32_t osdWriteDrawTransform(qevo::QeUIOwner* owner, OsdOverrideName name, const OsdTransform& transform);
// The same for a tint (alpha in the top byte, red in the lowest), its tint bit set.
uint32_t osdWriteDrawTint(qevo::QeUIOwner* owner, OsdOverrideName name, uint32_t tint);

class OsdControlLivePosition : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OLPC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLivePosition"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the LivePositionRecord
};

class OsdControlLivePositionNode : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OLPN");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLivePositionNode"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlLivePositionObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OLPO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLivePositionObject"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "LivePosition.Position"
    void* getChildRecord() const override { return row; }
    void* row = nullptr; // the LivePositionRow of the context
    const void* board = nullptr; // its LivePositionRecord
};

class OsdControlLivePositionText : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OLPT");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLivePositionText"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getText(char* out, uint32_t capacity) const override;
    uint32_t getOverrideKey() const override; // "LivePosition.Text" or "LivePosition.Score"
};

class OsdControlLivePositionBackground : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OLPB");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLivePositionBackground"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlLivePositionStacker : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OLPS");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLivePositionStacker"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlLivePositionDriver : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OLPD");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlLivePositionDriver"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getBoundObject(uint32_t* out) const override; // the driver's picture name
};

class OsdControlProgressBar : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPBC");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlProgressBar"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    void* getChildRecord() const override { return record; }
    void* record = nullptr; // the ProgressBarRecord
};

class OsdControlProgressBarNode : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPBN");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlProgressBarNode"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
};

class OsdControlProgressBarSafetyCar : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPBS");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlProgressBarSafetyCar"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "ProgressBar.Position" for "safety_car"
};

// A marker of the bar: shown while its row ("player1" ... "player12", "other") is active with the
// class's kind.
class OsdControlProgressBarObject : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPBO");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlProgressBarObject"; }
    uint32_t typeTag() const override { return kTag; }
    virtual int32_t markerKind() const { return -1; } // ProgressBarKind
    void update(float frameTime) override;
    uint32_t getOverrideKey() const override; // "ProgressBar.Position"
    void* getChildRecord() const override { return row; }
    void* row = nullptr; // the ProgressBarRow of the context
    const void* bar = nullptr; // its ProgressBarRecord
};

class OsdControlProgressBarBigHead : public OsdControlProgressBarObject {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPBX");
    using OsdControlProgressBarObject::OsdControlProgressBarObject;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlProgressBarBigHead"; }
    uint32_t typeTag() const override { return kTag; }
    int32_t markerKind() const override { return 0; }
};

class OsdControlProgressBarSmallHead : public OsdControlProgressBarObject {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPBY");
    using OsdControlProgressBarObject::OsdControlProgressBarObject;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlProgressBarSmallHead"; }
    uint32_t typeTag() const override { return kTag; }
    int32_t markerKind() const override { return 1; }
};

class OsdControlProgressBarAiDot : public OsdControlProgressBarObject {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPBZ");
    using OsdControlProgressBarObject::OsdControlProgressBarObject;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlProgressBarAiDot"; }
    uint32_t typeTag() const override { return kTag; }
    int32_t markerKind() const override { return 2; }
};

class OsdControlProgressBarIcon : public OsdControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo;
    static constexpr uint32_t kTag = qevo::qeFourCC("OPBI");
    using OsdControl::OsdControl;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override { return "OsdControlProgressBarIcon"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override;
    bool getBoundObject(uint32_t* out) const override; // the picture's name
};

} // namespace game
