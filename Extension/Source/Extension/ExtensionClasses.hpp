#pragma once

namespace zavro {

// Makes the extension known to AppKit's by-name side before the popover's
// storyboard loads: the key-list text properties of buttons and text fields
// (zvl_title, zvl_placeholderString, zvl_stringValue), and the view
// controller classes that the storyboard names, made by class name. Runs its
// work once per process; any thread. A tab's controller class joins here with
// one appkit::registerClass line.
void registerExtensionClasses();

}  // namespace zavro
