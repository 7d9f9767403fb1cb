// The teaching views of the window, headless: backpropagation step by step
// on the Network page, the held-out characters, and the drawing pad of
// Step 4. Message boxes go through the window's seams; slow motion's wait
// is recorded instead of waited.
#include "ftmOCR.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "BackpropStep.h"
#include "GlyphPatterns.h"
#include "GlyphlabPalette.h"
#include "HeldOutSet.h"
#include "PlatformRandom.h"
#include "RecognitionTest.h"

namespace lumivex {
namespace {

class TTestForm : public TForm1 {
 public:
  TTestForm() {
    ShowMessage = [this](const QString& text) { Messages.push_back(text.toStdString()); };
    ShowError = [this](const QString& text) { Errors.push_back(text.toStdString()); };
    ExecFileDialog = [](QFileDialog&) { return QString(); };
    DefaultWait = Wait;
    Wait = [this](int milliseconds) { Waits.push_back(milliseconds); };
  }

  std::function<void(int)> DefaultWait;  // the window's own, which really waits

  std::vector<std::string> Messages;
  std::vector<std::string> Errors;
  std::vector<int> Waits;
};

// Patterns and a seeded network with scaled starting weights.
void CreateSeeded(TTestForm& form, std::uint64_t seed) {
  if (!form.Patterns) form.Step1.Button2->click();
  form.Step2.WeightInit->setCurrentIndex(1);
  RandSeed(seed);
  form.Step2.Button5->click();
}

// Every node's value and error term, in node order.
std::vector<double> NodeFields(TOCRNetwork& network) {
  std::vector<double> fields;
  for (std::int32_t i = network.FirstMiddleIndex; i < network.NodeCount; ++i) {
    fields.push_back(network.Nodes[i]->GetValue());
    fields.push_back(network.Nodes[i]->GetError());
  }
  return fields;
}

std::vector<double> StepFields(const TBackpropStep& step) {
  std::vector<double> fields;
  for (std::size_t l = 0; l < step.Values.size(); ++l) {
    for (std::size_t i = 0; i < step.Values[l].size(); ++i) {
      fields.push_back(step.Values[l][i]);
      fields.push_back(step.ErrorTerms[l][i]);
    }
  }
  return fields;
}

// "One pattern" trains on the patterns in order, as a twin network stepped
// by the library does, and shows each step's own fields.
TEST(GlyphlabTeaching, OnePatternStepsInOrderAsTheTrainerDoes) {
  TTestForm form;
  form.NetworkPage.StepButton->click();
  EXPECT_EQ(form.Messages, std::vector<std::string>{"Please create the network first!"});
  EXPECT_FALSE(form.NetworkPage.Step->HasStep());

  CreateSeeded(form, 5);
  form.Step3.TrackBar2->setValue(0);
  RandSeed(5);
  TOCRNetwork twin(3, 0.17, 0.6, {100, 79, 58});
  twin.RandomizeWeights(TWeightInit::Scaled);
  for (std::int32_t p = 0; p < 3; ++p) {
    form.NetworkPage.StepButton->click();
    ASSERT_TRUE(form.NetworkPage.Step->HasStep());
    const TBackpropStep& step = form.NetworkPage.Step->Step();
    EXPECT_EQ(step.Pattern, p);
    twin.PresentPattern(*form.Patterns->Pattern(p), 0);
    EXPECT_EQ(StepFields(step), NodeFields(twin)) << p;
    EXPECT_EQ(form.Network->LayerWeights(2), twin.LayerWeights(2)) << p;
    EXPECT_FALSE(step.WeightChanges.empty());
  }
  EXPECT_EQ(form.NetworkPage.Show->currentIndex(), 1);
  EXPECT_TRUE(form.NetworkPage.Step->HeadlineText(58).startsWith(
      QStringLiteral("Pattern 'C' (3 of 58) at 0 % training noise: answered ")));
  EXPECT_EQ(form.NetworkPage.Step->LargestChangeTexts().size(), TStepView::LargestShown);
  // A new network starts again from the first pattern and clears the view.
  form.Step2.Button5->click();
  EXPECT_FALSE(form.NetworkPage.Step->HasStep());
  form.NetworkPage.StepButton->click();
  EXPECT_EQ(form.NetworkPage.Step->Step().Pattern, 0);
  EXPECT_TRUE(form.Errors.empty());
}

TEST(GlyphlabTeaching, SlowMotionPacesEachPatternAndShowsItsStep) {
  const std::tuple<double, std::int32_t, int> times[] = {
      {0.0, 58, 0}, {1.0, 58, 17}, {0.5, 58, 34}, {2.0, 0, 0}, {10.0, 1, 100}};
  for (const auto& [rate, patterns, milliseconds] : times) {
    EXPECT_EQ(TForm1::SlowMotionPatternTime(rate, patterns), milliseconds) << rate;
  }

  TTestForm form;
  CreateSeeded(form, 8);
  form.Step3.TrackBar2->setValue(0);
  form.Step3.PassLimit->setValue(1);
  form.Step3.Button6->click();
  EXPECT_TRUE(form.Waits.empty());  // full speed: no wait, no step shown
  EXPECT_FALSE(form.NetworkPage.Step->HasStep());

  form.NetworkPage.SlowMotion->setValue(0.5);
  EXPECT_EQ(form.NetworkPage.Show->currentIndex(), 1);
  std::vector<double> before = form.Network->LayerWeights(2);
  // "One pattern" while training runs is refused: it would change the
  // network under the running pass.
  form.Wait = [&form](int milliseconds) {
    if (form.Waits.empty()) form.NetworkPage.StepButton->click();
    form.Waits.push_back(milliseconds);
  };
  form.Step3.Button6->click();
  ASSERT_EQ(form.Messages.size(), 1u);
  EXPECT_TRUE(form.Messages[0].starts_with("Training is running")) << form.Messages[0];
  EXPECT_EQ(form.Waits.size(), 58u);
  // What is left of each pattern's share after its own work.
  for (const int wait : form.Waits) {
    EXPECT_GE(wait, 0);
    EXPECT_LE(wait, 34);
  }
  const TBackpropStep& step = form.NetworkPage.Step->Step();
  EXPECT_EQ(step.Pattern, 57);
  // The last step's fields are what the network holds now, and its changes
  // lead from the weights before it to the weights now.
  EXPECT_EQ(StepFields(step), NodeFields(*form.Network));
  ASSERT_EQ(step.WeightChanges.size(), 2u);
  const std::vector<double> after = form.Network->LayerWeights(2);
  std::size_t moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved += step.WeightChanges[1][i] != 0.0;
  EXPECT_GT(moved, 0u);
  EXPECT_NE(after, before);
  EXPECT_TRUE(form.Errors.empty());
}

// The window's own wait delivers events meanwhile, so Stop ends a very slow
// training within its first pattern (at 0.01 passes a second each of the 58
// patterns would take 1.7 s).
TEST(GlyphlabTeaching, SlowMotionStillHearsStop) {
  TTestForm form;
  form.Wait = form.DefaultWait;
  CreateSeeded(form, 8);
  form.NetworkPage.SlowMotion->setValue(0.01);
  QTimer::singleShot(50, &form, [&form] { form.Step3.StopButton->click(); });
  form.Step3.Button6->click();
  EXPECT_EQ(form.StatusText().toStdString(), "Training stopped during its first pass.");
  EXPECT_EQ(form.NetworkPage.Step->Step().Pattern, 0);
}

// Each pass is followed by a score of the held-out characters, drawn in a
// font the network never trains on; the chart keeps it beside the pass.
TEST(GlyphlabTeaching, TheHeldOutSetIsScoredAfterEveryPass) {
  TTestForm form;
  CreateSeeded(form, 3);
  form.Step3.PassLimit->setValue(2);
  form.Step3.Button6->click();
  const TChartRun& run = form.Step3.Chart->Runs().back();
  ASSERT_EQ(run.HeldOut.size(), 2u);
  const TNeuroPatterns& heldOut = form.HeldOutPatterns();
  ASSERT_EQ(heldOut.Count(), 58);
  // Recognition as the window does it: inputs, Compute, the winner.
  std::int32_t recognized = 0;
  for (std::int32_t p = 0; p < heldOut.Count(); ++p) {
    const TNeuroPattern& pattern = *heldOut.Pattern(p);
    for (std::int32_t i = 0; i < 100; ++i) form.Network->InputNode(i)->SetValue(pattern.GetInput(i));
    form.Network->Compute();
    recognized += form.Network->WinningOutputIndex() == p;
  }
  EXPECT_EQ(run.HeldOut.back(), recognized / 58.0);
  EXPECT_EQ(form.Network->CountRecognized(heldOut), recognized);
  // The second font draws other grids than the training font.
  std::int32_t differing = 0;
  for (std::int32_t p = 0; p < 58; ++p) {
    for (std::int32_t i = 0; i < 100; ++i) {
      differing += heldOut.Pattern(p)->GetInput(i) != form.Patterns->Pattern(p)->GetInput(i);
    }
  }
  EXPECT_GT(differing, 58);
}

TEST(GlyphlabTeaching, TestAllUsesEitherSet) {
  TTestForm form;
  CreateSeeded(form, 4);
  form.TestAll.Set->setCurrentIndex(1);
  form.TestAll.TestButton->click();
  const TRecognitionResult held = TestAllCharacters(*form.Network, HeldOutFont(), 0, TTestAllPage::Renderings);
  const TRecognitionResult shown = form.TestAll.Grid->Result();
  ASSERT_EQ(shown.Characters.size(), 58u);
  for (std::size_t i = 0; i < 58; ++i) EXPECT_EQ(shown.Characters[i].Answers, held.Characters[i].Answers);
  EXPECT_TRUE(form.TestAll.Summary->text().contains(QStringLiteral("Held-out set")));
  form.TestAll.Set->setCurrentIndex(0);
  form.TestAll.TestButton->click();
  EXPECT_FALSE(form.TestAll.Summary->text().contains(QStringLiteral("Held-out")));
}

// A drag on the pad draws; the drawing is reduced as glyphs are and read at
// once, with the highest outputs; typed keys still reach the track bar.
TEST(GlyphlabTeaching, TheDrawingPadIsReadLive) {
  TTestForm form;
  TDrawingPanel& panel = *form.Step4.Drawing;
  TDrawingPad& pad = *panel.Pad;
  form.show();
  form.PageControl1->setCurrentWidget(form.Step4.TabSheet4);
  QApplication::processEvents();
  const QRect canvas = pad.CanvasRect();
  const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, pad.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&pad, &event);
  };
  const QPointF top(canvas.center().x(), canvas.top() + canvas.height() * 0.2);
  const QPointF bottom(canvas.center().x(), canvas.top() + canvas.height() * 0.7);
  send(QEvent::MouseButtonPress, top, Qt::LeftButton);
  send(QEvent::MouseMove, bottom, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, bottom, Qt::NoButton);
  EXPECT_FALSE(pad.IsEmpty());
  EXPECT_TRUE(panel.Hint->text().contains(QStringLiteral("Create a network")));
  EXPECT_TRUE(form.Messages.empty());
  TNeuroValueArray values;
  pad.GridValues(values);
  TNeuroValueArray shrunk;
  ShrinkGlyph(pad.Canvas(), 10, shrunk);
  EXPECT_EQ(values, shrunk);
  EXPECT_EQ(panel.Grid->Values(), values);

