#include "lumetrove/ai/AIVisionViewModel.h"

#include "aiclient/HttpSession.h"
#include "aiclient/OpenAI.h"
#include "aiclient/ServiceErrors.h"
#include "lumetrove/ai/AIResultApplication.h"
#include "lumetrove/platform/ImageUtilities.h"
#include "lumetrove/platform/UserDefaults.h"
#include "tests/aiclient/LoopbackServer.h"
#include "tests/lumetrove/Sandbox.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <gmock/gmock.h>

namespace lumetrove {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

const char* const instructionsStart = "Your job is to look at an image and determine suitable name for a screenshot.";
const char* const summaryStart = "For the summary: Only state what the screenshot is as fact.";

QImage screenshotImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::darkBlue);
    return image;
}

/// A chat-completions answer whose first choice is an assistant message with `content`; none leaves the
/// member out.
std::string chatAnswer(const std::optional<Json>& content)
{
    Json message = {{"role", "assistant"}};
    if (content) {
        message["content"] = *content;
    }
    return Json{{"id", "chatcmpl-1"},
                {"object", "chat.completion"},
                {"created", 1700000000},
                {"model", "gpt-4o"},
                {"choices", Json::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})}}
        .dump();
}

std::vector<std::string> systemTexts(const std::vector<aiclient::ChatCompletionMessageParam>& messages)
{
    std::vector<std::string> texts;
    for (const auto& message : messages) {
        texts.push_back(*message.content()->text());
    }
    return texts;
}

class AIVisionViewModelTest : public testing::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        UserDefaults::setValue(UserDefaults::openAIAPIKey, QStringLiteral("sk-test-key"));
        model_.setClientFactory([this](aiclient::Configuration configuration) {
            configurations_.push_back(configuration);
            return std::make_shared<aiclient::OpenAI>(
                aiclient::Configuration(configuration.token(), configuration.organizationIdentifier(), "127.0.0.1",
                                        server_.port(), "http", timeout_));
        });
    }
    void TearDown() override
    {
        UserDefaults::remove(UserDefaults::openAIAPIKey);
        SandboxTest::TearDown();
    }

    /// Answers every later request with `body` (the server keeps its first handler for a path, so the body
    /// is swapped under it).
    void answerWith(std::string body)
    {
        std::lock_guard lock(bodyMutex_);
        if (!answering_) {
            server_.onPost("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& response) {
                std::lock_guard lock(bodyMutex_);
                response.set_content(body_, "application/json");
            });
            answering_ = true;
        }
        body_ = std::move(body);
    }

    /// Starts an analysis with only an image and waits until it has published its outcome.
    void analyze(const QImage& image = screenshotImage(800, 600))
    {
        model_.analyzeScreenshot(std::nullopt, std::nullopt, std::nullopt, image);
        ASSERT_TRUE(model_.isLoading());
        ASSERT_TRUE(testing::processEventsUntil([&] { return !model_.isLoading(); }));
    }

    std::mutex bodyMutex_;
    std::string body_;
    bool answering_ = false;
    aiclient::testing::LoopbackServer server_;
    AIVisionViewModel model_;
    std::vector<aiclient::Configuration> configurations_;
    double timeout_ = 20.0;
};

TEST(AnalysisMessagesTest, FixedTextsThenContextThenTheLastFourDistinctEarlierAnswers)
{
    const auto plain = systemTexts(analysisMessages(std::nullopt, std::nullopt, std::nullopt));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_THAT(plain[0], ::testing::StartsWith(instructionsStart));
    EXPECT_THAT(plain[1], ::testing::StartsWith(summaryStart));

    const auto context = systemTexts(analysisMessages(std::nullopt, QString(), QString()));
    ASSERT_EQ(context.size(), 4u) << "empty texts still add their messages";
    EXPECT_THAT(context[2], ::testing::StartsWith("The desktop application that the screenshot was taken of is . "));
    EXPECT_THAT(context[3], HasSubstr("task or question: \"\" The result"));

    const auto earlier =
        systemTexts(analysisMessages(QStringLiteral("A\n\nB\n\nC\n\nD\n\nE\n\n"), std::nullopt, std::nullopt));
    EXPECT_EQ(std::vector<std::string>(earlier.begin() + 2, earlier.end()),
              (std::vector<std::string>{"B", "C", "D", "E"}));

    const QString repeats = QStringLiteral(" X \n\nY\n\nX\n\n") + plain[1].c_str() + QStringLiteral("\n\n");
    const auto deduplicated = systemTexts(analysisMessages(repeats, std::nullopt, std::nullopt));
    EXPECT_EQ(std::vector<std::string>(deduplicated.begin() + 2, deduplicated.end()),
              (std::vector<std::string>{"X", "Y"}));

    const auto blank = systemTexts(analysisMessages(QStringLiteral("  \n\n \t \n\nZ"), std::nullopt, std::nullopt));
    EXPECT_EQ(std::vector<std::string>(blank.begin() + 2, blank.end()), (std::vector<std::string>{"", "Z"}));
}

