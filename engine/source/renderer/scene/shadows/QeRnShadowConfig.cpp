// Shadow configuration. The record is read field by field at its fixed little-endian offsets.
#include "renderer/scene/shadows/QeRnShadowConfig.h"

#include "base/core/text/QeStringUtil.h"
#include "renderer/scene/pipeline/QeRnShadowSetup.h"

#include <cstring>

namespace qevo {

namespace {

// Byte positions in the record. The spot table runs from 8 to 71 and the cascade table from 72 to
// the record's end (72 + 8 x 28 = 296), so each has room for eight entries, though the reader
// accepts four in total.
enum RecordLayout : uint32_t {
    kMaskFlagOffset = 5,
    kSpotCountOffset = 6,
    kCascadeCountOffset = 7,
    kSpotTableOffset = 8,
    kSpotEntryBytes = 8,
    kCascadeTableOffset = 72,
    kCascadeEntryBytes = 28,
    kCascadeExtentOffset = 8,
};

const float kDefaultBias = 0.0001f;
const float kDepthTechniqueBias = 0.0003f;
const float kSpotBias = 0.005f;
const float kSlopeBias = 1.25f;
// Scales the three biases above to about 1000, 3000 and 50000.
const float kIntegerBiasScale = 10000000.0f;
const uint32_t kPreFilterDivisor = 4;
const uint32_t kIntermediatesPerPreFilter = 2;

struct TechniqueFormats {
    const char* passName;
    uint32_t candidates[3]; // high, medium, low quality
    bool depth;
};
// Indexed directly by technique, so the rows must stay in the order of QeRnShadowTechnique.
const TechniqueFormats kTechniques[QE_RN_SHADOW_TECHNIQUE_COUNT] = {
    {"shadow", {QE_RN_SHADOW_FORMAT_DEPTH24, QE_RN_SHADOW_FORMAT_DEPTH24, QE_RN_SHADOW_FORMAT_DEPTH16}, true},
    {"shadowLinLinSqr", {QE_RN_SHADOW_FORMAT_RG32F, QE_RN_SHADOW_FORMAT_RG32F, QE_RN_SHADOW_FORMAT_RG16F}, false},
    {"shadowLin", {QE_RN_SHADOW_FORMAT_R32F, QE_RN_SHADOW_FORMAT_R32F, QE_RN_SHADOW_FORMAT_R16F}, false},
};

// Builds the value byte by byte, so neither the record's alignment nor the machine's byte order
// matters: bytes 00 04 give 1024.
uint16_t read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the part that spot and cascade entries share; height is stored before width. Biases and
// extent are not touched, so the entry must hold its defaults beforehand.
void readMapEntry(const uint8_t* p, uint32_t kind, QeRnShadowConfigEntry* out)
{
    out->kind = kind;
    out->height = read16(p);
    out->width = read16(p + 2);
    out->quality = p[4];
    out->technique = p[5];
    out->preFilterMode = p[6];
}

bool isDepthFormat(uint32_t format)
{
    return format == QE_RN_SHADOW_FORMAT_DEPTH24 || format == QE_RN_SHADOW_FORMAT_DEPTH16 ||
           format == QE_RN_SHADOW_FORMAT_DEPTH_STENCIL;
}

// Names the missing intermediate targets of one pre-filtered size; the scripts declare them.
void requestIntermediates(QeRnShadowSetup& setup, uint32_t format, uint32_t width, uint32_t height)
{
    // Counts the named targets and those that already fit, so maps of equal format and
    // pre-filtered size share one pair. New targets go in at index `used`, which relies on the
    // named ones filling the array from the front without gaps.
    uint32_t used = 0, matching = 0;
    for (const QeRnShadowIntermediateTarget& t : setup.intermediates) {
        if (t.name.c_str()[0] == '\0')
            continue;
        ++used;
        if (t.format == format && t.width == width && t.height == height)
            ++matching;
    }
    while (matching < kIntermediatesPerPreFilter && used < QeRnShadowSetup::MAX_INTERMEDIATES) {
        // The increment comes before the name is formatted, so slot 0 becomes "shadowInterm1". The
        // loop also ends when the array is full.
        QeRnShadowIntermediateTarget& t = setup.intermediates[used++];
        char name[32];
        qeStringFormat(name, sizeof(name), "%s%u", "shadowInterm", used);
        t.name.init(name);
        t.symbolName.init("");
        t.isExclusive = 0;
        t.format = format;
        t.width = width;
        t.height = height;
        ++matching;
    }
}

} // namespace

void qeRnShadowConfigDefaults(QeRnShadowConfig* out)
{
    memset(out, 0, sizeof(*out));
    for (QeRnShadowConfigEntry& e : out->entries) {
        e.quality = 1;
        e.width = e.height = 1024;
        e.depthBias = kDefaultBias;
        e.slopeScaledDepthBias = kSlopeBias;
    }
    out->word = 1;
}

// Everything is parsed into a local copy that is assigned at the end, which is what keeps *out
// unchanged on failure. With one spot and two cascades, entry 0 is the spot, entries 1 and 2 the
// cascades, and entry 3 stays an unused default.
QEerrno qeRnShadowConfigRead(const uint8_t* record, uint32_t bytes, QeRnShadowConfig* out)
{
    if (record == nullptr || bytes < QE_RN_SHADOW_CONFIG_RECORD_BYTES)
        return QE_EINVAL;
    const uint32_t spots = record[kSpotCountOffset], cascades = record[kCascadeCountOffset];
    if (spots + cascades > QE_RN_SHADOW_MAX_MAPS)
        return QE_EINVAL;
    QeRnShadowConfig config;
    qeRnShadowConfigDefaults(&config);
    for (uint32_t i = 0; i < spots; ++i)
        readMapEntry(record + kSpotTableOffset + i * kSpotEntryBytes, QE_RN_SHADOW_SPOT, &config.entries[i]);
    for (uint32_t i = 0; i < cascades; ++i) {
        const uint8_t* p = record + kCascadeTableOffset + i * kCascadeEntryBytes;
        QeRnShadowConfigEntry& e = config.entries[spots + i];
        readMapEntry(p, QE_RN_SHADOW_CASCADE, &e);
        // The extent is stored as a 32-bit integer, not as a float; for the first cascade it lies
        // at bytes 80 to 83.
        e.cascadeExtent = float(read32(p + kCascadeExtentOffset));
    }
    config.shadowMask = record[kMaskFlagOffset];
    *out = config;
    return QE_OK;
}

// The spot rule comes second so that it overrides the technique rule: a spot of technique 0 ends
// with 0.005, not 0.0003. Call it once per configuration, because a cascade of another technique
// keeps its current bias and would be scaled again.
void qeRnShadowConfigBias(QeRnShadowConfig& config, bool integerDepthBias)
{
    for (QeRnShadowConfigEntry& e : config.entries) {
        if (e.technique == QE_RN_SHADOW_TECHNIQUE_DEPTH) {
            e.depthBias = kDepthTechniqueBias;
            e.slopeScaledDepthBias = kSlopeBias;
        }
        if (e.kind == QE_RN_SHADOW_SPOT) {
            e.depthBias = kSpotBias;
            e.slopeScaledDepthBias = kSlopeBias;
        }
        if (integerDepthBias)
            e.depthBias *= kIntegerBiasScale;
    }
}

// The first loop only checks and the second only changes, so a rejected configuration is left as
// it was. Spot, cascade, unused, unused passes; cascade before spot, or any used entry after an
// unused one, fails.
QEerrno qeRnShadowConfigValidate(QeRnShadowConfig& config)
{
    bool unusedSeen = false, nonSpotSeen = false;
    for (const QeRnShadowConfigEntry& e : config.entries) {
        if (e.kind > QE_RN_SHADOW_SPOT)
            return QE_EINVAL;
        if (e.kind != QE_RN_SHADOW_UNUSED && e.technique >= QE_RN_SHADOW_TECHNIQUE_COUNT)
            return QE_EINVAL;
        if (e.kind != QE_RN_SHADOW_UNUSED && unusedSeen)
            return QE_EINVAL;
        if (e.kind == QE_RN_SHADOW_SPOT && nonSpotSeen)
            return QE_EINVAL;
        // Updated after the checks, so each entry is judged only against those before it.
        unusedSeen = unusedSeen || e.kind == QE_RN_SHADOW_UNUSED;
        nonSpotSeen = nonSpotSeen || e.kind != QE_RN_SHADOW_SPOT;
    }
    for (QeRnShadowConfigEntry& e : config.entries) {
        if (e.kind == QE_RN_SHADOW_SPOT) {
            e.technique = QE_RN_SHADOW_TECHNIQUE_DEPTH;
            e.preFilterMode = 0;
        }
    }
    return QE_OK;
}

const char* qeRnShadowPassName(uint32_t technique)
{
    return technique < QE_RN_SHADOW_TECHNIQUE_COUNT ? kTechniques[technique].passName : nullptr;
}

// Candidates are listed from high to low quality, while `quality` counts upwards from 0 for low,
// hence the reversed table below. If only the 16-bit format of technique 2 is supported, qualities
// 0 to 2 all get it.
QEerrno qeRnShadowChooseMapFormat(uint32_t technique, uint32_t quality, QeRnShadowFormatProbe probe, void* context,
                                  QeRnShadowMapFormat* out)
{
    if (technique >= QE_RN_SHADOW_TECHNIQUE_COUNT)
        return QE_EINVAL;
    const TechniqueFormats& t = kTechniques[technique];
    bool supported[3];
    // Without a probe every candidate counts as supported.
    for (uint32_t i = 0; i < 3; ++i)
        supported[i] = probe == nullptr || probe(context, t.candidates[i], t.depth);
    out->passName = t.passName;
    if (!supported[2]) {
        out->format = QE_RN_SHADOW_FORMAT_DEPTH_STENCIL;
        out->isDepth = true;
        return QE_OK;
    }
    const uint32_t best = supported[0] ? t.candidates[0] : supported[1] ? t.candidates[1] : t.candidates[2];
    const uint32_t medium = supported[1] ? t.candidates[1] : t.candidates[2];
    const uint32_t byQuality[3] = {t.candidates[2], medium, best};
    // A quality above 2 gives 24-bit depth whatever the technique, so isDepth has to be derived
    // from the chosen format and not from the technique's row.
    out->format = quality < 3 ? byQuality[quality] : uint32_t(QE_RN_SHADOW_FORMAT_DEPTH24);
    out->isDepth = isDepthFormat(out->format);
    return QE_OK;
}

// The symbol is built from the finished name, so the order matters. QeRnShadowMaskGenerator looks
// up "s_shadowCascade" with the same numbers in its shader; both spellings must change together.
void qeRnShadowMapNames(uint32_t kind, uint32_t number, char name[32], char symbol[32])
{
    qeStringFormat(name, 32, "%s%u", kind == QE_RN_SHADOW_CASCADE ? "shadowCascade" : "shadowSpot", number);
    qeStringFormat(symbol, 32, "%s%s", "s_", name);
}

QEerrno qeRnShadowApplyConfig(const QeRnShadowConfig& config, QeRnShadowFormatProbe probe, void* context,
                              QeRnShadowSetup* setup)
{
    *setup = QeRnShadowSetup();
    uint32_t cascades = 0, spots = 0;
    QEerrno result = QE_OK;
    // Map i always belongs to entry i, but names are numbered per kind: spot, cascade, cascade
    // gives shadowSpot0, shadowCascade0 and shadowCascade1 in maps 0, 1 and 2.
    for (uint32_t i = 0; i < QE_RN_SHADOW_MAX_MAPS && result == QE_OK; ++i) {
        const QeRnShadowConfigEntry& e = config.entries[i];
        QeRnShadowMapSetup& map = setup->maps[i];
        if (e.kind == QE_RN_SHADOW_UNUSED)
            continue;
        if (e.kind != QE_RN_SHADOW_CASCADE && e.kind != QE_RN_SHADOW_SPOT) {
            result = QE_EINVAL;
            break;
        }
        QeRnShadowMapFormat format;
        result = qeRnShadowChooseMapFormat(e.technique, e.quality, probe, context, &format);
        if (result != QE_OK)
            break;
        char name[32], symbol[32];
        const bool cascade = e.kind == QE_RN_SHADOW_CASCADE;
        qeRnShadowMapNames(e.kind, cascade ? cascades++ : spots++, name, symbol);
        map.name.init(name);
        map.symbolName.init(symbol);
        map.techniqueName.init(format.passName);
        map.width = e.width;
        map.height = e.height;
        map.format = format.format;
        map.isDepthFormat = format.isDepth ? 1 : 0;
        map.inUse = 1;
        // Pre-filtering is dropped for a depth format, including when a colour technique fell back
        // to depth on this device.
        const uint32_t preFilterMode = format.isDepth ? 0 : e.preFilterMode;
        if (preFilterMode == 1) {
            setup->anyPreFilter = 1;
            QeRnShadowPreFilterRecord& pre = map.preFilter;
            pre.isPreFiltered = 1;
            pre.preFilteredToo = 1;
            pre.format = format.format;
            // A 1024 x 1024 map is pre-filtered at 256 x 256.
            pre.width = e.width / kPreFilterDivisor;
            pre.height = e.height / kPreFilterDivisor;
            pre.mode = 1;
            requestIntermediates(*setup, pre.format, pre.width, pre.height);
            // The shader symbol moves from the map to its pre-filtered version, so that only one
            // of the two carries it.
            pre.symbolName.init(symbol);
            map.symbolName.init("");
        }
    }
    // Also reached after an error; the counter then covers just the cascades filled before it.
    setup->cascadeCount = cascades;
    setup->usesPackedShadowMap = config.packedShadowMap;
    // The mask is set up only when there is a cascade, whatever the record's flag says.
    if (cascades != 0 && config.shadowMask != 0) {
        setup->usesShadowMask = 1;
        setup->shadowMaskName.init("shadowMask");
        setup->shadowMaskSymbolName.init("s_shadowMask");
    }
    return result;
}

} // namespace qevo
