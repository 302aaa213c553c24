// The multipart form: parts with random names, file names, media types and
// contents. A form that cannot be written must fail with the error of its
// first faulty part, described on one line; a form that is written must parse
// back, with a plain multipart reader and the boundary its header names, to
// the same names (as the header escapes them), file names, media types and
// bytes, also when a request is made of it.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "Extension/Source/Networking/MultiPartForm.hpp"
#include "Platform/Foundation/StringEncoding.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;
using pf::Value;
using zavro::MultiPartForm;
using EncodingError = MultiPartForm::EncodingError;

const std::string fixedBoundary = "------------------------6F2C4E1A-5D3B-4A7C-9E8F-0B1D2C3E4F5A";

// Makes the elements of lists and sets. The default case yields a map, so that some collections
// hold an element without a description and run into the invalidCollection error that expectedPart
// foresees.
Value describableValue(FuzzedDataProvider& provider) {
    switch (provider.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return Value(provider.ConsumeIntegral<std::int64_t>());
        case 1:
            return Value(provider.ConsumeFloatingPoint<double>());
        case 2:
            return Value(provider.ConsumeBool());
        case 3:
            return Value(provider.ConsumeRandomLengthString(16));
        default:
            return Value(Value::Map{});  // no description
    }
}

// Picks the kind of a part from the next input bytes. Kinds that can be written and kinds that
// must be refused are mixed, so one form can hold good parts before its first faulty one.
Value partValue(FuzzedDataProvider& provider) {
    switch (provider.ConsumeIntegralInRange(0, 8)) {
        case 0:
            return Value(provider.ConsumeRandomLengthString(64));
        case 1: {
            // ConsumeBytes returns fewer bytes than asked for when the input runs out, so the
            // chosen length is an upper limit and the data may be empty.
            const auto bytes = provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegralInRange(0, 64));
            return Value(pf::Data(bytes.begin(), bytes.end()));
        }
        case 2: {
            pf::FilePart file;
            file.filename = provider.ConsumeRandomLengthString(32);
            // A fixed, valid media type keeps about half of the file parts writable. The random
            // one may hold CR, LF or bytes that are no UTF-8, which expectedPart answers with an
            // error.
            file.contentType = provider.ConsumeBool() ? "text/plain"
                                                      : provider.ConsumeRandomLengthString(24);
            const auto bytes = provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegralInRange(0, 128));
            file.data.assign(bytes.begin(), bytes.end());
            return Value(std::move(file));
        }
        case 3:
            return Value(provider.ConsumeIntegral<std::int64_t>());
        case 4:
            return Value(provider.ConsumeFloatingPoint<double>());
        case 5:
            return Value(provider.ConsumeBool());
        case 6:
        case 7: {
            Value::List list;
            const int count = provider.ConsumeIntegralInRange(0, 4);
            for (int i = 0; i < count; ++i) list.push_back(describableValue(provider));
            // Cases 6 and 7 share this code, and the next bool decides between list and set. Both
            // are built from the same elements, but a set is later read in the order of its own
            // elements().
            if (provider.ConsumeBool()) return Value(std::move(list));
            Value::Set set;
            for (auto& element : list) set.insert(std::move(element));
            return Value(std::move(set));
        }
        default:
            return provider.ConsumeBool() ? Value(Value::Map{}) : Value();
    }
}

