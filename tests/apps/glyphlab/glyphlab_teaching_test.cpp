// The main window before a class: the projector zoom, readable notes and
// colours, results that say which network they belong to, and the smaller
// helps (keys, save and load reports, the chart's legend and axes).
#include "ftmOCR.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "ConfusionView.h"
#include "GlyphPatterns.h"
#include "GlyphlabPalette.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

namespace lumivex {
namespace {

using testing::TTempDir;

// The window with its message boxes and dialogs recorded.
class TTeachingForm : public TForm1 {
 public:
  TTeachingForm() {
    ShowMessage = [this](const QString& text) { Messages.push_back(text.toStdString()); };
    ShowError = [this](const QString& text) { Errors.push_back(text.toStdString()); };
    ExecFileDialog = [this](QFileDialog& dialog) {
      if (BeforeAnswer) BeforeAnswer(dialog);
      if (FileNames.empty()) return QString();
      const std::string name = FileNames.front();
      FileNames.pop_front();
      return QString::fromStdString(name);
    };
  }
  std::vector<std::string> Messages;
  std::vector<std::string> Errors;
  std::deque<std::string> FileNames;
  std::function<void(QFileDialog&)> BeforeAnswer;
};

void RunUntilIdle() {
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
}

void TypeKey(QWidget* widget, char key) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(key)));
  QApplication::sendEvent(widget, &press);
}

void CreateSeeded(TTeachingForm& form, std::uint64_t seed) {
  if (!form.Patterns) form.Step1.Button2->click();
  RandSeed(seed);
  form.Step2.Button5->click();
}

// Every zoom a test sets is undone, so that the next window starts at 1.
struct TZoomReset {
  ~TZoomReset() { QSettings(QStringLiteral("Lumivex"), QStringLiteral("glyphlab")).clear(); }
};

