#include "ftmOCR.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "GlyphPatterns.h"
#include "PlatformErrors.h"
#include "PlatformFormat.h"

namespace lumivex {

namespace {

// The window's outer size is 657 x 256; less a 4-pixel frame on each side
// and a 26-pixel caption, that leaves this client area.
constexpr int ClientWidth = 649;
constexpr int ClientHeight = 222;
constexpr int PicturePanelWidth = 185;
constexpr int HeaderHeight = 30;
// The colour of an inactive window caption, behind the page headers.
const QColor InactiveCaptionColour(122, 150, 223);

// The network "Create network" builds.
constexpr std::int32_t NetworkLayers[] = {100, 79, 58};
constexpr std::int32_t MaxNetworkInputs = 100;
constexpr std::int32_t MaxNetworkOutputs = GlyphCount;

const char* const TrainingNotice =
    "While the network is training you can proceed to the STEP 4 and observe a recognition "
    "quality is improving with progress of training.";

// A tab page that keeps some children stretched along its top (one under
// the other) or its bottom, as aligned panels and labels are.
class TTabSheet : public QWidget {
 public:
  void AlignTop(QWidget* child) { Top.push_back(child); }
  void AlignBottom(QWidget* child) { Bottom.push_back(child); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    int top = 0;
    for (QWidget* child : Top) {
      child->setGeometry(0, top, width(), child->height());
      top += child->height();
    }
    int bottom = height();
    for (QWidget* child : Bottom) {
      bottom -= child->height();
      child->setGeometry(0, bottom, width(), child->height());
    }
  }

 private:
  std::vector<QWidget*> Top;
  std::vector<QWidget*> Bottom;
};

// Counts a long operation for as long as it runs.
class TBusyScope {
 public:
  explicit TBusyScope(int& busy) : Busy(busy) { ++Busy; }
  ~TBusyScope() { --Busy; }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  int& Busy;
};

const char* const AutoSizeProperty = "lumivexAutoSize";

QLabel* NewLabel(QWidget* page, int left, int top, const QString& text) {
  auto* label = new QLabel(text, page);
  label->setTextFormat(Qt::PlainText);
  label->setProperty(AutoSizeProperty, true);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLabel* NewHeader(TTabSheet* page, const QString& text) {
  auto* header = new QLabel(text, page);
  header->setTextFormat(Qt::PlainText);
  header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setAutoFillBackground(true);
  QPalette palette = header->palette();
  palette.setColor(QPalette::Window, InactiveCaptionColour);
  palette.setColor(QPalette::WindowText, Qt::white);
  header->setPalette(palette);
  header->setFont(WindowFont(13, true));
  header->resize(header->width(), HeaderHeight);
  page->AlignTop(header);
  return header;
}

QPushButton* NewButton(QWidget* page, int left, int top, int width, int height,
                       const QString& text) {
  auto* button = new QPushButton(text, page);
  button->setGeometry(left, top, width, height);
  return button;
}

QSlider* NewTrackBar(QWidget* page, int left, int top, int width, int height, int position,
                     QSlider::TickPosition ticks, int tickInterval) {
  auto* slider = new QSlider(Qt::Horizontal, page);
  slider->setGeometry(left, top, width, height);
  slider->setRange(0, 100);
  slider->setPageStep(2);
  slider->setTickPosition(ticks);
  slider->setTickInterval(tickInterval);
  slider->setValue(position);
  return slider;
}

QString Text(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

QString FormatRate(int position) { return Text(FormatGeneral(position / 100.0)); }

// A character code as the one-character text a label shows.
QString CharacterText(std::uint8_t code) { return QString(QChar(static_cast<char16_t>(code))); }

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

void ShowNoticeBox(const std::string& text) {
  QApplication::beep();
  QString shown = Text(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), shown, QMessageBox::Ok);
  box.exec();
}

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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };

  BuildControls();
  FormCreate();

  // The per-idle update: whenever the event loop is about to wait.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [this] { UpdateActions(); });
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  setWindowTitle(QStringLiteral("Orvane Lumivex -= OCR Demo=-"));
  setFont(WindowFont(11));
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
  Image1 = new QLabel(Panel5);
  Image1->setScaledContents(true);
  Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  pictureLayout->addWidget(Image1);

  BuildStep1();
  BuildStep2();
  BuildStep3();
  BuildStep4();

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);

