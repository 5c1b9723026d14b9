/*
 * Exercises the menu bar and keyboard commands that installAppCommands puts on a main window, and
 * the AppDelegate's window-closing, tray icon and URL-opening behaviour. Each AppCommandsTest
 * builds a shown, active window holding a line edit and a list, so focus can move between a text
 * field and a widget that takes no text. Commands are observed through PostedNotifications, which
 * records what the default NotificationCenter posts under the two command names while it lives.
 * findAction looks up a menu item by its menu's bar title with the mnemonic ampersand stripped.
 * The badge and delegate tests stand alone and create their own widgets.
 */
#include "lumetrove/app/AppCommands.h"

#include "lumetrove/app/AppDelegate.h"
#include "lumetrove/app/AppState.h"
#include "lumetrove/app/URLHandler.h"
#include "lumetrove/platform/NotificationCenter.h"
#include "lumetrove/platform/SoftwareUpdater.h"
#include "tests/lumetrove/Sandbox.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <utility>

namespace lumetrove {
namespace {

// Records the notifications posted while it lives.
struct PostedNotifications {
    // Both observer registrations use this object as their context; posted collects each
    // notification in the order it arrives.
    QObject context;
    QList<Notification> posted;
    PostedNotifications()
    {
        // Only these two names are watched, so a test counting posted sees nothing else the center
        // carries.
        for (const char* name : {"takeScreenshot", "deleteSelectedScreenshot"}) {
            NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), &context,
                                                            [this](const Notification& n) { posted << n; });
        }
    }
};

// Returns the first action titled exactly title inside a top-level menu whose bar text, without
// '&', equals menu, or nullptr when either is absent. Item titles are compared as they are, so
// callers must pass any ellipsis character exactly.
QAction* findAction(QMainWindow& window, const QString& menu, const QString& title)
{
    for (QAction* menuAction : window.menuBar()->actions()) {
        // The text is copied first because QString::remove edits its string in place; "&File"
        // compares as "File".
        if (QString(menuAction->text()).remove(QLatin1Char('&')) == menu) {
            for (QAction* action : menuAction->menu()->actions()) {
                if (action->text() == title) {
                    return action;
                }
            }
        }
    }
    return nullptr;
}

class AppCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installAppCommands(window, updater);
        auto* central = new QWidget(&window);
        field = new QLineEdit(central);
        list = new QListWidget(central);
        // The central widget has no layout, so the list is moved down to keep it from covering the
        // line edit.
        list->move(0, 40);
        window.setCentralWidget(central);
        window.show();
        window.activateWindow();
        // The focus and shortcut checks below need an active window; the fatal assertion stops the
        // test if it never becomes active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Declared before window, so it is destroyed after the window that installAppCommands was
    // given it with.
    SoftwareUpdater updater;
    QMainWindow window;
    // Both widgets are owned by the central widget and so by the window; these pointers never
    // delete them.
    QLineEdit* field = nullptr;
    QListWidget* list = nullptr;
};

TEST_F(AppCommandsTest, MenusHoldTheCommandsInOrderWithCtrlShortcuts)
{
    QStringList menus;
    for (QAction* action : window.menuBar()->actions()) {
        menus << action->text();
    }
    // Bar titles keep their '&' mnemonic markers here, unlike the titles findAction is given.
    EXPECT_EQ(menus, (QStringList{"&Lumetrove", "&File", "&Edit", "&Help"}));
    QAction* update = findAction(window, "Lumetrove", QStringLiteral("Check for Updates\u2026"));
    ASSERT_NE(update, nullptr);
    // The streamed text is only the message shown if the expectation fails.
    EXPECT_FALSE(update->isEnabled()) << "the package manager updates the program";
    EXPECT_EQ(findAction(window, "File", "New Screenshot")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(findAction(window, "Edit", "Copy")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_NE(findAction(window, "Help", "Feedback"), nullptr);
}

TEST_F(AppCommandsTest, NewScreenshotAIAssistantAndCloseRunWithTheirKeys)
{
    PostedNotifications spy;
    list->setFocus();
    // Ctrl+N goes through the window's shortcuts while the list has focus; AI Assistant is
    // triggered directly. The first notification must carry no userInfo, the second both flags set
    // to true.
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    findAction(window, "File", "AI Assistant")->trigger();
    ASSERT_EQ(spy.posted.size(), 2);
    EXPECT_TRUE(spy.posted[0].userInfo.isEmpty());
    EXPECT_TRUE(spy.posted[1].boolValue("shouldAIProcess"));
    EXPECT_TRUE(spy.posted[1].boolValue("aiAssistant"));

    // Ctrl+W closes the window as its title bar does, from a text field too.
    field->setFocus();
    // The key goes to the focused line edit, yet the window must still end up hidden.
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AppCommandsTest, TheMenusOpenFromTheKeyboardWithF10AndTheirAltKeys)
{
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    list->setFocus();
    // F10 must open the first menu, the one titled "&Lumetrove".
    QTest::keyClick(list, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), menus[0]->menu());
    // Each letter is the one after '&' in the paired menu's title: F for "&File", E for "&Edit", H
    // for "&Help".
    for (const auto& [key, menu] : {std::pair{Qt::Key_F, menus[1]}, {Qt::Key_E, menus[2]}, {Qt::Key_H, menus[3]}}) {
        SCOPED_TRACE(menu->text().toStdString());
        // The previous popup is closed and the window waited on, so each Alt key starts from an
        // active window with no menu open.
        if (QWidget* open = QApplication::activePopupWidget()) {
            open->close();
        }
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(list, key, Qt::AltModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), menu->menu());
    }
    if (QWidget* open = QApplication::activePopupWidget()) {
        open->close();
    }
}

