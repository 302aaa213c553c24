#include "Platform/Store/Store.hpp"

#include <exception>

namespace platform::store::detail {

void reportUnhandledEffectError(const std::exception_ptr& error) {
    std::string description = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const foundation::Error& e) {
        description = e.localizedDescription();
    } catch (const std::exception& e) {
        description = e.what();
    } catch (...) {
    }
    concurrency::reportIssue("An effect ended with an error that it did not handle: " +
                             description);
}

}  // namespace platform::store::detail
