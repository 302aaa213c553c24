#pragma once

#include <string>

#include "Platform/AppKit/View.hpp"

namespace platform::appkit {

// A picture of a view tree in text, one line per view that shows something,
// indented two spaces per level: what each control shows (its text, title,
// items, selection, state), whether it is disabled or hidden, and for a tab
// view only the selected tab. Grid rows appear as "row <id>" lines. Texts are
// quoted, with quotes, backslashes and control characters escaped, so each
// view stays one line. It reads only the views.
//
//   TabView tab 1 "Form"
//     Grid
//       row titleRow
//         Label "Title:"
//         TextField "" placeholder "lesson title"
//       row upgradeRow hidden
//         Button "Upgrade" layer systemRed@0.125 radius 4
std::string viewPicture(const View& root);

// A text as the picture quotes it.
std::string quotedText(const std::string& text);

}  // namespace platform::appkit
