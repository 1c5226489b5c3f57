// Saved script values. Lua raises errors with longjmp, so the Lua side is split from the stream
// side: the protected walkers below hold only plain data and hand each entry to a callback that
// owns the stream objects, and readers decode into a scratch array before the one protected call
// that builds the new table.
#include "engine/systems/script/QeScriptStore.h"

#include "base/core/QeTrace.h"
#include "base/core/containers/QeArray.h"
#include "base/core/streams/QeBitStream.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"

extern "C" {
#include <lua.h>
}

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// The first word of each entry is one of these three codes, and the end marker takes the same
// place. A reader therefore learns from that one word whether an entry follows and how its value
// is laid out.
constexpr uint32_t kBool = qeFourCC("bool");
constexpr uint32_t kFloat = qeFourCC("fp32");
constexpr uint32_t kText = qeFourCC("sstr");
constexpr uint32_t kKeySize = 32;   // 31 characters
constexpr uint32_t kTextSize = 256; // 255 characters

// One saved value as plain data, so a Lua error that jumps out of the walk has no destructor to
// miss. The type decides which of text, number and flag holds the value. The walk leaves the other
// two unset, so they must not be read.
struct StoreEntry {
    uint32_t type;
    char key[kKeySize];
    char text[kTextSize];
    float number;
    uint8_t flag;
};

// Called from inside the protected walk for each entry that can be saved. A sink must not raise a
// Lua error, because the jump would skip the destructors of its stream objects.
typedef QEerrno (*EntrySink)(void* context, const StoreEntry& entry);

// Lives in the caller's frame and reaches walkStore as light userdata, so the results in err and
// skipped survive even when the walk is cut short by a Lua error.
struct Walk {
    const char* namespaceName;
    EntrySink sink;
    void* context;
    QEerrno err;     // the sink's first failure; the walk stops there
    bool skipped;    // a value that has no saved form
};

// Protected: pushes namespaceName.store (raw: the namespace falls back to the globals) or nil.
void pushStore(lua_State* L, const char* namespaceName)
{
    lua_getglobal(L, namespaceName);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    // The raw lookup sees just the namespace's own field, so a global named "store" is not saved
    // by mistake. Removing the namespace table afterwards leaves exactly one new value on the
    // stack, as in the nil case above.
    lua_pushliteral(L, "store");
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// The key at `index` as text; false for keys with no saved form. The key is never converted in
// place, which would confuse lua_next.
bool keyText(lua_State* L, int index, char* out)
{
    size_t length = 0;
    if (lua_type(L, index) == LUA_TSTRING) {
        const char* text = lua_tolstring(L, index, &length);
        // The saved form is zero-terminated text, so a key with a zero inside would come back cut
        // short. It is refused instead, as is one of 32 characters, which leaves no room for the
        // terminator.
        if (length >= kKeySize || memchr(text, 0, length) != nullptr)
            return false;
        memcpy(out, text, length);
        out[length] = 0;
        return true;
    }
    if (lua_type(L, index) == LUA_TNUMBER) {
        // A number key is saved as its text and comes back as a string key: store[1] is read back
        // as store["1"]. If the table holds both, two entries with the same key are written and
        // the later one wins on reading.
        const int n = snprintf(out, kKeySize, LUA_NUMBER_FMT, lua_tonumber(L, index));
        return n > 0 && uint32_t(n) < kKeySize;
    }
    return false;
}

// The value on top of the stack into entry; false for values with no saved form.
bool valueEntry(lua_State* L, StoreEntry& entry)
{
    // lua_type tells the real type without conversion, so the string "12" is saved as text and not
    // as a number.
    switch (lua_type(L, -1)) {
    case LUA_TBOOLEAN:
        entry.type = kBool;
        entry.flag = lua_toboolean(L, -1) ? 1 : 0;
        return true;
    case LUA_TNUMBER:
        entry.type = kFloat;
        // The value is narrowed to 32 bits: 16777217 is saved as 16777216.
        entry.number = float(lua_tonumber(L, -1));
        return true;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (length >= kTextSize || memchr(text, 0, length) != nullptr)
            return false;
        entry.type = kText;
        memcpy(entry.text, text, length);
        entry.text[length] = 0;
        return true;
    }
    default: return false;
    }
}

int walkStore(lua_State* L)
{
    Walk* walk = static_cast<Walk*>(lua_touserdata(L, 1));
    pushStore(L, walk->namespaceName);
    if (!lua_istable(L, -1))
        return 0;
    // A nil key starts the traversal. From then on each lua_next replaces the key with the next
    // key and its value, so inside the loop the key is at -2 and the value at -1.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        StoreEntry entry;
        if (keyText(L, -2, entry.key) && valueEntry(L, entry)) {
            // After a failure the sink is not called again, which keeps the first error and adds
            // nothing more to the stream.
            if (walk->err == QE_OK)
                walk->err = walk->sink(walk->context, entry);
        } else {
            walk->skipped = true;
        }
        // Pops the value but leaves the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
    }
    return 0;
}