  PageControl1->setCurrentWidget(TabSheet1);
  resize(ClientWidth, ClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  const auto bind = [this](QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  bind(Button2, &TForm1::Button2Click);
  bind(Button5, &TForm1::Button5Click);
  bind(Button6, &TForm1::Button6Click);
  bind(Button8, &TForm1::Button8Click);
  bind(Button7, &TForm1::Button7Click);
  connect(TrackBar2, &QSlider::valueChanged, this, [this] { Guarded([this] { TrackBar2Change(); }); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { Guarded([this] { TrackBar1Change(); }); });
  TrackBar1->installEventFilter(this);
}

// Step 1: generate the training patterns.
void TForm1::BuildStep1() {
  auto* sheet1 = new TTabSheet;
  TabSheet1 = sheet1;
  PageControl1->addTab(sheet1, QStringLiteral("Step 1"));
  Panel1 = NewHeader(sheet1, QStringLiteral("   Step1:   Generate neural network training patterns"));
  Label1 = NewLabel(sheet1, 8, 48, QStringLiteral("Label1"));
  Label1->setProperty(AutoSizeProperty, false);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont serif19 = GlyphFont();
  serif19.setPixelSize(19);
  Label1->setFont(serif19);
  Label1->setGeometry(8, 48, 441, 73);
  Button2 = NewButton(sheet1, 128, 144, 161, 25, QStringLiteral("Generate training patterns"));
}

// Step 2: create the network.
void TForm1::BuildStep2() {
  auto* sheet2 = new TTabSheet;
  TabSheet2 = sheet2;
  PageControl1->addTab(sheet2, QStringLiteral("Step 2"));
  Panel2 = NewHeader(sheet2, QStringLiteral("   Step2:  Create Backpropagation Neural Network"));
  Label12 = NewLabel(sheet2, 24, 56, QStringLiteral("Learning Rate:\n\n\nMomentum:"));
  TrackBar3 = NewTrackBar(sheet2, 112, 46, 209, 31, 17, QSlider::TicksBelow, 4);
  TrackBar4 = NewTrackBar(sheet2, 112, 88, 209, 37, 60, QSlider::TicksBelow, 4);
  Label13 = NewLabel(sheet2, 328, 51, QString());
  Label14 = NewLabel(sheet2, 328, 91, QString());
  Button5 = NewButton(sheet2, 112, 136, 185, 25, QStringLiteral("Create network"));
}

// Step 3: train, save and load.
void TForm1::BuildStep3() {
  auto* sheet3 = new TTabSheet;
  TabSheet3 = sheet3;
  PageControl1->addTab(sheet3, QStringLiteral("Step 3"));
  Panel3 = NewHeader(sheet3, QStringLiteral("   Step3:  Train the network"));
  Button6 = NewButton(sheet3, 8, 48, 153, 25, QStringLiteral("Train the network"));
  Button8 = NewButton(sheet3, 8, 80, 153, 25, QStringLiteral("Save trained network"));
  Button7 = NewButton(sheet3, 8, 112, 153, 25, QStringLiteral("Load trained network"));
  Label10 = NewLabel(sheet3, 235, 42, QStringLiteral("Add Noise to Patterns (%)"));
  TrackBar2 = NewTrackBar(sheet3, 229, 56, 150, 41, 20, QSlider::TicksBothSides, 5);
  Label11 = NewLabel(sheet3, 232, 96, QString());
  Label11->setProperty(AutoSizeProperty, false);
  Label11->setWordWrap(true);
  Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label11->setGeometry(232, 96, 201, 57);
  Label9 = NewLabel(sheet3, 16, 152, QString());
  ProgressBar1 = new QProgressBar(sheet3);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->resize(ProgressBar1->width(), 17);
  sheet3->AlignBottom(ProgressBar1);
}

// Step 4: test.
void TForm1::BuildStep4() {
  const QFont glyphFont = GlyphFont();
  const QFont bold16 = WindowFont(16, true);
  auto* sheet4 = new TTabSheet;
  TabSheet4 = sheet4;
  PageControl1->addTab(sheet4, QStringLiteral("Step 4"));
  Panel4 = NewHeader(sheet4, QStringLiteral("   Step4:  Testing"));
  Label15 = new QLabel(sheet4);
  Label15->setTextFormat(Qt::PlainText);
  Label15->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label15->setFont(bold16);
  Label15->resize(Label15->width(), QFontMetrics(bold16).height());
  sheet4->AlignTop(Label15);
  Label6 = NewLabel(sheet4, 128, 56, QStringLiteral("You entered"));
  Label6->setFont(bold16);
  Label5 = NewLabel(sheet4, 160, 75, QStringLiteral("A"));
  Label5->setFont(glyphFont);
  Label5->setAutoFillBackground(true);
  QPalette white = Label5->palette();
  white.setColor(QPalette::Window, Qt::white);
  Label5->setPalette(white);
  Label4 = NewLabel(sheet4, 222, 77, QStringLiteral("--->"));
  Label4->setFont(glyphFont);
  Label3 = NewLabel(sheet4, 267, 56, QStringLiteral("Recognized."));
  Label3->setFont(bold16);
  Label2 = NewLabel(sheet4, 304, 76, QStringLiteral("A"));
  Label2->setFont(glyphFont);
  Label7 = NewLabel(sheet4, 83, 122, QStringLiteral("Noise Level (%)"));
  TrackBar1 = NewTrackBar(sheet4, 168, 112, 150, 33, 0, QSlider::TicksBothSides, 5);
  Label8 = NewLabel(sheet4, 181, 161, QStringLiteral("Please hit the  key"));
  Label8->setFont(bold16);
  for (QLabel* label : {Label6, Label5, Label4, Label3, Label2, Label8}) label->adjustSize();
}

// --- Handlers ----------------------------------------------------------------

void TForm1::FormCreate() {
  QString characters;
  for (int code = FirstGlyphCode; code < FirstGlyphCode + GlyphCount; ++code) {
    characters += CharacterText(static_cast<std::uint8_t>(code)) + QLatin1Char(' ');
  }
  SetText(Label1, characters);
}

void TForm1::UpdateActions() {
  SetText(Label13, FormatRate(TrackBar3->value()));
  SetText(Label14, FormatRate(TrackBar4->value()));
  SetText(Label10, QStringLiteral("Add noise to patterns (") + QString::number(TrackBar2->value()) +
                       QStringLiteral(" %)"));
}

void TForm1::Button2Click() {
  if (RefuseWhileBusy()) return;
  // Released first, so that nothing reaches the old set while the new one
  // is being drawn.
  Patterns.reset();
  Patterns = MakeTrainingPatterns(Label2->font());
  PageControl1->setCurrentWidget(TabSheet2);
}

void TForm1::Button5Click() {
  if (RefuseWhileBusy()) return;
  Network.reset();
  Network = std::make_unique<TOCRNetwork>(3, TrackBar3->value() / 100.0,
                                          TrackBar4->value() / 100.0, NetworkLayers);
  Network->Observer = this;
  PageControl1->setCurrentWidget(TabSheet3);
}

void TForm1::Button6Click() {
  if (!Network) {
    ShowMessage(QStringLiteral("Please create the network first!"));
    return;
  }
  if (!Patterns) {
    ShowMessage(QStringLiteral("Please create training patterns on STEP 1"));
    return;
  }
  ProgressBar1->setMaximum(GlyphCount);
  SetText(Label11, QString::fromLatin1(TrainingNotice));
  {
    TBusyScope busy(Busy);
    Network->Train(Patterns.get());
  }
  // A training ended by closing the window did not complete.
  if (!TerminateRequested) ShowMessage(QStringLiteral("Network training successfully complete!"));
}

void TForm1::Button8Click() {
  if (!Network) {
    ShowMessage(QStringLiteral("Please create the network first!"));
    return;
  }
  SaveDialog1->setDefaultSuffix(QString::fromLatin1(NetworkFileExtension));
  SaveDialog1->setNameFilters(DialogNameFilters(QString::fromLatin1(NetworkFileFilter)));
  const QString name = AskFileName(*SaveDialog1);
  if (name.isEmpty() || !Network) return;
  Network->SaveToFile(QFile::encodeName(name).toStdString());
}

void TForm1::Button7Click() {
  if (RefuseWhileBusy()) return;
  OpenDialog1->setDefaultSuffix(QString::fromLatin1(NetworkFileExtension));
  OpenDialog1->setNameFilters(DialogNameFilters(QString::fromLatin1(NetworkFileFilter)));
  const QString name = AskFileName(*OpenDialog1);
  if (name.isEmpty() || RefuseWhileBusy()) return;
  // The current network stays until the new one has loaded and fits.
  auto loaded = TOCRNetwork::CreateFromFile(QFile::encodeName(name).toStdString());
  if (loaded->InputCount() > MaxNetworkInputs || loaded->OutputCount() > MaxNetworkOutputs) {
    throw Exception("The network in " + name.toStdString() + " has " +
                    std::to_string(loaded->InputCount()) + " inputs and " +
                    std::to_string(loaded->OutputCount()) +
                    " outputs; the characters need a network with at most 100 inputs and 58 "
                    "outputs.");
  }
  loaded->Observer = this;
  Network = std::move(loaded);
}

void TForm1::TrackBar2Change() {
  SetText(Label10, QStringLiteral("Nose Level in patterns ( ") + QString::number(TrackBar2->value()) +
                       QStringLiteral("%)"));
}

void TForm1::TrackBar1Change() {
  SetText(Label7, QStringLiteral("Nose Level ( ") + QString::number(TrackBar1->value()) +
                      QStringLiteral("%)"));
}

void TForm1::TrackBar1KeyPress(char key) {
  if (!Network) {
    ShowMessage(QStringLiteral("Please go to STEP 2 and create the network."));
    return;
  }
  TBusyScope busy(Busy);
  const auto code = static_cast<std::uint8_t>(key);
  SetText(Label5, CharacterText(code));
  TNeuroValueArray values;
  RenderGlyph(code, Label2->font(), GlyphGridSize, static_cast<std::uint8_t>(TrackBar1->value()),
              values);
  const std::int32_t inputs = std::min<std::int32_t>(Network->InputCount(),
                                                     static_cast<std::int32_t>(values.size()));
  for (std::int32_t i = 0; i < inputs; ++i) Network->InputNode(i)->SetValue(values[i]);
  Network->Compute();
  const char answer = TOCRNetwork::AnswerCharacter(Network->WinningOutputIndex());
  SetText(Label2, CharacterText(static_cast<std::uint8_t>(answer)));
}

void TForm1::closeEvent(QCloseEvent* event) {
  TerminateRequested = true;
  QCoreApplication::quit();
  event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TrackBar1 && event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (!text.isEmpty()) {
      // The 8-bit code of the character; one without one arrives as '?'.
      const char key = QString(text.front()).toLatin1().front();
      Guarded([this, key] { TrackBar1KeyPress(key); });
    }
  }
  // The key is not consumed: the track bar handles it as usual.
  return QMainWindow::eventFilter(watched, event);
}

// --- Rendering with the window -----------------------------------------------

void TForm1::RenderGlyph(std::uint8_t code, const QFont& font, std::uint8_t size,
                         std::uint8_t noisePercent, TNeuroValueArray& values) {
  TBusyScope busy(Busy);
  lumivex::RenderGlyph(code, font, size, noisePercent, values,
                       [this](const QImage& bitmap) { ShowGlyph(bitmap); });
}

std::unique_ptr<TNeuroPatterns> TForm1::MakeTrainingPatterns(const QFont& font) {
  TBusyScope busy(Busy);
  return lumivex::MakeTrainingPatterns(font, [this](const QImage& bitmap) { ShowGlyph(bitmap); });
}

void TForm1::ShowGlyph(const QImage& bitmap) {
  Image1->setPixmap(QPixmap::fromImage(bitmap));
  Image1->repaint();
  ProcessMessages();
}

// --- TOCRObserver ----------------------------------------------------------

std::int32_t TForm1::TrainingNoise() { return TrackBar2->value(); }

void TForm1::SetProgressPosition(std::int32_t position) {
  ProgressBar1->setValue(std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum()));
}

std::int32_t TForm1::ProgressPosition() { return ProgressBar1->value(); }

std::int32_t TForm1::ProgressMaximum() { return ProgressBar1->maximum(); }

void TForm1::SetProgressText(const std::string& text) { SetText(Label15, Text(text)); }

void TForm1::SetErrorText(const std::string& text) { SetText(Label9, Text(text)); }

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

namespace {

// Runs an action once, just before the first event of the application is
// delivered (a handler can only run from an event).
class TBeforeFirstEvent : public QObject {
 public:
  explicit TBeforeFirstEvent(const std::function<void()>& action) : Action(action) {}
  bool eventFilter(QObject*, QEvent*) override {
    if (!Done) {
      Done = true;
      Action();
    }
    return false;
  }

 private:
  const std::function<void()>& Action;
  bool Done = false;
};

}  // namespace

void TForm1::ProcessMessages(const std::function<void()>& beforeHandlers) {
  // Training leaves the network's links to be written only when someone may
  // look: that is when an event is about to reach a handler.
  TBeforeFirstEvent filter(beforeHandlers);
  QCoreApplication::instance()->installEventFilter(&filter);
  ProcessMessages();
  QCoreApplication::instance()->removeEventFilter(&filter);
}

// --- Helpers -------------------------------------------------------------------

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(Text(error.what()));
  }
}

bool TForm1::RefuseWhileBusy() {
  if (Busy == 0) return false;
  ShowMessage(QStringLiteral(
      "Please wait: the training patterns or the network are in use until the current "
      "operation has finished."));
  return true;
}

void TForm1::SetText(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  if (label->property(AutoSizeProperty).toBool()) label->adjustSize();
}

QString TForm1::AskFileName(QFileDialog& dialog) { return ExecFileDialog(dialog); }

}  // namespace lumivex
