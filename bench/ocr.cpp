// Text recognition of everyday full-HD screens (bench/ScreenCorpus.h) at device pixel ratio 1 and 2: the
// recogniser beside the tesseract command line in its default settings on the same images, in the same run
// (the command line with OpenMP limited to one thread, as its documentation advises).
//
// Rows:
//   ocr_corpus_r<ratio>/<variant>   time = mean wall time per image; recall_mean, recall_min over every image
//   ocr_<kind>_r<ratio>/<variant>   the same over the screens of one kind (buttons, terminals, tables, …)
//   ocr_photo_12mp/recognizer      a 4000 × 3000 camera photo of noise with a sign: wall time (goal: 15 s or
//                                   less), its recall and CPU time
//   ocr_loaded_r1/<variant>         a few screens read while every core is kept busy by other processes;
//                                   cpu_s is this program's (or the command line's) CPU time per image
//   ocr_sweeps_r<ratio>/<variant>   the generated sweeps (bench/ocr_sweeps.h): every size, weight, family and
//                                   polarity of each kind of text, dense panels, tables, headings, cut words
//   ocr_sweep_<kind>_r<ratio>/<variant>  the same over one kind of text or of screen
//   ocr_sweeps_more_r<ratio>/<variant>, ocr_sweep_more_<kind>_r<ratio>/<variant>  the same sweeps from other seeds
//                                   in three families of the scenes' tuning half (Open Sans, FreeSerif, Inconsolata)
//   ocr_sweeps_unseen_r<ratio>/<variant>, ocr_sweep_unseen_<kind>_r<ratio>/<variant>  and in three families no rule
//                                   was tuned on (Lato, Liberation Serif, Noto Sans Mono): judge on them, never tune
//   ocr_scenes_<half>_r1/<variant>  the scenes (bench/ocr_scenes.h) of the tuning or the validation half:
//                                   invoices, dashboards, chats, toasts, landing pages, photos, codes in
//                                   the DejaVu, Liberation, Noto and URW families; prec_mean and prec_min are word
//                                   precision (the share of words read that the scene shows)
//   ocr_scenes_<half>_<class>_r1/<variant>  the same over one class of scene
// Rows of the recogniser count in `below` the images where it reads fewer words than the command line; the scene
// rows add the command line's mean recall and precision over the same images (cli_recall, cli_prec), count in
// `less_precise` the images read less precisely than by the command line, and name the images below it on
// standard error. LUMETROVE_OCR_SCENES=0 leaves the scenes out; LUMETROVE_OCR_SCENES_R2=1 reads them at ratio 2
// too; LUMETROVE_OCR_TUNING_ROUNDS=N draws the tuning half N times from other seeds, and
// LUMETROVE_OCR_VALIDATION_ROUNDS=N the validation half. Besides the seven classes of everyday screens, "terminal"
// draws a developer's terminal and editor in a monospaced family of the half's own, and "small" the same screens at 9
// to 11 pixels; half the screens of every class are a window with its title bar. LUMETROVE_OCR_MISSED=1 prints on
// standard error the words of each image that a reading missed, and those it read that the image does not show;
// LUMETROVE_OCR_SAVE=DIR saves the images drawn, but never those of the validation scenes or the unseen sweeps.
// LUMETROVE_OCR_RULE_EFFECTS=1 prints instead, for each rule of the recogniser, ocr_rule_<rule>_<half>:
// the mean recall and precision of the scenes of that half (or of the corpus or a set of sweeps, <half> = corpus,
// sweeps, sweeps_more, sweeps_unseen) with the rule off minus those with every rule on (recall_delta, prec_delta; a
// rule that helps shows them negative), and in better_off the images read better without it.
// LUMETROVE_RECOGNITION_TIMES=1 writes where each recognition's time goes to standard error: every stage on every
// thread (the preparation, each block's readings, each piece of the plain reading) with its start, end and processor
// time, and the processor time of each kind of stage.

#include "bench/ScreenCorpus.h"
#include "bench/ocr_scenes.h"
#include "bench/ocr_sweeps.h"
#include "lumetrove/platform/TextRecognizer.h"
#include "lumetrove/recognition/TextRecognitionRules.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <thread>

