#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.hpp"

namespace platform::foundation {

// The character encodings texts are written in. Texts in this code base are
// UTF-8 `std::string`s; an encoding turns such a text into bytes.
enum class StringEncoding {
    utf8,
    ascii,
    // 7-bit ASCII in which every other character is written as a backslash
    // escape (\ooo for U+0080 to U+00FF, \uxxxx for the UTF-16 units of the
    // rest, \\ for the backslash). It has no IANA character-set name.
    nonLossyASCII,
};

// The IANA character-set name of the encoding ("utf-8", "us-ascii"), or none.
std::optional<std::string> ianaCharSetName(StringEncoding encoding);

// Appends the text in the encoding when it converts without loss and answers
// true; otherwise answers false and leaves `out` as it was. A text that is not
// well-formed UTF-8 converts to no encoding.
bool appendEncoded(Data& out, std::string_view text, StringEncoding encoding);

// The text in the encoding, or none when it does not convert without loss.
std::optional<Data> encodedData(std::string_view text, StringEncoding encoding);

// Whether the text converts to the encoding without loss.
bool canBeConverted(std::string_view text, StringEncoding encoding);

// Bytes read as text without a given encoding, as UTF-8: UTF-16 after its
// byte-order mark (either byte order), else UTF-8 (a byte-order mark is
// skipped). None when the bytes are not well-formed in that encoding (an odd
// length or an unpaired surrogate in UTF-16); then `validPrefix`, when given,
// receives how many bytes from the start (a byte-order mark included) are
// well-formed.
std::optional<std::string> decodedText(const Data& bytes, std::size_t* validPrefix = nullptr);

// Bytes of a web answer read as text, as UTF-8, given the character set the
// answer names (`HTTPURLResponse::textEncodingName`). A byte-order mark decides
// first, and bytes that are well-formed UTF-8 are read as UTF-8 whatever the
// name says (servers often label UTF-8 as ISO-8859-1 or us-ascii); other bytes
// are read in the named set (an IANA name or an alias that ICU knows). None
// when the bytes are not well-formed in the encoding read, or the name names
// no set a converter knows. Without a name, as `decodedText(bytes)`.
std::optional<std::string> decodedText(const Data& bytes,
                                       const std::optional<std::string>& characterSet);

}  // namespace platform::foundation
