/*
 * Turns a JSON document into view controllers and their views. The text is parsed and its shape
 * checked once, up front, and the tree is then kept unchanged, with an index from scene id to
 * scene. Instantiating a scene makes its controller by class name, sets its properties and gives
 * it a loader that builds the view tree when called. The loader creates views recursively,
 * remembers those with ids, and connects the outlets last. Since the shape was checked, the
 * building code reads members without testing their types again. Faults in a document end in a
 * fatal error, except for unknown class names, which are logged and replaced by the base class.
 */
#include "Platform/AppKit/Storyboard.hpp"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/AppKit/Control.hpp"
#include "Platform/AppKit/GridView.hpp"
#include "Platform/AppKit/Runtime.hpp"
#include "Platform/AppKit/TabView.hpp"
#include "Platform/Foundation/FatalError.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Value.hpp"

namespace platform::appkit {

using Json = nlohmann::ordered_json;

namespace {

// Callers rely on this not returning: they go on to use the iterator or pointer they just tested,
// with no return statement after the call.
[[noreturn]] void fail(const std::string& storyboard, const std::string& problem) {
    foundation::fatalError("Storyboard \"" + storyboard + "\": " + problem);
}

// Converts recursively, keeping integers apart from floating-point numbers; the property
// converters in Runtime.cpp then decide which kinds they accept. JSON null takes the default
// branch and becomes a default-made Value.
foundation::Value toValue(const Json& json) {
    switch (json.type()) {
        case Json::value_t::boolean:
            return json.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return json.get<std::int64_t>();
        case Json::value_t::number_float:
            return json.get<double>();
        case Json::value_t::string:
            return json.get<std::string>();
        case Json::value_t::array: {
            foundation::Value::List list;
            for (const auto& element : json) list.push_back(toValue(element));
            return list;
        }
        case Json::value_t::object: {
            foundation::Value::Map map;
            for (const auto& [key, element] : json.items()) map.emplace(key, toValue(element));
            return map;
        }
        default:
            return {};
    }
}

// Checks the shape of the document, so that instantiating a scene later only
// meets the faults that depend on the registered classes.
class Validator {
  public:
    explicit Validator(const std::string& name) : name_(name) {}

    // Returns pointers into `root`, so the caller must keep that tree alive, in place and
    // unmodified for as long as it uses the map.
    std::map<std::string, const Json*> scenes(const Json& root) {
        requireObject(root, "the document", {"initialController", "scenes"});
        const auto scenes = root.find("scenes");
        if (scenes == root.end() || !scenes->is_array()) fail(name_, "\"scenes\" is not a list");
        std::map<std::string, const Json*> byID;
        for (const auto& scene : *scenes) {
            requireObject(scene, "a scene", {"id", "class", "properties", "outlets", "view"});
            const std::string id = requireString(scene, "id", "a scene");
            const std::string where = "scene \"" + id + "\"";
            requireString(scene, "class", where);
            // emplace() leaves an existing entry alone and reports false, which is how a repeated
            // scene id is noticed.
            if (!byID.emplace(id, &scene).second) fail(name_, "two scenes are named \"" + id + "\"");
            if (const auto properties = scene.find("properties"); properties != scene.end()) {
                requireObject(*properties, where + " properties", {});
            }
            // Ids need to be unique within one scene only, so two scenes may each have an object
            // called "ok". The view has to be walked before the outlets are checked, because that
            // walk fills the set they are checked against.
            ids_.clear();
            if (const auto view = scene.find("view"); view != scene.end()) this->view(*view, where);
            if (const auto outlets = scene.find("outlets"); outlets != scene.end()) {
                requireObject(*outlets, where + " outlets", {});
                for (const auto& [outlet, target] : outlets->items()) {
                    if (!target.is_string() || !ids_.contains(target.get<std::string>())) {
                        fail(name_, "outlet \"" + outlet + "\" of " + where +
                                        " names no object of the scene");
                    }
                }
            }
        }
        if (const auto initial = root.find("initialController"); initial != root.end()) {
            if (!initial->is_string() || !byID.contains(initial->get<std::string>())) {
                fail(name_, "the initial controller names no scene");
            }
        }
        // Done after the loop over all scenes, since a tab may show a scene that comes later in
        // the document. For the same reason these references are not cleared between scenes.
        for (const auto& [scene, where] : sceneReferences_) {
            if (!byID.contains(scene)) fail(name_, where + " shows scene \"" + scene + "\", which is not there");
        }
        return byID;
    }

