/*
 * Drives AIProcessingController against the loopback service that AIServiceTest provides. Each
 * test makes screenshots, sets the service's answer, delay or timeout, and starts processing. It
 * then pumps events until the screenshot and the controller's model are idle, and checks the
 * record, its database row, its image file and the controller's alerts. A few tests call
 * applyAIResult directly and so skip the service. The fixture builds a fresh controller for each
 * test and destroys it before the base tears down, while the store and service it uses are still
 * there.
 */
#include "lumetrove/ai/AIProcessingController.h"

#include "lumetrove/ai/AIResultApplication.h"
#include "lumetrove/library/LibraryProblems.h"
#include "lumetrove/platform/NotificationCenter.h"
#include "tests/lumetrove/ai/AIServiceTest.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gmock/gmock.h>

namespace lumetrove::testing {
namespace {

// Fixture with one controller pointed at the loopback service, and a log of the answers it reports
// as applied.
class AIProcessingControllerTest : public AIServiceTest {
protected:
    // The base goes first, since makeController points the controller at what the base provides.
    void SetUp() override
    {
        AIServiceTest::SetUp();
        makeController();
    }

    // The controller goes before the base, so its ending of any running processing still finds the
    // store and service in place.
    void TearDown() override
    {
        controller.reset();
        AIServiceTest::TearDown();
    }

    // Reassigning the pointer destroys any earlier controller, which ends that controller's
    // screenshots' processing, as the last test shows. Tests that need a controller of their own
    // call this again.
    void makeController()
    {
        controller = std::make_unique<AIProcessingController>();
        useLoopbackService(*controller->model());
    }

    // Both checks are needed: a test goes on only once the screenshot has stopped processing and
    // the model is no longer loading. Returns false if timeoutMs passes first.
    bool waitUntilProcessed(const ScreenshotPtr& record, int timeoutMs = 10000)
    {
        return processEventsUntil([&] { return !record->currentlyAIProcessing() && !controller->model()->isLoading(); },
                                  timeoutMs);
    }

    /// Notes in `applied` each answer the controller tells it applied, and whether the library kept it.
    void recordApplied()
    {
        // The connection lives as long as this controller, so a test that makes a new controller
        // must call this again.
        QObject::connect(controller.get(), &AIProcessingController::aiResultApplied,
                         [this](const ScreenshotPtr& screenshot, const ScreenshotInfoResult&, bool kept) {
                             applied.emplace_back(screenshot, kept);
                         });
    }