namespace {

using lumetrove::bench::CorpusScreen;

struct Reading {
    double recall = 0;
    double precision = 1;
    double seconds = 0;
    double cpuSeconds = 0;
};

enum class Variant { baseline, recognizer };

/// The screens of the corpus, the sweep images, or the scenes of either half (bench/ocr_scenes.h).
enum class Set { corpus, sweeps, moreSweeps, unseenSweeps, tuningScenes, validationScenes };

bool isScenes(Set set)
{
    return set == Set::tuningScenes || set == Set::validationScenes;
}

int sweepShare()
{
    return std::max(1, qEnvironmentVariableIntValue("LUMETROVE_OCR_SWEEP_SHARE"));
}

lumetrove::bench::SweepFonts sweepFonts(Set set)
{
    using lumetrove::bench::SweepFonts;
    return set == Set::moreSweeps     ? SweepFonts::moreTuning
           : set == Set::unseenSweeps ? SweepFonts::unseen
                                      : SweepFonts::dejavu;
}

const std::vector<CorpusScreen>& screens(Set set, int ratio)
{
    static std::map<std::pair<Set, int>, std::vector<CorpusScreen>> rendered;
    auto found = rendered.find({set, ratio});
    if (found == rendered.end()) {
        std::vector<CorpusScreen> made =
            set == Set::corpus ? lumetrove::bench::renderCorpus(ratio)
            : set == Set::sweeps || set == Set::moreSweeps || set == Set::unseenSweeps
                ? lumetrove::bench::renderSweeps(ratio, sweepShare(), sweepFonts(set))
                : lumetrove::bench::renderScenes(set == Set::tuningScenes ? lumetrove::bench::SceneHalf::tuning
                                                                          : lumetrove::bench::SceneHalf::validation,
                                                 ratio,
                                                 qEnvironmentVariableIntValue(set == Set::tuningScenes
                                                                                  ? "LUMETROVE_OCR_TUNING_ROUNDS"
                                                                                  : "LUMETROVE_OCR_VALIDATION_ROUNDS"));
        found = rendered.emplace(std::pair{set, ratio}, std::move(made)).first;
        // The sets to judge on are never saved: what is tuned must not be tuned on them.
        const bool judgedOn = set == Set::validationScenes || set == Set::unseenSweeps;
        if (const QString directory = qEnvironmentVariable("LUMETROVE_OCR_SAVE"); !directory.isEmpty() && !judgedOn) {
            for (const CorpusScreen& screen : found->second) {
                screen.image.save(QStringLiteral("%1/%2@%3x.png").arg(directory, screen.name).arg(ratio));
            }
        }
    }
    return found->second;
}

const std::vector<CorpusScreen>& corpus(int ratio)
{
    return screens(Set::corpus, ratio);
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Where the command line's reading of `image` is kept, or an empty path when readings are not kept.
QString cachedBaselinePath(const QImage& image)
{
    const QString directory = qEnvironmentVariable("LUMETROVE_OCR_BASELINE_CACHE");
    if (directory.isEmpty()) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()));
    QDir().mkpath(directory);
    return QDir(directory).filePath(QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".txt"));
}

/// The command line's text for `screen`, timed into `reading`; nullopt when it failed.
std::optional<QString> readWithCommandLine(const CorpusScreen& screen, Reading& reading)
{
    const QString kept = cachedBaselinePath(screen.image);
    if (QFile file(kept); !kept.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> times = file.readLine().trimmed().split(' ');
        if (times.size() == 2) {
            reading.seconds = times[0].toDouble();
            reading.cpuSeconds = times[1].toDouble();
            return QString::fromUtf8(file.readAll());
        }
    }
    // The command line gets the file a user would hand it: the PNG as stored, pixels only.
    static QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("screen.png"));
    screen.image.save(path);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    QProcess tesseract;
    // OpenMP limited to one thread, as the command line's documentation advises: on a machine busy with
    // other work its spinning workers take minutes for one screen.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    tesseract.start(QStringLiteral("tesseract"), {path, QStringLiteral("stdout")});
    if (!tesseract.waitForFinished(600000) || tesseract.exitCode() != 0) {
        return std::nullopt;
    }
    reading.seconds = double(timer.nsecsElapsed()) / 1e9;
    reading.cpuSeconds = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    const QByteArray text = tesseract.readAllStandardOutput();
    if (QFile file(kept); !kept.isEmpty() && file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(reading.seconds) + ' ' + QByteArray::number(reading.cpuSeconds) + '\n' + text);
    }
    return QString::fromUtf8(text);
}

