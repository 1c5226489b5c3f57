// The track-space model of one layer (0 design, used by every race query; 1 art): volume lists
// in search order, object groups and the map from volumes to the knot-spline segments that pass
// through them. Filled by a reader or builder, then built once; read-only for queries after
// that, with no locks: nothing queries it while it is read or built.
// Queries allocate nothing. Track distance is distance along the main list (0, 0) from its first
// volume, wrapping at the main length.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/maths/QeVector.h"
#include "track_data/TrackSpaceProperty.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeIXmlReader;
}
namespace ui {
struct SplineSegment;
}

namespace game {

class TrackHat;
class TrackPickup;
class TrackPointsGate;
class TrackSplineRef;
class TrackSplineSet;
class TrackTrophy;
class TrackVolume;
class TrackVolumeList;
struct TrackObjectGroup;

enum TrackRaceItem : uint32_t { kRaceItemPickup = 0, kRaceItemTrophy, kRaceItemPointsGate };

class TrackSpace {
public:
    // Everything the model owns comes from `pool` ("TRACK_SPACE" in the game).
    TrackSpace(qevo::QeIAllocPool& pool, int32_t layer);
    ~TrackSpace();
    TrackSpace(const TrackSpace&) = delete;
    TrackSpace& operator=(const TrackSpace&) = delete;

    // --- Content (readers and builders) ---
    // Appends an empty list; null (12 recorded) when the pool or the list array is full.
    TrackVolumeList* createVolumeList(int32_t kind, int32_t index);
    // Appends a volume of this layer's class to the list; null (12) on failure.
    TrackVolume* createVolume(TrackVolumeList& list);
    // Appends an empty object group; null (12) on failure.
    TrackObjectGroup* createObjectGroup();
    // The splines the build links lists to (not owned; may be null). `design` is the design
    // layer whose volumes the power-up splines are given; null means this layer.
    void setSplineSet(TrackSplineSet* set) { splineSet = set; }
    void setDesignLayer(TrackSpace* design) { designLayer = design; }
    void setRead() { read = true; }
    // Name table and environment lists the property records use (not owned; may be null).
    void setPropertyServices(const TrackPropertyServices& services) { propertyServices = services; }

    // --- Documents (the loading job; the spline set must be complete) ---
    // Opens the reader on its stream and reads a "Trackspace" document into this layer; sets
    // read whatever happens. The reader's code when the document cannot be opened or is
    // malformed (what was read before the fault stays); 0 otherwise. Rendering and camera
    // properties bind game values: the loader holds the store's layers for the whole load
    // (GameValueLayerHold), so every record binds from one state of the store.
    qevo::QEerrno readTrackspace(qevo::QeIXmlReader& reader);
    // The design layer without a document: 150 volumes on the main spline, 15 on each branch
    // (whose last volume gets an end point), on frames of the spline set's splines; sets read.
    void generateDefaultVolumes();
    // One "Property" element (the reader on it) for a volume or a list; all "Property"
    // children of a "GlobalProperties" element (the reader on that).
    void readVolumeProperty(qevo::QeIXmlReader& reader, TrackVolume& volume);
    void readListProperty(qevo::QeIXmlReader& reader, TrackVolumeList& list);
    void readGlobalProperties(qevo::QeIXmlReader& reader);
    const qevo::QeArray<TrackSpaceProperty*>& getGlobalProperties() const { return globalProperties; }
    // Links, bounds and joins everything and sets built; runs once on a read, unbuilt layer.
    void build();
    void clear();      // destroys global properties, lists, volumes and object groups; clears read
    void clearBuild(); // empties the segment map; clears built

    // --- Queries ---
    TrackVolume* volumeContains(const qevo::QeVector4& point, TrackVolume* volume) const;
    TrackVolume* findVolumeAt(const qevo::QeVector4& point, TrackVolume* hint, bool mainTrackOnly) const;
    // index -1: any list of the kind.
    TrackVolume* findVolumeOnSpline(const qevo::QeVector4& point, TrackVolume* hint, int32_t kind, int32_t index) const;
    TrackVolume* findVolumeInList(const qevo::QeVector4& point, int32_t kind, int32_t index) const;
    TrackVolumeList* findSpline(int32_t kind, int32_t index) const;
    int32_t getVolumeCount(int32_t kind, int32_t index) const; // 0 for a missing list
    TrackVolume* getVolume(int32_t kind, int32_t index, int32_t i) const; // i below the count
    float getSplineLength(int32_t kind, int32_t index) const;  // 0 for a missing or empty list
    float getMainLength() const { return getSplineLength(0, 0); }
    // Main-track distance at the transform's position; 0 outside every volume.
    float getTrackDistanceAt(const qevo::QeMatrix4& transform, TrackVolume* hint) const;
    // Main-track volume whose span contains the distance, ends inclusive (the earlier one wins).
    TrackVolume* findVolumeAtDistance(float distance, TrackVolume* hint) const;
    // The transform at a main-track distance, wrapped into [0, length); spans half-open (the
    // later volume wins at a shared end). False before read and build, for a non-finite
    // distance or a main track without length; out is identity then.
    bool getTransformAtDistance(qevo::QeMatrix4* out, float distance, TrackVolume* hint) const;
    // Nearest point on the knot spline of the volume's list, among the segments through the volume.
    bool projectOntoSpline(const TrackVolume* volume, const qevo::QeVector4& point, qevo::QeMatrix4* out,
                           float* outFraction) const;
    // Segments the build mapped to the volume, in map order; returns how many were written.
    uint32_t getSegmentsOfVolume(const TrackVolume* volume, const ui::SplineSegment** out, uint32_t capacity) const;

