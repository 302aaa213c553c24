#include "Extension/Source/Extension/RootStore.hpp"

namespace zavro {

AppStore& rootStore() {
    // Built once, by the first thread that gets here; never destroyed, so
    // that nothing that still runs at exit finds it gone.
    static AppStore* const store = new AppStore(AppFeature::State(), AppFeature());
    return *store;
}

}  // namespace zavro
