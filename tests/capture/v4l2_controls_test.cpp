// The menu items of a V4L2 control, enumerated through a fake driver query.
#include "capture/gst/v4l2_controls.h"

#include <climits>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

TEST(V4l2MenuTest, RangesAreBoundedAndIndexesMatch)
{
    struct TCase {
        const char *Name;
        std::int32_t Minimum, Maximum;
        std::int64_t Items; // queried and returned
        std::uint32_t FirstIndex;
    };
    // The ranges at INT32_MAX catch a signed 32-bit loop counter, which would overflow when
    // stepping past the last item. Wide ranges stop after MaxV4l2MenuItems queries. The first
    // index of the empty range is never looked at, as nothing is asked.
    const TCase cases[] = {
        { "ordinary", 0, 3, 4, 0 },
        { "single", 2, 2, 1, 2 },
        { "empty", 5, 4, 0, 0 },
        { "whole int32 range", INT32_MIN, INT32_MAX, MaxV4l2MenuItems, std::uint32_t(INT32_MIN) },
        { "ends at INT32_MAX", INT32_MAX - 2, INT32_MAX, 3, std::uint32_t(INT32_MAX - 2) },
        { "one at INT32_MAX", INT32_MAX, INT32_MAX, 1, std::uint32_t(INT32_MAX) },
        { "large", 0, 1000000, MaxV4l2MenuItems, 0 },
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint32_t> asked;
        const QStringList items =
            EnumerateV4l2MenuItems(c.Minimum, c.Maximum, [&](std::uint32_t index, QString &text) {
                asked.push_back(index);
                // The fake driver has texts for even indexes only.
                if (index % 2)
                    return false;
                text = QStringLiteral("item %1").arg(index);
                return true;
            });
        ASSERT_EQ(std::int64_t(items.size()), c.Items);
        ASSERT_EQ(std::int64_t(asked.size()), c.Items);
        for (std::size_t k = 0; k < asked.size(); ++k) {
            // Indexes are compared as unsigned numbers: INT32_MIN becomes 0x80000000 and counts up
            // from there.
            const std::uint32_t index = c.FirstIndex + std::uint32_t(k);
            EXPECT_EQ(asked[k], index);
            // An index the driver refuses keeps an empty text in the list, so the position of an
            // item plus the minimum is still its menu index.
            EXPECT_EQ(items[qsizetype(k)], index % 2 ? QString() : QStringLiteral("item %1").arg(index));
        }
    }
}

} // namespace
} // namespace sporalyx
