// anim_network_builder: builds an animation network asset (MRNW) and one animation (MRAN) per
// clip from a readable network source.
//
//   anim_network_builder [--asset-prefix <prefix>] <source.anet> <output folder>
//
// Writes <output>/<network>.mrnw and <output>/<network>/<clip>.mran. A clip's asset name is
// <prefix><network>/<clip>.mran (prefix "iaid://ixo_package/animation/" by default); its asset id
// is the MD5 id of that name. Source lines ("#" starts a comment):
//
//   network <name>
//   sample_rate <samples per second>
//   bone <name> <parent bone | -> <tx ty tz> <rx ry rz rw>        the rig, parents first
//   clip <name> <length seconds>                                   then, until "end":
//     key <bone> <time> <tx ty tz> <rx ry rz rw>                   a bone key
//     root <time> <tx ty tz> <rx ry rz rw>                         a root (trajectory) key
//     event <name> <user id> <time>
//     duration <name> <user id> <start> <length>
//   end
//   parameter <name> float <value> | parameter <name> vector <x y z>
//   request <name> <message id>
//   state <name> <clip> [rate <r>] [loop | once]                   the first state is the default
//   default <state>
//   transition <from | *> <to> blend <seconds> request <name> on|off
//   transition <from | *> <to> blend <seconds> float <parameter> >|<|>=|<= <value>
//   transition <from> <to> blend <seconds> end       once <from> (a "once" state) has played out
//
// Bone keys are resampled at the sample rate (linear, rotations normalised); a bone without keys
// keeps its default pose. A channel whose samples are all equal is written as one sample.
#include "base/core/hashing/QeMd5.h"
#include "QeToolAssetArgs.h"
#include "QeToolFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A clip's samples are held in memory for every bone while it is built; these bound what one
// source line can ask for.
constexpr double kMaxClipSamples = 65536.0;       // per bone, per clip
// Both limits apply together: a clip with the full 65536 samples leaves room for 256 tracks, which
// is 255 bones plus the one extra track that checkClipSizes counts.
constexpr double kMaxClipSampleValues = 16777216; // samples times bones, per clip

// Indices 0 to 2 are the translation and 3 to 6 the rotation as x, y, z, w. The channel functions
// address them by first index and width, (0, 3) and (3, 4), so the layout must stay contiguous.
struct Vec7 {
    float v[7]; // translation, rotation
};

struct Key {
    float time;
    Vec7 value;
};

struct Bone {
    std::string name;
    // Index into Network::bones, or -1 for a bone without a parent. It is smaller than the bone's
    // own index, because the parser looks the parent up before adding the bone.
    int32_t parent;
    Vec7 pose;
};

struct ClipEvent {
    float time;
    uint32_t user;
    // Index into Network::eventNames, which events and durations of all clips share.
    uint32_t nameId;
};

struct ClipDuration {
    float start, length;
    uint32_t user;
    uint32_t nameId;
};

struct Clip {
    std::string name;
    float length = 0.0f;
    // Holds only bones that have key lines, in source order and not sorted by time; resample sorts
    // a copy.
    std::map<uint32_t, std::vector<Key>> keys; // by bone
    std::vector<Key> root;
    std::vector<ClipEvent> events;
    std::vector<ClipDuration> durations;
};

struct Param {
    std::string name;
    uint32_t kind;
    // A float parameter uses the first element and leaves the others zero. All three are written
    // for either kind, which keeps the records the same size.
    float value[3];
};

struct State {
    std::string name;
    uint32_t clip;
    float rate = 1.0f;
    uint32_t loop = 1;
};

// One flat record for the three kinds of condition. A from of -1 stands for any state. Condition 0
// is a request, with the message id in subject and on or off in mode; 1 is a float test, with the
// parameter index in subject, the operator index in mode and the threshold in value; 2 is the end
// of the state, with the last three left at zero.
struct Transition {
    int32_t from;
    uint32_t to;
    float blend;
    uint32_t condition;
    uint32_t subject;
    uint32_t mode;
    float value;
};

