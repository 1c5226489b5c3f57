// Particle packs ("PK") from their line source: materials by index, effects of simple emitters.
// The whole pack is the asset's header: the loader reads it from the staging part. Every record
// index, name offset and count the writer puts in an effect entry points inside its own tables.
#include "QeParticlePackContent.h"

#include "base/core/hashing/QeHash.h"

#include <cstring>

namespace qetool {

namespace {

using content::Bytes;
using content::Line;
using content::Reader;

constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kSimpleRecordBytes = 144;
constexpr uint32_t kAdvancedRecordBytes = 392;
constexpr uint32_t kMaxMaterials = 256;
constexpr uint32_t kMaxEmitters = 1024;
constexpr uint32_t kMaxEffects = 256;
constexpr uint32_t kMaxNameBytes = 63;
constexpr uint32_t kLoopWord = 1;
constexpr float kDefaultDrawDistance = 100.0f; // m

// Byte offsets of a simple emitter record's fields.
enum SimpleField : uint32_t {
    kMaterialIndex = 0,
    kAxisPreference = 8,
    kOrientationMode = 12,
    kLayoutMask = 16,
    kFlags = 20,
    kSize = 24,
    kInheritVelocity = 28,
    kStretch = 32,
    kSpeed = 36,
    kSpeedVariance = 40,
    kSpreadAngle = 44,
    kDuration = 48,
    kStartDelay = 52,
    kLifetime = 56,
    kLifetimeVariance = 60,
    kOffset = 64,
    kRotation = 76,
    kFixedUp = 88,
    kFixedFacing = 100,
    kAttractorPosition = 112,
    kAttractorStrength = 124,
    kEmissionRate = 128,
    kGravity = 132,
    kMaxDrawDistanceSquared = 140,
};

enum EmitterFlag : uint32_t {
    kLocalSpace = 0x1,
    kScreenPass = 0x2,
};

struct Emitter {
    std::vector<uint8_t> record = std::vector<uint8_t>(kSimpleRecordBytes, 0);

