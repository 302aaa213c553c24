#include "Extension/Source/Networking/MultiPartForm.hpp"

#include <cstdio>

#include "Extension/Source/Extensions/DebugDescription.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace zavro {

namespace pf = platform::foundation;
using EncodingError = MultiPartForm::EncodingError;

namespace {

constexpr std::string_view crlf = "\r\n";

void appendBytes(pf::Data& out, std::string_view bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A name or file name inside a quoted header parameter.
std::string quotedParameter(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "%22";
                break;
            case '\r':
                out += "%0D";
                break;
            case '\n':
                out += "%0A";
                break;
            default:
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// The content of a list or set part: every element's description joined by ",".
std::string joinedDescriptions(const std::vector<pf::Value>& elements,
                               const std::string& partName) {
    std::string joined;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto text = elements[i].description();
        if (!text) throw EncodingError::invalidCollection(partName);
        if (i > 0) joined.push_back(',');
        joined += *text;
    }
    return joined;
}

// Bytes to reserve up front, so the body is written into one buffer.
std::size_t estimatedSize(const MultiPartParameters& parameters, const std::string& boundary) {
    std::size_t size = 2 * boundary.size() + 16;
    for (const auto& [name, value] : parameters) {
        size += boundary.size() + name.size() + 80;
        if (const auto* data = value.getIf<pf::Data>()) size += data->size();
        if (const auto* text = value.getIf<std::string>()) size += text->size();
        if (const auto* file = value.getIf<pf::FilePart>()) {
            size += file->data.size() + file->filename.size() + file->contentType.size() + 32;
        }
    }
    return size;
}

void writePart(pf::Data& body, const std::string& name, const pf::Value& value,
               const std::string& boundary, pf::StringEncoding encoding) {
    const auto write = [&](std::string_view text, const EncodingError& error) {
        if (!pf::appendEncoded(body, text, encoding)) throw error;
    };

    if (!body.empty()) appendBytes(body, crlf);
    write("--" + boundary, EncodingError::value(boundary, "boundary"));
    appendBytes(body, crlf);

    const auto* file = value.getIf<pf::FilePart>();
    std::string header = "Content-Disposition: form-data; name=" + quotedParameter(name);
    if (file) {
        header += "; filename=" + quotedParameter(file->filename);
    } else {
        header += crlf;
    }
    write(header, EncodingError::name(name));
    appendBytes(body, crlf);

    if (file) {
        // The media type is always UTF-8; it must stay one header line.
        if (!pf::isValidUTF8(file->contentType) ||
            file->contentType.find_first_of("\r\n") != std::string::npos) {
            throw EncodingError::name(name);
        }
        appendBytes(body, "Content-Type: ");
        appendBytes(body, file->contentType);
        appendBytes(body, crlf);
        appendBytes(body, crlf);
        body.insert(body.end(), file->data.begin(), file->data.end());
        return;
    }

    if (const auto* data = value.getIf<pf::Data>()) {
        body.insert(body.end(), data->begin(), data->end());
    } else if (const auto* text = value.getIf<std::string>()) {
        write(*text, EncodingError::name(name));
    } else if (value.is<pf::Value::Map>()) {
        throw EncodingError::name(name);
    } else if (const auto* list = value.getIf<pf::Value::List>()) {
        write(joinedDescriptions(*list, name), EncodingError::invalidCollection(name));
    } else if (const auto* set = value.getIf<pf::Value::Set>()) {
        write(joinedDescriptions(set->elements(), name), EncodingError::invalidCollection(name));
    } else if (const auto description = value.description()) {
        write(*description, EncodingError::name(name));
    } else {
        throw EncodingError::name(name);
    }
}

pf::Data encodeMultipart(const MultiPartParameters& parameters, const std::string& boundary,
                         pf::StringEncoding encoding) {
    if (!pf::ianaCharSetName(encoding)) throw EncodingError::characterSetName();
    pf::Data body;
    body.reserve(estimatedSize(parameters, boundary));
    for (const auto& [name, value] : parameters) writePart(body, name, value, boundary, encoding);
    appendBytes(body, crlf);
    if (!pf::appendEncoded(body, "--" + boundary + "--", encoding))
        throw EncodingError::value(boundary, "boundary");
    appendBytes(body, crlf);
    return body;
}

}  // namespace

std::string MultiPartForm::makeBoundary() {
    return std::string(24, '-') + pf::UUID().uuidString();
}

std::optional<std::string> MultiPartForm::characterSet() const {
    return pf::ianaCharSetName(encoding);
}

HTTPHeaders MultiPartForm::additionalHeaders() const {
    return {{"Content-Type", "multipart/form-data; charset=" + characterSet().value_or("utf-8") +
                                 "; boundary=" + boundary}};
}

pf::Data MultiPartForm::encodedData() const {
    return encodeMultipart(parameters, boundary, encoding);
}

std::optional<pf::Data> MultiPartForm::encode() const {
    return encodedData();
}

std::string EncodingError::errorDescription() const {
    switch (kind_) {
        case Kind::name:
            return "name(" + debugQuoted(name_) + ")";
        case Kind::value:
            return "value(" + debugQuoted(value_) + ", name: " + debugQuoted(name_) + ")";
        case Kind::invalidCollection:
            return "invalidCollection(name: " + debugQuoted(name_) + ")";
        case Kind::characterSetName:
            return "characterSetName";
    }
    return {};
}

void setMultipartFormData(pf::URLRequest& request, const MultiPartParameters& parts,
                          pf::StringEncoding encoding, std::string_view httpMethod) {
    // The parts are encoded where they are: a large file is not copied first.
    const MultiPartForm headersOnly({}, MultiPartForm::makeBoundary(), encoding);
    for (const auto& [name, value] : headersOnly.additionalHeaders()) request.addValue(value, name);
    request.setHTTPMethod(std::string(httpMethod));
    request.setHTTPBody(encodeMultipart(parts, headersOnly.boundary, encoding));
}

}  // namespace zavro