/// Reads one screen; nullopt when the command line failed.
std::optional<Reading> read(const CorpusScreen& screen, Variant variant)
{
    Reading reading;
    QString text;
    if (variant == Variant::baseline) {
        const std::optional<QString> read = readWithCommandLine(screen, reading);
        if (!read) {
            return std::nullopt;
        }
        text = *read;
    } else {
        static const auto recognizer = [] {
            auto made = lumetrove::sharedTextRecognizer();
            made->recognize(corpus(1).front().image); // every reading thread makes its engine once, not per screen
            return made;
        }();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        text = recognizer->recognize(screen.image).joinedLines();
        reading.seconds = double(timer.nsecsElapsed()) / 1e9;
        reading.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    }
    reading.recall = lumetrove::bench::wordRecall(screen.words, text);
    reading.precision = lumetrove::bench::wordPrecision(screen.words, text);
    if (qEnvironmentVariableIsSet("LUMETROVE_OCR_MISSED") && reading.recall < 1) {
        fprintf(stderr, "%s@%gx %s missed (recall %.4f): %s\n", qPrintable(screen.name),
                screen.image.devicePixelRatio(), variant == Variant::baseline ? "baseline" : "recognizer",
                reading.recall, qPrintable(lumetrove::bench::missedWords(screen.words, text).join(QLatin1Char(' '))));
    }
    if (qEnvironmentVariableIsSet("LUMETROVE_OCR_MISSED") && reading.precision < 1) {
        fprintf(stderr, "%s@%gx %s read beyond the screen: %s\n", qPrintable(screen.name),
                screen.image.devicePixelRatio(), variant == Variant::baseline ? "baseline" : "recognizer",
                qPrintable(
                    lumetrove::bench::missedWords(lumetrove::bench::wordsOf(text), screen.words.join(QLatin1Char(' ')))
                        .join(QLatin1Char(' '))));
    }
    return reading;
}

/// Each image is read once per variant and ratio; the rows share the readings.
std::optional<Reading> cachedRead(const CorpusScreen& screen, int ratio, Variant variant)
{
    static std::map<std::tuple<QString, int, Variant>, std::optional<Reading>> readings;
    const auto key = std::tuple{screen.name, ratio, variant};
    auto found = readings.find(key);
    if (found == readings.end()) {
        found = readings.emplace(key, read(screen, variant)).first;
    }
    return found->second;
}