TEST(AnalysisMessagesTest, AnEarlierAnswerOfMegabytesIsSentCutAndTheOthersWhole)
{
    // A hostile reply of 3 MB whose cut falls inside a surrogate pair, then an ordinary reply.
    const QString huge = QString(maximumAITextLength - 1, QLatin1Char('x')) + QStringLiteral("\U0001F600") +
                         QString(3'000'000, QLatin1Char('y'));
    const auto sent = systemTexts(analysisMessages(huge + QStringLiteral("\n\nSmall\n\n"), std::nullopt, std::nullopt));
    ASSERT_EQ(sent.size(), 4u);
    ASSERT_EQ(sent[2].size(), std::size_t(maximumAITextLength - 1)) << "cut before the pair it would split";
    EXPECT_EQ(sent[2], std::string(maximumAITextLength - 1, 'x'));
    EXPECT_EQ(sent[3], "Small");
}

TEST_F(AIVisionViewModelTest, TheRequestIsTheGoldenAnalysisQuery)
{
    answerWith(chatAnswer(R"({"name": "n", "keywords": "k", "description": "d"})"));
    const QImage image = screenshotImage(1000, 400);
    model_.analyzeScreenshot(QStringLiteral("{\"name\": \"Old\"}\n\n"), QStringLiteral("Firefox"),
                             QStringLiteral("what is this"), image);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model_.isLoading(); }));

    ASSERT_EQ(configurations_.size(), 1u);
    const aiclient::Configuration& configuration = configurations_[0];
    EXPECT_EQ(configuration.token(), "sk-test-key");
    EXPECT_FALSE(configuration.organizationIdentifier());
    EXPECT_EQ(configuration.host(), aiclient::Configuration::defaultHost);
    EXPECT_EQ(configuration.port(), 443);
    EXPECT_EQ(configuration.scheme(), "https");
    EXPECT_EQ(configuration.timeoutInterval(), 20.0);
    EXPECT_EQ(configuration.requestDeadline(), 120.0);
    EXPECT_EQ(configuration.minimumBytesPerSecond(), 64.0);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].headers.find("Authorization")->second, "Bearer sk-test-key");

    const std::optional<QByteArray> jpeg = encodeJPEGForAI(resizeImage(500, image), 0.3);
    ASSERT_TRUE(jpeg);
    const std::string dataURL = "data:image/jpeg;base64," + jpeg->toBase64().toStdString();
    const std::vector<std::string> texts{
        "Your job is to look at an image and determine suitable name for a screenshot. The name does not need to be "
        "formatted like a filename and should not contain underscores. The name should always capitalize the first "
        "letter of each word except for function words like 'or', 'and', 'of', 'the'. Keep the name as short as "
        "possible and never longer than 200 characters. You will also produce a short (less than 100 word summary) "
        "of what the screenshot is of. Also provide 4 words that will be used when searching for the screenshot. The "
        "keywords will be a string of lowercase words with no numbers or other characters and each word seperated by "
        "a space. The JSON will always use the field name for the name, description for the summary and keywords for "
        "the keywords. The JSON may also include a aiAssistantResults field. You may also be provided with past JSON "
        "responses before the text to process. You should generate something substantially different from any past "
        "JSON responses that are provided. THERE MUST NEVER BE MORE THAN 6 SEPERATE WORDS IN THE keywords FIELD.",
        "For the summary: Only state what the screenshot is as fact. Never start the summary with 'the screenshot may "
        "be' or 'the screenshot is' or 'a screenshot of' or 'the screenshot is likely' JUST PROVIDE THE SUMMARY AND "
        "NOTHING ELSE.",
        "The desktop application that the screenshot was taken of is Firefox. When writing the name, summary and "
        "keywords take this desktop application name into consideration along with the provided text to improve the "
        "name, summary and keywords. Do not include the application name in the name for the screenshot unless it is "
        "essential to understand what the screenshot is of.",
        "You must also provide a result for the following task or question: \"what is this\" The result for this "
        "should be provided in a JSON field called aiAssistantResults. The aiAssistantResults field should only ever "
        "contain a string response, not JSON. It can have carriage returns. You should also provide the task or "
        "question back in a JSON field called aiAssistantTask but you should format it nicely for display by adding "
        "capitalization and punctuation where necessary and fixing any obviously wrong spelling. If the task is to "
        "list items, you must put a carriage return between each item and number each item.",
        "{\"name\": \"Old\"}"};
    Json messages = Json::array();
    for (const std::string& text : texts) {
        messages.push_back({{"role", "system"}, {"content", text}});
    }
    messages.push_back(
        {{"role", "user"},
         {"content", Json::array({{{"type", "image_url"}, {"image_url", {{"url", dataURL}, {"detail", "auto"}}}}})}});
    const Json golden = {{"messages", messages}, {"model", "gpt-4o"},
                         {"max_tokens", 2000},   {"response_format", {{"type", "json_object"}}},
                         {"temperature", 1.0},   {"stream", false}};

    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(requests[0].body);
    EXPECT_EQ(Json::parse(requests[0].body), golden);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"messages", "model", "max_tokens", "response_format", "temperature",
                                              "stream"}));

    // The image travels 500 points wide.
    QBuffer sent;
    sent.setData(QByteArray::fromBase64(QByteArray::fromStdString(dataURL.substr(23))));
    const QImage decoded = QImageReader(&sent, "JPEG").read();
    EXPECT_EQ(decoded.size(), QSize(500, 200));
}

