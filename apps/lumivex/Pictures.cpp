// Pictures.cpp: `lumivex map` (the map's U-matrix, hits and labels, with its
// quantisation and topographic errors) and `lumivex curve` (a training
// curve), drawn with Qt Gui on the offscreen platform: no display needed.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>

#include "Commands.h"
#include "ModelPair.h"
#include "Outputs.h"
#include "NetworkFiles.h"
#include "NeuroSON.h"
#include "PlatformErrors.h"
#include "PlatformFiles.h"
#include "Text.h"

namespace lumivex::cli {

namespace {

// Text needs a QGuiApplication; the offscreen platform needs no display.
// The application lives on the stack of the picture command that needs it.
class TGui {
 public:
  TGui() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own notes (runtime folders, fonts) are not the user's concern.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (QGuiApplication::instance() == nullptr) Application = std::make_unique<QGuiApplication>(Argc, Argv);
  }

 private:
  int Argc = 1;
  char Name[8] = "lumivex";
  char* Argv[2] = {Name, nullptr};
  std::unique_ptr<QGuiApplication> Application;
};

// Encoded in memory, then written as any other file of the command.
void SaveImage(const QImage& image, const std::string& file) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw TUserError(file + ": cannot encode the picture");
  WriteOutput(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Twenty well-told-apart, saturated colours for labels, then repeated:
// none is grey, so that each stands out on the grey U-matrix (each disc is
// ringed in white besides). The first twelve are the ones maps have always
// had; the last eight were picked each as far as it could be (in CIELAB)
// from those before it and from the greys.
constexpr const char* Palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
                                   "#ffd700", "#00bfc4", "#7cfc00", "#0000cd", "#ff1493", "#ff00ff", "#000059",
                                   "#33ffbb", "#cca352", "#415912", "#59003c", "#8a00a6", "#6666ff"};
constexpr std::size_t PaletteSize = std::size(Palette);

QColor LabelColor(std::size_t index) { return QColor(Palette[index % PaletteSize]); }

}  // namespace