// Ctrl + scales the pages' places and fonts from their design and is
// remembered; the characters are still drawn with the 32-pixel glyph font;
// a page larger than the window scrolls to its last control.
TEST(GlyphlabTeaching, TheZoomScalesTheControlsIsRememberedAndScrolls) {
  TZoomReset reset;
  TTeachingForm form;
  form.show();
  form.resize(1024, 768);
  QApplication::setActiveWindow(&form);
  CreateSeeded(form, 3);
  form.PageControl1->setCurrentWidget(form.Step4.TabSheet4);
  RunUntilIdle();
  TypeKey(form.Step4.TrackBar1, 'k');
  const std::vector<double> before = form.Step4.Grid->Values();
  const QRect button = form.Step2.Button5->geometry();

  QTest::keyClick(form.Step4.TrackBar1, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(form.Zoom(), 1.25);
  EXPECT_EQ(form.Step2.Button5->geometry(), QRect(140, 170, 231, 31)) << button.x();
  EXPECT_EQ(form.Step4.Label6->font().pixelSize(), 20);
  EXPECT_EQ(form.Step4.Label2->font().pixelSize(), 40);
  EXPECT_EQ(form.font().pixelSize(), 14);
  TypeKey(form.Step4.TrackBar1, 'k');
  EXPECT_EQ(form.Step4.Grid->Values(), before);
  EXPECT_EQ(QSettings(QStringLiteral("Lumivex"), QStringLiteral("glyphlab"))
                .value(TForm1::ZoomSettingsKey())
                .toDouble(),
            1.25);
  {
    TTeachingForm next;
    EXPECT_DOUBLE_EQ(next.Zoom(), 1.25);
    EXPECT_EQ(next.Step2.Button5->geometry(), QRect(140, 170, 231, 31));
  }

  form.SetZoom(TForm1::MaxZoom);
  form.resize(1024, 768);
  RunUntilIdle();
  TTabSheet* page = form.Step2.TabSheet2;
  form.PageControl1->setCurrentWidget(page);
  RunUntilIdle();
  ASSERT_TRUE(page->VerticalScrollBar()->isVisible());
  page->VerticalScrollBar()->setValue(page->VerticalScrollBar()->maximum());
  page->HorizontalScrollBar()->setValue(page->HorizontalScrollBar()->maximum());
  const QRect last = form.Step2.NetworkNote->geometry();
  EXPECT_GE(last.top(), 0);
  EXPECT_LE(last.bottom(), page->VerticalScrollBar()->y() + page->VerticalScrollBar()->height());

  // Ctrl - steps back, Ctrl 0 resets; zoom never goes below 1.
  QTest::keyClick(form.Step2.Seed, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(form.Zoom(), 2.5);
  QTest::keyClick(form.Step2.Seed, Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(form.Zoom(), 1.0);
  form.ZoomOut();
  EXPECT_DOUBLE_EQ(form.Zoom(), 1.0);
  EXPECT_EQ(form.Step2.Button5->geometry(), button);
  EXPECT_FALSE(page->VerticalScrollBar()->isVisible());
}

// Maximised on a screen larger than a projector's, the pages grow with it.
TEST(GlyphlabTeaching, AMaximisedWindowScalesWithItsScreen) {
  const std::pair<QSize, double> cases[] = {{QSize(800, 600), 1.0},   {QSize(1024, 768), 1.0},
                                            {QSize(2048, 1536), 2.0}, {QSize(1920, 1050), 1050 / 768.0},
                                            {QSize(3000, 768), 1.0}};
  for (const auto& [client, scale] : cases) {
    EXPECT_DOUBLE_EQ(TForm1::WindowScale(client), scale) << client.width();
  }
  TZoomReset reset;
  TTeachingForm form;
  form.show();
  form.SetZoom(1.5);
  form.resize(2048, 1536);  // not maximised: only the zoom
  EXPECT_DOUBLE_EQ(form.ShownZoom(), 1.5);
}

// Explanations wrap at a readable width however wide the window, and their
// text fits the room they have, at every zoom.
TEST(GlyphlabTeaching, NotesWrapToAReadableWidthAndFit) {
  TZoomReset reset;
  TTeachingForm form;
  form.show();
  form.Step3.TrackBar2->setValue(100);  // the longest noise note
  const struct {
    QSize Window;
    double Zoom;
  } cases[] = {{QSize(0, 0), 1.0}, {QSize(1024, 768), 1.0}, {QSize(1920, 1080), 1.0},
               {QSize(1024, 768), 1.5}, {QSize(1920, 1080), 2.0}};
  for (const auto& c : cases) {
    form.SetZoom(c.Zoom);
    form.resize(c.Window.expandedTo(form.minimumSizeHint()));
    for (int i = 0; i < form.PageControl1->count(); ++i) {
      form.PageControl1->setCurrentIndex(i);
      RunUntilIdle();
      auto* page = static_cast<TTabSheet*>(form.PageControl1->currentWidget());
      // At zoom 1 nothing needs scrolling on a 1024 x 768 screen.
      if (c.Zoom == 1.0 && c.Window.width() >= 1024) {
        EXPECT_FALSE(page->VerticalScrollBar()->isVisible()) << i;
        EXPECT_FALSE(page->HorizontalScrollBar()->isVisible()) << i;
      }
      for (QLabel* note : page->findChildren<QLabel*>()) {
        if (!note->property("lumivexReadable").toBool() || note->text().isEmpty()) continue;
        const QFontMetrics metrics(note->font());
        EXPECT_LE(note->width(), 95 * metrics.averageCharWidth()) << note->text().toStdString();
        EXPECT_LE(note->heightForWidth(note->width()), note->height())
            << c.Window.width() << " at " << c.Zoom << ": " << note->text().toStdString();
      }
    }
  }
}

// The text colours reach 7:1 against their backgrounds (WCAG's ratio).
TEST(GlyphlabTeaching, TextColoursReachSevenToOne) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
  EXPECT_EQ(ContrastRatio(OkabeIto::Blue, OkabeIto::Blue), 1.0);
  TTeachingForm form;
  const QColor page = form.Step3.TabSheet3->palette().color(QPalette::Window);
  const std::pair<QColor, QColor> pairs[] = {
      {NoteTextColor, page},
      {form.Step1.Note->palette().color(QPalette::WindowText), page},
      {Qt::white, form.Step1.Panel1->palette().color(QPalette::Window)},
      {StaleTextColor, Qt::white},
      {Qt::black, Tint(OkabeIto::Orange, 0.55)},   // a Test-all cell never recognised
      {Qt::black, Tint(OkabeIto::SkyBlue, 0.55)},  // and one always recognised
  };
  for (const auto& [text, background] : pairs) {
    EXPECT_GE(ContrastRatio(text, background), 7.0) << text.name().toStdString() << " on "
                                                     << background.name().toStdString();
  }
}

// Nothing stale: a new or loaded network clears Test all and says so on
// Step 4; training greys an earlier test; the labels say what they show;
// a loaded network is named by what its file holds.
TEST(GlyphlabTeaching, ResultsSayWhichNetworkTheyBelongToAndClearWhenItChanges) {
  TTempDir dir;
  TTeachingForm form;
  EXPECT_TRUE(form.Step4.StateNote->text().startsWith(QStringLiteral("Nothing typed yet")));
  CreateSeeded(form, 13);
  form.Step3.PassLimit->setValue(2);
  form.Step3.Button6->click();
  form.TestAll.TestButton->click();
  ASSERT_EQ(form.TestAll.Grid->Result().Characters.size(), 58u);
  EXPECT_TRUE(form.TestAll.Summary->text().contains(QStringLiteral("by run 1 after 2 passes")));
  TypeKey(form.Step4.TrackBar1, 'Q');
  EXPECT_EQ(form.Step4.StateNote->text().toStdString(),
            "The answer of run 1 (100-79-58) after 2 passes to \u201cQ\u201d at 0\u00a0% test "
            "noise.");

  form.Step3.PassLimit->setValue(1);
  form.Step3.Button6->click();
  EXPECT_TRUE(form.TestAll.Grid->Stale());
  EXPECT_TRUE(form.TestAll.Confusion->Stale());
  EXPECT_TRUE(form.TestAll.Summary->text().startsWith(QStringLiteral("Out of date")));
  form.TestAll.TestButton->click();
  EXPECT_FALSE(form.TestAll.Grid->Stale());

  TOCRNetwork saved(3, 0.25, 0.9, {100, 20, 58});
  saved.SaveToFile(dir.File("small.net"));
  form.FileNames = {dir.File("small.net")};
  form.Step3.Button7->click();
  ASSERT_TRUE(form.Errors.empty()) << form.Errors[0];
  const std::string label =
      "small.net 100-20-58, rate 0.25, momentum 0.9 (as its nodes store them; starting weights "
      "and training noise not stored in the file)";
  EXPECT_EQ(form.Step3.Chart->Runs().back().Start.toStdString(), label);
  EXPECT_TRUE(form.TestAll.Grid->Result().Characters.empty());
  EXPECT_TRUE(form.TestAll.Confusion->CellText(0, 0).isEmpty());
  EXPECT_TRUE(form.TestAll.Summary->text().startsWith(QStringLiteral("Not yet tested: run 2")));
  EXPECT_TRUE(form.Step4.StateNote->text().startsWith(
      QStringLiteral("The labels above still show the previous network's answer")));
  EXPECT_EQ(form.Step4.Label5->text(), QStringLiteral("Q"));  // the labels keep their texts
  EXPECT_TRUE(form.Step2.NetworkNote->text().contains(QString::fromStdString(label)));
  EXPECT_TRUE(form.Step2.NetworkNote->text().contains(QStringLiteral("not its own")));
  // The longest of the notes is whole at 1024 x 768.
  form.show();
  form.resize(1024, 768);
  form.PageControl1->setCurrentWidget(form.Step2.TabSheet2);
  RunUntilIdle();
  EXPECT_LE(form.Step2.NetworkNote->heightForWidth(form.Step2.NetworkNote->width()),
            form.Step2.NetworkNote->height());

  // The noise explanation follows the slider: (100 - 1) x percent div 100.
  for (const auto& [percent, inputs] : {std::pair{0, "0 inputs"}, {1, "0 inputs"}, {2, "1 input "},
                                        {20, "19 inputs"}, {100, "99 inputs"}}) {
    form.Step3.TrackBar2->setValue(percent);
    EXPECT_TRUE(form.Step3.NoiseNote->text().contains(
        QStringLiteral("(%1 at %2\u00a0%)").arg(QString::fromLatin1(inputs).trimmed()).arg(percent)))
        << form.Step3.NoiseNote->text().toStdString();
  }
}

// Save says where it saved or why it could not; a load that finds weights
// no training gives says so and still loads.
TEST(GlyphlabTeaching, SaveAndLoadReportWhatHappened) {
  TTempDir dir;
  TTeachingForm form;
  form.Step2.Button5->click();
  form.FileNames = {dir.File("kept.net")};
  form.Step3.Button8->click();
  EXPECT_EQ(form.StatusText().toStdString(),
            "Network saved to " + dir.File("kept.net") + " (100-79-58, 12482 links).");
  form.FileNames = {dir.File("none/kept.net")};
  form.Step3.Button8->click();
  ASSERT_EQ(form.Errors.size(), 1u);
  EXPECT_TRUE(form.Errors[0].starts_with("Cannot save the network to " + dir.File("none/kept.net") +
                                         ": "))
      << form.Errors[0];
  EXPECT_TRUE(form.Errors[0].ends_with("(the folder " + dir.File("none") +
                                       " does not exist). The network is unchanged."))
      << form.Errors[0];

  TOCRNetwork damaged(3, 0.17, 0.6, {100, 79, 58});
  damaged.Links[7]->SetWeight(4.97e4);
  damaged.Links[8]->SetWeight(-2e3);
  damaged.Links[9]->SetWeight(std::numeric_limits<double>::quiet_NaN());
  damaged.SaveToFile(dir.File("damaged.net"));
  form.FileNames = {dir.File("damaged.net")};
  form.Step3.Button7->click();
  ASSERT_EQ(form.Errors.size(), 1u);
  EXPECT_DOUBLE_EQ(form.Network->Links[7]->GetWeight(), 4.97e4);  // loaded all the same
  ASSERT_EQ(form.Messages.size(), 1u);
  EXPECT_EQ(form.Messages[0],
            "Loaded damaged.net, but 2 weights beyond \u00b11000 (the largest 4.97e+04) and 1 not "
            "finite: no training gives such weights, so the file is probably damaged and its "
            "answers mean little.");

  // A completer popup the typed path left open is closed with the dialog.
  form.BeforeAnswer = [](QFileDialog& dialog) {
    for (QCompleter* completer : dialog.findChildren<QCompleter*>()) completer->popup()->show();
  };
  form.Step3.Button7->click();
  for (QCompleter* completer : form.OpenDialog1->findChildren<QCompleter*>()) {
    EXPECT_FALSE(completer->popup()->isVisible());
  }
}

// Keys for a class: Esc stops training, Ctrl+1 to Ctrl+4 show the steps,
// Tab on Step 4 moves the focus and is not taken for a typed character.
TEST(GlyphlabTeaching, KeysStopTrainingSwitchPagesAndMoveTheFocus) {
  TTeachingForm form;
  form.show();
  QApplication::setActiveWindow(&form);
  RunUntilIdle();
  QTest::keyClick(&form, Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(form.PageControl1->currentWidget(), form.Step3.TabSheet3);
  QTest::keyClick(&form, Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(form.PageControl1->currentWidget(), form.Step4.TabSheet4);
  ASSERT_EQ(QApplication::focusWidget(), form.Step4.TrackBar1);
  QTest::keyClick(form.Step4.TrackBar1, Qt::Key_Tab);
  EXPECT_TRUE(form.Messages.empty());  // no "Please go to STEP 2": not a typed key
  EXPECT_NE(QApplication::focusWidget(), form.Step4.TrackBar1);
  TypeKey(form.Step4.TrackBar1, 'a');
  EXPECT_EQ(form.Messages, std::vector<std::string>{"Please go to STEP 2 and create the network."});

  // Esc without training is a key like any other.
  form.Messages.clear();
  QTest::keyClick(form.Step4.TrackBar1, Qt::Key_Escape);
  EXPECT_EQ(form.Messages, std::vector<std::string>{"Please go to STEP 2 and create the network."});

  CreateSeeded(form, 5);
  int passes = 0;
  form.Reporter->PassEnded = [&](const TOCREpochReport&) {
    if (++passes == 2) QTest::keyClick(form.Step3.Button6, Qt::Key_Escape);
  };
  form.Step3.Button6->click();
  EXPECT_EQ(form.StatusText().left(30).toStdString(), "Training stopped after 2 passe");
}

// After StallPasses passes without a better one the status line suggests
// the rate for a layer this wide.
TEST(GlyphlabTeaching, AStalledTrainingHintsAtTheRate) {
  EXPECT_DOUBLE_EQ(SuggestedRate(79), 0.17);
  EXPECT_NEAR(SuggestedRate(1000), 0.013, 0.0005);
  TTeachingForm form;
  form.Step2.HiddenNodes->setValue(1000);
  form.Step2.Button5->click();
  form.Reporter->Start();
  TOCREpochReport report;
  report.Patterns = 58;
  report.Recognized = 14;
  for (std::int64_t pass = 1; pass <= 300; ++pass) {
    report.Epoch = pass;
    form.Reporter->EpochEnded(report);
  }
  EXPECT_FALSE(form.StatusText().startsWith(QStringLiteral("No better pass")));
  report.Epoch = 301;
  form.Reporter->EpochEnded(report);
  EXPECT_EQ(form.StatusText().toStdString(),
            "No better pass for 300 passes (the best recognised 14 of 58). With 1000 middle nodes "
            "each output adds up 1000 inputs; a learning rate near 0.013 moves it as far per "
            "pattern as 0.17 does with 79, and scaled starting weights help too.");
}

TOCREpochReport Pass(std::int32_t recognized, std::int64_t epoch) {
  TOCREpochReport report;
  report.Epoch = epoch;
  report.Recognized = recognized;
  report.Patterns = 58;
  report.MeanAbsError = 0.1;
  return report;
}

// The legend names every run (scrolling), a click hides a run and its
// curve, a clear can be undone, and the pass axis can be logarithmic.
TEST(GlyphlabTeaching, TheChartsLegendHoldsEveryRunAndItsAxisCanBeLogarithmic) {
  const struct {
    std::int64_t Pass, Passes;
    bool Log;
    double At;
  } positions[] = {{1, 1, false, 0.0},  {1, 100, false, 0.0}, {100, 100, false, 1.0},
                   {51, 101, false, 0.5}, {1, 100, true, 0.0}, {10, 100, true, 0.5},
                   {100, 100, true, 1.0}, {1000, 10, true, 1.0}};
  for (const auto& p : positions) {
    EXPECT_NEAR(TTrainingChart::PassPosition(p.Pass, p.Passes, p.Log), p.At, 1e-12) << p.Pass;
  }

  TTrainingChart chart;
  chart.resize(700, 400);
  for (int run = 1; run <= 5; ++run) {
    chart.BeginRun(QStringLiteral("start %1").arg(run));
    for (int pass = 1; pass <= run * 10; ++pass) chart.AddPass(Pass(run, pass));
  }
  const QImage all = chart.grab().toImage();
  // The newest three are named; the others scroll into view.
  const auto runAtLine = [&](int line) {
    const int y = 2 + QFontMetrics(chart.font()).height() * line + 3;
    return chart.LegendRunAt(QPoint(30, y));
  };
  EXPECT_EQ(runAtLine(1), std::optional<std::size_t>(4));
  EXPECT_EQ(runAtLine(3), std::optional<std::size_t>(2));
  EXPECT_EQ(runAtLine(4), std::nullopt);
  chart.ScrollLegend(5);
  EXPECT_EQ(chart.LegendScroll(), 2);
  chart.grab();
  EXPECT_EQ(runAtLine(3), std::optional<std::size_t>(0));

  // A click on the longest run hides it, and its curve with it.
  const QPoint newest(30, 2 + QFontMetrics(chart.font()).height() + 3);
  chart.ScrollLegend(-5);
  chart.grab();
  QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, newest);
  EXPECT_TRUE(chart.Runs()[4].Hidden);
  EXPECT_NE(chart.grab().toImage(), all);
  QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, newest);
  EXPECT_FALSE(chart.Runs()[4].Hidden);
  EXPECT_EQ(chart.grab().toImage(), all);
  chart.SetLogPasses(true);
  EXPECT_NE(chart.grab().toImage(), all);
  chart.SetLogPasses(false);

  chart.ClearEarlierRuns();
  ASSERT_EQ(chart.Runs().size(), 1u);
  EXPECT_EQ(chart.Runs()[0].Number, 1);
  ASSERT_TRUE(chart.CanUndoClear());
  chart.UndoClear();
  ASSERT_EQ(chart.Runs().size(), 5u);
  for (int run = 0; run < 5; ++run) EXPECT_EQ(chart.Runs()[static_cast<std::size_t>(run)].Number, run + 1);
  EXPECT_EQ(chart.grab().toImage(), all);
  EXPECT_FALSE(chart.CanUndoClear());
  chart.ClearEarlierRuns();
  chart.BeginRun(QStringLiteral("next"));  // a new run ends the undo
  EXPECT_FALSE(chart.CanUndoClear());
}

// The matrix is titled where there is room, and large cells make it larger
// than the page, which scrolls.
TEST(GlyphlabTeaching, TheConfusionMatrixIsTitledAndCanBeLarge) {
  TConfusionView matrix;
  TRecognitionResult result;
  result.Renderings = 1;
  result.Characters.resize(58);
  for (int i = 0; i < 58; ++i) {
    result.Characters[static_cast<std::size_t>(i)].Answers.assign(59, 0);
    result.Characters[static_cast<std::size_t>(i)].Answers[static_cast<std::size_t>(i)] = 1;
  }
  matrix.SetResult(result);
  matrix.resize(14 + 58 * 6, 14 + 58 * 6);  // too small for titles: cells start at 14
  EXPECT_EQ(matrix.CellAt(QPoint(15, 15)), std::make_pair(0, 0));
  matrix.resize(700, 700);
  const int title = QFontMetrics(matrix.font()).height() + 4;
  EXPECT_FALSE(matrix.CellAt(QPoint(15, 15)).has_value());
  EXPECT_EQ(matrix.CellAt(QPoint(14 + title + 1, 14 + title + 1)), std::make_pair(0, 0));

  TTeachingForm form;
  form.show();
  form.resize(1024, 768);
  form.PageControl1->setCurrentWidget(form.TestAll.TabSheet);
  form.TestAll.Show->setCurrentIndex(1);
  RunUntilIdle();
  EXPECT_FALSE(form.TestAll.TabSheet->VerticalScrollBar()->isVisible());
  form.TestAll.LargeCells->setChecked(true);
  RunUntilIdle();
  EXPECT_TRUE(form.TestAll.TabSheet->VerticalScrollBar()->isVisible());
  EXPECT_GE(form.TestAll.Confusion->height(), 58 * TConfusionView::LargeCell);
}

}  // namespace
}  // namespace lumivex
