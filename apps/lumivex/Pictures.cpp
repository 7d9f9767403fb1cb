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
#include "Maps.h"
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
  std::unique_ptr<TMapView> Map;
  TSideFile Side;
  bool HasSide = false;
  std::vector<std::string> Labels;
  std::unique_ptr<TNeuroPatterns> Set;
  std::vector<std::int32_t> Classes;
};

TMapInputs ReadMapInputs(const TMapOptions& options) {
  TMapInputs in;
  in.Loaded = LoadNetworkFile(options.Network);
  in.Map = ViewMap(*in.Loaded.Network);
  if (!in.Map) {
    throw TUserError(options.Network + ": " + WithArticle(in.Loaded.KindText()) + ", not a self-organizing map");
  }
  const TMapView& map = *in.Map;
  TSideFile& side = in.Side;
  in.HasSide = ReadPairedSideFile(options.Network, in.Loaded.Size, in.Loaded.Checksum, side);
  TDataset data = ReadDataForNetwork(options.Data, in.HasSide ? &side : nullptr, options.Roles);
  if (!in.HasSide) side.Inputs = data.InputNames;
  const auto n = static_cast<std::size_t>(map.InputCount());
  if (data.InputNames.size() != n) {
    throw TUserError(options.Data + ": " + std::to_string(data.InputNames.size()) +
                     " input columns, but the map takes " + std::to_string(n));
  }
  const TMapShape shape = map.Shape();
  if (shape.Nodes() == 0) throw TUserError(options.Network + ": the map has no nodes");
  if ((static_cast<double>(shape.Columns) + 0.5) * options.Cell > 16384 ||
      static_cast<double>(shape.Rows) * options.Cell > 16384) {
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
  const TMapView& map = *in.Map;
  try {
    facts.Hits = map.HitCounts(*in.Set);
    // Each node's colour is the label of most of the rows it wins.
    if (!in.Labels.empty()) facts.Majority = map.NodeClasses(*in.Set, in.Classes);
    facts.Quantization = map.QuantizationError(*in.Set);
    facts.Topographic = map.TopographicError(*in.Set);
    // Each node's mean distance to its neighbours on the grid.
    facts.UMatrix = map.UMatrix();
  } catch (const lumivex::Exception& error) {
    throw TUserError(options.Network + ": " + error.what());
  }
  return facts;
}

// Where each node sits in a picture: squares in rows and columns, or
// pointy-topped hexagons with every odd row shifted right by half a cell
// (the grid's odd-r layout), the rows 3/4 of a hexagon's height apart. Cell
// is a node's width in pixels.
struct TMapLayout {
  TMapShape Shape;
  double Cell;

  // A hexagon's corner distance from its centre: its width / sqrt(3).
  double Corner() const { return Cell / std::sqrt(3.0); }
  double RowStep() const { return Shape.Hexagonal ? 1.5 * Corner() : Cell; }
  int Width() const {
    const bool shifted = Shape.Hexagonal && Shape.Rows > 1;
    return static_cast<int>(std::ceil(Cell * (Shape.Columns + (shifted ? 0.5 : 0.0))));
  }
  int Height() const {
    return static_cast<int>(std::ceil(Shape.Hexagonal ? RowStep() * Shape.Rows + 0.5 * Corner() : Cell * Shape.Rows));
  }
  QPointF Centre(std::size_t node) const {
    const auto columns = static_cast<std::size_t>(Shape.Columns);
    const auto row = static_cast<double>(node / columns), column = static_cast<double>(node % columns);
    if (!Shape.Hexagonal) return {(column + 0.5) * Cell, (row + 0.5) * Cell};
    const double shift = (node / columns) % 2 == 1 ? 0.5 : 0.0;
    return {(column + 0.5 + shift) * Cell, Corner() + row * RowStep()};
  }
  // The node's cell, offset by origin.
  QPainterPath CellPath(std::size_t node, QPointF origin = {}) const {
    const QPointF c = Centre(node) + origin;
    QPainterPath path;
    if (!Shape.Hexagonal) {
      path.addRect(QRectF(c.x() - Cell / 2.0, c.y() - Cell / 2.0, Cell, Cell));
      return path;
    }
    const double w = Cell / 2.0, s = Corner();
    path.moveTo(c + QPointF(0, -s));
    for (const QPointF corner : {QPointF(w, -s / 2), QPointF(w, s / 2), QPointF(0, s), QPointF(-w, s / 2),
                                 QPointF(-w, -s / 2)}) {
      path.lineTo(c + corner);
    }
    path.closeSubpath();
    return path;
  }
  // The largest disc a cell holds, less a margin.
  double DiscRadius() const { return Cell / 2.0 - 2.0; }
};

// A value between low and high as a grey: light at low, dark at high.
QColor UGrey(double value, double low, double high) {
  const int gray = high > low ? static_cast<int>(std::lround(250.0 - 210.0 * (value - low) / (high - low))) : 235;
  return {gray, gray, gray};
}

// A value between low and high on a scale from dark blue through green to
// yellow (lightness rising with the value, read in grey print too).
QColor ScaleColor(double value, double low, double high) {
  static constexpr int Stops[][3] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  constexpr int last = static_cast<int>(std::size(Stops)) - 1;
  const double t = high > low ? std::clamp((value - low) / (high - low), 0.0, 1.0) * last : 0.0;
  const int i = std::min(last - 1, static_cast<int>(t));
  const double f = t - i;
  auto mix = [&](int k) { return static_cast<int>(std::lround(Stops[i][k] + (Stops[i + 1][k] - Stops[i][k]) * f)); };
  return {mix(0), mix(1), mix(2)};
}

// Each node's hits as a disc whose area grows with them, in its majority
// label's colour (dark grey for none), ringed in white.
void DrawHitDiscs(QPainter& painter, const TMapLayout& layout, const TMapFacts& facts) {
  const std::int32_t maxHits = *std::max_element(facts.Hits.begin(), facts.Hits.end());
  for (std::size_t node = 0; node < facts.Hits.size(); ++node) {
    if (facts.Hits[node] == 0) continue;
    QColor color(40, 40, 40);
    if (!facts.Majority.empty() && facts.Majority[node] >= 0) {
      color = LabelColor(static_cast<std::size_t>(facts.Majority[node]));
    }
    const double radius =
        layout.DiscRadius() * std::sqrt(static_cast<double>(facts.Hits[node]) / static_cast<double>(maxHits));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(color);
    painter.drawEllipse(layout.Centre(node), std::max(1.5, radius), std::max(1.5, radius));
  }
}

// The labels' legend, one line each, from top.
void DrawLegend(QPainter& painter, const std::vector<std::string>& labels, int top, int width) {
  const int line = 18;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const double y = top + 4 + line * (static_cast<double>(i) + 0.5);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(LabelColor(i));
    painter.drawEllipse(QPointF(12, y), 6, 6);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(24, y - line / 2.0, width - 28, line), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(labels[i]));
  }
}