/// A row over the images of `set` at `ratio` that `selected` picks: mean time per image as the row's time.
void readScreens(benchmark::State& state, const std::string& row, Set set, int ratio, Variant variant,
                 const std::function<bool(const CorpusScreen&)>& selected)
{
    double recallSum = 0, recallMin = 1, precisionSum = 0, precisionMin = 1, seconds = 0, cpu = 0;
    double baselineRecall = 0, baselinePrecision = 0;
    int images = 0, words = 0, below = 0, lessPrecise = 0;
    QStringList belowNames;
    for (const CorpusScreen& screen : screens(set, ratio)) {
        if (!selected(screen)) {
            continue;
        }
        const std::optional<Reading> reading = cachedRead(screen, ratio, variant);
        const std::optional<Reading> baseline =
            variant == Variant::baseline ? reading : cachedRead(screen, ratio, Variant::baseline);
        if (!reading || !baseline) {
            state.SkipWithError("the tesseract command line failed");
            return;
        }
        // Recall of one image is found words over shown words: fewer words read is a lower recall.
        if (reading->recall < baseline->recall - 1e-9) {
            ++below;
            belowNames.append(QStringLiteral("%1 (%2 < %3)")
                                  .arg(screen.name)
                                  .arg(reading->recall, 0, 'f', 3)
                                  .arg(baseline->recall, 0, 'f', 3));
        }
        lessPrecise += reading->precision < baseline->precision - 1e-9;
        recallSum += reading->recall;
        recallMin = std::min(recallMin, reading->recall);
        precisionSum += reading->precision;
        precisionMin = std::min(precisionMin, reading->precision);
        baselineRecall += baseline->recall;
        baselinePrecision += baseline->precision;
        seconds += reading->seconds;
        cpu += reading->cpuSeconds;
        words += static_cast<int>(screen.words.size());
        ++images;
    }
    for (auto _ : state) {
        state.SetIterationTime(images > 0 ? seconds / images : 0);
    }
    state.counters["recall_mean"] = images > 0 ? recallSum / images : 0;
    state.counters["recall_min"] = recallMin;
    state.counters["cpu_s"] = images > 0 ? cpu / images : 0;
    state.counters["images"] = images;
    state.counters["words"] = words;
    if (variant == Variant::recognizer) {
        state.counters["below"] = below;
    }
    if (isScenes(set)) {
        state.counters["prec_mean"] = images > 0 ? precisionSum / images : 0;
        state.counters["prec_min"] = precisionMin;
        if (variant == Variant::recognizer) {
            // Beside the command line's figures over the same images, read in the same run.
            state.counters["cli_recall"] = images > 0 ? baselineRecall / images : 0;
            state.counters["cli_prec"] = images > 0 ? baselinePrecision / images : 0;
            state.counters["less_precise"] = lessPrecise;
            if (!belowNames.isEmpty()) {
                fprintf(stderr, "%s below the command line: %s\n", row.c_str(),
                        qPrintable(belowNames.join(QStringLiteral(", "))));
            }
        }
    }
}

/// A 12-megapixel camera photo (4000 × 3000): soft patches of colour under per-pixel sensor noise, with a sign of
/// large lettering. Fine noise is cut into thousands of would-be blocks: the reading must end within its bound.
CorpusScreen cameraPhoto()
{
    CorpusScreen photo;
    photo.name = QStringLiteral("camera-photo");
    photo.kind = QStringLiteral("photo");
    photo.image = QImage(4000, 3000, QImage::Format_RGB32);
    std::mt19937 random(4000);
    {
        QPainter painter(&photo.image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, 3000);
        sky.setColorAt(0, QColor(120, 150, 190));
        sky.setColorAt(1, QColor(90, 80, 60));
        painter.fillRect(photo.image.rect(), sky);
        for (int patch = 0; patch < 60; ++patch) {
            const auto at = [&](int high) { return std::uniform_int_distribution<int>(0, high)(random); };
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(at(255), at(255), at(255), 90));
            painter.drawEllipse(QPoint(at(4000), at(3000)), 100 + at(500), 100 + at(400));
        }
        painter.fillRect(QRect(1200, 1100, 1700, 420), QColor(240, 235, 220));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(150);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(30, 40, 60));
        painter.drawText(QRect(1200, 1100, 1700, 420), Qt::AlignCenter, QStringLiteral("MARKET STREET"));
        photo.words = lumetrove::bench::wordsOf(QStringLiteral("MARKET STREET"));
    }
    std::normal_distribution<float> noise(0, 50); // a small sensor at a high sensitivity
    for (int y = 0; y < photo.image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.image.scanLine(y));
        for (int x = 0; x < photo.image.width(); ++x) {
            const auto noisy = [&](int value) { return std::clamp(int(std::lround(value + noise(random))), 0, 255); };
            line[x] = qRgb(noisy(qRed(line[x])), noisy(qGreen(line[x])), noisy(qBlue(line[x])));
        }
    }
    return photo;
}

/// The camera photo read once: its wall time is the row's time, with its recall and its processor time.
void readPhoto(benchmark::State& state, Variant variant)
{
    static const CorpusScreen photo = cameraPhoto();
    std::optional<Reading> reading;
    for (auto _ : state) {
        reading = read(photo, variant);
        if (!reading) {
            state.SkipWithError("the tesseract command line failed");
            return;
        }
        state.SetIterationTime(reading->seconds);
    }
    state.counters["recall_mean"] = reading->recall;
    state.counters["cpu_s"] = reading->cpuSeconds;
}

