/*
 * Builds and runs the main window of the OCR demonstration. Its step pages make training patterns,
 * create or load a network, train it with a live chart, and test it by typed keys, a drawing pad,
 * a full test and views into the network. Handlers share the network and the patterns through two
 * counters: Busy rises during any long operation and Training during training, and RefuseWhileBusy
 * turns away actions that would replace either meanwhile. Training runs inside a button handler
 * and keeps the event loop running through the reporter, so Stop, other handlers and closing the
 * window all happen inside it; StopRequested and TerminateRequested are the flags the network
 * reads back. Every new network passes through NewNetworkShown, which starts a chart run and
 * empties what the old network showed.
 */
#include "ftmOCR.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSaveFile>
#include <QShortcut>
#include <QCompleter>
#include <QAbstractItemView>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "BackpropStep.h"
#include "GlyphPatterns.h"
#include "HeldOutSet.h"
#include "PlatformErrors.h"
#include "PlatformFormat.h"
#include "PlatformRandom.h"
#include "RecognitionTest.h"

namespace lumivex {

namespace {

// The client area: the described 649 x 222, made larger for the chart,
// the Step 4 grid, the explanations and the pages that look into the
// network. It grows with the window (for a projector); its minimum keeps
// every control whole. The status
// line comes below it.
constexpr int ClientWidth = 760;
constexpr int ClientHeight = 600;
// Fixed width of the picture panel on the right, which shows each glyph as it is rendered.
constexpr int PicturePanelWidth = 185;
// How often the weights view refreshes while it shows, in milliseconds.
constexpr int WeightsRefreshInterval = 1000;

// The network "Create network" builds: 100 inputs, the middle layer of
// Step 2 and 58 outputs.
constexpr std::int32_t MaxNetworkInputs = 100;
// The output count follows the glyph count, one output per character; ShapeRefusalText checks a
// loaded network against these two values.
constexpr std::int32_t MaxNetworkOutputs = GlyphCount;

// The status line's note after a new network.
const QString NewNetworkNote = QStringLiteral(
    " Display reset; the chart starts a new run.");
// The size of the picture "Save chart" writes.
constexpr QSize SavedChartSize(960, 540);

// Shown on Step 3 each time a training starts.
const char* const TrainingNotice =
    "While the network is training you can proceed to the STEP 4 and observe a recognition "
    "quality is improving with progress of training.";

// Counts a long operation for as long as it runs.
class TBusyScope {
 public:
  // Raises the count on construction and lowers it on destruction, so the count drops again even
  // when the guarded code throws. Nested scopes count 2, 3 and so on; 0 means idle.
  explicit TBusyScope(int& busy) : Busy(busy) { ++Busy; }
  ~TBusyScope() { --Busy; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  int& Busy;
};

// Converts the library's strings, read as local 8-bit text, into Qt text.
QString Text(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// Track bar positions are hundredths: position 17 stands for 0.17.
QString FormatRate(int position) { return Text(FormatGeneral(position / 100.0)); }

// A character code as the one-character text a label shows.
QString CharacterText(std::uint8_t code) { return QString(QChar(static_cast<char16_t>(code))); }

// Singular only for exactly 1: "0 passes", "1 pass", "2 passes".
QString Passes(std::int64_t count) {
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("pass")
                                                           : QStringLiteral("passes"));
}

}  // namespace

QStringList DialogNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    // A description that already names its patterns in brackets is shown as
    // it is; the dialog matches names without regard to case.
    if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'), Qt::CaseInsensitive)) {
      filters << description;
    } else {
      filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
  }
  return filters;
}

// Beeps, then shows the text in a modal box that has no parent window. Any \r\n pair in the text
// becomes a single newline first.
void ShowNoticeBox(const std::string& text) {
  QApplication::beep();
  QString shown = Text(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), shown, QMessageBox::Ok);
  box.exec();
}

// Layer sizes joined by '-': "100-79-58" for 100 inputs, 79 middle nodes and 58 outputs.
QString ShapeText(const TBackpropagationNetwork& network) {
  QStringList sizes;
  for (const std::int32_t size : network.Layers) sizes << QString::number(size);
  return sizes.join(QLatin1Char('-'));
}

// The status line's sentence for a finished training. After a limit or a stop it ends with the
// last pass's count, or with "no pass was complete" when Passes is 0.
QString TrainingEndText(const TOCRTrainingResult& result, std::int32_t patterns) {
  const QString last = result.Passes > 0
                           ? QStringLiteral("; the last pass recognised %1 of %2 characters.")
                                 .arg(result.LastPassRecognized)
                                 .arg(patterns)
                           : QStringLiteral("; no pass was complete.");
  // A training ended by a closing window gets no status text.
  if (result.Terminated) return QString();
  switch (result.End) {
    case TTrainingEnd::Converged:
      return QStringLiteral("Training complete: pass %1 recognised all %2 characters.")
          .arg(result.Passes)
          .arg(patterns);
    case TTrainingEnd::Limit:
      return QStringLiteral("Training reached its limit of ") + Passes(result.Passes) +
             QStringLiteral(" without a flawless pass") + last;
    case TTrainingEnd::Stopped:
      // A stop before any pass finished gets its own sentence instead of "after 0 passes".
      if (result.Passes == 0) return QStringLiteral("Training stopped during its first pass.");
      return QStringLiteral("Training stopped after ") + Passes(result.Passes) + last;
  }
  // Reached only for an End value outside the three cases above.
  return QString();
}

