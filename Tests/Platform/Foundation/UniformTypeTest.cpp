#include <gtest/gtest.h>

#include "Platform/Foundation/UniformType.hpp"

using platform::foundation::UniformType;

TEST(UniformType, FileTypesByExtensionAreDataTypes) {
    const auto pdf = UniformType::fromFilenameExtension("PDF");
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->identifier(), "com.adobe.pdf");
    EXPECT_EQ(pdf->preferredFilenameExtension(), "pdf");
    EXPECT_FALSE(pdf->isDynamic());
    EXPECT_TRUE(pdf->conforms(UniformType::data()));
    EXPECT_EQ(UniformType::fromFilenameExtension("htm"),
              UniformType::fromFilenameExtension("html"));

    const auto unknown = UniformType::fromFilenameExtension("ttml");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isDynamic());
    EXPECT_EQ(unknown->preferredFilenameExtension(), "ttml");
    EXPECT_TRUE(unknown->conforms(UniformType::data()));
    EXPECT_FALSE(UniformType::data().conforms(*pdf));

    EXPECT_FALSE(UniformType::fromFilenameExtension(""));
}
