// anim_clip_builder: builds the keyframe animation assets (packets "ANPA", string data "ANST",
// clips "ANCL", sets "ASET") from a readable clip source.
//
//   anim_clip_builder [--asset-prefix <prefix>] <source.kfa> <output folder>
//
// Writes <output>/<source>/<asset>.anpa, .anst, .ancl and .aset, where <source> is the source's
// file name without its extension. An asset's name is <prefix><source>/<asset>.<ext> (prefix
// "iaid://ixo_package/animation/" by default) and its id the MD5 id of that name, which is how
// clips name their packets and string data and sets name their clips. Source lines ("#" starts a
// comment; names have no spaces):
//
//   packet <name> <interpolator>           then, until "end", channels and their keys:
//     channel <name> <semantic>            e.g. "body[x]" or "wheel_fl"; semantic 0 .. 11 or one of
//                                          rotation_euler, rotation_quaternion, scale, translation,
//                                          parameter
//     key <time> <values>                  1, 4, 4, 5 or 20 values by interpolator
//   end
//   strings <name>                         then, until "end", event tracks:
//     track <name>
//     event <time> <text>                  the text runs to the end of the line
//   end
//   clip <name> <packet>... [strings <strings>...]
//   set <name> <clip>...
//
// Interpolators: linear_scalar (0), linear_vector (1), quat_slerp (2), bezier_scalar (3),
// bezier_vector (4). A Bezier key's values are: value, in-control value, in-control time,
// out-control value, out-control time (bezier_vector: those five for x, then y, z and w).
// Everything a clip or set names must be defined earlier in the same source.
#include "QeKeyframeAssetWriter.h"
#include "QeToolAssetArgs.h"
#include "QeToolFile.h"
#include "base/core/hashing/QeMd5.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a text description of keyframe animation into binary asset files that refer to each other
// by hashed names. Parser reads the text line by line into one Source, keeping open-block state
// between lines and rejecting any reference to something not yet defined. main then walks the
// Source in definition order, has the qetool writers encode each asset into memory, and writes the
// files to disk only once all of them are built. Because ids come from names and not from
// contents, a clip can refer to its packets without looking at their bytes.
struct Packet {
    uint32_t interpolator = 0;
    std::vector<qetool::KeyframeChannel> channels;
};

// What Parser fills and main reads. The maps answer lookups by name and sort their keys, so the
// order vectors keep the order of definition, which main follows when it builds. A name enters its
// order vector once its line is accepted.
struct Source {
    std::map<std::string, Packet> packets;
    std::map<std::string, std::vector<qetool::KeyframeEventTrack>> strings;
    std::vector<std::string> packetOrder, stringOrder, clipOrder, setOrder;
    // The pair holds packet names first and strings names second; main turns them into ids with
    // different extensions, so the two lists must not be mixed.
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> clips;
    std::map<std::string, std::vector<std::string>> sets;
};

// The position in each table is the number stored in the asset, so reordering entries changes the
// output. The table lengths are repeated as literal counts in the parseNumber calls and must
// change with them.
const char* const kInterpolators[] = {"linear_scalar", "linear_vector", "quat_slerp", "bezier_scalar", "bezier_vector"};
const char* const kSemantics[] = {"rotation_euler", "rotation_quaternion", "scale", "translation", "parameter"};

// Accepts either a table name, giving its index, or a decimal number up to limit. With kSemantics
// and a limit of 11, "translation" gives 3 and so does "3", "11" passes without having a name, and
// "12" fails.
bool parseNumber(const std::string& word, const char* const* names, uint32_t nameCount, uint32_t limit, uint32_t* out)
{
    for (uint32_t i = 0; i < nameCount; ++i) {
        if (word == names[i]) {
            *out = i;
            return true;
        }
    }
    char* end = nullptr;
    unsigned long v = strtoul(word.c_str(), &end, 10);
    // The end pointer must reach the terminator, so "3x" is refused instead of being read as 3. A
    // negative word such as "-1" wraps to a huge unsigned value and fails the limit test.
    if (word.empty() || *end != '\0' || v > limit)
        return false;
    *out = uint32_t(v);
    return true;
}

// The whole word must be a finite number: "1.5s", "nan" and "inf" are all refused. The out value
// is written even on failure, so callers use it only after a true result.
bool parseFloat(const std::string& word, float* out)
{
    char* end = nullptr;
    *out = strtof(word.c_str(), &end);
    return !word.empty() && *end == '\0' && std::isfinite(*out);
}

