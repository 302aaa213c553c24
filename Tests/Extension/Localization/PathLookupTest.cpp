// The lookup by path reads each name as a walk by names would, also where a
// later name makes it answer nothing. Tests that count creations rely on
// running in a process of their own, as CTest runs every test.
#include <gtest/gtest.h>

#include "Extension/Source/Localization/ZVL.hpp"

using zavro::ZVL;

// After an entry, a further name answers nothing, but the entry has been
// read: an alias entry creates the shared object of its target area.
TEST(CatalogPathLookup, ANameAfterAnAliasEntryAnswersNothingAfterTheEntryIsRead) {
    const auto& cls = zavro::ZVLZavro::catalogClass();
    ASSERT_EQ(cls.lifecycle().objectInits, 0u) << "this test counts creations and needs a process of its own";
    EXPECT_EQ(ZVL::localizedString("imports.import_lesson.more"), std::nullopt);
    EXPECT_EQ(cls.lifecycle().objectInits, 1u);
    // A name that is no entry reads nothing.
    EXPECT_EQ(ZVL::localizedString("imports.import_lesson_x.more"), std::nullopt);
    EXPECT_EQ(ZVL::localizedString("imports.url_source.more"), std::nullopt);
    EXPECT_EQ(cls.lifecycle().objectInits, 1u);
}
