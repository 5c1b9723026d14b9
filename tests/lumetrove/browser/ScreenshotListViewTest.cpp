/*
 * Tests ScreenshotListView over a fixture that builds a library, a ScreenshotsListManager and a
 * selection, and checks the view's model, painting, keys, mouse, preview, menus, drags and
 * thumbnails. Each test makes the view with makeView, or inserts rows straight into the store's
 * database and builds the manager and view by hand. It then drives the view with key clicks,
 * synthetic mouse and wheel events, accessibility queries or manager calls. It checks the list
 * model's signals, the selection, the scroll bar and grabbed pixels. Row text, thumbnails and
 * repaints arrive later, so many checks pump the event loop with processEventsUntil or qWait
 * before asserting.
 */
#include "lumetrove/browser/ScreenshotListView.h"

#include "lumetrove/browser/DragManager.h"
#include "lumetrove/browser/ScreenshotListModel.h"
#include "lumetrove/browser/ScreenshotPreviewWindow.h"
#include "lumetrove/browser/ScreenshotRowDelegate.h"
#include "lumetrove/browser/ThumbnailCache.h"
#include "lumetrove/platform/FileManager.h"
#include "lumetrove/platform/NotificationCenter.h"
#include "tests/lumetrove/AccessibleControls.h"
#include "tests/lumetrove/browser/BrowserTest.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QBuffer>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QWheelEvent>
#include <functional>

namespace lumetrove {
namespace {

// Owns the view under test in a unique_ptr; TearDown destroys it before the base fixture's
// teardown runs, since the view was built over the fixture's list manager and selection.
class ScreenshotListViewTest : public testing::BrowserTest {
protected:
    /// Puts the view in `window` below the window's own controls and shows the window active; the view goes
    /// back to the fixture when the guard returned goes.
    [[nodiscard]] auto placeViewIn(QWidget& window)
    {
        // As a child of window the view joins that window's focus chain, so Tab and a focused
        // button's Space are handled as in any window.
        view->setParent(&window);
        // The view starts 40 pixels down, leaving the top strip free for the controls the tests
        // create in window at their default position.
        view->move(0, 40);
        // 540 is the 40-pixel offset plus the 500-pixel view height that makeView sets.
        window.resize(700, 540);
        window.show();
        // Activation lets callers wait with qWaitForWindowActive before sending keys that depend
        // on focus.
        window.activateWindow();
        // Callers declare the guard after the window, so it runs first and unparents the view;
        // otherwise the window's destructor would delete a child the unique_ptr still owns.
        return qScopeGuard([this] { view->setParent(nullptr); });
    }

    // Builds a library of count screenshots through the fixture, then a 700x500 shown view over
    // the fixture's list manager and selection.
    void makeView(int count)
    {
        makeLibrary(count);
        view = std::make_unique<ScreenshotListView>(*screenshots, selection);
        view->resize(700, 500);
        view->show();
    }

    // Centre of the row's visual rect in viewport coordinates, the point the tests click,
    // right-click and drag from, or map to global for the accessibility lookup.
    QPoint rowCentre(int row) const { return view->visualRect(view->listModel().index(row)).center(); }

    void TearDown() override
    {
        // The view goes first, while everything it was built over still exists.
        view.reset();
        testing::BrowserTest::TearDown();
    }