int LegendHeight(std::size_t labels) { return labels == 0 ? 0 : 8 + 18 * static_cast<int>(labels); }

// A horizontal colour bar from low to high with both values written under it.
void DrawScale(QPainter& painter, QRectF bar, double low, double high, bool grey) {
  const int steps = std::max(1, static_cast<int>(bar.width()));
  for (int i = 0; i < steps; ++i) {
    const double value = low + (high - low) * (i + 0.5) / steps;
    painter.fillRect(QRectF(bar.left() + bar.width() * i / steps, bar.top(), bar.width() / steps + 0.5, bar.height()),
                     grey ? UGrey(value, low, high) : ScaleColor(value, low, high));
  }
  painter.setPen(QPen(QColor(120, 120, 120), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(bar);
  painter.setPen(Qt::black);
  const QRectF text(bar.left(), bar.bottom() + 1, bar.width(), 14);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(FormatShort(low, 3)));
  painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(FormatShort(high, 3)));
}

// The U-matrix in greys, each node's hits as a disc in its label's colour,
// and the labels' legend below.
QImage UMatrixPicture(const TMapLayout& layout, const std::vector<std::string>& labels, const TMapFacts& facts) {
  const std::vector<double>& u = facts.UMatrix;
  // The grey spans the U-matrix's own range, from its lowest value to its
  // highest: the borders between clusters stand out on any map.
  const double uMin = *std::min_element(u.begin(), u.end());
  const double uMax = *std::max_element(u.begin(), u.end());
  const int mapWidth = layout.Width(), mapHeight = layout.Height();
  QImage image(std::max(mapWidth, labels.empty() ? 0 : 160), mapHeight + LegendHeight(labels.size()),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t node = 0; node < u.size(); ++node) {
    // Light where the weights are close to the neighbours', dark at borders between clusters.
    const QColor grey = UGrey(u[node], uMin, uMax);
    if (layout.Shape.Hexagonal) {
      // The white gaps between hexagons keep each node its own.
      painter.setPen(QPen(Qt::white, 1.0));
      painter.setBrush(grey);
      painter.drawPath(layout.CellPath(node));
    } else {
      const auto columns = static_cast<std::size_t>(layout.Shape.Columns);
      const int cell = static_cast<int>(layout.Cell);
      painter.fillRect(static_cast<int>(node % columns) * cell, static_cast<int>(node / columns) * cell, cell, cell,
                       grey);
    }
  }
  DrawHitDiscs(painter, layout, facts);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  DrawLegend(painter, labels, mapHeight, image.width());
  painter.end();
  return image;
}

