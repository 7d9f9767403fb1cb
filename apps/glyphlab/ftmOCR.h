// ftmOCR: glyphlab's main window. Four pages walk the user through
// generating the 58 training patterns, creating the network, training it
// (with saving and loading) and testing it on typed keys. The window owns
// at most one pattern set and one network at a time.
//
// Long operations (generating patterns, training, recognising a key)
// process pending events after every step, so the user can keep working;
// while one runs, the handlers that would free the pattern set or the
// network it uses refuse with a message.
#pragma once

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "NeuroPattern.h"
#include "OCRNetwork.h"

namespace lumivex {

class TForm1 : public QMainWindow, public TOCRObserver {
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

  // --- TOCRObserver ---------------------------------------------------------
  std::int32_t TrainingNoise() override;
  void SetProgressPosition(std::int32_t position) override;
  std::int32_t ProgressPosition() override;
  std::int32_t ProgressMaximum() override;
  void SetProgressText(const std::string& text) override;
  void SetErrorText(const std::string& text) override;
  bool Terminating() override { return TerminateRequested; }
  void ProcessMessages(const std::function<void()>& beforeHandlers) override;
  // Lets the event loop deliver what is pending.
  virtual void ProcessMessages();

  // --- State ----------------------------------------------------------------
  std::unique_ptr<TNeuroPatterns> Patterns;
  std::unique_ptr<TOCRNetwork> Network;
  // Set when the window is asked to close; ends a running training.
  bool TerminateRequested = false;
  // How many long operations are under way (they nest).
  int Busy = 0;

  // --- Controls -------------------------------------------------------------
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QWidget* TabSheet3;
  QWidget* TabSheet4;
  QLabel* Panel1;
  QLabel* Panel2;
  QLabel* Panel3;
  QLabel* Panel4;
  QFrame* Panel5;
  QLabel* Image1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;
  QLabel* Label11;
  QLabel* Label12;
  QLabel* Label13;
  QLabel* Label14;
  QLabel* Label15;
  QPushButton* Button2;
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* Button7;
  QPushButton* Button8;
  QSlider* TrackBar1;
  QSlider* TrackBar2;
  QSlider* TrackBar3;
  QSlider* TrackBar4;
  QProgressBar* ProgressBar1;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;

 protected:
  // FormCloseQuery: asks the application to end; closing is allowed.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildStep1();
  void BuildStep2();
  void BuildStep3();
  void BuildStep4();
  // Runs a handler; an error it raises is reported and the window stays.
  void Guarded(const std::function<void()>& handler);
  // True (after telling the user) when a long operation is under way.
  bool RefuseWhileBusy();
  void ShowGlyph(const QImage& bitmap);
  void SetText(QLabel* label, const QString& text);
  QString AskFileName(QFileDialog& dialog);
};

// The filter text the dialogs are given, in "description|pattern" form.
inline constexpr const char* NetworkFileFilter = "Neural Network (*.NET)|*.net";
inline constexpr const char* NetworkFileExtension = "net";

// The "description|pattern|..." filter as the name filters of QFileDialog.
QStringList DialogNameFilters(const QString& filter);

// The start-up notice as a modal information box, with the bell.
void ShowNoticeBox(const std::string& text);

}  // namespace lumivex
