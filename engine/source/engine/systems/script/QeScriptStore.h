// Saved script values: the table "store" of an object's script namespace, as it travels in
// world-object state (a length-value stream) and in network state (a bit stream).
// State form: entries of {type code "bool" | "fp32" | "sstr", key (sstring, at most 31
// characters), value (a byte 0 or 1 | a 32-bit float | sstring of at most 255 characters)}, then
// the word "!EOL". Network form: tag 1 and a bit; 1 is followed by the state form as a byte block
// of at most 1024 bytes, 0 means the store is empty.
// Readers decode everything before touching Lua and replace "store" only when the whole input
// was good, so a malformed input leaves the previous table. Every call takes the script state's
// lock from its caller and runs its Lua work in a protected call.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

struct lua_State;

namespace qevo {

class QeBitStream;
class QeIAllocPool;
class QeLengthValueSerialiser;

static constexpr uint32_t QE_SCRIPT_STORE_END = 0x4C4F4521;     // "!EOL"
static constexpr uint32_t QE_SCRIPT_STORE_NET_BYTES = 1024;     // largest network form
static constexpr uint32_t QE_SCRIPT_STORE_MAX_ENTRIES = 4096;   // more is a corrupt input

// Writes the entries of namespaceName.store (none when there is no such table) and the end
// marker. Values of other types, keys that are no text or number, keys over 31 and texts over
// 255 characters are skipped and 88 is recorded as the thread's error; the call still
// returns 0. The stream's code when a write fails; 12 when Lua runs out of memory.
QEerrno qeScriptWriteStore(lua_State* state, const char* namespaceName, QeLengthValueSerialiser& writer);
// Reads entries up to the end marker (scratch from pool) and then makes them namespaceName.store.
// A first word that is the end marker changes nothing. 5 for an unknown type code, a bool byte
// other than 0 or 1, too many entries or a text too long; the stream's code when it ends early;
// 12 when memory runs out; 14 when the namespace does not exist. On any error "store" is kept.
QEerrno qeScriptReadStore(lua_State* state, const char* namespaceName, QeLengthValueSerialiser& reader,
                          QeIAllocPool& pool);

// The network form. Writing: 5 when the bit stream is full; 84 when the state form exceeds 1024
// bytes (the empty form is written then, so the stream stays readable). Reading: 5 for a missing
// tag, flag or byte block, or a block over 1024 bytes; else as qeScriptReadStore.
QEerrno qeScriptWriteNetStore(lua_State* state, const char* namespaceName, QeBitStream& stream);
QEerrno qeScriptReadNetStore(lua_State* state, const char* namespaceName, QeBitStream& stream, QeIAllocPool& pool);

} // namespace qevo
