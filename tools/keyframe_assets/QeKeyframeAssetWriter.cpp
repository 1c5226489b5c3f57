/*
 * Serialises keyframe animation into package bytes: packets of timed float keys, event tracks of
 * timed texts, clips that list packet and string ids, and sets that list clip ids. Each write
 * function adds leaf values to a Package first, then the lists and sets that refer to them by the
 * returned words, and ends with finish on the root. Packets and string data also carry raw arrays
 * behind the package, reached through offsets from the start of the output, so packageThenData
 * rebuilds them until the offsets fit. A failure inside a Package is held back until finish
 * reports it.
 */
#include "QeKeyframeAssetWriter.h"

#include "base/core/memory/QeMemoryHeap.h"
#include "base/core/values/QePackageWriter.h"
#include "base/core/values/QeValueType.h"

#include <cstring>
#include <memory>

using namespace qevo;

namespace qetool {

namespace {

const uint32_t kHeapBytes = 24u << 20; // the writer's working copies of a package of at most 8 MiB

// Buckets: 0 strings, 1 uint32, 2 float, 3 asset ids, 4 the entry names.
const QeValueType* const* bucketTypes()
{
    // Strings and entry names have no type here, so the first entry is bucket 1. The count of 4
    // that Package passes to its writer must match this array.
    static const QeValueType* const t[] = {qeValueTypeUInt32(), qeValueTypeFloat(), qeValueTypeAssetGuid(),
                                           qeValueTypeShortName()};
    return t;
}

// One package under construction; every call keeps the first failure.
class Package {
public:
    Package()
        : range(new uint8_t[kHeapBytes]), heap(range.get(), kHeapBytes, QeHeapDesc(QeAllocDesc("keyframe_assets"), 32)),
          writer(heap, bucketTypes(), 4)
    {
    }

    // The writer fills last before check's body runs, because arguments are evaluated before the
    // call, so check can return the word just added.
    uint32_t text(const std::string& s) { return check(writer.addText(s.c_str(), &last), "text too long: " + s); }
    uint32_t u32(uint32_t v) { return check(writer.addValue(qeValueTypeUInt32(), &v, &last), "value"); }
    uint32_t f32(float v) { return check(writer.addValue(qeValueTypeFloat(), &v, &last), "value"); }
    uint32_t id(uint64_t v) { return check(writer.addValue(qeValueTypeAssetGuid(), &v, &last), "asset id"); }
    uint32_t set(const std::vector<std::pair<const char*, uint32_t>>& entries)
    {
        std::vector<uint32_t> words;
        for (const auto& e : entries) {
            uint32_t name = 0;
            check(writer.addName(e.first, &name), "name");
            words.push_back(name);
            words.push_back(e.second);
        }
        // Each entry takes two words, name then value, but the count passed is in entries: five
        // entries give ten words and a count of 5.
        return check(writer.addSet(words.data(), uint32_t(entries.size()), &last), "value set");
    }
    uint32_t list(const std::vector<uint32_t>& words)
    {
        return check(writer.addList(words.data(), uint32_t(words.size()), &last), "list");
    }
    bool finish(uint32_t root, std::vector<uint8_t>* out, std::string* error)
    {
        const uint8_t* image = nullptr;
        uint32_t size = 0;
        if (failure.empty() && writer.finish(root, &image, &size) != QE_OK)
            failure = "package too large";
        // On failure out is left untouched and error gets the first message, even if later calls
        // failed too.
        if (!failure.empty()) {
            *error = failure;
            return false;
        }
        // The bytes are copied out here because the caller's vector outlives this Package and its
        // heap.
        out->assign(image, image + size);
        return true;
    }

private:
    // Returns 0 after a failure so that callers can go on building without testing each word. The
    // result cannot be used by then, since finish refuses once failure is set.
    uint32_t check(QEerrno err, const std::string& what)
    {
        if (err != QE_OK && failure.empty())
            failure = "cannot write " + what;
        return err == QE_OK ? last : 0;
    }