// Builds the load error from the exception's own text, plus a likely cause where the exception
// type gives one. An open error is checked against the file system in turn: missing, a folder, or
// unreadable. A read error means the file ended early. Another ENeuroException means a wrong or
// damaged file. With no cause, the sentence simply ends with a full stop.
QString LoadFailureText(const QString& name, const std::exception& error) {
  const QString cause = Text(error.what());
  QString why;
  const QFileInfo file(name);
  if (dynamic_cast<const EFOpenError*>(&error) != nullptr) {
    if (!file.exists()) {
      why = QStringLiteral("there is no such file");
    } else if (file.isDir()) {
      why = QStringLiteral("it is a folder, not a file");
    } else if (!file.isReadable()) {
      why = QStringLiteral("this user may not read it");
    }
  } else if (dynamic_cast<const EReadError*>(&error) != nullptr) {
    why = QStringLiteral("the file ends before the network does (it is cut short, or not a "
                         "network file)");
  } else if (dynamic_cast<const ENeuroException*>(&error) != nullptr) {
    why = QStringLiteral("it is not a backpropagation network file, or it is damaged");
  }
  return QStringLiteral("Cannot load the network from %1: %2").arg(name, cause) +
         (why.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (") + why + QStringLiteral(")."));
}

// Empty when the network fits, otherwise the refusal message. Any network with at least two
// layers, 100 inputs and MaxNetworkOutputs outputs fits, whatever its middle layers are. An empty
// layer list counts as 0 inputs and 0 outputs and is refused.
QString ShapeRefusalText(const QString& name, const TBackpropagationNetwork& network) {
  const std::int32_t inputs = network.Layers.empty() ? 0 : network.Layers.front();
  const std::int32_t outputs = network.Layers.empty() ? 0 : network.Layers.back();
  if (network.Layers.size() >= 2 && inputs == MaxNetworkInputs && outputs == MaxNetworkOutputs) {
    return QString();
  }
  return QStringLiteral("The network in %1 is %2: %3 inputs and %4 outputs. The characters need "
                        "a network with 100 inputs (the 10 x 10 grid) and 58 outputs (one per "
                        "character), such as 100-79-58; it was not loaded.")
      .arg(name, ShapeText(network))
      .arg(inputs)
      .arg(outputs);
}

// The message boxes, the file dialog run and the slow-motion wait are function members, so every
// handler reaches them in one place. They are set before the controls are built.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  ShowMessage = [this](const QString& text) {
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, this);
    box.exec();
  };
  ShowError = [this](const QString& text) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, this);
    box.exec();
  };
  ExecFileDialog = [](QFileDialog& dialog) {
    // A cancelled dialog, or one with no selected file, gives an empty name, which every caller
    // treats as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };
  // Waits up to the given time while still running events. It ends early on Stop, on a close, or
  // when slow motion is set to 0.
  Wait = [this](int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    // In short slices, so that Stop, a close or a faster setting tells at once.
    constexpr int Slice = 25;
    while (!StopRequested && !TerminateRequested && waited.elapsed() < milliseconds &&
           NetworkPage.SlowMotion->value() > 0) {
      QEventLoop loop;
      // Each slice is the smaller of 25 ms and what remains: a 60 ms wait runs slices of 25, 25
      // and about 10 ms.
      QTimer::singleShot(std::min<qint64>(Slice, milliseconds - waited.elapsed()), &loop,
                         &QEventLoop::quit);
      loop.exec();
    }
  };

  BuildControls();
  // The environment's seed, as the library took it at start-up.
  if (const QByteArray seed = qgetenv("LUMIVEX_SEED"); !seed.isEmpty()) {
    bool valid = false;
    seed.toULongLong(&valid);
    if (valid) Step2.Seed->setText(QString::fromLatin1(seed));
  }
  // The reporter gets the widgets it writes and references to the two request flags, which it
  // reads after each pattern. Both flags are members of the window, so they outlive the reporter.
  Reporter = std::make_unique<TTrainingReporter>(
      TTrainingReporter::TParts{Step3.TrackBar2, Step3.ProgressBar1, Step4.Label15, Step3.Label9,
                                Step3.Chart, Step3.SpeedLabel},
      TerminateRequested, StopRequested, [this] { ProcessMessages(); });
  Reporter->PatternHook = [this](std::int32_t index) { TrainingPatternLearned(index); };
  // Only a network with 100 inputs is scored; any other gets NaN, which marks the pass as
  // unscored. The max with 1 gives a share of 0 for an empty held-out set instead of a division by
  // zero.
  Reporter->HeldOutShare = [this] {
    if (!Network || Network->InputCount() != MaxNetworkInputs) return std::nan("");
    const TNeuroPatterns& heldOut = HeldOutPatterns();
    return static_cast<double>(Network->CountRecognized(heldOut)) / std::max(1, heldOut.Count());
  };
  // BindControls sets Reporter->PassEnded, so the reporter must already exist when it runs.
  BindControls();
  FormCreate();
  ShowStep4State(QStringLiteral(
      "Nothing typed yet: \"You entered A ---> Recognized. A\" are the labels' starting texts, "
      "not an answer. Type a key to test the network."));
  RestoreZoom();

  // The per-idle update: whenever the event loop is about to wait.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [this] { UpdateActions(); });
}

TForm1::~TForm1() {
  // The network may outlive the reporter by a moment; it must not report.
  if (Network) Network->Observer = nullptr;
}

void TForm1::BuildControls() {
  setWindowTitle(QStringLiteral("Orvane Lumivex -= OCR Demo=-"));
  setFont(WindowFont(WindowFontSize));
  // The client is a row of two parts: the tab pages, which take all spare width, and the
  // fixed-width picture panel.
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* layout = new QHBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  PageControl1 = new QTabWidget(client);
  layout->addWidget(PageControl1, 1);
  Panel5 = new QFrame(client);
  Panel5->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel5->setFixedWidth(PicturePanelWidth);
  layout->addWidget(Panel5);
  auto* pictureLayout = new QVBoxLayout(Panel5);
  pictureLayout->setContentsMargins(1, 1, 1, 1);
  Image1 = new TGlyphPicture(Panel5);
  // The Ignored size policy lets the picture follow the panel's size instead of setting it.
  Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  pictureLayout->addWidget(Image1);

  // Each page builds itself onto PageControl1; the tabs appear in this order.
  Step1.Build(PageControl1);
  Step2.Build(PageControl1);
  Step3.Build(PageControl1);
  Step4.Build(PageControl1);
  TestAll.Build(PageControl1);
  NetworkPage.Build(PageControl1);
  Weights.Build(PageControl1);

  // The three file dialogs are created once and reused: open and save for networks, and one for
  // the chart.
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
  ChartDialog = new QFileDialog(this);
  ChartDialog->setAcceptMode(QFileDialog::AcceptSave);
  ChartDialog->setFileMode(QFileDialog::AnyFile);

  statusBar()->setSizeGripEnabled(false);
  PageControl1->setCurrentWidget(Step1.TabSheet1);
  // The height adds the status bar's, so the client area itself is ClientHeight tall.
  resize(ClientWidth, ClientHeight + statusBar()->sizeHint().height());
  // Centred from the size set above; showEvent centres again once the frame is known.
  CenterOnScreen();
}

