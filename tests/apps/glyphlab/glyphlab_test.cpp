// Drives the real main window headless: buttons are clicked, keys typed and
// the idle update run as the event loop would; message boxes and file
// dialogs go through the window's seams.
#include "ftmOCR.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "GlyphPatterns.h"
#include "RecognitionTest.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::ReadFileBytes;
using testing::SavedBytes;
using testing::TTempDir;
using testing::WriteFileBytes;

// The window with its seams recorded, and a hook into the events processed
// during long operations.
class TTestForm : public TForm1 {
 public:
  TTestForm() {
    ShowMessage = [this](const QString& text) { Messages.push_back(text.toStdString()); };
    ShowError = [this](const QString& text) { Errors.push_back(text.toStdString()); };
    ExecFileDialog = [this](QFileDialog& dialog) {
      Dialogs.push_back(&dialog);
      if (FileNames.empty()) return QString();
      const std::string name = FileNames.front();
      FileNames.pop_front();
      return QString::fromStdString(name);
    };
  }

  void ProcessMessages() override {
    ++Processed;
    if (DuringProcessing) DuringProcessing(Processed);
    TForm1::ProcessMessages();
  }

  std::vector<std::string> Messages;
  std::vector<std::string> Errors;
  std::vector<QFileDialog*> Dialogs;
  std::deque<std::string> FileNames;  // answers of the dialogs; empty: cancel
  int Processed = 0;
  std::function<void(int)> DuringProcessing;
};

// Lets the event loop run until it waits, which is when the window's idle
// update happens.
void RunUntilIdle() {
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
}

void TypeKey(QWidget* widget, char key) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(key)));
  QApplication::sendEvent(widget, &press);
}

// Smaller starting weights than the network draws, so that training
// reaches a flawless pass within a few hundred passes.
void ShrinkWeights(TOCRNetwork& network) {
  for (std::int32_t i = 0; i < network.LinkCount; ++i) {
    network.Links[i]->SetWeight(network.Links[i]->GetWeight() * 0.1);
  }
}

TEST(Glyphlab, StartsWithTheDescribedControls) {
  TTestForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Orvane Lumivex -= OCR Demo=-"));
  EXPECT_EQ(form.PageControl1->currentWidget(), form.Step1.TabSheet1);
  std::string characters;
  for (char c = 'A'; c <= 'z'; ++c) characters += std::string(1, c) + " ";
  EXPECT_EQ(form.Step1.Label1->text().toStdString(), characters);

  const std::pair<QString, const char*> texts[] = {
      {form.Step1.Panel1->text(), "   Step1:   Generate neural network training patterns"},
      {form.Step2.Panel2->text(), "   Step2:  Create Backpropagation Neural Network"},
      {form.Step3.Panel3->text(), "   Step3:  Train the network"},
      {form.Step4.Panel4->text(), "   Step4:  Testing"},
      {form.Step1.Button2->text(), "Generate training patterns"},
      {form.Step2.Button5->text(), "Create network"},
      {form.Step3.Button6->text(), "Train the network"},
      {form.Step3.Button8->text(), "Save trained network"},
      {form.Step3.Button7->text(), "Load trained network"},
      {form.Step3.Label10->text(), "Add Noise to Patterns (%)"},
      {form.Step4.Label7->text(), "Noise Level (%)"},
      {form.Step4.Label8->text(), "Please hit the  key"},
      {form.Step4.Label5->text(), "A"},
      {form.Step4.Label2->text(), "A"},
      {form.Step2.Label13->text(), ""},
  };
  for (const auto& [text, expected] : texts) EXPECT_EQ(text.toStdString(), expected);
  const std::pair<QSlider*, int> positions[] = {
      {form.Step4.TrackBar1, 0}, {form.Step3.TrackBar2, 20}, {form.Step2.TrackBar3, 17}, {form.Step2.TrackBar4, 60}};
  for (const auto& [slider, position] : positions) EXPECT_EQ(slider->value(), position);
  EXPECT_EQ(form.Step4.Label2->font(), GlyphFont());

  RunUntilIdle();
  EXPECT_EQ(form.Step2.Label13->text().toStdString(), "0.17");
  EXPECT_EQ(form.Step2.Label14->text().toStdString(), "0.6");
  EXPECT_EQ(form.Step3.Label10->text().toStdString(), "Add noise to patterns (20 %)");
}

TEST(Glyphlab, TrackBarsRewriteTheirLabels) {
  TTestForm form;
  form.Step4.TrackBar1->setValue(35);
  form.Step3.TrackBar2->setValue(30);
  EXPECT_EQ(form.Step4.Label7->text().toStdString(), "Nose Level ( 35%)");
  EXPECT_EQ(form.Step3.Label10->text().toStdString(), "Nose Level in patterns ( 30%)");
  form.Step2.TrackBar3->setValue(5);
  RunUntilIdle();
  // The idle update overwrites Label10 but leaves Label7.
  EXPECT_EQ(form.Step4.Label7->text().toStdString(), "Nose Level ( 35%)");
  EXPECT_EQ(form.Step3.Label10->text().toStdString(), "Add noise to patterns (30 %)");
  EXPECT_EQ(form.Step2.Label13->text().toStdString(), "0.05");
}

TEST(Glyphlab, HandlersAskForWhatIsMissing) {
  TTestForm form;
  form.Step3.Button6->click();
  form.Step3.Button8->click();
  TypeKey(form.Step4.TrackBar1, 'k');
  EXPECT_EQ(form.Messages, (std::vector<std::string>{"Please create the network first!",
                                                     "Please create the network first!",
                                                     "Please go to STEP 2 and create the network."}));
  EXPECT_TRUE(form.Dialogs.empty());

  form.Step2.Button5->click();
  ASSERT_NE(form.Network, nullptr);
  EXPECT_EQ(form.PageControl1->currentWidget(), form.Step3.TabSheet3);
  EXPECT_EQ(form.Network->NodeCount, 237);
  EXPECT_EQ(form.Network->LinkCount, 12482);
  EXPECT_EQ(form.Network->LearningRate, 0.17);
  EXPECT_EQ(form.Network->Momentum, 0.6);
  form.Messages.clear();
  form.Step3.Button6->click();
  EXPECT_EQ(form.Messages, std::vector<std::string>{"Please create training patterns on STEP 1"});
  EXPECT_TRUE(form.Errors.empty());
}

