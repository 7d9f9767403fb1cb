// ftmOCR: glyphlab's main window. Four pages walk the user through
// generating the 58 training patterns, creating the network, training it
// (with saving and loading) and testing it on typed keys; two more look
// into the trained network (every character through noise, the middle
// nodes' weights, one training step at a time). The window owns at most
// one pattern set and one network at a time, and the held-out characters
// (drawn once, when first needed). The controls live in page structs (GlyphlabPages.h); training
// reports to them through a TTrainingReporter.
//
// Long operations (generating patterns, training, recognising a key)
// process pending events after every step, so the user can keep working;
// while one runs, the handlers that would free the pattern set or the
// network it uses refuse with a message.
#pragma once

#include <QFileDialog>
#include <QFrame>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QShortcut>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "GlyphPicture.h"
#include "GlyphlabPages.h"
#include "NeuroPattern.h"
#include "OCRNetwork.h"
#include "TrainingReporter.h"

namespace lumivex {

class TForm1 : public QMainWindow {
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // --- Handlers, as the controls call them --------------------------------
  void FormCreate();
  void UpdateActions();
  void Button2Click();  // Generate training patterns
  void Button5Click();  // Create network
  void Button6Click();  // Train the network
  void Button8Click();  // Save trained network
  void Button7Click();  // Load trained network
  void TrackBar2Change();
  void TrackBar1Change();
  // A character typed while TrackBar1 has the focus (an 8-bit code).
  void TrackBar1KeyPress(char key);
  void StopTrainingClick();     // Stop training
  void TestAllCharactersClick();  // Test all characters
  void SaveChartClick();         // Save chart
  void ClearEarlierRunsClick();  // Clear earlier runs
  void UndoClearClick();         // Undo clear: the cleared runs come back
  // Selects a middle node on the Network page: reads its input weights and
  // the weights to the outputs from the network.
  void SelectMiddleNode(int node);
  // Reads the middle nodes' weights into the weights view.
  void RefreshWeights();
  // "One pattern" on the Network page: one training step on the next
  // training pattern (in order, from the first again after the last), at
  // the training noise, shown in the step view.
  void StepOnePatternClick();
  // The drawing on Step 4 has changed: read it with the network.
  void DrawingChanged();

  // Draws a character with the glyph font, shows it in Image1, processes
  // pending events, and reads it into size x size values.
  void RenderGlyph(std::uint8_t code, const QFont& font, std::uint8_t size,
                   std::uint8_t noisePercent, TNeuroValueArray& values);
  std::unique_ptr<TNeuroPatterns> MakeTrainingPatterns(const QFont& font);

  // --- Seams (tests replace them) -----------------------------------------
  // An information box with one OK button.
  std::function<void(const QString& text)> ShowMessage;
  // The report of an error raised inside a handler.
  std::function<void(const QString& text)> ShowError;
  // Runs a prepared file dialog; returns the chosen name, or an empty text
  // when the user cancelled.
  std::function<QString(QFileDialog& dialog)> ExecFileDialog;
  // Lets the event loop deliver what is pending.
  virtual void ProcessMessages();
  // Waits about milliseconds for slow motion, delivering events meanwhile;
  // returns early when training is asked to stop or the window to close.
  std::function<void(int milliseconds)> Wait;

  // The time one pattern takes in slow motion at passesPerSecond over a
  // set of patterns, in milliseconds (0 at full speed).
  static int SlowMotionPatternTime(double passesPerSecond, std::int32_t patterns);
  // The held-out characters (the second font), made on first use.
  const TNeuroPatterns& HeldOutPatterns();

  // The status line's text.
  QString StatusText() const;

  // --- Projector mode ---------------------------------------------------------
  // Scales every page's text and controls (1 as built, up to MaxZoom);
  // remembered for the next start. Ctrl + and Ctrl - step it, Ctrl 0
  // resets it.
  void SetZoom(double zoom);
  double Zoom() const { return ZoomFactor; }
  // What the pages are drawn at: the zoom, times WindowScale of the window
  // while it is maximised or full screen.
  double ShownZoom() const { return ShownFactor; }
  // How much larger than a 1024 x 768 screen's a client area is (1 for
  // one no larger): maximised on a large screen, the text grows with it.
  static double WindowScale(const QSize& client);
  void ZoomIn();
  void ZoomOut();
  static constexpr double MaxZoom = 3.0;
  // The window font's pixel size at zoom 1.
  static constexpr int WindowFontSize = 11;
  // Where the zoom is remembered.
  static QString ZoomSettingsKey() { return QStringLiteral("view/zoom"); }

  // How the current network came about, as the chart's run names it:
  // "scaled 100-79-58, rate 0.17, momentum 0.6" (empty without a network).
  QString NetworkLabel;

  // --- State ----------------------------------------------------------------
  std::unique_ptr<TNeuroPatterns> Patterns;
  std::unique_ptr<TOCRNetwork> Network;
  // Set when the window is asked to close; ends a running training.
  bool TerminateRequested = false;
  // Set by "Stop training"; ends every running training after its current
  // pattern, and is cleared when the outermost one has ended.
  bool StopRequested = false;
  // How many long operations are under way (they nest), and how many of
  // them are trainings.
  int Busy = 0;
  int Training = 0;
  // What the network's training reports to; the network's Observer.
  std::unique_ptr<TTrainingReporter> Reporter;
  // The training pattern "One pattern" presents next.
  std::int32_t NextStepPattern = 0;
  // Single steps since the network was made or loaded, for the step view.
  std::int32_t SingleSteps = 0;