// Serves both directions: the visitor decides whether the buffer is written out or filled. The
// size is the whole capacity, 32 for keys and 256 for texts.
QEerrno serialiseText(QeLengthValueSerialiser& visitor, char* buffer, uint32_t size)
{
    QeStringHeader header(buffer, size);
    QeValuePointer value(qeValueTypeSString(), static_cast<void*>(&header));
    return visitor.typedValue(value);
}

QEerrno writeEntry(void* context, const StoreEntry& entry)
{
    QeLengthValueSerialiser& writer = *static_cast<QeLengthValueSerialiser*>(context);
    StoreEntry copy = entry; // the serialisers take writable values for both directions
    // The order type, key, value is the stream format. qeScriptReadStore takes the type word and
    // readEntry the rest, so a change here needs the same change there.
    QEerrno err = qeSerialiseWord(writer, &copy.type);
    if (err == QE_OK)
        err = serialiseText(writer, copy.key, kKeySize);
    if (err != QE_OK)
        return err;
    if (copy.type == kBool) {
        QeValuePointer value(qeValueTypeBool(), static_cast<void*>(&copy.flag));
        return writer.typedValue(value);
    }
    if (copy.type == kFloat) {
        QeValuePointer value(qeValueTypeFloat(), static_cast<void*>(&copy.number));
        return writer.typedValue(value);
    }
    // Bool and float have returned above, and valueEntry sets no type besides those and text.
    return serialiseText(writer, copy.text, kTextSize);
}

// The entries stay owned by qeScriptReadStore. A Lua error in installStore unwinds to the
// protected call below that frame, so the array is still destroyed normally.
struct Install {
    const char* namespaceName;
    const QeArray<StoreEntry>* entries;
    bool found; // the namespace exists
};

int installStore(lua_State* L)
{
    Install* install = static_cast<Install*>(lua_touserdata(L, 1));
    lua_getglobal(L, install->namespaceName);
    if (!lua_istable(L, -1))
        return 0;
    install->found = true;
    const QeArray<StoreEntry>& entries = *install->entries;
    // Sized for all entries at once to avoid rehashing while it is filled. The cast cannot
    // overflow, as the reader stops at QE_SCRIPT_STORE_MAX_ENTRIES.
    lua_createtable(L, 0, int(entries.size()));
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const StoreEntry& e = entries[i];
        lua_pushstring(L, e.key);
        if (e.type == kBool)
            lua_pushboolean(L, e.flag);
        else if (e.type == kFloat)
            lua_pushnumber(L, lua_Number(e.number));
        else
            lua_pushstring(L, e.text);
        lua_rawset(L, -3);
    }
    // The finished table is on top, so the name is pushed and moved below it to give the key,
    // value order that lua_rawset expects. Being the last step, it leaves the old "store" in place
    // if building the new table ran out of memory.
    lua_pushliteral(L, "store");
    lua_insert(L, -2);
    lua_rawset(L, -3);
    return 0;
}

QEerrno protectedCall(lua_State* L, lua_CFunction fn, void* context)
{
    // On failure lua_cpcall leaves one error message on the stack, popped below once it is traced.
    // Whatever Lua's status was, the caller gets 12.
    if (lua_cpcall(L, fn, context) == 0)
        return QE_OK;
    qeTraceChannel("SCRIPT", "saved values: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return qeSetErrno(QE_ENOMEM);
}

// One entry after its type code.
QEerrno readEntry(QeLengthValueSerialiser& reader, StoreEntry& entry)
{
    QEerrno err = serialiseText(reader, entry.key, kKeySize);
    if (err != QE_OK)
        return err;
    if (entry.type == kBool) {
        QeValuePointer value(qeValueTypeBool(), static_cast<void*>(&entry.flag));
        err = reader.typedValue(value);
        // A bool is one byte in the stream, so a value such as 2 can arrive and is treated as
        // corrupt input.
        if (err == QE_OK && entry.flag > 1) {
            qeTrace("Saved script values: a bool of %u\n", unsigned(entry.flag));
            return qeSetErrno(QE_EIO);
        }
        return err;
    }
    if (entry.type == kFloat) {
        QeValuePointer value(qeValueTypeFloat(), static_cast<void*>(&entry.number));
        return reader.typedValue(value);
    }
    return serialiseText(reader, entry.text, kTextSize);
}

} // namespace