TEST(Glyphlab, GeneratesThePatternsShowingEachCharacter) {
  TTestForm form;
  form.Step1.Button2->click();
  ASSERT_NE(form.Patterns, nullptr);
  ASSERT_EQ(form.Patterns->Count(), 58);
  EXPECT_EQ(form.Patterns->Pattern(0)->GetOutput(0), 1.0);
  EXPECT_EQ(form.Patterns->Pattern(57)->GetOutput(57), 1.0);
  EXPECT_EQ(form.Processed, 58);
  EXPECT_EQ(form.PageControl1->currentWidget(), form.Step2.TabSheet2);
  const QImage z = DrawGlyph('z', GlyphFont());
  EXPECT_EQ(form.Image1->Image(), z);
}

TEST(Glyphlab, TrainsToAFlawlessPassAndRecognizesTypedKeys) {
  RandSeed(2024);
  TTestForm form;
  form.Step1.Button2->click();
  form.Step2.Button5->click();
  ShrinkWeights(*form.Network);
  form.Step3.TrackBar2->setValue(0);
  form.Processed = 0;
  form.Step3.Button6->click();

  EXPECT_EQ(form.Messages, std::vector<std::string>{"Network training successfully complete!"});
  EXPECT_EQ(form.Step3.ProgressBar1->maximum(), 58);
  EXPECT_TRUE(form.Step3.Label11->text().startsWith("While the network is training you can proceed"));
  // Training processed events after each of its presentations.
  const std::string error = form.Step3.Label9->text().toStdString();
  EXPECT_TRUE(error.starts_with("AVG Error: ")) << error;
  EXPECT_TRUE(error.ends_with("  Iteration: " + std::to_string(form.Processed))) << error;
  EXPECT_EQ(form.Processed % 58, 0);
  EXPECT_EQ(form.Step4.Label15->text().toStdString(),
            "Training progress: " + std::to_string(form.Step3.ProgressBar1->value() * 100 / 58) + "%");
  EXPECT_LT(form.Step3.ProgressBar1->value(), 58);
  const auto& passes = form.Step3.Chart->Passes();
  ASSERT_FALSE(passes.empty());
  EXPECT_EQ(passes.back().Recognized, 58);
  EXPECT_EQ(form.StatusText().toStdString(),
            "Training complete: pass " + std::to_string(passes.size()) +
                " recognised all 58 characters.");
  EXPECT_FALSE(form.Step3.StopButton->isEnabled());

  // Without noise every character is recognised, the same way each time.
  for (const char key : {'k', 'A', 'z', 'k'}) {
    TypeKey(form.Step4.TrackBar1, key);
    EXPECT_EQ(form.Step4.Label5->text().toStdString(), std::string(1, key));
    EXPECT_EQ(form.Step4.Label2->text().toStdString(), std::string(1, key));
  }
  // A key that is not one of the 58 still gets an answer among them.
  TypeKey(form.Step4.TrackBar1, '3');
  EXPECT_EQ(form.Step4.Label5->text().toStdString(), "3");
  const char answer = form.Step4.Label2->text().toLatin1().front();
  EXPECT_TRUE(answer >= 'A' && answer <= 'z') << answer;
  EXPECT_TRUE(form.Errors.empty());
}

