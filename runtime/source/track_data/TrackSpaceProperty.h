// Properties that decorate volumes, volume lists and the whole track: the kinds a "Property"
// element names, the records that outlive the read, template references to game-value records
// and the debug lines of each record. Flags, end points and ignored planes change the volume
// or list instead of making a record.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "track_data/EnvironmentRecords.h"

#include <cstdint>

namespace qevo {
class QeDebugTextScreen;
class QeIAllocPool;
class QeIXmlReader;
class QeWorldObjectModule;
class QeWorldObjectRecord;
} // namespace qevo

namespace game {

class GameValueCollection;
class TrackSpaceNameTable;
struct GameValue;

enum TrackPropertyKind : int32_t {
    kPropertyNoReset = 0,
    kPropertyNoWrongWay,
    kPropertyUnderCover,
    kPropertyRacingLine,
    kPropertyUnsafeToMaterialise,
    kPropertyAlternativeStart,
    kPropertyRacingLineApproach,
    kPropertyEndPoint,
    kPropertyRendering,
    kPropertyCameraUp,
    kPropertyCameraType,
    kPropertyPostEventCamera,
    kPropertyOwnTheCorner,
    kPropertyAiHint,
    kPropertyPitWarning,
    kPropertyPlaneIgnore,
    kPropertyKindCount
};

enum TrackRenderingType : int32_t { kRenderingStandard = 0, kRenderingWetWeather, kRenderingLightning, kRenderingPreRace, kRenderingPostRace };

const char* trackPropertyKindName(int32_t kind); // "no_reset" ... "plane_ignore"; "unknown" otherwise
const char* trackRenderingTypeName(int32_t type); // "standard" ... "post_race"; null otherwise
int32_t trackPropertyKindOf(const char* name);   // any case; -1 when none

// Finds the world object a property names; the game's finder goes through the world-object
// module, tests give their own.
class TrackWorldObjectFinder {
public:
    virtual ~TrackWorldObjectFinder();
    virtual qevo::QeWorldObjectRecord* findObject(const char* name) = 0; // null when none
};

class TrackWorldObjectModuleFinder final : public TrackWorldObjectFinder {
public:
    explicit TrackWorldObjectModuleFinder(const qevo::QeWorldObjectModule& module) : objects(module) {}
    qevo::QeWorldObjectRecord* findObject(const char* name) override;

private:
    const qevo::QeWorldObjectModule& objects;
};

// What property records need beyond the reader: the name table and the environment lists of
// the track-space system (either may be null: names then resolve to -1, rendering records
// bind nothing and are dropped).
struct TrackPropertyServices {
    TrackSpaceNameTable* names = nullptr;
    EnvironmentRecordLists* environment = nullptr;
};

class TrackSpaceProperty {
public:
    TrackSpaceProperty(qevo::QeIAllocPool& owner, int32_t propertyKind) : pool(&owner), kind(propertyKind) {}
    virtual ~TrackSpaceProperty();
    TrackSpaceProperty(const TrackSpaceProperty&) = delete;
    TrackSpaceProperty& operator=(const TrackSpaceProperty&) = delete;

    virtual bool isValid() const { return true; }
    // The kind's name, then its detail lines, from (x, y - lineOffset) down; lineOffset grows
    // by lineStep a line.
    void drawDebug(qevo::QeDebugTextScreen& screen, float x, float y, float* lineOffset, float lineStep) const;