// Everything the source describes. The parser resolves names to positions in these vectors, so
// entries may be appended but not removed or reordered once something refers to them.
struct Network {
    std::string name;
    float sampleRate = 30.0f;
    std::vector<Bone> bones;
    std::vector<Clip> clips;
    std::vector<Param> params;
    std::vector<std::pair<std::string, uint32_t>> requests;
    std::vector<State> states;
    std::vector<Transition> transitions;
    std::vector<std::string> eventNames;
    uint32_t defaultState = 0;
};

// Append-only byte buffer for the output formats. Integers are split by shifts, so they come out
// low byte first on any host: 0x44424E41 is stored as 41 4E 42 44.
class Writer {
public:
    std::vector<uint8_t> bytes;
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void f32(float f)
    {
        uint32_t v;
        // Copies the bit pattern, so the float is stored exactly and not converted to an integer.
        memcpy(&v, &f, 4);
        u32(v);
    }
    void raw(const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
    // The extra byte is the terminating zero of c_str(), which separates neighbouring strings.
    void text(const std::string& s) { raw(s.c_str(), s.size() + 1); }
    // Alignment counts from the start of this buffer, so it holds in the final file only if the
    // buffer itself lands on a suitable offset.
    void pad(size_t multiple)
    {
        while (bytes.size() % multiple != 0)
            bytes.push_back(0);
    }
    // Fills in a value whose place was reserved earlier. The four bytes at this offset must
    // already exist, since nothing is grown here.
    void put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(v >> (8 * i));
    }
};

// Returns false so that a parsing step can report and give up in one statement.
bool fail(const std::string& where, const std::string& message)
{
    fprintf(stderr, "anim_network_builder: %s: %s\n", where.c_str(), message.c_str());
    return false;
}

// Returns the first match in list order, or -1. Callers must test for -1 before casting the result
// to an unsigned index.
template <class T> int32_t indexOf(const std::vector<T>& items, const std::string& name)
{
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].name == name)
            return int32_t(i);
    }
    return -1;
}

bool readVec7(std::istringstream& in, Vec7* out)
{
    for (float& f : out->v) {
        if (!(in >> f) || !std::isfinite(f))
            return false;
    }
    return true;
}

// Ids follow the order of first use across all clips, and a repeated name gets its earlier id.
// buildDefinition writes the table with the same positions as ids.
uint32_t eventNameId(Network& net, const std::string& name)
{
    for (size_t i = 0; i < net.eventNames.size(); ++i) {
        if (net.eventNames[i] == name)
            return uint32_t(i);
    }
    net.eventNames.push_back(name);
    return uint32_t(net.eventNames.size() - 1);
}

// Runs after the whole source is read, because sample_rate and bone lines may follow the clips
// they affect. At 30 samples per second the first limit allows about 2184 seconds.
bool checkClipSizes(const std::string& path, const Network& net)
{
    for (const Clip& clip : net.clips) {
        const double samples = double(clip.length) * net.sampleRate + 1.0;
        // Written as a negated comparison so that a NaN fails it as well.
        if (!(samples <= kMaxClipSamples))
            return fail(path, "clip " + clip.name + " is longer than " + std::to_string(int(kMaxClipSamples)) +
                                  " samples at the sample rate");
        // The one added to the bone count leaves room for the root track, which is resampled like
        // a bone.
        if (!(samples * double(net.bones.size() + 1) <= kMaxClipSampleValues))
            return fail(path, "clip " + clip.name + " holds more than " + std::to_string(int(kMaxClipSampleValues)) +
                                  " bone samples");
    }
    return true;
}

