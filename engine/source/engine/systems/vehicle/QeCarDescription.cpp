// Vehicle description reader: one reader per section, in the document's reading order, and the
// cage measured on the collision mesh.
#include "engine/systems/vehicle/QeCarDescription.h"

#include "base/core/QeTrace.h"
#include "base/core/xml/QeXmlTreeNode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qevo {

namespace {

// Our own keys' defaults: a bent mount's angle as it is, 3 cm of bending per m/s a blow takes
// away, and a part that comes off once its anchor moved 10 cm.
constexpr float kDefaultMountDamage = 1.0f;
// A blow that takes away 10 m/s therefore bends by 0.3 m. It applies when the FEMS section is
// missing as well as when the section lacks the attribute.
constexpr float kDefaultDentPerSpeed = 0.03f;
constexpr float kDefaultReleaseDistance = 0.1f;

// Floats read as atof reads them: a malformed text gives what its leading number gives.
void readFloat(const QeIXmlTreeNode& element, const char* name, float* out)
{
    const char* text = element.getAttributeValue(name);
    // A missing attribute leaves the value alone. The readers below rely on this: they set a
    // default first and read over it. A text without a leading number gives 0, not the default.
    if (text != nullptr)
        *out = float(std::atof(text));
}

// Decimal with an optional '-', or hexadecimal after "0x"; a malformed text leaves the value.
void readInt(const QeIXmlTreeNode& element, const char* name, int32_t* out)
{
    const char* text = element.getAttributeValue(name);
    if (text == nullptr)
        return;
    // The base follows from the prefix alone: "0x1F" gives 31, and "010" gives 10 and not the
    // octal 8.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    char* end = nullptr;
    const long long value = std::strtoll(digits, &end, hex ? 16 : 10);
    // Refuses a text without digits, trailing characters and values outside 32 bits. The upper
    // bound is the unsigned one, so a bit pattern such as 0xFFFFFFFF is accepted and becomes -1.
    // The error code is set, but the reading goes on with the old value.
    if (end == digits || *end != 0 || value < INT32_MIN || value > int64_t(UINT32_MAX)) {
        qeSetErrno(QE_EILSEQ);
        return;
    }
    *out = int32_t(value);
}

// Up to `count` blank-separated floats; the ones missing keep their values.
void readFloats(const QeIXmlTreeNode& element, const char* name, float* out, uint32_t count)
{
    const char* text = element.getAttributeValue(name);
    for (uint32_t i = 0; text != nullptr && i < count; ++i) {
        char* end = nullptr;
        const float value = std::strtof(text, &end);
        // strtof leaves end at the start when it finds no number, which means that the text is
        // used up or unreadable. "1 2 x" with a count of 3 changes the first two values.
        if (end == text)
            return;
        out[i] = value;
        text = end;
    }
}

bool isSet(float value)
{
    // The document keeps these switches as floats. Exactly 0.5 counts as off, and so does NaN.
    return value > 0.5f;
}

QEerrno refuse(const char* message)
{
    // The trace names the reason, since callers get the same code for each refusal. read() answers
    // that code by clearing the whole description.
    qeTraceChannel("VEHICLE", "%s\n", message);
    return qeSetErrno(QE_ERANGE);
}

void readTargetSets(QeCarDescription& d, const QeIXmlTreeNode& root)
{
    for (const QeIXmlTreeNode* e = root.firstChildElement("TARGETSETS"); e != nullptr;
         e = e->nextSiblingElement("TARGETSETS")) {
        // Starts from 0 for each element, so the last TARGETSETS decides: one without the
        // attribute switches the flag off again.
        float editor = 0.0f;
        readFloat(*e, "editor", &editor);
        d.editorFlag = isSet(editor) ? 1 : 0;
    }
}

QEerrno readSimpleCollision(QeCarDescription& d, const QeIXmlTreeNode& root)
{
    const QeIXmlTreeNode* e = root.firstChildElement("SIMPLECOLL");
    if (e == nullptr)
        return QE_OK;
    int32_t planes = 0, active = 0;
    readInt(*e, "m_numPlanes", &planes);
    readInt(*e, "m_active", &active);
    // Checked before the count is stored, because the loop below indexes the planes by it. The
    // sign is tested first, as the cast would turn a negative count into a huge one.
    if (planes < 0 || uint32_t(planes) > QE_CAR_MAX_PLANES)
        return refuse("SIMPLECOLL: m_numPlanes outside 0..32");
    d.planeCount = uint32_t(planes);
    d.planesActive = active != 0 ? 1 : 0;
    for (uint32_t i = 0; i < d.planeCount; ++i) {
        char name[16];
        static const char axes[4] = {'x', 'y', 'z', 'd'};
        for (uint32_t a = 0; a < 4; ++a) {
            // Gives names from p0_x to p31_d, which fit the buffer. The first three letters fill
            // the normal, the fourth the distance.
            std::snprintf(name, sizeof name, "p%u_%c", i, axes[a]);
            readFloat(*e, name, a < 3 ? &d.planes[i].normal[a] : &d.planes[i].distance);
        }
    }
    return QE_OK;
}

QEerrno readWheels(QeCarDescription& d, const QeIXmlTreeNode& root)
{
    const QeIXmlTreeNode* e = root.firstChildElement("WHEELS");
    if (e == nullptr)
        return QE_OK;
    QeCarWheelGeometry& w = d.wheels;
    readFloat(*e, "m_rear_x", &w.rearPosition[0]);
    readFloat(*e, "m_rear_y", &w.rearPosition[1]);
    readFloat(*e, "m_rear_z", &w.rearPosition[2]);
    readFloat(*e, "m_rear_x_from_pivot", &w.rearXFromPivot);
    readFloat(*e, "m_rear_r", &w.rearRadius);
    readFloat(*e, "m_front_x", &w.frontPosition[0]);
    readFloat(*e, "m_front_y", &w.frontPosition[1]);
    readFloat(*e, "m_front_z", &w.frontPosition[2]);
    readFloat(*e, "m_front_x_from_pivot", &w.frontXFromPivot);
    readFloat(*e, "m_front_r", &w.frontRadius);
    // The rims default to 80% of the wheel radius, so this has to follow the radii and come before
    // the rim attributes. A radius of 0.35 gives a rim of 0.28 unless the document names another.
    w.rearRimRadius = 0.8f * w.rearRadius;
    w.frontRimRadius = 0.8f * w.frontRadius;
    readFloat(*e, "m_rear_alloy_r", &w.rearRimRadius);
    readFloat(*e, "m_front_alloy_r", &w.frontRimRadius);
    float* widths[4] = {&w.frontLeftWidth, &w.frontRightWidth, &w.rearLeftWidth, &w.rearRightWidth};
    static const char* const widthNames[4] = {"m_front_l_width", "m_front_r_width", "m_rear_l_width",
                                              "m_rear_r_width"};
    for (uint32_t i = 0; i < 4; ++i) {
        *widths[i] = 3.0f;
        readFloat(*e, widthNames[i], widths[i]);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The default of 3 lies inside the range.
        if (!(*widths[i] >= 0.0f && *widths[i] < 5.0f))
            return refuse("Invalid wheel width in QED file!?");
    }
    static const char* const caliper[4] = {"m_rear_wheel_y_offset_from_caliper", "m_front_wheel_y_offset_from_caliper",
                                           "m_rear_wheel_z_offset_from_caliper", "m_front_wheel_z_offset_from_caliper"};
    static const char* const disc[6] = {"m_rear_wheel_x_offset_from_disc", "m_front_wheel_x_offset_from_disc",
                                        "m_rear_wheel_y_offset_from_disc", "m_front_wheel_y_offset_from_disc",
                                        "m_rear_wheel_z_offset_from_disc", "m_front_wheel_z_offset_from_disc"};
    // The names go rear then front for each axis, y then z here and x, y, z for the disc, so
    // offsetFromCaliper[2] is the rear z offset.
    for (uint32_t i = 0; i < 4; ++i) {
        w.offsetFromCaliper[i] = 0.0f;
        readFloat(*e, caliper[i], &w.offsetFromCaliper[i]);
    }
    for (uint32_t i = 0; i < 6; ++i) {
        w.offsetFromDisc[i] = 0.0f;
        readFloat(*e, disc[i], &w.offsetFromDisc[i]);
    }
    return QE_OK;
}

void readStrengthBoxes(QeCarDescription& d, const QeIXmlTreeNode& fems)
{
    for (const QeIXmlTreeNode* g = fems.firstChildElement("GEOMETRY"); g != nullptr;
         g = g->nextSiblingElement("GEOMETRY")) {
        const char* id = g->getAttributeValue("id");
        // Other geometries are passed over. Several with this id add to the same list, and boxes
        // beyond the limit are dropped without an error.
        if (id == nullptr || std::strcmp(id, "strength_main") != 0)
            continue;
        for (const QeIXmlTreeNode* b = g->firstChildElement("BOX");
             b != nullptr && d.strengthBoxCount < QE_CAR_MAX_STRENGTH_BOXES; b = b->nextSiblingElement("BOX")) {
            QeCarStrengthBox& box = d.strengthBoxes[d.strengthBoxCount++];
            // Starts from the identity matrix: the diagonal of a 4 by 4 array is at 0, 5, 10 and
            // 15, the indices divisible by 5. A transform text with fewer numbers keeps identity
            // values for the rest.
            for (uint32_t i = 0; i < 16; ++i)
                box.transform[i] = i % 5 == 0 ? 1.0f : 0.0f;
            for (float& s : box.size)
                s = 0.1f;
            box.crush = 0.1f;
            box.crushY = box.crushZ = box.damage = 1.0f;
            readFloats(*b, "transform", box.transform, 16);
            readFloats(*b, "size", box.size, 4);
            readFloat(*b, "crush", &box.crush);
            readFloat(*b, "crY", &box.crushY);
            readFloat(*b, "crZ", &box.crushZ);
            readFloat(*b, "damage", &box.damage);
        }
    }
}

void readLattice(QeCarDescription& d, const QeIXmlTreeNode& root)
{
    // The defaults are set before the section is looked for, so a document without FEMS gets them
    // too and not the zeros left by read().
    d.damageMultiple = 1.0f;
    d.maxCompressionFactor = 1.0f;
    d.enableEditorExtraParameters = 0.0f;
    d.wheelBurstDistanceFront = d.wheelBurstDistanceRear = 0.45f;
    d.normalMapDistanceFull = 0.05f;
    d.normalMapDistanceStart = 0.0f;
    d.scratchMapVelThreshold = 1.0f;
    d.scratchMapVelScale = 0.95f;
    d.scratchMapImpactScale = 0.15f;
    d.wheelMountDamage = kDefaultMountDamage;
    d.dentPerSpeed = kDefaultDentPerSpeed;
    const QeIXmlTreeNode* e = root.firstChildElement("FEMS");
    if (e != nullptr) {
        readFloat(*e, "m_damage_multiple", &d.damageMultiple);
        readFloat(*e, "max_compression_factor", &d.maxCompressionFactor);
        readFloat(*e, "m_enableEditorExtraParameters", &d.enableEditorExtraParameters);
        static const char* const bounds[6] = {"m_verts_min_x", "m_verts_min_y", "m_verts_min_z",
                                              "m_verts_max_x", "m_verts_max_y", "m_verts_max_z"};
        for (uint32_t i = 0; i < 6; ++i) {
            float* value = i < 3 ? &d.latticeMin[i] : &d.latticeMax[i - 3];
            *value = 0.0f;
            readFloat(*e, bounds[i], value);
        }
        readFloat(*e, "m_wheel_burst_dist_f", &d.wheelBurstDistanceFront);
        readFloat(*e, "m_wheel_burst_dist_r", &d.wheelBurstDistanceRear);
        readFloat(*e, "m_normalMapDistance", &d.normalMapDistanceFull);
        // Sets the same value as the name before it; being read second, this one wins when a
        // document has both.
        readFloat(*e, "m_normalMapDistanceFull", &d.normalMapDistanceFull);
        readFloat(*e, "m_normalMapDistanceStart", &d.normalMapDistanceStart);
        readFloat(*e, "m_scratchMapVelThreshold", &d.scratchMapVelThreshold);
        readFloat(*e, "m_scratchMapVelScale", &d.scratchMapVelScale);
        readFloat(*e, "m_scratchMapImpactScale", &d.scratchMapImpactScale);
        readFloat(*e, "m_wheel_mount_damage", &d.wheelMountDamage);
        readFloat(*e, "m_dent_per_speed", &d.dentPerSpeed);
        readStrengthBoxes(d, *e);
    }
    // With the extra parameters off, both factors go back to 1 whatever the document said, so this
    // has to follow the reads.
    if (d.enableEditorExtraParameters < 0.5f)
        d.damageMultiple = d.maxCompressionFactor = 1.0f;
    const float span = d.normalMapDistanceFull - d.normalMapDistanceStart;
    // A distance past the start times this ramp gives its share of the span. With the defaults
    // 0.05 and 0 the ramp is 20, so 0.025 gives 0.5. Equal distances would divide by zero and get
    // a ramp of 0 instead.
    d.normalMapRamp = span != 0.0f && std::isfinite(span) ? 1.0f / span : 0.0f;
}

QEerrno readCollisionMesh(QeCarDescription& d, const QeIXmlTreeNode& collision)
{
    for (const QeIXmlTreeNode* g = collision.firstChildElement("GEOMETRY"); g != nullptr;
         g = g->nextSiblingElement("GEOMETRY")) {
        const char* id = g->getAttributeValue("id");
        // The first collision_main found is used and later ones are not looked at. A section
        // without one is no error: hasCollisionMesh stays 0, and deriveCage then leaves the cage
        // as read.
        if (id == nullptr || std::strcmp(id, "collision_main") != 0)
            continue;
        d.hasCollisionMesh = 1;
        for (const QeIXmlTreeNode* p = g->firstChildElement("POINT");
             p != nullptr && d.hullPointCount < QE_CAR_MAX_HULL_POINTS; p = p->nextSiblingElement("POINT")) {
            float* point = d.hullPoints[d.hullPointCount++];
            point[0] = point[1] = point[2] = 0.0f;
            readFloats(*p, "pos", point, 4);
            // Set after the read, so a fourth number in the text has no effect.
            point[3] = 1.0f;
        }
        for (const QeIXmlTreeNode* t = g->firstChildElement("TRIANGLE");
             t != nullptr && d.hullTriangleCount < QE_CAR_MAX_HULL_TRIANGLES; t = t->nextSiblingElement("TRIANGLE")) {
            int32_t index[3] = {0, 0, 0};
            const char* text = t->getAttributeValue("points");
            if (text != nullptr && std::sscanf(text, "%d %d %d", &index[0], &index[1], &index[2]) < 0)
                return refuse("collision_main: unreadable triangle");
            // segmentHit uses these indices without a check, so bad ones have to stop here. The
            // points are read first because the bound is the number kept: a triangle that names a
            // point dropped at the limit is refused as well.
            for (uint32_t k = 0; k < 3; ++k)
                if (index[k] < 0 || uint32_t(index[k]) >= d.hullPointCount)
                    return refuse("collision_main: a triangle names a point that does not exist");
            uint16_t* triangle = d.hullTriangles[d.hullTriangleCount++];
            for (uint32_t k = 0; k < 3; ++k)
                triangle[k] = uint16_t(index[k]);
        }
        return QE_OK;
    }
    return QE_OK;
}

QEerrno readCollision(QeCarDescription& d, const QeIXmlTreeNode& root)
{
    // Set before the section is looked for, so that a document without COLLISION still has one of
    // the two permitted values.
    d.subdivX = d.subdivZ = 1;
    const QeIXmlTreeNode* e = root.firstChildElement("COLLISION");
    if (e == nullptr)
        return QE_OK;
    // Has to follow the order of the QE_CAGE_ indices, because the position in this table is the
    // index into d.cage. deriveCage may replace these values with measured ones later.
    static const char* const cage[QE_CAGE_VALUES] = {
        "m_cs_centre_x",       "m_cs_bottom_y",       "m_cs_front_centre_z", "m_cs_left_x",
        "m_cs_right_x",        "m_cs_front_left_z",   "m_cs_front_right_z",  "m_cs_rear_left_z",
        "m_cs_rear_right_z",   "m_cs_rear_centre_z",  "m_cs_front_mid_y",    "m_cs_rear_mid_y",
        "m_cs_roof_y",         "m_cs_roof_front_z",   "m_cs_roof_rear_z",    "m_cs_roof_left_x",
        "m_cs_roof_right_x"};
    for (uint32_t i = 0; i < QE_CAGE_VALUES; ++i)
        readFloat(*e, cage[i], &d.cage[i]);
    d.wheelsRequireBoxes = d.flattenBack = d.flattenBottom = d.flattenFront = 0;
    readInt(*e, "m_cs_wheels_require_boxes", &d.wheelsRequireBoxes);
    readInt(*e, "m_flatten_back", &d.flattenBack);
    readInt(*e, "m_flatten_bottom", &d.flattenBottom);
    readInt(*e, "m_flatten_front", &d.flattenFront);
    readInt(*e, "m_subdivX", &d.subdivX);
    readInt(*e, "m_subdivZ", &d.subdivZ);
    if (d.subdivX != 1 && d.subdivX != 3)
        return refuse("X slice should be either 3 (max) or 1!!!!!");
    if (d.subdivZ != 1 && d.subdivZ != 3)
        return refuse("Z slice should be either 3 (max) or 1!!!!!");
    static const float cuts[3] = {0.25f, 0.5f, 0.75f};
    for (uint32_t i = 0; i < 3; ++i)
        d.subdivXPositions[i] = d.subdivZPositions[i] = cuts[i];
    // Numbers missing from the text keep the quarter, half and three-quarter cuts: "0.2" changes
    // just the first.
    readFloats(*e, "m_subdivX_pos", d.subdivXPositions, 3);
    readFloats(*e, "m_subdivZ_pos", d.subdivZPositions, 3);
    d.groundClearance = 0.17f;
    readFloat(*e, "m_groundClearence", &d.groundClearance);
    return readCollisionMesh(d, *e);
}

void readWindow(QeCarDescription& d, const QeIXmlTreeNode& root)
{
    // The cosines of about 1 and 2 degrees. The smash value is the smaller cosine and so the
    // larger angle. Both hold even when there is no WINDOW section.
    d.crackCosTheta = 0.9998477f;
    d.smashCosTheta = 0.9993908f;
    const QeIXmlTreeNode* e = root.firstChildElement("WINDOW");
    if (e == nullptr)
        return;
    readFloat(*e, "crackCosTheta", &d.crackCosTheta);
    readFloat(*e, "smashCosTheta", &d.smashCosTheta);
    for (const QeIXmlTreeNode* pane = e->firstChildElement("PANE");
         pane != nullptr && d.windowCount < QE_CAR_MAX_WINDOWS; pane = pane->nextSiblingElement("PANE")) {
        // Cleared for each pane, so a short list leaves zeros and not the corners of the pane
        // before.
        float corners[9] = {};
        readFloats(*pane, "corners", corners, 9);
        std::memcpy(d.windowCorners[d.windowCount++], corners, sizeof corners);
    }
}

void readParts(QeCarDescription& d, const QeIXmlTreeNode& root)
{
    const QeIXmlTreeNode* e = root.firstChildElement("PARTS");
    if (e == nullptr)
        return;
    d.smashLightCluster = 0.1f;
    // On by default, but just when there is a PARTS section; without one the flag keeps the 0 from
    // read().
    float wiper = 1.0f;
    readFloat(*e, "m_smashLightCluster", &d.smashLightCluster);
    readFloat(*e, "m_wiper_detaches_with_windscreen", &wiper);
    d.wiperDetachesWithWindscreen = isSet(wiper) ? 1 : 0;
    float allGone = 0.0f;
    readFloat(*e, "m_flag_when_all_gone", &allGone);
    d.flagWhenAllGone = isSet(allGone) ? 1 : 0;
    for (const QeIXmlTreeNode* part = e->firstChildElement("PART");
         part != nullptr && d.detachablePartCount < QE_CAR_MAX_DETACHABLE_PARTS; part = part->nextSiblingElement("PART")) {
        QeCarDescription::DetachablePart& out = d.detachableParts[d.detachablePartCount++];
        out.anchor[0] = out.anchor[1] = out.anchor[2] = 0.0f;
        out.releaseDistance = kDefaultReleaseDistance;
        readFloats(*part, "anchor", out.anchor, 3);
        readFloat(*part, "release", &out.releaseDistance);
    }
}

// Möller-Trumbore over every triangle; the nearest crossing along the segment wins.
bool segmentHit(const QeCarDescription& d, const float start[3], const float end[3], float* bestT)
{
    // Not normalised, so the distance found along it is a fraction of the segment: 0 at the start,
    // 1 at the end.
    const float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    bool found = false;
    for (uint32_t t = 0; t < d.hullTriangleCount; ++t) {
        const float* a = d.hullPoints[d.hullTriangles[t][0]];
        const float* b = d.hullPoints[d.hullTriangles[t][1]];
        const float* c = d.hullPoints[d.hullTriangles[t][2]];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float p[3] = {dir[1] * e2[2] - dir[2] * e2[1], dir[2] * e2[0] - dir[0] * e2[2],
                            dir[0] * e2[1] - dir[1] * e2[0]};
        const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        // A determinant near zero means that the segment runs parallel to the triangle or that the
        // triangle has no area; dividing by it would give useless numbers. The sign is not tested,
        // so hits from either side count.
        if (std::fabs(det) < 1e-12f)
            continue;
        const float inv = 1.0f / det;
        const float s[3] = {start[0] - a[0], start[1] - a[1], start[2] - a[2]};
        // u and v are the weights of corners b and c. The point lies inside the triangle when
        // neither is negative and their sum is at most 1.
        const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
        if (u < 0.0f || u > 1.0f)
            continue;
        const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const float v = (dir[0] * q[0] + dir[1] * q[1] + dir[2] * q[2]) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float along = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
        // The old *bestT is looked at once a hit has been found, so the caller's starting value
        // does not matter.
        if (along >= 0.0f && along <= 1.0f && (!found || along < *bestT)) {
            *bestT = along;
            found = true;
        }
    }
    return found;
}

} // namespace