    void word(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            record[at + i] = uint8_t(v >> (8 * i));
    }
    void real(uint32_t at, float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        word(at, v);
    }
};

struct Effect {
    std::string name;
    bool loops = false;
    std::vector<uint32_t> emitters; // record indices
};

// Properties written as they stand: one number each, or three for a vector.
struct Field {
    const char* name;
    uint32_t at;
};
const Field kScalars[] = {
    {"size", kSize},
    {"inherit", kInheritVelocity},
    {"stretch", kStretch},
    {"speed", kSpeed},
    {"speed_variance", kSpeedVariance},
    {"spread", kSpreadAngle},
    {"duration", kDuration},
    {"delay", kStartDelay},
    {"lifetime", kLifetime},
    {"lifetime_variance", kLifetimeVariance},
    {"rate", kEmissionRate},
    {"gravity", kGravity},
};
const Field kVectors[] = {
    {"offset", kOffset},
    {"rotation", kRotation},
    {"up", kFixedUp},
    {"facing", kFixedFacing},
};

uint32_t lowerNameHash(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return qevo::qeHashDjb2(lower.data(), lower.size());
}

Emitter newEmitter(uint32_t material)
{
    Emitter e;
    e.word(kMaterialIndex, material);
    e.word(kLayoutMask, 0xFFFFFFFFu);
    e.real(kSize, 1.0f);
    e.real(kDuration, 1.0f);
    e.real(kLifetime, 1.0f);
    e.real(kEmissionRate, 10.0f);
    e.real(kMaxDrawDistanceSquared, kDefaultDrawDistance * kDefaultDrawDistance);
    return e;
}

// One property line of the current emitter.
bool readProperty(Reader& r, const Line& line, Emitter* e)
{
    const std::string& what = line.words[0];
    for (const Field& f : kScalars)
        if (what == f.name) {
            float v = 0.0f;
            if (!r.count(line, 2) || !r.real(line, 1, &v))
                return false;
            e->real(f.at, v);
            return true;
        }
    for (const Field& f : kVectors)
        if (what == f.name) {
            float v[3];
            if (!r.count(line, 4))
                return false;
            for (uint32_t k = 0; k < 3; ++k)
                if (!r.real(line, k + 1, &v[k]))
                    return false;
            for (uint32_t k = 0; k < 3; ++k)
                e->real(f.at + 4 * k, v[k]);
            return true;
        }
    uint32_t v = 0;
    if (what == "axis") {
        if (!r.count(line, 2) || !r.integer(line, 1, 0, 1, &v))
            return false;
        e->word(kAxisPreference, v);
    } else if (what == "orientation") {
        if (!r.count(line, 2) || !r.integer(line, 1, 0, 5, &v))
            return false;
        e->word(kOrientationMode, v);
    } else if (what == "layouts") {
        if (!r.count(line, 2) || !r.integer(line, 1, 0, 0xFFFFFFFFu, &v))
            return false;
        e->word(kLayoutMask, v);
    } else if (what == "flags") {
        for (size_t w = 1; w < line.words.size(); ++w) {
            if (line.words[w] == "local")
                v |= kLocalSpace;
            else if (line.words[w] == "screen")
                v |= kScreenPass;
            else
                return r.fail(line, "\"" + line.words[w] + "\" is not an emitter flag (local, screen)");
        }
        e->word(kFlags, v);
    } else if (what == "attractor") {
        float a[4];
        if (!r.count(line, 5))
            return false;
        for (uint32_t k = 0; k < 4; ++k)
            if (!r.real(line, k + 1, &a[k]))
                return false;
        for (uint32_t k = 0; k < 3; ++k)
            e->real(kAttractorPosition + 4 * k, a[k]);
        e->real(kAttractorStrength, a[3]);
    } else if (what == "draw_distance") {
        float d = 0.0f;
        if (!r.count(line, 2) || !r.real(line, 1, &d))
            return false;
        if (d < 0.0f)
            return r.fail(line, "a draw distance cannot be negative");
        e->real(kMaxDrawDistanceSquared, d * d);
    } else {
        return r.fail(line, "unknown directive \"" + what + "\" in a particle pack");
    }
    return true;
}

void writePack(const std::vector<uint64_t>& materials, const std::vector<Emitter>& emitters,
               const std::vector<Effect>& effects, RenderAsset* out)
{
    std::string names;
    std::vector<uint8_t> entries;
    Bytes entry(entries);
    uint32_t indexWords = 0;
    for (const Effect& e : effects) {
        const uint32_t count = uint32_t(e.emitters.size());
        entry.u32(lowerNameHash(e.name)).u32(uint32_t(names.size())).u32(count).u32(0).u32(0);
        entry.u32(e.loops ? kLoopWord : 0);
        for (uint32_t index : e.emitters)
            entry.u32(index);
        for (uint32_t n = 0; n < count; ++n)
            entry.u32(n); // emitter n is the entry's n-th simple record
        indexWords += 2 * count;
        names += e.name;
        names.push_back('\0');
    }
    const uint32_t materialsAt = kHeaderBytes;
    const uint32_t simpleAt = materialsAt + 8 * uint32_t(materials.size());
    const uint32_t advancedAt = simpleAt + kSimpleRecordBytes * uint32_t(emitters.size());
    const uint32_t curvesAt = advancedAt;
    const uint32_t effectsAt = curvesAt;
    const uint32_t namesAt = effectsAt + uint32_t(entries.size());
    out->kind = "pk";
    Bytes b(out->header);
    b.code("PKPC").u32(uint32_t(materials.size())).u32(uint32_t(emitters.size())).u32(0).u32(0);
    b.u32(uint32_t(effects.size())).u32(kSimpleRecordBytes).u32(kAdvancedRecordBytes).u32(uint32_t(names.size()));
    b.u32(materialsAt).u32(simpleAt).u32(advancedAt).u32(curvesAt).u32(effectsAt).u32(namesAt).u32(indexWords);
    for (uint64_t m : materials)
        b.u32(uint32_t(m)).u32(uint32_t(m >> 32));
    for (const Emitter& e : emitters)
        out->header.insert(out->header.end(), e.record.begin(), e.record.end());
    out->header.insert(out->header.end(), entries.begin(), entries.end());
    out->header.insert(out->header.end(), names.begin(), names.end());
}

} // namespace

bool buildParticlePack(Reader& r, const std::vector<Line>& lines, const RenderAssetIds& ids, RenderAsset* out)
{
    std::vector<uint64_t> materials;
    std::vector<Emitter> emitters;
    std::vector<Effect> effects;
    bool inEmitter = false;
    for (const Line& line : lines) {
        const std::string& what = line.words[0];
        if (what == "material") {
            if (!r.count(line, 2))
                return false;
            if (!ids)
                return r.fail(line, "materials need asset ids");
            if (materials.size() == kMaxMaterials)
                return r.fail(line, "more than " + std::to_string(kMaxMaterials) + " materials");
            materials.push_back(ids(line.words[1]));
        } else if (what == "effect") {
            if (line.words.size() != 2 && !(line.words.size() == 3 && line.words[2] == "loop"))
                return r.fail(line, "\"effect\" takes a name and, optionally, \"loop\"");
            const std::string& name = line.words[1];
            if (name.size() > kMaxNameBytes)
                return r.fail(line, "an effect name has at most " + std::to_string(kMaxNameBytes) + " characters");
            for (const Effect& e : effects)
                if (lowerNameHash(e.name) == lowerNameHash(name))
                    return r.fail(line, "the effect \"" + name + "\" is named twice");
            if (effects.size() == kMaxEffects)
                return r.fail(line, "more than " + std::to_string(kMaxEffects) + " effects");
            effects.push_back(Effect{name, line.words.size() == 3, {}});
            inEmitter = false;
        } else if (what == "emitter") {
            uint32_t material = 0;
            if (effects.empty())
                return r.fail(line, "\"emitter\" before any effect");
            if (materials.empty())
                return r.fail(line, "\"emitter\" before any material");
            if (!r.count(line, 2) || !r.integer(line, 1, 0, uint32_t(materials.size()) - 1, &material))
                return false;
            if (emitters.size() == kMaxEmitters)
                return r.fail(line, "more than " + std::to_string(kMaxEmitters) + " emitters");
            effects.back().emitters.push_back(uint32_t(emitters.size()));
            emitters.push_back(newEmitter(material));
            inEmitter = true;
        } else if (!inEmitter) {
            return r.fail(line, "\"" + what + "\" outside an emitter");
        } else if (!readProperty(r, line, &emitters.back())) {
            return false;
        }
    }
    if (effects.empty())
        return r.failSource("a particle pack needs at least one effect");
    for (const Effect& e : effects)
        if (e.emitters.empty())
            return r.failSource("the effect \"" + e.name + "\" has no emitter");
    writePack(materials, emitters, effects, out);
    return true;
}

} // namespace qetool