// Handles one line at a time. Each branch clears good when its words do not read properly, stores
// its result only while good holds, and leaves the "malformed" message to the shared check at the
// bottom. Unknown names return at once with their own message, and only if the line was otherwise
// readable.
bool parse(const std::string& path, const std::string& source, Network* net)
{
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    Clip* clip = nullptr;
    bool haveDefault = false;
    while (std::getline(lines, line)) {
        ++number;
        std::string where = path + ":" + std::to_string(number);
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word))
            continue;
        bool good = true;
        // While a clip is open only clip lines are accepted, so no other clip can be added and the
        // pointer into the clips vector stays valid.
        if (clip != nullptr) {
            if (word == "end") {
                clip = nullptr;
            } else if (word == "key") {
                std::string bone;
                Key k;
                good = bool(in >> bone >> k.time) && readVec7(in, &k.value);
                int32_t b = indexOf(net->bones, bone);
                if (good && b < 0)
                    return fail(where, "unknown bone " + bone);
                if (good)
                    clip->keys[uint32_t(b)].push_back(k);
            } else if (word == "root") {
                Key k;
                good = bool(in >> k.time) && readVec7(in, &k.value);
                if (good)
                    clip->root.push_back(k);
            } else if (word == "event") {
                std::string name;
                ClipEvent e;
                good = bool(in >> name >> e.user >> e.time);
                // The name is registered only when the line was readable, so a broken line does
                // not add an entry.
                e.nameId = good ? eventNameId(*net, name) : 0;
                good = good && e.time >= 0.0f && e.time <= clip->length;
                if (good)
                    clip->events.push_back(e);
            } else if (word == "duration") {
                std::string name;
                ClipDuration d;
                good = bool(in >> name >> d.user >> d.start >> d.length);
                d.nameId = good ? eventNameId(*net, name) : 0;
                // Only the start has to lie within the clip; start plus length may reach beyond
                // its end.
                good = good && d.start >= 0.0f && d.length >= 0.0f && d.start <= clip->length;
                if (good)
                    clip->durations.push_back(d);
            } else {
                return fail(where, "unknown clip line " + word);
            }
        } else if (word == "network") {
            good = bool(in >> net->name);
            if (good && !qetool::isSafeRelativeName(net->name))
                return fail(where, "bad network name " + net->name);
        } else if (word == "sample_rate") {
            // Zero must be refused because resample divides by the rate.
            good = bool(in >> net->sampleRate) && net->sampleRate > 0.0f && net->sampleRate <= 1000.0f;
        } else if (word == "bone") {
            Bone b;
            std::string parent;
            good = bool(in >> b.name >> parent) && readVec7(in, &b.pose);
            // The new bone is not in the list yet, so it cannot name itself or a later bone. With
            // "hips -" first and "spine hips" second, the parents are -1 and 0.
            b.parent = parent == "-" ? -1 : indexOf(net->bones, parent);
            if (good && parent != "-" && b.parent < 0)
                return fail(where, "parent " + parent + " is not an earlier bone");
            if (good)
                net->bones.push_back(b);
        } else if (word == "clip") {
            Clip c;
            good = bool(in >> c.name >> c.length) && c.length >= 0.0f;
            if (good && !qetool::isSafeRelativeName(c.name))
                return fail(where, "bad clip name " + c.name);
            // The clip name becomes a file name, so a duplicate would overwrite the first clip's
            // animation.
            if (good && indexOf(net->clips, c.name) >= 0)
                return fail(where, "clip " + c.name + " defined twice");
            if (good) {
                net->clips.push_back(c);
                clip = &net->clips.back();
            }
        } else if (word == "parameter") {
            // Value-initialised, so the elements a float parameter does not read are zero in the
            // output.
            Param p{};
            std::string kind;
            good = bool(in >> p.name >> kind);
            if (kind == "float") {
                p.kind = 0;
                good = good && bool(in >> p.value[0]);
            } else if (kind == "vector") {
                p.kind = 1;
                good = good && bool(in >> p.value[0] >> p.value[1] >> p.value[2]);
            } else {
                good = false;
            }
            if (good)
                net->params.push_back(p);
        } else if (word == "request") {
            std::string name;
            uint32_t id;
            good = bool(in >> name >> id);
            if (good)
                net->requests.emplace_back(name, id);
        } else if (word == "state") {
            State s;
            std::string clipName;
            good = bool(in >> s.name >> clipName);
            int32_t c = indexOf(net->clips, clipName);
            if (good && c < 0)
                return fail(where, "unknown clip " + clipName);
            s.clip = uint32_t(c);
            std::string option;
            // Options may come in any order, and a repeated one overrides the earlier. Running out
            // of words ends the loop without clearing good, while an unknown word or a missing
            // rate clears it.
            while (good && in >> option) {
                if (option == "rate")
                    good = bool(in >> s.rate) && s.rate >= 0.0f;
                else if (option == "loop" || option == "once")
                    s.loop = option == "loop";
                else
                    good = false;
            }
            if (good)
                net->states.push_back(s);
        } else if (word == "default") {
            std::string name;
            good = bool(in >> name);
            int32_t s = indexOf(net->states, name);
            if (good && s < 0)
                return fail(where, "unknown state " + name);
            net->defaultState = uint32_t(s);
            haveDefault = true;
        } else if (word == "transition") {
            std::string from, to, blendWord, kind;
            Transition t{};
            good = bool(in >> from >> to >> blendWord >> t.blend >> kind) && blendWord == "blend" && t.blend >= 0.0f;
            t.from = from == "*" ? -1 : indexOf(net->states, from);
            int32_t target = indexOf(net->states, to);
            if (good && ((from != "*" && t.from < 0) || target < 0))
                return fail(where, "unknown state in transition");
            t.to = uint32_t(target);
            std::string subject, mode;
            // Handled before the other two kinds because an end condition has no subject or mode
            // to read. It stores its own transition and skips the shared check.
            if (good && kind == "end") {
                // "*" gives -1 and is refused, since the condition depends on one particular
                // state. A looping state never plays out, so the transition could not fire.
                if (t.from < 0 || net->states[size_t(t.from)].loop)
                    return fail(where, "an end transition needs a state played once");
                t.condition = 2;
                if (in >> subject)
                    return fail(where, "malformed transition line");
                net->transitions.push_back(t);
                continue;
            }
            good = good && bool(in >> subject >> mode);
            if (good && kind == "request") {
                t.condition = 0;
                auto it = std::find_if(net->requests.begin(), net->requests.end(),
                                       [&](const auto& r) { return r.first == subject; });
                if (it == net->requests.end())
                    return fail(where, "unknown request " + subject);
                // Stores the message id from the request line, whereas a float condition stores
                // the parameter's position.
                t.subject = it->second;
                good = mode == "on" || mode == "off";
                t.mode = mode == "on";
            } else if (good && kind == "float") {
                t.condition = 1;
                int32_t p = indexOf(net->params, subject);
                if (p < 0 || net->params[size_t(p)].kind != 0)
                    return fail(where, "unknown float parameter " + subject);
                t.subject = uint32_t(p);
                static const char* const ops[] = {">", "<", ">=", "<="};
                // 4 means that no operator matched. The stored mode is the position in ops, so
                // ">=" becomes 2; changing that order changes the file.
                t.mode = 4;
                for (uint32_t i = 0; i < 4; ++i) {
                    if (mode == ops[i])
                        t.mode = i;
                }
                good = t.mode < 4 && bool(in >> t.value);
            } else {
                good = false;
            }
            if (good)
                net->transitions.push_back(t);
        } else {
            return fail(where, "unknown line " + word);
        }
        if (!good)
            return fail(where, "malformed " + word + " line");
    }
    if (clip != nullptr)
        return fail(path, "clip " + clip->name + " has no end");
    // Clips need no test of their own, since a state can only be defined with a clip that exists.
    if (net->name.empty() || net->bones.empty() || net->states.empty())
        return fail(path, "a network needs a name, bones and states");
    if (!haveDefault)
        net->defaultState = 0;
    return checkClipSizes(path, *net);
}

