#include "Extension/Source/Networking/QueryEncoder.hpp"

#include "Platform/Foundation/PercentEncoding.hpp"

namespace zavro {
namespace {

namespace pf = platform::foundation;

// A describable value's text, escaped for a query value; none for the rest.
std::optional<std::string> queryText(const pf::Value& value) {
    const auto text = value.description();
    if (!text) return std::nullopt;
    return pf::escapingBytes(*text, pf::PercentEncodingSet::queryValue);
}

}  // namespace

std::vector<pf::URLQueryItem> QueryEncoder::encode(const HTTPQuery& query) const {
    std::vector<pf::URLQueryItem> items;
    items.reserve(query.size());
    for (const auto& [key, value] : query) {
        if (const auto* list = value.getIf<pf::Value::List>()) {
            for (const auto& element : *list) items.push_back({key, queryText(element)});
        } else if (const auto* set = value.getIf<pf::Value::Set>()) {
            for (const auto& element : set->elements()) items.push_back({key, queryText(element)});
        } else {
            items.push_back({key, queryText(value)});
        }
    }
    return items;
}

}  // namespace zavro
