// dnet_tool: the development tool's end of the tool link. Listens on 127.0.0.1 for the game,
// answers its key challenge from the user's key file and runs one command:
//   tty                 print the game's trace lines
//   exp list            list exposed instances and their items
//   exp enable ID       enable instance ID and print its items
//   exp set ID VALUE    change item ID (an int, float or bool) and print the value sent back
//   con LINE...         run LINE on the game's console: prints the reply status, then the
//                       console output that follows
//   edit get PROPERTY TYPE [PROPERTY TYPE...]  read properties (TYPE a value type name: float,
//                       int32, bool ...) and print each result
//   edit set PROPERTY TYPE VALUE  write one property and print the answer
//   mec CODE VALUE [WORDS...]  send one MechEditor request (32-bit words) and print its answer
//   mec-send FILE       send FILE to the MechEditor channel as a chunked transfer
//   mec-telemetry N     request the editor car's telemetry and print N samples as CSV
// Options: -port N (0 picks one), -port-file F (the port is written there once listening),
// -key F (default: the game's key file), -no-auth, -wait S (seconds for the game; default 60).
#include "DnetToolLink.h"

#include "base/core/QeStopwatch.h"
#include "base/core/memory/QeMemorySystem.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"

#include "dnet_console.pb-c.h"
#include "dnet_exposure.pb-c.h"
#include "dnet_general.pb-c.h"
#include "dnet_live_edit.pb-c.h"
#include "dnet_tty.pb-c.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace qevo;

namespace {

// Runs one command against the game over a DnetToolLink. main reads the options, loads the key,
// listens, publishes the port, accepts the game, answers its challenge and then picks a run
// function by the leading command words. The run functions share the link and a single record
// buffer that each receive overwrites, so a reply must be unpacked before the next wait. Their
// return value is the exit code: 0 for success, 1 when the link or the game fails the request, 2
// for arguments that cannot be used.
const uint32_t kQuietMs = 1500;    // no more announcements for this long: the list is complete
const uint32_t kReplyMs = 30000;   // a game busy loading answers late

// What is left of `limitMs` on `clock`: keep-alives and output arrive all the time, so a wait
// per record would never end.
uint32_t remainingMs(const QeStopwatch& clock, uint32_t limitMs)
{
    // Rounded up so that 0 means strictly "time is over", which callers use to end their loops:
    // 0.4 ms left gives 1.
    const double left = double(limitMs) - clock.elapsedMs();
    return left > 0.0 ? uint32_t(left) + 1 : 0;
}

// Settings from the command line; words that are not options gather in command, in their order.
struct Options {
    uint32_t port = 7770;
    const char* portFile = nullptr;
    const char* keyFile = nullptr;
    bool authenticate = true;
    uint32_t waitSeconds = 60;
    std::vector<std::string> command;
};

// Own copy of an announced item, which outlives the protobuf message it came from. The value is
// kept as raw bytes, to be read according to typeUID.
struct Item {
    uint32_t instance;
    uint32_t id;
    std::string name;
    uint32_t typeUID;
    std::vector<uint8_t> value;
};

// Returns the exit code for bad arguments, so callers can write "return usage()".
int usage()
{
    fprintf(stderr, "usage: dnet_tool [-port N] [-port-file F] [-key F] [-no-auth] [-wait S] "
                    "tty | exp list | exp enable ID | exp set ID VALUE | con LINE | edit get PROPERTY TYPE... | "
                    "edit set PROPERTY TYPE VALUE | mec CODE VALUE [WORDS] | mec-send FILE | mec-telemetry N\n");
    return 2;
}

// Options may stand before, between or after the command words. A word that matches no option
// becomes part of the command, so the -3 in "exp set 5 -3" arrives as the value. An option that
// lacks its value lands there too.
bool parseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "-port" && hasValue)
            options->port = uint32_t(strtoul(argv[++i], nullptr, 10));
        else if (arg == "-port-file" && hasValue)
            options->portFile = argv[++i];
        else if (arg == "-key" && hasValue)
            options->keyFile = argv[++i];
        else if (arg == "-no-auth")
            options->authenticate = false;
        else if (arg == "-wait" && hasValue)
            options->waitSeconds = uint32_t(strtoul(argv[++i], nullptr, 10));
        else
            options->command.push_back(arg);
    }
    // Port 0 passes, since it asks for a free port; anything above 65535 would be cut when
    // narrowed to 16 bits.
    return !options->command.empty() && options->port <= 0xFFFF;
}

