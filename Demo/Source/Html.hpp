#pragma once

#include <string>
#include <string_view>

#include "Tests/Support/LoopbackServer.hpp"

namespace zavro::demo {

// The text with &, <, >, " and ' written as character references.
std::string htmlEscaped(std::string_view text);

// A small UTF-8 HTML page; `body` is markup, the title is escaped here.
std::string htmlPage(std::string_view title, std::string_view body);

// Answers with a page (text/html).
testing::Reply htmlReply(std::string page, int status = 200);

}  // namespace zavro::demo