/// Screens read while other processes keep every core busy: a reading thread whose OpenMP workers spin
/// for a core shows here as time and CPU far above the unloaded row.
void readUnderLoad(benchmark::State& state, Variant variant)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<QProcess>> load;
    for (unsigned i = 0; i < cores; ++i) {
        auto& busy = load.emplace_back(std::make_unique<QProcess>());
        busy->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        busy->waitForStarted();
    }
    double recallSum = 0, seconds = 0, cpu = 0;
    int images = 0;
    for (auto _ : state) {
        double iterationSeconds = 0;
        for (const char* name : {"document-light", "buttons-colours", "terminal-dark", "table-light"}) {
            for (const CorpusScreen& screen : corpus(1)) {
                if (screen.name != QLatin1String(name)) {
                    continue;
                }
                const std::optional<Reading> reading = read(screen, variant);
                if (!reading) {
                    state.SkipWithError("the tesseract command line failed");
                    break;
                }
                recallSum += reading->recall;
                seconds += reading->seconds;
                iterationSeconds += reading->seconds;
                cpu += reading->cpuSeconds;
                ++images;
            }
        }
        state.SetIterationTime(iterationSeconds / 4);
    }
    for (auto& busy : load) {
        busy->kill();
        busy->waitForFinished();
    }
    state.counters["recall_mean"] = images > 0 ? recallSum / images : 0;
    state.counters["cpu_s"] = images > 0 ? cpu / images : 0;
    state.counters["images"] = images;
}

void registerRow(const std::string& name, Set set, int ratio, Variant variant,
                 std::function<bool(const CorpusScreen&)> selected)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, set, ratio, variant, selected = std::move(selected)](benchmark::State& state) {
                                     readScreens(state, name, set, ratio, variant, selected);
                                 })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

/// The kinds of the images of `set`, in their order.
QStringList kindsOf(Set set)
{
    QStringList kinds;
    for (const CorpusScreen& screen : screens(set, 1)) {
        if (!kinds.contains(screen.kind)) {
            kinds.append(screen.kind);
        }
    }
    return kinds;
}