TEST_F(AIVisionViewModelTest, EachKindOfAnswerEndsInItsOwnState)
{
    enum class Error { none, undecodable, empty };
    const struct {
        const char* name;
        std::string body;
        bool response;
        Error error;
    } cases[] = {
        {"decoded", chatAnswer(R"({"name": "Terminal Build", "keywords": "build log", "description": "A build."})"),
         true, Error::none},
        {"no choices", R"({"id": "x", "object": "chat.completion", "created": 1, "model": "gpt-4o", "choices": []})",
         false, Error::empty},
        {"no content", chatAnswer(std::nullopt), false, Error::empty},
        {"null content", chatAnswer(Json(nullptr)), false, Error::empty},
        {"not the expected JSON", chatAnswer(R"({"name": "n", "description": "d"})"), false, Error::undecodable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(c.body);
        ::testing::internal::CaptureStdout();
        analyze();
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(model_.hasResults());
        EXPECT_EQ(model_.response().has_value(), c.response);
        EXPECT_EQ(model_.receivedError().has_value(), c.error != Error::none);
        if (c.error == Error::undecodable) {
            EXPECT_THAT(output, ::testing::StartsWith("Error decoding JSON: "));
        }
        if (c.error == Error::empty) {
            // Told like any failure: the alert shows it, not a cancellation or a time-out.
            EXPECT_THAT(output, HasSubstr("no text"));
            EXPECT_FALSE(model_.receivedError()->isCancellation());
            EXPECT_THROW(std::rethrow_exception(model_.receivedError()->error), EmptyAnswerError);
        }
    }
}

TEST_F(AIVisionViewModelTest, ADecodedAnswerKeepsTheWholeTextAndReachesObserversEveryTime)
{
    const std::string text = R"({"name": "Q", "keywords": "a bb", "description": "d", "aiAssistantResults": "42"})";
    answerWith(chatAnswer(text));
    QSignalSpy responses(&model_, &AIVisionViewModel::responseChanged);
    QList<ScreenshotInfoResult> seen;
    QObject::connect(&model_, &AIVisionViewModel::responseChanged, [&] {
        if (model_.response()) {
            seen.append(*model_.response());
        }
    });
    analyze();
    analyze();
    ASSERT_EQ(seen.size(), 2) << "each analysis first resets the response, so an equal answer is seen again";
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0].aiRawResult.toStdString(), text);
    EXPECT_EQ(seen[0].aiAssistantResults, QStringLiteral("42"));
    EXPECT_EQ(responses.count(), 4);
    EXPECT_FALSE(model_.receivedError());
}

