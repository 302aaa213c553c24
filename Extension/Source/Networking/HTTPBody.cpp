#include "Extension/Source/Networking/HTTPBody.hpp"

#include "Platform/Foundation/PercentEncoding.hpp"

namespace zavro {

namespace pf = platform::foundation;

std::shared_ptr<const HTTPBody> HTTPBody::json(pf::Value value) {
    return std::make_shared<JSONBody>(std::move(value));
}

std::shared_ptr<const HTTPBody> HTTPBody::form(const std::map<std::string, std::string>& values) {
    return std::make_shared<FormBody>(values);
}

std::shared_ptr<const HTTPBody> HTTPBody::data(pf::Data data, HTTPHeaders additionalHeaders) {
    return std::make_shared<DataBody>(std::move(data), std::move(additionalHeaders));
}

std::shared_ptr<const HTTPBody> HTTPBody::empty() {
    // Never destroyed: a task may still send a request while the process ends.
    static const auto* const body =
        new std::shared_ptr<const HTTPBody>(std::make_shared<const EmptyBody>());
    return *body;
}

JSONBody::JSONBody(pf::Value value)
    : encoder_([value = std::move(value)]() -> std::optional<pf::Data> {
          return pf::jsonData(value, true);
      }) {}

FormBody::FormBody(const std::map<std::string, std::string>& values) {
    values_.reserve(values.size());
    for (const auto& [name, value] : values) values_.push_back({name, value});
}

std::optional<pf::Data> FormBody::encode() const {
    // A text that cannot be encoded (not UTF-8) counts as "".
    const auto escaped = [](std::string_view text) {
        return pf::addingPercentEncoding(text, pf::PercentEncodingSet::alphanumerics).value_or("");
    };
    std::string text;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (i > 0) text.push_back('&');
        text += escaped(values_[i].name);
        text.push_back('=');
        text += escaped(values_[i].value.value_or(""));
    }
    return pf::dataFromString(text);
}

}  // namespace zavro