// Linear between the keys around `t` (clamped at the ends), the rotation normalised.
Vec7 sampleKeys(const std::vector<Key>& keys, float t)
{
    // A sample time that is a key time up to rounding takes the key itself. Keys are sorted, so the
    // first key inside that window is found by search, keeping a clip's resampling linear.
    auto near = std::partition_point(keys.begin(), keys.end(), [t](const Key& k) { return k.time - t <= -1e-5f; });
    // The search yields the first key later than t - 0.00001; it counts only if it is also within
    // that distance above t. The key's value is then returned unchanged.
    if (near != keys.end() && std::fabs(near->time - t) < 1e-5f)
        return near->value;
    // Times before the first key or after the last hold the end values. The list must not be
    // empty, which resample ensures.
    if (t <= keys.front().time)
        return keys.front().value;
    if (t >= keys.back().time)
        return keys.back().value;
    // Here t lies strictly between the first and last key times, so the search can skip the first
    // key and i always has a neighbour on both sides.
    size_t i = size_t(std::partition_point(keys.begin() + 1, keys.end(), [t](const Key& k) { return k.time < t; }) - keys.begin());
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    // With keys at 0.0 and 0.5 and t = 0.2, f is 0.4, so a translation going from 1 to 2 gives
    // 1.4. The test guards the division against a zero interval.
    float f = b.time > a.time ? (t - a.time) / (b.time - a.time) : 1.0f;
    Vec7 out;
    for (int c = 0; c < 3; ++c)
        out.v[c] = a.value.v[c] + (b.value.v[c] - a.value.v[c]) * f;
    float dot = 0.0f;
    for (int c = 3; c < 7; ++c)
        dot += a.value.v[c] * b.value.v[c];
    // A quaternion and its negative are the same rotation, so b is flipped when it points away
    // from a. Otherwise blending (0, 0, 0, 1) with (0, 0, 0, -1) would pass through zero at the
    // halfway point.
    float sign = dot < 0.0f ? -1.0f : 1.0f;
    float len2 = 0.0f;
    for (int c = 3; c < 7; ++c) {
        out.v[c] = a.value.v[c] + (sign * b.value.v[c] - a.value.v[c]) * f;
        len2 += out.v[c] * out.v[c];
    }
    // A zero-length result cannot be normalised and is left as it is.
    float inv = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 1.0f;
    for (int c = 3; c < 7; ++c)
        out.v[c] *= inv;
    return out;
}