  private:
    // Checks one view and everything below it, adding ids to `ids_` and tab scenes to
    // `sceneReferences_` on the way. Whether the class exists, or is one that can have tabs, rows
    // or an action, is left to SceneLoader, because that depends on the registered classes.
    void view(const Json& view, const std::string& where) {
        requireObject(view, "a view of " + where,
                      {"class", "id", "frame", "properties", "subviews", "action", "target",
                       "tabs", "rows"});
        const std::string className = requireString(view, "class", "a view of " + where);
        // Used in messages, for example: NSButton of scene "login".
        const std::string here = className + " of " + where;
        identify(view, here);
        if (const auto frame = view.find("frame"); frame != view.end()) {
            // SceneLoader::build() reads elements 0 to 3 as doubles without looking, so both the
            // length and each element's type must hold. [0, 0, 120, 22] passes; three numbers or a
            // quoted "120" do not.
            bool numbers = frame->is_array() && frame->size() == 4;
            for (const auto& n : *frame) numbers = numbers && n.is_number();
            if (!numbers) fail(name_, "the frame of " + here + " is not four numbers");
        }
        if (const auto properties = view.find("properties"); properties != view.end()) {
            requireObject(*properties, "the properties of " + here, {});
        }
        if (const auto action = view.find("action"); action != view.end() && !action->is_string()) {
            fail(name_, "the action of " + here + " is not a selector");
        }
        // A target that is not text compares unequal to both names and is rejected too. Leaving it
        // out is allowed and later means the controller.
        if (const auto target = view.find("target");
            target != view.end() && *target != "controller" && *target != "firstResponder") {
            fail(name_, "the target of " + here + " is neither controller nor firstResponder");
        }
        // `this->` is needed because the parameter has the same name as the method. Subviews share
        // the id set of the scene, so an id may not recur at any depth.
        for (const auto& subview : list(view, "subviews", here)) this->view(subview, where);
        for (const auto& tab : list(view, "tabs", here)) {
            requireObject(tab, "a tab of " + here, {"label", "id", "scene"});
            identify(tab, "a tab of " + here);
            if (const auto label = tab.find("label"); label != tab.end() && !label->is_string()) {
                fail(name_, "a tab label of " + here + " is not text");
            }
            sceneReferences_.emplace_back(requireString(tab, "scene", "a tab of " + here),
                                          "a tab of " + here);
        }
        for (const auto& row : list(view, "rows", here)) {
            requireObject(row, "a row of " + here, {"id", "hidden", "cells"});
            identify(row, "a row of " + here);
            if (const auto hidden = row.find("hidden"); hidden != row.end() && !hidden->is_boolean()) {
                fail(name_, "\"hidden\" of a row of " + here + " is not a Boolean");
            }
            for (const auto& cell : list(row, "cells", "a row of " + here)) {
                // A null cell is a grid position without a view. It has nothing to check, and
                // addRows() passes it on as a null pointer.
                if (!cell.is_null()) this->view(cell, where);
            }
        }
    }

    // A missing member counts as an empty list, so callers can loop without a test. The elements
    // are copies that die with the returned vector; do not keep pointers to them as scenes() does
    // for the document's own nodes.
    std::vector<Json> list(const Json& node, const char* key, const std::string& where) {
        const auto found = node.find(key);
        if (found == node.end()) return {};
        if (!found->is_array()) fail(name_, std::string("\"") + key + "\" of " + where + " is not a list");
        return std::vector<Json>(found->begin(), found->end());
    }

    // Views, tabs and rows share one set of ids, matching the single map in SceneLoader from which
    // outlets are served. An object without an id is fine, but no outlet can name it.
    void identify(const Json& node, const std::string& where) {
        const auto id = node.find("id");
        if (id == node.end()) return;
        if (!id->is_string()) fail(name_, "the id of " + where + " is not text");
        if (!ids_.insert(id->get<std::string>()).second) {
            fail(name_, "two objects of one scene are named \"" + id->get<std::string>() + "\"");
        }
    }