void TForm1::BindControls() {
  // Every bound handler runs inside Guarded, so an exception thrown by the handler ends in an
  // error box instead of escaping the slot.
  const auto bind = [this](QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  bind(Step1.Button2, &TForm1::Button2Click);
  bind(Step2.Button5, &TForm1::Button5Click);
  bind(Step3.Button6, &TForm1::Button6Click);
  bind(Step3.Button8, &TForm1::Button8Click);
  bind(Step3.Button7, &TForm1::Button7Click);
  bind(Step3.StopButton, &TForm1::StopTrainingClick);
  bind(Step3.SaveChartButton, &TForm1::SaveChartClick);
  bind(Step3.ClearRunsButton, &TForm1::ClearEarlierRunsClick);
  bind(Step3.UndoClearButton, &TForm1::UndoClearClick);
  connect(Step3.LogPasses, &QCheckBox::toggled, this,
          [this](bool on) { Step3.Chart->SetLogPasses(on); });
  connect(TestAll.LargeCells, &QCheckBox::toggled, this, [this](bool on) {
    TestAll.Confusion->SetLargeCells(on);
    TestAll.TabSheet->Relayout();
  });
  // TrackBar2 has two slots on valueChanged, UpdateNoiseNote here and TrackBar2Change below. They
  // run in the order they were connected.
  connect(Step3.TrackBar2, &QSlider::valueChanged, this, [this] { UpdateNoiseNote(); });
  // WatchProgress hears each pass after the chart already holds it.
  Reporter->PassEnded = [this](const TOCREpochReport& report) { WatchProgress(report); };
  // Keys for a class: Esc stops training, Ctrl+1 to Ctrl+4 show the four
  // steps, Ctrl + and Ctrl - zoom.
  // Esc is a shortcut only while training runs; otherwise it reaches
  // Step 4's track bar as any key does.
  StopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  StopKey->setContext(Qt::WindowShortcut);
  // Off until UpdateStopButton turns it on as training starts.
  StopKey->setEnabled(false);
  connect(StopKey, &QShortcut::activated, this, [this] { StopTrainingClick(); });
  // Only the first four tabs get Ctrl+digit keys. Key_1 + i relies on the digit keys having
  // consecutive key codes.
  QWidget* const steps[] = {Step1.TabSheet1, Step2.TabSheet2, Step3.TabSheet3, Step4.TabSheet4};
  for (int i = 0; i < 4; ++i) {
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + i)), this);
    connect(key, &QShortcut::activated, this,
            [this, page = steps[i]] { PageControl1->setCurrentWidget(page); });
  }
  // Ctrl = as well, for keyboards where + needs Shift. One shortcut per
  // key: two on the same key would cancel each other.
  const auto shortcuts = [this](std::initializer_list<QKeySequence> keys, void (TForm1::*zoom)()) {
    // The platform's standard ZoomIn sequence may already equal one of the others, and a platform
    // without a standard key gives an empty sequence; both cases are left out.
    QList<QKeySequence> distinct;
    for (const QKeySequence& key : keys) {
      if (!key.isEmpty() && !distinct.contains(key)) distinct << key;
    }
    for (const QKeySequence& key : distinct) {
      connect(new QShortcut(key, this), &QShortcut::activated, this, [this, zoom] { (this->*zoom)(); });
    }
  };
  shortcuts({QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Plus),
             QKeySequence(Qt::CTRL | Qt::Key_Equal)},
            &TForm1::ZoomIn);
  shortcuts({QKeySequence(QKeySequence::ZoomOut), QKeySequence(Qt::CTRL | Qt::Key_Minus)},
            &TForm1::ZoomOut);
  // Ctrl+0 returns to the unzoomed size.
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this), &QShortcut::activated, this,
          [this] { SetZoom(1.0); });
  bind(TestAll.TestButton, &TForm1::TestAllCharactersClick);
  bind(Weights.RefreshButton, &TForm1::RefreshWeights);
  bind(NetworkPage.StepButton, &TForm1::StepOnePatternClick);
  StepShortcut = new QShortcut(QKeySequence(Qt::Key_N), this);
  // Only while the Network page shows: elsewhere N is a character to test.
  StepShortcut->setEnabled(false);
  connect(StepShortcut, &QShortcut::activated, this,
          [this] { Guarded([this] { StepOnePatternClick(); }); });
  // The current network reads the pad again after each change to the drawing.
  Step4.Drawing->Pad->Changed = [this] { Guarded([this] { DrawingChanged(); }); };
  // Slow motion is there to be watched: the step view comes up with it.
  connect(NetworkPage.SlowMotion, &QDoubleSpinBox::valueChanged, this, [this](double rate) {
    // Index 1 of Show is the step view, the same page that StepOnePatternClick brings up.
    if (rate > 0) NetworkPage.Show->setCurrentIndex(1);
  });
  NetworkPage.View->MiddleNodeClicked = [this](int node) {
    Guarded([this, node] { SelectMiddleNode(node); });
  };
  connect(Step3.TrackBar2, &QSlider::valueChanged, this,
          [this] { Guarded([this] { TrackBar2Change(); }); });
  connect(Step4.TrackBar1, &QSlider::valueChanged, this,
          [this] { Guarded([this] { TrackBar1Change(); }); });
  // The filter sees Step 4's key presses before the track bar does; see eventFilter.
  Step4.TrackBar1->installEventFilter(this);
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this] { PageShown(PageControl1->currentWidget()); });
  WeightsRefresh.setInterval(WeightsRefreshInterval);
  // PageShown starts and stops the timer with the Weights page; the check here also skips the
  // refresh while the window is hidden.
  connect(&WeightsRefresh, &QTimer::timeout, this, [this] {
    if (PageControl1->currentWidget() == Weights.TabSheet && isVisible()) RefreshWeights();
  });
}

// --- Handlers ----------------------------------------------------------------

void TForm1::FormCreate() {
  // Lists every glyph character on Step 1, each followed by a space, from code FirstGlyphCode to
  // FirstGlyphCode + GlyphCount - 1.
  QString characters;
  for (int code = FirstGlyphCode; code < FirstGlyphCode + GlyphCount; ++code) {
    characters += CharacterText(static_cast<std::uint8_t>(code)) + QLatin1Char(' ');
  }
  SetLabelText(Step1.Label1, characters);
}

void TForm1::UpdateActions() {
  // Runs whenever the event loop is about to wait, so the two rate labels and the noise label
  // follow their track bars. Rates show as hundredths and the noise as a whole percent.
  SetLabelText(Step2.Label13, FormatRate(Step2.TrackBar3->value()));
  SetLabelText(Step2.Label14, FormatRate(Step2.TrackBar4->value()));
  SetLabelText(Step3.Label10, QStringLiteral("Add noise to patterns (") +
                                  QString::number(Step3.TrackBar2->value()) +
                                  QStringLiteral(" %)"));
}

