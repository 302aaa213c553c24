// Rendering the lesson form for a user with many languages and courses should
// cost about what writing the same item titles into the same controls costs:
// the menus are rebuilt on every render, but the languages' display names are
// not worked out afresh each time.
#include <benchmark/benchmark.h>

#include <unicode/locid.h>

#include <memory>
#include <string>
#include <vector>

#include "Extension/Source/Extension/ExtensionClasses.hpp"
#include "Extension/Source/Extension/ImportLessonViewController.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/Storyboard.hpp"
#include "Platform/Concurrency/MainQueue.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Store/Dependencies.hpp"
#include "Platform/Store/Shared.hpp"

namespace {

namespace appkit = platform::appkit;
namespace store = platform::store;
using zavro::ImportLessonFeature;
using zavro::ImportLessonViewController;

constexpr int languageCount = 100;
constexpr int courseCount = 500;

// The first languages that ICU knows by a two-letter code.
std::vector<std::string> languageCodes() {
    std::vector<std::string> codes;
    for (const char* const* code = icu::Locale::getISOLanguages(); *code && codes.size() < languageCount;
         ++code) {
        codes.emplace_back(*code);
    }
    return codes;
}

std::vector<zavro::LessonImport::Course> courses() {
    std::vector<zavro::LessonImport::Course> list;
    for (int i = 1; i <= courseCount; ++i) list.push_back({i, "Course number " + std::to_string(i)});
    return list;
}

// A form over a store of its own, its view loaded from the storyboard.
struct Form {
    store::DependencyScope scope{[] {
        auto values = store::DependencyValues::current();
        values.setContext(store::DependencyContext::test);
        values.set<store::SharedRegistryKey>(store::SharedRegistry::temporary());
        return values;
    }()};
    std::unique_ptr<ImportLessonViewController::FormStore> formStore;
    std::shared_ptr<ImportLessonViewController> view;

    Form() {
        ImportLessonFeature::State state;
        state.languages = languageCodes();
        state.language = std::string("fr");
        state.courses = courses();
        formStore = std::make_unique<ImportLessonViewController::FormStore>(std::move(state),
                                                                            ImportLessonFeature());
        zavro::registerExtensionClasses();
        const auto storyboard = appkit::Storyboard::named("ExtensionViewControllers",
                                                          *platform::foundation::Bundle::main());
        appkit::registerClass(
            "ImportLessonViewController",
            [this]() -> std::shared_ptr<platform::foundation::Object> {
                return std::make_shared<ImportLessonViewController>(*formStore);
            },
            [](const platform::foundation::Object& object) {
                return dynamic_cast<const ImportLessonViewController*>(&object) != nullptr;
            });
        view = std::dynamic_pointer_cast<ImportLessonViewController>(
            storyboard->instantiateController("form"));
        view->loadViewIfNeeded();
        platform::concurrency::drainMain();
    }
};

// One render: a change of the title, which render reads, and the run of the
// observation that follows.
void formRender(benchmark::State& benchmarkState) {
    Form form;
    bool flip = false;
    for (auto _ : benchmarkState) {
        flip = !flip;
        form.formStore->send(ImportLessonFeature::titleChanged{flip ? "a" : "b"});
        platform::concurrency::drainMain();
    }
}

// The floor: the same titles written into the same controls, nothing worked
// out.
void itemTitlesOnly(benchmark::State& benchmarkState) {
    Form form;
    const auto& state = form.formStore->state();
    std::vector<std::string> languageTitles;
    for (const auto& option : state.languageOptions()) languageTitles.push_back(option.second);
    std::vector<std::string> courseTitles;
    for (const auto& course : state.courses.get()) courseTitles.push_back(course.title);
    std::vector<std::string> levelTitles;
    for (const auto level : zavro::Level::allCases) levelTitles.push_back(zavro::Level(level).title());
    const std::vector<std::string> sourceTitles = {"URL", "Text"};

    const auto language = form.view->languageButton.lock();
    const auto course = form.view->coursePicker.lock();
    const auto level = form.view->levelButton.lock();
    const auto source = form.view->sourceButton.lock();
    for (auto _ : benchmarkState) {
        std::vector<std::shared_ptr<appkit::MenuItem>> items;
        items.reserve(languageTitles.size());
        for (const auto& title : languageTitles) items.push_back(std::make_shared<appkit::MenuItem>(title, "", ""));
        auto menu = language->menu();
        menu->setItems(std::move(items));
        language->setMenu(menu);
        course->removeAllItems();
        for (const auto& title : courseTitles) course->addItemWithObjectValue(title);
        level->removeAllItems();
        for (const auto& title : levelTitles) level->addItemWithTitle(title);
        source->removeAllItems();
        for (const auto& title : sourceTitles) source->addItemWithTitle(title);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(itemTitlesOnly);
BENCHMARK(formRender);

}  // namespace
