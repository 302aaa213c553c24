#pragma once

#include <string>

namespace platform::appkit {

// A colour as the controls and layers hold it: its components and, for the
// system's named colours, the name (which a copy with another alpha keeps).
struct Color {
    std::string name;
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static Color systemRed() { return Color{"systemRed", 1.0, 59.0 / 255, 48.0 / 255, 1.0}; }
    static Color labelColor() { return Color{"labelColor", 0, 0, 0, 0.85}; }
    static Color clear() { return Color{"clear", 0, 0, 0, 0}; }

    Color withAlphaComponent(double newAlpha) const {
        Color copy = *this;
        copy.alpha = newAlpha;
        return copy;
    }

    bool operator==(const Color&) const = default;
};

}  // namespace platform::appkit