namespace {

// The map, its side file, and the data as the map's patterns with each
// row's class among labels (-1 for none).
struct TMapInputs {
  TLoadedFile Loaded;
  TSelfOrganizingNetwork* Map = nullptr;
  std::vector<std::string> Labels;
  std::unique_ptr<TNeuroPatterns> Set;
  std::vector<std::int32_t> Classes;
};

TMapInputs ReadMapInputs(const TMapOptions& options) {
  TMapInputs in;
  in.Loaded = LoadNetworkFile(options.Network);
  if (!in.Loaded.Class().Grid) {
    throw TUserError(options.Network + ": " + WithArticle(in.Loaded.KindText()) + ", not a self-organizing map");
  }
  in.Map = &static_cast<TSelfOrganizingNetwork&>(*in.Loaded.Network);
  const TSelfOrganizingNetwork& map = *in.Map;
  TSideFile side;
  const bool hasSide = ReadPairedSideFile(options.Network, in.Loaded.Size, in.Loaded.Checksum, side);
  TDataset data = ReadDataForNetwork(options.Data, hasSide ? &side : nullptr, options.Roles);
  if (!hasSide) side.Inputs = data.InputNames;
  const auto n = static_cast<std::size_t>(map.InputCount());
  if (data.InputNames.size() != n) {
    throw TUserError(options.Data + ": " + std::to_string(data.InputNames.size()) +
                     " input columns, but the map takes " + std::to_string(n));
  }
  const auto rows = static_cast<std::size_t>(map.Rows), columns = static_cast<std::size_t>(map.Columns);
  if (rows * columns == 0) throw TUserError(options.Network + ": the map has no nodes");
  if (static_cast<double>(columns) * options.Cell > 16384 || static_cast<double>(rows) * options.Cell > 16384) {
    throw TUserError("--cell: the picture would be larger than 16384 pixels a side");
  }
  // The training's label values keep their colours on any data; a row whose
  // label training never saw takes no part in the colouring.
  if (data.HasLabel()) {
    in.Labels = side.LabelValues.empty() ? DistinctLabels(data, options.Roles.MaxClasses) : side.LabelValues;
  }
  in.Set = std::make_unique<TNeuroPatterns>(static_cast<std::int32_t>(data.RowCount()), static_cast<std::int32_t>(n), 0);
  in.Classes.assign(data.RowCount(), -1);
  for (std::size_t r = 0; r < data.RowCount(); ++r) {
    const std::vector<double> inputs = ScaledInputs(side, data.Inputs[r]);
    TNeuroPattern& pattern = *in.Set->Pattern(static_cast<std::int32_t>(r));
    for (std::size_t i = 0; i < n; ++i) pattern.SetInput(static_cast<std::int32_t>(i), inputs[i]);
    if (!in.Labels.empty()) in.Classes[r] = LabelIndex(in.Labels, data.Labels[r]);
  }
  return in;
}

// What the picture and the text show of the map on the data.
struct TMapFacts {
  std::vector<std::int32_t> Hits, Majority;
  double Quantization = 0.0, Topographic = 0.0;
  std::vector<double> UMatrix;
};

TMapFacts MapFacts(const TMapOptions& options, const TMapInputs& in) {
  TMapFacts facts;
  const TSelfOrganizingNetwork& map = *in.Map;
  try {
    facts.Hits = map.HitCounts(*in.Set);
    // Each node's colour is the label of most of the rows it wins.
    if (!in.Labels.empty()) facts.Majority = map.NodeClasses(*in.Set, in.Classes);
    facts.Quantization = map.QuantizationError(*in.Set);
    facts.Topographic = map.TopographicError(*in.Set);
    // Each node's mean distance to its four grid neighbours.
    facts.UMatrix = map.UMatrix();
  } catch (const lumivex::Exception& error) {
    throw TUserError(options.Network + ": " + error.what());
  }
  return facts;
}

// The U-matrix in greys, each node's hits as a disc in its label's colour,
// and the labels' legend below.
QImage MapPicture(const TSelfOrganizingNetwork& map, const std::vector<std::string>& labels, const TMapFacts& facts,
                  int cell) {
  const auto columns = static_cast<std::size_t>(map.Columns);
  const std::size_t nodes = static_cast<std::size_t>(map.Rows) * columns;
  const std::vector<double>& u = facts.UMatrix;
  // The grey spans the U-matrix's own range, from its lowest value to its
  // highest: the borders between clusters stand out on any map.
  const double uMin = *std::min_element(u.begin(), u.end());
  const double uMax = *std::max_element(u.begin(), u.end());
  const int mapWidth = map.Columns * cell, mapHeight = map.Rows * cell;
  // The legend below the map: one line per label, in the picture itself.
  const int legendLine = 18;
  const int legendHeight = labels.empty() ? 0 : 8 + legendLine * static_cast<int>(labels.size());
  QImage image(std::max(mapWidth, labels.empty() ? 0 : 160), mapHeight + legendHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const std::int32_t maxHits = *std::max_element(facts.Hits.begin(), facts.Hits.end());
  for (std::size_t node = 0; node < nodes; ++node) {
    const int x = static_cast<int>(node % columns) * cell, y = static_cast<int>(node / columns) * cell;
    // Light where the weights are close to the neighbours', dark at borders between clusters.
    const int gray =
        uMax > uMin ? static_cast<int>(std::lround(250.0 - 210.0 * (u[node] - uMin) / (uMax - uMin))) : 235;
    painter.fillRect(x, y, cell, cell, QColor(gray, gray, gray));
    if (facts.Hits[node] == 0) continue;
    QColor color(40, 40, 40);
    if (!facts.Majority.empty() && facts.Majority[node] >= 0) {
      color = LabelColor(static_cast<std::size_t>(facts.Majority[node]));
    }
    const double radius =
        (cell / 2.0 - 2.0) * std::sqrt(static_cast<double>(facts.Hits[node]) / static_cast<double>(maxHits));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(color);
    painter.drawEllipse(QPointF(x + cell / 2.0, y + cell / 2.0), std::max(1.5, radius), std::max(1.5, radius));
  }
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const double y = mapHeight + 4 + legendLine * (static_cast<double>(i) + 0.5);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(LabelColor(i));
    painter.drawEllipse(QPointF(12, y), 6, 6);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(24, y - legendLine / 2.0, image.width() - 28, legendLine), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(labels[i]));
  }
  painter.end();
  return image;
}

}  // namespace