    // Declaration order matters: the heap is built on range and the writer on the heap, and
    // destruction runs the other way round.
    std::unique_ptr<uint8_t[]> range;
    QeMemoryHeap heap;
    QePackageWriter writer;
    uint32_t last = 0;
    std::string failure;
};

uint32_t align16(size_t n)
{
    // Rounds up to a multiple of 16: 0 stays 0, 16 stays 16 and 17 becomes 32.
    return uint32_t((n + 15) & ~size_t(15));
}

void appendFloats(std::vector<uint8_t>& data, const std::vector<float>& floats)
{
    const size_t at = data.size();
    data.resize(at + floats.size() * 4);
    if (!floats.empty())
        memcpy(data.data() + at, floats.data(), floats.size() * 4);
}

// Lays out key data after a package whose size depends on the offsets it stores: writes the
// package with offsets counted from `base`, and again from its own aligned size until they agree.
template <class WritePackage>
bool packageThenData(WritePackage write, std::vector<uint8_t>* out, std::string* error)
{
    uint32_t base = 0;
    // The limit ends the search if the sizes keep changing. Each round calls write with fresh
    // buffers, so write must give the same content for the same base.
    for (int round = 0; round < 8; ++round) {
        std::vector<uint8_t> package, data;
        if (!write(base, &package, &data, error))
            return false;
        // Aligned sizes are compared, so small changes within one 16-byte step do not matter. A
        // 200-byte package gives base 208 for the next round; if that round also aligns to 208,
        // the package is zero-padded by 8 bytes and the data starts exactly where its offsets
        // point.
        if (align16(package.size()) == base) {
            package.resize(base, 0);
            package.insert(package.end(), data.begin(), data.end());
            *out = std::move(package);
            return true;
        }
        base = align16(package.size());
    }
    *error = "package size does not settle";
    return false;
}

} // namespace

// Number of floats one key holds for an interpolator. 0 means the interpolator is unknown, which
// writeAnimPacket relies on to reject it.
uint32_t keyframeKeyFloats(uint32_t interpolator)
{
    static const uint32_t floats[5] = {1, 4, 4, 5, 20};
    return interpolator < 5 ? floats[interpolator] : 0;
}

bool writeAnimPacket(uint32_t interpolator, const std::vector<KeyframeChannel>& channels, std::vector<uint8_t>* out,
                     std::string* error)
{
    const uint32_t keyFloats = keyframeKeyFloats(interpolator);
    if (keyFloats == 0) {
        *error = "interpolator " + std::to_string(interpolator) + " is not 0 to 4";
        return false;
    }
    float minTime = 0.0f, maxTime = 0.0f;
    bool first = true;
    for (const KeyframeChannel& c : channels) {
        // Values are flat, key after key: with interpolator 3, two keys need 10 floats.
        if (c.times.empty() || c.values.size() != c.times.size() * keyFloats) {
            *error = "channel " + c.name + ": needs keys of " + std::to_string(keyFloats) + " values";
            return false;
        }
        for (size_t k = 1; k < c.times.size(); ++k) {
            // Negated so that a NaN beside another key is refused along with equal or falling
            // times.
            if (!(c.times[k] > c.times[k - 1])) {
                *error = "channel " + c.name + ": key times must ascend";
                return false;
            }
        }
        // Times ascend, so front and back are the channel's extremes. With no channels both limits
        // stay 0.
        minTime = first || c.times.front() < minTime ? c.times.front() : minTime;
        maxTime = first || c.times.back() > maxTime ? c.times.back() : maxTime;
        first = false;
    }
    auto write = [&](uint32_t base, std::vector<uint8_t>* package, std::vector<uint8_t>* data, std::string* err) {
        Package p;
        std::vector<uint32_t> elements;
        for (const KeyframeChannel& c : channels) {
            // Offsets are taken before each append. With base 208 and three keys of interpolator
            // 1, times sit at 208, values at 220 and the next channel at 268.
            const uint32_t times = base + uint32_t(data->size());
            appendFloats(*data, c.times);
            const uint32_t keys = base + uint32_t(data->size());
            appendFloats(*data, c.values);
            elements.push_back(p.set({{"name", p.text(c.name)},
                                      {"semantic", p.u32(c.semantic)},
                                      {"keycount", p.u32(uint32_t(c.times.size()))},
                                      {"keyptr", p.u32(keys)},
                                      {"timesptr", p.u32(times)}}));
        }
        const uint32_t list = p.list(elements);
        const uint32_t root = p.set({{"interpolator", p.u32(interpolator)},
                                     {"mintime", p.f32(minTime)},
                                     {"maxtime", p.f32(maxTime)},
                                     {"channels", list}});
        return p.finish(root, package, err);
    };
    return packageThenData(write, out, error);
}

bool writeAnimStringData(const std::vector<KeyframeEventTrack>& tracks, std::vector<uint8_t>* out, std::string* error)
{
    // Only the counts are checked here; unlike in writeAnimPacket, the order of the times is not,
    // and a track may be empty.
    for (const KeyframeEventTrack& t : tracks) {
        if (t.texts.size() != t.times.size()) {
            *error = "event track " + t.name + ": one text per key";
            return false;
        }
    }
    auto write = [&](uint32_t base, std::vector<uint8_t>* package, std::vector<uint8_t>* data, std::string* err) {
        Package p;
        std::vector<uint32_t> elements;
        for (const KeyframeEventTrack& t : tracks) {
            const uint32_t times = base + uint32_t(data->size());
            appendFloats(*data, t.times);
            const uint32_t texts = base + uint32_t(data->size());
            for (const std::string& s : t.texts) {
                // Each text is a 4-byte length and its bytes, with no terminator or padding
                // between texts. After "go" the next length starts 6 bytes on, possibly unaligned,
                // hence memcpy.
                const uint32_t length = uint32_t(s.size());
                const size_t at = data->size();
                data->resize(at + 4 + length);
                memcpy(data->data() + at, &length, 4);
                memcpy(data->data() + at + 4, s.data(), length);
            }
            data->resize(align16(data->size()), 0); // the next track's times stay float-aligned
            elements.push_back(p.set({{"name", p.text(t.name)},
                                      {"keycount", p.u32(uint32_t(t.times.size()))},
                                      {"keyptr", p.u32(texts)},
                                      {"timesptr", p.u32(times)}}));
        }
        const uint32_t list = p.list(elements);
        const uint32_t root = p.set({{"string_data", p.u32(0)}, {"channels", list}});
        return p.finish(root, package, err);
    };
    return packageThenData(write, out, error);
}

bool writeAnimClip(const std::string& name, const std::vector<uint64_t>& packets, const std::vector<uint64_t>& strings,
                   std::vector<uint8_t>* out, std::string* error)
{
    // There is no raw data behind a clip and so no offsets to settle: one pass is enough.
    Package p;
    std::vector<uint32_t> packetIds, stringIds;
    for (uint64_t id : packets)
        packetIds.push_back(p.id(id));
    for (uint64_t id : strings)
        stringIds.push_back(p.id(id));
    const uint32_t guids = p.list(packetIds);
    const uint32_t strGuids = p.list(stringIds);
    const uint32_t root = p.set({{"guids", guids}, {"name", p.text(name)}, {"str_guids", strGuids}});
    return p.finish(root, out, error);
}

bool writeAnimSet(const std::vector<uint64_t>& clips, std::vector<uint8_t>* out, std::string* error)
{
    Package p;
    std::vector<uint32_t> ids;
    for (uint64_t id : clips)
        ids.push_back(p.id(id));
    return p.finish(p.list(ids), out, error);
}

} // namespace qetool