// Renders the three types that runExposure encodes by name. Another type, or a buffer too short
// for its type, gives "?"; the length is checked ahead of the copy so that a short value is never
// read past its end.
std::string describeValue(uint32_t typeUID, const std::vector<uint8_t>& value)
{
    char text[64] = "?";
    if (typeUID == 0x32336973u && value.size() >= 4) { // "si32"
        int32_t v;
        memcpy(&v, value.data(), 4);
        snprintf(text, sizeof(text), "%d", v);
    } else if (typeUID == 0x32337066u && value.size() >= 4) { // "fp32"
        float v;
        memcpy(&v, value.data(), 4);
        snprintf(text, sizeof(text), "%g", double(v));
    } else if (typeUID == 0x6c6f6f62u && !value.empty()) { // "bool"
        snprintf(text, sizeof(text), "%s", value[0] != 0 ? "true" : "false");
    }
    return text;
}

// Unpacks an announcement and copies what it needs. False means the payload did not decode, and
// item is then untouched.
bool readItem(const DnetToolRecord& record, Item* item)
{
    Qevo__Proto__Exposure__ExposeClassItem* message =
        qevo__proto__exposure__expose_class_item__unpack(nullptr, record.length, record.payload);
    if (message == nullptr)
        return false;
    item->instance = message->instanceuid;
    item->id = message->itemuid;
    item->name = message->itemname;
    // An item without a variant gets type 0 and no bytes, which describeValue shows as "?".
    item->typeUID = message->variant != nullptr ? message->variant->typeuid : 0;
    item->value.clear();
    if (message->variant != nullptr)
        item->value.assign(message->variant->valuebuffer.data,
                           message->variant->valuebuffer.data + message->variant->valuebuffer.len);
    // Must follow the copies above: the name and value bytes belong to the message.
    qevo__proto__exposure__expose_class_item__free_unpacked(message, nullptr);
    return true;
}

// Asks the game to enable one instance and waits for its verdict. The record buffer holds the
// reply afterwards, so nothing the caller had in it survives.
bool sendEnable(DnetToolLink& link, uint32_t instance, DnetToolRecord* record)
{
    Qevo__Proto__Exposure__InstanceEnable enable = QEVO__PROTO__EXPOSURE__INSTANCE_ENABLE__INIT;
    enable.instanceuid = instance;
    enable.enabled = 1;
    // The generated pack function takes no buffer size, so the array has to cover the largest
    // encoding of the two fields.
    uint8_t packed[32];
    uint32_t size = uint32_t(qevo__proto__exposure__instance_enable__pack(&enable, packed));
    if (!link.sendRecord("q.exp.ins.e", "tool", packed, size) || !link.receiveType("r.exp.ins.e", record, kReplyMs))
        return false;
    Qevo__Proto__Exposure__InstanceEnableReply* reply =
        qevo__proto__exposure__instance_enable_reply__unpack(nullptr, record->length, record->payload);
    // A reply that cannot be decoded counts as a refusal.
    bool okay = reply != nullptr && reply->status == QEVO__PROTO__EXPOSURE__INSTANCE_ENABLE_REPLY__STATUS__OKAY;
    if (reply != nullptr)
        qevo__proto__exposure__instance_enable_reply__free_unpacked(reply, nullptr);
    return okay;
}

// Gathers announcements until the game falls quiet: instances (id, class, name) and items.
void gather(DnetToolLink& link, std::vector<uint32_t>* instances, std::vector<Item>* items, DnetToolRecord* record)
{
    // A false receive ends the gathering. That is normally the quiet period running out, but a
    // closed link looks the same here, so a caller that cares must check isConnected afterwards.
    while (link.receive(record, kQuietMs)) {
        if (record->tag.hasType("exp.InstCreate")) {
            Qevo__Proto__Exposure__InstanceCreate* created =
                qevo__proto__exposure__instance_create__unpack(nullptr, record->length, record->payload);
            if (created == nullptr)
                continue;
            // Callers that no longer need the ids pass null; the line is printed either way.
            // items, in contrast, must not be null.
            if (instances != nullptr)
                instances->push_back(created->instanceuid);
            printf("instance %u %s \"%s\"\n", created->instanceuid, created->classname, created->instancename);
            qevo__proto__exposure__instance_create__free_unpacked(created, nullptr);
        } else if (record->tag.hasType("exp.ItemUpd")) {
            Item item;
            if (readItem(*record, &item)) {
                printf("  item %u %s = %s\n", item.id, item.name.c_str(), describeValue(item.typeUID, item.value).c_str());
                items->push_back(item);
            }
        }
    }
}

