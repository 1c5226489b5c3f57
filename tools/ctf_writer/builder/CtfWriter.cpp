// The CTF writer: walks the engine's item table, so the files it makes hold exactly the items a
// table of their version holds, in file order.
#include "CtfWriter.h"

#include "engine/systems/vehicle/QeCarHandling.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

using namespace qevo;

namespace ctf {

namespace {

// Builds a binary handling table from key=value text. writeFromText gathers the lines into a map
// from item key to value text, settles the two header values, then walks the item indices upward
// and passes those the chosen version holds to writeItem, which appends the given value or a
// default. The byte helpers write integers low byte first, so 100 becomes 64 00 00 00. A false
// return comes with a message, and the output may then hold part of a table.
void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Appends the float's bit pattern through putU32; memcpy reads the bits without breaking the
// aliasing rules.
void putFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

// Dropping '\r' as well lets sources with CRLF line ends parse the same as LF ones.
std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The whole text must be consumed, so "12x" fails. An empty text is refused first, because strtod
// would stop at its terminator and look like a complete parse.
bool parseNumber(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == 0;
}

bool parseNumbers(const std::string& text, std::vector<double>& out)
{
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        double value = 0.0;
        if (!parseNumber(word, &value))
            return false;
        out.push_back(value);
    }
    return true;
}

bool writeItem(QeCarHandlingItem item, const std::map<std::string, std::string>& values, std::vector<uint8_t>& out,
               std::string& error)
{
    const QeCarHandlingItemDesc& desc = qeCarHandlingItemDesc(item);
    const auto found = values.find(desc.key);
    const bool given = found != values.end();
    switch (desc.form) {
    case QeCarHandlingForm::Float:
    case QeCarHandlingForm::Int32: {
        double value = desc.defaultValue;
        if (given && !parseNumber(found->second, &value)) {
            error = std::string("\"") + desc.key + "\" is not a number";
            return false;
        }
        // The number was read as a double, so an integer item given as 2.7 is stored as 2.
        if (desc.form == QeCarHandlingForm::Float)
            putFloat(out, float(value));
        else
            putU32(out, uint32_t(int32_t(value)));
        return true;
    }
    case QeCarHandlingForm::Text: {
        const std::string text = given ? found->second : std::string();
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return true;
    }
    case QeCarHandlingForm::Table: {
        std::vector<double> numbers;
        if (given && !parseNumbers(found->second, numbers)) {
            error = std::string("\"") + desc.key + "\" is not a list of numbers";
            return false;
        }
        // The two table kinds differ in default length, which matters just when the text gives no
        // numbers.
        const uint32_t wanted =
            item == QeCarHandlingItem::power_curve ? QE_CAR_POWER_CURVE_ENTRIES : QE_CAR_STEERING_ENTRIES;
        // An absent key and a key with an empty value both end here: a zero header value followed
        // by zero entries.
        if (numbers.empty())
            numbers.assign(wanted + 1, 0.0);
        // The count leaves out the header value: "500 0 40 80" writes 3 and then four floats.
        putU32(out, uint32_t(numbers.size() - 1));
        for (double number : numbers)
            putFloat(out, float(number));
        return true;
    }
    }
    return true;
}

} // namespace

bool writeFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    for (uint32_t number = 1; std::getline(in, line); ++number) {
        // A '#' cuts the line wherever it stands, so a text value cannot contain one.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        if (trim(line).empty())
            continue;
        const size_t equals = line.find('=');
        const std::string key = trim(line.substr(0, equals));
        if (equals == std::string::npos || key.empty()) {
            error = "line " + std::to_string(number) + ": expected key = value";
            return false;
        }
        const QeCarHandlingItem item = qeCarHandlingFindItem(key.c_str());
        if (item == QeCarHandlingItem::Count && key != "format" && key != "version") {
            error = "line " + std::to_string(number) + ": unknown key \"" + key + "\"";
            return false;
        }
        // Stored under the item table's own key, the one writeItem looks up. A repeated key
        // overwrites the earlier value.
        const std::string name = item == QeCarHandlingItem::Count ? key : qeCarHandlingItemDesc(item).key;
        values[name] = trim(line.substr(equals + 1));
    }
    double format = QE_CTF_FORMAT;
    double version = QE_CTF_HIGHEST_VERSION;
    if ((values.count("format") && !parseNumber(values["format"], &format)) ||
        (values.count("version") && !parseNumber(values["version"], &version))) {
        error = "format and version must be numbers";
        return false;
    }
    out.clear();
    putU32(out, uint32_t(int32_t(format)));
    putU32(out, uint32_t(int32_t(version)));
    // Read ahead of the walk, since it decides which items belong in the file.
    double steering = 0.0;
    if (values.count("steering_table_present"))
        parseNumber(values["steering_table_present"], &steering);
    for (uint32_t i = 0; i < QE_CAR_HANDLING_ITEMS; ++i) {
        const QeCarHandlingItem item = QeCarHandlingItem(i);
        if (!qeCarHandlingItemInFile(item, int32_t(version), steering != 0.0))
            continue;
        if (!writeItem(item, values, out, error))
            return false;
    }
    return true;
}

} // namespace ctf
