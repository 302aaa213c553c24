// A web answer's text: its Content-Type (the input's first line) names a
// character set or none, and any body (the rest) is read or refused without
// harm. What is read is UTF-8; a body that is UTF-8 without a byte-order mark
// is read as it is whatever the label; without a label nothing changes.

#include <string>
#include <string_view>

#include "Platform/Foundation/StringEncoding.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;

bool startsWithByteOrderMark(std::string_view bytes) {
    return bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") ||
           bytes.starts_with("\xEF\xBB\xBF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zavro::fuzz::text(data, size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view contentType = input.substr(0, lineEnd);
    const std::string_view body =
        lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    const auto characterSet = pf::charsetParameter(contentType);
    if (characterSet) {
        FUZZ_CHECK(!characterSet->empty(), zavro::fuzz::printable(contentType));
        FUZZ_CHECK(characterSet->front() != ' ' && characterSet->back() != ' ',
                   zavro::fuzz::printable(contentType));
    }

    const pf::Data bytes(body.begin(), body.end());
    const auto text = pf::decodedText(bytes, characterSet);
    if (text) FUZZ_CHECK(pf::isValidUTF8(*text), zavro::fuzz::printable(body));
    if (!startsWithByteOrderMark(body) && pf::isValidUTF8(body)) {
        FUZZ_CHECK(text == std::string(body), zavro::fuzz::printable(body));
    }
    if (!characterSet) FUZZ_CHECK(text == pf::decodedText(bytes), zavro::fuzz::printable(body));
    return 0;
}