// Asks for trace output and prints it until the link closes, which is the normal end and gives
// exit code 0.
int runTty(DnetToolLink& link, DnetToolRecord* record)
{
    Qevo__Proto__General__Listen listen = QEVO__PROTO__GENERAL__LISTEN__INIT;
    listen.listenstatus = QEVO__PROTO__GENERAL__LISTEN__STATE__LISTENING;
    uint8_t packed[16];
    uint32_t size = uint32_t(qevo__proto__general__listen__pack(&listen, packed));
    link.sendRecord("q.tty.lstn", "tool", packed, size);
    while (link.isConnected()) {
        // The one-second wait is not a limit on the command: a time-out just returns to the loop
        // condition to see whether the link still stands.
        if (!link.receive(record, 1000) || !record->tag.hasType("tty.msg"))
            continue;
        Qevo__Proto__Tty__TraceMessage* line =
            qevo__proto__tty__trace_message__unpack(nullptr, record->length, record->payload);
        if (line == nullptr)
            continue;
        // No newline is added here, so line breaks come from the message itself.
        printf("[%s] %s", line->channel != nullptr ? line->channel : "", line->message);
        // Makes lines appear at once when the output goes to a pipe or a file, where stdout is
        // normally block-buffered.
        fflush(stdout);
        qevo__proto__tty__trace_message__free_unpacked(line, nullptr);
    }
    return 0;
}

// Gathers the announced instances first, since items are listed by enabling them. "enable" handles
// one instance; "list" and "set" enable them all. main has already made sure that command[1]
// exists.
int runExposure(DnetToolLink& link, const std::vector<std::string>& command, DnetToolRecord* record)
{
    std::vector<uint32_t> instances;
    std::vector<Item> items;
    gather(link, &instances, &items, record);
    // answerChallenge reports success as soon as the proof is out, so a game that rejects it and
    // hangs up is noticed here.
    if (!link.isConnected()) {
        fprintf(stderr, "dnet_tool: the game closed the link (a wrong key?)\n");
        return 1;
    }
    if (command[1] == "enable") {
        if (command.size() < 3)
            return usage();
        uint32_t id = uint32_t(strtoul(command[2].c_str(), nullptr, 10));
        bool okay = sendEnable(link, id, record);
        printf("enable %u: %s\n", id, okay ? "OKAY" : "ERROR");
        gather(link, nullptr, &items, record);
        return okay ? 0 : 1;
    }
    // The individual results are ignored, so an instance that refuses does not keep the others
    // from being listed.
    for (uint32_t instance : instances)
        sendEnable(link, instance, record);
    gather(link, nullptr, &items, record);
    // gather has already printed the items, so nothing is left to do.
    if (command[1] == "list")
        return 0;
    if (command[1] != "set" || command.size() < 4)
        return usage();
    uint32_t itemId = uint32_t(strtoul(command[2].c_str(), nullptr, 10));
    const Item* target = nullptr;
    // There is no early exit, so when an item was announced more than once the latest entry is
    // used. The pointer stays valid because items does not grow after this point.
    for (const Item& item : items)
        if (item.id == itemId)
            target = &item;
    if (target == nullptr) {
        fprintf(stderr, "no item %u\n", itemId);
        return 1;
    }
    // The item's announced type picks the encoding: a float or a 32-bit integer takes four bytes,
    // a bool one. For a float item "1.5" is sent as the bits of 1.5f; a type that is neither float
    // nor bool is sent as an integer.
    uint8_t bytes[4] = {};
    uint32_t byteCount = 4;
    const char* text = command[3].c_str();
    if (target->typeUID == 0x32337066u) {
        float v = strtof(text, nullptr);
        memcpy(bytes, &v, 4);
    } else if (target->typeUID == 0x6c6f6f62u) {
        // Any word other than "true" or "1" counts as false.
        bytes[0] = (strcmp(text, "true") == 0 || strcmp(text, "1") == 0) ? 1 : 0;
        byteCount = 1;
    } else {
        int32_t v = int32_t(strtol(text, nullptr, 10));
        memcpy(bytes, &v, 4);
    }
    Qevo__Proto__Variant__VariantValue variant = QEVO__PROTO__VARIANT__VARIANT_VALUE__INIT;
    variant.typeuid = target->typeUID;
    // The message points at the local array and does not copy it, so the bytes must stay alive
    // until the pack call below.
    variant.valuebuffer.data = bytes;
    variant.valuebuffer.len = byteCount;
    Qevo__Proto__Exposure__ClassItemChanged change = QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED__INIT;
    change.instanceuid = target->instance;
    change.itemuid = target->id;
    change.itemtype = QEVO__PROTO__EXPOSURE__EXPOSE_CLASS_ITEM__EXPOSED_TYPE__VARIANT;
    change.variant = &variant;
    uint8_t packed[128];
    uint32_t size = uint32_t(qevo__proto__exposure__class_item_changed__pack(&change, packed));
    if (!link.sendRecord("q.exp.changed", "set", packed, size) || !link.receiveType("r.exp.changed", record, kReplyMs)) {
        fprintf(stderr, "no answer to the change\n");
        return 1;
    }
    Qevo__Proto__Exposure__ClassItemChangedReply* reply =
        qevo__proto__exposure__class_item_changed_reply__unpack(nullptr, record->length, record->payload);
    bool okay = reply != nullptr && reply->status == QEVO__PROTO__EXPOSURE__CLASS_ITEM_CHANGED_REPLY__STATUS__OKAY;
    if (reply != nullptr)
        qevo__proto__exposure__class_item_changed_reply__free_unpacked(reply, nullptr);
    printf("set %u: %s\n", itemId, okay ? "OKAY" : "ERROR");
    // OKAY alone is not success: the command returns 0 once the game announces this item again,
    // and prints the value from that announcement, which may differ from the one requested.
    while (okay && link.receiveType("exp.ItemUpd", record, kReplyMs)) {
        Item echoed;
        if (readItem(*record, &echoed) && echoed.id == itemId) {
            printf("  item %u %s = %s\n", echoed.id, echoed.name.c_str(),
                   describeValue(echoed.typeUID, echoed.value).c_str());
            return 0;
        }
    }
    return 1;
}