    // Rebuilt by makeController and reset in TearDown.
    std::unique_ptr<AIProcessingController> controller;
    // Each pair holds the screenshot and the kept flag the signal reported.
    std::vector<std::pair<ScreenshotPtr, bool>> applied;
};

// The whole path from start to saved row, with the file the controller read from disk.
TEST_F(AIProcessingControllerTest, AnAnswerIsAppliedToItsScreenshotWhichRenamesTheFileAndSavesTheRow)
{
    const ScreenshotPtr record = screenshot("shot", {64, 48});
    record->setWaitingForAIProcess(true);
    recordApplied();
    std::vector<QSize> sent;
    // Filled by the service's handler and read at the end under replyMutex.
    answerFor = [&](const httplib::Request& request) {
        sent.push_back(sentImageSize(request.body));
        return reply;
    };
    // No image at hand: the controller reads the screenshot's own file.
    controller->startAIProcessing(record);
    // Starting clears the waiting flag, marks the record as processing and remembers it as the
    // selection, all before any reply comes back.
    EXPECT_FALSE(record->waitingForAIProcess());
    EXPECT_TRUE(record->currentlyAIProcessing());
    EXPECT_TRUE(controller->isAnalysing(record));
    EXPECT_EQ(controller->screenshotSelectedWhenAIProcessStarted(), record);
    ASSERT_TRUE(waitUntilProcessed(record));

    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(controller->isAnalysing(record));
    EXPECT_EQ(record->name(), "sales report final");
    // The file is renamed to "Screenshot - " plus the readable name.
    EXPECT_EQ(QFileInfo(record->imageUrl()->toLocalFile()).fileName(), "Screenshot - sales report final.png");
    EXPECT_TRUE(QFileInfo::exists(record->imageUrl()->toLocalFile()));
    // The row is saved as name, description and keywords, joined here with bars.
    EXPECT_EQ(texts("SELECT name || '|' || description || '|' || keywords FROM screenshots"),
              std::vector<std::string>{"sales report final|A chart.|sales report q3"});
    // Each raw reply is stored followed by a blank line; later tests count "\n\n" to count the
    // replies kept.
    EXPECT_TRUE(record->aiResults()->endsWith("\n\n"));
    EXPECT_EQ(applied, (std::vector<std::pair<ScreenshotPtr, bool>>{{record, true}}));
    std::lock_guard lock(replyMutex);
    // The image was sent at the file's own 64×48 size.
    EXPECT_EQ(sent, std::vector<QSize>{QSize(64, 48)});
}

// Fed through applyAIResult directly, so no request is made; each case gets a record of its own.
TEST_F(AIProcessingControllerTest, NamesAreMadeReadableAndAssistantAnswersFollowTheirRules)
{
    // The text expected where the model leaves a question unanswered.
    const QString unable = unableToProcessText();
    struct Case {
        const char* what;
        std::optional<QString> text;
        std::optional<QString> task;
        nlohmann::json answer;
        QString name;
        std::optional<QString> assistantResults;
    };
    const nlohmann::json plain = {{"name", "n"}, {"keywords", "k"}, {"description", "d"}};
    // Overrides keys of plain. For example, with({{"name","x"}}) gives name "x", keywords "k" and
    // description "d".
    auto with = [&](nlohmann::json extra) {
        nlohmann::json answer = plain;
        answer.update(extra);
        return answer;
    };
    // Underscores become blanks, and so does a hyphen with a letter or an underscore on both
    // sides; a hyphen at an edge or beside a blank stays. A preset task with empty text gets "No
    // text found."; an open question keeps the model's answer. Text that was never recognised
    // (nullopt) differs from empty text.
    const std::vector<Case> cases{
        {"underscores and inner hyphens", "t", std::nullopt, with({{"name", "sales_report-final"}}),
         "sales report final", std::nullopt},
        {"hyphen with an underscore beside it", "t", std::nullopt, with({{"name", "re-use_case"}}), "re use case",
         std::nullopt},
        {"hyphens at the edges or beside a blank stay", "t", std::nullopt, with({{"name", "-final a - b"}}),
         "-final a - b", std::nullopt},
        {"a preset task without text", "", "Summarize this", with({{"aiAssistantResults", "an answer"}}), "n",
         "No text found."},
        {"an open question without text", "", "What is this?", with({{"aiAssistantResults", "an answer"}}), "n",
         "an answer"},
        {"a question the model left unanswered", "", "What is this?", plain, "n", unable},
        {"no recognised text at all is not empty text", std::nullopt, "Summarize this",
         with({{"aiAssistantResults", "an answer"}}), "n", "an answer"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The case's index (0 to 6) keeps the names apart.
        const ScreenshotPtr record =
            screenshot(QString("shot %1").arg(&test - cases.data()), {8, 8}, test.text, test.task);
        // The answer is dumped to a string and decoded, so it passes through the same decoder as a
        // reply.
        controller->applyAIResult(record, decodeScreenshotInfoResult(QString::fromStdString(test.answer.dump())));
        EXPECT_EQ(record->name(), test.name);
        EXPECT_EQ(record->aiAssistantResults(), test.assistantResults);
        // The 'NULL' marker tells a null column apart from an empty one.
        EXPECT_EQ(texts("SELECT ifnull(ai_assistant_results, 'NULL') FROM screenshots WHERE id = " +
                        std::to_string(record->id())),
                  std::vector<std::string>{test.assistantResults.value_or("NULL").toStdString()});
    }
}

// A second answer for a screenshot that already has an assistant answer.
TEST_F(AIProcessingControllerTest, ALaterAnswerAppendsItsRawReplyAndKeepsTheStoredAssistantAnswer)
{
    const ScreenshotPtr record = screenshot("shot", {64, 48}, QString("text"), QString("what is this"));
    setAnswer({{"name", "first"},
               {"keywords", "k"},
               {"description", "d"},
               {"aiAssistantResults", "the first answer"},
               {"aiAssistantTask", "What is this?"}});
    controller->startAIProcessing(record);
    ASSERT_TRUE(waitUntilProcessed(record));
    // Kept so that the second run can be shown to append after it.
    const QString firstReply = *record->aiResults();
    EXPECT_EQ(record->aiAssistantResults(), "the first answer");
    EXPECT_EQ(record->aiAssistantTask(), "What is this?");

    setAnswer({{"name", "second"}, {"keywords", "k"}, {"description", "d"}, {"aiAssistantResults", "another"}});
    controller->startAIProcessing(record);
    ASSERT_TRUE(waitUntilProcessed(record));
    EXPECT_EQ(record->name(), "second");
    // The stored assistant answer stays, though the second answer carries one of its own.
    EXPECT_EQ(record->aiAssistantResults(), "the first answer");
    EXPECT_TRUE(record->aiResults()->startsWith(firstReply));
    // Two replies, each ended by "\n\n".
    EXPECT_EQ(record->aiResults()->count("\n\n"), 2);
}

// The names try a parent path, a slash and 300 characters.
TEST_F(AIProcessingControllerTest, HostileModelNamesKeepTheFileInTheScreenshotsDirectory)
{
    const ScreenshotPtr record = screenshot("shot");
    for (const QString& name : {QString("../../x"), QString("a/b"), QString(300, QChar('z'))}) {
        SCOPED_TRACE(name.left(12).toStdString());
        setAnswer({{"name", name.toStdString()}, {"keywords", "k"}, {"description", "d"}});
        controller->startAIProcessing(record);
        ASSERT_TRUE(waitUntilProcessed(record));
        // The name is kept as given, only cut to maximumAINameLength; the file still never leaves
        // the screenshots folder.
        EXPECT_EQ(record->name(), name.left(maximumAINameLength));
        const QFileInfo file(record->imageUrl()->toLocalFile());
        EXPECT_TRUE(file.exists());
        EXPECT_EQ(file.absolutePath(), QFileInfo(screenshotsDirectory()).absoluteFilePath());
    }
    // Every rename moves the one file; no copy is left behind.
    EXPECT_EQ(QDir(screenshotsDirectory()).entryList(QDir::Files).size(), 1);
}

TEST_F(AIProcessingControllerTest, AnAnswersNameAndKeywordsAreBoundedAndLoseControlAndDirectionCharacters)
{
    const ScreenshotPtr record = screenshot("shot");
    // A name that would read backwards, with a NUL and a line break, far longer than any name.
    const std::string rightToLeft = "\u202e", isolate = "\u2066", nul(1, '\0');
    // This has a direction mark inside a word, a NUL inside a word, a line break, a number, then
    // 20,000 words and one 100,000-letter word.
    std::string keywords = "Alpha\u202dbeta gam" + nul + "ma line\nbreak 12345 ";
    for (int index = 0; index < 20'000; ++index) {
        keywords += "word" + std::to_string(index) + " ";
    }
    keywords += std::string(100'000, 'k');
    // The name has a right-to-left override, a NUL with a line break, an isolate, then a million
    // x's.
    setAnswer({{"name", rightToLeft + "evil" + nul + "\nname" + isolate + std::string(1'000'000, 'x')},
               {"keywords", keywords},
               {"description", "d"}});
    controller->startAIProcessing(record);
    // An answer of megabytes takes its time to arrive and decode, more so on a loaded machine.
    ASSERT_TRUE(waitUntilProcessed(record, 60000));

    // "evil"+NUL+"\nname" becomes "evil name", which is nine characters. The marks go and the x's
    // follow "name" directly, so the x's fill the name out to exactly maximumAINameLength.
    const QString expectedName = "evil name" + QString(maximumAINameLength - 9, QChar('x'));
    EXPECT_EQ(record->name(), expectedName);
    const QStringList stored = record->keywords()->split(' ');
    ASSERT_EQ(stored.size(), maximumAIKeywordCount);
    // Keywords are lowercased. The direction mark and NUL vanish inside their words ("alphabeta",
    // "gamma"), the line break parts two words, and "12345" is not among them.
    EXPECT_EQ(stored.mid(0, 5), (QStringList{"alphabeta", "gamma", "line", "break", "word0"}));
    // Four words come before word0, so the last kept is word(max−5). With a maximum of 20 that
    // would be word15.
    EXPECT_EQ(stored.last(), QString("word%1").arg(maximumAIKeywordCount - 4 - 1));
    EXPECT_EQ(texts("SELECT name || '|' || keywords FROM screenshots"),
              std::vector<std::string>{(expectedName + "|" + *record->keywords()).toStdString()});
    // The file's base name goes through screenshotFileBaseName, which may bound it apart from the
    // name itself.
    EXPECT_EQ(QFileInfo(record->imageUrl()->toLocalFile()).fileName(),
              screenshotFileBaseName("Screenshot - " + expectedName) + ".png");

    // Each keyword keeps at most its share of characters.
    setAnswer({{"name", "n"}, {"keywords", std::string(500, 'q') + " short"}, {"description", "d"}});
    controller->startAIProcessing(record);
    ASSERT_TRUE(waitUntilProcessed(record));
    // A 500-letter keyword is cut to maximumAIKeywordLength letters, and the next keyword is left
    // whole.
    EXPECT_EQ(record->keywords(), QString(maximumAIKeywordLength, QChar('q')) + " short");

    // Keywords listed with commas or semicolons, as models often write them, lose the separators: stored and
    // shown as words between blanks, with what a bare comma held dropped like any one-letter word.
    setAnswer(
        {{"name", "n"}, {"keywords", "Invoice, receipt,tax; a, 2024, \uFF0C bill\u3001paid"}, {"description", "d"}});
    controller->startAIProcessing(record);
    ASSERT_TRUE(waitUntilProcessed(record));
    // Fullwidth and ideographic commas part words as ASCII ones do; "a" and "2024" are not kept.
    EXPECT_EQ(record->keywords(), QStringLiteral("invoice receipt tax bill paid"));
}

TEST_F(AIProcessingControllerTest, AnAnswersLongTextsAreCutSoThePaneLaysThemOutAtOnce)
{
    // One unbroken word of a megabyte would hold up the summary's layout for minutes; a cut never splits
    // the surrogate pair that straddles it.
    const ScreenshotPtr record = screenshot("shot");
    // One character of four UTF-8 bytes, held in QString as two UTF-16 units.
    const std::string clef = "\U0001D11E";
    // The clef's two units fall at indices max−1 and max, so a cut at max would part them. The
    // expected result drops the clef and keeps max−1 a's.
    const std::string straddling = std::string(maximumAITextLength - 1, 'a') + clef + std::string(1'000'000, 'b');
    setAnswer({{"name", "n"},
               {"keywords", "k"},
               {"description", std::string(1'000'000, 'd')},
               {"aiAssistantResults", straddling},
               {"aiAssistantTask", "t"}});
    controller->startAIProcessing(record);
    ASSERT_TRUE(waitUntilProcessed(record, 60000));
    // Compared whole, but never printed: a failure would print megabytes.
    EXPECT_TRUE(record->description() == QString(maximumAITextLength, QChar('d')));
    EXPECT_TRUE(record->aiAssistantResults() == QString(maximumAITextLength - 1, QChar('a')));
    // SQLite's length() counts characters, agreeing with the QString counts.
    EXPECT_EQ(
        texts("SELECT length(description) || ' ' || length(ai_assistant_results) FROM screenshots"),
        std::vector<std::string>{std::to_string(maximumAITextLength) + " " + std::to_string(maximumAITextLength - 1)});
}

TEST_F(AIProcessingControllerTest, RawRepliesOfMegabytesAreKeptWithinTheBoundAndSayTheyWereCut)
{
    const ScreenshotPtr record = screenshot("shot");
    // Raw replies are set by hand, with no request made.
    ScreenshotInfoResult answer = decodeScreenshotInfoResult(R"({"name":"n","keywords":"k","description":"d"})");
    answer.aiRawResult = "small";
    controller->applyAIResult(record, answer);
    // Ten megabytes of two-byte characters after one of one byte, so that the cut falls inside one.
    answer.aiRawResult = "x" + QString(5'000'000, QChar(0xe9));
    for (int round = 0; round < 2; ++round) {
        controller->applyAIResult(record, answer);
        // The cast to BLOB makes length() count bytes, not characters.
        const std::vector<std::string> stored = texts("SELECT length(CAST(ai_results AS BLOB)) FROM screenshots");
        ASSERT_EQ(stored.size(), 1u);
        // The bound covers the whole stored text, the cut notice included.
        EXPECT_LE(std::stoll(stored[0]), maximumAIResultsBytes);
        const QString kept = *record->aiResults();
        EXPECT_FALSE(kept.contains(QChar::ReplacementCharacter)) << "no character is split";
        EXPECT_TRUE(kept.endsWith("\n[This reply was cut: only its first 1048375 of 10000001 bytes are kept.]\n\n"))
            << kept.right(100).toStdString();
        // The reply that makes room for the newer one goes whole; the cut one is read back as one reply.
        EXPECT_EQ(kept.count("\n\n"), round == 0 ? 2 : 1);
    }
    // An ordinary reply after it still finds room by the older ones going.
    answer.aiRawResult = "after";
    controller->applyAIResult(record, answer);
    // The cut reply stays, with "after" stored behind it.
    EXPECT_TRUE(record->aiResults()->endsWith("bytes are kept.]\n\nafter\n\n"));
}

TEST_F(AIProcessingControllerTest, AnAnswersTextsKeepTheirLinesAndLoseOtherControlCharacters)
{
    // A NUL kept in a summary ends it for SQLite's own functions: length() read 1 for "x\0y".
    const ScreenshotPtr record = screenshot("shot");
    // This NUL and the controls around it test what the texts keep.
    const std::string nul(1, '\0');
    setAnswer({{"name", "n"},
               {"keywords", "k"},
               {"description", "first" + nul + "\x01 line\n\tsecond\x7f"},
               {"aiAssistantResults", "an" + nul + "swer"},
               {"aiAssistantTask", "t"}});
    controller->startAIProcessing(record);
    ASSERT_TRUE(waitUntilProcessed(record));
    // NUL, \x01 and \x7f go without leaving a blank, while \n and \t stay. That is 5+5+1+1+6 = 18
    // characters.
    EXPECT_EQ(record->description(), QString("first line\n\tsecond"));
    // The assistant answer is checked through SQL too, "an" and "swer" joined.
    EXPECT_EQ(texts("SELECT length(description) || ' ' || ai_assistant_results FROM screenshots"),
              std::vector<std::string>{"18 answer"});
}

TEST_F(AIProcessingControllerTest, AnAnswerTheLibraryCannotKeepIsNotKeptAndIsTold)
{
    QObject observer;
    QStringList problems;
    // Collects the message of each library problem posted while the test runs.
    NotificationCenter::defaultCenter().addObserver(
        libraryProblemNotification, &observer,
        [&](const Notification& notification) { problems << notification.userInfo.value("message").toString(); });
    struct Case {
        const char* what;
        std::string refusal;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"read-only", "PRAGMA query_only = 1;", "readonly database"},
        // A full disk: the name may still fit where the row is, the long summary does not.
        {"full disk", "PRAGMA max_page_count = ", "database or disk is full"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const ScreenshotPtr record = screenshot(QString("shot %1").arg(test.what));
        // The record holds keywords before the refused save.
        record->setKeywords(QString("old"));
        // Each case gets a fresh controller, log and problem list.
        makeController();
        recordApplied();
        applied.clear();
        problems.clear();
        const auto pages = std::get<std::int64_t>(*store->db()->scalar("PRAGMA page_count"));
        store->db()->executeScript(test.refusal.back() == ';' ? test.refusal
                                                              : test.refusal + std::to_string(pages) + ";");
        setAnswer({{"name", "new name"}, {"keywords", "fresh words"}, {"description", std::string(20'000, 'd')}});
        ::testing::internal::CaptureStdout();
        controller->startAIProcessing(record);
        ASSERT_TRUE(waitUntilProcessed(record));
        ::testing::internal::GetCapturedStdout();

        // The record holds what the row holds.
        const std::vector<std::string> row = texts("SELECT ifnull(name, '') || '|' || ifnull(keywords, '') || '|' || "
                                                   "ifnull(description, '') FROM screenshots WHERE id = " +
                                                   std::to_string(record->id()));
        ASSERT_EQ(row.size(), 1u);
        // Whatever the row did not keep, the record does not hold either.
        const QString held = record->name().value_or("") + "|" + record->keywords().value_or("") + "|" +
                             record->description().value_or("");
        EXPECT_EQ(held.toStdString(), row.front());
        // The 20,000-character summary never reached the record.
        EXPECT_EQ(record->description(), std::nullopt);
        // The path column holds the file URL, fully encoded. It must name the file the record
        // points to, and that file must exist.
        EXPECT_EQ(QUrl::fromLocalFile(record->imageUrl()->toLocalFile()).toString(QUrl::FullyEncoded).toStdString(),
                  texts("SELECT path FROM screenshots WHERE id = " + std::to_string(record->id())).front());
        EXPECT_TRUE(QFileInfo::exists(record->imageUrl()->toLocalFile()));
        // The answer is reported once, as not kept.
        EXPECT_EQ(applied, (std::vector<std::pair<ScreenshotPtr, bool>>{{record, false}}));
        ASSERT_FALSE(problems.isEmpty());
        EXPECT_THAT(problems.last().toStdString(), ::testing::HasSubstr(test.reason));

        store->db()->executeScript("PRAGMA query_only = 0; PRAGMA max_page_count = 1000000;");
    }
}

TEST_F(AIProcessingControllerTest, AStartForAnotherScreenshotWaitsBehindTheRunningRequestAndSendsItsOwnImage)
{
    const ScreenshotPtr first = screenshot("first", {64, 48});
    const ScreenshotPtr second = screenshot("second", {30, 90});
    std::vector<QSize> sentSizes;
    answerFor = [&](const httplib::Request& request) {
        sentSizes.push_back(sentImageSize(request.body));
        return chatReply(
            {{"name", "answer " + std::to_string(sentSizes.size())}, {"keywords", "k"}, {"description", "d"}});
    };
    // Holds the first reply so that the second start comes while the first request still runs.
    delayMs = 300;
    // Given an image at hand, the controller sends it and not the file. The second screenshot's
    // file is 30×90, so the sizes tell the two requests apart.
    QImage shown(64, 48, QImage::Format_RGB32);
    shown.fill(Qt::red);
    controller->startAIProcessing(first, shown);
    ASSERT_TRUE(processEventsUntil([&] { return requests == 1; }));
    // Started while the first one's request runs: it waits, and reads its own file when its turn comes.
    controller->startAIProcessing(second);
    EXPECT_TRUE(controller->isAnalysing(first));
    EXPECT_TRUE(controller->isAnalysing(second));
    EXPECT_TRUE(second->currentlyAIProcessing());
    // After 100 ms there is still one request: the second waits its turn.
    QTest::qWait(100);
    EXPECT_EQ(requests, 1);
    ASSERT_TRUE(waitUntilProcessed(first));
    // The second stays marked as processing after the first ends, until its own reply comes.
    EXPECT_TRUE(second->currentlyAIProcessing());
    ASSERT_TRUE(waitUntilProcessed(second));

    EXPECT_EQ(first->name(), "answer 1");
    EXPECT_EQ(second->name(), "answer 2");
    EXPECT_EQ(texts("SELECT name FROM screenshots ORDER BY id"), (std::vector<std::string>{"answer 1", "answer 2"}));
    std::lock_guard lock(replyMutex);
    EXPECT_EQ(sentSizes, (std::vector<QSize>{{64, 48}, {30, 90}}));
}

// A second start of the same screenshot joins the running request.
TEST_F(AIProcessingControllerTest, AStartOfAScreenshotWhoseRequestRunsSendsNoSecondOne)
{
    const ScreenshotPtr record = screenshot("shot");
    delayMs = 600;
    controller->startAIProcessing(record);
    ASSERT_TRUE(processEventsUntil([&] { return requests == 1; }));
    // Held so that the second start can be shown to keep it.
    const std::shared_ptr<AnalysisTask> first = controller->currentTask();
    record->setWaitingForAIProcess(true); // as after a capture that asked for it
    controller->startAIProcessing(record);
    EXPECT_FALSE(first->isCancelled());
    EXPECT_EQ(controller->currentTask(), first);
    EXPECT_FALSE(record->waitingForAIProcess());
    EXPECT_TRUE(record->currentlyAIProcessing());
    ASSERT_TRUE(waitUntilProcessed(record));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(record->name(), "sales report final");
    // One reply stored, so the second start applied nothing of its own.
    EXPECT_EQ(record->aiResults()->count("\n\n"), 1);
    EXPECT_FALSE(controller->showingAlert());
}

TEST_F(AIProcessingControllerTest, ATimedOutRequestRaisesTheAlertWhoseRetryIsForTheFailedScreenshot)
{
    const ScreenshotPtr first = screenshot("first");
    const ScreenshotPtr second = screenshot("second");
    // Set before makeController builds the controller used in this test.
    timeoutSeconds = 0.3;
    makeController();
    QSignalSpy alerts(controller.get(), &AIProcessingController::alertChanged);
    // The service answers well after the 0.3-second timeout.
    delayMs = 1500;
    controller->startAIProcessing(first);
    ASSERT_TRUE(processEventsUntil([&] { return controller->showingAlert(); }));
    EXPECT_FALSE(first->currentlyAIProcessing());
    EXPECT_EQ(controller->failedScreenshot(), first);
    EXPECT_TRUE(controller->alertOffersRetry());
    EXPECT_EQ(controller->alertMessage(), "The request timed out. Often retrying your request can resolve this.\n\n"
                                          "If the issue persists then try again later.");
    // The timeout raised the alert with one alertChanged.
    EXPECT_EQ(alerts.size(), 1);

    // The user has moved on to another screenshot: "Retry" is still the failed one's.
    // The service may still be sleeping on the first request: the retry waits for it.
    timeoutSeconds = 20;
    delayMs = 0;
    // Retry acts on failedScreenshot, not on whatever is selected now.
    controller->setShowingAlert(false);
    controller->retry();
    EXPECT_TRUE(first->currentlyAIProcessing());
    EXPECT_FALSE(second->currentlyAIProcessing());
    ASSERT_TRUE(waitUntilProcessed(first));
    EXPECT_EQ(first->name(), "sales report final");
    EXPECT_EQ(second->name(), "second");
    EXPECT_FALSE(controller->showingAlert());
}

TEST_F(AIProcessingControllerTest, OtherFailuresRaiseTheAlertWithTheirDetailsAndChangeNothing)
{
    const ScreenshotPtr record = screenshot("shot");
    {
        std::lock_guard lock(replyMutex);
        // Set under replyMutex, which guards the service's reply.
        reply = "not json";
    }
    ::testing::internal::CaptureStdout();
    controller->startAIProcessing(record);
    ASSERT_TRUE(processEventsUntil([&] { return controller->showingAlert(); }));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(controller->alertOffersRetry());
    EXPECT_THAT(controller->alertMessage().toStdString(),
                ::testing::StartsWith("There was an issue processing your image. This may be a temporary technical "
                                      "problem or be due to the content of your image.\n\nDetails: "));
    // Something follows "Details: ", which is nine characters long.
    EXPECT_GT(controller->alertMessage().size(), controller->alertMessage().indexOf("Details: ") + 9);
    EXPECT_FALSE(record->currentlyAIProcessing());
    EXPECT_EQ(record->name(), "shot");
    // A reply that failed to decode leaves ai_results null.
    EXPECT_EQ(texts("SELECT ifnull(ai_results, 'NULL') FROM screenshots"), std::vector<std::string>{"NULL"});
}

TEST_F(AIProcessingControllerTest, WithoutAKeyTheKeyAlertIsRaisedAndOneAlertIsUpAtATime)
{
    UserDefaults::remove(UserDefaults::openAIAPIKey);
    const ScreenshotPtr record = screenshot("shot");
    record->setWaitingForAIProcess(true);
    controller->startAIProcessing(record);
    EXPECT_TRUE(controller->showEnterOpenAIAPIKeyAlert());
    EXPECT_FALSE(record->waitingForAIProcess());
    EXPECT_FALSE(record->currentlyAIProcessing());
    EXPECT_FALSE(controller->isAnalysing(record));
    // With no key, nothing is remembered as the selection.
    EXPECT_EQ(controller->screenshotSelectedWhenAIProcessStarted(), nullptr);

    // The alert raised last is the one up; putting down one that is down tells nobody.
    controller->setShowingAlert(true);
    // Raising the general alert put the key alert down.
    EXPECT_FALSE(controller->showEnterOpenAIAPIKeyAlert());
    QSignalSpy alerts(controller.get(), &AIProcessingController::alertChanged);
    controller->setShowEnterOpenAIAPIKeyAlert(false);
    EXPECT_EQ(alerts.size(), 0);
    EXPECT_FALSE(controller->hasOpenAIAPIKey());
    EXPECT_TRUE(controller->showEnterOpenAIAPIKeyAlert());
    EXPECT_FALSE(controller->showingAlert());
    // Only reads ran after the put-down, yet the key alert is up again, the other is down, and
    // alertChanged was emitted once.
    EXPECT_EQ(alerts.size(), 1);

    // Blanks count as a key.
    UserDefaults::setValue(UserDefaults::openAIAPIKey, "  ");
    EXPECT_TRUE(controller->hasOpenAIAPIKey());
    // Setting a key starts nothing by itself: no request follows.
    QTest::qWait(50);
    EXPECT_EQ(requests, 0);
}

TEST_F(AIProcessingControllerTest, AFileThatIsGoneSendsNothingAndSaysSo)
{
    const ScreenshotPtr broken = screenshot("broken");
    // The name is taken before the file goes, as the message quotes it.
    const QString file = QFileInfo(broken->imageUrl()->toLocalFile()).fileName();
    QFile::remove(broken->imageUrl()->toLocalFile());
    controller->startAIProcessing(broken);
    ASSERT_TRUE(processEventsUntil([&] { return !broken->currentlyAIProcessing(); }));
    // Waits a little longer so that a late request would be counted.
    QTest::qWait(100);
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(controller->isAnalysing(broken));
    ASSERT_TRUE(controller->showingAlert());
    EXPECT_FALSE(controller->alertOffersRetry());
    EXPECT_TRUE(controller->alertMessage().endsWith("Details: The image file “" + file + "” is missing."))
        << controller->alertMessage().toStdString();
    EXPECT_EQ(controller->failedScreenshot(), broken);
}

TEST_F(AIProcessingControllerTest, AControllerThatGoesEndsItsScreenshotsProcessingAndAppliesNothing)
{
    const ScreenshotPtr running = screenshot("running");
    const ScreenshotPtr waiting = screenshot("waiting");
    delayMs = 300;
    controller->startAIProcessing(running);
    ASSERT_TRUE(processEventsUntil([&] { return requests == 1; }));
    // Queued behind the running request.
    controller->startAIProcessing(waiting);
    // Destroying the controller ends both screenshots' processing at once.
    controller.reset();
    EXPECT_FALSE(running->currentlyAIProcessing());
    EXPECT_FALSE(waiting->currentlyAIProcessing());
    // Waits past the 300 ms delay, so the first reply has had time to arrive.
    QTest::qWait(500);
    EXPECT_EQ(running->name(), "running");
    EXPECT_EQ(requests, 1);
    // Neither row changed, and the queued screenshot sent nothing.
    EXPECT_EQ(texts("SELECT name FROM screenshots ORDER BY id"), (std::vector<std::string>{"running", "waiting"}));
}

} // namespace
} // namespace lumetrove::testing
