// The project's render content builder: renderer assets ("TX" textures, "IB"/"VB" meshes, "SH"
// shader passes, "TY" material types, "MT" materials, "MH" mesh groups, "MD" models, "ML" model
// LODs, "DY" placeholders, "PV" visibility sets, global-illumination data, "PK" particle packs,
// "PP" post-process descriptions)
// made from small line sources, each asset as the bundle holds
// it: a header (the asset's staging part, starting with its four-character code) and its data.
// Every field is written little-endian, one at a time. The same source gives the same bytes.
//
// Sources: one directive a line, words split by blanks, "#" starts a comment.
//   .tex   format bgra|bc1|bc3     mips full|<n>
//          checker <w> <h> <cell> <RRGGBBAA> <RRGGBBAA>
//          gradient <w> <h> horizontal|vertical <RRGGBBAA> <RRGGBBAA>
//          noise <w> <h> <cell> <seed> <RRGGBBAA> <RRGGBBAA>   (tiling value noise between the two
//          colours, lattice every <cell> texels, which must divide <w> and <h>)
//          image <file.png>
//   .mesh  plane <w> <h> | box <x> <y> <z> | dome <radius> <segments> <rings>
//          vertex <x> <y> <z> <nx> <ny> <nz> <u> <v>      triangle <a> <b> <c>
//          (16-bit indices; vertices 32 bytes: position, normal, uv as floats; clockwise fronts)
//   .pass  name <text>   vertex <container>   pixel <container>
//          rasteriser <6 values>   depthstencil <15 values>   blend <11 values>
//          sampler <name> <filter> <u> <v> <w> <mip bias> <anisotropy> <min lod> <comparison>
//   .mattype  element <stream> <semantic> <index> <format> <offset> <step>   (the vertex layout)
//          pass <name> <stage>, then for that pass: flags <a> <b>, vertex, pixel, rasteriser,
//          depthstencil, blend and sampler as in .pass; the reflection groups are read from the
//          compiled shaders (constants and samplers of each stage, each name once)
//   .material  type <asset>   vector <name> <x> <y> <z> <w>
//          texture <name> <asset> [<filter> <address u> <address v> <anisotropy> <mip bias>]
//          (filter 0 or no sampler values: the pass's sampler; assets are named by their full
//          asset name, written as its 64-bit id)
//   .meshgroup  indices <asset>   vertices <asset>   sphere <x> <y> <z> <r>
//          mesh <material asset> <first index> <primitives> <vertex range>
//   .model  node <name> <parent or -1> <x> <y> <z>   skin <node>   lod <distance>
//          group <node> <lod> <mesh-group asset>   (nodes and levels by index, in order of their lines)
//   .modellod (nothing)
//   .dummy (nothing)
//   .pvs   box <min x y z> <max x y z>   grid <nx> <ny> <nz> (1 to 64)   object <name> <first bit> <bits>
//          hide <ix> <iy> <iz> <bit>   (every cell sees every object's bits unless hidden; one asset, a header)
//   .gi    textures <texture parameter> <vector parameter>   (name pairs, before the entries)
//          entry <name> then per pair <x> <y> <z> <w> <texture asset or none>
//          volume <origin x y z> <spacing x y z> <counts x y z>, then for it: ambient <r> <g> <b>
//          (coefficient 0 of every probe) and probe <i> <j> <k> <coefficient 0-8> <r> <g> <b>
//          (at most 65536 probes; a header of 40 bytes and the data; version 2 with volumes)
//   .pfx    particle packs: see QeParticlePackContent.h
//   .pp     post-process descriptions: see QePostProcessContent.h
//   .rend   variant <name>   flags <a0> <a1> <b0> <b1> <value>   shadowmask <0|1>
//          spot <8 bytes hex>   cascade <28 bytes hex>   (at most 4 variants, 8 entries each)
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qetool {

struct RenderAsset {
    std::string kind; // "tx", "ib", "vb", "sh", "ty", "mt", "mh", "md", "ml", "dy", "pv", "gi", "pk", "pp"
    std::vector<uint8_t> header;
    std::vector<uint8_t> data; // empty for passes and placeholders
};

// Reads a file a source names (an image or a shader container); false when it cannot.
typedef std::function<bool(const std::string& name, std::vector<uint8_t>* out)> RenderFileReader;
// The 64-bit id of an asset name (what a material writes for its type and textures).
typedef std::function<uint64_t(const std::string& name)> RenderAssetIds;

// The source kind comes from its extension ("tex", "mesh", "pass", "dummy"). False with a message
// (naming the line) for an unknown kind, a malformed line, a value out of range or a file that
// cannot be read or decoded; *out is then left empty.
bool buildRenderAssets(const std::string& kind, const std::string& text, const RenderFileReader& read,
                       std::vector<RenderAsset>* out, std::string* error, const RenderAssetIds& ids = {});

// RGBA bytes of a PNG file, at most 8192 texels a side.
bool decodePng(const std::vector<uint8_t>& bytes, uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba,
               std::string* error);

} // namespace qetool
