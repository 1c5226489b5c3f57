// Reading and writing centre-line sources. Every number is checked for a full parse and a
// finite value in its range, and every list for its count, before anything is kept.
#include "TrackSource.h"

#include "QeToolFile.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"
#include "track_data/TrackVolumeList.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qevo;

namespace qetool {

// Turns a track's XML into a TrackSource and back. readTrackSource opens the document, readTrack
// walks the root's children and hands each to a reader for its element, and these fetch attributes
// through readNumber and readBool, which leave a default in place when the attribute is absent.
// Failed checks go through badSource, which traces the element and gives QE_EINVAL, and the first
// error ends the walk. Whoever steps into an element also leaves it, on failure too: readPoints
// for its points, readTrack for the root and its children. writeTrackSource emits the same
// elements and attributes, so a change to one side needs the other.
static QEerrno badSource(const char* element, const char* what)
{
    qeTrace("track source: <%s>: %s\n", element, what);
    return qeSetErrno(QE_EINVAL);
}

// An optional number: absent keeps *out; present must parse whole, be finite and within [lo, hi].
static QEerrno readNumber(QeIXmlReader& reader, const char* element, const char* name, float lo, float hi, float* out)
{
    // Absence counts as success, so a caller that needs the attribute must test for it first, as
    // the "distance is required" checks do.
    const char* text = qeXmlAttribute(reader, name);
    if (text == nullptr)
        return QE_OK;
    char* end = nullptr;
    const float value = strtof(text, &end);
    // end == text catches an empty or non-numeric value, and *end catches trailing text, so "12m"
    // is refused instead of being read as 12. strtof also accepts "inf" and "nan" and gives
    // infinity on overflow, hence the finite test. Both limits are themselves allowed.
    if (end == text || *end != '\0' || !std::isfinite(value) || value < lo || value > hi)
        return badSource(element, name);
    *out = value;
    return QE_OK;
}

// Follows readNumber's rule: an absent attribute leaves *out as it was. The words match in either
// case, so "TRUE" passes, but the text must match whole: " true" or "yes" is an error.
static QEerrno readBool(QeIXmlReader& reader, const char* element, const char* name, bool* out)
{
    const char* text = qeXmlAttribute(reader, name);
    if (text == nullptr)
        return QE_OK;
    if (qeStringCompareNoCase(text, "true") == 0 || strcmp(text, "1") == 0)
        *out = true;
    else if (qeStringCompareNoCase(text, "false") == 0 || strcmp(text, "0") == 0)
        *out = false;
    else
        return badSource(element, name);
    return QE_OK;
}

static const float kCoordinateLimit = 1.0e6f;

// Appends the <point> children of the element the reader stands in, and leaves that element itself
// to the caller. Any other child is an error, so attributes of the parent are the only place for
// further settings.
static QEerrno readPoints(QeIXmlReader& reader, const char* element, std::vector<TrackPoint>* points)
{
    QeXmlToken token;
    QEerrno err;
    while ((err = qeXmlNextElement(reader, &token)) == QE_OK) {
        if (!qeXmlIsElement(token, "point")) {
            reader.leaveElement();
            return badSource(element, "only <point> children are allowed");
        }
        // Tested before the point is read, so the list stops at exactly kMaxTrackPoints and the
        // next <point> is the one refused.
        if (points->size() >= kMaxTrackPoints) {
            reader.leaveElement();
            return badSource(element, "too many points");
        }
        TrackPoint p;
        // readNumber would accept a missing coordinate and keep 0, which would quietly put the
        // point on an axis; presence is therefore checked separately. Width, height, bank and
        // alternative_start may be left out and keep TrackPoint's defaults.
        const char* required[3] = {"x", "y", "z"};
        for (const char* name : required) {
            if (qeXmlAttribute(reader, name) == nullptr) {
                reader.leaveElement();
                return badSource("point", "x, y and z are required");
            }
        }
        err = readNumber(reader, "point", "x", -kCoordinateLimit, kCoordinateLimit, &p.x);
        if (err == QE_OK)
            err = readNumber(reader, "point", "y", -kCoordinateLimit, kCoordinateLimit, &p.y);
        if (err == QE_OK)
            err = readNumber(reader, "point", "z", -kCoordinateLimit, kCoordinateLimit, &p.z);
        if (err == QE_OK)
            err = readNumber(reader, "point", "width", 0.01f, 1000.0f, &p.width);
        if (err == QE_OK)
            err = readNumber(reader, "point", "height", 0.01f, 1000.0f, &p.height);
        if (err == QE_OK)
            err = readNumber(reader, "point", "bank", -80.0f, 80.0f, &p.bank);
        if (err == QE_OK)
            err = readBool(reader, "point", "alternative_start", &p.alternativeStart);
        // Left before err is tested, so that a bad attribute does not leave the reader one level
        // too deep for the caller's own leaveElement.
        reader.leaveElement();
        if (err != QE_OK)
            return err;
        points->push_back(p);
    }
    // QE_ENOMSG is how the loop learns that there are no more children, the normal end. Other
    // codes come from the XML reader and are passed on.
    return err == QE_ENOMSG ? QE_OK : err;
}

// Splits the text at spaces and ORs together the bit of each word. For "vip  boost" it takes three
// characters, skips both spaces, then takes five. Repeating a name changes nothing, an empty text
// gives 0, and *out is untouched if a word is unknown.
static QEerrno readFlags(const char* text, uint32_t* out)
{
    static const struct {
        const char* name;
        uint32_t bit;
    } names[] = {{"main", game::kSplineMain}, {"boost", game::kSplineBoost}, {"boost2", game::kSplineBoost2},
                 {"vip", game::kSplineVip}, {"contains_vip", game::kSplineContainsVip},
                 {"ai_recovery", game::kSplineAiRecovery},
                 {"exclude_from_requirements", game::kSplineExcludeFromRequirements}};
    uint32_t flags = 0;
    const char* p = text;
    while (*p != '\0') {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ')
            ++p;
        const size_t len = size_t(p - start);
        // Reached after trailing spaces: the text has ended without another word, which must not
        // be reported as an unknown flag.
        if (len == 0)
            break;
        bool known = false;
        for (const auto& n : names) {
            // The word is not null-terminated, so its length is compared as well as its
            // characters. With strncmp alone, "boost" would also match the first five characters
            // of "boost2" and set both bits.
            if (strlen(n.name) == len && strncmp(n.name, start, len) == 0) {
                flags |= n.bit;
                known = true;
            }
        }
        if (!known)
            return badSource("branch", "unknown flag");
    }
    *out = flags;
    return QE_OK;
}

// Fills one branch from its attributes and then its points. The caller has already put the branch
// in the source's list and leaves the element afterwards, so the early returns here need no
// clean-up.
static QEerrno readBranch(QeIXmlReader& reader, TrackBranch* branch)
{
    const char* kind = qeXmlAttribute(reader, "kind");
    if (kind == nullptr)
        return badSource("branch", "kind is required");
    if (strcmp(kind, "pit") == 0)
        branch->kind = game::kTrackPit;
    else if (strcmp(kind, "shortcut") == 0)
        branch->kind = game::kTrackShortcut;
    else
        return badSource("branch", "kind must be pit or shortcut");
    float index = 0.0f;
    QEerrno err = readNumber(reader, "branch", "index", 0.0f, 15.0f, &index);
    if (err != QE_OK)
        return err;
    // The index is parsed as a float to share readNumber's checks, so fractions have to be refused
    // here: 3 and 3.0 pass, 2.5 does not. The range check has already limited it to 0 to 15, which
    // makes the cast below exact.
    if (index != std::floor(index))
        return badSource("branch", "index");
    branch->index = int32_t(index);
    if (const char* flags = qeXmlAttribute(reader, "flags")) {
        char copy[256];
        // Leaves room for the terminator: at most 255 characters fit the 256-byte copy.
        if (strlen(flags) >= sizeof(copy))
            return badSource("branch", "flags too long");
        strcpy(copy, flags);
        err = readFlags(copy, &branch->flags);
        if (err != QE_OK)
            return err;
    }
    // Presence alone marks the branch as needing activation, even with a value of 0. A shortcut
    // without the attribute keeps needsActivation false, which is a different thing from being
    // opened for no time.
    if (qeXmlAttribute(reader, "opened_for") != nullptr) {
        if (branch->kind != game::kTrackShortcut)
            return badSource("branch", "only a shortcut is opened by the track's graph");
        err = readNumber(reader, "branch", "opened_for", 0.0f, kMaxShortcutOpenSeconds, &branch->openedFor);
        if (err != QE_OK)
            return err;
        branch->needsActivation = true;
    }
    err = readPoints(reader, "branch", &branch->points);
    // An open branch needs a start and an end to have any length. The size is looked at only when
    // the points were read without error, so an earlier error is not replaced by this one.
    if (err == QE_OK && branch->points.size() < 2)
        return badSource("branch", "at least two points");
    return err;
}

// A chase parameter set's name: a record name of the tuning set.
static QEerrno readSetName(QeIXmlReader& reader, const char* name, std::string* out)
{
    const char* text = qeXmlAttribute(reader, name);
    // Unlike the numbers, a set name is mandatory wherever this is called. It must have 1 to 31
    // characters; strspn counts the leading allowed ones, so it equals the length only when all
    // are lower-case letters, digits or underscores.
    if (text == nullptr || text[0] == '\0' || strlen(text) > 31 ||
        strspn(text, "abcdefghijklmnopqrstuvwxyz0123456789_") != strlen(text))
        return badSource("camera", name);
    *out = text;
    return QE_OK;
}

// The one table of zone names, used for both reading and writing. Its order must follow
// TrackZoneKind, since the enum value is the index. A value outside the enum gives an empty
// string, not null.
const char* trackZoneKindName(TrackZoneKind kind)
{
    static const char* const kNames[eZoneKindCount] = {"fixed", "spline", "parameters", "boost"};
    return kind < eZoneKindCount ? kNames[kind] : "";
}

static QEerrno readCamera(QeIXmlReader& reader, TrackCamera* camera)
{
    // The kind is optional and stays eZoneFixed when absent. Otherwise the names are tried in enum
    // order: "boost" stops at k = 3, while an unknown name runs to eZoneKindCount and is refused.
    if (const char* kind = qeXmlAttribute(reader, "kind")) {
        uint32_t k = 0;
        while (k < eZoneKindCount && strcmp(kind, trackZoneKindName(TrackZoneKind(k))) != 0)
            ++k;
        if (k == eZoneKindCount)
            return badSource("camera", "kind must be fixed, spline, parameters or boost");
        camera->kind = TrackZoneKind(k);
    }
    if (qeXmlAttribute(reader, "distance") == nullptr)
        return badSource("camera", "distance is required");
    QEerrno err = readNumber(reader, "camera", "distance", 0.0f, kMaxMainTrackLength, &camera->distance);
    if (err == QE_OK)
        err = readNumber(reader, "camera", "length", 1.0f, 500.0f, &camera->length);
    if (err == QE_OK)
        err = readNumber(reader, "camera", "height", 0.0f, 500.0f, &camera->height);
    if (err == QE_OK)
        err = readNumber(reader, "camera", "side", -500.0f, 500.0f, &camera->side);
    if (err == QE_OK)
        err = readNumber(reader, "camera", "ahead", -500.0f, 500.0f, &camera->ahead);
    if (err == QE_OK)
        err = readNumber(reader, "camera", "duration", 0.0f, 60.0f, &camera->duration);
    if (err == QE_OK)
        err = readBool(reader, "camera", "post_event", &camera->postEvent);
    const char* const levels[3] = {"level1", "level2", "level3"};
    // The levels are read whatever the zone's kind. The lower limit is -1 because that value means
    // the normal duration, so it can be written out and read back.
    for (int i = 0; i < 3 && err == QE_OK; ++i)
        err = readNumber(reader, "camera", levels[i], -1.0f, 60.0f, &camera->boostOverride[i]);
    // Only a parameters zone needs its two set names, and there both are required. On the other
    // kinds the attributes are not looked at and the strings stay empty.
    if (err == QE_OK && camera->kind == eZoneParameters) {
        err = readSetName(reader, "set", &camera->set);
        if (err == QE_OK)
            err = readSetName(reader, "boost_set", &camera->boostSet);
    }
    if (err != QE_OK)
        return err;
    // Checked after the kind and post_event are both known. A parameters or boost zone has no view
    // of its own to show after the finish, so post_event="true" on one is an error, while "false"
    // is accepted.
    if (camera->postEvent && !camera->showsView())
        return badSource("camera", "only a camera that shows a view can be a post-event camera");
    // The text is stored as it stands, so it must match one of the three spellings exactly,
    // including case and the space in "exit zone". When absent, the default "exit zone" remains.
    if (const char* exit = qeXmlAttribute(reader, "exit")) {
        if (strcmp(exit, "time") != 0 && strcmp(exit, "exit zone") != 0 && strcmp(exit, "distance") != 0)
            return badSource("camera", "exit must be time, exit zone or distance");
        camera->exit = exit;
    }
    return QE_OK;
}

// Only the distance is required; the rest have defaults in TrackMover. The lower limit of 0.1 on
// seconds keeps the half-turn time above zero; at that limit the bar makes five full turns a
// second.
static QEerrno readMover(QeIXmlReader& reader, TrackMover* mover)
{
    if (qeXmlAttribute(reader, "distance") == nullptr)
        return badSource("mover", "distance is required");
    QEerrno err = readNumber(reader, "mover", "distance", 0.0f, kMaxMainTrackLength, &mover->distance);
    if (err == QE_OK)
        err = readNumber(reader, "mover", "length", 1.0f, 100.0f, &mover->length);
    if (err == QE_OK)
        err = readNumber(reader, "mover", "seconds", 0.1f, 60.0f, &mover->seconds);
    if (err == QE_OK)
        err = readNumber(reader, "mover", "push", 0.0f, 50.0f, &mover->push);
    return err;
}

static QEerrno readCorner(QeIXmlReader& reader, TrackCorner* corner)
{
    if (qeXmlAttribute(reader, "entry") == nullptr || qeXmlAttribute(reader, "exit") == nullptr)
        return badSource("corner", "entry and exit are required");
    QEerrno err = readNumber(reader, "corner", "entry", 0.0f, kMaxMainTrackLength, &corner->entry);
    if (err == QE_OK)
        err = readNumber(reader, "corner", "exit", 0.0f, kMaxMainTrackLength, &corner->exit);
    if (err != QE_OK)
        return err;
    // Only equality is refused. An exit smaller than the entry is accepted, as for a corner across
    // the start line: entry 950 and exit 50 on a lap of 1000.
    if (corner->exit == corner->entry)
        return badSource("corner", "exit must differ from entry");
    // The name goes into the world's XML as it stands: no markup characters.
    const char* name = qeXmlAttribute(reader, "name");
    const char* const allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-";
    if (name != nullptr && (strlen(name) > kMaxCornerNameChars || strspn(name, allowed) != strlen(name)))
        return badSource("corner", "name");
    // A corner may be nameless. writeTrackSource then writes name="", which passes the check above
    // and gives the same empty string again.
    corner->name = name != nullptr ? name : "";
    return QE_OK;
}

// Works like trackZoneKindName: the order must follow TrackObjectKind, and both readObject and
// writeTrackSource depend on it. A new kind needs its name here in the same position as in the
// enum.
const char* trackObjectKindName(TrackObjectKind kind)
{
    static const char* const kNames[eObjectKindCount] = {"slider", "gate", "travellator", "lilypad", "fountain", "train",
                                                                "jump"};
    return kind < eObjectKindCount ? kNames[kind] : "";
}

static QEerrno readObject(QeIXmlReader& reader, TrackObjectPlace* object)
{
    const char* kind = qeXmlAttribute(reader, "kind");
    uint32_t k = 0;
    // The null test comes first so that strcmp never gets a missing attribute. Unlike a camera's,
    // an object's kind is required, so null is then refused together with unknown names.
    while (kind != nullptr && k < eObjectKindCount && strcmp(kind, trackObjectKindName(TrackObjectKind(k))) != 0)
        ++k;
    if (kind == nullptr || k == eObjectKindCount)
        return badSource("object", "kind must be slider, gate, travellator, lilypad, fountain, train or jump");
    object->kind = TrackObjectKind(k);
    if (qeXmlAttribute(reader, "distance") == nullptr)
        return badSource("object", "distance is required");
    // The same limits apply to all kinds although the fields mean different things for each.
    // Attributes a kind has no use for are still checked, and a missing one keeps
    // TrackObjectPlace's default.
    QEerrno err = readNumber(reader, "object", "distance", 0.0f, kMaxMainTrackLength, &object->distance);
    if (err == QE_OK)
        err = readNumber(reader, "object", "side", -100.0f, 100.0f, &object->side);
    if (err == QE_OK)
        err = readNumber(reader, "object", "length", 0.5f, 200.0f, &object->length);
    if (err == QE_OK)
        err = readNumber(reader, "object", "width", 0.5f, 100.0f, &object->width);
    if (err == QE_OK)
        err = readNumber(reader, "object", "seconds", 0.1f, 60.0f, &object->seconds);
    if (err == QE_OK)
        err = readNumber(reader, "object", "speed", -50.0f, 50.0f, &object->speed);
    return err;
}

static QEerrno readGate(QeIXmlReader& reader, TrackGate* gate)
{
    if (qeXmlAttribute(reader, "distance") == nullptr || qeXmlAttribute(reader, "colour") == nullptr)
        return badSource("gate", "distance and colour are required");
    float colour = 0.0f;
    QEerrno err = readNumber(reader, "gate", "distance", 0.0f, kMaxMainTrackLength, &gate->distance);
    if (err == QE_OK)
        err = readNumber(reader, "gate", "colour", 0.0f, 2.0f, &colour);
    if (err != QE_OK)
        return err;
    // The colour is already known to be from 0 to 2, so the cast is in range and only fractions
    // remain to be caught: 1.5 becomes 1, which differs from 1.5, and is refused.
    if (colour != float(int32_t(colour)))
        return badSource("gate", "colour must be 0, 1 or 2");
    gate->colour = int32_t(colour);
    return QE_OK;
}

static QEerrno readTrophy(QeIXmlReader& reader, float* distance)
{
    if (qeXmlAttribute(reader, "distance") == nullptr)
        return badSource("trophy", "distance is required");
    return readNumber(reader, "trophy", "distance", 0.0f, kMaxMainTrackLength, distance);
}

// Reads the whole document into *source, which may be left partly filled on error; readTrackSource
// passes a local one for that reason. The children may come in any order, and their order within
// each list is kept.
static QEerrno readTrack(QeIXmlReader& reader, TrackSource* source)
{
    QeXmlToken token;
    QEerrno err = qeXmlNextElement(reader, &token);
    if (err != QE_OK)
        return err;
    if (!qeXmlIsElement(token, "track")) {
        reader.leaveElement();
        return badSource(token.text != nullptr ? token.text : "?", "the root must be <track>");
    }
    if (const char* name = qeXmlAttribute(reader, "name"))
        source->name = name;
    err = readNumber(reader, "track", "spacing", 0.0f, 1000.0f, &source->spacing);
    bool haveMain = false;
    while (err == QE_OK && (err = qeXmlNextElement(reader, &token)) == QE_OK) {
        // A second <main> fails the haveMain test, matches none of the other names and ends in the
        // last branch as a repeated element. Without this its points would be appended to the
        // first loop.
        if (qeXmlIsElement(token, "main") && !haveMain) {
            haveMain = true;
            float start = 0.0f;
            // kMaxTrackPoints is only a coarse limit, since the points have not been read yet.
            // Whether the start really is one of them is checked once the whole element is in.
            err = readNumber(reader, "main", "start", 0.0f, float(kMaxTrackPoints), &start);
            if (err == QE_OK && start != std::floor(start))
                err = badSource("main", "start");
            // Runs even when err is set. That is harmless: readNumber leaves start at 0 on
            // failure, a fraction is merely cut off, and the error ends the loop anyway.
            source->startPoint = uint32_t(start);
            if (err == QE_OK)
                err = readPoints(reader, "main", &source->main);
        } else if (qeXmlIsElement(token, "branch")) {
            if (source->branches.size() >= kMaxTrackBranches)
                err = badSource("branch", "too many branches");
            else {
                // The entry is added before it is read, so a failed read leaves an incomplete one
                // in the list. It never reaches the caller, because the whole source is dropped on
                // error. The lists below work the same way.
                source->branches.emplace_back();
                err = readBranch(reader, &source->branches.back());
            }
        } else if (qeXmlIsElement(token, "camera")) {
            if (source->cameras.size() >= kMaxTrackCameras)
                err = badSource("camera", "too many cameras");
            else {
                source->cameras.emplace_back();
                err = readCamera(reader, &source->cameras.back());
            }
        } else if (qeXmlIsElement(token, "mover")) {
            if (source->movers.size() >= kMaxTrackMovers)
                err = badSource("mover", "too many movers");
            else {
                source->movers.emplace_back();
                err = readMover(reader, &source->movers.back());
            }
        } else if (qeXmlIsElement(token, "corner")) {
            if (source->modes.corners.size() >= kMaxTrackCorners)
                err = badSource("corner", "too many corners");
            else {
                source->modes.corners.emplace_back();
                err = readCorner(reader, &source->modes.corners.back());
            }
        } else if (qeXmlIsElement(token, "gate")) {
            if (source->modes.gates.size() >= kMaxTrackGates)
                err = badSource("gate", "too many gates");
            else {
                source->modes.gates.emplace_back();
                err = readGate(reader, &source->modes.gates.back());
            }
        } else if (qeXmlIsElement(token, "trophy")) {
            if (source->modes.trophies.size() >= kMaxTrackTrophies)
                err = badSource("trophy", "too many trophy spawn points");
            else {
                source->modes.trophies.emplace_back();
                err = readTrophy(reader, &source->modes.trophies.back());
            }
        } else if (qeXmlIsElement(token, "object")) {
            if (source->objects.size() >= kMaxTrackObjects)
                err = badSource("object", "too many objects");
            else {
                source->objects.emplace_back();
                err = readObject(reader, &source->objects.back());
            }
        } else {
            err = badSource(token.text, "unknown or repeated element");
        }
        // Runs for a child that was read, refused or unknown alike, which is why the element
        // readers do not leave their own element. An error then stops the loop at its condition.
        reader.leaveElement();
    }
    // The end of the children is success. This must come before the checks below, which run only
    // on a track that was read without error.
    if (err == QE_ENOMSG)
        err = QE_OK;
    reader.leaveElement();
    if (err != QE_OK)
        return err;
    // A closed loop needs three points to enclose anything. A document with no <main> at all also
    // ends here, with zero points.
    if (source->main.size() < 3)
        return badSource("main", "at least three points");
    // Points are counted from 0, so a loop of five accepts a start from 0 to 4.
    if (source->startPoint >= source->main.size())
        return badSource("main", "start is not a point of the loop");
    return QE_OK;
}

QEerrno readTrackSource(const uint8_t* data, uint32_t size, TrackSource* out)
{
    QeMemoryReadStream in(data, size);
    QeXmlReader reader(&in, &qeGetSystemPool(), 16384);
    QEerrno err = reader.open();
    if (err != QE_OK)
        return qeSetErrno(err);
    // Everything is read into a local source and moved out only at the end, so on any error the
    // caller's *out keeps its former content.
    TrackSource source;
    err = readTrack(reader, &source);
    // Takes readTrack's result and replaces it, so a track that was read well can still be refused
    // when the document is finished.
    err = qeXmlFinishDocument(reader, err);
    if (err != QE_OK)
        return err;
    *out = std::move(source);
    return QE_OK;
}

QEerrno readTrackSourceFile(const char* path, TrackSource* out)
{
    std::vector<uint8_t> bytes;
    // The size limit keeps the cast to uint32_t below from cutting the length. A file that is too
    // large is reported with the same code as one that cannot be read.
    if (!readFile(path, &bytes) || bytes.size() > 0x7FFFFFFF) {
        qeTrace("track source: cannot read %s\n", path);
        return qeSetErrno(QE_ENOENT);
    }
    return readTrackSource(bytes.data(), uint32_t(bytes.size()), out);
}

static void appendPoints(std::string* text, const std::vector<TrackPoint>& points)
{
    char line[256];
    for (const TrackPoint& p : points) {
        snprintf(line, sizeof(line), "    <point x=\"%.9g\" y=\"%.9g\" z=\"%.9g\" width=\"%.9g\" height=\"%.9g\" bank=\"%.9g\"%s/>\n",
                 p.x, p.y, p.z, p.width, p.height, p.bank, p.alternativeStart ? " alternative_start=\"true\"" : "");
        *text += line;
    }
}

// Writes the lists one after another, so elements mixed in a hand-written source come out grouped
// by type, each list in its own order. Numbers are written even where they equal the default,
// which keeps the document independent of later changes to the defaults.
std::string writeTrackSource(const TrackSource& source)
{
    std::string text = "<track name=\"" + source.name + "\"";
    char number[64];
    snprintf(number, sizeof(number), " spacing=\"%.9g\">\n", source.spacing);
    text += number;
    snprintf(number, sizeof(number), "  <main start=\"%u\">\n", source.startPoint);
    text += number;
    appendPoints(&text, source.main);
    text += "  </main>\n";
    for (const TrackBranch& b : source.branches) {
        snprintf(number, sizeof(number), "  <branch kind=\"%s\" index=\"%d\"", b.kind == game::kTrackPit ? "pit" : "shortcut",
                 b.index);
        text += number;
        if (b.flags != 0) {
            text += " flags=\"";
            static const char* const names[] = {"main", "boost", "boost2", "vip", "contains_vip", "ai_recovery",
                                                "exclude_from_requirements"};
            bool first = true;
            for (int i = 0; i < 7; ++i) {
                // The position in names is the bit number, so the table must stay in step with
                // game::TrackSplineFlag and with the names in readFlags. A value of 5, bits 0 and
                // 2, gives "main boost2".
                if (b.flags & (1u << i)) {
                    text += first ? "" : " ";
                    text += names[i];
                    first = false;
                }
            }
            text += "\"";
        }
        // Written even for 0 seconds, since the attribute's presence is what sets needsActivation
        // on reading. The kind is tested because readBranch refuses the attribute on a pit lane.
        if (b.needsActivation && b.kind == game::kTrackShortcut) {
            snprintf(number, sizeof(number), " opened_for=\"%.9g\"", double(b.openedFor));
            text += number;
        }
        text += ">\n";
        appendPoints(&text, b.points);
        text += "  </branch>\n";
    }
    char line[512];
    for (const TrackCamera& c : source.cameras) {
        snprintf(line, sizeof(line),
                 "  <camera kind=\"%s\" distance=\"%.9g\" length=\"%.9g\" height=\"%.9g\" side=\"%.9g\" ahead=\"%.9g\" "
                 "duration=\"%.9g\" exit=\"%s\" post_event=\"%s\" level1=\"%.9g\" level2=\"%.9g\" level3=\"%.9g\"",
                 trackZoneKindName(c.kind), c.distance, c.length, c.height, c.side, c.ahead, c.duration, c.exit.c_str(),
                 c.postEvent ? "true" : "false", c.boostOverride[0], c.boostOverride[1], c.boostOverride[2]);
        text += line;
        // Matches readCamera, which demands both names for this kind and ignores them for the
        // others.
        if (c.kind == eZoneParameters)
            text += " set=\"" + c.set + "\" boost_set=\"" + c.boostSet + "\"";
        text += "/>\n";
    }
    for (const TrackMover& m : source.movers) {
        snprintf(line, sizeof(line), "  <mover distance=\"%.9g\" length=\"%.9g\" seconds=\"%.9g\" push=\"%.9g\"/>\n",
                 m.distance, m.length, m.seconds, m.push);
        text += line;
    }
    for (const TrackCorner& c : source.modes.corners) {
        snprintf(line, sizeof(line), "  <corner entry=\"%.9g\" exit=\"%.9g\" name=\"%s\"/>\n", c.entry, c.exit,
                 c.name.c_str());
        text += line;
    }
    for (const TrackGate& g : source.modes.gates) {
        snprintf(line, sizeof(line), "  <gate distance=\"%.9g\" colour=\"%d\"/>\n", g.distance, int(g.colour));
        text += line;
    }
    for (const float d : source.modes.trophies) {
        snprintf(line, sizeof(line), "  <trophy distance=\"%.9g\"/>\n", d);
        text += line;
    }
    for (const TrackObjectPlace& o : source.objects) {
        snprintf(line, sizeof(line),
                 "  <object kind=\"%s\" distance=\"%.9g\" side=\"%.9g\" length=\"%.9g\" width=\"%.9g\" seconds=\"%.9g\" "
                 "speed=\"%.9g\"/>\n",
                 trackObjectKindName(o.kind), o.distance, o.side, o.length, o.width, o.seconds, o.speed);
        text += line;
    }
    text += "</track>\n";
    return text;
}

} // namespace qetool