TEST_F(AppCommandsTest, AShortcutKeyThatReachesTheWindowUnmatchedStillRunsItsCommand)
{
    // As on Wayland, where keys that come right behind the keyboard focus are matched against the shortcuts
    // before the window is active, and then delivered to it as plain keys.
    PostedNotifications spy;
    // Sent with sendEvent rather than QTest::keyClick, so the window gets Ctrl+N as a plain key
    // press; the command must still run, posting takeScreenshot.
    QKeyEvent ctrlN(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, QStringLiteral("n"));
    QApplication::sendEvent(&window, &ctrlN);
    ASSERT_EQ(spy.posted.size(), 1);
    EXPECT_EQ(spy.posted[0].name, QStringLiteral("takeScreenshot"));
    // A key that a focused widget receives stays its own.
    field->setFocus();
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // "x" is typed first, then Ctrl+A, so the field must hold "x" with all of it selected and
    // nothing more posted.
    QApplication::sendEvent(field, &letter);
    QApplication::sendEvent(field, &ctrlA);
    EXPECT_EQ(field->text(), QStringLiteral("x"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("x"));
    EXPECT_EQ(spy.posted.size(), 1);
}

TEST_F(AppCommandsTest, DeleteDeletesOnlyWhenNoTextFieldHasTheFocusAndBackspaceNever)
{
    PostedNotifications spy;
    field->setFocus();
    field->setText("name");
    // Backspace turns "name" into "nam"; Delete at the end of the text removes nothing, and
    // neither key nor the Edit item posts anything while the field has focus.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Delete);
    findAction(window, "Edit", "Delete")->trigger();
    EXPECT_TRUE(spy.posted.isEmpty());
    EXPECT_EQ(field->text(), "nam");

    list->setFocus();
    // With the list focused, Backspace still posts nothing, while Delete posts exactly one
    // deleteSelectedScreenshot.
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_TRUE(spy.posted.isEmpty());
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(spy.posted.size(), 1);
    EXPECT_EQ(spy.posted[0].name, "deleteSelectedScreenshot");
}

TEST_F(AppCommandsTest, PasteboardCommandsGoToTheFocusedTextField)
{
    field->setText("hello");
    field->setFocus();
    // Triggered from the menu, Select All acts on the focused field and selects its whole text.
    findAction(window, "Edit", "Select All")->trigger();
    EXPECT_EQ(field->selectedText(), "hello");
    list->setFocus();
    findAction(window, "Edit", "Paste")->trigger(); // nobody takes it: nothing happens
    EXPECT_EQ(field->text(), "hello");
}

TEST(AIBadgeTest, LayoutRoundsTheTextAndCentresIt)
{
    // Vertically the 21-pixel image is the 15-pixel text plus 3 above and below, matching the text
    // origin's y of 3; the corner radius 10.5 is half that height.
    const AIBadgeLayout layout = aiBadgeLayout(QSizeF(27.4, 15));
    EXPECT_EQ(layout.imageSize, QSize(51, 21));
    EXPECT_EQ(layout.textOrigin, QPoint(13, 3));
    EXPECT_DOUBLE_EQ(layout.cornerRadius, 10.5);
    EXPECT_EQ(makeAIBadgeImage().isNull(), false);
}

TEST(AppDelegateTest, OnlyTheWindowTitledExactlyScreenshotsIsHiddenInsteadOfClosed)
{
    AppDelegate delegate;
    // almost differs from main only by a trailing blank, so the title must match exactly to be
    // kept open.
    QWidget main, other, almost;
    main.setWindowTitle("Screenshots");
    other.setWindowTitle("Settings");
    almost.setWindowTitle("Screenshots ");
    main.show();
    EXPECT_FALSE(delegate.windowShouldClose(&main));
    EXPECT_TRUE(delegate.windowShouldClose(&other));
    EXPECT_TRUE(delegate.windowShouldClose(&almost));
}

TEST(AppDelegateTest, TheMainWindowOutlivesTheDesktopsCloseButNotTheProgramsOwnWhenPermissionIsMissing)
{
    for (const bool permission : {true, false}) {
        SCOPED_TRACE(permission ? "granted" : "missing");
        AppDelegate delegate;
        // Each pass installs its own permission answer, so the two passes do not share a result.
        delegate.setPermissionCheck([permission] { return permission; });
        QWidget main;
        main.setWindowTitle("Screenshots");
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        // With the permission missing, launching must leave main hidden.
        delegate.applicationDidFinishLaunching(&main);
        if (!permission) {
            EXPECT_FALSE(main.isVisible()) << "the program's own close was stopped";
            continue;
        }
        // Qt's Wayland plugin answers the compositor's close request this way, not with a spontaneous event: the
        // window is hidden to the tray or minimised, never closed.
        EXPECT_FALSE(main.windowHandle()->close());
        EXPECT_EQ(main.isVisible(), !AppDelegate::trayAvailable());
    }
}

TEST(AppDelegateTest, TheTrayIconIsOutBeforeItsMenuItemsAreBuilt)
{
    AppDelegate delegate;
    int told = 0;
    // The callback runs during showStatusItem, when the icon is visible and owns its menu but
    // before any item is added.
    delegate.showStatusItem([&] {
        ++told;
        ASSERT_NE(delegate.statusBarItem(), nullptr);
        EXPECT_TRUE(delegate.statusBarItem()->isVisible());
        // The menu is the icon's already, as a tray that speaks D-Bus reads it on registration; its items come.
        ASSERT_NE(delegate.menu(), nullptr);
        EXPECT_EQ(delegate.statusBarItem()->contextMenu(), delegate.menu());
        EXPECT_TRUE(delegate.menu()->actions().isEmpty());
    });
    EXPECT_EQ(told, 1);
    // By the time showStatusItem returns, the items are built with AI Assistant first.
    EXPECT_EQ(delegate.menu()->actions().value(0)->text(), "AI Assistant");
    // Once shown, the icon is not made again.
    delegate.showStatusItem([&] { ++told; });
    EXPECT_EQ(told, 1);
}

TEST(AppDelegateTest, TheTrayMenusSettingsShortcutOpensSettingsWhileTheMenuIsOpen)
{
    AppDelegate delegate;
    delegate.showStatusItem();
    QMenu* menu = delegate.menu();
    ASSERT_NE(menu, nullptr);
    QAction* settings = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == "Settings...") {
            settings = action;
        }
    }
    ASSERT_NE(settings, nullptr);
    // Ctrl+Comma is the Settings... item's shortcut; the checks below send it to the open popup.
    ASSERT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    QSignalSpy opened(&AppState::shared(), &AppState::openSettingsSignal);
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // Pressed while the popup holds the keyboard, the shortcut must still emit openSettingsSignal
    // once and then close the menu.
    QTest::keyClick(menu, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(testing::processEventsUntil([&] { return !menu->isVisible(); }));
    // Other keys keep their menu meaning.
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // A plain comma must not open Settings, so the signal count stays at 1.
    QTest::keyClick(menu, Qt::Key_Comma);
    EXPECT_EQ(opened.size(), 1);
    menu->close();
}

