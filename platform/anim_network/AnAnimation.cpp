// MRAN animation data, read in place: a header ("MRAN", version, bone count, sample count,
// sample rate, flags, event count, duration-event count), one track-flags word a bone, the
// events {time, user id, name id}, the duration events {start, length, user id, name id}, then a
// bone's translation samples (3 floats) and rotation samples (4 floats) per bone, a constant
// channel keeping a single sample, and with flag 1 the root track (every sample of both).
#include "platform/anim_network/AnRuntime.h"

#include <cmath>

namespace an {

// Validates an animation once, in full, and then serves samples from it without further checks.
// anAnimationLocate walks the bytes in stored order and builds one small block whose pointers lead
// into the caller's data, so that data must stay in place until anAnimationRelease. To sample,
// anSamplePosition turns a time into an index and a fraction, and anSampleTrack uses that pair to
// blend two neighbouring samples of a bone or of the root track.
static constexpr uint32_t kAnimationMagic = 0x4E41524D; // "MRAN"
static constexpr uint32_t kAnimationVersion = 1;
static constexpr uint32_t kMaxAnimationBones = 1024;
static constexpr uint32_t kMaxSamples = 65536;
static constexpr uint32_t kMaxEvents = 4096;
static constexpr uint32_t kFlagRootTrack = 1;
static constexpr uint32_t kTrackTranslation = 1;
static constexpr uint32_t kTrackRotation = 2;

static bool allFinite(const uint8_t* p, size_t floats)
{
    for (size_t i = 0; i < floats; ++i) {
        float v;
        // Copied through memcpy, so the check itself needs no aligned float access.
        memcpy(&v, p + 4 * i, 4);
        if (!anFinite(v))
            return false;
    }
    return true;
}

// Takes one channel's samples from the reader; null (reader failed) when they do not fit or
// are not finite.
static const float* takeChannel(AnReader& r, uint32_t samples, uint32_t width)
{
    const uint8_t* p = r.take(size_t(samples) * width, 4);
    if (p == nullptr || !allFinite(p, size_t(samples) * width)) {
        // Clearing ok lets the caller take several channels in a row and test for failure once.
        r.ok = false;
        return nullptr;
    }
    return reinterpret_cast<const float*>(p);
}

AnResult anAnimationLocate(const void* data, size_t size, AnAnimation** out)
{
    *out = nullptr;
    // Samples and events are later used in place as floats and words, which needs a 4-byte aligned
    // start.
    if ((uintptr_t(data) & 3) != 0)
        return kErrorFormat;
    AnReader r(data, size);
    uint32_t magic = r.u32();
    uint32_t version = r.u32();
    uint32_t boneCount = r.u32();
    uint32_t sampleCount = r.u32();
    float sampleRate = r.f32();
    uint32_t flags = r.u32();
    uint32_t eventCount = r.u32();
    uint32_t durationCount = r.u32();
    if (!r.ok || magic != kAnimationMagic || version != kAnimationVersion || boneCount > kMaxAnimationBones ||
        sampleCount == 0 || sampleCount > kMaxSamples || !anFinite(sampleRate) || sampleRate <= 0.0f ||
        sampleRate > 1000.0f || (flags & ~kFlagRootTrack) != 0 || eventCount > kMaxEvents ||
        durationCount > kMaxEvents)
        return kErrorFormat;
    // The samples span one interval fewer than their count: 31 samples at 30 a second last 1.0
    // second, and a single sample lasts 0.
    float duration = float(sampleCount - 1) / sampleRate;
    const uint8_t* trackFlags = r.take(boneCount, 4);
    const uint8_t* events = r.take(eventCount, 12);
    const uint8_t* durations = r.take(durationCount, 16);
    if (!r.ok)
        return kErrorFormat;

    AnReader er(events, size_t(eventCount) * 12);
    for (uint32_t i = 0; i < eventCount; ++i) {
        float t = er.f32();
        er.u32();
        er.u32();
        // An event may sit exactly on the last sample; the two id words are read past unchecked.
        if (!anFinite(t) || t < 0.0f || t > duration)
            return kErrorFormat;
    }
    AnReader dr(durations, size_t(durationCount) * 16);
    for (uint32_t i = 0; i < durationCount; ++i) {
        float start = dr.f32();
        float length = dr.f32();
        dr.u32();
        dr.u32();
        // Only the start has to lie within the clip; a duration event may run on past its end.
        if (!anFinite(start) || !anFinite(length) || start < 0.0f || length < 0.0f || start > duration)
            return kErrorFormat;
    }

    // The tracks share the allocation with the animation record, so one anFree releases both.
    size_t bytes = sizeof(AnAnimation) + sizeof(AnTrack) * boneCount;
    AnAnimation* a = static_cast<AnAnimation*>(anAlloc(bytes, 16));
    if (a == nullptr)
        return kErrorMemory;
    AnTrack* tracks = reinterpret_cast<AnTrack*>(a + 1);
    AnReader fr(trackFlags, size_t(boneCount) * 4);
    for (uint32_t b = 0; b < boneCount && r.ok; ++b) {
        uint32_t f = fr.u32();
        // Unknown flag bits are refused, because the flags decide how many samples follow and thus
        // where the next bone's data begins.
        if ((f & ~(kTrackTranslation | kTrackRotation)) != 0) {
            r.ok = false;
            break;
        }
        uint32_t tSamples = (f & kTrackTranslation) ? sampleCount : 1;
        uint32_t rSamples = (f & kTrackRotation) ? sampleCount : 1;
        tracks[b].translation = takeChannel(r, tSamples, 3);
        tracks[b].rotation = takeChannel(r, rSamples, 4);
        // A step of 0 makes every index land on the one stored sample, so a constant channel needs
        // no special case when sampled.
        tracks[b].translationStep = tSamples > 1 ? 3 : 0;
        tracks[b].rotationStep = rSamples > 1 ? 4 : 0;
    }
    a->hasRoot = (flags & kFlagRootTrack) != 0;
    a->root = AnTrack{nullptr, nullptr, 0, 0};
    if (a->hasRoot && r.ok) {
        a->root.translation = takeChannel(r, sampleCount, 3);
        a->root.rotation = takeChannel(r, sampleCount, 4);
        a->root.translationStep = sampleCount > 1 ? 3 : 0;
        a->root.rotationStep = sampleCount > 1 ? 4 : 0;
    }
    // The bytes must be used up exactly; leftover data counts as a format error just as missing
    // data does.
    if (!r.ok || r.pos != size) {
        anFree(a);
        return kErrorFormat;
    }
    a->boneCount = boneCount;
    a->sampleCount = sampleCount;
    a->sampleRate = sampleRate;
    a->duration = duration;
    a->tracks = tracks;
    a->eventCount = eventCount;
    a->events = reinterpret_cast<const AnClipEvent*>(events);
    a->durationCount = durationCount;
    a->durations = reinterpret_cast<const AnClipDurationEvent*>(durations);
    *out = a;
    return kOk;
}

void anAnimationRelease(AnAnimation* animation)
{
    anFree(animation);
}

float anAnimationDuration(const AnAnimation* animation)
{
    return animation->duration;
}

uint32_t anAnimationBoneCount(const AnAnimation* animation)
{
    return animation->boneCount;
}

void anSamplePosition(const AnAnimation* a, float t, uint32_t* index, float* fraction)
{
    float s = t * a->sampleRate;
    float last = float(a->sampleCount - 1);
    // Written as a negated test so that a NaN time also gives the first sample.
    if (!(s > 0.0f)) {
        *index = 0;
        *fraction = 0.0f;
        return;
    }
    // At or past the end the fraction is 0, so no sample after the last is ever blended in.
    if (s >= last) {
        *index = a->sampleCount - 1;
        *fraction = 0.0f;
        return;
    }
    float whole = std::floor(s);
    float f = s - whole;
    // Times written as key times land on their sample despite rounding in t * rate.
    if (f > 1.0f - 1e-4f) {
        // At 30 samples a second, a time that comes out as 14.99995 becomes index 15 with fraction
        // 0. Since s is below last here, the index can rise to the last sample but not beyond it.
        whole += 1.0f;
        f = 0.0f;
    } else if (f < 1e-4f) {
        f = 0.0f;
    }
    *index = uint32_t(whole);
    *fraction = f;
}

void anSampleTrack(const AnTrack& track, uint32_t index, float fraction, float translation[3], float rotation[4])
{
    const float* t0 = track.translation + size_t(index) * track.translationStep;
    const float* r0 = track.rotation + size_t(index) * track.rotationStep;
    // The early copy keeps the stored values exactly and, at the last index, avoids reading the
    // sample after it.
    if (fraction == 0.0f || (track.translationStep == 0 && track.rotationStep == 0)) {
        memcpy(translation, t0, 12);
        memcpy(rotation, r0, 16);
        return;
    }
    const float* t1 = t0 + track.translationStep;
    for (int i = 0; i < 3; ++i)
        translation[i] = t0[i] + (t1[i] - t0[i]) * fraction;
    // If only the translation moves, the rotation step is 0 and r0 is blended with itself, which
    // just normalizes it.
    anBlendRotation(r0, r0 + track.rotationStep, fraction, rotation);
}

// Blends linearly and normalizes the result, with w = 0 giving a and w = 1 giving b up to sign and
// length. This is cheaper than a spherical blend, but the turning speed is not quite even between
// the ends.
void anBlendRotation(const float a[4], const float b[4], float w, float out[4])
{
    // Flip b when the two lie in opposite hemispheres.
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation, so the flip makes the blend take the
    // shorter way.
    float sign = dot < 0.0f ? -1.0f : 1.0f;
    float q[4], len2 = 0.0f;
    for (int i = 0; i < 4; ++i) {
        q[i] = a[i] + (sign * b[i] - a[i]) * w;
        len2 += q[i] * q[i];
    }
    // After the flip, unit inputs with w from 0 to 1 cannot cancel out. Stored rotations are only
    // known to be finite, however, so near-zero ones fall back to a instead of dividing by almost
    // nothing.
    if (len2 < 1e-12f) {
        memcpy(out, a, 16);
        return;
    }
    float inv = 1.0f / std::sqrt(len2);
    for (int i = 0; i < 4; ++i)
        out[i] = q[i] * inv;
}

} // namespace an