TEST(Glyphlab, SavesAndLoadsThroughTheDialogs) {
  TTempDir dir;
  TTestForm form;
  form.Step2.Button5->click();
  const std::string saved = SavedBytes(*form.Network);

  form.Step3.Button8->click();  // cancelled
  form.FileNames = {dir.File("first.net")};
  form.Step3.Button8->click();
  ASSERT_EQ(form.Dialogs.size(), 2u);
  for (QFileDialog* dialog : form.Dialogs) {
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("net"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Neural Network (*.NET)")});
  }
  EXPECT_EQ(ReadFileBytes(dir.File("first.net")), saved);
  EXPECT_EQ(std::filesystem::directory_iterator(dir.Path())->path().filename(), "first.net");

  // A cancelled open keeps the network; a confirmed one replaces it.
  TOCRNetwork* const created = form.Network.get();
  form.Dialogs.clear();
  form.Step3.Button7->click();
  EXPECT_EQ(form.Network.get(), created);
  TOCRNetwork other(3, 0.3, 0.9, {100, 79, 58});
  other.SaveToFile(dir.File("other.net"));
  form.FileNames = {dir.File("other.net")};
  form.Step3.Button7->click();
  ASSERT_EQ(form.Dialogs.size(), 2u);
  EXPECT_EQ(form.Dialogs[1]->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(form.Dialogs[1]->defaultSuffix(), QStringLiteral("net"));
  EXPECT_EQ(form.Dialogs[1]->nameFilters(), QStringList{QStringLiteral("Neural Network (*.NET)")});
  EXPECT_EQ(SavedBytes(*form.Network), SavedBytes(other));
  EXPECT_EQ(form.Network->Observer, form.Reporter.get());
  EXPECT_TRUE(form.Messages.empty());
  EXPECT_TRUE(form.Errors.empty());
}

// A load that fails, or brings a network the characters do not fit, keeps
// the current network and says which file failed and why; a network of
// another shape is named by its shape.
TEST(Glyphlab, ARefusedLoadKeepsTheCurrentNetworkAndSaysWhy) {
  TTempDir dir;
  TOCRNetwork wide(3, 0.3, 0.9, {101, 4, 58});
  wide.SaveToFile(dir.File("wide.net"));
  TOCRNetwork tall(2, 0.3, 0.9, {100, 59});
  tall.SaveToFile(dir.File("tall.net"));
  TOCRNetwork small(3, 0.3, 0.9, {2, 3, 1});
  small.SaveToFile(dir.File("small.net"));
  const std::string bytes = ReadFileBytes(dir.File("small.net"));
  WriteFileBytes(dir.File("short.net"), bytes.substr(0, bytes.size() - 1));
  std::string kind = bytes;
  kind[20] = 0;  // the kind byte, after the ID and the three-entry layer table
  WriteFileBytes(dir.File("kind.net"), kind);
  std::filesystem::create_directory(dir.File("folder.net"));

  const auto file = [&](const char* name) { return dir.File(name); };
  const std::pair<const char*, std::string> cases[] = {
      {"wide.net", "The network in " + file("wide.net") +
                       " is 101-4-58: 101 inputs and 58 outputs. The characters need a network "
                       "with 100 inputs (the 10 x 10 grid) and 58 outputs (one per character), "
                       "such as 100-79-58; it was not loaded."},
      {"tall.net", "The network in " + file("tall.net") + " is 100-59: 100 inputs and 59 outputs."},
      {"small.net", "The network in " + file("small.net") + " is 2-3-1: 2 inputs and 1 outputs."},
      {"short.net", "Cannot load the network from " + file("short.net") +
                        ": Stream read error (the file ends before the network does (it is cut "
                        "short, or not a network file))."},
      {"kind.net", "Cannot load the network from " + file("kind.net") +
                       ": Cannot load data. Invalid format. (it is not a backpropagation network "
                       "file, or it is damaged)."},
      {"missing.net", "Cannot load the network from " + file("missing.net") +
                          ": Cannot open file " + file("missing.net") + " (there is no such file)."},
      {"folder.net", "Cannot load the network from " + file("folder.net") + ": Cannot open file " +
                         file("folder.net") + " (it is a folder, not a file)."},
  };
  TTestForm form;
  form.Step2.Button5->click();
  TOCRNetwork* const created = form.Network.get();
  for (const auto& [name, message] : cases) {
    form.Errors.clear();
    form.FileNames = {dir.File(name)};
    form.Step3.Button7->click();
    EXPECT_EQ(form.Network.get(), created) << name;
    ASSERT_EQ(form.Errors.size(), 1u) << name;
    EXPECT_EQ(form.Errors[0].substr(0, message.size()), message);
  }
  // Any middle layers fit, as long as the grid and the characters do.
  TOCRNetwork deep(4, 0.3, 0.9, {100, 12, 7, 58});
  deep.SaveToFile(dir.File("deep.net"));
  form.FileNames = {dir.File("deep.net")};
  form.Step3.Button7->click();
  EXPECT_EQ(SavedBytes(*form.Network), SavedBytes(deep));
  TypeKey(form.Step4.TrackBar1, 'x');
  EXPECT_EQ(form.Step4.Label5->text().toStdString(), "x");
}

// While training runs, the handlers that would free its network or
// patterns refuse; saving works; closing the window ends training after
// the current pattern, with no success message.
TEST(Glyphlab, WhileTrainingNothingInUseIsFreedAndClosingEndsIt) {
  TTempDir dir;
  TTestForm form;
  form.Step1.Button2->click();
  form.Step2.Button5->click();
  form.show();
  TOCRNetwork* const network = form.Network.get();
  TNeuroPatterns* const patterns = form.Patterns.get();
  form.Processed = 0;
  form.FileNames = {dir.File("midway.net")};
  form.DuringProcessing = [&](int processed) {
    if (processed != 3) return;
    form.Step2.Button5->click();
    form.Step1.Button2->click();
    form.Step3.Button7->click();
    form.Step3.Button8->click();
    form.close();
  };
  // Started from the application's event loop, as a click would be;
  // closing the window must end that loop too.
  bool ended = true;
  QTimer::singleShot(0, form.Step3.Button6, &QPushButton::click);
  QTimer guard;  // stops a loop that would not end; gone with the test
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    ended = false;
    QApplication::exit(1);
  });
  guard.start(60000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(ended);

  EXPECT_EQ(form.Processed, 3);
  EXPECT_EQ(form.Messages.size(), 3u);
  for (const std::string& message : form.Messages) {
    EXPECT_TRUE(message.starts_with("Training is running")) << message;
    EXPECT_NE(message.find("\"Stop training\" on Step 3"), std::string::npos) << message;
  }
  EXPECT_EQ(form.Network.get(), network);
  EXPECT_EQ(form.Patterns.get(), patterns);
  EXPECT_EQ(form.Dialogs.size(), 1u);  // only the save dialog
  EXPECT_EQ(TOCRNetwork::CreateFromFile(dir.File("midway.net"))->LinkCount, 12482);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(form.TerminateRequested);
}

// Generating the patterns first lets go of the old set, so training asked
// for meanwhile finds none rather than a set being replaced.
TEST(Glyphlab, WhileGeneratingTrainingFindsNoPatterns) {
  TTestForm form;
  form.Step1.Button2->click();
  form.Step2.Button5->click();
  form.Processed = 0;
  form.DuringProcessing = [&](int processed) {
    if (processed != 10) return;
    form.Step3.Button6->click();
    form.Step1.Button2->click();
  };
  form.Step1.Button2->click();
  EXPECT_EQ(form.Messages, (std::vector<std::string>{
                               "Please create training patterns on STEP 1",
                               "Please wait: the training patterns or the network are in use "
                               "until the current operation has finished."}));
  ASSERT_NE(form.Patterns, nullptr);
  EXPECT_EQ(form.Patterns->Count(), 58);
}

// The network's link weights in link order.
std::vector<double> Weights(TCustomNeuroNetwork& network) {
  std::vector<double> weights;
  for (std::int32_t j = 0; j < network.LinkCount; ++j) weights.push_back(network.Links[j]->GetWeight());
  return weights;
}

// The window's network as "Create network" makes it from a seed, with
// patterns generated first (generating draws no random numbers).
void CreateSeeded(TTestForm& form, std::uint64_t seed, int weightInit) {
  if (!form.Patterns) form.Step1.Button2->click();
  form.Step2.WeightInit->setCurrentIndex(weightInit);
  RandSeed(seed);
  form.Step2.Button5->click();
}

TEST(Glyphlab, StartingWeightsAreClassicOrScaledFromTheSeed) {
  TTestForm form;
  EXPECT_EQ(form.Step2.WeightInit->currentIndex(), 0);
  EXPECT_EQ(form.Step2.WeightInit->itemText(0).toStdString(), "classic");
  EXPECT_EQ(form.Step2.WeightInit->itemText(1).toStdString(), "scaled to the layer's fan-in");

  CreateSeeded(form, 9, 0);
  RandSeed(9);
  TBackpropagationNetwork twin(3, 0.17, 0.6, {100, 79, 58});
  EXPECT_TRUE(Weights(*form.Network) == Weights(twin));
  EXPECT_EQ(form.StatusText().toStdString(),
            "Network created: 100-79-58, 12482 links, classic starting weights. Display reset; "
            "the chart starts a new run.");

  // Scaled weights are drawn after the classic ones the constructor drew.
  CreateSeeded(form, 9, 1);
  RandSeed(9);
  TBackpropagationNetwork scaledTwin(3, 0.17, 0.6, {100, 79, 58});
  scaledTwin.RandomizeWeights(TWeightInit::Scaled);
  const std::vector<double> scaled = Weights(*form.Network);
  EXPECT_TRUE(scaled == Weights(scaledTwin));
  // Fan-in 100 into the middle layer, 79 into the outputs.
  for (std::size_t j = 0; j < scaled.size(); ++j) {
    EXPECT_LE(std::fabs(scaled[j]), j < 7900 ? 0.1 : 1 / std::sqrt(79.0)) << j;
  }
  EXPECT_TRUE(form.StatusText().startsWith(
      QStringLiteral("Network created: 100-79-58, 12482 links, scaled starting weights. ")));
}

// The chart holds, per pass, what the training computed: a twin network
// trained on the same patterns by hand gives the same counts and errors.
TEST(Glyphlab, TheChartHoldsEachPassAsTrainingComputedIt) {
  TTestForm form;
  CreateSeeded(form, 21, 1);
  form.Step3.TrackBar2->setValue(0);
  form.Step3.PassLimit->setValue(3);
  form.Step3.Button6->click();

  RandSeed(21);
  TOCRNetwork twin(3, 0.17, 0.6, {100, 79, 58});
  twin.RandomizeWeights(TWeightInit::Scaled);
  const auto& passes = form.Step3.Chart->Passes();
  ASSERT_EQ(passes.size(), 3u);
  for (const TOCREpochReport& pass : passes) {
    double error = 0.0;
    std::int32_t recognized = 0;
    for (std::int32_t p = 0; p < 58; ++p) {
      const TNeuroPattern& pattern = *form.Patterns->Pattern(p);
      twin.PresentPattern(pattern, 0);
      double patternError = 0.0;
      for (std::int32_t k = 0; k < 58; ++k) {
        patternError += std::fabs(pattern.GetOutput(k) - twin.OutputNode(k)->GetValue());
      }
      error += patternError;
      recognized += TOCRNetwork::DesiredOutputIndex(&pattern) == twin.WinningOutputIndex();
    }
    EXPECT_EQ(pass.Recognized, recognized);
    EXPECT_EQ(pass.MeanAbsError, error / (58 * 58));
  }
  // The limit ends training without success.
  EXPECT_TRUE(form.Messages.empty());
  EXPECT_EQ(form.StatusText().toStdString(),
            "Training reached its limit of 3 passes without a flawless pass; the last pass "
            "recognised " + std::to_string(passes.back().Recognized) + " of 58 characters.");
  EXPECT_TRUE(form.Step3.SpeedLabel->text().startsWith(QStringLiteral("Pass 3 \u00b7 ")))
      << form.Step3.SpeedLabel->text().toStdString();
  EXPECT_TRUE(Weights(*form.Network) == Weights(twin));
}

// Further training continues a network's run; a new network starts a new
// run, resets the training display and keeps the earlier run for
// comparison until it is cleared; "Save chart" writes the picture and a
// table of every pass.
TEST(Glyphlab, RunsAreKeptComparedAndSaved) {
  TTempDir dir;
  TTestForm form;
  CreateSeeded(form, 4, 0);
  form.Step3.TrackBar2->setValue(0);
  form.Step3.PassLimit->setValue(3);
  form.Step3.Button6->click();
  form.Step3.TrackBar2->setValue(10);
  form.Step3.PassLimit->setValue(2);
  form.Step3.Button6->click();
  ASSERT_EQ(form.Step3.Chart->Runs().size(), 1u);
  EXPECT_EQ(form.Step3.Chart->Passes().size(), 5u);
  EXPECT_EQ(form.Step3.Chart->Runs()[0].Label().toStdString(),
            "Run 1: classic 100-79-58, rate 0.17, momentum 0.6, noise 0 %, then 10 %");
  EXPECT_FALSE(form.Step3.Label9->text().isEmpty());

  form.Step2.TrackBar3->setValue(30);
  CreateSeeded(form, 4, 1);
  const auto& runs = form.Step3.Chart->Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(form.Step3.Chart->Passes().empty());
  EXPECT_EQ(runs[0].Passes.size(), 5u);
  for (QLabel* emptied : {form.Step3.Label9, form.Step4.Label15, form.Step3.SpeedLabel}) {
    EXPECT_TRUE(emptied->text().isEmpty()) << emptied->text().toStdString();
  }
  EXPECT_EQ(form.Step3.ProgressBar1->value(), 0);
  form.Step3.Button6->click();
  EXPECT_EQ(runs[1].Label().toStdString(),
            "Run 2: scaled 100-79-58, rate 0.3, momentum 0.6, noise 10 %");
  ASSERT_EQ(runs[1].Passes.size(), 2u);

  form.Step3.SaveChartButton->click();  // cancelled: nothing written
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  form.FileNames = {dir.File("runs.png")};
  form.Step3.SaveChartButton->click();
  ASSERT_TRUE(form.Errors.empty()) << form.Errors[0];
  EXPECT_EQ(form.Dialogs.back()->defaultSuffix(), QStringLiteral("png"));
  const QImage picture(QString::fromStdString(dir.File("runs.png")));
  EXPECT_EQ(picture.size(), QSize(960, 540));
  const QStringList lines =
      QString::fromStdString(ReadFileBytes(dir.File("runs.csv"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1 + 5 + 2);
  EXPECT_EQ(lines[0], QStringLiteral("run,start,noise,pass,recognised,patterns,mean_abs_error,presentations"));
  const TOCREpochReport& last = runs[1].Passes[1];
  EXPECT_EQ(lines[7], QStringLiteral("2,\"scaled 100-79-58, rate 0.3, momentum 0.6\",\"10\",2,%1,58,%2,116")
                          .arg(last.Recognized)
                          .arg(QString::number(last.MeanAbsError, 'g', 17)));
  EXPECT_TRUE(lines[4].startsWith(QStringLiteral("1,\"classic 100-79-58, rate 0.17, momentum 0.6\",\"0 10\",4,")));
  EXPECT_EQ(form.StatusText().toStdString(),
            "Chart saved: " + dir.File("runs.png") + " and " + dir.File("runs.csv") + ".");

  // A file that cannot be written is reported and nothing claims success.
  form.FileNames = {dir.File("no/such/folder/chart.png")};
  form.Step3.SaveChartButton->click();
  ASSERT_EQ(form.Errors.size(), 1u);
  EXPECT_TRUE(form.Errors[0].starts_with("Cannot write the chart picture " +
                                         dir.File("no/such/folder/chart.png")))
      << form.Errors[0];

  form.Step3.ClearRunsButton->click();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Number, 1);
  EXPECT_EQ(runs[0].Passes.size(), 2u);
}

TEST(Glyphlab, TheErrorScaleIsFixedAndLogarithmic) {
  const std::pair<double, double> cases[] = {
      {1.0, 1.0}, {0.1, 2.0 / 3}, {0.01, 1.0 / 3}, {0.001, 0.0},
      {5.0, 1.0}, {0.0, 0.0},     {-1.0, 0.0},     {std::nan(""), 1.0},
  };
  for (const auto& [error, height] : cases) {
    EXPECT_NEAR(TTrainingChart::ErrorHeight(error), height, 1e-12) << error;
  }
}

// Step 2 sets the middle layer's size and, optionally, the seed the
// network and its training draw from; LUMIVEX_SEED fills the seed at
// start-up. A seed that is not a whole number changes nothing.
TEST(Glyphlab, Step2SetsTheMiddleLayerAndTheSeed) {
  qputenv("LUMIVEX_SEED", "1234");
  TTestForm seededForm;
  qunsetenv("LUMIVEX_SEED");
  EXPECT_EQ(seededForm.Step2.Seed->text().toStdString(), "1234");

  TTestForm form;
  EXPECT_EQ(form.Step2.HiddenNodes->value(), 79);
  EXPECT_TRUE(form.Step2.Seed->text().isEmpty());
  form.Step2.HiddenNodes->setValue(20);
  form.Step2.Seed->setText(QStringLiteral("42"));
  form.Step2.WeightInit->setCurrentIndex(1);
  RandSeed(7);  // overridden by the field
  form.Step2.Button5->click();
  ASSERT_NE(form.Network, nullptr);
  EXPECT_EQ(ShapeText(*form.Network).toStdString(), "100-20-58");
  RandSeed(42);
  TOCRNetwork twin(3, 0.17, 0.6, {100, 20, 58});
  twin.RandomizeWeights(TWeightInit::Scaled);
  EXPECT_TRUE(Weights(*form.Network) == Weights(twin));
  EXPECT_EQ(form.Step3.Chart->Runs().back().Start.toStdString(),
            "scaled 100-20-58, rate 0.17, momentum 0.6");

  TOCRNetwork* const created = form.Network.get();
  for (const char* bad : {"4x", "-1", "+5", "18446744073709551616"}) {
    form.Errors.clear();
    form.Step2.Seed->setText(QString::fromLatin1(bad));
    form.Step2.Button5->click();
    ASSERT_EQ(form.Errors.size(), 1u) << bad;
    EXPECT_EQ(form.Errors[0], std::string("The seed \"") + bad +
                                  "\" is not a whole number from 0 to 18446744073709551615; leave "
                                  "it empty for a seed from the clock.");
    EXPECT_EQ(form.Network.get(), created);
  }
}

// At its minimum size every control of every page is whole; made larger
// (for a projector), the chart, the grids and the weights grow with it.
TEST(Glyphlab, TheLayoutKeepsControlsWholeAndGrows) {
  TTestForm form;
  form.show();
  const QSize least = form.minimumSizeHint().expandedTo(form.minimumSize());
  form.resize(least);
  RunUntilIdle();
  for (int i = 0; i < form.PageControl1->count(); ++i) {
    form.PageControl1->setCurrentIndex(i);
    RunUntilIdle();
    QWidget* page = form.PageControl1->currentWidget();
    for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!child->isVisible()) continue;
      EXPECT_TRUE(page->rect().contains(child->geometry()))
          << form.PageControl1->tabText(i).toStdString() << ": "
          << child->metaObject()->className() << " " << child->geometry().x() << ","
          << child->geometry().y() << " " << child->width() << "x" << child->height()
          << " in " << page->width() << "x" << page->height();
    }
  }
  const QSize chart = form.Step3.Chart->size();
  const QSize grid = form.Step4.Grid->size();
  const QSize weights = form.Weights.View->size();
  form.resize(least + QSize(500, 400));
  for (int i = 0; i < form.PageControl1->count(); ++i) {
    form.PageControl1->setCurrentIndex(i);
    RunUntilIdle();
  }
  EXPECT_GT(form.Step3.Chart->width(), chart.width() + 400);
  EXPECT_GT(form.Step3.Chart->height(), chart.height() + 300);
  EXPECT_GT(form.Step4.Grid->height(), grid.height() + 300);
  EXPECT_GT(form.Weights.View->width(), weights.width() + 400);
}

