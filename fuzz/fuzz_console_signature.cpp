// Random signatures at registration and execution: a signature parses or is refused with a
// message, and a parsed one matches or refuses random argument text, within its fixed fields.
#include "tasks/console/QeConsoleSignature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // A NUL splits the signature from the typed argument text.
    const std::string signatureText = input.substr(0, input.find('\0'));
    const std::string arguments = signatureText.size() < input.size() ? input.substr(signatureText.size() + 1) : "";
    qevo::QeConsoleSignature signature;
    const qevo::QEerrno parsed = signature.parse(signatureText.c_str());
    if (std::strlen(signature.errorText()) >= qevo::QE_CONSOLE_ERROR_SIZE)
        std::abort();
    if (parsed != qevo::QE_OK) {
        if (signature.errorText()[0] == 0)
            std::abort(); // every refusal says why
        return 0;
    }
    signature.valid = true;
    signature.strictEnd = size % 2 == 0;
    qevo::QeConsoleArgList args;
    if (signature.match(arguments.c_str(), &args) == qevo::QE_OK &&
        (args.matched > signature.argumentCount() || args.count > qevo::QE_CONSOLE_MAX_ARGS))
        std::abort();
    char description[1024];
    signature.describe(description, sizeof(description));
    return 0;
}