QEerrno qeScriptWriteStore(lua_State* L, const char* namespaceName, QeLengthValueSerialiser& writer)
{
    Walk walk = {namespaceName, &writeEntry, &writer, QE_OK, false};
    QEerrno err = protectedCall(L, &walkStore, &walk);
    // Two failures are kept apart: the protected call reports Lua errors, walk.err those of the
    // stream. In either case the entries already written stay in the stream without an end marker.
    if (err == QE_OK)
        err = walk.err;
    if (err != QE_OK)
        return err;
    // Skipped values do not fail the call. The error is just recorded for the thread, and the end
    // marker still follows, so the saved entries stay readable.
    if (walk.skipped) {
        qeTraceChannel("SCRIPT", "%s.store: values that cannot be saved were skipped\n", namespaceName);
        qeSetErrno(QE_EDOOFUS);
    }
    uint32_t end = QE_SCRIPT_STORE_END;
    return qeSerialiseWord(writer, &end);
}

QEerrno qeScriptReadStore(lua_State* L, const char* namespaceName, QeLengthValueSerialiser& reader, QeIAllocPool& pool)
{
    uint32_t type = 0;
    QEerrno err = qeSerialiseWord(reader, &type);
    if (err != QE_OK || type == QE_SCRIPT_STORE_END)
        return err;
    QeArray<StoreEntry> entries(pool);
    // Each pass starts with the type word already read, and the next one is read at the bottom.
    // Input that ends before the marker thus fails there, before Lua is touched.
    while (type != QE_SCRIPT_STORE_END) {
        if (type != kBool && type != kFloat && type != kText) {
            qeTrace("Saved script values: unknown type code 0x%08x\n", type);
            return qeSetErrno(QE_EIO);
        }
        // Checked before decoding: the 4096th entry is still accepted, and a 4097th type code is
        // refused.
        if (entries.size() >= QE_SCRIPT_STORE_MAX_ENTRIES) {
            qeTrace("Saved script values: more than %u entries\n", QE_SCRIPT_STORE_MAX_ENTRIES);
            return qeSetErrno(QE_EIO);
        }
        StoreEntry entry = {};
        entry.type = type;
        err = readEntry(reader, entry);
        if (err == QE_OK)
            err = entries.pushBack(entry);
        if (err == QE_OK)
            err = qeSerialiseWord(reader, &type);
        if (err != QE_OK)
            return err;
    }
    Install install = {namespaceName, &entries, false};
    err = protectedCall(L, &installStore, &install);
    // installStore cannot return a code of its own, so a missing namespace shows as a successful
    // call with found still false.
    if (err == QE_OK && !install.found)
        err = qeSetErrno(QE_EFAULT);
    return err;
}

QEerrno qeScriptWriteNetStore(lua_State* L, const char* namespaceName, QeBitStream& stream)
{
    // The flag precedes the data in the bit stream, so the state form is built here first to learn
    // whether it fits and whether it holds an entry.
    uint8_t buffer[QE_SCRIPT_STORE_NET_BYTES];
    QeMemoryStream memory(buffer, sizeof(buffer));
    QeLengthValueWriter writer;
    writer.setStream(&memory);
    QEerrno err = qeScriptWriteStore(L, namespaceName, writer);
    const uint32_t length = memory.tell();
    // Only the end marker: nothing to send but the flag.
    const bool filled = err == QE_OK && length > 4;
    // The tag and flag are written even after an error, so the receiver stays in step with what
    // follows in the bit stream. The error is returned at the end.
    if (!stream.writeTag(QE_BITTAG_BOOL))
        return qeSetErrno(QE_EIO);
    const uint8_t flag = filled ? 1 : 0;
    if (!stream.writeBits(&flag, 1) || (filled && !stream.writeBytes(buffer, length)))
        return qeSetErrno(QE_EIO);
    if (err == QE_EOVERFLOW)
        qeTraceChannel("SCRIPT", "%s.store: more than %u bytes, sent as empty\n", namespaceName,
                       QE_SCRIPT_STORE_NET_BYTES);
    return err;
}

QEerrno qeScriptReadNetStore(lua_State* L, const char* namespaceName, QeBitStream& stream, QeIAllocPool& pool)
{
    uint8_t flag = 0;
    if (!stream.expectTag(QE_BITTAG_BOOL) || !stream.readBits(&flag, 1))
        return qeSetErrno(QE_EIO);
    // Returns before Lua is touched, so a flag of 0 leaves the receiver's present table as it is.
    if (flag == 0)
        return QE_OK;
    uint8_t buffer[QE_SCRIPT_STORE_NET_BYTES];
    // Goes in as the buffer's capacity and comes back as the length of the block, which bounds the
    // reader below.
    uint32_t length = sizeof(buffer);
    if (!stream.readBytes(buffer, &length)) {
        qeTrace("Saved script values: no byte block, or one of %u bytes\n", length);
        return qeSetErrno(QE_EIO);
    }
    QeMemoryReadStream memory(buffer, length);
    QeLengthValueReader reader;
    reader.setStream(&memory);
    return qeScriptReadStore(L, namespaceName, reader, pool);
}

} // namespace qevo