// Lists of characters use a face in which l and I differ.
TEST(Glyphlab, ListsTellLFromCapitalI) {
  TTestForm form;
  const QFont list = ListFont(13);
  for (QWidget* shown : {static_cast<QWidget*>(form.Step4.TopOutputs),
                         static_cast<QWidget*>(form.TestAll.Grid)}) {
    EXPECT_EQ(shown->font().family(), list.family());
  }
  const auto draw = [&](char c) {
    QImage image(20, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(list);
    painter.setPen(Qt::black);
    painter.drawText(2, 18, QString(QChar(c)));
    return image;
  };
  EXPECT_NE(draw('l'), draw('I'));
  EXPECT_NE(draw('l'), draw('1'));
}

// "Stop training" is enabled only while training runs; it ends training
// after the current pattern, keeps what the network learned and claims no
// success.
TEST(Glyphlab, StopTrainingEndsAfterTheCurrentPattern) {
  TTestForm form;
  CreateSeeded(form, 5, 0);
  EXPECT_FALSE(form.Step3.StopButton->isEnabled());
  const std::vector<double> before = Weights(*form.Network);
  form.Processed = 0;
  bool enabledDuring = false;
  form.DuringProcessing = [&](int processed) {
    enabledDuring = enabledDuring || form.Step3.StopButton->isEnabled();
    if (processed == 2 * 58 + 7) form.Step3.StopButton->click();
  };
  form.Step3.Button6->click();
  EXPECT_TRUE(enabledDuring);
  EXPECT_FALSE(form.Step3.StopButton->isEnabled());
  EXPECT_EQ(form.Processed, 2 * 58 + 7);
  EXPECT_TRUE(form.Messages.empty());
  ASSERT_EQ(form.Step3.Chart->Passes().size(), 2u);
  EXPECT_EQ(form.StatusText().toStdString(),
            "Training stopped after 2 passes; the last pass recognised " +
                std::to_string(form.Step3.Chart->Passes().back().Recognized) + " of 58 characters.");
  EXPECT_TRUE(form.Step3.Label9->text().endsWith(QStringLiteral("Iteration: 123")));
  EXPECT_TRUE(Weights(*form.Network) != before);

  // The next training runs on, continuing the same run's curve.
  form.DuringProcessing = [&](int processed) {
    if (processed == 2 * 58 + 7 + 3) form.Step3.StopButton->click();
  };
  form.Step3.Button6->click();
  EXPECT_EQ(form.Processed, 2 * 58 + 10);
  EXPECT_EQ(form.Step3.Chart->Passes().size(), 2u);
  EXPECT_EQ(form.Step3.Chart->Runs().size(), 1u);
  EXPECT_EQ(form.StatusText().toStdString(), "Training stopped during its first pass.");
}

// Step 4 shows the grid the network received and its three highest
// outputs, ranked as the winner is chosen.
TEST(Glyphlab, Step4ShowsTheGridAndTheTopThreeOutputs) {
  TTestForm form;
  CreateSeeded(form, 8, 1);
  TypeKey(form.Step4.TrackBar1, 'k');

  TNeuroValueArray expected;
  RenderGlyph('k', GlyphFont(), 10, 0, expected, nullptr);
  EXPECT_EQ(form.Step4.Grid->Values(), expected);
  EXPECT_EQ(form.Step4.Grid->GridSize(), 10);

  RandSeed(8);
  TOCRNetwork twin(3, 0.17, 0.6, {100, 79, 58});
  twin.RandomizeWeights(TWeightInit::Scaled);
  for (std::int32_t i = 0; i < 100; ++i) twin.InputNode(i)->SetValue(expected[i]);
  twin.Compute();
  const std::vector<TOCROutputRank> ranks = form.Step4.TopOutputs->Ranks();
  ASSERT_EQ(ranks.size(), 3u);
  EXPECT_EQ(ranks[0].Index, twin.WinningOutputIndex());
  EXPECT_EQ(form.Step4.Label2->text().toStdString(),
            std::string(1, TOCRNetwork::AnswerCharacter(ranks[0].Index)));
  std::vector<double> values;
  for (std::int32_t k = 0; k < 58; ++k) values.push_back(twin.OutputNode(k)->GetValue());
  std::sort(values.rbegin(), values.rend());
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(ranks[r].Value, twin.OutputNode(ranks[r].Index)->GetValue());
    EXPECT_EQ(ranks[r].Value, values[r]);
  }
  const QStringList rows = form.Step4.TopOutputs->Text().split(QLatin1Char('\n'));
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], QString(QChar(TOCRNetwork::AnswerCharacter(ranks[0].Index))) +
                         QStringLiteral("  ") + QString::number(ranks[0].Value, 'f', 4));

  // With noise the grid shows the noisy input the network received.
  form.Step4.TrackBar1->setValue(40);
  TypeKey(form.Step4.TrackBar1, 'k');
  EXPECT_NE(form.Step4.Grid->Values(), expected);
  for (std::int32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(form.Network->InputNode(i)->GetValue(), form.Step4.Grid->Values()[i]);
  }
}