// Prints one piece of console output on its own line, flushed at once; a payload that does not
// decode is dropped silently.
void printConsoleOutput(const DnetToolRecord& record)
{
    Qevo__Proto__Console__ConsoleOutput* output =
        qevo__proto__console__console_output__unpack(nullptr, record.length, record.payload);
    if (output == nullptr)
        return;
    printf("con.out %s\n", output->message);
    fflush(stdout);
    qevo__proto__console__console_output__free_unpacked(output, nullptr);
}

// A game that has just connected may not have its services on the link yet, and a request for
// no handler is dropped unanswered. The trace handler answers its ready request once the
// start-up step that puts the console and the trace handler on the link has run.
bool waitForServices(DnetToolLink& link, DnetToolRecord* record)
{
    // Repeating the question covers requests dropped before the handler was there: about 120 tries
    // fit into the 30-second limit.
    const uint32_t kAskEveryMs = 250;
    QeStopwatch waited;
    while (remainingMs(waited, kReplyMs) > 0) {
        if (!link.sendRecord("q.tty.rdy", "tool", nullptr, 0))
            return false;
        QeStopwatch asked;
        // Other records are read and dropped while waiting. An answer to an earlier try counts as
        // well, because the type alone is compared.
        while (remainingMs(asked, kAskEveryMs) > 0 && link.receive(record, remainingMs(asked, kAskEveryMs)))
            if (record->tag.hasType("r.tty.rdy"))
                return true;
        // Without this check a closed link would make receive fail at once, over and over.
        if (!link.isConnected())
            return false;
    }
    return false;
}

// Each word after "con" is one request line ("con 'help cls' '!cls'" sends two).
int runConsole(DnetToolLink& link, const std::vector<std::string>& command, DnetToolRecord* record)
{
    // Sending earlier could lose the first line, and the loop below would then wait its full time
    // for a reply that never comes.
    if (!waitForServices(link, record)) {
        fprintf(stderr, "dnet_tool: the game's console never came on the link\n");
        return 1;
    }
    // Turns to 1 at the first refused line and stays there, while the remaining lines are still
    // sent.
    int result = 0;
    for (size_t i = 1; i < command.size(); ++i) {
        Qevo__Proto__Console__ConsoleCommand request = QEVO__PROTO__CONSOLE__CONSOLE_COMMAND__INIT;
        // The protobuf field is a plain char pointer, so it gets a local copy to point at, which
        // lives until the message is packed.
        std::string line = command[i];
        request.message = &line[0];
        // The extra byte keeps the vector non-empty even if the message packs to zero bytes.
        std::vector<uint8_t> packed(qevo__proto__console__console_command__get_packed_size(&request) + 1);
        const uint32_t size = uint32_t(qevo__proto__console__console_command__pack(&request, packed.data()));
        char correlation[16];
        // The remainder keeps the name short: at most "con999", well within the array.
        snprintf(correlation, sizeof(correlation), "con%u", unsigned(i % 1000));
        if (!link.sendRecord("q.con.com", correlation, packed.data(), size)) {
            fprintf(stderr, "dnet_tool: the request did not go out\n");
            return 1;
        }
        bool answered = false;
        QeStopwatch waited;
        uint32_t left = kReplyMs;
        // One request is outstanding at a time, so the next reply record belongs to this line.
        // Output that arrives ahead of it is printed in passing, and left shrinks after each
        // record, so steady output cannot stretch the wait beyond the limit.
        while (!answered && left > 0 && link.receive(record, left)) {
            left = remainingMs(waited, kReplyMs);
            if (record->tag.hasType("con.out")) {
                printConsoleOutput(*record);
            } else if (record->tag.hasType("r.con.rep")) {
                Qevo__Proto__Console__ConsoleReply* reply =
                    qevo__proto__console__console_reply__unpack(nullptr, record->length, record->payload);
                const bool okay =
                    reply != nullptr && reply->status == QEVO__PROTO__CONSOLE__CONSOLE_REPLY__STATUS__OKAY;
                if (reply != nullptr)
                    qevo__proto__console__console_reply__free_unpacked(reply, nullptr);
                printf("r.con.rep %s %s\n", record->tag.correlationName, okay ? "OKAY" : "ERROR");
                fflush(stdout);
                result = okay ? result : 1;
                answered = true;
            }
        }
        // Silence ends the command, unlike a refusal, after which the next line still goes out.
        if (!answered) {
            fprintf(stderr, "dnet_tool: no answer to \"%s\"\n", command[i].c_str());
            return 1;
        }
    }
    // The output that follows the last answer: until the game is quiet, at most one reply wait.
    QeStopwatch trailing;
    while (remainingMs(trailing, kReplyMs) > 0 && link.receive(record, kQuietMs))
        if (record->tag.hasType("con.out"))
            printConsoleOutput(*record);
    return result;
}