int Map(const TMapOptions& options) {
  TFilePlan files;
  files.Input(options.Network, "network");
  files.Input(SideFileName(options.Network), "side file");
  files.Input(options.Data, "data");
  files.Output(options.Output, "picture", true);
  files.Check();
  if (options.Cell < 4 || options.Cell > 256) throw TUserError("--cell: between 4 and 256 pixels");
  const TMapInputs in = ReadMapInputs(options);
  const TMapFacts facts = MapFacts(options, in);
  const std::vector<std::string>& labels = in.Labels;

  TGui gui;
  const QImage image = MapPicture(*in.Map, labels, facts, options.Cell);
  SaveImage(image, options.Output);
  // A picture on standard output leaves the numbers to standard error.
  FILE* text = options.Output == "-" ? stderr : stdout;
  std::fprintf(text, "quantisation error: %s\n", FormatShort(facts.Quantization, 6).c_str());
  std::fprintf(text, "topographic error: %s\n", FormatShort(facts.Topographic, 6).c_str());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    std::fprintf(text, "%s: %s\n", labels[i].c_str(), LabelColor(i).name().toStdString().c_str());
  }
  if (labels.size() > PaletteSize) {
    std::fprintf(stderr, "note: %zu labels and %zu colours: labels %zu to %zu share the colours of the labels %zu "
                 "places before them\n", labels.size(), PaletteSize, PaletteSize + 1, labels.size(), PaletteSize);
  }
  std::fprintf(text, "wrote %s (%d x %d pixels)\n", options.Output.c_str(), image.width(), image.height());
  return 0;
}

namespace {

// The smallest "round" number (1, 2, 2.5 or 5 times a power of ten) at or
// above value, for axis ends and tick steps people read at a glance.
double RoundUp(double value) {
  if (!(value > 0.0)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (step * power >= value * (1.0 - 1e-12)) return step * power;
  }
  return 10.0 * power;
}

// A column of numbers from the curve, or nothing when the column is missing
// or not filled on every row (the map has no share; no held-out rows).
std::vector<double> CurveColumn(const TCsvTable& table, const char* name, bool required) {
  const int column = table.Column(name);
  std::vector<double> values;
  if (column < 0) return values;
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    double value = 0.0;
    const std::string& text = table.Rows[r][static_cast<std::size_t>(column)];
    if (!ParseNumber(text, value)) {
      if (required) throw TUserError(table.Where(r, static_cast<std::size_t>(column)) + "not a number");
      return {};
    }
    values.push_back(value);
  }
  return values;
}

}  // namespace

namespace {

// A training curve's columns, read and checked.
struct TCurveData {
  std::vector<double> Epochs, Errors, Shares, HeldErrors, HeldShares;
  bool WithShares() const { return !Shares.empty() || !HeldShares.empty(); }
};

TCurveData ReadCurve(const std::string& curveFile) {
  const TCsvTable table = ReadCsv(curveFile);
  if (table.Column("epoch") < 0 || table.Column("error") < 0) {
    throw TUserError(curveFile + ": a training curve needs the columns \"epoch\" and \"error\"");
  }
  if (table.Rows.empty()) throw TUserError(curveFile + ": the curve has no rows");
  return {CurveColumn(table, "epoch", true), CurveColumn(table, "error", true),
          CurveColumn(table, "recognised", false), CurveColumn(table, "heldout_error", false),
          CurveColumn(table, "heldout_recognised", false)};
}

// Where a curve's values go in the picture: the plot's box, its epoch axis
// (linear or logarithmic) and its error and share axes.
struct TCurveFrame {
  double Left, Right, Top, Bottom;
  double FirstEpoch, LastEpoch;
  bool Single, LogX;
  double ErrorMax, ErrorStep;