TEST(Glyphlab, TestAllCharactersCountsEachCharacterAtTheStep4Noise) {
  TTestForm form;
  form.TestAll.TestButton->click();
  EXPECT_EQ(form.Messages, std::vector<std::string>{"Please go to STEP 2 and create the network."});
  CreateSeeded(form, 13, 1);
  form.Step3.PassLimit->setValue(40);
  form.Step3.TrackBar2->setValue(0);
  form.Step3.Button6->click();

  // Without noise every rendering of a character is the same: each count
  // is all or nothing, as one recognition of the character says.
  form.TestAll.TestButton->click();
  const TRecognitionResult& result = form.TestAll.Grid->Result();
  ASSERT_EQ(result.Characters.size(), 58u);
  EXPECT_EQ(result.Renderings, 20);
  int recognized = 0;
  TNeuroValueArray values;
  for (int i = 0; i < 58; ++i) {
    RenderGlyph(static_cast<std::uint8_t>(65 + i), GlyphFont(), 10, 0, values, nullptr);
    for (std::int32_t j = 0; j < 100; ++j) form.Network->InputNode(j)->SetValue(values[j]);
    form.Network->Compute();
    const std::int32_t answer = form.Network->WinningOutputIndex();
    const TCharacterRecognition& character = result.Characters[static_cast<std::size_t>(i)];
    EXPECT_EQ(character.Recognized, answer == i ? 20 : 0) << i;
    EXPECT_EQ(character.Confusion, answer == i ? TCharacterRecognition::NoConfusion : answer) << i;
    EXPECT_EQ(character.ConfusionCount, answer == i ? 0 : 20) << i;
    recognized += answer == i;
  }
  ASSERT_GT(recognized, 0);
  ASSERT_LT(recognized, 58);  // a partly trained network: both kinds of cell
  EXPECT_EQ(result.Recognized(), recognized * 20);
  EXPECT_TRUE(form.TestAll.Summary->text().startsWith(
      QStringLiteral("Recognised %1 of 1160 renderings (").arg(recognized * 20)));

  // Through noise: the same seed gives the same counts, and the most
  // frequent confusion is among the wrong answers.
  form.Step4.TrackBar1->setValue(30);
  RandSeed(77);
  form.TestAll.TestButton->click();
  const TRecognitionResult noisy = form.TestAll.Grid->Result();
  RandSeed(77);
  const TRecognitionResult again = TestAllCharacters(*form.Network, GlyphFont(), 30, 20);
  EXPECT_EQ(noisy.Noise, 30);
  for (std::size_t i = 0; i < 58; ++i) {
    EXPECT_EQ(noisy.Characters[i].Recognized, again.Characters[i].Recognized);
    EXPECT_EQ(noisy.Characters[i].Confusion, again.Characters[i].Confusion);
    EXPECT_LE(noisy.Characters[i].ConfusionCount, 20 - noisy.Characters[i].Recognized);
    EXPECT_EQ(noisy.Characters[i].ConfusionCount == 0, noisy.Characters[i].Recognized == 20);
  }
  EXPECT_EQ(form.TestAll.Grid->CellText(0).left(2), QStringLiteral("A "));

  // The confusion matrix holds every answer: each row adds up to the
  // renderings, its diagonal is the recognised count, and the most
  // frequent confusion is the largest count off it.
  for (std::size_t i = 0; i < 58; ++i) {
    const std::vector<int>& answers = noisy.Characters[i].Answers;
    ASSERT_EQ(answers.size(), 59u);
    int sum = 0;
    for (const int count : answers) sum += count;
    EXPECT_EQ(sum, 20);
    EXPECT_EQ(answers[i], noisy.Characters[i].Recognized);
    if (noisy.Characters[i].Confusion >= 0) {
      EXPECT_EQ(answers[static_cast<std::size_t>(noisy.Characters[i].Confusion)],
                noisy.Characters[i].ConfusionCount);
    }
  }
  // Shown on request; a click on a cell tells its count.
  EXPECT_EQ(form.TestAll.Views->currentWidget(), form.TestAll.Grid);
  form.TestAll.Show->setCurrentIndex(1);
  EXPECT_EQ(form.TestAll.Views->currentWidget(), form.TestAll.Confusion);
  TConfusionView& matrix = *form.TestAll.Confusion;
  matrix.resize(14 + 58 * 6, 14 + 58 * 6);
  const int typed = 11;  // 'L'
  const int answer = 43;  // 'l'
  const QPoint center(14 + answer * 6 + 3, 14 + typed * 6 + 3);
  ASSERT_EQ(matrix.CellAt(center), std::make_pair(typed, answer));
  EXPECT_FALSE(matrix.CellAt(QPoint(3, 3)).has_value());
  EXPECT_FALSE(matrix.CellAt(QPoint(14 + 58 * 6 + 1, 20)).has_value());
  QMouseEvent click(QEvent::MouseButtonPress, center, matrix.mapToGlobal(center), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&matrix, &click);
  EXPECT_EQ(form.TestAll.Detail->text(),
            QStringLiteral("L taken for l: %1 of 20 renderings")
                .arg(noisy.Characters[typed].Answers[answer]));
  EXPECT_EQ(matrix.CellText(typed, typed),
            QStringLiteral("L recognised: %1 of 20 renderings")
                .arg(noisy.Characters[typed].Recognized));
}