TEST(AppDelegateTest, TheAssistantItemShowsTheBadgeAtItsOwnSizeAndAFilledSymbolAtMenuSize)
{
    AppDelegate delegate;
    delegate.showStatusItem();
    ASSERT_NE(delegate.menu(), nullptr);
    QAction* assistant = delegate.menu()->actions().value(0);
    ASSERT_EQ(assistant->text(), "AI Assistant");
    const QImage badge = makeAIBadgeImage();
    // The badge is drawn once the event loop runs, a moment after the menu.
    ASSERT_TRUE(testing::processEventsUntil([&] { return assistant->icon().availableSizes().contains(badge.size()); }));
    const QIcon icon = assistant->icon();
    // Converted to the badge's format so the comparison is pixel by pixel at scale 1.
    EXPECT_EQ(icon.pixmap(badge.size(), 1.0).toImage().convertToFormat(badge.format()), badge);

    // At the size a menu draws its icons, the image fills most of the box, not a strip of it.
    const int side = delegate.menu()->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, delegate.menu());
    const QImage small = icon.pixmap(QSize(side, side), 1.0).toImage();
    // top starts past the last row and bottom at -1, so if no pixel qualifies the height works out
    // negative and the check fails.
    int top = small.height();
    int bottom = -1;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            // Only pixels with alpha above 128 count as drawn.
            if (qAlpha(small.pixel(x, y)) > 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The opaque rows must cover at least two thirds of the side: for a 16-pixel side, 16 * 2 / 3
    // gives 10 rows.
    EXPECT_GE(bottom - top + 1, side * 2 / 3) << "drawn " << small.width() << " x " << small.height();
}

TEST(AppDelegateTest, OpenedFilesReplaceTheHandlersListAndAnEmptyRequestIsIgnored)
{
    AppDelegate delegate;
    const QList<QUrl> first{QUrl::fromLocalFile("/tmp/a.png")};
    const QList<QUrl> second{QUrl::fromLocalFile("/tmp/b.png"), QUrl::fromLocalFile("/tmp/c.jpg")};
    delegate.openURLs(first);
    // An empty request must leave the first list in place rather than clearing it.
    delegate.openURLs({});
    EXPECT_EQ(URLHandler::shared().urls(), first);
    delegate.openURLs(second);
    EXPECT_EQ(URLHandler::shared().urls(), second);
    // URLHandler is shared, so its list is emptied for the tests that follow.
    URLHandler::shared().setUrls({});
}

} // namespace
} // namespace lumetrove