  TCurveFrame(const TCurveData& curve, const TCurveOptions& options)
      : Left(60), Right(options.Width - 60.0), Top(30), Bottom(options.Height - 40.0) {
    // One epoch (a training that stopped after its first) is drawn in the
    // middle of an axis of the epochs either side.
    Single = curve.Epochs.front() == curve.Epochs.back();
    FirstEpoch = Single ? curve.Epochs.front() - 1 : curve.Epochs.front();
    LastEpoch = Single ? curve.Epochs.front() + 1 : std::max(curve.Epochs.back(), FirstEpoch + 1);
    // Long trainings happen mostly in their first epochs: a logarithmic axis
    // shows them, chosen past 1,000 epochs unless the user says.
    LogX = options.LogX.value_or(LastEpoch > 1000.0) && FirstEpoch >= 1.0;
    ErrorMax = *std::max_element(curve.Errors.begin(), curve.Errors.end());
    if (!curve.HeldErrors.empty()) {
      ErrorMax = std::max(ErrorMax, *std::max_element(curve.HeldErrors.begin(), curve.HeldErrors.end()));
    }
    ErrorMax = RoundUp(std::max(1e-12, ErrorMax));
    // Four or five intervals of a round step.
    ErrorStep = RoundUp(ErrorMax / 5.0);
  }

  double X(double epoch) const {
    if (LogX) {
      return Left + (Right - Left) * std::log10(std::max(epoch, FirstEpoch) / FirstEpoch) /
                        std::log10(LastEpoch / FirstEpoch);
    }
    return Left + (Right - Left) * (epoch - FirstEpoch) / (LastEpoch - FirstEpoch);
  }
  double YError(double e) const { return Bottom - (Bottom - Top) * e / ErrorMax; }
  double YShare(double s) const { return Bottom - (Bottom - Top) * s; }

