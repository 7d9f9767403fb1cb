// ocr-eval: measures glyphlab's recognition headless. It generates the 58
// training patterns, trains the character network with the window's
// default settings (learning rate 0.17, momentum 0.6, training noise 20 %)
// until a pass recognises every character, then reports how often the
// network recognises noisy renderings of each character at test noise 0,
// 5, 10, 20, 30 and 50 %. Set LUMIVEX_SEED for a repeatable run; only the
// training time then differs between runs.
#include <QGuiApplication>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "GlyphPatterns.h"
#include "NeuroCustom.h"
#include "OCRNetwork.h"
#include "PlatformConsole.h"

namespace {

using namespace lumivex;

constexpr double LearningRate = 0.17;
constexpr double Momentum = 0.6;
constexpr std::int32_t TrainingNoisePercent = 20;
// Far beyond what training needs; a run that reaches it says so.
constexpr std::int64_t MaxPasses = 20000;
constexpr int RenderingsPerCharacter = 50;
constexpr std::uint8_t TestNoise[] = {0, 5, 10, 20, 30, 50};

// Stands in for the window: a fixed training noise, a progress bar of
// range 0 to 58, and a count of the passes.
class TCountingObserver : public TOCRObserver {
 public:
  std::int32_t TrainingNoise() override { return TrainingNoisePercent; }
  void SetProgressPosition(std::int32_t position) override {
    Position = position < 0 ? 0 : (position > GlyphCount ? GlyphCount : position);
    ++Passes;
  }
  std::int32_t ProgressPosition() override { return Position; }
  std::int32_t ProgressMaximum() override { return GlyphCount; }
  void SetProgressText(const std::string&) override {}
  void SetErrorText(const std::string& text) override { ErrorText = text; }
  bool Terminating() override { return false; }
  void ProcessMessages() override {}

  std::int64_t Passes = 0;
  std::int32_t Position = 0;
  std::string ErrorText;
};

std::string Format(const char* format, auto... values) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// The number of recognised renderings at one noise level.
int CountRecognised(TOCRNetwork& network, const QFont& font, std::uint8_t noise) {
  int recognised = 0;
  TNeuroValueArray values;
  for (int repeat = 0; repeat < RenderingsPerCharacter; ++repeat) {
    for (int i = 0; i < GlyphCount; ++i) {
      RenderGlyph(static_cast<std::uint8_t>(FirstGlyphCode + i), font, GlyphGridSize, noise,
                  values, nullptr);
      for (std::int32_t j = 0; j < network.InputCount(); ++j) {
        network.InputNode(j)->SetValue(values[j]);
      }
      network.Compute();
      if (network.WinningOutputIndex() == i) ++recognised;
    }
  }
  return recognised;
}

int Run() {
  StartUp();
  const QFont font = GlyphFont();
  const auto patterns = MakeTrainingPatterns(font, nullptr);
  const std::int32_t layers[] = {100, 79, 58};
  TOCRNetwork network(3, LearningRate, Momentum, layers);
  TCountingObserver observer;
  network.Observer = &observer;

  ConsoleWriteLine(Format("Training: learning rate %.2f, momentum %.1f, training noise %d %%, "
                          "layers 100-79-58, %d patterns",
                          LearningRate, Momentum, TrainingNoisePercent, patterns->Count()));
  const auto start = std::chrono::steady_clock::now();
  const bool flawless = network.TrainBounded(patterns.get(), MaxPasses);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  ConsoleWriteLine(Format("%s after %lld passes (%lld pattern presentations)",
                          flawless ? "Flawless pass" : "No flawless pass",
                          static_cast<long long>(observer.Passes),
                          static_cast<long long>(observer.Passes * patterns->Count())));
  ConsoleWriteLine(observer.ErrorText);
  ConsoleWriteLine(Format("Training time: %.1f s", elapsed.count()));

  ConsoleWriteLine(Format("Recognition of %d noisy renderings of each of the %d characters:",
                          RenderingsPerCharacter, GlyphCount));
  ConsoleWriteLine("Noise  Recognised    Rate");
  for (const std::uint8_t noise : TestNoise) {
    const int total = RenderingsPerCharacter * GlyphCount;
    const int recognised = CountRecognised(network, font, noise);
    ConsoleWriteLine(Format("%3d %%  %5d/%d  %5.1f %%", noise, recognised, total,
                            100.0 * recognised / total));
  }
  ConsoleFlush();
  return flawless ? 0 : 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Headless: rendering needs fonts, not a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // Qt adopts the user's locale; the figures keep the decimal point.
  std::setlocale(LC_NUMERIC, "C");
  try {
    return Run();
  } catch (const std::exception& error) {
    ConsoleFlush();
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