    std::unique_ptr<ScreenshotListView> view;
};

TEST_F(ScreenshotListViewTest, ModelFollowsTheListAndPassesTheModelTester)
{
    makeView(3);
    // In Fatal mode any breach of the item-model rules aborts the test, for as long as the tester
    // lives, including during the filter and data changes below.
    QAbstractItemModelTester tester(&view->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(view->listModel().rowCount(), 3);
    // With three shots, row 0 holds the name "shot 3", so the list runs in the reverse of the
    // library's numbering.
    EXPECT_EQ(view->listModel().index(0).data().toString(), "shot 3");

    // Filtering is published by the manager later; waitForListSize waits for the single row before
    // the model is read.
    screenshots->setSearchFilter(QStringLiteral("shot 2"));
    waitForListSize(1);
    EXPECT_EQ(view->listModel().rowCount(), 1);
    // ids[1] belongs to "shot 2", the one row the filter keeps.
    EXPECT_EQ(view->listModel().index(0).data(ScreenshotListModel::ScreenshotRole).value<ScreenshotPtr>()->id(),
              ids[1]);

    // A shown row repaints when its screenshot changes, and shows the AI's name while the record is held.
    view->listModel().index(0).data();
    QSignalSpy changed(&view->listModel(), &QAbstractItemModel::dataChanged);
    // The one remaining listed screenshot; changing its unconfirmed AI name must raise exactly one
    // dataChanged and become the row's display text.
    const ScreenshotPtr held = screenshots->screenshots().first();
    held->setUnconfirmedAIName(QStringLiteral("AI name"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(view->listModel().index(0).data().toString(), "AI name");
}

TEST_F(ScreenshotListViewTest, ARowShowsTheStartOfItsTextWhichTheListReadsOnlyForTheRowsShown)
{
    // More rows than the list reads text starts for with itself.
    const int count = int(ScreenshotsListManager::firstPageRows) + 700;
    // Rows are inserted in one transaction straight into the database, each text ending in 1000
    // 'x' characters, so every text is longer than screenshotTextSnippetLength and must be cut.
    store->db()->transaction([&] {
        const auto insert = store->db()->prepare("INSERT INTO screenshots (name, path, text, description, "
                                                 "was_imported) VALUES (?, ?, ?, ?, 0)");
        for (int index = 1; index <= count; ++index) {
            // Every seventh row gets a description, which the expected value below shows in place
            // of the text snippet.
            const std::optional<std::string> description =
                index % 7 == 0 ? std::optional<std::string>("described " + std::to_string(index)) : std::nullopt;
            insert->runToEnd("shot " + std::to_string(index), "file:///tmp/shot.png",
                             "text of " + std::to_string(index) + std::string(1000, 'x'), description);
        }
    });
    // A fresh manager over the store, so it lists the rows just inserted; waitForList lets its
    // first load finish before the view is built.
    screenshots = std::make_unique<ScreenshotsListManager>(store);
    testing::waitForList(*screenshots);
    view = std::make_unique<ScreenshotListView>(*screenshots, selection);
    view->resize(700, 500);
    view->show();
    const ScreenshotListModel& model = view->listModel();
    const auto description = [&](int row) {
        return model.index(row).data(ScreenshotListModel::DescriptionRole).toString();
    };
    // Row r holds the screenshot inserted at position count - r, newest first. If that position is
    // divisible by 7, the description is shown whole, otherwise the text cut to
    // screenshotTextSnippetLength. For example, with 707 rows, row 0 is position 707 = 7 × 101 and
    // shows "described 707", while row 1 is position 706 and shows a cut text.
    const auto expected = [&](int row) {
        const int index = count - row;
        return index % 7 == 0
                   ? QString("described %1").arg(index)
                   : (QString("text of %1").arg(index) + QString(1000, 'x')).left(screenshotTextSnippetLength);
    };
    EXPECT_EQ(description(0), expected(0)); // read with the list
    EXPECT_EQ(description(1), expected(1));

    // A row far down has none until it is shown; then it and the rows around it are read, and told.
    const int far = count - 100;
    // Before its row is asked for, the manager holds no snippet for it.
    EXPECT_EQ(screenshots->listedTextSnippet(screenshots->screenshots().row(far).id), std::nullopt);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The first read of an unread row returns an empty string and sets off the read; the loop
    // below waits for the answer.
    EXPECT_EQ(description(far), QString());
    ASSERT_TRUE(testing::processEventsUntil([&] { return description(far) == expected(far); }));
    // Some dataChanged range must span the far row, or the view would never repaint it with the
    // text.
    EXPECT_TRUE(std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant>& change) {
        return change.at(0).value<QModelIndex>().row() <= far && change.at(1).value<QModelIndex>().row() >= far;
    })) << "the row was not told";
    // Every row from far - 20 to the end must have been read with it, not just the row asked for.
    for (int row = far - 20; row < count; ++row) {
        EXPECT_EQ(description(row), expected(row)) << "row " << row;
    }
    // Rows far from those shown hold nothing.
    const int between = int(ScreenshotsListManager::firstPageRows) + 100;
    EXPECT_EQ(screenshots->listedTextSnippet(screenshots->screenshots().row(between).id), std::nullopt);
}

TEST_F(ScreenshotListViewTest, ANameWithALineBreakIsDrawnOnItsOneLineAsWithABlank)
{
    // An imported file's name may hold a line break; its row must look like the same name with a blank. The
    // newest row above them takes the selection, so the two compared rows are drawn alike.
    store->db()->transaction([&] {
        // All three rows share the path, the empty text, the imported flag and the creation time,
        // so their cards can differ only by name.
        const auto insert = store->db()->prepare("INSERT INTO screenshots (name, path, text, was_imported, "
                                                 "created_at) VALUES (?, 'file:///tmp/shot.png', '', 1, "
                                                 "'2024-05-01 10:00:00')");
        // Inserted in this order, "selected" is newest and takes row 0; row 1 is the name with the
        // line break and row 2 the one with a blank, as checked below.
        for (const char* name : {"two words", "two\nwords", "selected"}) {
            insert->runToEnd(std::string(name));
        }
    });
    screenshots = std::make_unique<ScreenshotsListManager>(store);
    testing::waitForList(*screenshots);
    view = std::make_unique<ScreenshotListView>(*screenshots, selection);
    // 900 pixels high, so all three cards are on screen at once.
    view->resize(700, 900);
    view->show();
    // The window must be exposed before its viewport is grabbed; waitForLoads then lets every
    // thumbnail land so the compared cards differ only by name.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->thumbnails().waitForLoads();
    const QImage shown = view->viewport()->grab().toImage();
    // Copies one row's card out of the grab. visualRect is in logical pixels, so it is scaled by
    // the image's device pixel ratio. With ratio 2, a 700x120 rect at (0,100) copies (0,200) at
    // 1400x240.
    const auto card = [&](int row) {
        const QRect rect = view->visualRect(view->listModel().index(row));
        const qreal ratio = shown.devicePixelRatio();
        return shown.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio));
    };
    ASSERT_EQ(view->listModel().index(1).data().toString(), "two\nwords");
    EXPECT_TRUE(card(1) == card(2)) << "the name with a line break is drawn otherwise than with a blank";
}

TEST_F(ScreenshotListViewTest, NewRemovedAndChangedRowsAreToldInPlaceAndTheSelectedRowAndTheRowsOnScreenStay)
{
    makeView(60);
    QAbstractItemModelTester tester(&view->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ScreenshotListModel& model = view->listModel();
    // Scrolls row 40 to the top, so rows inserted or removed at rows 0–3 happen above the rows on
    // screen.
    view->scrollTo(model.index(40), QAbstractItemView::PositionAtTop);
    const ScreenshotPtr chosen = screenshots->screenshots().at(45);
    view->selectScreenshot(chosen);
    // Id of the row under viewport point (1,1), the first row shown; the test checks that it stays
    // the same across the changes.
    const auto topId = [&] { return view->indexAt(QPoint(1, 1)).data(ScreenshotListModel::IdRole).toLongLong(); };
    const qint64 top = topId();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The new screenshot arrives after reload as one insertion at row 0 (first and last both 0),
    // and the selected row shifts from 45 to 46.
    addScreenshot(*store, QStringLiteral("new"));
    screenshots->reload();
    waitForListSize(61);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 0);
    EXPECT_EQ(selection.selectionIndex(), 46);

    // The removal is told as one signal covering rows 2 to 3, and the selection moves up by two,
    // from 46 to 44, still on the chosen screenshot.
    screenshots->deleteScreenshots({2, 3});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 3);
    EXPECT_EQ(selection.selectionIndex(), 44);