// Produces one value per sample step for a single track, or the fallback throughout when the track
// has no keys.
std::vector<Vec7> resample(const Network& net, const Clip& clip, const std::vector<Key>& keys, const Vec7& fallback)
{
    // Both ends are sampled, so 1 second at 30 gives 31 samples. A length between steps is
    // rounded: 0.99 seconds also gives 31, the last one at 1.0, where sampleKeys clamps if the
    // keys end earlier.
    uint32_t count = uint32_t(std::lround(clip.length * net.sampleRate)) + 1;
    std::vector<Vec7> samples(count, fallback);
    if (keys.empty())
        return samples;
    std::vector<Key> sorted = keys;
    // sampleKeys searches by time and needs sorted keys. The stable sort keeps keys with equal
    // times in source order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    // Each time is computed from the index instead of adding up steps, so rounding errors do not
    // accumulate along the clip.
    for (uint32_t s = 0; s < count; ++s)
        samples[s] = sampleKeys(sorted, float(s) / net.sampleRate);
    return samples;
}

// Compares bits, so 0.0 and -0.0 count as different and nearly equal samples stay separate. The
// list holds at least one sample, because the count in resample is never below one.
bool channelConstant(const std::vector<Vec7>& samples, int first, int width)
{
    for (const Vec7& s : samples) {
        if (memcmp(&s.v[first], &samples.front().v[first], sizeof(float) * size_t(width)) != 0)
            return false;
    }
    return true;
}

void writeChannel(Writer& w, const std::vector<Vec7>& samples, int first, int width, bool constant)
{
    size_t n = constant ? 1 : samples.size();
    for (size_t s = 0; s < n; ++s) {
        for (int c = 0; c < width; ++c)
            w.f32(samples[s].v[first + c]);
    }
}

