#pragma once

#include <string>

#include "Platform/AppKit/ViewController.hpp"

namespace zavro {

// The popover as a user would see it, in text: a first line with its title,
// size and whether it is open, then the visible tab (its index and label) and
// that tab's controls with what they show (see appkit::viewPicture). It reads
// the views only, never the state behind them. Main thread.
//
//   Popover "Import Lesson" 320x240 open
//   TabView tab 0 "Login"
//     Label "Sign in to Zavro in Safari to import lessons."
//     Button "Log In"
std::string popoverPicture(platform::appkit::ViewController& popover);

}  // namespace zavro