bool validName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        // isalnum needs a value in the unsigned char range, and plain char may be negative for
        // non-ASCII bytes, hence the cast. Dots and slashes are refused too, which keeps an asset
        // name to a single file name component.
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// Keeps the state that spans lines: at most one of packet and tracks is non-null, and it decides
// which keywords parseLine accepts. The first error stops the parse, so the contents of Source
// count only when parse returns true.
class Parser {
public:
    bool parse(const std::string& text, Source* out)
    {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            ++lineNumber;
            const size_t hash = line.find('#');
            // Comments are cut before the line is split, so event text ends at a "#" as well. The
            // uncut spacing stays in body because parseLine needs it for event text.
            std::string body = hash == std::string::npos ? line : line.substr(0, hash);
            std::istringstream words(body);
            std::vector<std::string> w;
            for (std::string word; words >> word;)
                w.push_back(word);
            if (w.empty())
                continue;
            if (!parseLine(w, body, out))
                return false;
        }
        // A block still open at the end of the text would otherwise pass as a complete one.
        if (packet != nullptr || tracks != nullptr)
            return fail("missing \"end\"");
        if (assetNames.empty()) {
            error = "the source defines no packet, strings, clip or set";
            return false;
        }
        return true;
    }

    std::string error;

private:
    bool fail(const std::string& message)
    {
        error = "line " + std::to_string(lineNumber) + ": " + message;
        return false;
    }

    // Checks a new name and claims it. One set serves all four kinds, so a packet and a clip
    // cannot share a name even though their extensions differ.
    bool define(const std::string& name, std::set<std::string>& names)
    {
        if (!validName(name))
            return fail("bad name \"" + name + "\"");
        if (!names.insert(name).second)
            return fail("\"" + name + "\" defined twice");
        return true;
    }

    bool parseLine(const std::vector<std::string>& w, const std::string& body, Source* out)
    {
        const std::string& k = w[0];
        // An open block takes every line until its "end", so a top-level keyword inside a packet
        // is an error and blocks cannot nest.
        if (packet != nullptr) {
            if (k == "end") {
                packet = nullptr;
                return true;
            }
            if (k == "channel" && w.size() == 3) {
                qetool::KeyframeChannel c;
                c.name = w[1];
                if (!parseNumber(w[2], kSemantics, 5, 11, &c.semantic))
                    return fail("bad semantic \"" + w[2] + "\"");
                packet->channels.push_back(c);
                return true;
            }
            if (k == "key" && !packet->channels.empty()) {
                // The interpolator fixes the number of values per key. For bezier_scalar it is 5,
                // so a key line has 7 words: the keyword, the time and the values.
                const uint32_t n = qetool::keyframeKeyFloats(packet->interpolator);
                if (w.size() != 2 + n)
                    return fail("a key needs a time and " + std::to_string(n) + " values");
                // Keys belong to the latest channel line. Each adds one time and n values, so
                // values holds n times as many entries as times, in the same order.
                qetool::KeyframeChannel& c = packet->channels.back();
                float v;
                for (size_t i = 1; i < w.size(); ++i) {
                    if (!parseFloat(w[i], &v))
                        return fail("bad number \"" + w[i] + "\"");
                    (i == 1 ? c.times : c.values).push_back(v);
                }
                return true;
            }
            return fail("expected channel, key or end");
        }
        if (tracks != nullptr) {
            if (k == "end") {
                tracks = nullptr;
                return true;
            }
            if (k == "track" && w.size() == 2) {
                tracks->push_back(qetool::KeyframeEventTrack{w[1], {}, {}});
                return true;
            }
            if (k == "event" && w.size() >= 3 && !tracks->empty()) {
                float t;
                if (!parseFloat(w[1], &t))
                    return fail("bad time \"" + w[1] + "\"");
                // The text is the rest of the line after the time, spaces kept.
                size_t at = body.find(w[1], body.find("event") + 5) + w[1].size();
                at = body.find_first_not_of(" \t", at);
                // Trailing blanks and the carriage return of a Windows line ending are dropped.
                // The size check above guarantees a third word, so there is text to find.
                size_t end = body.find_last_not_of(" \t\r");
                tracks->back().times.push_back(t);
                tracks->back().texts.push_back(body.substr(at, end + 1 - at));
                return true;
            }
            return fail("expected track, event or end");
        }
        if (k == "packet" && w.size() == 3) {
            if (!define(w[1], assetNames))
                return false;
            Packet& p = out->packets[w[1]];
            if (!parseNumber(w[2], kInterpolators, 5, 4, &p.interpolator))
                return fail("bad interpolator \"" + w[2] + "\"");
            out->packetOrder.push_back(w[1]);
            // The pointer stays valid while the block is open because inserting into a std::map
            // does not move its elements.
            packet = &p;
            return true;
        }
        if (k == "strings" && w.size() == 2) {
            if (!define(w[1], assetNames))
                return false;
            out->stringOrder.push_back(w[1]);
            tracks = &out->strings[w[1]];
            return true;
        }
        if (k == "clip" && w.size() >= 2) {
            if (!define(w[1], assetNames))
                return false;
            auto& clip = out->clips[w[1]];
            bool inStrings = false;
            for (size_t i = 2; i < w.size(); ++i) {
                // The first "strings" word switches the rest of the line to the second list. A
                // later one is looked up as the name of a strings asset.
                if (w[i] == "strings" && !inStrings) {
                    inStrings = true;
                    continue;
                }
                if (inStrings ? out->strings.count(w[i]) == 0 : out->packets.count(w[i]) == 0)
                    return fail("clip " + w[1] + ": no " + (inStrings ? "strings " : "packet ") + w[i] + " above");
                (inStrings ? clip.second : clip.first).push_back(w[i]);
            }
            out->clipOrder.push_back(w[1]);
            return true;
        }
        if (k == "set" && w.size() >= 2) {
            if (!define(w[1], assetNames))
                return false;
            for (size_t i = 2; i < w.size(); ++i) {
                if (out->clips.count(w[i]) == 0)
                    return fail("set " + w[1] + ": no clip " + w[i] + " above");
                // A set listing no clips gets no map entry here; the lookup in main then creates
                // an empty list for it.
                out->sets[w[1]].push_back(w[i]);
            }
            out->setOrder.push_back(w[1]);
            return true;
        }
        return fail("unknown line \"" + k + "\"");
    }

    uint32_t lineNumber = 0;
    Packet* packet = nullptr;
    std::vector<qetool::KeyframeEventTrack>* tracks = nullptr;
    std::set<std::string> assetNames;
};

