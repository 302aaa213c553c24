#pragma once

#include <exception>
#include <string>

namespace platform::foundation {

// Base of every error value the system throws. Its description is the text a
// user may be shown; it must never contain a secret such as the API token.
class Error : public std::exception {
public:
    ~Error() override = default;

    virtual std::string localizedDescription() const = 0;

    const char* what() const noexcept override {
        try {
            whatCache_ = localizedDescription();
        } catch (...) {
            whatCache_.clear();
        }
        return whatCache_.c_str();
    }

private:
    mutable std::string whatCache_;
};

}  // namespace platform::foundation
