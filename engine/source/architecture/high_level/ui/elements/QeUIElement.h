// The base of every visual element: a local transform, an extents box, drawing settings (pass,
// stage, layer, player context, off-screen target slots), shared geometries and children. The
// tree is built by the layout loader through the element factories and then only changes in its
// flags: visibility follows the element's binding, and an element whose branch has nothing to
// show is marked hidden through a count of hidden children kept incrementally, so walks skip it
// at its root. Bounds are recomputed along dirty paths only. Update thread (under the UI system's
// render lock for the walks); elements lock nothing.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/maths/QeVector.h"

#include <cstdint>

namespace qevo {

template <class T>
class QeArray;
class QeObjectTypeInfo;
class QeUILayoutElementReader;
class QeUIOwner;
class QeUICamera;
struct QeUIElementBinding;
struct QeUIGeometry;
struct QeUIXAnimPlayer;
struct QeUIColourRecord;
struct QeUILightBinding;
struct QeUIPlacement;
struct QeUIWalkContext;

// An element's box in its own space; empty when min > max.
struct QeUIBox {
    QeVector4 min;
    QeVector4 max;
};
QeUIBox qeUIEmptyBox();
void qeUIBoxMerge(QeUIBox& box, const QeUIBox& other);
// The axis-aligned box of the eight corners of `box` carried through `m`.
QeUIBox qeUIBoxTransform(const QeUIBox& box, const QeMatrix4& m);

// Moves on whenever an element is made or destroyed, or a laid-out transform or a parent
// changes anywhere: a world transform worked out from the laid-out transforms (see
// qeTransformConcatParents) holds while the count stays the same. Update thread.
uint32_t qeUILayoutGeneration();
void qeUINoteLayoutMoved();

class QeUIElementBase {
public:
    enum Flag : uint32_t {
        geometryCountMask = 7u << 0,
        playerCountShift = 3,
        playerCountMask = 7u << 3,
        inputTargetShift = 6,
        inputTargetMask = 15u << 6,
        outputTargetShift = 10,
        outputTargetMask = 15u << 10,
        alwaysActive = 1u << 14,
        boundsDirty = 1u << 15,
        hasContent = 1u << 16,
        scalee = 1u << 17,
        reserved = 1u << 18,
        animatedTransform = 1u << 19,
        visible = 1u << 20,
        hidden = 1u << 21,
        hiddenChildrenShift = 22,
        hiddenChildrenMask = 0xFFu << 22,
        staticControl = 1u << 30,
        hasCameraChild = 1u << 31,
    };
    enum ExplicitSetting : uint8_t { explicitPass = 1, explicitStage = 2, explicitLayer = 4 };
    enum Pass : uint8_t { pass2d = 1, pass3d = 2, passOsd = 3, passOffScreen2d = 4, passOffScreen3d = 5 };
    static constexpr uint32_t kInitialFlags = inputTargetMask | outputTargetMask | reserved | visible;
    static constexpr uint8_t kInitialDrawSettings = 0xFA; // pass 2, normal stage, layer 0
    static constexpr uint8_t kNoTarget = 15;
    static constexpr uint8_t kSharedContext = 4;
    static constexpr uint32_t kMaxHiddenChildren = 0xFF;

    static const QeObjectTypeInfo typeInfo; // "UIElementBase"
    explicit QeUIElementBase(QeUIOwner* owner);
    virtual ~QeUIElementBase();
    QeUIElementBase(const QeUIElementBase&) = delete;
    QeUIElementBase& operator=(const QeUIElementBase&) = delete;

    virtual const QeObjectTypeInfo* getTypeInfo() const;
    // Unbinds the element id; the factory frees the memory.
    virtual void destroy();
    virtual bool isCamera() const { return false; }
    virtual bool isText() const { return false; }
    virtual bool isScaler() const { return false; }
    virtual void setActive(bool) {}
    virtual const char* className() const = 0;
    virtual uint32_t typeTag() const = 0; // djb2 of the kind name: the element factory's key
    // The base properties: 0, or the lookup's code for a missing "transform" or "elementId", 5
    // for a malformed geometry or animation item. Kinds read theirs after (or before) it.
    virtual QEerrno readProperties(QeUILayoutElementReader& reader, QeUIOwner& owner);
    // Children first; then the visibility of the binding and the off-screen target slots.
    virtual QEerrno initialise();
    virtual void onMeasured() {}
    // Gives back geometry uses and animation slots, then every child to its factory.
    virtual void release();
    // Before the walk: the texts of the branch ask their controls; a branch with no text, or
    // hidden, is passed over.
    virtual void prepare();
    virtual QeUIElementBase* findCameraChild() const;
    virtual void getExtents(QeUIBox* out) const;
    virtual void getSize(QeVector4* out) const { *out = size; }
    // The extents' two corners carried through the local transform, not reordered.
    virtual void computeBounds(QeUIBox* out) const;
    virtual bool computeHierarchyBounds(const QeMatrix4& parent, QeUIBox& box, bool force);
    virtual void releaseContent();
    virtual void onHidden() {}
    // The frame's walk: world transform, colour and draw items of the element, then its children
    // under the element's world transform. `preTransform` applies before the element's own
    // transform (the identity but for a scaler's scalee).
    virtual void update(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, uint32_t depth, uint32_t context,
                        QeUIWalkContext& walk);
    virtual const QeUILightBinding* getLightBinding() const { return nullptr; }

