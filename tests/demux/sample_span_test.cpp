#include "demux/sample_span.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/memory_atom_reader.h"

// Reads inside the span come from it; any other range, even one that only overlaps it,
// comes from the image; a span that could not be read whole holds nothing.
TEST(SampleSpan, ServesWhatItHoldsAndPassesTheRestToTheImage) {
    std::vector<BYTE> image(1000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7);
    MemoryAtomReader reader(image);
    Demux::SampleSpan span(reader);
    ASSERT_TRUE(span.Load(100, 200));
    EXPECT_EQ(reader.reads.load(), 1);
    const struct {
        LONGLONG position;
        LONG count;
        int imageReads;
    } cases[] = {
        {100, 200, 0}, {150, 20, 0}, {299, 1, 0},  // inside
        {90, 20, 1},   {290, 20, 1}, {400, 8, 1},  // overlapping or outside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const int before = reader.reads.load();
        std::vector<BYTE> got(static_cast<size_t>(c.count));
        ASSERT_EQ(span.ReadAt(c.position, c.count, got.data()), S_OK);
        EXPECT_EQ(got, std::vector<BYTE>(image.begin() + c.position,
                                         image.begin() + c.position + c.count));
        EXPECT_EQ(reader.reads.load() - before, c.imageReads);
    }

    EXPECT_FALSE(span.Load(900, 200));  // runs past the image
    EXPECT_FALSE(span.Holds(900, 50));
    EXPECT_FALSE(span.Holds(150, 20));
}