std::vector<uint8_t> buildAnimation(const Network& net, const Clip& clip)
{
    // Must stay the same formula as in resample, since this count is written to the header and
    // tells how many samples a varying channel has.
    uint32_t count = uint32_t(std::lround(clip.length * net.sampleRate)) + 1;
    std::vector<std::vector<Vec7>> tracks;
    // Every bone gets a track in rig order, with or without keys, so the data needs no bone
    // indices.
    for (size_t b = 0; b < net.bones.size(); ++b) {
        auto it = clip.keys.find(uint32_t(b));
        tracks.push_back(resample(net, clip, it != clip.keys.end() ? it->second : std::vector<Key>(), net.bones[b].pose));
    }
    std::vector<ClipEvent> events = clip.events;
    // Events are written in time order, whatever their order in the source; durations keep source
    // order.
    std::stable_sort(events.begin(), events.end(), [](const ClipEvent& a, const ClipEvent& b) { return a.time < b.time; });
    Writer w;
    w.u32(0x4E41524D);
    w.u32(1);
    w.u32(uint32_t(net.bones.size()));
    w.u32(count);
    w.f32(net.sampleRate);
    w.u32(clip.root.empty() ? 0 : 1);
    w.u32(uint32_t(events.size()));
    w.u32(uint32_t(clip.durations.size()));
    // Bit 0 is set when the translation varies and bit 1 when the rotation does. A bone that only
    // rotates gets 2, and with 31 samples its data is 3 + 31 * 4 = 127 floats. The data loop below
    // asks channelConstant again, so flags and data agree.
    for (const auto& t : tracks)
        w.u32((channelConstant(t, 0, 3) ? 0u : 1u) | (channelConstant(t, 3, 4) ? 0u : 2u));
    for (const ClipEvent& e : events) {
        w.f32(e.time);
        w.u32(e.user);
        w.u32(e.nameId);
    }
    for (const ClipDuration& d : clip.durations) {
        w.f32(d.start);
        w.f32(d.length);
        w.u32(d.user);
        w.u32(d.nameId);
    }
    for (const auto& t : tracks) {
        writeChannel(w, t, 0, 3, channelConstant(t, 0, 3));
        writeChannel(w, t, 3, 4, channelConstant(t, 3, 4));
    }
    // The root track has no flags, so both its channels are written in full even when constant.
    // The header field after the sample rate says whether it is present.
    if (!clip.root.empty()) {
        Vec7 identity{{0, 0, 0, 0, 0, 0, 1}};
        std::vector<Vec7> root = resample(net, clip, clip.root, identity);
        writeChannel(w, root, 0, 3, false);
        writeChannel(w, root, 3, 4, false);
    }
    return w.bytes;
}

// Layout: entry count, text size, one pair of id and text offset per entry, then the
// zero-terminated texts. Offsets count from the start of the text: for "Root" and "StateMachine"
// they are 0 and 5, the text is 18 bytes and the table 42. No padding follows, so the size need
// not be a multiple of four.
std::vector<uint8_t> stringTable(const std::vector<std::pair<uint32_t, std::string>>& entries)
{
    Writer records, text;
    for (const auto& e : entries) {
        records.u32(e.first);
        records.u32(uint32_t(text.bytes.size()));
        text.text(e.second);
    }
    Writer w;
    w.u32(uint32_t(entries.size()));
    w.u32(uint32_t(text.bytes.size()));
    w.raw(records.bytes.data(), records.bytes.size());
    w.raw(text.bytes.data(), text.bytes.size());
    return w.bytes;
}

// Parents come first, then all poses, then the names, each in bone order. A missing parent of -1
// is stored as 0xFFFFFFFF.
std::vector<uint8_t> buildRig(const Network& net)
{
    Writer w;
    w.u32(uint32_t(net.bones.size()));
    for (const Bone& b : net.bones)
        w.u32(uint32_t(b.parent));
    for (const Bone& b : net.bones) {
        for (float f : b.pose.v)
            w.f32(f);
    }
    std::vector<std::pair<uint32_t, std::string>> names;
    for (size_t i = 0; i < net.bones.size(); ++i)
        names.emplace_back(uint32_t(i), net.bones[i].name);
    std::vector<uint8_t> table = stringTable(names);
    w.raw(table.data(), table.size());
    return w.bytes;
}