// Property values travel as the engine's value types write them in memory order.
struct EditValues {
    // Value boxes are created from this memory, so the structure must outlive them.
    QeMemorySystem pool{QeAllocDesc("DNET_TOOL_VALUES")};
};

// Finds a value type by name, or prints why it cannot be used and returns null. Text types are
// turned away because their values have no fixed size.
const QeValueType* findTypeOrSay(const std::string& name)
{
    const QeValueType* type = qeFindValueTypeByName(name.c_str());
    if (type == nullptr || type->isText())
        fprintf(stderr, "dnet_tool: \"%s\" is no fixed-size value type\n", name.c_str());
    return type != nullptr && !type->isText() ? type : nullptr;
}

// Turns raw bytes into readable text by loading them into a temporary box of the given type. The
// result is "?" when the box cannot be made or the bytes do not fit the type; the text is limited
// to the local array.
std::string valueText(EditValues& values, const QeValueType* type, const uint8_t* bytes, size_t length)
{
    QeValueBox* box = type->createValue(values.pool);
    if (box == nullptr)
        return "?";
    QeMemoryReadStream reader(bytes, uint32_t(length));
    char text[256] = "?";
    if (type->readRaw(*box, reader) == QE_OK)
        box->toText(text, sizeof(text));
    // Released on the failed read as well, since both paths meet here.
    QeValueBox::destroy(box);
    return text;
}

// Waits for the answer of `type` to the request named `correlation`, skipping other records.
bool receiveReply(DnetToolLink& link, const char* type, const char* correlation, DnetToolRecord* record)
{
    QeStopwatch waited;
    uint32_t left = kReplyMs;
    while (left > 0 && link.receiveType(type, record, left)) {
        // An answer to a different request has the right type but another correlation name; it is
        // skipped, and the wait goes on with what is left of the limit.
        if (strcmp(record->tag.correlationName, correlation) == 0)
            return true;
        left = remainingMs(waited, kReplyMs);
    }
    fprintf(stderr, "dnet_tool: no answer to %s\n", correlation);
    return false;
}

// Reads several properties with one request. Names and types alternate after "edit get", so the
// word count must be even: six words make (6 - 2) / 2 = 2 pairs, with names at 2 and 4 and types
// at 3 and 5.
int runEditGet(DnetToolLink& link, const std::vector<std::string>& command, DnetToolRecord* record)
{
    if (command.size() < 4 || command.size() % 2 != 0)
        return usage();
    EditValues values;
    std::vector<const QeValueType*> types;
    // Created at full size because list stores pointers to the elements; growing the vector later
    // would leave them dangling.
    std::vector<Qevo__Proto__Live__Edit__GetProperty> entries((command.size() - 2) / 2);
    std::vector<Qevo__Proto__Live__Edit__GetProperty*> list;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QeValueType* type = findTypeOrSay(command[3 + 2 * i]);
        // A wrong type name stops the command before anything is sent.
        if (type == nullptr)
            return 2;
        types.push_back(type);
        entries[i] = QEVO__PROTO__LIVE__EDIT__GET_PROPERTY__INIT;
        // The generated struct wants a non-const pointer, but packing just reads the string, which
        // stays owned by command.
        entries[i].address = const_cast<char*>(command[2 + 2 * i].c_str());
        entries[i].typeuid = type->typeCode();
        list.push_back(&entries[i]);
    }
    Qevo__Proto__Live__Edit__GetProperties request = QEVO__PROTO__LIVE__EDIT__GET_PROPERTIES__INIT;
    request.n_properties = list.size();
    request.properties = list.data();
    std::vector<uint8_t> packed(qevo__proto__live__edit__get_properties__get_packed_size(&request) + 1);
    const uint32_t size = uint32_t(qevo__proto__live__edit__get_properties__pack(&request, packed.data()));
    if (!link.sendRecord("q.edit.get", "get", packed.data(), size) ||
        !receiveReply(link, "r.edit.get", "get", record))
        return 1;
    Qevo__Proto__Live__Edit__GetPropertiesReply* reply =
        qevo__proto__live__edit__get_properties_reply__unpack(nullptr, record->length, record->payload);
    if (reply == nullptr) {
        fprintf(stderr, "dnet_tool: unreadable answer\n");
        return 1;
    }
    // Results are matched to the requests by position, so a different count already means failure.
    int result = reply->n_results == entries.size() ? 0 : 1;
    for (size_t i = 0; i < reply->n_results; ++i) {
        const Qevo__Proto__Live__Edit__GetPropertyReply& entry = *reply->results[i];
        const bool okay = entry.status == QEVO__PROTO__LIVE__EDIT__GET_PROPERTY_REPLY__STATUS__OKAY &&
                          entry.variant != nullptr;
        // A result beyond the requested entries has no type to decode it with and is printed as an
        // error.
        const QeValueType* type = i < types.size() ? types[i] : nullptr;
        // The type code is compared before decoding, so the bytes are never read as a type the
        // game did not send.
        if (okay && type != nullptr && entry.variant->typeuid == type->typeCode())
            printf("get %s: OKAY %s\n", entry.address,
                   valueText(values, type, entry.variant->valuebuffer.data, entry.variant->valuebuffer.len).c_str());
        else
            printf("get %s: ERROR\n", entry.address);
        result = okay ? result : 1;
    }
    qevo__proto__live__edit__get_properties_reply__free_unpacked(reply, nullptr);
    return result;
}

