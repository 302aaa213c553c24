#include "Extension/Source/Models/Level.hpp"

#include "Extension/Source/Localization/ZVL.hpp"

namespace zavro {

// The titles are the catalog's level entries; asking the shared levels area
// for them also creates it on first use.
std::string Level::title() const {
    auto& levels = ZVL::levels();
    switch (case_) {
        case beginner1:
            return levels.beginner_1();
        case beginner2:
            return levels.beginner_2();
        case intermediate1:
            return levels.intermediate_1();
        case intermediate2:
            return levels.intermediate_2();
        case advanced1:
            return levels.advanced_1();
        case advanced2:
            return levels.advanced_2();
    }
    return {};
}

}  // namespace zavro
