#include "Platform/Foundation/UniformType.hpp"

#include "Platform/Foundation/Text.hpp"

namespace platform::foundation {
namespace {

struct KnownType {
    std::string_view extension;
    std::string_view identifier;
    std::string_view preferredExtension;
};

constexpr KnownType knownTypes[] = {
    {"txt", "public.plain-text", "txt"},
    {"text", "public.plain-text", "txt"},
    {"md", "net.daringfireball.markdown", "md"},
    {"markdown", "net.daringfireball.markdown", "md"},
    {"htm", "public.html", "html"},
    {"html", "public.html", "html"},
    {"pdf", "com.adobe.pdf", "pdf"},
    {"epub", "org.idpf.epub-container", "epub"},
    {"docx", "org.openxmlformats.wordprocessingml.document", "docx"},
    {"mp3", "public.mp3", "mp3"},
    {"m4a", "com.apple.m4a-audio", "m4a"},
};

}  // namespace

std::optional<UniformType> UniformType::fromFilenameExtension(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    const std::string lower = asciiLowercased(extension);
    for (const auto& known : knownTypes) {
        if (known.extension == lower) {
            return UniformType(std::string(known.identifier),
                               std::string(known.preferredExtension));
        }
    }
    return UniformType("dyn." + lower, lower);
}

bool UniformType::conforms(const UniformType& other) const {
    return identifier_ == other.identifier_ || other.identifier_ == "public.data";
}

}  // namespace platform::foundation
