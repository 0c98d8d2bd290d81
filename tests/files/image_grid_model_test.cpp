/*
 * Exercises the thumbnail grid model without reading picture files: each test gives the model its
 * own decode function and a list of paths, then checks layout, hit testing, list upkeep or
 * threading. Update takes the list and has worker threads decode it, and Drain pumps Qt events
 * until nothing is pending. Checks on thumbnails have to wait for that or for the ready callback,
 * while layout checks need only a client size passed to RearrangeImages. Whatever a decode
 * function refers to is declared before the model, so it outlives it.
 */
#include "files/image_grid_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Decodes names instead of files: "small" gives no thumbnail, "w<W>h<H>" a picture of that size.
struct TFakeDecoder {
    std::mutex Lock;
    // Counts decodes per path, which tells a kept thumbnail from one decoded again. Workers write
    // it under Lock; the tests read it without the lock, so they do that only after Drain has
    // succeeded.
    std::map<QString, int> Calls;
    QImage operator()(const QString &Path, int ColWidth, int RowHeight, bool)
    {
        {
            // The inner block releases the lock before the picture is made, so workers can still
            // build pictures at the same time.
            std::lock_guard lock(Lock);
            ++Calls[Path];
        }
        if (Path.contains("small"))
            return {};
        QImage image(ColWidth, RowHeight, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    }
};

// Gives up after ten seconds, so a decode that never finishes fails the test instead of hanging
// it. Callers wrap it in ASSERT_TRUE because later checks would look at half-filled thumbnails.
bool Drain(TImageGridModel &Model)
{
    QElapsedTimer timer;
    timer.start();
    while (Model.PendingCount() > 0) {
        if (timer.elapsed() > 10000)
            return false;
        // The waiting thread is also the one that has to run Qt's events, so sleeping alone would
        // not be enough.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The flag says whether a file is unchanged since the previous Update: true lets the model keep
// the thumbnail it has, false has the file decoded again.
TWatchedFileList List(std::initializer_list<std::pair<const char *, bool>> Items)
{
    TWatchedFileList list;
    for (const auto &[path, unchanged] : Items)
        list.append({ QString::fromUtf8(path), unchanged });
    return list;
}

} // namespace

TEST(ImageGridModelTest, LayoutColumnsRowsAndScrollRange)
{
    struct TCase {
        int Files, ClientWidth, ClientHeight, Cols, Rows, PainterHeight, ScrollRange;
    };
    // Cells of 96 x 60 with spacing 5 and a top margin of 3.
    const TCase cases[] = {
        { 3, 50, 100, 1, 3, 190, 198 }, // narrower than one cell: still one column
        { 3, 197, 100, 2, 2, 125, 133 }, // exactly two cells and the gap between them
        { 3, 196, 300, 1, 3, 300, 198 }, // one pixel short of two columns; the client is taller
        { 0, 500, 80, 5, 0, 80, 3 },
        { 7, 400, 10, 4, 2, 125, 133 },
    };
    for (const TCase &c : cases) {
        TImageGridModel model([](const QString &, int, int, bool) {
            return QImage();
        });
        model.SetMargins(0, 3);
        TWatchedFileList list;
        for (int i = 0; i < c.Files; ++i)
            list.append({ QString("/g/%1.jpg").arg(i), false });
        model.Update(list);
        model.RearrangeImages(c.ClientWidth, c.ClientHeight);
        // Columns are (width + 5) / 101 rounded down, but at least 1: 197 gives 202 / 101 = 2,
        // while 196 gives 201 / 101 = 1.
        EXPECT_EQ(model.ColCount(), c.Cols) << c.ClientWidth;
        EXPECT_EQ(model.RowCount(), c.Rows) << c.ClientWidth;
        // Rows take 65 pixels each, less the gap after the last: 3 * 65 - 5 = 190. A taller client
        // area wins, as with 300.
        EXPECT_EQ(model.PainterHeight(), c.PainterHeight) << c.ClientWidth;
        // Unlike the painter height, this ignores the client height and counts the last gap and
        // the top margin: 3 * 65 + 3 = 198, or just 3 without files.
        EXPECT_EQ(model.ScrollRange(), c.ScrollRange) << c.ClientWidth;
        EXPECT_EQ(model.ScrollIncrement(), 65);
        ASSERT_TRUE(Drain(model));
    }
}

TEST(ImageGridModelTest, HitTestFindsCellsAndNothingInGapsOrPastTheLastFile)
{
    TImageGridModel model([](const QString &, int, int, bool) {
        return QImage();
    });
    model.Update(List({ { "/g/a.jpg", false }, { "/g/b.jpg", false }, { "/g/c.jpg", false } }));
    model.RearrangeImages(230, 100); // two columns of 96 + 5
    ASSERT_EQ(model.ColCount(), 2);
    struct TCase {
        int X, Y, Scroll, Index;
    };
    // In the first row, x 95 is the last pixel of column 0, 96 to 100 are gap and 101 starts
    // column 1. The point 110, 70 falls in row 1, column 1, which is index 1 * 2 + 1 = 3, one past
    // the last of three files.
    const TCase cases[] = {
        { 0, 0, 0, 0 },
        { 95, 59, 0, 0 },
        { 96, 10, 0, -1 }, // gap between the two columns
        { 100, 10, 0, -1 },
        { 101, 10, 0, 1 },
        { 10, 60, 0, -1 }, // gap between the rows
        { 10, 65, 0, 2 },
        { 110, 70, 0, -1 }, // below the last file
        { 215, 10, 0, -1 }, // right of the last column (the third column would be index 2)
        { 10, 20, 50, 2 }, // scrolled: client y 20 is surface y 70
        { 10, 100, 0, -1 }, // outside the client area
        { -1, 10, 0, -1 },
    };
    for (const TCase &c : cases)
        EXPECT_EQ(model.HitTest(QPoint(c.X, c.Y), c.Scroll), c.Index)
            << c.X << "," << c.Y << " +" << c.Scroll;
    ASSERT_TRUE(Drain(model));
}

TEST(ImageGridModelTest, UpdateKeepsUnchangedThumbnailsAndRetriesFilesWithoutOne)
{
    TFakeDecoder decoder;
    // The mutex makes TFakeDecoder impossible to copy, and the counts must land in the object the
    // test reads, hence std::ref.
    TImageGridModel model(std::ref(decoder), 2);
    model.SetSorted(true);
    EXPECT_TRUE(
        model.Update(List({ { "/g/b.jpg", false }, { "/g/A.jpg", false }, { "/g/small.jpg", false } })));
    ASSERT_TRUE(Drain(model));
    EXPECT_EQ(model.FileNames(), (QStringList { "/g/A.jpg", "/g/b.jpg", "/g/small.jpg" }));
    EXPECT_FALSE(model.Images(0).isNull());
    EXPECT_TRUE(model.Images(2).isNull());
    // An equal cacheKey later proves that the same image was kept; comparing pixels could not, as
    // the pictures are all plain grey.
    const qint64 keyB = model.Images(1).cacheKey();

    // a.jpg changed, c.jpg is new (sorted in), b.jpg unchanged, A.jpg gone.
    EXPECT_FALSE(
        model.Update(List({ { "/g/small.jpg", true }, { "/g/c.jpg", false }, { "/g/b.jpg", true } })));
    ASSERT_TRUE(Drain(model));
    EXPECT_EQ(model.FileNames(), (QStringList { "/g/b.jpg", "/g/c.jpg", "/g/small.jpg" }));
    EXPECT_EQ(model.Images(0).cacheKey(), keyB);
    EXPECT_EQ(decoder.Calls["/g/b.jpg"], 1);
    EXPECT_EQ(decoder.Calls["/g/c.jpg"], 1);
    EXPECT_EQ(decoder.Calls["/g/small.jpg"], 2); // no thumbnail last time: tried again
    // Three decodes for the first list, then two for the second: c.jpg and small.jpg.
    EXPECT_EQ(model.DecodeCount(), 5);

    // A changed file loses its thumbnail and is decoded once more.
    model.Update(List({ { "/g/b.jpg", false }, { "/g/c.jpg", true }, { "/g/small.jpg", true } }));
    ASSERT_TRUE(Drain(model));
    EXPECT_EQ(decoder.Calls["/g/b.jpg"], 2);
    EXPECT_EQ(decoder.Calls["/g/c.jpg"], 1);
    EXPECT_NE(model.Images(0).cacheKey(), keyB);
    EXPECT_TRUE(model.Images(5, 5).isNull());
}

TEST(ImageGridModelTest, UnsortedKeepsPublishedOrderAndFormatsRemoveOtherFiles)
{
    TFakeDecoder decoder;
    TImageGridModel model(std::ref(decoder));
    model.Update(List({ { "/g/z.JPG", false }, { "/g/a.png", false }, { "/g/m.gif", false } }));
    EXPECT_EQ(model.FileNames(), (QStringList { "/g/z.JPG", "/g/a.png", "/g/m.gif" }));
    // The filter acts on the list already held, without a new Update. It ignores case, since "jpg"
    // keeps z.JPG.
    model.SetFileFormats({ "jpg", "gif" });
    EXPECT_EQ(model.FileNames(), (QStringList { "/g/z.JPG", "/g/m.gif" }));
    model.SetSorted(true);
    EXPECT_EQ(model.FileNames(), (QStringList { "/g/m.gif", "/g/z.JPG" }));
    // The pending count must reach zero even though a.png left the list after its Update.
    ASSERT_TRUE(Drain(model));
    model.Clear();
    EXPECT_EQ(model.Count(), 0);
    EXPECT_EQ(model.RowCount(), 0);
}

TEST(ImageGridModelTest, ThumbnailPlaceFollowsTheAlignment)
{
    TImageGridModel model([](const QString &, int, int, bool) {
        return QImage(40, 20, QImage::Format_RGB32);
    });
    model.Update(List({ { "/g/a.jpg", false }, { "/g/b.jpg", false } }));
    ASSERT_TRUE(Drain(model));
    model.RearrangeImages(300, 100); // b.jpg is the second cell, at x = 101
    struct TCase {
        THorzAlign H;
        TVertAlign V;
        QRect Place;
    };
    // A 40 x 20 picture leaves 56 x 40 pixels of the cell free. Centring puts half of that, 28 and
    // 20, before the picture; right and bottom put all of it there.
    const TCase cases[] = {
        { THorzAlign::Center, TVertAlign::Center, QRect(101 + 28, 20, 40, 20) },
        { THorzAlign::Left, TVertAlign::Top, QRect(101, 0, 40, 20) },
        { THorzAlign::Right, TVertAlign::Bottom, QRect(101 + 56, 40, 40, 20) },
    };
    for (const TCase &c : cases) {
        // The alignment changes after the layout is done, so the new place must follow without
        // another RearrangeImages.
        model.SetImageHorzAlign(c.H);
        model.SetImageVertAlign(c.V);
        EXPECT_EQ(model.ThumbnailRect(1), c.Place);
    }
    int first = 0, last = 0;
    model.RowsIn(0, 59, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    // An empty range comes back with first above last, so a loop from first to last runs zero
    // times.
    model.RowsIn(70, 500, first, last);
    EXPECT_GT(first, last); // only the first row exists
}

TEST(ImageGridModelTest, ResultOfAnOutdatedDecodeIsDropped)
{
    // The first decode of the file is held until the file has changed; its result must not be shown.
    std::atomic<int> calls { 0 };
    std::atomic<bool> release { false };
    TImageGridModel model([&](const QString &, int, int, bool) {
        // The atomic increment gives each decode its own number, so just the first one is held and
        // painted red.
        const int call = ++calls;
        while (call == 1 && !release)
            std::this_thread::yield();
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(call == 1 ? Qt::red : Qt::blue);
        return image;
    });
    model.Update(List({ { "/g/a.jpg", false } }));
    QElapsedTimer timer;
    timer.start();
    // The second Update has to come after the first decode has begun; otherwise there might be no
    // outdated result to drop.
    while (calls == 0 && timer.elapsed() < 10000)
        std::this_thread::yield();
    model.Update(List({ { "/g/a.jpg", false } }));
    // Must precede Drain, which would otherwise time out on the held decode.
    release = true;
    ASSERT_TRUE(Drain(model));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(model.Images(0).pixelColor(0, 0), QColor(Qt::blue));
}

TEST(ImageGridModelTest, APoolDecodesSideBySideAndTheGridFillsBeforeTheLastArrives)
{
    // Every decode takes a while; the last file's waits until the test has seen all the others shown.
    std::atomic<int> running { 0 }, mostAtOnce { 0 };
    std::atomic<bool> releaseLast { false };
    TImageGridModel model(
        [&](const QString &Path, int, int, bool) {
            const int now = ++running;
            int seen = mostAtOnce;
            // Raises the maximum without a lock. A failed exchange reloads seen: with now 3 and
            // seen 1, if another worker stores 2 first, seen becomes 2 and the next try stores 3.
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) { }
            // Keeps each decode running long enough to overlap with others, which the check for
            // more than one at once relies on.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            while (Path.endsWith("last.jpg") && !releaseLast)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::green);
            return image;
        },
        4);
    std::vector<int> shown;
    model.OnThumbnailReady = [&](int Index) {
        shown.push_back(Index);
    };
    TWatchedFileList list;
    for (int i = 0; i < 12; ++i)
        list.append({ QString("/g/%1.jpg").arg(i, 2, 10, QChar('0')), false });
    list.append({ "/g/last.jpg", false });
    model.Update(list);
    QElapsedTimer timer;
    timer.start();
    // Drain cannot be used yet: last.jpg is still held, so the pending count stays at 1.
    while (shown.size() < 12 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(model.PendingCount(), 1);
    EXPECT_TRUE(model.Images(12).isNull());
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(model.Images(i).isNull()) << i;
    EXPECT_GT(mostAtOnce.load(), 1);
    EXPECT_LE(mostAtOnce.load(), 4);
    releaseLast = true;
    ASSERT_TRUE(Drain(model));
    EXPECT_EQ(shown.back(), 12);
    EXPECT_GE(ThumbnailThreads(), 1);
}