// The Network page shows what the network computed for the key typed on
// Step 4; a click on a middle node shows its input weights and the
// outputs it drives most, read from the links.
TEST(Glyphlab, TheNetworkPageShowsTheCharacterAndAMiddleNode) {
  TTestForm form;
  CreateSeeded(form, 8, 1);
  form.show();
  form.PageControl1->setCurrentWidget(form.NetworkPage.TabSheet);
  RunUntilIdle();
  TNetworkView& view = *form.NetworkPage.View;
  EXPECT_TRUE(view.Outputs().empty());
  TypeKey(form.Step4.TrackBar1, 'k');
  EXPECT_EQ(view.Typed(), 'k');
  EXPECT_EQ(view.Inputs(), form.Step4.Grid->Values());
  ASSERT_EQ(view.Middle().size(), 79u);
  ASSERT_EQ(view.Outputs().size(), 58u);
  for (std::int32_t i = 0; i < 79; ++i) {
    EXPECT_EQ(view.Middle()[static_cast<std::size_t>(i)],
              form.Network->Nodes[form.Network->FirstMiddleIndex + i]->GetValue());
  }
  for (std::int32_t k = 0; k < 58; ++k) {
    EXPECT_EQ(view.Outputs()[static_cast<std::size_t>(k)], form.Network->OutputNode(k)->GetValue());
  }

  const int node = 3;
  const QPoint center = view.MiddleNodeRect(node).center();
  EXPECT_EQ(view.MiddleNodeAt(center), node);
  EXPECT_EQ(view.MiddleNodeAt(QPoint(1, 1)), -1);
  QMouseEvent click(QEvent::MouseButtonPress, center, view.mapToGlobal(center), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &click);
  ASSERT_EQ(view.SelectedNode(), node);
  // From the links themselves: the middle node's in-links, and the output
  // nodes' in-links whose source it is.
  TCustomNeuroNode* middle = form.Network->Nodes[form.Network->FirstMiddleIndex + node].get();
  std::vector<std::pair<int, double>> driven;
  for (std::int32_t k = 0; k < 58; ++k) {
    TCustomNeuroNode* output = form.Network->OutputNode(k);
    for (std::int32_t j = 0; j < output->InLinks.Count(); ++j) {
      TCustomNeuroLink* link = output->InLinks.Items(j);
      if (link->Source == middle) driven.emplace_back(k, link->GetWeight());
    }
  }
  ASSERT_EQ(driven.size(), 58u);
  std::sort(driven.begin(), driven.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  driven.resize(5);
  EXPECT_EQ(view.Driven(), driven);
  const std::string detail = form.NetworkPage.Detail->text().toStdString();
  EXPECT_TRUE(detail.starts_with("Middle node 4 (value ")) << detail;
  EXPECT_NE(detail.find(std::string(" drives most: ") + TOCRNetwork::AnswerCharacter(driven[0].first)),
            std::string::npos)
      << detail;

  // Another key keeps the node selected; a new network forgets it all.
  TypeKey(form.Step4.TrackBar1, 'A');
  EXPECT_EQ(view.SelectedNode(), node);
  EXPECT_EQ(view.Typed(), 'A');
  form.Step2.Button5->click();
  EXPECT_EQ(view.SelectedNode(), -1);
  EXPECT_TRUE(view.Outputs().empty());
}

// The weights view shows each middle node's input weights in input order,
// read from the links; a network without a middle layer shows none.
TEST(Glyphlab, TheWeightsViewShowsEachMiddleNodesInputWeights) {
  TTempDir dir;
  TTestForm form;
  CreateSeeded(form, 3, 0);
  form.PageControl1->setCurrentWidget(form.Weights.TabSheet);
  const auto& pictures = form.Weights.View->Pictures();
  ASSERT_EQ(pictures.size(), 79u);
  double largest = 0.0;
  for (std::size_t node = 0; node < 79; ++node) {
    ASSERT_EQ(pictures[node].size(), 100u);
    for (std::size_t input = 0; input < 100; ++input) {
      const double weight = form.Network->Links[static_cast<std::int32_t>(node * 100 + input)]->GetWeight();
      EXPECT_EQ(pictures[node][input], weight);
      largest = std::max(largest, std::fabs(weight));
    }
  }
  EXPECT_EQ(form.Weights.View->Largest(), largest);
  EXPECT_TRUE(form.Weights.Legend->text().startsWith(QStringLiteral("79 middle nodes")));

  // The colour scale is the 99th percentile of |weight|: 1 % (79 of 7900)
  // lie beyond it. One wild weight, as a damaged file may hold, changes
  // neither the scale nor the other tiles; the legend says it is clipped.
  const double scale = form.Weights.View->Scale();
  EXPECT_LT(scale, largest);
  EXPECT_GT(scale, 0.9);  // classic weights: uniform in [-1, 1)
  EXPECT_EQ(form.Weights.View->Clipped(), 79);
  form.Network->Links[5]->SetWeight(1.6e4);
  form.RefreshWeights();
  EXPECT_EQ(form.Weights.View->Largest(), 1.6e4);
  EXPECT_LT(form.Weights.View->Scale(), 1.0);
  EXPECT_EQ(form.Weights.View->Clipped(), 79);
  EXPECT_NE(form.Weights.Legend->text().indexOf(
                QStringLiteral("79 beyond it are clipped (the largest is \u00b11.6e+04).")),
            -1)
      << form.Weights.Legend->text().toStdString();

  TOCRNetwork flat(2, 0.3, 0.9, {100, 58});
  flat.SaveToFile(dir.File("flat.net"));
  form.FileNames = {dir.File("flat.net")};
  form.Step3.Button7->click();
  EXPECT_TRUE(form.Weights.View->Pictures().empty());
  EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("Loaded flat.net: 100-58, 5800 links. ")))
      << form.StatusText().toStdString();
}