// Replaces the three characters that would end the quoted parameter or its header line: a"b
// becomes a%22b. The percent sign itself is kept, so a name that already reads a%22b gives the
// same header text. That is why names are compared in their escaped form and not turned back.
std::string escapedParameter(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct ExpectedPart {
    std::string name;  // as written in the header
    // File name and media type are set together, for file parts, or both left empty. readBack
    // refuses a part that has one without the other.
    std::optional<std::string> filename;
    std::optional<std::string> contentType;
    std::string content;
};

// The part as the form writes it, or the error it must fail with.
std::variant<ExpectedPart, EncodingError> expectedPart(const std::string& name, const Value& value,
                                                       pf::StringEncoding encoding) {
    const auto fits = [&](std::string_view text) { return pf::canBeConverted(text, encoding); };
    ExpectedPart part{escapedParameter(name), std::nullopt, std::nullopt, {}};
    // The name is tested before the value, so a part with both a bad name and a bad collection
    // must report the name. The test uses the escaped text, while the error carries the name as it
    // was given.
    if (!fits(part.name)) return EncodingError::name(name);

    if (const auto* file = value.getIf<pf::FilePart>()) {
        part.filename = escapedParameter(file->filename);
        // A file name that does not fit is reported under the name of its part, not under the file
        // name.
        if (!fits(*part.filename)) return EncodingError::name(name);
        // The media type goes into its header line without escaping, so a line break in it is an
        // error here and not replaced as in a file name. It is tested as UTF-8 whatever the form's
        // encoding is.
        if (!pf::isValidUTF8(file->contentType) ||
            file->contentType.find_first_of("\r\n") != std::string::npos) {
            return EncodingError::name(name);
        }
        part.contentType = file->contentType;
        // The bytes of files and of plain data are taken as they are. The encoding is not applied
        // to them, so any content is allowed, CR LF included.
        part.content = pf::stringFromData(file->data);
        return part;
    }
    if (const auto* data = value.getIf<pf::Data>()) {
        part.content = pf::stringFromData(*data);
        return part;
    }
    // Lists and sets are written alike, so both are read through one pointer. It stays null for
    // other kinds; an empty collection still sets it and gives a part with empty content.
    const std::vector<Value>* elements = nullptr;
    if (const auto* list = value.getIf<Value::List>()) elements = list;
    if (const auto* set = value.getIf<Value::Set>()) elements = &set->elements();
    if (elements) {
        for (std::size_t i = 0; i < elements->size(); ++i) {
            const auto text = (*elements)[i].description();
            // The first element without a description fails the whole collection, before the
            // joined text is tested against the encoding.
            if (!text) return EncodingError::invalidCollection(name);
            // The comma depends on the position, not on the text so far. Descriptions 1 and 2 give
            // "1,2", and two empty descriptions still give ",".
            if (i > 0) part.content.push_back(',');
            part.content += *text;
        }
        if (!fits(part.content)) return EncodingError::invalidCollection(name);
        return part;
    }
    // A map as the part's own value is a name error; a map inside a list or set ends as
    // invalidCollection above.
    if (value.is<Value::Map>()) return EncodingError::name(name);
    const auto description = value.description();
    if (!description || !fits(*description)) return EncodingError::name(name);
    part.content = *description;
    return part;
}

// A plain multipart reader: the parts between the delimiter lines, each with
// its header lines. None when the body is not well-formed.
std::optional<std::vector<ExpectedPart>> readBack(std::string body, const std::string& boundary) {
    const std::string delimiter = "\r\n--" + boundary;
    // The first delimiter may stand at the very start of the body. With CR LF put before it, it
    // matches the same search text as the later ones.
    if (!body.starts_with("\r\n")) body.insert(0, "\r\n");
    if (!body.starts_with(delimiter)) return std::nullopt;
    std::size_t pos = delimiter.size();
    std::vector<ExpectedPart> parts;
    for (;;) {
        // At this point pos is just behind a delimiter. The comparison takes all that remains, so
        // the body must end right after the closing "--" and its line break.
        if (body.compare(pos, std::string::npos, "--\r\n") == 0) return parts;
        if (body.compare(pos, 2, "\r\n") != 0) return std::nullopt;
        pos += 2;
        // The first blank line ends the headers. This holds because escaping and the media type
        // check keep line breaks out of the header values.
        const auto headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos) return std::nullopt;
        const std::string headers = body.substr(pos, headersEnd - pos);
        pos = headersEnd + 4;
        // The CR LF before a delimiter belongs to the delimiter and not to the content. For an
        // empty part the delimiter follows the blank line directly, so next equals pos and the
        // content is empty.
        const auto next = body.find(delimiter, pos);
        if (next == std::string::npos) return std::nullopt;

        ExpectedPart part;
        part.content = body.substr(pos, next - pos);
        pos = next + delimiter.size();

        const auto lineEnd = headers.find("\r\n");
        const std::string disposition = headers.substr(0, lineEnd);
        const std::string prefix = "Content-Disposition: form-data; name=\"";
        if (!disposition.starts_with(prefix)) return std::nullopt;
        // The first quote ends the name, which is right only because quotes inside a name are
        // written as %22.
        const auto nameEnd = disposition.find('"', prefix.size());
        if (nameEnd == std::string::npos) return std::nullopt;
        part.name = disposition.substr(prefix.size(), nameEnd - prefix.size());
        const std::string rest = disposition.substr(nameEnd + 1);
        if (!rest.empty()) {
            const std::string filePrefix = "; filename=\"";
            if (!rest.starts_with(filePrefix) || !rest.ends_with("\"")) return std::nullopt;
            part.filename = rest.substr(filePrefix.size(), rest.size() - filePrefix.size() - 1);
            // A quote left inside the file name means that it was not escaped, or that another
            // parameter follows it.
            if (part.filename->find('"') != std::string::npos) return std::nullopt;
        }
        if (lineEnd != std::string::npos) {
            // Everything after the first line is taken as the media type line. A further header
            // would end up in contentType and fail the later comparison.
            const std::string typeLine = headers.substr(lineEnd + 2);
            if (!typeLine.starts_with("Content-Type: ")) return std::nullopt;
            // 14 is the length of "Content-Type: ", including the space.
            part.contentType = typeLine.substr(14);
        }
        if (part.filename.has_value() != part.contentType.has_value()) return std::nullopt;
        parts.push_back(std::move(part));
    }
}

