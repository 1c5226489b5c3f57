// Reading a track-space document ("Trackspace") into one layer, and the default volumes of a
// design layer without one. Counts in the document ("numVolumes", "numObjects") are only
// recorded: storage grows with what the document holds, one element at a time. The walk goes
// no deeper than the format's own levels; anything unknown is left whole.
#include "track_data/TrackSpace.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueBindings.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "game_values/GameValueCollection.h"
#include "track_data/TrackDocumentRead.h"
#include "track_data/TrackObject.h"
#include "track_data/TrackSpaceNames.h"
#include "track_data/TrackSplines.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>
#include <cstring>

using namespace qevo;

namespace game {

// A name's position is the type number that readObject stores, and the rows of the value table
// below follow the same order.
static const char* const kObjectTypes[4] = {"Jump", "Moving Surface", "Obstacle", "Boost Pad"};
// The column is the slot in the object's values, so a slot means different things per type: slot 2
// is boostRequired for a jump but linksToShortcut for a moving surface. Null marks a slot the type
// does not use.
static const char* const kObjectValues[4][5] = {
    {"aiAvoid", "minimumSpeed", "boostRequired", "linksToShortcut", "linksToPickup"},
    {"aiAvoid", "minimumSpeed", "linksToShortcut", "linksToPickup", nullptr},
    {"aiAvoid", "destructible", "boostRequired", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

const char* trackObjectTypeName(int32_t type)
{
    return type >= 0 && type < 4 ? kObjectTypes[type] : nullptr;
}

// Null both for a number out of range and for an unused slot, such as slot 4 of a moving surface.
const char* trackObjectValueName(int32_t type, uint32_t i)
{
    return type >= 0 && type < 4 && i < 5 ? kObjectValues[type][i] : nullptr;
}

// Right = up x forward, up = forward x right; nothing normalised (the documents give units).
static QeMatrix4 frameOf(const QeVector4& position, const QeVector4& forward, const QeVector4& up)
{
    QeMatrix4 m;
    // Right must come first, since up is rebuilt from it; that makes up perpendicular to forward
    // even when the given one leans. With forward (0, 0, 1) and up (0, 1, 1), right is (1, 0, 0)
    // and up becomes (0, 1, 0).
    m.row[0] = qeVec3Cross(up, forward);
    m.row[1] = qeVec3Cross(forward, m.row[0]);
    m.row[2] = QeVector4{forward.x, forward.y, forward.z, 0.0f};
    m.row[0].w = m.row[1].w = 0.0f;
    m.row[3] = QeVector4{position.x, position.y, position.z, 1.0f};
    return m;
}

// A vector attribute bound as text: parsed into *out when given and well formed.
struct VectorText {
    char text[96] = "";
    // An attribute that was not given leaves *out at the caller's default.
    bool parse(QeVector4* out) const { return text[0] != '\0' && parseTrackVector(text, out); }
};

// What a volume and an end point share: a cross-section and a frame, from a position and a
// forward vector when both are given, else from a fraction along the list's spline. The top
// widths default to the widths: NaN marks "not given" (a document's own NaN too).
struct SectionAttributes {
    float wNeg = 0.0f, wPos = 0.0f, twNeg = NAN, twPos = NAN, hNeg = 0.0f, hPos = 0.0f;
    float fraction;
    VectorText position, forward, up;

    // The fraction used when the element gives none: volumes pass 0, the start of the spline, and
    // end points pass 1, its end.
    explicit SectionAttributes(float defaultFraction) : fraction(defaultFraction) {}

    template <uint32_t N>
    void bind(QeValueBindings<N>& b, const char* forwardName)
    {
        // Adds ten bindings, which the callers' table sizes must allow for: a volume has 11 with
        // its id, an end point 10. The bindings point into this object, so it must stay in place
        // until the parse is done.
        b.add(QE_BIND_FLOAT, "wNeg", &wNeg);
        b.add(QE_BIND_FLOAT, "wPos", &wPos);
        b.add(QE_BIND_FLOAT, "twNeg", &twNeg);
        b.add(QE_BIND_FLOAT, "twPos", &twPos);
        b.add(QE_BIND_FLOAT, "hNeg", &hNeg);
        b.add(QE_BIND_FLOAT, "hPos", &hPos);
        b.add(QE_BIND_FLOAT, "transform", &fraction);
        b.add(QE_BIND_TEXT_BUFFER, "position", position.text, false, sizeof(position.text));
        b.add(QE_BIND_TEXT_BUFFER, forwardName, forward.text, false, sizeof(forward.text));
        b.add(QE_BIND_TEXT_BUFFER, "up", up.text, false, sizeof(up.text));
    }
    // After parsing: false when a number is not finite (the element is then left out).
    bool settle()
    {
        // The defaults go in before the check, so only a top width that is still not a number
        // fails it. A wNeg of -12 without twNeg gives a twNeg of -12; a wNeg that is itself NaN is
        // passed on and rejects the element.
        twNeg = std::isnan(twNeg) ? wNeg : twNeg;
        twPos = std::isnan(twPos) ? wPos : twPos;
        const float numbers[7] = {wNeg, wPos, twNeg, twPos, hNeg, hPos, fraction};
        for (float n : numbers) {
            if (!std::isfinite(n))
                return false;
        }
        return true;
    }
    // The element's own frame; false when it lacks the position or the forward vector.
    bool ownFrame(QeMatrix4* out) const
    {
        QeVector4 p{0.0f, 0.0f, 0.0f, 1.0f}, f{0.0f, 0.0f, 1.0f, 0.0f}, u{0.0f, 1.0f, 0.0f, 0.0f};
        // The up vector is optional and falls back to the y axis; position and forward are both
        // needed. When either is missing *out is not written, which readEndPoint relies on to keep
        // its identity frame.
        const bool given = position.parse(&p) && forward.parse(&f);
        up.parse(&u);
        if (given)
            *out = frameOf(p, f, u);
        return given;
    }
};

// With several matches the first in the spline set's order wins, the same rule by which the build
// links a list to its track spline.
const TrackSplineRef* TrackSpace::findTrackSpline(int32_t kind, int32_t index) const
{
    if (splineSet == nullptr)
        return nullptr;
    for (const TrackSplineRef* ref : splineSet->trackSplines) {
        if (ref->kind == kind && (index == -1 || ref->index == index))
            return ref;
    }
    return nullptr;
}

// Takes over the list in every case: unless the result is QE_OK the list is gone and the caller
// must not use it. Null is accepted, so the result of an allocation can be passed straight in.
QEerrno TrackSpace::keepList(TrackVolumeList* list)
{
    if (list == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = volumeLists.pushBack(list);
    if (err != QE_OK)
        qeDeleteFromPool(pool, list);
    return err;
}

QEerrno TrackSpace::readTrackspace(QeIXmlReader& reader)
{
    const QEerrno err = readTrackDocument(reader, layer == 0 ? "track space (design)" : "track space (art)", [&](const char* name) {
        // A document with another root adds nothing to the layer. The root's name is matched in
        // any case, the names of its children exactly.
        if (qeStringCompareNoCase(name, "Trackspace") != 0)
            return;
        qeXmlForEachChild(reader, [&](const char* child) {
            if (strcmp(child, "VolumeList") == 0)
                readVolumeList(reader);
            else if (strcmp(child, "ObjectList") == 0)
                readObjectList(reader);
            else if (strcmp(child, "GlobalProperties") == 0)
                readGlobalProperties(reader);
        });
    });
    read = true; // also when the document cannot be opened: the layer stays empty
    return err;
}

// Builds the list completely before it joins the layer, so lists stand in document order until the
// build sorts them.
void TrackSpace::readVolumeList(QeIXmlReader& reader)
{
    char name[64] = "", type[64] = "";
    uint32_t numVolumes = 0, startVolume = 0, endVolume = 0;
    QeValueBindings<5> b;
    b.add(QE_BIND_TEXT_BUFFER, "name", name, false, sizeof(name));
    b.add(QE_BIND_TEXT_BUFFER, "type", type, false, sizeof(type));
    b.add(QE_BIND_SIZE, "numVolumes", &numVolumes);
    b.add(QE_BIND_SIZE, "startVolume", &startVolume);
    b.add(QE_BIND_SIZE, "endVolume", &endVolume);
    b.parse(reader, nullptr); // a value that does not convert keeps what was bound before it
    const int32_t kind = trackKindOfName(type);
    // The name is read in the light of the kind, so the kind must be found first.
    const int32_t index = trackIndexOfName(name, kind);
    TrackVolumeList* list = qeNewFromPool<TrackVolumeList>(pool, *pool, this, kind, index);
    if (list == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return;
    }
    // A hint only: the volumes come one element at a time, whatever it claims.
    list->declaredCount = int32_t(numVolumes > 0x7FFFFFFFu ? 0x7FFFFFFFu : numVolumes);
    // An id too large for the signed type becomes -1, meaning none, and is not clamped like the
    // count: 3000000000 as a clamped id would still look like a position.
    list->startVolumeId = int32_t(startVolume > 0x7FFFFFFFu ? -1 : int32_t(startVolume));
    list->endVolumeId = int32_t(endVolume > 0x7FFFFFFFu ? -1 : int32_t(endVolume));
    qeXmlForEachChild(reader, [&](const char* child) {
        if (strcmp(child, "Volume") == 0)
            readVolume(reader, *list);
        else if (strcmp(child, "SplineProperties") == 0)
            readSplineProperties(reader, *list);
    });
    // A list of unknown kind is dropped only here, after its children were read into it, and never
    // reaches the search order.
    if (kind == kTrackKindUnknown) {
        qeDeleteFromPool(pool, list);
        return;
    }
    // The result can be ignored, as a list that could not be kept is already destroyed.
    keepList(list);
}

// The volume is made only once its numbers and frame are settled, and joins the list after its
// properties are read. Volumes therefore follow document order, less those left out.
void TrackSpace::readVolume(QeIXmlReader& reader, TrackVolumeList& list)
{
    int32_t id = 0;
    SectionAttributes a(0.0f);
    QeValueBindings<11> b;
    b.add(QE_BIND_INT, "id", &id);
    a.bind(b, "direction");
    b.parse(reader, nullptr); // a value that does not convert keeps what was bound before it
    if (!a.settle()) {
        qeTrace("track space: volume %d of %s_%d has a number that is not finite; left out\n", int(id),
                list.getKindName(), int(list.index));
        return;
    }
    QeMatrix4 frame;
    // The element's own position and direction win; the fraction along the spline matters only
    // without them.
    if (!a.ownFrame(&frame)) {
        const TrackSplineRef* spline = findTrackSpline(list.kind, list.index);
        if (spline == nullptr)
            return; // no curve to stand on: the volume is not made
        qeMatrixIdentity(&frame);
        spline->evaluate(a.fraction, &frame);
    }
    TrackVolume* volume = newVolumeOfLayer(list);
    if (volume == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return;
    }
    volume->id = int16_t(id);
    // The negative side is forced below zero whichever sign the document uses: a wNeg of 12 or -12
    // both give -12. The positive side is taken as it stands.
    const float widths[2] = {-std::fabs(a.wNeg), a.wPos};
    const float topWidths[2] = {-std::fabs(a.twNeg), a.twPos};
    const float heights[2] = {-std::fabs(a.hNeg), a.hPos};
    volume->setCrossSection(frame, widths, topWidths, heights);
    qeXmlForEachChild(reader, [&](const char* child) {
        if (strcmp(child, "Property") == 0)
            readVolumeProperty(reader, *volume);
    });
    // Until the append succeeds the list does not hold the volume, so it must be destroyed here on
    // failure.
    if (list.appendVolume(volume) != QE_OK)
        qeDeleteFromPool(pool, volume);
}

void TrackSpace::readSplineProperties(QeIXmlReader& reader, TrackVolumeList& list)
{
    static const struct {
        const char* name;
        TrackSplineFlag flag;
    } flags[] = {{"main", kSplineMain},           {"contains_vip", kSplineContainsVip}, {"vip", kSplineVip},
                 {"boost", kSplineBoost},         {"boost2", kSplineBoost2},            {"ai_recovery", kSplineAiRecovery},
                 {"exclude_from_requirements", kSplineExcludeFromRequirements}};
    // Flags add up over the children, and a name not in the table sets nothing. The build later
    // reads the two vip flags to order the lists.
    qeXmlForEachChild(reader, [&](const char* child) {
        if (strcmp(child, "SplineProperty") == 0) {
            char type[32] = "";
            readTrackTextAttribute(reader, "type", type, sizeof(type));
            for (const auto& f : flags) {
                if (qeStringCompareNoCase(type, f.name) == 0)
                    list.splineFlags |= f.flag;
            }
        } else if (strcmp(child, "Property") == 0) {
            readListProperty(reader, list);
        }
    });
}

// Sorts the property by its kind: low kinds are plain flags, two kinds change the volume's shape
// or planes, and the rest become records from the pool. A negative kind is ignored.
void TrackSpace::readVolumeProperty(QeIXmlReader& reader, TrackVolume& volume)
{
    const int32_t kind = readTrackPropertyKind(reader);
    if (kind < 0)
        return;
    // The cast needs the property kinds up to this one to have the same numbers as the volume
    // flags, so the two enums must change together.
    if (kind <= kPropertyAlternativeStart) {
        volume.setFlag(TrackVolumeFlag(kind), true); // an art volume ignores it
    } else if (kind == kPropertyEndPoint) {
        readEndPoint(reader, volume);
    } else if (kind == kPropertyPlaneIgnore) {
        const int32_t plane = readPlaneIgnore(reader);
        // -1 means that no plane was read, and the volume keeps the setting it had.
        if (plane != -1)
            volume.setIgnoredPlane(plane);
    } else {
        TrackSpaceProperty* p = readTrackPropertyRecord(reader, kind, *pool, propertyServices);
        if (p != nullptr)
            volume.addProperty(p);
    }
}

void TrackSpace::readListProperty(QeIXmlReader& reader, TrackVolumeList& list)
{
    const int32_t kind = readTrackPropertyKind(reader);
    if (kind < 0)
        return;
    // Strictly below, unlike for a volume: an alternative start belongs to one volume and is
    // ignored on a list. The kind is a bit position here, so kind 2 sets the value 4.
    if (kind < kPropertyAlternativeStart) {
        list.propertyFlags |= 1u << kind;
    } else if (kind == kPropertyRacingLineApproach || (kind >= kPropertyRendering && kind <= kPropertyAiHint)) {
        TrackSpaceProperty* p = readTrackPropertyRecord(reader, kind, *pool, propertyServices);
        if (p != nullptr)
            addTrackProperty(list.properties, p);
    }
}

void TrackSpace::readGlobalProperties(QeIXmlReader& reader)
{
    qeXmlForEachChild(reader, [&](const char* child) {
        if (strcmp(child, "Property") != 0)
            return;
        const int32_t kind = readTrackPropertyKind(reader);
        // Narrower than for a list: plain flags and the racing line approach have no effect on the
        // whole layer.
        if (kind < kPropertyRendering || kind > kPropertyAiHint)
            return;
        TrackSpaceProperty* p = readTrackPropertyRecord(reader, kind, *pool, propertyServices);
        if (p != nullptr)
            addTrackProperty(globalProperties, p);
    });
}

void TrackSpace::readEndPoint(QeIXmlReader& reader, TrackVolume& volume)
{
    bool seen = false;
    qeXmlForEachChild(reader, [&](const char* child) {
        if (seen || strcmp(child, "Property_EndPoint") != 0)
            return;
        // Set before the numbers are checked, so a first end point that is rejected still keeps
        // later ones from being used.
        seen = true;
        SectionAttributes a(1.0f);
        QeValueBindings<10> b;
        a.bind(b, "at");
        b.parse(reader, nullptr);
        if (!a.settle())
            return;
        QeMatrix4 frame;
        // Without a frame of its own and without a spline the end point stands on the identity
        // frame, whereas readVolume makes no volume in that case.
        qeMatrixIdentity(&frame);
        if (!a.ownFrame(&frame)) {
            const TrackSplineRef* spline = findTrackSpline(volume.getKind(), volume.getIndex());
            if (spline != nullptr)
                spline->evaluate(a.fraction, &frame);
        }
        // The end point's first width comes from wPos: the documents name its sides that way.
        const float widths[2] = {-std::fabs(a.wPos), a.wNeg};
        // The top widths change sides in the same way: a twPos of 8 and a twNeg of 6 give -8 and
        // 6. Heights keep theirs, so an hNeg of 5 and an hPos of 9 give -5 and 9.
        const float topWidths[2] = {-std::fabs(a.twPos), a.twNeg};
        const float heights[2] = {-std::fabs(a.hNeg), a.hPos};
        volume.setEndPoint(frame, widths, topWidths, heights);
    });
}

// The group joins the layer only after its objects are read, and an element without objects still
// makes an empty group.
void TrackSpace::readObjectList(QeIXmlReader& reader)
{
    uint32_t numObjects = 0;
    QeValueBindings<1> b;
    b.add(QE_BIND_SIZE, "numObjects", &numObjects);
    b.parse(reader, nullptr);
    TrackObjectGroup* group = qeNewFromPool<TrackObjectGroup>(pool, *pool);
    if (group == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return;
    }
    group->declaredCount = int32_t(numObjects > 0x7FFFFFFFu ? 0x7FFFFFFFu : numObjects); // a hint only
    qeXmlForEachChild(reader, [&](const char* child) {
        if (strcmp(child, "Object") == 0)
            readObject(reader, *group);
    });
    // A group that cannot be added takes all its objects with it.
    if (objectGroups.pushBack(group) != QE_OK)
        qeDeleteFromPool(pool, group);
}

void TrackSpace::readObject(QeIXmlReader& reader, TrackObjectGroup& group)
{
    char type[32] = "";
    VectorText position, at, up, dimensions;
    QeValueBindings<5> b;
    b.add(QE_BIND_TEXT_BUFFER, "type", type, false, sizeof(type));
    b.add(QE_BIND_TEXT_BUFFER, "position", position.text, false, sizeof(position.text));
    b.add(QE_BIND_TEXT_BUFFER, "at", at.text, false, sizeof(at.text));
    b.add(QE_BIND_TEXT_BUFFER, "up", up.text, false, sizeof(up.text));
    b.add(QE_BIND_TEXT_BUFFER, "dimensions", dimensions.text, false, sizeof(dimensions.text));
    b.parse(reader, nullptr);
    // Stays -1 for a missing or unknown type, and the object is then left out.
    int32_t objectType = -1;
    for (int32_t i = 0; i < 4; ++i) {
        if (qeStringCompareNoCase(type, kObjectTypes[i]) == 0)
            objectType = i;
    }
    if (objectType < 0)
        return;
    TrackObject object;
    object.type = objectType;
    // There is no default direction here: an object without "at" or "up" gets zero axes, which
    // boxOfFrame leaves at zero.
    QeVector4 p{0.0f, 0.0f, 0.0f, 1.0f}, f{0.0f, 0.0f, 0.0f, 0.0f}, u{0.0f, 0.0f, 0.0f, 0.0f};
    object.dimensions = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    position.parse(&p);
    at.parse(&f);
    up.parse(&u);
    dimensions.parse(&object.dimensions);
    // Right is up x forward as in frameOf, but up is kept as given and not rebuilt, so the axes
    // are perpendicular only if the document's are.
    object.frame.row[0] = qeVec3Cross(u, f);
    object.frame.row[0].w = 0.0f;
    object.frame.row[1] = QeVector4{u.x, u.y, u.z, 0.0f};
    object.frame.row[2] = QeVector4{f.x, f.y, f.z, 0.0f};
    object.frame.row[3] = QeVector4{p.x, p.y, p.z, 1.0f};
    // A boost pad's row in the value table is empty, so its template is not read.
    if (objectType != kTrackObjectBoostPad) {
        qeXmlForEachChild(reader, [&](const char* child) {
            if (strcmp(child, "ObjectTemplate") != 0)
                return;
            TrackTemplateReference ref;
            GameValueCollection record;
            // A template that fails to read or has no name leaves the values as they were.
            if (readTemplateReference(reader, "", &ref, &record) != QE_OK || !ref.hasName)
                return;
            // The walk covers every ObjectTemplate child, so with several usable ones the last
            // sets the values.
            for (uint32_t i = 0; i < 5; ++i) {
                const char* key = kObjectValues[objectType][i];
                if (key != nullptr)
                    object.values[i] = record.findValue(key);
            }
        });
    }
    // The object goes into the group by value; if it does not fit, the code is recorded and the
    // next object is read.
    if (group.objects.pushBack(object) != QE_OK)
        qeSetErrno(QE_ENOMEM);
}

void TrackSpace::generateDefaultVolumes()
{
    static const float widths[2] = {-20.0f, 20.0f};
    static const float topWidths[2] = {-15.0f, 15.0f};
    static const float heights[2] = {-5.0f, 15.0f};
    // Without splines the layer counts as read but stays empty.
    if (splineSet == nullptr) {
        read = true;
        return;
    }
    for (const TrackSplineRef* spline : splineSet->trackSplines) {
        TrackVolumeList* list = qeNewFromPool<TrackVolumeList>(pool, *pool, this, spline->kind, spline->index);
        // On failure keepList has already destroyed the list, or there was none, so it must not be
        // touched; the next spline is still tried.
        if (keepList(list) != QE_OK)
            continue;
        const int32_t count = spline->kind == kTrackMain ? 150 : 15;
        list->declaredCount = count;
        for (int32_t j = 0; j < count; ++j) {
            // The last volume starts short of the spline's end, at 149/150 on the main spline and
            // 14/15 on a branch.
            float t = float(j) / float(count);
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            QeMatrix4 frame;
            qeMatrixIdentity(&frame);
            spline->evaluate(t, &frame);
            // Appends the volume to the list itself, so unlike in readVolume there is nothing to
            // destroy here.
            TrackVolume* volume = createVolume(*list);
            // The volumes made so far stay in the list, which then holds fewer than its declared
            // count.
            if (volume == nullptr)
                break;
            volume->id = int16_t(j);
            volume->setCrossSection(frame, widths, topWidths, heights);
        }
        // Closes a branch at the spline's end, which no volume starts at; the main track wraps
        // round and needs no such end. The check for an empty list matters because the first
        // volume may have failed, and the count less one would then wrap.
        if (spline->kind != kTrackMain && !list->volumes.isEmpty()) {
            QeMatrix4 end;
            qeMatrixIdentity(&end);
            spline->evaluate(1.0f, &end);
            list->volumes[list->getVolumeCount() - 1]->setEndPoint(end, widths, topWidths, heights);
        }
    }
    read = true;
}

} // namespace game