// Step 4 takes keys as soon as it shows; a click on the groove gives the
// track bar the focus without moving it; the noise caption never runs
// under the track bar; the glyph picture keeps its pixels sharp.
TEST(Glyphlab, Step4IsReadyForKeysAndItsControlsStayInPlace) {
  TTestForm form;
  form.show();
  RunUntilIdle();
  // Centred with its frame (the frame is whatever the platform gives it).
  const QRect screen = form.screen()->availableGeometry();
  EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 2);
  QApplication::setActiveWindow(&form);
  form.PageControl1->setCurrentWidget(form.Step4.TabSheet4);
  EXPECT_EQ(QApplication::focusWidget(), form.Step4.TrackBar1);

  EXPECT_LT(form.Step4.Label7->geometry().right(), form.Step4.TrackBar1->x());
  form.Step4.TrackBar1->setValue(50);
  form.Step4.TrackBar1->clearFocus();
  const QPoint groove(form.Step4.TrackBar1->width() - 6, form.Step4.TrackBar1->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, groove, form.Step4.TrackBar1->mapToGlobal(groove),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.Step4.TrackBar1, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, groove, form.Step4.TrackBar1->mapToGlobal(groove),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form.Step4.TrackBar1, &release);
  EXPECT_EQ(form.Step4.TrackBar1->value(), 50);
  EXPECT_EQ(QApplication::focusWidget(), form.Step4.TrackBar1);
  EXPECT_TRUE(form.Messages.empty());  // not taken for a typed key

  for (const int noise : {0, 2, 35, 100}) {
    form.Step4.TrackBar1->setValue(noise);
    EXPECT_EQ(form.Step4.Label7->text().toStdString(), "Nose Level ( " + std::to_string(noise) + "%)");
    EXPECT_LT(form.Step4.Label7->geometry().right(), form.Step4.TrackBar1->x()) << noise;
    EXPECT_LE(form.Step4.Label7->x(), 83);
  }

  form.Step1.Button2->click();
  RunUntilIdle();
  const QImage shown = form.Image1->grab().toImage();
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb pixel = shown.pixel(x, y) & 0xFFFFFF;
      ASSERT_TRUE(pixel == 0 || pixel == 0xFFFFFF) << x << "," << y;
    }
  }
}