    // An empty `keys` means that any member is allowed, as for properties and outlets, whose names
    // depend on the class. Otherwise a misspelled member such as "subview" is an error instead of
    // being silently ignored.
    void requireObject(const Json& node, const std::string& what, std::set<std::string> keys) {
        if (!node.is_object()) fail(name_, what + " is not an object");
        if (keys.empty()) return;
        for (const auto& [key, value] : node.items()) {
            if (!keys.contains(key)) fail(name_, what + " has an unknown member \"" + key + "\"");
        }
    }

    std::string requireString(const Json& node, const char* key, const std::string& what) {
        const auto found = node.find(key);
        if (found == node.end() || !found->is_string()) {
            fail(name_, what + " has no text \"" + key + "\"");
        }
        return found->get<std::string>();
    }

    // A reference, so the string must outlive the validator. fromText() uses the validator as a
    // temporary and moves the name afterwards.
    const std::string& name_;
    std::set<std::string> ids_;
    // Pairs of a scene id and a description of the tab that shows it, the latter for the error
    // message.
    std::vector<std::pair<std::string, std::string>> sceneReferences_;
};

}  // namespace

// `scenes` points into `root`. Changing `root`, or copying or moving this struct, could leave
// those pointers aimed at the wrong tree, so it is held by unique_ptr and handed on without moving
// the contents.
struct Storyboard::Document {
    Json root;
    std::map<std::string, const Json*> scenes;
};

Storyboard::Storyboard(std::string name, std::unique_ptr<Document> document)
    : name_(std::move(name)), document_(std::move(document)) {}

// Defined here, where Document is complete, because destroying a unique_ptr needs the full type.
Storyboard::~Storyboard() = default;

std::shared_ptr<Storyboard> Storyboard::named(std::string_view name,
                                              const foundation::Bundle& bundle) {
    const auto path = bundle.resourcePath() / (std::string(name) + std::string(fileExtension));
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        foundation::fatalError("Could not find a storyboard named \"" + std::string(name) +
                               "\" in the bundle");
    }
    std::stringstream text;
    // The whole file is read before parsing. An empty file gives empty text, which the parser then
    // rejects as unreadable.
    text << file.rdbuf();
    return fromText(std::string(name), text.str());
}

std::shared_ptr<Storyboard> Storyboard::fromText(std::string name, std::string_view text) {
    // The document is put on the heap before it is filled, so the addresses the validator collects
    // stay valid when ownership passes to the Storyboard.
    auto document = std::make_unique<Document>();
    try {
        document->root = Json::parse(text, nullptr, true, /*ignore_comments=*/true);
    } catch (const Json::parse_error& error) {
        fail(name, std::string("not readable: ") + error.what());
    }
    // Must follow the parse and precede the move of `name` below, as both the check and its
    // messages use the name.
    document->scenes = Validator(name).scenes(document->root);
    return std::shared_ptr<Storyboard>(new Storyboard(std::move(name), std::move(document)));
}

