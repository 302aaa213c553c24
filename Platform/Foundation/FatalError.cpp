#include "Platform/Foundation/FatalError.hpp"

#include <cstdlib>
#include <string>

#include "Platform/Foundation/Log.hpp"

namespace platform::foundation {

void fatalError(std::string_view message) {
    writeLog("Fatal error: {}", std::string(message));
    std::abort();
}

}  // namespace platform::foundation