// Each node shaded by the rows it wins (white for none, dark for the most),
// the count written in each cell large enough, and the scale below.
QImage HitsPicture(const TMapLayout& layout, const TMapFacts& facts) {
  const std::int32_t maxHits = *std::max_element(facts.Hits.begin(), facts.Hits.end());
  const int mapWidth = layout.Width(), mapHeight = layout.Height();
  QImage image(std::max(mapWidth, 160), mapHeight + 36, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), std::clamp(static_cast<int>(layout.Cell / 4), 6, 12)));
  for (std::size_t node = 0; node < facts.Hits.size(); ++node) {
    const double share = maxHits > 0 ? static_cast<double>(facts.Hits[node]) / maxHits : 0.0;
    const int level = static_cast<int>(std::lround(255.0 - 200.0 * share));
    const QColor fill = facts.Hits[node] == 0 ? QColor(Qt::white) : QColor(level, level, 255 - (255 - level) / 3);
    painter.setPen(QPen(QColor(190, 190, 190), 1.0));
    painter.setBrush(fill);
    painter.drawPath(layout.CellPath(node));
    if (layout.Cell >= 16 && facts.Hits[node] > 0) {
      painter.setPen(share > 0.6 ? Qt::white : Qt::black);
      const QPointF c = layout.Centre(node);
      painter.drawText(QRectF(c.x() - layout.Cell / 2, c.y() - layout.Cell / 2, layout.Cell, layout.Cell),
                       Qt::AlignCenter, QString::number(facts.Hits[node]));
    }
  }
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
  painter.setPen(Qt::black);
  painter.drawText(QRectF(4, mapHeight + 4, 150, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("rows won: 0 to %1").arg(maxHits));
  painter.end();
  return image;
}

// A node's weights in the data's units, undoing the side file's scaling.
double DataUnits(const TSideFile& side, std::size_t input, double weight) {
  if (!side.Scaled) return weight;
  if (side.Standard) return side.Mean[input] + weight * side.Deviation[input];
  return side.Minimum[input] + weight * (side.Maximum[input] - side.Minimum[input]);
}

