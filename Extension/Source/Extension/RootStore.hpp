#pragma once

// The one store of the extension. It holds the whole root state and runs the
// root feature; the principal class, the popover's view controllers and the
// request authorizer all reach the same store, so that a page message, the
// popover's controls and the service calls act on one state.
//
// The first access creates it, from any thread (two threads arriving at once
// get the one store), with the dependency values of the running extension; it
// lives until the process ends. Like every store it belongs to the main
// thread: read its state and send it actions there only.

#include "Extension/Source/Features/App/AppFeature.hpp"
#include "Platform/Store/Store.hpp"

namespace zavro {

using AppStore = platform::store::Store<AppFeature::State, AppFeature::Action>;

AppStore& rootStore();

}  // namespace zavro