TEST_F(AIVisionViewModelTest, AServiceErrorIsPublishedUnchanged)
{
    server_.onPost("/v1/chat/completions", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_content(
            R"({"error": {"message": "Incorrect API key provided", "type": "invalid_request_error", "param": null,)"
            R"( "code": "invalid_api_key"}})",
            "application/json");
    });
    ::testing::internal::CaptureStdout();
    analyze();
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Incorrect API key provided"));
    ASSERT_TRUE(model_.receivedError());
    EXPECT_FALSE(model_.hasResults());
    EXPECT_FALSE(model_.response());
    try {
        std::rethrow_exception(model_.receivedError()->error);
    } catch (const aiclient::APIErrorResponse& error) {
        EXPECT_EQ(error.error().code(), "invalid_api_key");
    }
}

TEST_F(AIVisionViewModelTest, AServiceThatDoesNotAnswerInTimeIsATimeOut)
{
    timeout_ = 0.3;
    server_.onPost("/v1/chat/completions", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        response.set_content("{}", "application/json");
    });
    ::testing::internal::CaptureStdout();
    analyze();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(model_.receivedError());
    EXPECT_TRUE(model_.receivedError()->isTimedOut()) << model_.receivedError()->description().toStdString();
}

TEST_F(AIVisionViewModelTest, WithoutAStoredKeyNothingIsSentOrChanged)
{
    UserDefaults::remove(UserDefaults::openAIAPIKey);
    QSignalSpy loading(&model_, &AIVisionViewModel::isLoadingChanged);
    QSignalSpy errors(&model_, &AIVisionViewModel::receivedErrorChanged);
    ::testing::internal::CaptureStderr();
    model_.analyzeScreenshot(std::nullopt, std::nullopt, std::nullopt, screenshotImage(10, 10));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "authorizationToken nil in AIViewModel\n");
    testing::processEventsUntil([] { return false; }, 100);
    EXPECT_TRUE(configurations_.empty());
    EXPECT_EQ(loading.count() + errors.count(), 0);
}

TEST_F(AIVisionViewModelTest, AKeyWithControlCharactersNeverReachesAHeader)
{
    for (const QString& key :
         {QStringLiteral("sk-abc\r\nX-Injected: 1"), QStringLiteral("sk-abc\t"), QStringLiteral("sk-\u0001abc")}) {
        SCOPED_TRACE(key.toStdString());
        UserDefaults::setValue(UserDefaults::openAIAPIKey, key);
        ::testing::internal::CaptureStdout();
        analyze();
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_THAT(output, Not(HasSubstr("sk-abc")));
        ASSERT_TRUE(model_.receivedError());
        try {
            std::rethrow_exception(model_.receivedError()->error);
        } catch (const aiclient::APIErrorResponse& error) {
            EXPECT_EQ(error.error().code(), "invalid_api_key");
            EXPECT_THAT(error.what(), Not(HasSubstr("sk-abc")));
        }
    }
    EXPECT_TRUE(configurations_.empty());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AIVisionViewModelTest, AnEmptyStoredKeyIsStillSent)
{
    UserDefaults::setValue(UserDefaults::openAIAPIKey, QString());
    answerWith(chatAnswer(R"({"name": "n", "keywords": "k", "description": "d"})"));
    analyze();
    ASSERT_EQ(server_.requests().size(), 1u);
}