// Writes one property: the text becomes a box of the named type, the box becomes raw bytes, and
// those travel in a variant. Exactly five words are needed, so a value containing spaces must be
// quoted in the shell.
int runEditSet(DnetToolLink& link, const std::vector<std::string>& command, DnetToolRecord* record)
{
    if (command.size() != 5)
        return usage();
    EditValues values;
    const QeValueType* type = findTypeOrSay(command[3]);
    if (type == nullptr)
        return 2;
    QeValueBox* box = nullptr;
    // The text is converted here, so a malformed value is reported without the game being asked.
    if (QeValueBox::createFromText(type, values.pool, command[4].c_str(), &box) != QE_OK) {
        fprintf(stderr, "dnet_tool: \"%s\" is no %s\n", command[4].c_str(), command[3].c_str());
        return 2;
    }
    uint8_t bytes[256];
    QeMemoryStream writer(bytes, sizeof(bytes));
    const QEerrno written = type->writeRaw(*box, writer);
    // Destroyed ahead of the check on written, so the failure path does not leak it.
    QeValueBox::destroy(box);
    if (written != QE_OK)
        return 2;
    Qevo__Proto__Variant__VariantValue variant = QEVO__PROTO__VARIANT__VARIANT_VALUE__INIT;
    variant.typeuid = type->typeCode();
    variant.valuebuffer.data = bytes;
    // The stream position after the write is the number of bytes the value takes, not the size of
    // the array.
    variant.valuebuffer.len = writer.tell();
    Qevo__Proto__Live__Edit__PropertyChanged change = QEVO__PROTO__LIVE__EDIT__PROPERTY_CHANGED__INIT;
    change.address = const_cast<char*>(command[2].c_str());
    change.variant = &variant;
    std::vector<uint8_t> packed(qevo__proto__live__edit__property_changed__get_packed_size(&change) + 1);
    const uint32_t size = uint32_t(qevo__proto__live__edit__property_changed__pack(&change, packed.data()));
    if (!link.sendRecord("q.edit.changed", "set", packed.data(), size) ||
        !receiveReply(link, "r.edit.changed", "set", record))
        return 1;
    Qevo__Proto__Live__Edit__PropertyChangedReply* reply =
        qevo__proto__live__edit__property_changed_reply__unpack(nullptr, record->length, record->payload);
    const bool okay = reply != nullptr && reply->status == QEVO__PROTO__LIVE__EDIT__PROPERTY_CHANGED_REPLY__STATUS__OKAY;
    if (reply != nullptr)
        qevo__proto__live__edit__property_changed_reply__free_unpacked(reply, nullptr);
    printf("set %s: %s\n", command[2].c_str(), okay ? "OKAY" : "ERROR");
    return okay ? 0 : 1;
}

// The MechEditor channel: requests are little-endian 32-bit words (a code, a value, data).
enum MecCode : int32_t {
    // Negative codes travel as their two's complement word: -3 is sent as FD FF FF FF.
    kMecTelemetry = -3,
    kMecChunk = -777,
};
// With 64 chunks at most, one transfer carries up to 524288 bytes.
const uint32_t kMecChunkBytes = 8192;
const uint32_t kMecChunkHeadBytes = 64; // code, identifier, index, total, byte count, offset, then 0s
const uint32_t kMecMaxChunks = 64;
// Checked for requests typed as words, where it allows 12000 of them. A full chunk request is 64 +
// 8192 = 8256 bytes and stays well below.
const uint32_t kMecMaxMessageBytes = 48000;
// One run sends one file, so a constant is enough to tie its chunks together.
const uint32_t kMecTransferId = 1;
const uint32_t kMecTelemetryBytes = 316; // the sequence number and 78 values