void TForm1::Button2Click() {
  // Refused while anything holds Busy, because training, stepping and tests read the current
  // pattern set.
  if (RefuseWhileBusy()) return;
  // Released first, so that nothing reaches the old set while the new one
  // is being drawn.
  Patterns.reset();
  // The glyph font as Label2 is built with it (zoom scales only the label).
  Patterns = MakeTrainingPatterns(GlyphFont());
  // While rendering, ShowGlyph shows each glyph on the picture panel and runs events.
  PageControl1->setCurrentWidget(Step2.TabSheet2);
}

// Creates a new three-layer network from Step 2's settings once the seed has passed its check. An
// empty seed leaves the random generator as it is. A seed is refused if it does not parse as an
// unsigned 64-bit number, or if it starts with something other than a digit, such as a sign.
// front() is reached only for a non-empty text, because the test short-circuits.
void TForm1::Button5Click() {
  if (RefuseWhileBusy()) return;
  // A bad seed is refused before anything changes.
  const QString seedText = Step2.Seed->text().trimmed();
  bool seeded = false;
  const qulonglong seed = seedText.toULongLong(&seeded);
  if (!seedText.isEmpty() && (!seeded || !seedText.front().isDigit())) {
    throw Exception("The seed \"" + seedText.toStdString() +
                    "\" is not a whole number from 0 to 18446744073709551615; leave it empty "
                    "for a seed from the clock.");
  }
  Network.reset();
  if (seeded) RandSeed(seed);
  // Rates are track bar positions in hundredths: position 17 gives 0.17. WeightInit index 1
  // chooses scaled starting weights, any other index classic ones.
  const std::int32_t layers[] = {MaxNetworkInputs, Step2.HiddenNodes->value(), MaxNetworkOutputs};
  const bool scaled = Step2.WeightInit->currentIndex() == 1;
  Network = CreateBackpropagationNetwork<TOCRNetwork>(3, Step2.TrackBar3->value() / 100.0,
                                                      Step2.TrackBar4->value() / 100.0, layers,
                                                      scaled ? TWeightInit::Scaled : TWeightInit::Classic);
  // The network reports to the reporter from here on; the window's destructor detaches it again.
  Network->Observer = Reporter.get();
  // NewNetworkShown begins the chart run, so the note below can read the new run's number from
  // Runs().back().
  NewNetworkShown(QStringLiteral("%1 %2, rate %3, momentum %4")
                      .arg(scaled ? QStringLiteral("scaled") : QStringLiteral("classic"),
                           ShapeText(*Network), FormatRate(Step2.TrackBar3->value()),
                           FormatRate(Step2.TrackBar4->value())));
  SetLabelText(Step2.NetworkNote,
               QStringLiteral("The network in use: %1 (run %2 on Step 3), made by \"Create "
                              "network\" with the settings above.")
                   .arg(NetworkLabel)
                   .arg(Step3.Chart->Runs().back().Number));
  SetStatus(QStringLiteral("Network created: %1, %2 links, %3 starting weights.")
                .arg(ShapeText(*Network))
                .arg(Network->LinkCount)
                .arg(scaled ? QStringLiteral("scaled") : QStringLiteral("classic")) +
            NewNetworkNote);
  PageControl1->setCurrentWidget(Step3.TabSheet3);
}

// Names the first missing prerequisite, the network before the patterns, and returns true so the
// caller stops.
bool TForm1::RefuseWithoutNetworkOrPatterns() {
  if (!Network) {
    ShowMessage(QStringLiteral("Please create the network first!"));
    return true;
  }
  if (!Patterns) {
    ShowMessage(QStringLiteral("Please create training patterns on STEP 1"));
    return true;
  }
  return false;
}

// Trains the network on the patterns and reports the outcome. Because training keeps events
// running, a second click can enter this handler again. Only the outermost call, made while
// Training is still 0, starts and finishes the reporter and resets the stall and best-pass
// tracking. A nested call just trains on.
void TForm1::Button6Click() {
  if (RefuseWithoutNetworkOrPatterns()) return;
  Step3.ProgressBar1->setMaximum(GlyphCount);
  SetLabelText(Step3.Label11, QString::fromLatin1(TrainingNotice));
  const bool outermost = Training == 0;
  if (outermost) {
    StopRequested = false;
    Reporter->Start();
    BestRecognized = -1;
    BestPass = 0;
    StallHinted = false;
    StallHint.clear();
    // Slow motion measures each step's weight changes from the one before.
    StepWeights.clear();
    SlowMotionClock.invalidate();
  }
  // Test results shown elsewhere are marked out of date before the weights change.
  MarkResultsStale(QStringLiteral("training has changed the network since"));
  TOCRTrainingResult result;
  {
    // Both counters stay raised for the whole of TrainPasses and fall even if it throws. The
    // UpdateStopButton inside the scope turns Stop and Esc on; the one after it follows the
    // lowered counter.
    TBusyScope busy(Busy);
    TBusyScope training(Training);
    UpdateStopButton();
    // The limit is read once, as training starts.
    result = Network->TrainPasses(Patterns.get(), Step3.PassLimit->value());
  }
  UpdateStopButton();
  if (outermost) {
    Reporter->Finish();
    StopRequested = false;
  }
  // A training ended by closing the window did not complete.
  if (result.Terminated || TerminateRequested) return;
  // The pad's answer is the trained network's.
  if (outermost) Step4.Drawing->Recognize(Network.get(), PadReaderText());
  // Any stall hint that WatchProgress wrote is appended after the training's ending sentence.
  SetStatus(TrainingEndText(result, Patterns ? Patterns->Count() : 0) +
            (StallHint.isEmpty() ? QString() : QLatin1Char(' ') + StallHint));
  // Only a flawless pass is a success.
  if (result.End == TTrainingEnd::Converged) {
    ShowMessage(QStringLiteral("Network training successfully complete!"));
  }
}