TEST_F(AIVisionViewModelTest, WithoutAnImageTheStateIsResetAndNothingIsSent)
{
    answerWith(chatAnswer(R"({"name": "n", "keywords": "k", "description": "d"})"));
    analyze();
    ASSERT_TRUE(model_.response());

    QSignalSpy loading(&model_, &AIVisionViewModel::isLoadingChanged);
    model_.analyzeScreenshot(std::nullopt, std::nullopt, std::nullopt, QImage());
    EXPECT_FALSE(model_.response());
    EXPECT_FALSE(model_.hasResults());
    EXPECT_FALSE(model_.receivedError());
    EXPECT_EQ(loading.count(), 0);
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(AIVisionViewModelTest, ACancelledAnalysisReportsTheCancellationInsteadOfItsAnswer)
{
    answerWith(chatAnswer(R"({"name": "n", "keywords": "k", "description": "d"})"));
    const auto task = model_.analyzeScreenshot(std::nullopt, std::nullopt, std::nullopt, screenshotImage(20, 20));
    task->cancel();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model_.isLoading(); }));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(model_.receivedError());
    EXPECT_TRUE(model_.receivedError()->isCancellation());
    EXPECT_FALSE(model_.response());
}

TEST_F(AIVisionViewModelTest, AnAnswerForAViewModelThatIsGoneIsDropped)
{
    answerWith(chatAnswer(R"({"name": "n", "keywords": "k", "description": "d"})"));
    auto model = std::make_unique<AIVisionViewModel>();
    model->setClientFactory([this](aiclient::Configuration configuration) {
        return std::make_shared<aiclient::OpenAI>(
            aiclient::Configuration(configuration.token(), std::nullopt, "127.0.0.1", server_.port(), "http", 20));
    });
    model->analyzeScreenshot(std::nullopt, std::nullopt, std::nullopt, screenshotImage(20, 20));
    model.reset();
    ASSERT_TRUE(testing::processEventsUntil([&] { return server_.requests().size() == 1; }));
    testing::processEventsUntil([] { return false; }, 300);
}

TEST(AIServiceAddressTest, OnlyALoopbackServiceReplacesTheServiceHostAndAnythingElseIsRefused)
{
    const struct {
        const char* value;
        std::string host;
        std::int64_t port;
        std::string scheme;
    } accepted[] = {
        {"", aiclient::Configuration::defaultHost, 443, "https"},
        {"http://127.0.0.1:8123", "127.0.0.1", 8123, "http"},
        {"http://localhost:9000/", "localhost", 9000, "http"},
        {"https://127.1.2.3:443", "127.1.2.3", 443, "https"},
        {"http://127.0.0.1", "127.0.0.1", 80, "http"},
        {"https://LOCALHOST", "localhost", 443, "https"},
        {"http://[::1]:8080", "::1", 8080, "http"},
        {"http://[0:0:0:0:0:0:0:1]", "::1", 80, "http"},
    };
    for (const auto& c : accepted) {
        qputenv("LUMETROVE_AI_SERVICE_URL", c.value);
        const aiclient::Configuration configuration = AIVisionViewModel::configuration("sk-key");
        EXPECT_EQ(configuration.host(), c.host) << c.value;
        EXPECT_EQ(configuration.port(), c.port) << c.value;
        EXPECT_EQ(configuration.scheme(), c.scheme) << c.value;
        EXPECT_EQ(configuration.token(), "sk-key");
        EXPECT_EQ(configuration.timeoutInterval(), 20.0);
    }
    for (const char* refused :
         {"http://example.com:8080", "http://127.0.0.1.example.com:80", "ftp://127.0.0.1:21", "not a url",
          "http://10.0.0.1:80", "http://0.0.0.0:80", "http://[::2]:80", "http://user:secret@127.0.0.1:80",
          "http://127.0.0.1:80/elsewhere", "http://127.0.0.1:80/?to=example.com"}) {
        SCOPED_TRACE(refused);
        qputenv("LUMETROVE_AI_SERVICE_URL", refused);
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(AIVisionViewModel::configuration("sk-key"), AIServiceURLRefusedError);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(log, HasSubstr("LUMETROVE_AI_SERVICE_URL was refused"));
        EXPECT_THAT(log, Not(HasSubstr("secret")));
    }
    qunsetenv("LUMETROVE_AI_SERVICE_URL");
}

