#pragma once

// A storyboard: the scenes of an interface, each a view controller (made by
// class name) with its view tree, outlets and actions, read from a resource
// of the bundle, "<name>.storyboard" in its resources folder. The resource is
// JSON (comments allowed):
//
//   {
//     "initialController": "main",              // optional: a scene id
//     "scenes": [
//       {
//         "id": "main",
//         "class": "MainViewController",        // a registered class
//         "properties": { "title": "Main" },    // set by key on the controller
//         "outlets": { "tabView": "tabs" },     // outlet name: object id
//         "view": {
//           "class": "NSView", "frame": [0, 0, 320, 240],
//           "subviews": [
//             { "class": "NSTabView", "id": "tabs",
//               "tabs": [ { "label": "Login", "scene": "login" } ] },
//             { "class": "NSButton", "id": "ok",
//               "properties": { "zvl_title": "login.sign_in" },
//               "action": "okClicked:" },        // sent to the scene's controller
//             { "class": "NSGridView",
//               "rows": [ { "id": "row", "hidden": true,
//                           "cells": [ { "class": "NSTextField" }, null ] } ] }
//           ]
//         }
//       }
//     ]
//   }
//
// A view may give "id" (its identifier, and what outlets name), "frame"
// [x, y, width, height], "properties", "subviews", "action" with "target"
// ("controller", the default, or "firstResponder": along the responder chain),
// "tabs" (tab views: each with "label", optional "id", and a "scene" whose
// controller it shows) and "rows" (grid views: each with optional "id",
// "hidden" and its "cells", a view or null).
//
// A scene's controller is made when the scene is instantiated; its view, with
// its outlets and actions, when the controller first needs it. A class nobody
// registered is logged and replaced by the plain AppKit class, as AppKit does.
// A storyboard that cannot be read, names what it does not hold, or asks a
// class for an outlet, property or action it lacks is broken: the process
// stops with a fatal error that says what is wrong.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/AppKit/ViewController.hpp"
#include "Platform/Foundation/Bundle.hpp"

namespace platform::appkit {

class Storyboard : public std::enable_shared_from_this<Storyboard> {
  public:
    static constexpr std::string_view fileExtension = ".storyboard";

    // The storyboard `name` of `bundle`.
    static std::shared_ptr<Storyboard> named(std::string_view name,
                                             const foundation::Bundle& bundle);
    // A storyboard from its text.
    static std::shared_ptr<Storyboard> fromText(std::string name, std::string_view text);

    ~Storyboard();
    Storyboard(const Storyboard&) = delete;
    Storyboard& operator=(const Storyboard&) = delete;

    const std::string& name() const { return name_; }
    std::optional<std::string> initialSceneID() const;

    // The initial scene's controller, new; null when the storyboard has no
    // initial scene.
    std::shared_ptr<ViewController> instantiateInitialController() const;
    // The controller of the scene `identifier`, new.
    std::shared_ptr<ViewController> instantiateController(std::string_view identifier) const;

  private:
    struct Document;
    Storyboard(std::string name, std::unique_ptr<Document> document);

    std::string name_;
    std::unique_ptr<Document> document_;
};

}  // namespace platform::appkit