    qevo::QeIAllocPool* pool; // the record's own
    int32_t kind;             // TrackPropertyKind

protected:
    virtual void drawDetail(qevo::QeDebugTextScreen& screen, float x, float y, float* lineOffset, float lineStep) const = 0;
};

struct ApproachProperty final : TrackSpaceProperty {
    explicit ApproachProperty(qevo::QeIAllocPool& p) : TrackSpaceProperty(p, kPropertyRacingLineApproach) {}
    void drawDetail(qevo::QeDebugTextScreen&, float, float, float*, float) const override;
    int32_t approach = -1; // 0 "hard_left" ... 9 "hairpin_right"
};

struct RenderingProperty final : TrackSpaceProperty {
    RenderingProperty(qevo::QeIAllocPool& p, EnvironmentRecordLists* lists) : TrackSpaceProperty(p, kPropertyRendering), environment(lists) {}
    ~RenderingProperty() override; // releases its references
    bool isValid() const override;
    void drawDetail(qevo::QeDebugTextScreen&, float, float, float*, float) const override;
    int32_t renderingType = -1;
    TrackSpaceEnvironmentSet settings; // lighting, atmospherics, sky, post process, misc
    EnvironmentRecordLists* environment;
};

struct alignas(16) CameraUpProperty final : TrackSpaceProperty {
    explicit CameraUpProperty(qevo::QeIAllocPool& p) : TrackSpaceProperty(p, kPropertyCameraUp) {}
    void drawDetail(qevo::QeDebugTextScreen&, float, float, float*, float) const override;
    qevo::QeVector4 upVector = {0.0f, 1.0f, 0.0f, 0.0f};
};

struct CameraTypeProperty final : TrackSpaceProperty {
    explicit CameraTypeProperty(qevo::QeIAllocPool& p) : TrackSpaceProperty(p, kPropertyCameraType) {}
    bool isValid() const override { return typeId != nullptr; }
    void drawDetail(qevo::QeDebugTextScreen&, float, float, float*, float) const override;
    GameValue* typeId = nullptr; // live
};

// A post-event camera or a pit warning: a name-table entry and the world object it resolves to.
struct NamedObjectProperty : TrackSpaceProperty {
    NamedObjectProperty(qevo::QeIAllocPool& p, int32_t k, const TrackSpaceNameTable* table)
        : TrackSpaceProperty(p, k), names(table)
    {
    }
    bool isValid() const override { return nameIndex != -1; }
    const char* getName() const; // null when the index is not in the table
    // Resolved on the first call and cached; a miss is looked up again next time.
    qevo::QeWorldObjectRecord* resolve(TrackWorldObjectFinder& finder);
    int32_t nameIndex = -1;
    const TrackSpaceNameTable* names;
    qevo::QeWorldObjectRecord* object = nullptr;
};

struct PostEventCameraProperty final : NamedObjectProperty {
    PostEventCameraProperty(qevo::QeIAllocPool& p, const TrackSpaceNameTable* t) : NamedObjectProperty(p, kPropertyPostEventCamera, t) {}
    qevo::QeWorldObjectRecord* getCamera(TrackWorldObjectFinder& finder) { return resolve(finder); }
    void drawDetail(qevo::QeDebugTextScreen&, float, float, float*, float) const override;
};

struct PitWarningProperty final : NamedObjectProperty {
    PitWarningProperty(qevo::QeIAllocPool& p, const TrackSpaceNameTable* t) : NamedObjectProperty(p, kPropertyPitWarning, t) {}
    qevo::QeWorldObjectRecord* getWarning(TrackWorldObjectFinder& finder) { return resolve(finder); }
    void drawDetail(qevo::QeDebugTextScreen&, float, float, float*, float) const override;
    uint32_t priority = 0;
};

struct CornerProperty final : TrackSpaceProperty {
    explicit CornerProperty(qevo::QeIAllocPool& p) : TrackSpaceProperty(p, kPropertyOwnTheCorner) {}
    bool isValid() const override { return cornerId != -1; }
    void drawDetail(qevo::QeDebugTextScreen&, float, float, float*, float) const override;
    int32_t cornerId = -1;
};

struct AiHintProperty final : TrackSpaceProperty {
    explicit AiHintProperty(qevo::QeIAllocPool& p) : TrackSpaceProperty(p, kPropertyAiHint) {}
    bool isValid() const override { return hint != -1; }
    void drawDetail(qevo::QeDebugTextScreen&, float, float, float*, float) const override;
    int32_t hint = -1; // 0 "minimumVariance" ... 19 "sectorMissingShortcut"
    float value = 0.0f;
};

// Over an owned property array: the nth record of a kind (-1 any), how many, and teardown.
TrackSpaceProperty* findTrackProperty(const qevo::QeArray<TrackSpaceProperty*>& list, int32_t kind, int32_t nth);
int32_t countTrackProperties(const qevo::QeArray<TrackSpaceProperty*>& list, int32_t kind);
const RenderingProperty* findTrackRendering(const qevo::QeArray<TrackSpaceProperty*>& list, int32_t renderingType);
// Appends, or destroys the record when the array cannot grow (12).
qevo::QEerrno addTrackProperty(qevo::QeArray<TrackSpaceProperty*>& list, TrackSpaceProperty* property);
void destroyTrackProperties(qevo::QeArray<TrackSpaceProperty*>& list);

// Debug lines of the two kinds that keep no record.
void drawEndPointDebug(qevo::QeDebugTextScreen& screen, const float widths[2], const float heights[2], float x, float y,
                       float* lineOffset, float lineStep);
void drawPlaneIgnoreDebug(qevo::QeDebugTextScreen& screen, int32_t planeIndex, float x, float y, float* lineOffset,
                          float lineStep);

// --- Reading (the reader is on the "Property" element) ---

// Up to three comma-separated floats into x, y, z (w untouched); missing components keep
// their values. False, nothing written, when a component does not parse or is not finite.
bool parseTrackVector(const char* text, qevo::QeVector4* inout);

// One text attribute of the entered element into out (cut to size); untouched when absent.
void readTrackTextAttribute(qevo::QeIXmlReader& reader, const char* name, char* out, uint32_t size);
// The element's type attribute as a kind; -1 when it names none.
int32_t readTrackPropertyKind(qevo::QeIXmlReader& reader);
// A record of a record kind (6, 8 to 14) from the element's own child; null when it is
// invalid or cannot be made (the invalid one destroyed, its references released).
TrackSpaceProperty* readTrackPropertyRecord(qevo::QeIXmlReader& reader, int32_t kind, qevo::QeIAllocPool& pool,
                                            const TrackPropertyServices& services);
// "Property_PlaneIgnore" plane_id minus 1; -1 for 0 or none.
int32_t readPlaneIgnore(qevo::QeIXmlReader& reader);

struct TrackTemplateReference {
    char file[32];
    char type[32];
    char name[64];
    int32_t id;
    bool hasName, hasType, hasFile;
};
// A template reference with attribute prefix P: "template_<p>name|id|type|file" (lower case),
// else "<P>Name|Id|Type|File". With a type other than "undefined" the record named `name` of
// the collection "file.type" ("track_space.type" without a file) is looked up into *record:
// 2 when it does not exist (the caller skips the element). Otherwise *record is the empty one.
qevo::QEerrno readTemplateReference(qevo::QeIXmlReader& reader, const char* prefix, TrackTemplateReference* out,
                                    GameValueCollection* record);

} // namespace game