/// The analyses of these tests go through the view model's own client, to wherever LUMETROVE_AI_SERVICE_URL
/// points.
class AIServiceAddressRoadTest : public testing::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        UserDefaults::setValue(UserDefaults::openAIAPIKey, QStringLiteral("sk-test-key"));
    }
    void TearDown() override
    {
        qunsetenv("LUMETROVE_AI_SERVICE_URL");
        UserDefaults::remove(UserDefaults::openAIAPIKey);
        SandboxTest::TearDown();
    }
};

TEST_F(AIServiceAddressRoadTest, AnIPv6LoopbackServiceGetsTheRequest)
{
    aiclient::testing::LoopbackServer server("::1");
    server.onPost("/v1/chat/completions", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(chatAnswer(R"({"name": "Six", "keywords": "k", "description": "d"})"), "application/json");
    });
    qputenv("LUMETROVE_AI_SERVICE_URL", QByteArray("http://[::1]:") + QByteArray::number(server.port()));
    AIVisionViewModel model;
    model.analyzeScreenshot(std::nullopt, std::nullopt, std::nullopt, screenshotImage(40, 30));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model.isLoading(); }));
    ASSERT_TRUE(model.response()) << (model.receivedError() ? model.receivedError()->description().toStdString() : "");
    EXPECT_EQ(model.response()->_name, QStringLiteral("Six"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].headers.find("Authorization")->second, "Bearer sk-test-key");
}

TEST_F(AIServiceAddressRoadTest, ARefusedServiceURLSendsNothingAndIsAnErrorTheUserSees)
{
    qputenv("LUMETROVE_AI_SERVICE_URL", "http://example.com:8080");
    AIVisionViewModel model;
    bool madeClient = false;
    model.setClientFactory([&](aiclient::Configuration configuration) {
        madeClient = true;
        return std::make_shared<aiclient::OpenAI>(std::move(configuration));
    });
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    model.analyzeScreenshot(std::nullopt, std::nullopt, std::nullopt, screenshotImage(40, 30));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !model.isLoading(); }));
    ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("LUMETROVE_AI_SERVICE_URL was refused"));
    EXPECT_FALSE(madeClient);
    ASSERT_TRUE(model.receivedError());
    EXPECT_THROW(std::rethrow_exception(model.receivedError()->error), AIServiceURLRefusedError);
}

TEST(AIErrorTest, AFailureIsToldByItsKindOnceWhenItIsReported)
{
    using aiclient::TransportError;
    struct Case {
        const char* label;
        std::exception_ptr error;
        AIError::Kind kind;
    };
    const std::vector<Case> cases{
        {"a time-out", std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, "slow")),
         AIError::Kind::timedOut},
        {"a cancelled transfer", std::make_exception_ptr(TransportError(TransportError::Kind::cancelled, "stop")),
         AIError::Kind::cancelled},
        {"a refused connection", std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "no")),
         AIError::Kind::other},
        {"an answer too large", std::make_exception_ptr(aiclient::ResponseTooLargeError(1024)), AIError::Kind::other},
        {"a gateway's time-out page", std::make_exception_ptr(aiclient::HTTPStatusError(504)), AIError::Kind::other},
        {"the service's error",
         std::make_exception_ptr(aiclient::APIErrorResponse(aiclient::APIError("m", "t", std::nullopt, std::nullopt))),
         AIError::Kind::other},
        {"not the client's error", std::make_exception_ptr(std::runtime_error("timed out")), AIError::Kind::other},
        {"no error", nullptr, AIError::Kind::other},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const AIError error = AIError::make(test.error);
        EXPECT_EQ(error.kind, test.kind);
        EXPECT_EQ(error.isTimedOut(), test.kind == AIError::Kind::timedOut);
        EXPECT_EQ(error.isCancellation(), test.kind == AIError::Kind::cancelled);
    }
    const AIError cancelled = AIError::cancelled();
    EXPECT_TRUE(cancelled.isCancellation());
    EXPECT_EQ(cancelled.description(), "The analysis was cancelled.");
    EXPECT_NE(AIError::cancelled(), cancelled); // every report is a failure of its own
}

} // namespace
} // namespace lumetrove
