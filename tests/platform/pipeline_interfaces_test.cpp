/*
 * Pins down the binary contract declared in platform/strmif.h: the values of the interface
 * identifiers and the places of fields in shared structures. No filter is run; constants and
 * offsets are compared with values written out here, so an edit to the header that shifts one of
 * them fails a test.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/strmif.h"

// Interface identifiers are easy to paste twice; a duplicate would make QueryInterface answer
// the wrong interface.
TEST(PipelineInterfaces, IdentifiersAreDistinctAndInTheirPublishedForm) {
    const std::vector<std::pair<const char*, IID>> ids = {
        {"{0000010C-0000-0000-C000-000000000046}", IID_IPersist},
        {"{56A86899-0AD4-11CE-B03A-0020AF0BA770}", IID_IMediaFilter},
        {"{56A86895-0AD4-11CE-B03A-0020AF0BA770}", IID_IBaseFilter},
        {"{56A86891-0AD4-11CE-B03A-0020AF0BA770}", IID_IPin},
        {"{56A86892-0AD4-11CE-B03A-0020AF0BA770}", IID_IEnumPins},
        {"{89C31040-846B-11CE-97D3-00AA0055595A}", IID_IEnumMediaTypes},
        {"{56A8689D-0AD4-11CE-B03A-0020AF0BA770}", IID_IMemInputPin},
        {"{36B73884-C2C8-11CF-8B46-00805F6CEF60}", IID_IMediaSample2},
        {"{36B73880-C2C8-11CF-8B46-00805F6CEF60}", IID_IMediaSeeking},
        {"{00020400-0000-0000-C000-000000000046}", IID_IDispatch},
        {"{56A868B2-0AD4-11CE-B03A-0020AF0BA770}", IID_IMediaPosition},
        {"{36B73881-C2C8-11CF-8B46-00805F6CEF60}", IID_IAMStreamControl},
        {"{56A868A5-0AD4-11CE-B03A-0020AF0BA770}", IID_IQualityControl},
        {"{56A86897-0AD4-11CE-B03A-0020AF0BA770}", IID_IReferenceClock},
        {"{56A868A6-0AD4-11CE-B03A-0020AF0BA770}", IID_IFileSourceFilter},
        {"{A2104830-7C70-11CF-8BCE-00AA00A3F1A6}", IID_IFileSinkFilter},
        {"{56A868A2-0AD4-11CE-B03A-0020AF0BA770}", IID_IMediaEventSink},
        {"{56A8689F-0AD4-11CE-B03A-0020AF0BA770}", IID_IFilterGraph},
        {"{56A86893-0AD4-11CE-B03A-0020AF0BA770}", IID_IEnumFilters},
        {"{56A868A9-0AD4-11CE-B03A-0020AF0BA770}", IID_IGraphBuilder},
        {"{56A868B1-0AD4-11CE-B03A-0020AF0BA770}", IID_IMediaControl},
        {"{56A868B6-0AD4-11CE-B03A-0020AF0BA770}", IID_IMediaEvent},
        {"{56A868C0-0AD4-11CE-B03A-0020AF0BA770}", IID_IMediaEventEx},
        {"{56A8689A-0AD4-11CE-B03A-0020AF0BA770}", IID_IMediaSample},
        {"{56A8689C-0AD4-11CE-B03A-0020AF0BA770}", IID_IMemAllocator},
        {"{56A868AA-0AD4-11CE-B03A-0020AF0BA770}", IID_IAsyncReader},
    };
    for (size_t i = 0; i < ids.size(); ++i) {
        // Compared as text, so GuidToString must also produce the braces and upper-case digits
        // used in the table.
        EXPECT_EQ(GuidToString(ids[i].second), ids[i].first);
        // Starting after i visits each pair once and never compares an entry with itself: 26
        // identifiers make 26 * 25 / 2 = 325 comparisons.
        for (size_t j = i + 1; j < ids.size(); ++j) {
            EXPECT_FALSE(ids[i].second == ids[j].second) << ids[i].first << " twice";
        }
    }
}

// Structures that cross the interface boundary keep the Windows x64 field offsets.
TEST(PipelineInterfaces, StructuresHaveTheWindowsFieldOffsets) {
    // An 8-byte filter pointer comes first, then the 4-byte direction, so the name starts at 12.
    EXPECT_EQ(offsetof(PIN_INFO, dir), 8u);
    EXPECT_EQ(offsetof(PIN_INFO, achName), 12u);
    // The name before it is 128 characters of 2 bytes, 256 in all. A 4-byte character type would
    // move the pointer to 512.
    EXPECT_EQ(offsetof(FILTER_INFO, pGraph), 256u);
    // Four 4-byte fields precede tStart. The two 8-byte times then put dwStreamId at 32, and 4
    // bytes of padding align the pointer at 40.
    EXPECT_EQ(offsetof(AM_SAMPLE2_PROPERTIES, tStart), 16u);
    EXPECT_EQ(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), 32u);
    EXPECT_EQ(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType), 40u);
    EXPECT_EQ(offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer), 56u);
    EXPECT_EQ(offsetof(AM_STREAM_INFO, dwFlags), 24u);
    // Two 4-byte fields come before Late; a LONG of 8 bytes would push it further.
    EXPECT_EQ(offsetof(Quality, Late), 8u);
}