void TForm1::Button8Click() {
  if (!Network) {
    ShowMessage(QStringLiteral("Please create the network first!"));
    return;
  }
  SaveDialog1->setDefaultSuffix(QString::fromLatin1(NetworkFileExtension));
  SaveDialog1->setNameFilters(DialogNameFilters(QString::fromLatin1(NetworkFileFilter)));
  const QString name = AskFileName(*SaveDialog1);
  // Network is checked again after the dialog, which ran its own event loop.
  if (name.isEmpty() || !Network) return;
  try {
    Network->SaveToFile(QFile::encodeName(name).toStdString());
  } catch (const std::exception& error) {
    // On failure a cause is chosen from the file system, in this order: the name is a folder, its
    // folder is missing, writing is not allowed, and otherwise a full disk or a file in use.
    const QFileInfo file(name);
    const QFileInfo folder(file.absolutePath());
    QString why;
    if (file.isDir()) {
      why = QStringLiteral("it is a folder");
    } else if (!folder.exists()) {
      why = QStringLiteral("the folder %1 does not exist").arg(folder.filePath());
    } else if (!folder.isWritable() || (file.exists() && !file.isWritable())) {
      why = QStringLiteral("this user may not write there");
    } else {
      why = QStringLiteral("the disk may be full or the file in use");
    }
    throw Exception(QStringLiteral("Cannot save the network to %1: %2 (%3). The network is "
                                   "unchanged.")
                        .arg(name, Text(error.what()), why)
                        .toStdString());
  }
  SetStatus(QStringLiteral("Network saved to %1 (%2, %3 links).")
                .arg(name, ShapeText(*Network))
                .arg(Network->LinkCount));
}

// Loads a network from a file and puts it in place only once it has loaded and has the right
// shape; every failure throws before Network changes. Busy is checked again after the dialog,
// because the dialog ran events.
void TForm1::Button7Click() {
  if (RefuseWhileBusy()) return;
  OpenDialog1->setDefaultSuffix(QString::fromLatin1(NetworkFileExtension));
  OpenDialog1->setNameFilters(DialogNameFilters(QString::fromLatin1(NetworkFileFilter)));
  const QString name = AskFileName(*OpenDialog1);
  if (name.isEmpty() || RefuseWhileBusy()) return;
  // The current network stays until the new one has loaded and fits.
  std::unique_ptr<TOCRNetwork> loaded;
  try {
    // encodeName gives the name in the file system's own byte encoding.
    loaded = TOCRNetwork::CreateFromFile(QFile::encodeName(name).toStdString());
  } catch (const std::exception& error) {
    throw Exception(LoadFailureText(name, error).toStdString());
  }
  const QString refusal = ShapeRefusalText(name, *loaded);
  if (!refusal.isEmpty()) throw Exception(refusal.toStdString());
  // The observer is set before the move, so the loaded network reports from its first training.
  loaded->Observer = Reporter.get();
  Network = std::move(loaded);
  NewNetworkShown(LoadedNetworkLabel(QFileInfo(name).fileName(), *Network));
  SetLabelText(Step2.NetworkNote,
               QStringLiteral("The network in use: %1 (run %2 on Step 3). The settings above are "
                              "not its own; they apply to the next \"Create network\".")
                   .arg(NetworkLabel)
                   .arg(Step3.Chart->Runs().back().Number));
  SetStatus(QStringLiteral("Loaded %1: %2, %3 links.")
                .arg(QFileInfo(name).fileName(), ShapeText(*Network))
                .arg(Network->LinkCount) +
            NewNetworkNote);
  // When ImplausibleWeightsText has something to say, it replaces the status text and is also
  // shown in a box; the network is kept either way.
  const QString implausible = ImplausibleWeightsText(name);
  if (!implausible.isEmpty()) {
    SetStatus(implausible);
    ShowMessage(implausible);
  }
  // If the Weights page is showing, it is redrawn for the new network at once instead of at its
  // next timer tick.
  if (PageControl1->currentWidget() == Weights.TabSheet) RefreshWeights();
}

void TForm1::TrackBar2Change() {
  SetLabelText(Step3.Label10, QStringLiteral("Nose Level in patterns ( ") +
                                  QString::number(Step3.TrackBar2->value()) + QStringLiteral("%)"));
}

void TForm1::TrackBar1Change() {
  SetLabelText(Step4.Label7, QStringLiteral("Nose Level ( ") +
                                 QString::number(Step4.TrackBar1->value()) + QStringLiteral("%)"));
}

// Renders the typed character at Step 4's noise and feeds it to the network. It then shows the
// winning character, the three strongest outputs, the input grid and the node activity. The key's
// 8-bit value is the glyph code.
void TForm1::TrackBar1KeyPress(char key) {
  if (!Network) {
    ShowMessage(QStringLiteral("Please go to STEP 2 and create the network."));
    return;
  }
  TBusyScope busy(Busy);
  const auto code = static_cast<std::uint8_t>(key);
  SetLabelText(Step4.Label5, CharacterText(code));
  TNeuroValueArray values;
  RenderGlyph(code, GlyphFont(), GlyphGridSize,
              static_cast<std::uint8_t>(Step4.TrackBar1->value()), values);
  // Only as many inputs as both the network and the rendering have are set.
  const std::int32_t inputs = std::min<std::int32_t>(Network->InputCount(),
                                                     static_cast<std::int32_t>(values.size()));
  for (std::int32_t i = 0; i < inputs; ++i) Network->InputNode(i)->SetValue(values[i]);
  Network->Compute();
  // AnswerCharacter turns the index of the strongest output into its character.
  const char answer = TOCRNetwork::AnswerCharacter(Network->WinningOutputIndex());
  SetLabelText(Step4.Label2, CharacterText(static_cast<std::uint8_t>(answer)));
  Step4.Grid->SetValues(values, GlyphGridSize);
  Step4.TopOutputs->SetRanks(Network->RankOutputs(3));
  ShowActivity(code, values);
  // The chart's current run counts the passes of every training of this network.
  const std::size_t passes = Step3.Chart->Passes().size();
  // The run's full settings are in the chart's legend.
  ShowStep4State(QStringLiteral("The answer of run %1 (%2) after %3 to \u201c%4\u201d at "
                                "%5\u00a0% test noise.")
                     .arg(Step3.Chart->Runs().empty() ? 0 : Step3.Chart->Runs().back().Number)
                     .arg(ShapeText(*Network), Passes(static_cast<std::int64_t>(passes)),
                          CharacterText(code))
                     .arg(Step4.TrackBar1->value()));
}

void TForm1::StopTrainingClick() {
  // A request outside training is ignored. Button6Click also clears the flag when an outermost
  // training starts and ends.
  if (Training == 0) return;
  StopRequested = true;
}

