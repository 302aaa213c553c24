// URLs and percent-encoding. A URL that parses gives components that write a
// URL which parses to the same components; escaping under any set gives text
// that is encoded for that set and decodes back to the input; components set
// from plain text always make a URL that reads the text back, and so does a
// file path. The lesson import reads typed URLs and paths through these.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "Extension/Source/Models/LessonImport.hpp"
#include "Platform/Foundation/PercentEncoding.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Tests/Fuzz/FuzzSupport.hpp"

namespace {

namespace pf = platform::foundation;
using pf::PercentEncodingSet;
using zavro::fuzz::printable;

// checkEncoding goes through this list, so a set that is not named here is not tried.
constexpr PercentEncodingSet allSets[] = {
    PercentEncodingSet::queryValue, PercentEncodingSet::urlQuery, PercentEncodingSet::urlPath,
    PercentEncodingSet::urlHost,    PercentEncodingSet::urlUser,  PercentEncodingSet::alphanumerics,
};

// Takes the text through parse, components, written text and parse again. Text that is no URL
// stops after the first check.
void checkParse(std::string_view text) {
    const auto url = pf::URL::parse(text);
    const auto components = pf::URLComponents::parse(text);
    // The empty text must give components even though it need not give a URL; for other texts both
    // parsers must agree. This also makes the dereference of components below valid.
    FUZZ_CHECK(components.has_value() == (url.has_value() || text.empty()), printable(text));
    if (!url) return;
    FUZZ_CHECK(url->absoluteString() == text);
    FUZZ_CHECK(url->components() == *components, printable(text));

    // The written form may differ from the typed text, so the comparison is between components.
    // Writing them a second time must give the same text again, so one pass is enough to settle
    // the form.
    const auto written = url->components().string();
    FUZZ_CHECK(written.has_value(), printable(text));
    const auto again = pf::URL::parse(*written);
    FUZZ_CHECK(again.has_value(), printable(text) + " -> " + printable(*written));
    FUZZ_CHECK(again->components() == url->components(), printable(text) + " -> " + *written);
    FUZZ_CHECK(again->components().string() == written, printable(*written));

    // The readers answer for every URL.
    (void)url->host();
    (void)url->path();
    (void)url->isFileURL();
    const std::string last = url->lastPathComponent();
    const std::string extension = url->pathExtension();
    // The extension comes without its dot: "md" fits a last component "notes.md", while ".md"
    // would need "notes..md".
    FUZZ_CHECK(extension.empty() || last.ends_with("." + extension), printable(text));
    if (url->isWebURL()) FUZZ_CHECK(url->hasWebScheme() && !url->host()->empty());
    if (const auto items = url->components().percentEncodedQueryItems()) {
        // "&" separates items, so one inside a name would mean that the query was not split there.
        for (const auto& item : *items) FUZZ_CHECK(item.name.find('&') == std::string::npos);
    }
}

// Runs two encoders side by side: escapingBytes gives a result for any bytes,
// addingPercentEncoding gives one exactly when the text is UTF-8.
void checkEncoding(std::string_view text) {
    const bool utf8 = pf::isValidUTF8(text);
    for (const auto set : allSets) {
        const std::string escaped = pf::escapingBytes(text, set);
        FUZZ_CHECK(pf::isPercentEncoded(escaped, set), printable(escaped));
        const auto decoded = pf::removingPercentEncoding(escaped);
        // Escaping keeps the bytes, so decoding must fail exactly when the input was not UTF-8: a
        // lone byte FF is escaped but has no decoded text.
        FUZZ_CHECK(decoded.has_value() == utf8, printable(text));
        if (decoded) FUZZ_CHECK(*decoded == text, printable(text));

        const auto added = pf::addingPercentEncoding(text, set);
        FUZZ_CHECK(added.has_value() == utf8, printable(text));
        if (!added) continue;
        // The two encoders need not agree for alphanumerics; there the result only has to decode
        // back to the text, as checked next.
        if (set != PercentEncodingSet::alphanumerics) FUZZ_CHECK(*added == escaped, printable(text));
        FUZZ_CHECK(pf::removingPercentEncoding(*added) == text, printable(*added));
    }
}

void checkFileURL(std::string_view text) {
    // The slash makes the path absolute, also for empty input, which becomes "/".
    const std::string path = "/" + std::string(text);
    const pf::URL url = pf::URL::fileURL(path);
    FUZZ_CHECK(url.isFileURL() && url.host() == "", printable(path));
    // Other bytes cannot be asked to read back as they were, but their URL must still parse.
    if (pf::isValidUTF8(path)) FUZZ_CHECK(url.path() == path, printable(path));
    FUZZ_CHECK(pf::URL::parse(url.absoluteString()).has_value(), printable(path));
}

// The same text serves as typed URL and as file path. The checks go one way: a lesson that is
// valid or on YouTube must have a URL, while a URL alone promises neither.
void checkLessonImport(std::string_view text) {
    auto lesson = zavro::LessonImport::emptyLesson();
    lesson.source = zavro::ImportSource::url;
    lesson.urlContent = std::string(text);
    lesson.fileContent = "/" + std::string(text);
    const auto url = lesson.url();
    if (lesson.isYouTubeURL()) FUZZ_CHECK(url.has_value(), printable(text));
    if (lesson.isValid()) FUZZ_CHECK(url.has_value() && url->host().has_value(), printable(text));
    (void)lesson.filename();
}

// The order of the Consume calls decides which input bytes become host, path, query and items;
// changing it gives a saved input another meaning.
void checkComponents(FuzzedDataProvider& provider) {
    const std::string host = provider.ConsumeRandomLengthString(64);
    const std::string path = provider.ConsumeRandomLengthString(128);
    const std::string query = provider.ConsumeRandomLengthString(128);
    std::vector<pf::URLQueryItem> items;
    // Stops at eight items or when the input is used up; without the second condition an exhausted
    // provider would go on adding "n" items.
    while (provider.remaining_bytes() > 0 && items.size() < 8) {
        // The setter below takes encoded items, so names and values are escaped first; a raw "&"
        // would split an item in two.
        std::string name = pf::escapingBytes(provider.ConsumeRandomLengthString(16),
                                             PercentEncodingSet::queryValue);
        if (name.empty()) name = "n";
        std::optional<std::string> value;
        if (provider.ConsumeBool()) {
            value = pf::escapingBytes(provider.ConsumeRandomLengthString(32),
                                      PercentEncodingSet::queryValue);
        }
        items.push_back({std::move(name), std::move(value)});
    }
    const std::string detail = printable(host) + " | " + printable(path) + " | " + printable(query);

    pf::URLComponents components;
    components.setScheme("https");
    components.setHost(host);
    // After a host, a path has to be empty or begin with a slash.
    components.setPath("/" + path);
    components.setPercentEncodedQuery(pf::escapingBytes(query, PercentEncodingSet::urlQuery));
    const auto url = components.url();
    // A URL is required for any host, path and query, even bytes that are not UTF-8; only reading
    // the text back is limited to UTF-8.
    FUZZ_CHECK(url.has_value(), detail);
    if (pf::isValidUTF8(host)) FUZZ_CHECK(url->host() == host, detail);
    if (pf::isValidUTF8(path)) FUZZ_CHECK(url->path() == "/" + path, detail);
    if (pf::isValidUTF8(query)) {
        FUZZ_CHECK(pf::removingPercentEncoding(*url->query()) == query, detail);
    }

    // Replaces the query set above, which is why url was taken and checked first. An empty list
    // must also read back as a list, not as no value.
    components.setPercentEncodedQueryItems(items);
    FUZZ_CHECK(components.percentEncodedQueryItems() == items, detail);
    const auto withItems = components.url();
    FUZZ_CHECK(withItems.has_value(), detail);
    FUZZ_CHECK(withItems->components().percentEncodedQueryItems() == items, detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = zavro::fuzz::text(data, size);
    checkParse(input);
    checkEncoding(input);
    checkFileURL(input);
    checkLessonImport(input);
    // Reads the same bytes again from the start, so one input feeds the text checks and the
    // component check alike.
    FuzzedDataProvider provider(data, size);
    checkComponents(provider);
    return 0;
}