TEST(Glyphlab, TheEndOfTrainingIsToldAsItHappened) {
  struct Case {
    TTrainingEnd End;
    std::int64_t Passes;
    std::int32_t Last;
    const char* Text;
    bool Terminated = false;
  };
  const Case cases[] = {
      {TTrainingEnd::Converged, 304, 58, "Training complete: pass 304 recognised all 58 characters."},
      {TTrainingEnd::Limit, 1, 12,
       "Training reached its limit of 1 pass without a flawless pass; the last pass recognised 12 "
       "of 58 characters."},
      {TTrainingEnd::Stopped, 7, 40,
       "Training stopped after 7 passes; the last pass recognised 40 of 58 characters."},
      {TTrainingEnd::Stopped, 0, -1, "Training stopped during its first pass."},
      {TTrainingEnd::Stopped, 3, 5, "", /*Terminated*/ true},
  };
  for (const Case& c : cases) {
    TOCRTrainingResult result;
    result.End = c.End;
    result.Terminated = c.Terminated;
    result.Passes = c.Passes;
    result.LastPassRecognized = c.Last;
    EXPECT_EQ(TrainingEndText(result, 58).toStdString(), c.Text);
  }
}

TEST(Glyphlab, DialogFiltersComeFromDescriptionPatternPairs) {
  EXPECT_EQ(DialogNameFilters(QStringLiteral("Neural Network (*.NET)|*.net")),
            QStringList{QStringLiteral("Neural Network (*.NET)")});
  EXPECT_EQ(DialogNameFilters(QStringLiteral("Networks|*.net;*.bin|All|*")),
            (QStringList{QStringLiteral("Networks (*.net *.bin)"), QStringLiteral("All (*)")}));
}

}  // namespace
}  // namespace lumivex