  // The epochs that get a tick: round ones, powers of ten on a logarithmic axis.
  std::vector<double> EpochTicks() const {
    std::vector<double> ticks;
    if (LogX) {
      // The first power of ten from FirstEpoch (at least 1 here) on, by
      // multiplication: exact, where a platform pow need not be.
      double t = 1.0;
      while (t < FirstEpoch) t *= 10.0;
      for (; t <= LastEpoch; t *= 10.0) ticks.push_back(t);
    } else {
      const double step = Single ? 1.0 : RoundUp((LastEpoch - FirstEpoch) / 6.0);
      for (double t = std::ceil(FirstEpoch / step) * step; t <= LastEpoch; t += step) ticks.push_back(t);
    }
    return ticks;
  }
};

void DrawLabel(QPainter& painter, double px, double py, const std::string& s, int flags) {
  painter.drawText(QRectF(px - 55, py - 9, 110, 18), flags, QString::fromStdString(s));
}

// Grid and ticks: round error values on the left, shares on the right,
// round epochs below; the box and the axes' names.
void DrawCurveAxes(QPainter& painter, const TCurveFrame& frame, bool withShares) {
  for (double e = 0.0; e <= frame.ErrorMax * (1 + 1e-9); e += frame.ErrorStep) {
    painter.setPen(QPen(QColor(215, 215, 215), 1));
    painter.drawLine(QPointF(frame.Left, frame.YError(e)), QPointF(frame.Right, frame.YError(e)));
    painter.setPen(Qt::black);
    DrawLabel(painter, frame.Left - 58, frame.YError(e), FormatShort(e, 3), Qt::AlignRight | Qt::AlignVCenter);
  }
  if (withShares) {
    for (int i = 0; i <= 4; ++i) {
      DrawLabel(painter, frame.Right + 58, frame.YShare(i / 4.0), FormatShort(i / 4.0, 3),
                Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  for (const double t : frame.EpochTicks()) {
    painter.setPen(QPen(QColor(215, 215, 215), 1));
    painter.drawLine(QPointF(frame.X(t), frame.Top), QPointF(frame.X(t), frame.Bottom));
    painter.setPen(Qt::black);
    DrawLabel(painter, frame.X(t), frame.Bottom + 12, FormatShort(t, 6), Qt::AlignHCenter | Qt::AlignVCenter);
  }
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRect(QRectF(QPointF(frame.Left, frame.Top), QPointF(frame.Right, frame.Bottom)));
  painter.drawText(QRectF((frame.Left + frame.Right) / 2 - 100, frame.Bottom + 19, 200, 18),
                   Qt::AlignHCenter | Qt::AlignVCenter,
                   frame.LogX ? QStringLiteral("epoch (logarithmic)") : QStringLiteral("epoch"));
  DrawLabel(painter, frame.Left + 10, frame.Top - 16, "error", Qt::AlignLeft | Qt::AlignVCenter);
  if (withShares) {
    painter.drawText(QRectF(frame.Right - 150, frame.Top - 25, 200, 18), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("share recognised"));
  }
}

struct TCurveLine {
  const std::vector<double>& Values;
  bool Share;
  QColor Color;
  Qt::PenStyle Style;
  const char* Name;
};

// Draws the line (a dot for one value), on the error or the share axis.
void DrawCurveLine(QPainter& painter, const TCurveFrame& frame, const std::vector<double>& epochs,
                   const TCurveLine& line) {
  QPainterPath path;
  for (std::size_t i = 0; i < line.Values.size(); ++i) {
    const QPointF point(frame.X(epochs[i]), line.Share ? frame.YShare(line.Values[i]) : frame.YError(line.Values[i]));
    if (i == 0) {
      path.moveTo(point);
    } else {
      path.lineTo(point);
    }
  }
  painter.setPen(QPen(line.Color, 1.5, line.Style));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  if (line.Values.size() == 1) {
    // A path of one point draws nothing: a dot shows the value.
    painter.setPen(QPen(line.Color, 1.5));
    painter.setBrush(line.Color);
    painter.drawEllipse(path.currentPosition(), 4.0, 4.0);
  }
}

// The legend, inside the plot's upper right corner.
void DrawCurveLegend(QPainter& painter, const TCurveFrame& frame, const std::vector<const TCurveLine*>& drawn) {
  const double legendWidth = 175, rowHeight = 16;
  const QRectF box(frame.Right - legendWidth - 8, frame.Top + 8, legendWidth,
                   rowHeight * static_cast<double>(drawn.size()) + 6);
  painter.setPen(QPen(QColor(160, 160, 160), 1));
  painter.setBrush(QColor(255, 255, 255, 230));
  painter.drawRect(box);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const double y = box.top() + 3 + rowHeight * (static_cast<double>(i) + 0.5);
    painter.setPen(QPen(drawn[i]->Color, 2, drawn[i]->Style));
    painter.drawLine(QPointF(box.left() + 6, y), QPointF(box.left() + 30, y));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(box.left() + 36, y - 8, legendWidth - 40, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8(drawn[i]->Name));
  }
}

}  // namespace

int Curve(const TCurveOptions& options) {
  const std::string& output = options.Output;
  const int width = options.Width, height = options.Height;
  TFilePlan files;
  files.Input(options.Curve, "curve");
  files.Output(output, "picture", true);
  files.Check();
  if (width < 200 || height < 150 || width > 8000 || height > 8000) {
    throw TUserError("--size: between 200x150 and 8000x8000 pixels");
  }
  const TCurveData curve = ReadCurve(options.Curve);
  const TCurveFrame frame(curve, options);

  TGui gui;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  DrawCurveAxes(painter, frame, curve.WithShares());
  const TCurveLine lines[] = {
      {curve.Errors, false, QColor("#1f77b4"), Qt::SolidLine, "training error"},
      {curve.HeldErrors, false, QColor("#d62728"), Qt::SolidLine, "held-out error"},
      {curve.Shares, true, QColor("#1f77b4"), Qt::DashLine, "training recognised"},
      {curve.HeldShares, true, QColor("#d62728"), Qt::DashLine, "held-out recognised"},
  };
  std::vector<const TCurveLine*> drawn;
  for (const TCurveLine& line : lines) {
    if (line.Values.empty()) continue;
    DrawCurveLine(painter, frame, curve.Epochs, line);
    drawn.push_back(&line);
  }
  DrawCurveLegend(painter, frame, drawn);
  painter.end();
  SaveImage(image, output);
  std::fprintf(output == "-" ? stderr : stdout, "wrote %s (%d x %d pixels)\n", output.c_str(), width, height);
  return 0;
}

}  // namespace lumivex::cli