// One small map per input column, each titled with the column's name, in
// colours spread over that column's own range of weights, with its scale
// (in the data's units) below.
QImage PlanesPicture(const TMapInputs& in, int cell) {
  const TMapView& map = *in.Map;
  const TMapLayout layout{map.Shape(), std::max(4.0, cell / 2.0)};
  const auto inputs = static_cast<std::size_t>(map.InputCount());
  const int title = 16, scale = 28, gap = 10;
  const int panelWidth = std::max(layout.Width(), 90), panelHeight = title + layout.Height() + scale;
  // About as many panels across as down, and no wider than the largest picture.
  std::size_t across = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(inputs))));
  across = std::max<std::size_t>(1, std::min<std::size_t>(across, 16000 / static_cast<std::size_t>(panelWidth + gap)));
  const std::size_t down = (inputs + across - 1) / across;
  if (static_cast<double>(down) * (panelHeight + gap) > 16384) {
    throw TUserError("--planes: " + std::to_string(inputs) + " planes would be larger than 16384 pixels a side");
  }
  QImage image(static_cast<int>(across) * (panelWidth + gap) + gap, static_cast<int>(down) * (panelHeight + gap) + gap,
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
  const bool dataUnits = in.HasSide && in.Side.Inputs.size() == inputs;
  for (std::size_t input = 0; input < inputs; ++input) {
    const QPointF origin(gap + static_cast<double>(input % across) * (panelWidth + gap),
                         gap + static_cast<double>(input / across) * (panelHeight + gap));
    std::vector<double> plane = map.ComponentPlane(static_cast<std::int32_t>(input));
    if (dataUnits) {
      for (double& w : plane) w = DataUnits(in.Side, input, w);
    }
    const double low = *std::min_element(plane.begin(), plane.end());
    const double high = *std::max_element(plane.begin(), plane.end());
    painter.setPen(Qt::black);
    const std::string name = input < in.Side.Inputs.size() ? in.Side.Inputs[input] : "input " + std::to_string(input);
    painter.drawText(QRectF(origin.x(), origin.y(), panelWidth, title), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(QString::fromStdString(name), Qt::ElideRight, panelWidth));
    const QPointF mapOrigin = origin + QPointF(0, title);
    painter.setPen(Qt::NoPen);
    for (std::size_t node = 0; node < plane.size(); ++node) {
      painter.setBrush(ScaleColor(plane[node], low, high));
      painter.drawPath(layout.CellPath(node, mapOrigin));
    }
    DrawScale(painter, QRectF(origin.x(), mapOrigin.y() + layout.Height() + 4, panelWidth, 8), low, high, false);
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
  if (options.Planes && options.Hits) throw TUserError("--planes and --hits: give one of them");
  const TMapInputs in = ReadMapInputs(options);
  const TMapFacts facts = MapFacts(options, in);
  const std::vector<std::string>& labels = in.Labels;

  TGui gui;
  const TMapLayout layout{in.Map->Shape(), static_cast<double>(options.Cell)};
  const QImage image = options.Planes ? PlanesPicture(in, options.Cell)
                       : options.Hits ? HitsPicture(layout, facts)
                                      : UMatrixPicture(layout, labels, facts);
  SaveImage(image, options.Output);
  // A picture on standard output leaves the numbers to standard error.
  FILE* text = options.Output == "-" ? stderr : stdout;
  std::fprintf(text, "quantisation error: %s\n", FormatShort(facts.Quantization, 6).c_str());
  std::fprintf(text, "topographic error: %s\n", FormatShort(facts.Topographic, 6).c_str());
  if (!options.Planes && !options.Hits) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      std::fprintf(text, "%s: %s\n", labels[i].c_str(), LabelColor(i).name().toStdString().c_str());
    }
    if (labels.size() > PaletteSize) {
      std::fprintf(stderr, "note: %zu labels and %zu colours: labels %zu to %zu share the colours of the labels %zu "
                   "places before them\n", labels.size(), PaletteSize, PaletteSize + 1, labels.size(), PaletteSize);
    }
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
