#pragma once

// The lesson form and the import flow under one state, and the place where
// the page script's messages enter the features.

#include <string>
#include <variant>

#include "Extension/Source/Features/Import/ImportFlowFeature.hpp"
#include "Extension/Source/Features/Import/ImportLessonFeature.hpp"
#include "Extension/Source/Models/SafariExtensionMessage.hpp"
#include "Platform/Store/Effect.hpp"

namespace zavro {

struct ImportRootFeature {
    struct State {
        ImportLessonFeature::State form;
        ImportFlowFeature::State flow;

        bool operator==(const State&) const = default;
    };

    // What the import root reports to its parent.
    struct DelegateCase {
        // The service's API token that the page script sent, never empty. A
        // secret: never log it.
        struct apiTokenReceived {
            std::string token;
            bool operator==(const apiTokenReceived&) const = default;
        };
    };
    struct Delegate : std::variant<DelegateCase::apiTokenReceived> {
        using variant::variant;
        using apiTokenReceived = DelegateCase::apiTokenReceived;
    };

    struct form {
        ImportLessonFeature::Action action;
        bool operator==(const form&) const = default;
    };
    struct flow {
        ImportFlowFeature::Action action;
        bool operator==(const flow&) const = default;
    };
    // A page-script message that parses.
    struct safariMessageReceived {
        SafariExtensionMessage message;
        bool operator==(const safariMessageReceived&) const = default;
    };
    // The name of a page-script message that does not parse.
    struct safariMessageIgnored {
        std::string name;
        bool operator==(const safariMessageIgnored&) const = default;
    };
    struct delegate {
        Delegate value;
        bool operator==(const delegate&) const = default;
    };

    struct Action
        : std::variant<form, flow, safariMessageReceived, safariMessageIgnored, delegate> {
        using variant::variant;
        using Delegate = ImportRootFeature::Delegate;
    };

    ImportLessonFeature lessonForm;
    ImportFlowFeature importFlow;

    // The form, then the flow, then the import root's own step; their
    // effects merged in that order.
    platform::store::Effect<Action> reduce(State& state, const Action& action) const;

  private:
    platform::store::Effect<Action> reduceOwn(State& state, const Action& action) const;
};

}  // namespace zavro
