#pragma once

#include <string>

#include "Platform/AppKit/View.hpp"

namespace platform::appkit {

// A picture of a view tree in text, one line per view that shows something,
// indented two spaces per level: what a user sees of each control (its text,
// or its placeholder while it is empty; title, items, selection, state;
// "editing" on a field or combo box being edited), whether it is disabled or
// hidden (a hidden view or grid row is one line, without what it holds), and
// for a tab view only the selected tab. Grid rows appear as "row <id>" lines. Texts are
// quoted, with quotes, backslashes and control characters escaped, so each
// view stays one line. It reads only the views.
//
//   TabView tab 1 "Form"
//     Grid
//       row titleRow
//         Label "Title:"
//         TextField "" placeholder "lesson title"
//       row upgradeRow hidden
std::string viewPicture(const View& root);

// A text as the picture quotes it.
std::string quotedText(const std::string& text);

}  // namespace platform::appkit