void TForm1::TestAllCharactersClick() {
  if (!Network) {
    ShowMessage(QStringLiteral("Please go to STEP 2 and create the network."));
    return;
  }
  TBusyScope busy(Busy);
  const auto noise = static_cast<std::uint8_t>(Step4.TrackBar1->value());
  // Whether the test returns or throws, the wait cursor is restored: the catch restores it and
  // rethrows.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Index 1 of Set tests on the held-out font; any other index uses the training font.
  const bool heldOut = TestAll.Set->currentIndex() == 1;
  TRecognitionResult result;
  try {
    result = TestAllCharacters(*Network, heldOut ? HeldOutFont() : GlyphFont(), noise,
                               TTestAllPage::Renderings);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  TestAll.Grid->SetResult(result);
  TestAll.Confusion->SetResult(result);
  TestAll.Detail->setText(QStringLiteral("Click a cell of the matrix for its count."));
  // The percentage has one decimal, and is 0 when nothing was rendered: 57 of 58 renderings shows
  // 98.3.
  const int total = result.Total();
  // Non-breaking spaces keep "5 %" on one line.
  TestAll.Summary->setText(
      QStringLiteral("Recognised %1 of %2 renderings (%3\u00a0%) at %4\u00a0% noise, by run %5 "
                     "after %6.")
          .arg(result.Recognized())
          .arg(total)
          .arg(total > 0 ? 100.0 * result.Recognized() / total : 0.0, 0, 'f', 1)
          .arg(noise)
          .arg(Step3.Chart->Runs().empty() ? 0 : Step3.Chart->Runs().back().Number)
          .arg(Passes(static_cast<std::int64_t>(Step3.Chart->Passes().size()))) +
      // Short, so that an out-of-date summary still fits its two lines.
      (heldOut ? QStringLiteral(" Held-out set: %1.").arg(HeldOutName()) : QString()));
  TestAll.Summary->setToolTip(NetworkLabel);
}

// Trains one pattern by hand, stepping through the set in order. NextStepPattern wraps with the
// modulo, so after the last of 58 patterns, index 0 comes next.
void TForm1::StepOnePatternClick() {
  if (RefuseWithoutNetworkOrPatterns()) return;
  // Refused during training or another long operation, and for an empty set, where the modulo
  // would divide by zero.
  if (RefuseWhileBusy() || Patterns->Count() == 0) return;
  TBusyScope busy(Busy);
  const std::int32_t index = NextStepPattern % Patterns->Count();
  TBackpropStep step =
      StepOnePattern(*Network, *Patterns->Pattern(index), index, Step3.TrackBar2->value());
  NextStepPattern = index + 1;
  ++SingleSteps;
  MarkResultsStale(QStringLiteral("a single step has changed the network since"));
  NetworkPage.Step->SetPatternCount(Patterns->Count());
  NetworkPage.Step->SetStep(std::move(step));
  NetworkPage.Step->SetOwner(StepOwnerText(false));
  NetworkPage.Show->setCurrentIndex(1);
  // The pad's answer follows the changed weights.
  Step4.Drawing->Recognize(Network.get(), PadReaderText());
}

// During a pass, the step belongs to the pass after the chart's last, because the chart hears of a
// pass only when it ends. Otherwise the text names the passes and the single steps since the
// network was made or loaded; NewNetworkShown resets SingleSteps.
QString TForm1::StepOwnerText(bool inPass) const {
  const auto passes = static_cast<std::int64_t>(Step3.Chart->Passes().size());
  QString text = QStringLiteral("Network: run %1 (%2), ")
                     .arg(Step3.Chart->Runs().empty() ? 0 : Step3.Chart->Runs().back().Number)
                     .arg(ShapeText(*Network));
  if (inPass) return text + QStringLiteral("in pass %1 of its training.").arg(passes + 1);
  text += QStringLiteral("after ") + Passes(passes);
  if (SingleSteps > 1) text += QStringLiteral(" and %1 single steps").arg(SingleSteps);
  if (SingleSteps == 1) text += QStringLiteral(" and this single step");
  return text + QLatin1Char('.');
}

void TForm1::DrawingChanged() { Step4.Drawing->Recognize(Network.get(), PadReaderText()); }

// Empty without a network. The run number is 0 when the chart has no run.
QString TForm1::PadReaderText() const {
  if (!Network) return QString();
  const auto passes = static_cast<std::int64_t>(Step3.Chart->Passes().size());
  return QStringLiteral("Read by run %1 (%2) after %3%4.")
      .arg(Step3.Chart->Runs().empty() ? 0 : Step3.Chart->Runs().back().Number)
      .arg(ShapeText(*Network), Passes(passes),
           Training > 0 ? QStringLiteral(", while it trains") : QString());
}

// The slow-motion time per pattern in ms, chosen so that one pass takes 1 / passesPerSecond
// seconds. At 0.5 passes per second over 58 patterns it is round(1000 / 29) = 34 ms. The negated
// test also turns away NaN; 0 means no wait.
int TForm1::SlowMotionPatternTime(double passesPerSecond, std::int32_t patterns) {
  if (!(passesPerSecond > 0) || patterns <= 0) return 0;
  return static_cast<int>(std::lround(1000.0 / (passesPerSecond * patterns)));
}

// Built the first time it is asked for, then kept for the life of the window.
const TNeuroPatterns& TForm1::HeldOutPatterns() {
  if (!HeldOut) HeldOut = MakeHeldOutPatterns();
  return *HeldOut;
}

void TForm1::TrainingPatternLearned(std::int32_t index) {
  const double rate = NetworkPage.SlowMotion->value();
  // With slow motion off, no network or patterns, or an index out of range, StepWeights is only
  // cleared, so the next slow step starts a fresh comparison.
  if (!(rate > 0) || !Network || !Patterns || index < 0 || index >= Patterns->Count()) {
    StepWeights.clear();
    return;
  }
  // The node objects hold this step; reading the weights commits the links.
  TBackpropStep step = ReadStep(*Network, *Patterns->Pattern(index), index,
                                Step3.TrackBar2->value(), StepWeights);
  // Read after ReadStep, so the next step measures its changes against the weights this step left.
  StepWeights = AllLayerWeights(*Network);
  NetworkPage.Step->SetPatternCount(Patterns->Count());
  NetworkPage.Step->SetStep(std::move(step));
  NetworkPage.Step->SetOwner(StepOwnerText(true));
  // The wait subtracts the time spent since the last pattern. With a 34 ms budget and 10 ms
  // already spent, it waits 24 ms; if more than 34 ms passed, it waits 0.
  const int budget = SlowMotionPatternTime(rate, Patterns->Count());
  const qint64 spent = SlowMotionClock.isValid() ? SlowMotionClock.elapsed() : 0;
  // Asked for every pattern, 0 when the pattern took its share already.
  Wait(static_cast<int>(std::max<qint64>(0, budget - spent)));
  // Restarted after the wait, so the next pattern's time is counted from here.
  SlowMotionClock.restart();
}

// Writes the picture and a CSV table that share one base name: choosing "runs" or "runs.PNG"
// writes runs.png and runs.csv, because the .png ending is cut off without regard to case.
void TForm1::SaveChartClick() {
  ChartDialog->setDefaultSuffix(QStringLiteral("png"));
  ChartDialog->setNameFilters({QStringLiteral("PNG picture, with a CSV table beside it (*.png)")});
  QString base = AskFileName(*ChartDialog);
  if (base.isEmpty()) return;
  if (base.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) base.chop(4);
  const QString picture = base + QStringLiteral(".png");
  const QString table = base + QStringLiteral(".csv");
  // Written whole or not at all: a failed write leaves any old file as it was.
  QSaveFile pictureFile(picture);
  // The chart is drawn at SavedChartSize whatever the widget's size is. If the picture fails, the
  // table is never attempted.
  if (!pictureFile.open(QIODevice::WriteOnly) ||
      !Step3.Chart->Picture(SavedChartSize).save(&pictureFile, "PNG") || !pictureFile.commit()) {
    throw Exception("Cannot write the chart picture " + picture.toStdString() + ": " +
                    pictureFile.errorString().toStdString());
  }
  QSaveFile tableFile(table);
  const QByteArray csv = Step3.Chart->CsvText().toUtf8();
  // A short write counts as a failure and commit is then not reached, so any older table stays as
  // it was.
  if (!tableFile.open(QIODevice::WriteOnly) || tableFile.write(csv) != csv.size() ||
      !tableFile.commit()) {
    throw Exception("Cannot write the chart table " + table.toStdString() + ": " +
                    tableFile.errorString().toStdString());
  }
  SetStatus(QStringLiteral("Chart saved: %1 and %2.").arg(picture, table));
}

void TForm1::ClearEarlierRunsClick() {
  // With fewer than two runs there is no earlier run to clear.
  if (Step3.Chart->Runs().size() < 2) return;
  Step3.Chart->ClearEarlierRuns();
  // The undo button follows the chart's own state; NewNetworkShown turns it off again.
  Step3.UndoClearButton->setEnabled(Step3.Chart->CanUndoClear());
  SetStatus(QStringLiteral("Earlier runs cleared; \"Undo clear\" brings them back."));
}

void TForm1::UndoClearClick() {
  Step3.Chart->UndoClear();
  Step3.UndoClearButton->setEnabled(Step3.Chart->CanUndoClear());
}

// Collects the values the network has just computed: the inputs set, the first middle layer (empty
// with fewer than three layers) and every output. A selected middle node is selected again so that
// its weights are reread from the network.
void TForm1::ShowActivity(std::uint8_t code, const TNeuroValueArray& values) {
  const std::int32_t inputs =
      std::min<std::int32_t>(Network->InputCount(), static_cast<std::int32_t>(values.size()));
  std::vector<double> shownInputs(values.begin(), values.begin() + inputs);
  std::vector<double> middle;
  if (Network->LayerCount >= 3) {
    for (std::int32_t i = 0; i < Network->LayerSize(1); ++i) {
      middle.push_back(Network->Nodes[Network->FirstMiddleIndex + i]->GetValue());
    }
  }
  std::vector<double> outputs;
  for (std::int32_t k = 0; k < Network->OutputCount(); ++k) {
    outputs.push_back(Network->OutputNode(k)->GetValue());
  }
  NetworkPage.View->SetActivity(static_cast<char>(code), std::move(shownInputs), std::move(middle),
                                std::move(outputs));
  const int selected = NetworkPage.View->SelectedNode();
  if (selected >= 0) {
    SelectMiddleNode(selected);
  } else {
    NetworkPage.Detail->setText(NetworkPage.View->SelectionText());
  }
}

void TForm1::SelectMiddleNode(int node) {
  if (!Network || Network->LayerCount < 3 || node < 0 || node >= Network->LayerSize(1)) return;
  // Through the network, so that training under way commits its results.
  const std::vector<double> into = Network->LayerWeights(1);
  const auto fanIn = static_cast<std::size_t>(Network->LayerSize(0));
  std::vector<double> inputWeights;
  if (into.size() >= (static_cast<std::size_t>(node) + 1) * fanIn) {
    inputWeights.assign(into.begin() + static_cast<std::ptrdiff_t>(node * fanIn),
                        into.begin() + static_cast<std::ptrdiff_t>((node + 1) * fanIn));
  }
  std::vector<double> outputWeights;
  // Outgoing weights are read only with three layers, where layer 2 is the output layer. The index
  // k * middle + node picks the weight from this node to output k: with 79 middle nodes, node 2 to
  // output 1 is entry 81.
  if (Network->LayerCount == 3) {
    // One row per output, each the weights from every middle node in order.
    const std::vector<double> out = Network->LayerWeights(2);
    const auto middle = static_cast<std::size_t>(Network->LayerSize(1));
    for (std::size_t k = 0; k < static_cast<std::size_t>(Network->OutputCount()); ++k) {
      const std::size_t at = k * middle + static_cast<std::size_t>(node);
      if (at < out.size()) outputWeights.push_back(out[at]);
    }
  }
  NetworkPage.View->SetSelection(node, std::move(inputWeights), std::move(outputWeights));
  NetworkPage.Detail->setText(NetworkPage.View->SelectionText());
}

void TForm1::RefreshWeights() {
  Weights.View->ReadWeights(Network.get());
  if (Weights.View->Pictures().empty()) {
    Weights.Legend->setText(QStringLiteral("No network, or one without a middle layer."));
    return;
  }
  // The legend is rebuilt from what ReadWeights found. The clipped sentence is added only when
  // some weight lies beyond the scale.
  QString legend =
      QStringLiteral("%1 middle nodes, each its input weights on the 10 x 10 grid: red where it "
                     "wants ink, blue where it wants paper. Colours reach full at \u00b1%2 (99 % "
                     "of the weights are within it).")
          .arg(Weights.View->Pictures().size())
          .arg(Weights.View->Scale(), 0, 'g', 3);
  if (Weights.View->Clipped() > 0) {
    legend += QStringLiteral(" %1 beyond it are clipped (the largest is \u00b1%2).")
                  .arg(Weights.View->Clipped())
                  .arg(Weights.View->Largest(), 0, 'g', 3);
  }
  Weights.Legend->setText(legend);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The flag is set first, so a training running inside a handler sees it and ends. quit then ends
  // the application's event loop once control returns to it.
  TerminateRequested = true;
  QCoreApplication::quit();
  event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on Step 4's track bar are tested, using the first character of the key's
  // text.
  if (watched == Step4.TrackBar1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Tab and Backtab move the focus, as everywhere else.
    const bool focusKey = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (!text.isEmpty() && !focusKey) {
      // The 8-bit code of the character; one without one arrives as '?'.
      const char key = QString(text.front()).toLatin1().front();
      Guarded([this, key] { TrackBar1KeyPress(key); });
    }
  }
  // The key is not consumed: the track bar handles it as usual.
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show centres the window: Centered keeps later shows from moving it.
  if (Centered) return;
  Centered = true;
  OpenAtProjectorSize();
  // The frame is known only once the window is on the screen.
  CenterOnScreen();
  // The second centring runs from the event loop, once the window system has given the frame its
  // final size.
  QTimer::singleShot(0, this, [this] { CenterOnScreen(); });
  // Called here because currentChanged does not fire for the page that is current from the start.
  PageShown(PageControl1->currentWidget());
}

void TForm1::CenterOnScreen() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = frameGeometry();
  // The whole frame, title bar included, is centred in the screen's available area.
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void TForm1::PageShown(QWidget* page) {
  // N steps a pattern only on the Network page, and the weights timer runs only while its page
  // shows.
  StepShortcut->setEnabled(page == NetworkPage.TabSheet);
  // Typed keys reach Step 4 at once, without a click on the track bar.
  if (page == Step4.TabSheet4) Step4.TrackBar1->setFocus(Qt::OtherFocusReason);
  if (page == Weights.TabSheet) {
    RefreshWeights();
    WeightsRefresh.start();
  } else {
    WeightsRefresh.stop();
  }
}

// --- Rendering with the window -----------------------------------------------

void TForm1::RenderGlyph(std::uint8_t code, const QFont& font, std::uint8_t size,
                         std::uint8_t noisePercent, TNeuroValueArray& values) {
  // Busy is held because ShowGlyph runs events after each bitmap, and a handler reached then must
  // not replace the patterns or the network.
  TBusyScope busy(Busy);
  lumivex::RenderGlyph(code, font, size, noisePercent, values,
                       [this](const QImage& bitmap) { ShowGlyph(bitmap); });
}

std::unique_ptr<TNeuroPatterns> TForm1::MakeTrainingPatterns(const QFont& font) {
  TBusyScope busy(Busy);
  return lumivex::MakeTrainingPatterns(font, [this](const QImage& bitmap) { ShowGlyph(bitmap); });
}

void TForm1::ShowGlyph(const QImage& bitmap) {
  Image1->SetImage(bitmap);
  // repaint paints at once and processEvents lets the rest of the window catch up, so each glyph
  // shows while rendering goes on.
  Image1->repaint();
  ProcessMessages();
}

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

// --- Helpers -------------------------------------------------------------------

void TForm1::Guarded(const std::function<void()>& handler) {
  // Only std::exception and the types derived from it are caught. The message becomes an error
  // box, and the rest of the handler's work is skipped.
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(Text(error.what()));
  }
}