    // Appends a child (12 when the array cannot grow, or when the hidden-children count could
    // no longer count it); sets the camera-child flag for a camera.
    QEerrno attachChild(QeUIElementBase* child);
    // Room for `count` children ahead of their attachment (a loader knows how many come).
    QEerrno reserveChildren(uint32_t count);
    void setVisible(bool shown);
    bool isVisible() const { return (flags & visible) != 0; }
    bool isHidden() const { return (flags & hidden) != 0; }
    void markScalee() { flags |= scalee; }
    // Binds the element to an id as its layout record would (code-built trees).
    QEerrno bindElementId(uint32_t elementId) { return bindId(elementId); }
    // Lets go of the element id, so another element can take it while this one still lives.
    void unbindElementId();
    uint32_t getElementId() const;
    void invalidateTransform();
    // True while the extents and size are those of a forced measure and nothing under the element
    // has changed since, so another forced measure would give the same.
    bool hasCurrentMeasure() const { return forcedMeasure && (flags & boundsDirty) == 0; }
    // The next forced measure measures the element and its ancestors again: for changes that a
    // forced measure reads but that leave the bounds' dirty marks alone.
    void remeasure();
    // Settings of the layout root handed down to every element that did not set its own.
    void applyInheritedSettings();
    void inheritSettings(uint8_t settings, uint8_t inputSlot, uint8_t outputSlot, uint8_t context);
    // Text elements without their own layer draw one layer above their parent's.
    void raiseTextLayers();
    void getAnimatedTransform(QeMatrix4* out) const;
    // The element hit under a normalised screen point (x right, y down); false for none.
    bool pickAt(float x, float y, const QeUICamera& camera, QeUIElementBase** out) const;
    bool pick(const QeMatrix4& parent, const QeVector4& origin, const QeVector4& direction, QeUIElementBase** out,
              QeVector4* point) const;

    uint32_t getChildCount() const;
    QeUIElementBase* getChild(uint32_t index) const;
    QeUIElementBase* getParent() const { return parent; }
    uint32_t getFlags() const { return flags; }
    uint32_t getHiddenChildren() const { return (flags & hiddenChildrenMask) >> hiddenChildrenShift; }
    uint32_t getGeometryCount() const { return flags & geometryCountMask; }
    QeUIGeometry* getGeometry(uint32_t index) const { return geometries[index]; }
    uint32_t getAnimationCount() const { return (flags & playerCountMask) >> playerCountShift; }
    uint64_t getAnimationAsset(uint32_t index) const;
    // Slot `index` (below getAnimationCount); the first slot's player is the element's XAnim player.
    QeUIXAnimPlayer* getAnimationSlot(uint32_t index) const;