bool qeCarHullSegment(const QeCarDescription& d, const float start[3], const float end[3], float hit[3])
{
    float t = 0.0f;
    // On a miss the caller's hit is left as it was, so the result has to be tested before hit is
    // used.
    if (!segmentHit(d, start, end, &t))
        return false;
    for (uint32_t i = 0; i < 3; ++i)
        hit[i] = start[i] + (end[i] - start[i]) * t;
    return true;
}

void QeCarDescription::deriveCage()
{
    // Active planes switch the measuring off, and the cage values from the document stand. The
    // test for no points protects the read of hullPoints[0] below.
    if (hasCollisionMesh == 0 || planesActive != 0 || hullPointCount == 0)
        return;
    float lo[3] = {hullPoints[0][0], hullPoints[0][1], hullPoints[0][2]};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (uint32_t i = 1; i < hullPointCount; ++i)
        for (uint32_t a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], hullPoints[i][a]);
            hi[a] = std::fmax(hi[a], hullPoints[i][a]);
        }
    const float inset = 0.1f;
    const float cx = (lo[0] + hi[0]) / 2.0f;
    const float midZ = (lo[2] + hi[2]) / 2.0f;
    cage[QE_CAGE_BOTTOM_Y] = lo[1];
    cage[QE_CAGE_ROOF_Y] = hi[1];
    cage[QE_CAGE_FRONT_CENTRE_Z] = hi[2];
    cage[QE_CAGE_REAR_CENTRE_Z] = lo[2];
    cage[QE_CAGE_CENTRE_X] = cx;
    // Left is the side of positive x and so takes the largest x, just as the front takes the
    // largest z.
    cage[QE_CAGE_LEFT_X] = hi[0];
    cage[QE_CAGE_RIGHT_X] = lo[0];
    float hit[3];
    // Each measurement keeps the value read from the document when its segment misses.
    auto measure = [&](float sx, float sy, float sz, float ex, float ey, float ez, uint32_t axis, float* out) {
        const float s[3] = {sx, sy, sz}, e[3] = {ex, ey, ez};
        if (qeCarHullSegment(*this, s, e, hit))
            *out = hit[axis];
        return hit[0];
    };
    // Goes down from 0.1 above the highest point, 0.1 in from the front and then from the rear,
    // and takes the height of the first surface met. The inset keeps the segment over the mesh
    // instead of along its very edge.
    measure(cx, hi[1] + 0.1f, hi[2] - inset, cx, lo[1], hi[2] - inset, 1, &cage[QE_CAGE_FRONT_MID_Y]);
    measure(cx, hi[1] + 0.1f, lo[2] + inset, cx, lo[1], lo[2] + inset, 1, &cage[QE_CAGE_REAR_MID_Y]);
    // Halfway between the bottom and the height just measured, so this has to follow the two
    // measurements: a bottom of 0.2 and a height of 0.8 give 0.5.
    const float yf = (cage[QE_CAGE_FRONT_MID_Y] + lo[1]) / 2.0f;
    const float yr = (cage[QE_CAGE_REAR_MID_Y] + lo[1]) / 2.0f;
    struct Corner { float startX; float y; float z; float edgeX; bool front; uint32_t slot; };
    const Corner corners[4] = {
        {hi[0] + 0.1f, yf, hi[2] - inset, hi[0], true, QE_CAGE_FRONT_LEFT_Z},
        {lo[0] - 0.1f, yf, hi[2] - inset, lo[0], true, QE_CAGE_FRONT_RIGHT_Z},
        {hi[0] + 0.1f, yr, lo[2] + inset, hi[0], false, QE_CAGE_REAR_LEFT_Z},
        {lo[0] - 0.1f, yr, lo[2] + inset, lo[0], false, QE_CAGE_REAR_RIGHT_Z},
    };
    for (const Corner& c : corners) {
        // Runs from 0.1 outside the car's side to the centre plane x = 0. A miss leaves the
        // corner's value from the document.
        const float s[3] = {c.startX, c.y, c.z}, e[3] = {0.0f, c.y, c.z};
        if (!qeCarHullSegment(*this, s, e, hit))
            continue;
        // For positive x, extends the line from the front or rear centre through the hit out to
        // the side. With an edge at 0.9 and a hit at 0.6 the corner lies 0.9 * 0.1 / 0.6 = 0.15
        // from the end; midZ keeps it in its own half. Other hits take the segment's own z, which
        // also avoids dividing by zero.
        if (hit[0] > 0.0f)
            cage[c.slot] = c.front ? std::fmax(hi[2] - c.edgeX * inset / hit[0], midZ)
                                   : std::fmin(c.edgeX * inset / hit[0] + lo[2], midZ);
        else
            cage[c.slot] = hit[2];
    }
    // Runs lengthwise 0.1 below the top from outside the front, and the next call from outside the
    // rear, so the nearest crossing is that end of the roof. Both are needed for zm, where the
    // roof's sides are measured.
    measure(cx, hi[1] - inset, hi[2] + 0.1f, cx, hi[1] - inset, lo[2], 2, &cage[QE_CAGE_ROOF_FRONT_Z]);
    measure(cx, hi[1] - inset, lo[2] - 0.1f, cx, hi[1] - inset, hi[2], 2, &cage[QE_CAGE_ROOF_REAR_Z]);
    const float zm = (cage[QE_CAGE_ROOF_FRONT_Z] + cage[QE_CAGE_ROOF_REAR_Z]) / 2.0f;
    measure(hi[0] + 0.1f, hi[1] - inset, zm, lo[0], hi[1] - inset, zm, 0, &cage[QE_CAGE_ROOF_LEFT_X]);
    measure(lo[0] - 0.1f, hi[1] - inset, zm, hi[0], hi[1] - inset, zm, 0, &cage[QE_CAGE_ROOF_RIGHT_X]);
}

QEerrno QeCarDescription::read(const QeIXmlTreeNode& root)
{
    // Also resets the counts that the readers add to, so an object can be read into again. This
    // needs the struct to stay plain data without constructors or owning members.
    std::memset(this, 0, sizeof *this);
    readTargetSets(*this, root);
    QEerrno err = readSimpleCollision(*this, root);
    if (err == QE_OK)
        err = readWheels(*this, root);
    if (err == QE_OK) {
        readLattice(*this, root);
        err = readCollision(*this, root);
    }
    // A refused section leaves an all-zero description and not a half-filled one. The steps after
    // this return no error, so they need no such clearing.
    if (err != QE_OK) {
        std::memset(this, 0, sizeof *this);
        return err;
    }
    // Has to follow readCollision: it measures the mesh read there and writes over cage values
    // taken from the document.
    deriveCage();
    readWindow(*this, root);
    readParts(*this, root);
    return QE_OK;
}

} // namespace qevo