bool TForm1::RefuseWhileBusy() {
  // Returns false when idle. Busy counts every long operation and Training only training, so the
  // message can say which one to wait for.
  if (Busy == 0) return false;
  if (Training > 0) {
    ShowMessage(QStringLiteral(
        "Training is running and uses the network and the training patterns. Press \"Stop "
        "training\" on Step 3 (or wait until training ends), then try again."));
  } else {
    ShowMessage(QStringLiteral(
        "Please wait: the training patterns or the network are in use until the current "
        "operation has finished."));
  }
  return true;
}

void TForm1::SetStatus(const QString& text) { statusBar()->showMessage(text); }

// Puts every view into the state of a freshly made or loaded network. The reporter and chart start
// a new run, test results and the Step 4 and Network page views are emptied, stepping restarts at
// pattern 0, and the drawing pad is read again. Network must already be the new one, because
// PadReaderText and Recognize read it.
void TForm1::NewNetworkShown(const QString& start) {
  NetworkLabel = start;
  Reporter->Reset();
  Step3.Chart->BeginRun(start);
  // A clear can no longer be undone once a new run begins.
  Step3.UndoClearButton->setEnabled(false);
  // What was shown belongs to the network that is gone.
  TestAll.Grid->SetResult({});
  TestAll.Confusion->SetResult({});
  TestAll.Detail->clear();
  TestAll.Summary->setText(
      QStringLiteral("Not yet tested: run %1 (%2). Each character is rendered %3 times at the "
                     "noise level of Step 4.")
          .arg(Step3.Chart->Runs().back().Number)
          .arg(start)
          .arg(TTestAllPage::Renderings));
  ShowStep4State(QStringLiteral("The labels above still show the previous network's answer; "
                                "type a key to test run %1.")
                     .arg(Step3.Chart->Runs().back().Number));
  Step4.Grid->Clear();
  Step4.TopOutputs->SetRanks({});
  NetworkPage.View->Clear();
  NetworkPage.Detail->setText(NetworkPage.View->SelectionText());
  NetworkPage.Step->Clear();
  NextStepPattern = 0;
  SingleSteps = 0;
  StepWeights.clear();
  // The drawing stays and is read by the new network.
  Step4.Drawing->Recognize(Network.get(), PadReaderText());
}

QString TForm1::StatusText() const { return statusBar()->currentMessage(); }

void TForm1::UpdateStopButton() {
  // The Stop button and the Esc key follow the training counter together.
  Step3.StopButton->setEnabled(Training > 0);
  StopKey->setEnabled(Training > 0);
}

QString TForm1::AskFileName(QFileDialog& dialog) {
  const QString name = ExecFileDialog(dialog);
  // A completer popup left open by a typed path would stay painted and take
  // the next click.
  for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
    if (completer->popup() != nullptr) completer->popup()->hide();
  }
  return name;
}

}  // namespace lumivex