// Shifting out the low byte first gives the channel's byte order on any host.
void putWord(std::vector<uint8_t>* bytes, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes->push_back(uint8_t(word >> (8 * i)));
}

// Sends one request and waits for its "r.mec": true when it was accepted (an empty answer).
bool sendMec(DnetToolLink& link, const std::vector<uint8_t>& request, const char* correlation, DnetToolRecord* record)
{
    if (!link.sendRecord("q.mec", correlation, request.data(), uint32_t(request.size()))) {
        fprintf(stderr, "dnet_tool: the request did not go out\n");
        return false;
    }
    if (!link.receiveType("r.mec", record, kReplyMs)) {
        fprintf(stderr, "dnet_tool: no answer from the MechEditor channel\n");
        return false;
    }
    // The verdict lies in the length alone: an answer with any payload is a refusal.
    const bool okay = record->length == 0;
    printf("r.mec %s %s\n", record->tag.correlationName, okay ? "OKAY" : "ERROR");
    fflush(stdout);
    return okay;
}

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. The range runs
// from the signed minimum to the unsigned maximum, so -3 and 0xFFFFFFFD give the same word. Empty
// text needs its own test because strtoll would leave end on the terminator. On failure word is
// not changed.
bool parseWord(const std::string& text, uint32_t* word)
{
    char* end = nullptr;
    const long long value = strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || value < INT32_MIN || value > UINT32_MAX)
        return false;
    *word = uint32_t(value);
    return true;
}

// Sends the words after "mec" as they are, without interpreting the code. All of them are parsed
// before anything goes out.
int runMecRequest(DnetToolLink& link, const std::vector<std::string>& command, DnetToolRecord* record)
{
    std::vector<uint8_t> request;
    for (size_t i = 1; i < command.size(); ++i) {
        uint32_t word = 0;
        if (!parseWord(command[i], &word)) {
            fprintf(stderr, "dnet_tool: \"%s\" is no 32-bit word\n", command[i].c_str());
            return 2;
        }
        putWord(&request, word);
    }
    if (request.size() > kMecMaxMessageBytes)
        return usage();
    return sendMec(link, request, "mec", record) ? 0 : 1;
}

// Sends a file in numbered chunks. The file is read completely first, because each chunk's head
// states the total count.
int runMecSend(DnetToolLink& link, const std::string& path, DnetToolRecord* record)
{
    std::vector<uint8_t> data;
    if (FILE* file = fopen(path.c_str(), "rb")) {
        uint8_t block[4096];
        size_t got = 0;
        while ((got = fread(block, 1, sizeof(block), file)) > 0)
            data.insert(data.end(), block, block + got);
        fclose(file);
    } else {
        fprintf(stderr, "dnet_tool: cannot read %s\n", path.c_str());
        return 1;
    }
    // Rounds up: 20000 bytes give 3 chunks of 8192, 8192 and 3616 bytes. An empty file still gives
    // one chunk, with a byte count of 0, so the game receives a transfer at all.
    const uint32_t total = std::max<uint32_t>(1, uint32_t((data.size() + kMecChunkBytes - 1) / kMecChunkBytes));
    if (total > kMecMaxChunks) {
        fprintf(stderr, "dnet_tool: %s needs %u chunks, the channel takes %u\n", path.c_str(), total, kMecMaxChunks);
        return 1;
    }
    for (uint32_t index = 0; index < total; ++index) {
        const uint32_t offset = index * kMecChunkBytes;
        const uint32_t count = std::min<uint32_t>(kMecChunkBytes, uint32_t(data.size()) - offset);
        std::vector<uint8_t> request;
        putWord(&request, uint32_t(kMecChunk));
        putWord(&request, kMecTransferId);
        putWord(&request, index);
        putWord(&request, total);
        putWord(&request, count);
        putWord(&request, offset);
        // The six words above fill 24 bytes; zeros extend the head to 64, where the data begins.
        request.resize(kMecChunkHeadBytes, 0);
        request.insert(request.end(), data.begin() + offset, data.begin() + offset + count);
        char correlation[16];
        snprintf(correlation, sizeof(correlation), "chunk%u", index);
        // Each chunk must be accepted before the next is sent, and the first refusal or time-out
        // ends the transfer.
        if (!sendMec(link, request, correlation, record))
            return 1;
    }
    return 0;
}