int failWith(const std::string& message)
{
    fprintf(stderr, "anim_clip_builder: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    qetool::AssetBuildArgs args;
    if (!qetool::parseAssetBuildArgs(argc, argv, "anim_clip_builder", "source.kfa", &args))
        return 2;
    const std::string& prefix = args.prefix;
    const std::string& sourcePath = args.source;
    std::string text;
    if (!qetool::readFile(sourcePath.c_str(), &text))
        return failWith("cannot read " + sourcePath);
    Source source;
    Parser parser;
    if (!parser.parse(text, &source))
        return failWith(sourcePath + ": " + parser.error);

    // Every asset is built before anything is written, so a source that fails writes nothing.
    const std::string stem = std::filesystem::path(sourcePath).stem().string();
    if (!qetool::isSafeRelativeName(stem))
        return failWith(sourcePath + ": the source's name \"" + stem + "\" cannot name an output folder");
    auto assetId = [&](const std::string& name, const char* ext) {
        return qevo::qeMd5Hash64((prefix + stem + "/" + name + "." + ext).c_str());
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::string error;
    std::vector<uint8_t> bytes;
    for (const std::string& name : source.packetOrder) {
        const Packet& p = source.packets[name];
        if (!qetool::writeAnimPacket(p.interpolator, p.channels, &bytes, &error))
            return failWith("packet " + name + ": " + error);
        // bytes is copied into the list because the same buffer is handed to the next writer call.
        files.emplace_back(name + ".anpa", bytes);
    }
    for (const std::string& name : source.stringOrder) {
        if (!qetool::writeAnimStringData(source.strings[name], &bytes, &error))
            return failWith("strings " + name + ": " + error);
        files.emplace_back(name + ".anst", bytes);
    }
    for (const std::string& name : source.clipOrder) {
        std::vector<uint64_t> packets, strings;
        // The extension is part of the hashed name, so it must match the one used for the file of
        // that kind.
        for (const std::string& p : source.clips[name].first)
            packets.push_back(assetId(p, "anpa"));
        for (const std::string& s : source.clips[name].second)
            strings.push_back(assetId(s, "anst"));
        if (!qetool::writeAnimClip(name, packets, strings, &bytes, &error))
            return failWith("clip " + name + ": " + error);
        files.emplace_back(name + ".ancl", bytes);
    }
    for (const std::string& name : source.setOrder) {
        std::vector<uint64_t> clips;
        for (const std::string& c : source.sets[name])
            clips.push_back(assetId(c, "ancl"));
        if (!qetool::writeAnimSet(clips, &bytes, &error))
            return failWith("set " + name + ": " + error);
        files.emplace_back(name + ".aset", bytes);
    }

    const std::filesystem::path folder = std::filesystem::path(args.output) / stem;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return failWith("cannot create " + folder.string());
    // Runs only after the output folder is known to exist. The first failed write ends the run
    // with exit code 1.
    for (const auto& file : files) {
        const std::string path = (folder / file.first).string();
        if (!qetool::writeFile(path.c_str(), file.second.data(), file.second.size()))
            return failWith("cannot write " + path);
    }
    return 0;
}
