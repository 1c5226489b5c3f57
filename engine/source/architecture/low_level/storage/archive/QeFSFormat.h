// The archive volume index layout shared by the reader (QeFSIndex) and the archive builder:
// field offsets, flags, the header mask and little-endian field access. All numbers in a
// volume are little-endian; offsets are relative to the first byte of the index.
#pragma once
#include <cstdint>
#include <cstring>

namespace qevo {

constexpr uint32_t QE_FS_MAGIC = 0x53466551u;      // "QeFS" read as a word
constexpr uint32_t QE_FS_VERSION = 0x00010501u;
constexpr uint32_t QE_FS_HEADER_BYTES = 124;
constexpr uint32_t QE_FS_SIGNED_BLOCK_BYTES = 256;  // the public-key block
constexpr uint32_t QE_FS_SIGNED_PLAIN_BYTES = 254;  // of it restored as plaintext (top 2 kept 0)
constexpr uint32_t QE_FS_KEY_CHARS = 64;
constexpr uint32_t QE_FS_ENTRY_BYTES = 24;
constexpr uint32_t QE_FS_NODE_BYTES = 28;
constexpr uint32_t QE_FS_BLOCK_RECORD_BYTES = 8;
constexpr uint32_t QE_FS_VOLUME_RECORD_BYTES = 16;
constexpr uint32_t QE_FS_PATH_CHARS = 260;          // a built path, terminator included
// Deepest folder nesting accepted: a deeper path cannot fit in QE_FS_PATH_CHARS.
constexpr uint32_t QE_FS_MAX_DEPTH = QE_FS_PATH_CHARS / 2;

// Header fields.
enum : uint32_t {
    QE_FS_H_MAGIC = 0,
    QE_FS_H_INDEX_SIZE = 4,
    QE_FS_H_VERSION = 8,
    QE_FS_H_VOLUME_COUNT = 12, // 16-bit, then 16 reserved
    QE_FS_H_ENTRY_COUNT = 16,
    QE_FS_H_BLOCK_SIZE = 20,
    QE_FS_H_PART_SIZE = 24,
    QE_FS_H_SECTIONS = 28,     // five words: entries, nodes, names, block table, volume files
    QE_FS_H_MASK0 = 48,
    QE_FS_H_MASK1 = 52,
    QE_FS_H_CRC = 56,
    QE_FS_H_KEY = 60,
};

enum QeFSSection : uint32_t {
    QE_FS_SECTION_ENTRIES = 0,
    QE_FS_SECTION_NODES = 1,
    QE_FS_SECTION_NAMES = 2,
    QE_FS_SECTION_BLOCKS = 3,
    QE_FS_SECTION_VOLUMES = 4,
    QE_FS_SECTION_COUNT = 5,
};

// Entry record fields and flags.
enum : uint32_t {
    QE_FS_E_OFFSET = 0,      // 64-bit
    QE_FS_E_VOLUME = 8,      // 16-bit
    QE_FS_E_FLAGS = 10,      // 16-bit
    QE_FS_E_NODE = 12,
    QE_FS_E_FIRST_BLOCK = 16,
    QE_FS_E_NEXT_COPY = 20,
};
enum : uint16_t {
    QE_FS_ENCODED = 0x01,    // some blocks are encoded
    QE_FS_FOLDER = 0x02,
    QE_FS_EMBEDDED = 0x04,   // the copy lies in a volume file embedded in another
    QE_FS_EXTERNAL = 0x08,   // the data lives outside the archive
    QE_FS_CHAIN_NEXT = 0x10, // the next-sibling link is a chain-wide index
    QE_FS_REPLACED = 0x20,   // replaced by a later index of the chain
};

// Node record fields.
enum : uint32_t {
    QE_FS_N_PARENT = 0,
    QE_FS_N_NEXT = 4,
    QE_FS_N_CHILD = 8,
    QE_FS_N_NAME = 12,
    QE_FS_N_SIZE = 16,
    QE_FS_N_OWN = 20,
    QE_FS_N_LINK = 24,
};

// Block encodings the archive file system decodes.
enum : uint32_t {
    QE_FS_BLOCK_PLAIN = 0,
    QE_FS_BLOCK_AES = 4,
    QE_FS_BLOCK_DEFLATE = 7,
};

inline uint16_t qeFSLoad16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t qeFSLoad32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint64_t qeFSLoad64(const uint8_t* p) { return qeFSLoad32(p) | uint64_t(qeFSLoad32(p + 4)) << 32; }
inline void qeFSStore16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void qeFSStore32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
inline void qeFSStore64(uint8_t* p, uint64_t v) { qeFSStore32(p, uint32_t(v)); qeFSStore32(p + 4, uint32_t(v >> 32)); }

// The header mask: a fixed chain of XORs between header words, the key characters XORed with
// the plain CRC word. Masking keeps the recognition tests: stored words 0^48 give the magic,
// 8^16 the version and 4^52 the index size. Both work in place on QE_FS_HEADER_BYTES.
void qeFSMaskHeader(uint8_t* header);
void qeFSUnmaskHeader(uint8_t* header);

// CRC-32 of a plaintext index of `plainLength` bytes: bytes 0 to 55, then 60 to the end.
uint32_t qeFSIndexCrc(const uint8_t* plain, uint32_t plainLength);

} // namespace qevo