  // --- Controls, page by page -------------------------------------------------
  QTabWidget* PageControl1;
  TStep1Page Step1;
  TStep2Page Step2;
  TStep3Page Step3;
  TStep4Page Step4;
  TTestAllPage TestAll;
  TNetworkPage NetworkPage;
  TWeightsPage Weights;
  QFrame* Panel5;
  TGlyphPicture* Image1;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;
  QFileDialog* ChartDialog;  // where "Save chart" writes

 protected:
  // FormCloseQuery: asks the application to end; closing is allowed.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void BindControls();
  // Runs a handler; an error it raises is reported and the window stays.
  void Guarded(const std::function<void()>& handler);
  // True (after telling the user) when a long operation is under way.
  bool RefuseWhileBusy();
  // Shows the described refusal and returns true while there is no network
  // or no training patterns to train it on.
  bool RefuseWithoutNetworkOrPatterns();
  void ShowGlyph(const QImage& bitmap);
  void SetStatus(const QString& text);
  // A new network is in place: the training display starts afresh and
  // the chart begins its run.
  void NewNetworkShown(const QString& start);
  // The Network page shows what the network computed for a typed key.
  void ShowActivity(std::uint8_t code, const TNeuroValueArray& values);
  void UpdateStopButton();
  void PageShown(QWidget* page);
  // Places the window, frame included, at the centre of its screen.
  void CenterOnScreen();
  QString AskFileName(QFileDialog& dialog);

  // Results shown for an earlier state of the network grey themselves.
  void MarkResultsStale(const QString& why);
  // The Step 4 note on what its labels show.
  void ShowStep4State(const QString& text);
  // Follows the training-noise slider in its explanation.
  void UpdateNoiseNote();
  // Stall hint: no better pass for a long while.
  void WatchProgress(const TOCREpochReport& report);
  // Fills a 1024 x 768 screen (or the available part of a smaller one).
  void OpenAtProjectorSize();
  // Says so when a loaded network has weights no training gives.
  QString ImplausibleWeightsText(const QString& name) const;
  // A training pattern has been learned: in slow motion its step is shown
  // and training waits for its share of the second.
  void TrainingPatternLearned(std::int32_t index);
  // Which network a step belongs to: during a pass (inPass) or after the
  // passes and single steps so far.
  QString StepOwnerText(bool inPass) const;
  // Which network read the pad's drawing.
  QString PadReaderText() const;

  QTimer WeightsRefresh;
  QShortcut* StopKey = nullptr;  // Esc, while training runs
  bool Centered = false;
  // Draws the pages at the zoom times the window's scale.
  void ApplyZoom();
  // The zoom remembered from the last run, applied without a word.
  void RestoreZoom();
  double ZoomFactor = 1.0;
  double ShownFactor = 1.0;
  // Stall watch: the best pass of the current training and when it came.
  std::int32_t BestRecognized = -1;
  std::int64_t BestPass = 0;
  bool StallHinted = false;
  QString StallHint;
  std::unique_ptr<TNeuroPatterns> HeldOut;
  // The weights before the pattern training presents next, in slow motion
  // (empty: not known).
  std::vector<std::vector<double>> StepWeights;
  QElapsedTimer SlowMotionClock;
  QShortcut* StepShortcut = nullptr;
};

// The filter text the dialogs are given, in "description|pattern" form.
inline constexpr const char* NetworkFileFilter = "Neural Network (*.NET)|*.net";
inline constexpr const char* NetworkFileExtension = "net";

// The "description|pattern|..." filter as the name filters of QFileDialog.
QStringList DialogNameFilters(const QString& filter);

// The start-up notice as a modal information box, with the bell.
void ShowNoticeBox(const std::string& text);

// "100-79-58": the layer sizes of a network.
QString ShapeText(const TBackpropagationNetwork& network);

// What a failed load says: the file, the error's own message and, where it
// can be told, why.
QString LoadFailureText(const QString& name, const std::exception& error);
// Empty when network fits the characters (100 inputs, 58 outputs, any
// middle layers); otherwise why it is refused, naming its shape.
QString ShapeRefusalText(const QString& name, const TBackpropagationNetwork& network);

// How a loaded network came about, as far as its file tells: its shape,
// the rate and momentum its nodes store ("0.1 to 0.3" when they differ),
// and what the file does not hold.
QString LoadedNetworkLabel(const QString& file, TBackpropagationNetwork& network);

// The learning rate of a middle layer of the given size that moves the
// outputs' sums about as far per pattern as 0.17 does with 79 nodes.
double SuggestedRate(std::int32_t middleNodes);

// What the window says when a training run has ended (empty when it was
// ended by closing the window).
QString TrainingEndText(const TOCRTrainingResult& result, std::int32_t patterns);

}  // namespace lumivex
