/*
 * Describes the popover in a heading line, followed by its views once they are loaded.
 */
#include "Extension/Source/Extension/PopoverPicture.hpp"

#include <sstream>

#include "Platform/AppKit/ViewPicture.hpp"

namespace zavro {

namespace appkit = platform::appkit;

std::string popoverPicture(appkit::ViewController& popover) {
    std::ostringstream heading;
    const appkit::Size size = popover.preferredContentSize();
    // Open means that the loaded view sits in a window; isViewLoaded() comes first so that view()
    // is not asked before then.
    heading << "Popover " << appkit::quotedText(popover.title()) << " " << size.width << "x"
            << size.height << (popover.isViewLoaded() && popover.view()->window() ? " open" : " closed")
            << "\n";
    if (!popover.isViewLoaded()) return heading.str();
    return heading.str() + appkit::viewPicture(*popover.view());
}

}  // namespace zavro