    // New recognized text reaches the model as dataChanged, some time later; the chosen screenshot
    // stays at row 44.
    screenshots->setRecognizedText(chosen->id(), QStringLiteral("words at last"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(model.index(44).data(ScreenshotListModel::IdRole).toLongLong(), chosen->id());

    // All three changes are told in place: no reset, the same selected screenshot and the same top
    // row. Each row's id matches the manager's list.
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(selection.selectedScreenshot(), chosen);
    EXPECT_EQ(topId(), top);
    for (int row = 0; row < model.rowCount(); ++row) {
        EXPECT_EQ(model.index(row).data(ScreenshotListModel::IdRole).toLongLong(),
                  screenshots->screenshots().row(row).id);
    }
}

/// The parts of a widget its paint events covered.
class PaintedRegion : public QObject {
public:
    // Filters the widget's own events; the filter must outlive the widget's paints being counted.
    explicit PaintedRegion(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Paint regions are united, so several paint events that cover the same area are
            // counted once.
            region += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        // Returning false lets every paint go through to the widget.
        return false;
    }
    QRegion region;
    int paints = 0;
};

TEST_F(ScreenshotListViewTest, RowsThatComeGoOrChangeRepaintOnlyWhatChangedAndTheWindowShowsTheListAsItIs)
{
    makeView(60);
    // 900 pixels high, so many rows and the band near the bottom are on screen for the cases
    // below.
    view->resize(700, 900);
    QWidget* viewport = view->viewport();
    PaintedRegion painted(*viewport);
    // Until the window has painted what was marked and no thumbnail is on its way: two quiet turns.
    const auto settle = [&] {
        for (int quiet = 0, turns = 0; quiet < 2 && turns < 100; ++turns) {
            const int before = painted.paints;
            view->thumbnails().waitForLoads();
            QTest::qWait(25);
            quiet = painted.paints == before ? quiet + 1 : 0;
        }
    };
    // What the window holds of the rows, against the rows painted afresh.
    const auto onScreen = [&] {
        // mapTo gives the viewport's offset inside the view, the top-level window here, so the
        // grab covers just the viewport's area.
        const QPoint at = viewport->mapTo(view.get(), QPoint(0, 0));
        return view->screen()
            ->grabWindow(view->winId(), at.x(), at.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto showsTheList = [&] {
        const QImage shown = onScreen();
        // Compares the pixels the window system holds against a fresh paint of the viewport; a
        // null grab counts as not showing the list.
        return !shown.isNull() && shown == viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // What the window shows of the scroll bar against a plain one set as it is.
    const auto showsAScrollBar = [&] {
        QScrollBar* bar = view->verticalScrollBar();
        // A hidden bar with the same size, range, page step and value is drawn off screen as the
        // reference for what the real bar should look like.
        QScrollBar plain(Qt::Vertical, view.get());
        plain.hide();
        plain.resize(bar->size());
        plain.setRange(bar->minimum(), bar->maximum());
        plain.setPageStep(bar->pageStep());
        plain.setValue(bar->value());
        const QPoint at = bar->mapTo(view.get(), QPoint(0, 0));
        const QImage shown = view->screen()
                                 ->grabWindow(view->winId(), at.x(), at.y(), bar->width(), bar->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        return !shown.isNull() && shown == plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto rowRect = [&](int row) { return view->visualRect(view->listModel().index(row)); };
    // A capture is handed to the list manager, which lists it and writes its thumbnail.
    const auto capture = [&](int listed) {
        CapturedScreenshotInfo info;
        QImage thumbnail(200, 140, QImage::Format_RGB32);
        thumbnail.fill(Qt::red);
        // emplace creates the thumbnail byte array in the optional, and the QBuffer writes the PNG
        // into it.
        QBuffer png(&info.thumbnail.emplace());
        ASSERT_TRUE(png.open(QIODevice::WriteOnly) && thumbnail.save(&png, "PNG"));
        info.screenshotFilename = QStringLiteral("captured %1.png").arg(listed);
        const QString file = libraryDirectory() + QLatin1Char('/') + info.screenshotFilename;
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(file, "PNG"));
        info.screenshotPath = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        // The capture is added with false for its second argument, and the view must pick it up
        // from the manager's published list.
        screenshots->addScreenshot(info, false);
        waitForListSize(listed);
    };
    // The baseline must already match before any case changes something.
    settle();
    ASSERT_TRUE(showsTheList());
    ASSERT_TRUE(showsAScrollBar());

    // prepare runs before the painted region is cleared, so its painting is not counted; only the
    // painting that change causes is checked against allowed.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> change;
        /// Where painting may happen, after the change.
        std::function<QRect()> allowed;
    };
    // Row height, used for the strip of two rows that may repaint when rows are removed.
    const int height = view->rowHeight();
    // Cases run in order, each on the list the previous one left: 61 rows after the first capture,
    // 62 after the second, then rows removed, then row 31 changed twice.
    const std::vector<Case> cases{
        {"a new row at the top of a list at its top moves the rows and paints itself, then its thumbnail", [] {},
         [&] {
             // The first capture makes 61 rows; the wait ends once the window itself shows red in
             // the new row's thumbnail frame.
             capture(61);
             const QPoint frame = screenshotRowGeometry(rowRect(0)).thumbnailFrame.center();
             EXPECT_TRUE(testing::processEventsUntil([&] { return onScreen().pixelColor(frame) == Qt::red; }));
         },
         [&] { return rowRect(0); }},
        {"a new row above the rows on screen paints nothing",
         [&] { view->scrollTo(view->listModel().index(30), QAbstractItemView::PositionAtTop); }, [&] { capture(62); },
         [&] { return QRect(); }},
        {"rows that go from the screen uncover the rows below, which alone paint", [] {},
         [&] {
             // With row 30 at the top, two rows on screen go; the rows below move up, and only the
             // two-row strip at the viewport's bottom may paint, since it is newly uncovered.
             screenshots->deleteScreenshots({32, 33});
         },
         [&] { return QRect(0, viewport->height() - 2 * height, viewport->width(), 2 * height); }},
        {"rows that go below the screen paint nothing", [] {},
         [&] {
             // Rows 55 and 56 lie below the visible rows, so removing them may paint nothing on
             // screen.
             screenshots->deleteScreenshots({55, 56});
         },
         [&] { return QRect(); }},
        {"a row being analysed pulses alone", [] {},
         [&] {
             // Row 31 is processed for 200 ms, long enough for its pulse to animate; only that row
             // may paint.
             const ScreenshotPtr analysed = view->listModel().screenshotAt(31);
             analysed->setCurrentlyAIProcessing(true);
             QTest::qWait(200);
             analysed->setCurrentlyAIProcessing(false);
         },
         [&] { return rowRect(31); }},
        {"a row that changes repaints itself", [] {},
         [&] {
             // Row 31's text changes; the wait ends when the model shows the new description.
             screenshots->setRecognizedText(screenshots->screenshots().row(31).id, QStringLiteral("other words"));
             ASSERT_TRUE(testing::processEventsUntil([&] {
                 return view->listModel().index(31).data(ScreenshotListModel::DescriptionRole) == "other words";
             }));
         },
         [&] { return rowRect(31); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        settle();
        // Taken after prepare and settle, the point the top row must be anchored to after the
        // change.
        const qint64 top = view->indexAt(QPoint(1, 1)).data(ScreenshotListModel::IdRole).toLongLong();
        // Cleared only now, so the paint from prepare and from the first settle is not counted.
        painted.region = QRegion();
        QSignalSpy told(&view->listModel(), &QAbstractItemModel::dataChanged);
        c.change();
        settle();
        const QRegion paintedRegion = painted.region;
        // Rows the model tells of as changed (a record let go of by the manager) repaint as well.
        QRegion allowed(c.allowed());
        // Each row reported in a dataChanged signal may repaint too; only the first index of each
        // signal is taken.
        for (const QList<QVariant>& signal : told) {
            allowed += rowRect(signal.at(0).toModelIndex().row());
        }
        // Whatever painting falls outside the allowed area fails; the message gives the vertical
        // position and height of its bounding rect.
        const QRect outside = (paintedRegion - allowed).boundingRect();
        EXPECT_TRUE(outside.isEmpty()) << "painted outside " << outside.y() << "+" << outside.height();
        EXPECT_TRUE(showsTheList());
        EXPECT_TRUE(showsAScrollBar());
        // At the very top a new row may push the rows down, as in the first case, so the anchor is
        // checked only when scrolled.
        if (view->verticalScrollBar()->value() > 0) {
            EXPECT_EQ(view->indexAt(QPoint(1, 1)).data(ScreenshotListModel::IdRole).toLongLong(), top);
        }
    }
}

TEST_F(ScreenshotListViewTest, PageKeysTheWheelAndAScreenReaderFindTheRowsWherePainted)
{
    makeView(40);
    view->resize(700, 900);
    view->setCurrentIndex(view->listModel().index(0));
    QScrollBar* bar = view->verticalScrollBar();
    const int height = view->rowHeight();
    ASSERT_GT(height, 0);
    // Rows have one fixed height and no gaps. For example, a 100-pixel height and a 900-pixel
    // viewport give a maximum of 4000 - 900 = 3100.
    EXPECT_EQ(bar->maximum(), 40 * height - view->viewport()->height());

    QTest::keyClick(view.get(), Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    // Each Page Down moves the current row by whole rows. With a 900-pixel viewport and 100-pixel
    // rows, page is 9, so two presses land on row 18.
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    QTest::keyClick(view.get(), Qt::Key_PageDown);
    // Two pages of whole rows, the current row then shown at the bottom.
    const int page = view->viewport()->height() / height;
    EXPECT_EQ(view->currentIndex().row(), 2 * page);
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
    // The keys scroll and leave the selection alone.
    EXPECT_EQ(selection.selectionIndex(), 0);

    const int before = bar->value();
    // An angle delta of -120 is one wheel notch downward; the view scrolls by wheelScrollLines
    // rows, so 3 lines of 100-pixel rows add 300.
    QWheelEvent wheel(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(bar->value(), before + QApplication::wheelScrollLines() * height);

    // The view is exposed to assistive tools as a List with one child per row, all 40, not only
    // the rows on screen.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->childCount(), 40);
    // The row below the first one shown, so it lies fully inside the viewport.
    const int shown = view->indexAt(QPoint(1, 1)).row() + 1;
    // childAt takes screen coordinates, so the viewport-relative centre is mapped to global first.
    const QPoint centre = view->viewport()->mapToGlobal(rowCentre(shown));
    QAccessibleInterface* row = list->childAt(centre.x(), centre.y());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), view->listModel().index(shown).data().toString());
    EXPECT_TRUE(row->rect().contains(centre));
}

TEST_F(ScreenshotListViewTest, ComingOnScreenSelectsTheFirstScreenshot)
{
    makeView(4);
    // Showing the view installs its key monitor and selects row 0; hiding removes the monitor.
    EXPECT_TRUE(view->keyMonitorInstalled());
    EXPECT_EQ(selection.selectionIndex(), 0);
    EXPECT_EQ(selection.selectedScreenshot(), screenshots->screenshots().first());
    view->hide();
    EXPECT_FALSE(view->keyMonitorInstalled());
}

TEST_F(ScreenshotListViewTest, ArrowKeysMoveTheSelectionFromAnyControlAndStopAtTheEnds)
{
    makeView(10);
    // A separate line edit with its caret at 1 stands for any focused control; keys go to it, not
    // to the view.
    QLineEdit searchField;
    searchField.setText(QStringLiteral("abc"));
    searchField.show();
    searchField.setCursorPosition(1);

    struct Case {
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // Up and Down stop at rows 0 and 9, and Shift+Down still moves by one. From a stale 15 in a
    // ten-row list, Down leaves 15 as it is and Up goes to the last row, 9.
    for (const Case& c : {Case{0, Qt::Key_Down, Qt::NoModifier, 1}, Case{5, Qt::Key_Up, Qt::NoModifier, 4},
                          Case{0, Qt::Key_Up, Qt::NoModifier, 0}, Case{9, Qt::Key_Down, Qt::NoModifier, 9},
                          Case{3, Qt::Key_Down, Qt::ShiftModifier, 4},
                          // An index left beyond the end of a list that shrank is never read.
                          Case{15, Qt::Key_Down, Qt::NoModifier, 15}, Case{15, Qt::Key_Up, Qt::NoModifier, 9}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " key " << c.key);
        selection.setSelectionIndex(c.from);
        // The key is sent to the line edit; the view's key monitor must take Up and Down before
        // the field does.
        QTest::keyClick(&searchField, c.key, c.modifiers);
        EXPECT_EQ(selection.selectionIndex(), c.expected);
        // The selected screenshot is checked only when the index moved, since a stale index has no
        // screenshot to compare.
        if (c.expected != c.from) {
            EXPECT_EQ(selection.selectedScreenshot(), screenshots->screenshots().at(c.expected));
        }
        // The caret never saw the key.
        EXPECT_EQ(searchField.cursorPosition(), 1);
    }
    // Every other key reaches the focused control.
    QTest::keyClick(&searchField, Qt::Key_X);
    // X lands at caret position 1 of "abc", giving "axbc", so other keys reach the field and its
    // caret never moved.
    EXPECT_EQ(searchField.text(), "axbc");
}

TEST_F(ScreenshotListViewTest, MultiLineTextFieldsKeepTheirUpAndDownAndTabReachesTheList)
{
    makeView(10);
    selection.setSelectionIndex(3);
    QPlainTextEdit editor;
    editor.setPlainText(QStringLiteral("first line\nsecond line\nthird line"));
    editor.show();
    QTextCursor cursor = editor.textCursor();
    cursor.movePosition(QTextCursor::Start);
    editor.setTextCursor(cursor);
    // Two Downs from the start reach the third line, block 2, and Up returns to block 1, while the
    // list's selection stays at 3.
    QTest::keyClick(&editor, Qt::Key_Down);
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(editor.textCursor().blockNumber(), 2);
    QTest::keyClick(&editor, Qt::Key_Up);
    EXPECT_EQ(editor.textCursor().blockNumber(), 1);
    EXPECT_EQ(selection.selectionIndex(), 3);

    // A read-only text the keyboard can select in (the summary) keeps them too; one it cannot does not.
    QTextEdit summary;
    summary.setPlainText(QStringLiteral("one\ntwo"));
    summary.setReadOnly(true);
    // Read-only but selectable by keyboard, the text keeps Down for itself; with mouse-only
    // selection (set below) Down moves the list from 3 to 4.
    summary.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    summary.show();
    QTest::keyClick(&summary, Qt::Key_Down);
    EXPECT_EQ(selection.selectionIndex(), 3);
    summary.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QTest::keyClick(&summary, Qt::Key_Down);
    EXPECT_EQ(selection.selectionIndex(), 4);

    // Tab moves on from a field beside the list to the list, as through any window's controls.
    QWidget window;
    // Owned by window and placed at its top-left, above the view, which placeViewIn puts 40 pixels
    // down.
    auto* field = new QLineEdit(&window);
    // Declared after window, so the view is unparented before the window is destroyed.
    const auto giveBack = placeViewIn(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Tab from the field must land on the view, the next control in the window.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(view->hasFocus());
}

TEST_F(ScreenshotListViewTest, ThreeDownsSelectTheFourthRowAndCentreIt)
{
    makeView(10);
    // At 400 pixels only a few rows fit, so centring row 3 requires scrolling.
    view->resize(700, 400);
    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(selection.selectionIndex(), 3);
    // The keyboard-scroll flag reads false once the three keys have been handled.
    EXPECT_FALSE(view->scrollTriggeredByKeyboard());
    const QRect row = view->visualRect(view->listModel().index(3));
    // The selected row is centred in the viewport, within 2 pixels of rounding.
    EXPECT_NEAR(row.center().y(), view->viewport()->rect().center().y(), 2);

    // A click in the middle of the list changes the selection without scrolling.
    const int scrolled = view->verticalScrollBar()->value();
    // Clicking row 2, already on screen, selects it and leaves the scroll position where the keys
    // put it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(2));
    EXPECT_EQ(selection.selectionIndex(), 2);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
}

TEST_F(ScreenshotListViewTest, SpaceOpensThePreviewWhichFollowsTheSelectionUntilAFilterChange)
{
    makeView(3);
    selection.setSelectionIndex(1);
    // The preview is a child control named "Preview" and shows the image of the selected row, 1.
    view->showQuickLook();
    auto* preview = testing::controlNamed<ScreenshotPreviewWindow>(view.get(), QStringLiteral("Preview"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(view->quickLookPreviewUrl(), screenshots->screenshots().at(1)->imageUrl());

    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(preview->url(), screenshots->screenshots().at(2)->imageUrl());

    // Clearing the folder filter counts as a filter change: the preview closes, and the selection
    // returns to row 0 and its screenshot.
    screenshots->setFolderFilter(std::nullopt);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !view->quickLookPreviewUrl().has_value(); }));
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(selection.selectionIndex(), 0);
    EXPECT_EQ(selection.selectedScreenshot(), screenshots->screenshots().first());

    // Space on a stale index opens nothing.
    selection.setSelectionIndex(7);
    view->showQuickLook();
    EXPECT_FALSE(view->quickLookPreviewUrl().has_value());
}

TEST_F(ScreenshotListViewTest, SpaceOnAButtonWithTheKeyboardPressesItInsteadOfOpeningThePreview)
{
    makeView(3);
    QWidget window;
    // Created at the window's top-left, above the view.
    auto* button = new QPushButton(QStringLiteral("Process With AI"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    const auto giveBack = placeViewIn(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    button->setFocus();
    // Space on a focused button clicks it exactly once and opens no preview.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(view->quickLookPreviewUrl().has_value());

    // Anywhere else in the window Space is the preview's.
    view->setFocus();
    // With the view focused, Space opens the preview of row 0, selected when the view was shown,
    // and the button is not clicked again.
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_EQ(view->quickLookPreviewUrl(), screenshots->screenshots().at(0)->imageUrl());
    EXPECT_EQ(clicks, 1);
}

TEST_F(ScreenshotListViewTest, ClicksSelectOpenAndOfferDeleteAndShowInFolder)
{
    makeView(3);
    testing::UrlRecorder recorder;
    // File URLs go to the recorder's open slot, so a double-click records its URL instead of
    // opening the file.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");

    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(2));
    EXPECT_EQ(selection.selectionIndex(), 2);
    EXPECT_EQ(selection.selectedScreenshot(), screenshots->screenshots().at(2));

    // A double-click opens row 1's image URL, exactly once.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(1));
    EXPECT_EQ(recorder.urls, QList<QUrl>{*screenshots->screenshots().at(1)->imageUrl()});
    // The handler is removed while the recorder is still alive.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // The position is in viewport coordinates, with its global twin; the right-click selects row 0
    // and opens a menu with exactly Delete and Show in Folder, in that order.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCentre(0), view->viewport()->mapToGlobal(rowCentre(0)));
    QCoreApplication::sendEvent(view->viewport(), &rightClick);
    EXPECT_EQ(selection.selectedScreenshot(), screenshots->screenshots().at(0));
    QMenu* menu = testing::openMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Delete");
    EXPECT_EQ(actions[1]->text(), "Show in Folder");

    int deletes = 0;
    QObject context;
    // The observer is tied to context, which lives until the end of the test; Delete must post the
    // notification exactly once.
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("deleteSelectedScreenshot"), &context,
                                                    [&](const Notification&) { ++deletes; });
    actions[0]->trigger();
    EXPECT_EQ(deletes, 1);
}

TEST_F(ScreenshotListViewTest, AShowInFolderThatNoFileManagerCanDoIsTold)
{
    makeView(2);
    // No file manager on the bus, and the desktop opens the folder or not as the test says.
    setFileManagerBus(QDBusConnection(QStringLiteral("lumetrove-test-no-bus")));
    QList<QUrl> opened;
    bool desktopOpens = true;
    // Records each URL and answers with desktopOpens, so the test decides whether opening
    // succeeded.
    setDesktopOpener([&](const QUrl& url, OpenedHandler done) {
        opened << url;
        done(desktopOpens);
    });
    // The bus stays the private one: connecting to the session bus here would only leak libdbus's buffers.
    const auto restore = qScopeGuard([] { setDesktopOpener({}); });
    // Right-clicks row 1, triggers its second action, Show in Folder, and closes the menu.
    const auto showInFolder = [&] {
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rowCentre(1),
                                     view->viewport()->mapToGlobal(rowCentre(1)));
        QCoreApplication::sendEvent(view->viewport(), &rightClick);
        QMenu* menu = testing::openMenu();
        ASSERT_NE(menu, nullptr);
        menu->actions().at(1)->trigger();
        menu->close();
    };
    // The directory holding row 1's image file, which is what the opener receives.
    const QUrl folder =
        QUrl::fromLocalFile(QFileInfo(screenshots->screenshots().at(1)->imageUrl()->toLocalFile()).absolutePath());

    showInFolder();
    EXPECT_EQ(opened, QList<QUrl>{folder});
    // The condition never holds, so this only pumps events for the 100 given; no alert may appear
    // after a successful open.
    testing::processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(testing::findControlNamed<QMessageBox>(view.get(), "Show in Folder failed"), nullptr);

    desktopOpens = false;
    // The opener now fails, so the folder is asked for again and a window-modal alert must appear
    // with the informative text below.
    showInFolder();
    EXPECT_EQ(opened, (QList<QUrl>{folder, folder}));
    QMessageBox* alert = nullptr;
    EXPECT_TRUE(testing::processEventsUntil([&] {
        alert = testing::findControlNamed<QMessageBox>(view.get(), "Show in Folder failed");
        return alert != nullptr && alert->isVisible();
    }));
    if (alert != nullptr) {
        EXPECT_EQ(alert->informativeText(), "No file manager could show the file");
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        alert->close();
    }
}

TEST_F(ScreenshotListViewTest, DraggingARowBeginsAtFiftyPixelsWithThatRowsScreenshot)
{
    makeView(3);
    ScreenshotPtr dragged;
    int drags = 0;
    // Stands in for running the drag: counts each drag, keeps the screenshot the DragManager holds
    // during it, and returns IgnoreAction.
    DragManager::shared().setDragRunner([&](QDrag&) {
        ++drags;
        dragged = DragManager::shared().draggedScreenshot();
        return Qt::IgnoreAction;
    });
    const QPoint start = rowCentre(1);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // (30, 39) lies sqrt(900 + 1521) ≈ 49.2 pixels from the press, just short of 50, so no drag
    // starts.
    QMouseEvent near(QEvent::MouseMove, start + QPoint(30, 39), view->viewport()->mapToGlobal(start + QPoint(30, 39)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &near);
    EXPECT_EQ(drags, 0);
    // (30, 40) lies sqrt(900 + 1600) = 50 pixels away, which starts the drag; the move is sent
    // twice and still only one drag may run.
    QMouseEvent far(QEvent::MouseMove, start + QPoint(30, 40), view->viewport()->mapToGlobal(start + QPoint(30, 40)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &far);
    QCoreApplication::sendEvent(view->viewport(), &far);
    DragManager::shared().setDragRunner(nullptr);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(dragged, screenshots->screenshots().at(1));
    // Once the drag ends, the DragManager no longer holds a dragged screenshot.
    EXPECT_EQ(DragManager::shared().draggedScreenshot(), nullptr);
}

TEST_F(ScreenshotListViewTest, TheRowShowsItsThumbnailUnderATransparentMouseSurface)
{
    makeView(2);
    // Repaints, waits for loads and pumps events until the first screenshot's thumbnail has been
    // decoded into the cache.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        view->viewport()->repaint();
        view->thumbnails().waitForLoads();
        QCoreApplication::processEvents();
        return !view->thumbnails().thumbnail(ids[0]).isNull();
    }));
    const QImage shown = view->viewport()->grab().toImage();
    const QRect frame = screenshotRowGeometry(view->visualRect(view->listModel().index(0))).thumbnailFrame;
    // Blue at the frame's centre and 20 pixels in from its corner shows the thumbnail, with
    // nothing on the mouse surface covering it.
    EXPECT_EQ(shown.pixelColor(frame.center()), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(frame.topLeft() + QPoint(20, 20)), QColor(Qt::blue));
    // Off the screen (the window closed to the tray) the decoded thumbnails are let go of.
    view->window()->hide();
    EXPECT_TRUE(view->thumbnails().thumbnail(ids[0]).isNull());
}

TEST_F(ScreenshotListViewTest, AThumbnailDrawnAgainInTheBackgroundShowsOnceTheManagerTellsOfIt)
{
    makeView(2);
    // Polls repaints, loads and events until the centre of row 0's thumbnail frame shows the given
    // colour.
    const auto firstRowShows = [&](QColor color) {
        return testing::processEventsUntil([&] {
            view->viewport()->repaint();
            view->thumbnails().waitForLoads();
            QCoreApplication::processEvents();
            const QRect frame = screenshotRowGeometry(view->visualRect(view->listModel().index(0))).thumbnailFrame;
            return view->viewport()->grab().toImage().pixelColor(frame.center()) == color;
        });
    };
    ASSERT_TRUE(firstRowShows(Qt::blue));
    // Written again while the list stays as it is (no reload publishes it anew).
    QImage redrawn(200, 140, QImage::Format_ARGB32);
    redrawn.fill(Qt::red);
    // Red is written over the first screenshot's thumbnail file while the listed rows stay as they
    // are.
    ASSERT_TRUE(redrawn.save(*thumbnailFilePath(ids[0]), "PNG"));
    QFile file(*thumbnailFilePath(ids[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The modification time is pushed a minute past now, so the rewritten file carries a later
    // time than the first write.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    // The manager is told the thumbnails were drawn again, and row 0 must then show red.
    screenshots->thumbnailsRedrawn();
    EXPECT_TRUE(firstRowShows(Qt::red));
}

} // namespace
} // namespace lumetrove