    // The XAnim player operations (on the first slot's player; nothing without one). The setters
    // do not start the player: follow them with playAnimation.
    void setAnimationTime(float seconds);
    void playAnimationRange(float from, float to);
    void setAnimationTarget(float seconds);
    void playAnimation();
    void playAnimationLoop(float loopStart, float target);
    bool isAnimationFinished() const; // true without a player
    float getAnimationTime() const;   // 0 without a player
    float getAnimationLength() const; // latest end time of the player's channels; 0 without one
    // Named tracks of every slot into an instance-constant block; true when one was written.
    bool applyPropertyTracks(void* block) const;
    uint8_t getPass() const { return drawSettings & 7; }
    uint8_t getStage() const { return (drawSettings >> 3) & 1; }
    uint8_t getLayer() const { return uint8_t(15 - (drawSettings >> 4)); }
    uint8_t getDrawSettings() const { return drawSettings; }
    uint8_t getExplicitSettings() const { return explicitSettings; }
    uint8_t getPlayerContext() const { return (playerContext >> 1) & 7; }
    uint8_t getInputSlot() const { return (targetSlots >> 2) & 15; }
    uint8_t getOutputSlot() const { return outputSlot & 15; }
    uint8_t getTargetSlots() const { return targetSlots; }
    bool isCullable() const { return cullable; }
    QeUIElementBinding* getBinding() const { return binding; }
    const QeMatrix4& getTransform() const { return transform; }
    void setTransform(const QeMatrix4& m)
    {
        transform = m;
        remeasure();
        qeUINoteLayoutMoved();
    }
    void setParent(QeUIElementBase* element)
    {
        parent = element;
        qeUINoteLayoutMoved();
    }
    // Adds a use of a shared geometry (code-built trees); 12 past seven or out of memory. The
    // element gives the use back at release.
    QEerrno addGeometry(QeUIGeometry* geometry);

    // The element's extents box as twelve edges to the debug-line drawer, red with geometry, blue
    // without.
    void drawDebugBox(const QeMatrix4& world, QeUIWalkContext& walk) const;
    // The element's animation players' outputs for this frame: a transform-driving player
    // replaces *world (built over `parentWorld`), named tracks write into *colour.
    void applyAnimationSlots(const QeMatrix4& parentWorld, QeMatrix4* world, QeUIColourRecord* colour);

protected:
    bool skipsWalk() const { return (flags & hidden) != 0 || (flags & visible) == 0; }
    bool walksToNothing(uint32_t depth, const QeUIWalkContext& walk) const;
    // The first half of the walk: the element's place, opacity and draw override. Its node gives
    // the override key once here, as a key may come with a shared record the node rewrites.
    void place(const QeMatrix4& parentWorld, const QeMatrix4& preTransform, const QeUIWalkContext& walk,
               QeUIPlacement* out) const;
    // The rest of the walk from that place: colour, animation slots, draw items, then children.
    void walkPlaced(const QeUIPlacement& placed, const QeMatrix4& parentWorld, uint32_t depth, uint32_t context,
                    QeUIWalkContext& walk);
    // Every child walked under `world` with the identity as pre-transform.
    void walkChildren(const QeMatrix4& world, uint32_t depth, uint32_t context, QeUIWalkContext& walk);
    void setHidden(bool on);
    bool hasNothingToShow() const;
    void onChildHidden();
    void onChildShown();
    uint8_t nearestContext() const;
    void readDrawSettings(QeUILayoutElementReader& reader);
    QEerrno readGeometries(QeUILayoutElementReader& reader, QeUIOwner& owner);
    QEerrno readAnimations(QeUILayoutElementReader& reader, QeUIOwner& owner);
    QEerrno bindId(uint32_t elementId);
    void setHiddenChildren(uint32_t count)
    {
        flags = (flags & ~hiddenChildrenMask) | (count << hiddenChildrenShift);
    }

    // What the prepare pass and the walk read of every element they pass, skipped or not, share
    // the line of the object's start; the transform and boxes follow.
    uint32_t flags = kInitialFlags;
    uint8_t explicitSettings = 0;
    uint8_t drawSettings = kInitialDrawSettings;
    uint8_t targetSlots = kNoTarget << 2;
    uint8_t outputSlot = kNoTarget;
    uint8_t playerContext = kSharedContext << 1;
    bool cullable = true;
    bool forcedMeasure = false; // see hasCurrentMeasure
    bool textBelow = true;      // false once initialise found no text in the branch: prepare skips it
    QeArray<QeUIElementBase*>* children = nullptr;
    QeUIElementBinding* binding = nullptr;
    QeUIGeometry** geometries = nullptr;
    QeUIXAnimPlayer* animations = nullptr; // the animation slots (UI allocator)
    QeUIElementBase* parent = nullptr;
    QeMatrix4 transform;
    QeVector4 extentsMin;
    QeVector4 extentsMax;
    QeVector4 size;
    QeUIOwner* owner;

    friend class QeUIElementAnimation; // binds the slots and marks the animated transform
};

// The transform of the element in the world of its root, as laid out or as animated.
void qeTransformConcatParents(const QeUIElementBase& element, QeMatrix4* out);
void qeAnimatedTransformConcatParents(const QeUIElementBase& element, QeMatrix4* out);
// The off-screen target index (0-9) of a base name under a player context; 15 for none.
uint8_t qeUIFindOffscreenTarget(const char* baseName, uint8_t context);

} // namespace qevo