std::optional<std::string> Storyboard::initialSceneID() const {
    const auto initial = document_->root.find("initialController");
    if (initial == document_->root.end()) return std::nullopt;
    // No type test is needed: the validator made sure that a present "initialController" is text
    // and names a scene.
    return initial->get<std::string>();
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialController() const {
    const auto initial = initialSceneID();
    // Gives a null pointer when the document names no initial controller, so callers must be ready
    // for that.
    return initial ? instantiateController(*initial) : nullptr;
}

namespace {

// Makes the objects of one scene's view and wires them to its controller.
class SceneLoader {
  public:
    SceneLoader(const Storyboard& storyboard, const Json& scene, ViewController& controller)
        : storyboard_(storyboard), scene_(scene), controller_(controller) {}

    // The tree is built completely before any outlet is connected, since an outlet may name an
    // object anywhere in it and `objects_` is filled during the build. A scene without a view gets
    // a plain View.
    std::shared_ptr<View> load() {
        const auto view = scene_.find("view");
        auto root = view != scene_.end() ? build(*view) : std::make_shared<View>();
        if (const auto outlets = scene_.find("outlets"); outlets != scene_.end()) {
            for (const auto& [outlet, id] : outlets->items()) connect(outlet, id.get<std::string>());
        }
        return root;
    }

  private:
    [[noreturn]] void failHere(const std::string& problem) const {
        fail(storyboard_.name(),
             "scene \"" + scene_["id"].get<std::string>() + "\": " + problem);
    }

    // Makes one view and, recursively, its subviews and grid cells. The caller attaches the
    // finished view to its parent, so a child has its frame, properties and own children before it
    // is added.
    std::shared_ptr<View> build(const Json& json) {
        const std::string className = json["class"].get<std::string>();
        auto object = makeObject(className);
        if (!object) {
            foundation::writeLog("Unknown class {} in storyboard {}, using NSView", className,
                                 storyboard_.name());
            object = std::make_shared<View>();
        }
        auto view = std::dynamic_pointer_cast<View>(object);
        if (!view) failHere("class " + className + " is not a view class");
        // The id serves both as the view's identifier and as the name outlets use. An "identifier"
        // property is applied later and can change the former, but not the latter.
        if (const auto id = json.find("id"); id != json.end()) {
            view->setIdentifier(id->get<std::string>());
            objects_.emplace(id->get<std::string>(), view);
        }
        if (const auto frame = json.find("frame"); frame != json.end()) {
            // The numbers go in as two pairs: [10, 20, 120, 22] gives {10, 20} and {120, 22}.
            view->setFrame(Rect{{(*frame)[0].get<double>(), (*frame)[1].get<double>()},
                                {(*frame)[2].get<double>(), (*frame)[3].get<double>()}});
        }
        if (const auto properties = json.find("properties"); properties != json.end()) {
            setProperties(*view, *properties);
        }
        if (const auto subviews = json.find("subviews"); subviews != json.end()) {
            for (const auto& subview : *subviews) view->addSubview(build(subview));
        }
        if (const auto tabs = json.find("tabs"); tabs != json.end()) addTabs(*view, *tabs);
        if (const auto rows = json.find("rows"); rows != json.end()) addRows(*view, *rows);
        if (const auto action = json.find("action"); action != json.end()) {
            auto* control = dynamic_cast<Control*>(view.get());
            if (!control) failHere("a " + std::string(view->className()) + " has no action");
            control->setAction(action->get<std::string>());
            const auto target = json.find("target");
            // Without a target, or with "controller", the action goes to the controller, handed
            // over as a weak pointer so that this link does not own it. With "firstResponder" no
            // target is set on the control.
            if (target == json.end() || *target == "controller") {
                control->setTarget(controller_.weak_from_this());
            }
        }
        return view;
    }

    void setProperties(foundation::Object& object, const Json& properties) {
        // ordered_json keeps members in the order they were written, so properties are applied in
        // document order. That matters if one setter affects what another does.
        for (const auto& [key, value] : properties.items()) {
            switch (setValueForKey(object, key, toValue(value))) {
                case KeyValueResult::set:
                    break;
                case KeyValueResult::noSuchKey:
                    failHere(std::string(object.className()) +
                             " is not key value coding-compliant for the key " + key);
                case KeyValueResult::invalidValue:
                    failHere("the value of " + key + " does not suit a " +
                             std::string(object.className()));
            }
        }
    }

    void addTabs(View& view, const Json& tabs) {
        auto* tabView = dynamic_cast<TabView*>(&view);
        if (!tabView) failHere("a " + std::string(view.className()) + " has no tabs");
        for (const auto& tab : tabs) {
            auto item = std::make_shared<TabViewItem>();
            // The label is optional and falls back to empty text.
            item->setLabel(tab.value("label", ""));
            if (const auto id = tab.find("id"); id != tab.end()) {
                item->setIdentifier(id->get<std::string>());
                objects_.emplace(id->get<std::string>(), item);
            }
            // The tab's controller is made at once, but its view is not built here; it gets a
            // loader of its own. Ids inside that scene belong to that scene's loader and cannot be
            // reached by this scene's outlets.
            item->setViewController(
                storyboard_.instantiateController(tab["scene"].get<std::string>()));
            tabView->addTabViewItem(std::move(item));
        }
    }

    // Requires a GridView. Cells are built before their row is added, and a row without "cells" is
    // added with an empty list.
    void addRows(View& view, const Json& rows) {
        auto* grid = dynamic_cast<GridView*>(&view);
        if (!grid) failHere("a " + std::string(view.className()) + " has no rows");
        for (const auto& rowJSON : rows) {
            std::vector<std::shared_ptr<View>> cells;
            if (const auto found = rowJSON.find("cells"); found != rowJSON.end()) {
                for (const auto& cell : *found) cells.push_back(cell.is_null() ? nullptr : build(cell));
            }
            const auto row = grid->addRowWithViews(std::move(cells));
            row->setHidden(rowJSON.value("hidden", false));
            if (const auto id = rowJSON.find("id"); id != rowJSON.end()) {
                row->setIdentifier(id->get<std::string>());
                // The row object itself is stored, so an outlet can hold a row as well as the
                // views in it.
                objects_.emplace(id->get<std::string>(), row);
            }
        }
    }

    void connect(const std::string& outlet, const std::string& id) {
        const auto object = objects_.at(id);  // the validator saw that it is there
        // The controller decides whether it has the outlet and whether the object's class fits.
        // Both refusals are fatal and differ just in the message.
        switch (controller_.connectOutlet(outlet, object)) {
            case ViewController::OutletConnection::connected:
                return;
            case ViewController::OutletConnection::noSuchOutlet:
                failHere(std::string(controller_.className()) +
                         " is not key value coding-compliant for the key " + outlet);
            case ViewController::OutletConnection::wrongClass:
                failHere("outlet " + outlet + " of " + std::string(controller_.className()) +
                         " cannot hold a " + std::string(object->className()));
        }
    }

    // This reference and the next one point to things the loader does not own. It lives for a
    // single call, during which the view loader's closure keeps the storyboard, and with it the
    // scene, alive.
    const Storyboard& storyboard_;
    const Json& scene_;
    ViewController& controller_;
    // Objects of this scene by id, shared with the view tree. The map goes away with the loader,
    // after the outlets are connected.
    std::map<std::string, std::shared_ptr<foundation::Object>> objects_;
};

}  // namespace

std::shared_ptr<ViewController> Storyboard::instantiateController(
    std::string_view identifier) const {
    const auto found = document_->scenes.find(std::string(identifier));
    // Checked although tab references were validated, because a caller can pass any identifier.
    if (found == document_->scenes.end()) {
        fail(name_, "there is no scene \"" + std::string(identifier) + "\"");
    }
    const Json& scene = *found->second;
    const std::string className = scene["class"].get<std::string>();
    // A new controller is made on each call; nothing is cached, so two requests for one scene give
    // two independent controllers.
    auto object = makeObject(className);
    if (!object) {
        foundation::writeLog("Unknown class {} in storyboard {}, using NSViewController",
                             className, name_);
        object = std::make_shared<ViewController>();
    }
    auto controller = std::dynamic_pointer_cast<ViewController>(object);
    if (!controller) fail(name_, "class " + className + " is not a view controller class");
    if (const auto properties = scene.find("properties"); properties != scene.end()) {
        for (const auto& [key, value] : properties->items()) {
            // Both an unknown key and an unsuitable value end here with one message. The
            // properties are set before the controller receives its storyboard and view loader, so
            // setters must not depend on either.
            if (setValueForKey(*controller, key, toValue(value)) != KeyValueResult::set) {
                fail(name_, "scene \"" + std::string(identifier) + "\": " + className +
                                " cannot take the value of " + key);
            }
        }
    }
    // Needs the storyboard to be owned by a shared_ptr, as fromText() arranges.
    const auto self = shared_from_this();
    controller->setStoryboard(self);
    // Capturing `self` keeps the document alive, and so the `scene` reference stays valid however
    // late the loader runs. The controller comes in as an argument instead of being captured,
    // since a shared_ptr to it held inside its own loader would be a cycle that keeps it from
    // being freed.
    controller->setViewLoader([self, &scene](ViewController& owner) {
        return SceneLoader(*self, scene, owner).load();
    });
    return controller;
}

}  // namespace platform::appkit