void registerRows(bool eachImage, bool sweeps)
{
    const std::pair<Variant, const char*> variants[] = {{Variant::baseline, "baseline"},
                                                        {Variant::recognizer, "recognizer"}};
    std::vector<std::pair<Set, std::string>> sets{{Set::corpus, "corpus"}};
    if (sweeps) {
        sets.emplace_back(Set::sweeps, "sweeps");
        sets.emplace_back(Set::moreSweeps, "sweeps_more");
        sets.emplace_back(Set::unseenSweeps, "sweeps_unseen");
    }
    if (qEnvironmentVariable("LUMETROVE_OCR_SCENES") != QLatin1String("0")) {
        sets.emplace_back(Set::tuningScenes, "scenes_tuning");
        sets.emplace_back(Set::validationScenes, "scenes_validation");
    }
    for (const auto& [set, setName] : sets) {
        const std::string kindPrefix = set == Set::corpus         ? "ocr_"
                                       : set == Set::sweeps       ? "ocr_sweep_"
                                       : set == Set::moreSweeps   ? "ocr_sweep_more_"
                                       : set == Set::unseenSweeps ? "ocr_sweep_unseen_"
                                                                  : "ocr_" + setName + "_";
        for (const int ratio : {1, 2}) {
            // The scenes at ratio 2 only when asked for: they double the run.
            if (isScenes(set) && ratio == 2 && qEnvironmentVariableIntValue("LUMETROVE_OCR_SCENES_R2") == 0) {
                continue;
            }
            const std::string suffix = "_r" + std::to_string(ratio);
            for (const auto& [variant, variantName] : variants) {
                registerRow("ocr_" + setName + suffix + "/" + variantName, set, ratio, variant,
                            [](const CorpusScreen&) { return true; });
            }
            for (const QString& kind : kindsOf(set)) {
                for (const auto& [variant, variantName] : variants) {
                    registerRow(kindPrefix + kind.toStdString() + suffix + "/" + variantName, set, ratio, variant,
                                [kind](const CorpusScreen& screen) { return screen.kind == kind; });
                }
            }
            if (!eachImage) {
                continue;
            }
            for (const CorpusScreen& screen : screens(set, 1)) {
                for (const auto& [variant, variantName] : variants) {
                    registerRow("ocr_" + screen.name.toStdString() + suffix + "/" + variantName, set, ratio, variant,
                                [name = screen.name](const CorpusScreen& screen) { return screen.name == name; });
                }
            }
        }
    }
    // The recogniser's only: the command line reads the noise for minutes, which is what the row guards against.
    benchmark::RegisterBenchmark("ocr_photo_12mp/recognizer",
                                 [](benchmark::State& state) { readPhoto(state, Variant::recognizer); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const auto& [variant, variantName] : variants) {
        benchmark::RegisterBenchmark((std::string("ocr_loaded_r1/") + variantName).c_str(),
                                     [variant](benchmark::State& state) { readUnderLoad(state, variant); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

/// One rule's effect on the scenes of `set`: each read with the rule off, against the reading with every rule on.
/// The row's time is the mean time per image with the rule off.
void ruleEffect(benchmark::State& state, const std::string& rule, Set set)
{
    double recallOn = 0, precisionOn = 0, recallOff = 0, precisionOff = 0, seconds = 0;
    int images = 0, worse = 0;
    for (const CorpusScreen& screen : screens(set, 1)) {
        const std::optional<Reading> on = cachedRead(screen, 1, Variant::recognizer);
        lumetrove::setRecognitionRuleEnabled(rule, false);
        const std::optional<Reading> off = read(screen, Variant::recognizer);
        lumetrove::setRecognitionRuleEnabled(rule, true);
        recallOn += on->recall;
        precisionOn += on->precision;
        recallOff += off->recall;
        precisionOff += off->precision;
        seconds += off->seconds;
        // Where the rule is off and the reading is better, the rule costs that image.
        worse += off->recall > on->recall + 1e-9 || off->precision > on->precision + 1e-9;
        ++images;
    }
    for (auto _ : state) {
        state.SetIterationTime(images > 0 ? seconds / images : 0);
    }
    const double count = std::max(1, images);
    state.counters["recall_delta"] = (recallOff - recallOn) / count;
    state.counters["prec_delta"] = (precisionOff - precisionOn) / count;
    state.counters["recall_off"] = recallOff / count;
    state.counters["prec_off"] = precisionOff / count;
    state.counters["better_off"] = worse;
}

/// For each rule of the recogniser, each half of the scenes and the corpus: recall and precision with the rule off
/// minus those with every rule on (a rule that helps shows negative deltas). A rule the scenes never call on may
/// still mend the corpus.
void registerRuleEffects()
{
    for (const lumetrove::RecognitionRule& rule : lumetrove::recognitionRules()) {
        for (const auto& [set, half] : {std::pair{Set::tuningScenes, "tuning"},
                                        {Set::validationScenes, "validation"},
                                        {Set::corpus, "corpus"},
                                        {Set::sweeps, "sweeps"},
                                        {Set::moreSweeps, "sweeps_more"},
                                        {Set::unseenSweeps, "sweeps_unseen"}}) {
            const std::string name(rule.name);
            benchmark::RegisterBenchmark(("ocr_rule_" + name + "_" + half).c_str(),
                                         [name, set](benchmark::State& state) { ruleEffect(state, name, set); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The recogniser measured is this process's own, the engine the helper runs.
    lumetrove::setSharedTextRecognizer(lumetrove::makeTesseractTextRecognizer());
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIntValue("LUMETROVE_OCR_RULE_EFFECTS") != 0) {
        registerRuleEffects();
    } else {
        registerRows(qEnvironmentVariableIntValue("LUMETROVE_OCR_EACH_IMAGE") != 0,
                     qEnvironmentVariable("LUMETROVE_OCR_SWEEP") != QLatin1String("0"));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
