// Which `-o` names become containers, and of which format.
#include <gtest/gtest.h>

#include "tools/container_export.h"

namespace {

struct NameCase {
    const char* output;
    const char* format;  // --format, or nullptr
    const char* muxer;   // the container chosen; nullptr: a folder of bare streams
    bool refused;        // a usage error
};

const NameCase kNames[] = {
    {"out.mkv", nullptr, "matroska", false},
    {"OUT.MP4", nullptr, "mp4", false},
    {"a/b.c/clip.mov", nullptr, "mov", false},
    {"x.ts", nullptr, "mpegts", false},
    {"x.nut", nullptr, "nut", false},
    {"-", nullptr, "matroska", false},
    {"-", "nut", "nut", false},
    {"-", "mpegts", "mpegts", false},
    {"streams", nullptr, nullptr, false},
    {"dir.d/streams", nullptr, nullptr, false},  // a dot in a folder is no extension
    {"out.avi", nullptr, nullptr, false},
    {"named", "MP4", "mp4", false},
    {"out.mkv", "avi", nullptr, true},
};

TEST(ContainerFormat, ComesFromTheOptionOrTheExtension) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(std::string(c.output) + " " + (c.format ? c.format : "-"));
        std::string error;
        const std::optional<std::string> format = ContainerFormat(
            c.output, c.format ? std::optional<std::string>(c.format) : std::nullopt, &error);
        EXPECT_EQ(!error.empty(), c.refused) << error;
        if (c.muxer == nullptr) {
            EXPECT_FALSE(format.has_value());
        } else {
            ASSERT_TRUE(format.has_value());
            EXPECT_EQ(*format, c.muxer);
        }
    }
}

}  // namespace