std::vector<uint8_t> buildDefinition(const Network& net, uint32_t rigId)
{
    // Node ids are positions in this list: the two fixed nodes, then states from 2, then
    // parameters. With three states the first parameter is node 5.
    std::vector<std::pair<uint32_t, std::string>> nodes{{0, "Root"}, {1, "StateMachine"}};
    for (const State& s : net.states)
        nodes.emplace_back(uint32_t(nodes.size()), s.name);
    for (const Param& p : net.params)
        nodes.emplace_back(uint32_t(nodes.size()), "ControlParameters|" + p.name);
    std::vector<std::pair<uint32_t, std::string>> messages;
    // Messages use the id given in the source, not their position.
    for (const auto& r : net.requests)
        messages.emplace_back(r.second, r.first);
    std::vector<std::pair<uint32_t, std::string>> events;
    for (size_t i = 0; i < net.eventNames.size(); ++i)
        events.emplace_back(uint32_t(i), net.eventNames[i]);
    // The tables are built before the header because it stores their sizes, which a reader needs
    // to step over them.
    std::vector<uint8_t> nodeTable = stringTable(nodes), messageTable = stringTable(messages), eventTable = stringTable(events);

    Writer w;
    w.u32(rigId);
    w.u32(net.defaultState);
    w.u32(uint32_t(net.states.size()));
    w.u32(uint32_t(net.params.size()));
    w.u32(uint32_t(net.transitions.size()));
    w.u32(uint32_t(net.clips.size()));
    w.u32(uint32_t(nodeTable.size()));
    w.u32(uint32_t(messageTable.size()));
    w.u32(uint32_t(eventTable.size()));
    // Records follow in the order of the counts above: 12 bytes per state, 16 per parameter, 28
    // per transition and 4 per clip.
    for (const State& s : net.states) {
        w.u32(s.clip);
        w.f32(s.rate);
        w.u32(s.loop);
    }
    for (const Param& p : net.params) {
        w.u32(p.kind);
        for (float f : p.value)
            w.f32(f);
    }
    for (const Transition& t : net.transitions) {
        w.u32(uint32_t(t.from));
        w.u32(t.to);
        w.f32(t.blend);
        w.u32(t.condition);
        w.u32(t.subject);
        w.u32(t.mode);
        w.f32(t.value);
    }
    for (size_t i = 0; i < net.clips.size(); ++i)
        w.u32(uint32_t(i)); // string ids of the animation-name table
    w.raw(nodeTable.data(), nodeTable.size());
    w.raw(messageTable.data(), messageTable.size());
    w.raw(eventTable.data(), eventTable.size());
    return w.bytes;
}

struct BundleObject {
    uint32_t type;
    uint32_t id;
    std::vector<uint8_t> bytes;
};

// Joins the objects behind a 12-byte header and one 20-byte record each, holding type, id, size,
// alignment and offset. The record space is reserved first and filled in as each object's position
// becomes known.
std::vector<uint8_t> buildBundle(const std::vector<BundleObject>& objects)
{
    Writer w;
    w.u32(0x44424E41); // "ANBD"
    w.u32(1);
    w.u32(uint32_t(objects.size()));
    size_t table = w.bytes.size();
    w.bytes.resize(table + 20 * objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        // Three objects end the records at 12 + 60 = 72, so the first object starts at 80. The
        // padding must come before the offset is taken below.
        w.pad(16);
        size_t at = table + 20 * i;
        w.put32(at, objects[i].type);
        w.put32(at + 4, objects[i].id);
        w.put32(at + 8, uint32_t(objects[i].bytes.size()));
        w.put32(at + 12, 16);
        w.put32(at + 16, uint32_t(w.bytes.size()));
        w.raw(objects[i].bytes.data(), objects[i].bytes.size());
    }
    return w.bytes;
}