  // A new network reads the drawing at once.
  CreateSeeded(form, 6);
  ASSERT_EQ(panel.Outputs->Ranks().size(), 3u);
  pad.DrawStroke({QPointF(2, 10), QPointF(20, 10)});
  ASSERT_EQ(panel.Outputs->Ranks().size(), 3u);
  pad.GridValues(values);
  for (std::int32_t i = 0; i < 100; ++i) form.Network->InputNode(i)->SetValue(values[i]);
  form.Network->Compute();
  const std::vector<TOCROutputRank> ranks = form.Network->RankOutputs(3);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(panel.Outputs->Ranks()[i].Value, ranks[i].Value);
  EXPECT_EQ(panel.Answer->text(),
            QString(QChar(char16_t(TOCRNetwork::AnswerCharacter(form.Network->WinningOutputIndex())))));
  EXPECT_EQ(panel.Hint->text(), TDrawingPanel::HintText(ranks));

  // Neither the pad nor its button takes the focus from Step 4's track bar,
  // which receives the typed keys.
  EXPECT_EQ(pad.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(panel.ClearButton->focusPolicy(), Qt::NoFocus);
  panel.ClearButton->click();
  EXPECT_TRUE(pad.IsEmpty());
  EXPECT_TRUE(panel.Outputs->Ranks().empty());
  EXPECT_TRUE(form.Errors.empty());
}

TEST(GlyphlabTeaching, BelowTheThresholdTheHintSaysNotSure) {
  const struct {
    double Best;
    bool NotSure;
  } cases[] = {{0.06, true}, {0.4999, true}, {0.5, false}, {0.97, false}};
  for (const auto& c : cases) {
    const QString hint = TDrawingPanel::HintText({{8, c.Best}, {3, 0.01}});
    EXPECT_EQ(hint.startsWith(QStringLiteral("Not sure")), c.NotSure) << c.Best;
    if (c.NotSure) {
      EXPECT_TRUE(hint.contains(QStringLiteral("(I, "))) << hint.toStdString();
    }
  }
  EXPECT_TRUE(TDrawingPanel::HintText({}).isEmpty());
}

// The step view and the pad say which network they belong to; a further
// step or training greys an earlier step (and Test all), a new step is
// current; the pad is read again after training; a new network clears the
// step. The Network page's header follows what the page shows.
TEST(GlyphlabTeaching, TheStepAndThePadNameTheirNetworkAndFollowItsChanges) {
  TTestForm form;
  CreateSeeded(form, 4);
  form.Step3.TrackBar2->setValue(0);
  form.Step3.PassLimit->setValue(1);
  QLabel& header = *form.NetworkPage.Header;
  EXPECT_EQ(header.text(), QStringLiteral("   The network at work on the Step 4 character"));
  TStepView& view = *form.NetworkPage.Step;
  form.NetworkPage.StepButton->click();
  EXPECT_TRUE(header.text().contains(QStringLiteral("One training step")));
  EXPECT_EQ(view.OwnerText(),
            QStringLiteral("Network: run 1 (100-79-58), after 0 passes and this single step."));
  EXPECT_FALSE(view.Stale());

  form.TestAll.TestButton->click();
  EXPECT_FALSE(form.TestAll.Grid->Stale());
  form.NetworkPage.StepButton->click();
  EXPECT_TRUE(form.TestAll.Grid->Stale());
  EXPECT_TRUE(form.TestAll.Summary->text().startsWith(
      QStringLiteral("Out of date (a single step has changed the network since)")));
  EXPECT_FALSE(view.Stale());
  EXPECT_TRUE(view.OwnerText().endsWith(QStringLiteral("after 0 passes and 2 single steps.")));

  TDrawingPanel& panel = *form.Step4.Drawing;
  panel.Pad->DrawStroke({QPointF(12, 6), QPointF(12, 30)});
  EXPECT_EQ(panel.Reader->text(), QStringLiteral("Read by run 1 (100-79-58) after 0 passes."));
  const std::vector<TOCROutputRank> drawn = panel.Outputs->Ranks();

  form.Step3.Button6->click();
  EXPECT_TRUE(view.Stale());
  EXPECT_EQ(panel.Reader->text(), QStringLiteral("Read by run 1 (100-79-58) after 1 pass."));
  ASSERT_EQ(panel.Outputs->Ranks().size(), 3u);
  EXPECT_NE(panel.Outputs->Ranks()[0].Value, drawn[0].Value);
  form.NetworkPage.StepButton->click();
  EXPECT_FALSE(view.Stale());
  EXPECT_TRUE(view.OwnerText().endsWith(QStringLiteral("after 1 pass and 3 single steps.")));

  form.Step2.Button5->click();
  EXPECT_FALSE(view.HasStep());
  EXPECT_TRUE(view.OwnerText().isEmpty());
  EXPECT_EQ(panel.Reader->text(), QStringLiteral("Read by run 2 (100-79-58) after 0 passes."));
  form.NetworkPage.StepButton->click();
  EXPECT_EQ(view.OwnerText(),
            QStringLiteral("Network: run 2 (100-79-58), after 0 passes and this single step."));
  panel.ClearButton->click();
  EXPECT_TRUE(panel.Reader->text().isEmpty());
  form.NetworkPage.Show->setCurrentIndex(0);
  EXPECT_EQ(header.text(), QStringLiteral("   The network at work on the Step 4 character"));
  EXPECT_TRUE(form.Errors.empty());
}

// The zoom reaches the teaching views as it does the rest of a page: the
// step view's sizes and the Network page's controls grow with it, and the
// pad's parts keep their own room, the wrapped texts whole.
TEST(GlyphlabTeaching, TheTeachingViewsZoomWithTheirPages) {
  struct TZoomReset {
    ~TZoomReset() { QSettings(QStringLiteral("Lumivex"), QStringLiteral("glyphlab")).clear(); }
  } reset;
  TTestForm form;
  form.show();
  CreateSeeded(form, 4);
  TDrawingPanel& panel = *form.Step4.Drawing;
  panel.Pad->DrawStroke({QPointF(12, 6), QPointF(12, 30)});
  for (const double zoom : {1.0, 1.5, 2.0}) {
    form.SetZoom(zoom);
    form.resize(1024, 768);
    form.PageControl1->setCurrentWidget(form.Step4.TabSheet4);
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    const auto scaled = [zoom](int length) { return static_cast<int>(std::lround(length * zoom)); };
    EXPECT_EQ(form.NetworkPage.Step->font().pixelSize(), scaled(12)) << zoom;
    EXPECT_EQ(form.NetworkPage.Step->minimumHeight(), scaled(720)) << zoom;
    EXPECT_EQ(form.NetworkPage.StepButton->height(), scaled(26)) << zoom;
    EXPECT_EQ(panel.Caption->font().pixelSize(), scaled(11)) << zoom;
    const QWidget* parts[] = {panel.Caption, panel.Pad,         panel.Answer, panel.Grid,
                              panel.Outputs, panel.ClearButton, panel.Reader, panel.Hint};
    for (std::size_t i = 0; i < std::size(parts); ++i) {
      EXPECT_GE(parts[i]->height(), parts[i]->minimumSizeHint().height()) << zoom << " " << i;
      for (std::size_t j = i + 1; j < std::size(parts); ++j) {
        EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry())) << zoom << " " << i << j;
      }
    }
    for (QLabel* text : {panel.Reader, panel.Hint}) {
      EXPECT_LE(text->heightForWidth(text->width()), text->height()) << zoom;
    }
  }
}

// The teaching views' text reaches 7:1 (WCAG's ratio) on its background,
// greyed or not; their lines and cells use the Okabe-Ito colours.
TEST(GlyphlabTeaching, TheTeachingViewsTextReachesSevenToOne) {
  TTestForm form;
  const QColor page = form.Step4.TabSheet4->palette().color(QPalette::Window);
  const std::pair<QColor, QColor> pairs[] = {
      {Qt::black, Qt::white},       // the step view's text and the output characters under their cells
      {StaleTextColor, Qt::white},  // a step out of date
      {QColor(89, 89, 89), Qt::white},  // the pad's answer when not sure
      {form.Step4.Drawing->Hint->palette().color(QPalette::WindowText), page},
      {form.Step4.Drawing->Reader->palette().color(QPalette::WindowText), page},
      {form.NetworkPage.Header->palette().color(QPalette::WindowText),
       form.NetworkPage.Header->palette().color(QPalette::Window)},
  };
  for (const auto& [text, background] : pairs) {
    EXPECT_GE(ContrastRatio(text, background), 7.0) << text.name().toStdString() << " on "
                                                     << background.name().toStdString();
  }
}

}  // namespace
}  // namespace lumivex