// Requests a number of samples and prints them as CSV, one row per sample.
int runMecTelemetry(DnetToolLink& link, const std::string& countText, DnetToolRecord* record)
{
    uint32_t wanted = 0;
    // The signed test refuses 0 as well as words from 0x80000000 up, which parseWord lets through.
    if (!parseWord(countText, &wanted) || int32_t(wanted) <= 0)
        return usage();
    std::vector<uint8_t> request;
    putWord(&request, uint32_t(kMecTelemetry));
    putWord(&request, wanted);
    if (!sendMec(link, request, "telemetry", record))
        return 1;
    printf("sequence");
    // (316 - 4) / 4 gives 78 columns, value0 to value77, matching the loop that prints the rows.
    for (uint32_t v = 0; v < (kMecTelemetryBytes - 4) / 4; ++v)
        printf(",value%u", v);
    printf("\n");
    for (uint32_t printed = 0; printed < wanted;) {
        if (!link.receiveType("mec.anl", record, kReplyMs)) {
            fprintf(stderr, "dnet_tool: %u of %u samples arrived\n", printed, wanted);
            return 1;
        }
        // A record too short for a full sample is skipped without being counted, and it keeps the
        // copies below inside the received bytes.
        if (record->length < kMecTelemetryBytes)
            continue;
        uint32_t sequence;
        memcpy(&sequence, record->payload, 4);
        printf("%u", sequence);
        for (uint32_t offset = 4; offset < kMecTelemetryBytes; offset += 4) {
            float value;
            memcpy(&value, record->payload + offset, 4);
            // Nine significant digits are enough to get the same float back from the text.
            printf(",%.9g", double(value));
        }
        printf("\n");
        ++printed;
    }
    fflush(stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, &options))
        return usage();
    uint8_t key[kDnetKeyBytes] = {};
    if (options.authenticate) {
        char defaultPath[512];
        // The -key option wins; otherwise the default path is tried. If neither gives a path, the
        // pointer stays null and the error below is the one for a missing file.
        const char* path = options.keyFile;
        if (path == nullptr && dnetDefaultKeyPath(defaultPath, sizeof(defaultPath)) == QE_OK)
            path = defaultPath;
        QEerrno err = path != nullptr ? dnetLoadKey(path, true, key) : QE_ENOENT;
        if (err != QE_OK) {
            fprintf(stderr, "dnet_tool: key file %s not usable (%d)\n", path != nullptr ? path : "(none)", int(err));
            return 1;
        }
    }
    // On the heap because the link contains a buffer of two maximum-size records.
    std::unique_ptr<DnetToolLink> link(new DnetToolLink);
    if (!link->listen(uint16_t(options.port))) {
        fprintf(stderr, "dnet_tool: cannot listen on 127.0.0.1:%u\n", options.port);
        return 1;
    }
    // Comes after listen, since with port 0 the number is known just then, and before accept, so
    // that whoever starts the game can read it during the wait.
    if (options.portFile != nullptr) {
        std::string temporary = std::string(options.portFile) + ".part";
        FILE* file = fopen(temporary.c_str(), "w");
        if (file == nullptr)
            return 1;
        fprintf(file, "%u\n", link->getPort());
        fclose(file);
        rename(temporary.c_str(), options.portFile); // readers never see a half-written port
    }
    if (!link->accept(options.waitSeconds * 1000)) {
        fprintf(stderr, "dnet_tool: the game did not connect\n");
        return 1;
    }
    // A failure here means that no usable challenge came within five seconds or that the proof
    // could not be sent.
    if (options.authenticate && !link->answerChallenge(key, 5000)) {
        fprintf(stderr, "dnet_tool: no key challenge from the game\n");
        return 1;
    }
    // The proof is out and nothing below needs the key.
    dnetForgetKey(key);
    std::unique_ptr<DnetToolRecord> record(new DnetToolRecord);
    const std::vector<std::string>& command = options.command;
    // The size tests in this chain are what allow the run functions to index the leading words
    // without checking again. A command that matches no branch, or has too few words for its
    // branch, falls through to usage, by which time the game has already connected.
    if (command[0] == "tty")
        return runTty(*link, record.get());
    if (command[0] == "con" && command.size() >= 2)
        return runConsole(*link, command, record.get());
    if (command[0] == "edit" && command.size() >= 2 && command[1] == "get")
        return runEditGet(*link, command, record.get());
    if (command[0] == "edit" && command.size() >= 2 && command[1] == "set")
        return runEditSet(*link, command, record.get());
    if (command[0] == "exp" && command.size() >= 2)
        return runExposure(*link, command, record.get());
    if (command[0] == "mec" && command.size() >= 3)
        return runMecRequest(*link, command, record.get());
    if (command[0] == "mec-send" && command.size() == 2)
        return runMecSend(*link, command[1], record.get());
    if (command[0] == "mec-telemetry" && command.size() == 2)
        return runMecTelemetry(*link, command[1], record.get());
    return usage();
}
