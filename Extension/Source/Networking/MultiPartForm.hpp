#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Extension/Source/Networking/HTTPBody.hpp"
#include "Platform/Foundation/Error.hpp"
#include "Platform/Foundation/StringEncoding.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Platform/Foundation/Value.hpp"

namespace zavro {

using MultiPartParameters = std::map<std::string, platform::foundation::Value>;

// A multipart/form-data body: named parts between boundary lines, the texts in
// one character encoding.
//
// A part is written as its delimiter line, a Content-Disposition line (with the
// file name for a file), for a file a Content-Type line (always UTF-8), a blank
// line and the content. The content of a part is, by its value: bytes as they
// are; a string in the form's encoding; a list or set as its elements'
// descriptions joined by ","; a number or Boolean as its description. A map, a
// null or an opaque value cannot be written.
//
// A double quote, CR or LF in a part name or file name would end the header
// line early, so they are written as %22, %0D and %0A.
struct MultiPartForm final : HTTPBody {
    using File = platform::foundation::FilePart;
    class EncodingError;

    MultiPartParameters parameters;
    std::string boundary;
    platform::foundation::StringEncoding encoding = platform::foundation::StringEncoding::utf8;

    MultiPartForm(MultiPartParameters parameters, std::string boundary,
                  platform::foundation::StringEncoding encoding)
        : parameters(std::move(parameters)), boundary(std::move(boundary)), encoding(encoding) {}

    // "------------------------" (24 hyphens) and a new UUID's text: 60
    // characters, new for every call.
    static std::string makeBoundary();

    // The IANA character-set name of the encoding, or none.
    std::optional<std::string> characterSet() const;

    // Content-Type: multipart/form-data; charset=<name>; boundary=<boundary>
    // ("utf-8" stands in for an encoding without name).
    HTTPHeaders additionalHeaders() const override;

    // The body's bytes (never none); throws EncodingError.
    std::optional<platform::foundation::Data> encode() const override;
    platform::foundation::Data encodedData() const;
};

class MultiPartForm::EncodingError : public platform::foundation::Error {
  public:
    enum class Kind { name, value, invalidCollection, characterSetName };

    // A part's name, header line or value cannot be written.
    static EncodingError name(std::string partName) {
        return {Kind::name, {}, std::move(partName)};
    }
    // A value that cannot be written; also the boundary, when the form's
    // encoding cannot hold it (under the part name "boundary").
    static EncodingError value(std::string value, std::string name) {
        return {Kind::value, std::move(value), std::move(name)};
    }
    // An element of a list or set part has no description, or the joined text
    // cannot be written.
    static EncodingError invalidCollection(std::string name) {
        return {Kind::invalidCollection, {}, std::move(name)};
    }
    // The form's encoding has no IANA character-set name.
    static EncodingError characterSetName() { return {Kind::characterSetName, {}, {}}; }

    Kind kind() const { return kind_; }
    const std::string& partName() const { return name_; }
    const std::string& valueText() const { return value_; }

    // The case and its payload, strings quoted and escaped, labels where the
    // case has them: name("title"), value("x", name: "y"),
    // invalidCollection(name: "tags"), characterSetName.
    std::string errorDescription() const;
    std::string localizedDescription() const override { return errorDescription(); }

    bool operator==(const EncodingError& other) const {
        return kind_ == other.kind_ && value_ == other.value_ && name_ == other.name_;
    }

  private:
    EncodingError(Kind kind, std::string value, std::string name)
        : kind_(kind), value_(std::move(value)), name_(std::move(name)) {}

    Kind kind_;
    std::string value_;
    std::string name_;
};

// Makes the request a multipart form POST (or the given method) of the parts:
// a new boundary, the form's headers added (not replacing), the method set,
// and the body set to the form's bytes. When the form cannot be encoded the
// error passes on and the body stays as it was (headers and method are set).
void setMultipartFormData(platform::foundation::URLRequest& request,
                          const MultiPartParameters& parts,
                          platform::foundation::StringEncoding encoding,
                          std::string_view httpMethod);

}  // namespace zavro