void checkReadsBack(const pf::Data& body, const std::string& boundary,
                    const std::vector<ExpectedPart>& expectedParts) {
    const auto parts = readBack(pf::stringFromData(body), boundary);
    FUZZ_CHECK(parts.has_value(), zavro::fuzz::printable(pf::stringFromData(body)));
    // The sizes must agree before the loop uses one index for both lists. Parts are compared by
    // position, so the form must write them in the order in which the parameters are iterated.
    FUZZ_CHECK(parts->size() == expectedParts.size());
    for (std::size_t i = 0; i < parts->size(); ++i) {
        const auto& got = (*parts)[i];
        const auto& want = expectedParts[i];
        FUZZ_CHECK(got.name == want.name, zavro::fuzz::printable(got.name));
        FUZZ_CHECK(got.filename == want.filename, zavro::fuzz::printable(want.name));
        FUZZ_CHECK(got.contentType == want.contentType, zavro::fuzz::printable(want.name));
        FUZZ_CHECK(got.content == want.content, zavro::fuzz::printable(want.name));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // About one input in ten uses an encoding other than UTF-8, since those make many forms fail
    // early. When the input is used up the range gives its minimum, 0, so an empty input takes
    // this branch too.
    const auto encoding = provider.ConsumeIntegralInRange(0, 9) == 0
                              ? (provider.ConsumeBool() ? pf::StringEncoding::ascii
                                                        : pf::StringEncoding::nonLossyASCII)
                              : pf::StringEncoding::utf8;
    zavro::MultiPartParameters parameters;
    const int count = provider.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        std::string name = provider.ConsumeRandomLengthString(24);
        // A repeated name replaces the earlier value, so each name occurs once in the form.
        parameters.insert_or_assign(std::move(name), partValue(provider));
    }
    const MultiPartForm form(parameters, fixedBoundary, encoding);
    const auto headers = form.additionalHeaders();
    FUZZ_CHECK(headers.size() == 1 && headers.begin()->second.ends_with("; boundary=" + fixedBoundary));

    // What the form must write, or its first error.
    std::optional<EncodingError> expectedError;
    // An encoding without a character set name fails the form before any part is looked at, even
    // when there are no parts.
    if (!pf::ianaCharSetName(encoding)) expectedError = EncodingError::characterSetName();
    std::vector<ExpectedPart> expectedParts;
    bool holdsDelimiter = false;
    for (const auto& [name, value] : parameters) {
        // Stops at the first error, because the form must report that one and not a later one.
        if (expectedError) break;
        auto part = expectedPart(name, value, encoding);
        if (auto* error = std::get_if<EncodingError>(&part)) {
            expectedError = *error;
        } else {
            auto& expected = std::get<ExpectedPart>(part);
            // This looks for the boundary without the CR LF that readBack needs before it, so it
            // also sets aside some contents the reader could have handled.
            holdsDelimiter = holdsDelimiter || expected.content.find("--" + fixedBoundary) != std::string::npos;
            expectedParts.push_back(std::move(expected));
        }
    }

    pf::Data body;
    try {
        body = form.encodedData();
    } catch (const EncodingError& error) {
        const std::string description = error.errorDescription();
        FUZZ_CHECK(expectedError.has_value(), description);
        for (const char c : description) {
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
            // be negative and count as control characters.
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
                       zavro::fuzz::printable(description));
        }
        FUZZ_CHECK(error == *expectedError,
                   error.errorDescription() + " instead of " + expectedError->errorDescription());
        return 0;
    }
    FUZZ_CHECK(!expectedError.has_value(), expectedError->errorDescription());

    // Content that holds the delimiter ends its part early in any reader.
    if (holdsDelimiter) return 0;
    checkReadsBack(body, fixedBoundary, expectedParts);

    // The request's form has a boundary of its own, which its header names.
    pf::URLRequest request("https://www.zavro.com/api/v3/import/");
    // This stands outside the try block: the same parameters and encoding have just been written
    // without an error, so an exception here is a finding.
    zavro::setMultipartFormData(request, parameters, encoding, "POST");
    const auto contentType = request.value("Content-Type");
    FUZZ_CHECK(contentType.has_value() && request.httpMethod() == "POST" && request.httpBody());
    const auto at = contentType->find("; boundary=");
    FUZZ_CHECK(at != std::string::npos, *contentType);
    // 11 is the length of "; boundary=". The expected parts can be used again because nothing in
    // them depends on the boundary.
    checkReadsBack(*request.httpBody(), contentType->substr(at + 11), expectedParts);
    return 0;
}