    // --- Registration (objects must unregister before they die) ---
    // Into the volume found on every main-track and shortcut list at the position; pit lanes
    // are not searched. Unregistering an object that is not there records 2 and goes on.
    void registerRaceItem(TrackRaceItem kind, void* item, const qevo::QeVector4& position);
    void unregisterRaceItem(TrackRaceItem kind, void* item, const qevo::QeVector4& position);
    void registerPickup(TrackPickup* pickup, const qevo::QeVector4& position)
    {
        registerRaceItem(kRaceItemPickup, pickup, position);
    }
    void unregisterPickup(TrackPickup* pickup, const qevo::QeVector4& position)
    {
        unregisterRaceItem(kRaceItemPickup, pickup, position);
    }
    void registerTrophy(TrackTrophy* trophy, const qevo::QeVector4& position)
    {
        registerRaceItem(kRaceItemTrophy, trophy, position);
    }
    void unregisterTrophy(TrackTrophy* trophy, const qevo::QeVector4& position)
    {
        unregisterRaceItem(kRaceItemTrophy, trophy, position);
    }
    void registerPointsGate(TrackPointsGate* gate, const qevo::QeVector4& position)
    {
        registerRaceItem(kRaceItemPointsGate, gate, position);
    }
    void unregisterPointsGate(TrackPointsGate* gate, const qevo::QeVector4& position)
    {
        unregisterRaceItem(kRaceItemPointsGate, gate, position);
    }
    // The hats lying on the track, once each; 12 when the list cannot grow. Unregistering a hat
    // that is not there records 2.
    qevo::QEerrno registerHat(TrackHat* hat);
    void unregisterHat(TrackHat* hat);
    uint32_t getHatCount() const { return hats.size(); }
    const TrackHat* getHat(uint32_t i) const { return hats[i]; }
    qevo::QEerrno registerRaceObject(void* component);
    qevo::QEerrno unregisterRaceObject(void* component); // 2 when absent

    int32_t getLayer() const { return layer; }
    bool isRead() const { return read; }
    bool isBuilt() const { return built; }
    uint32_t getListCount() const { return volumeLists.size(); }
    TrackVolumeList* getList(uint32_t i) const { return volumeLists[i]; }
    uint32_t getObjectGroupCount() const { return objectGroups.size(); }
    TrackObjectGroup* getObjectGroup(uint32_t i) const { return objectGroups[i]; }
    qevo::QeIAllocPool& getPool() const { return *pool; }

private:
    template <class Test>
    TrackVolume* walkFromHint(TrackVolume* hint, Test test) const;
    TrackVolume* newVolumeOfLayer(TrackVolumeList& list); // the layer's volume class; not yet in the list
    void orderVolumeLists();
    void joinBranch(TrackVolumeList& list, float mainLength);
    TrackVolume* createJoinVolume(TrackVolumeList& list, TrackVolume& source);
    void recordTrackObjects();
    void buildSegmentMap();
    // Document readers, the reader entered on the element.
    void readVolumeList(qevo::QeIXmlReader& reader);
    void readVolume(qevo::QeIXmlReader& reader, TrackVolumeList& list);
    void readObjectList(qevo::QeIXmlReader& reader);
    void readObject(qevo::QeIXmlReader& reader, TrackObjectGroup& group);
    void readSplineProperties(qevo::QeIXmlReader& reader, TrackVolumeList& list);
    void readEndPoint(qevo::QeIXmlReader& reader, TrackVolume& volume);
    // The first track spline of the kind and index (-1: any index); null when none.
    const TrackSplineRef* findTrackSpline(int32_t kind, int32_t index) const;
    qevo::QEerrno keepList(TrackVolumeList* list); // appends, or destroys it (12)

    typedef qevo::QeHashMap<const TrackVolume*, const ui::SplineSegment*> SegmentMap;

    qevo::QeIAllocPool* pool;
    TrackSplineSet* splineSet; // not owned
    TrackSpace* designLayer;   // not owned; null: this layer
    TrackPropertyServices propertyServices; // not owned
    qevo::QeArray<TrackSpaceProperty*> globalProperties; // owned
    qevo::QeArray<TrackVolumeList*> volumeLists; // owned, in search order
    qevo::QeArray<TrackObjectGroup*> objectGroups; // owned
    qevo::QeArray<void*> raceObjects;             // registered, not owned
    qevo::QeArray<TrackHat*> hats;                // registered, not owned
    mutable SegmentMap segmentMap;                // volume -> segments (a run of duplicates)
    int32_t layer;
    bool read;
    bool built;
};

} // namespace game