// Object ids come from the network's name, so two builds of one network share their objects.
uint32_t objectId(const Network& net, const char* kind)
{
    // Keeps the low 32 bits of the 64-bit hash of, for example, "biped/rig".
    return uint32_t(qevo::qeMd5Hash64((net.name + "/" + kind).c_str()));
}

} // namespace

int main(int argc, char** argv)
{
    qetool::AssetBuildArgs args;
    if (!qetool::parseAssetBuildArgs(argc, argv, "anim_network_builder", "source.anet", &args))
        return 2;
    const std::string& prefix = args.prefix;
    std::string sourcePath = args.source, outDir = args.output;
    std::string source;
    if (!qetool::readFile(sourcePath.c_str(), &source)) {
        fail(sourcePath, "cannot read");
        return 1;
    }
    Network net;
    if (!parse(sourcePath, source, &net))
        return 1;

    std::error_code ec;
    // Creating the clip folder also creates the output folder above it, where the .mrnw goes.
    std::filesystem::create_directories(outDir + "/" + net.name, ec);
    std::vector<std::string> assetNames;
    // Animations are written first and the .mrnw last, after all the files it names.
    for (const Clip& clip : net.clips) {
        std::vector<uint8_t> bytes = buildAnimation(net, clip);
        std::string path = outDir + "/" + net.name + "/" + clip.name + ".mran";
        if (!qetool::writeFile(path.c_str(), bytes.data(), bytes.size())) {
            fail(path, "cannot write");
            return 1;
        }
        // The asset name uses the prefix and not the output folder, so ids do not depend on where
        // the files are written.
        assetNames.push_back(prefix + net.name + "/" + clip.name + ".mran");
    }

    // The same id goes into the rig's bundle record and into the definition, which is how the
    // definition names its rig.
    uint32_t rigId = objectId(net, "rig");
    std::vector<std::pair<uint32_t, std::string>> animationNames;
    // Ids are clip positions, matching the string ids buildDefinition writes for its clips.
    for (size_t i = 0; i < net.clips.size(); ++i)
        animationNames.emplace_back(uint32_t(i), net.clips[i].name);
    std::vector<BundleObject> objects;
    objects.push_back({1, rigId, buildRig(net)});
    objects.push_back({13, objectId(net, "animations"), stringTable(animationNames)});
    objects.push_back({10, objectId(net, "network"), buildDefinition(net, rigId)});
    std::vector<uint8_t> bundle = buildBundle(objects);

    struct stat st{};
    // The time is 0 when the source's file information cannot be read; the build goes on.
    long long modified = stat(sourcePath.c_str(), &st) == 0 ? (long long)st.st_mtime : 0;
    std::string info = "<sources><source path=\"" + sourcePath + "\" time=\"" + std::to_string(modified) + "\"/></sources>";
    Writer w;
    w.u32(uint32_t(info.size()));
    w.raw(info.data(), info.size());
    w.u32(uint32_t(net.clips.size()));
    w.u32(uint32_t(bundle.size()));
    for (const std::string& name : assetNames) {
        uint64_t id = qevo::qeMd5Hash64(name.c_str());
        // Low half first, which gives the same bytes as a little-endian 64-bit value. Ids and the
        // clip names after them both follow clip order.
        w.u32(uint32_t(id));
        w.u32(uint32_t(id >> 32));
    }
    for (const Clip& clip : net.clips)
        w.text(clip.name);
    w.text(net.name);
    // Places the bundle at a multiple of 128 bytes in the file. That is also a multiple of 16, so
    // the alignment buildBundle set up relative to its own start holds in the file too.
    w.pad(128);
    w.raw(bundle.data(), bundle.size());
    std::string path = outDir + "/" + net.name + ".mrnw";
    if (!qetool::writeFile(path.c_str(), w.bytes.data(), w.bytes.size())) {
        fail(path, "cannot write");
        return 1;
    }
    return 0;
}
