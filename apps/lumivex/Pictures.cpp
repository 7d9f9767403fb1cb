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
#include <memory>
#include <string_view>

#include "Commands.h"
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

// Ten well-told-apart colours for labels, then repeated.
QColor LabelColour(std::size_t index) {
  static const char* const palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                        "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  return QColor(palette[index % 10]);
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
  TLoadedFile loaded = LoadNetworkFile(options.Network);
  if (loaded.Kind != TFileKind::Map) {
    throw TUserError(options.Network + ": a " + loaded.KindText() + ", not a self-organizing map");
  }
  auto& map = static_cast<TSelfOrganizingNetwork&>(*loaded.Network);
  TSideFile side;
  const bool hasSide = ReadSideFile(options.Network, side);
  if (hasSide) CheckSideFilePair(options.Network, side, loaded.Size, loaded.Checksum);
  TDataset data = ReadDataForNetwork(options.Data, hasSide ? &side : nullptr, options.Roles);
  if (!hasSide) side.Inputs = data.InputNames;
  const auto n = static_cast<std::size_t>(map.InputCount());
  if (data.InputNames.size() != n) {
    throw TUserError(options.Data + ": " + std::to_string(data.InputNames.size()) +
                     " input columns, but the map takes " + std::to_string(n));
  }
  const auto rows = static_cast<std::size_t>(map.Rows), columns = static_cast<std::size_t>(map.Columns);
  const std::size_t nodes = rows * columns;
  if (nodes == 0) throw TUserError(options.Network + ": the map has no nodes");
  if (static_cast<double>(columns) * options.Cell > 16384 || static_cast<double>(rows) * options.Cell > 16384) {
    throw TUserError("--cell: the picture would be larger than 16384 pixels a side");
  }
  // The training's label values keep their colours on any data; a row whose
  // label training never saw takes no part in the colouring.
  std::vector<std::string> labels;
  if (data.HasLabel()) labels = side.LabelValues.empty() ? DistinctLabels(data) : side.LabelValues;
  std::vector<std::size_t> hits(nodes, 0);
  std::vector<std::vector<std::size_t>> votes(nodes, std::vector<std::size_t>(labels.size(), 0));
  TNeuroPatterns set(static_cast<std::int32_t>(data.RowCount()), static_cast<std::int32_t>(n), 0);
  double quantisation = 0.0, topographic = 0.0;
  std::vector<double> u;
  try {
    for (std::size_t r = 0; r < data.RowCount(); ++r) {
      const std::vector<double> in = ScaledInputs(side, data.Inputs[r]);
      TNeuroPattern& pattern = *set.Pattern(static_cast<std::int32_t>(r));
      for (std::size_t i = 0; i < n; ++i) pattern.SetInput(static_cast<std::int32_t>(i), in[i]);
      const TMapWinner winner = map.FindWinner(in);
      const std::size_t best =
          static_cast<std::size_t>(winner.Row) * columns + static_cast<std::size_t>(winner.Column);
      ++hits[best];
      const int label = labels.empty() ? -1 : LabelIndex(labels, data.Labels[r]);
      if (label >= 0) ++votes[best][static_cast<std::size_t>(label)];
    }
    quantisation = map.QuantizationError(set);
    topographic = map.TopographicError(set);
    // Each node's mean distance to its four grid neighbours.
    u = map.UMatrix();
  } catch (const lumivex::Exception& error) {
    throw TUserError(options.Network + ": " + error.what());
  }
  const double uMax = *std::max_element(u.begin(), u.end());

  TGui gui;
  const int cell = options.Cell;
  QImage image(static_cast<int>(columns) * cell, static_cast<int>(rows) * cell, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const std::size_t maxHits = *std::max_element(hits.begin(), hits.end());
    for (std::size_t node = 0; node < nodes; ++node) {
      const int x = static_cast<int>(node % columns) * cell, y = static_cast<int>(node / columns) * cell;
      // Light where the weights are close to the neighbours', dark at borders between clusters.
      const int grey = uMax > 0.0 ? static_cast<int>(std::lround(235.0 - 175.0 * u[node] / uMax)) : 235;
      painter.fillRect(x, y, cell, cell, QColor(grey, grey, grey));
      if (hits[node] == 0) continue;
      QColor colour(40, 40, 40);
      if (!labels.empty() && *std::max_element(votes[node].begin(), votes[node].end()) > 0) {
        const auto most = std::max_element(votes[node].begin(), votes[node].end());
        colour = LabelColour(static_cast<std::size_t>(most - votes[node].begin()));
      }
      const double radius = (cell / 2.0 - 2.0) * std::sqrt(static_cast<double>(hits[node]) / static_cast<double>(maxHits));
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour);
      painter.drawEllipse(QPointF(x + cell / 2.0, y + cell / 2.0), std::max(1.5, radius), std::max(1.5, radius));
    }
  }
  SaveImage(image, options.Output);
  // A picture on standard output leaves the numbers to standard error.
  FILE* text = options.Output == "-" ? stderr : stdout;
  std::fprintf(text, "quantisation error: %s\n", FormatShort(quantisation, 6).c_str());
  std::fprintf(text, "topographic error: %s\n", FormatShort(topographic, 6).c_str());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    std::fprintf(text, "%s: %s\n", labels[i].c_str(), LabelColour(i).name().toStdString().c_str());
  }
  std::fprintf(text, "wrote %s (%d x %d pixels)\n", options.Output.c_str(), image.width(), image.height());
  return 0;
}

int Curve(const std::string& curveFile, const std::string& output, int width, int height) {
  TFilePlan files;
  files.Input(curveFile, "curve");
  files.Output(output, "picture", true);
  files.Check();
  if (width < 200 || height < 150 || width > 8000 || height > 8000) {
    throw TUserError("--size: between 200x150 and 8000x8000 pixels");
  }
  const TCsvTable table = ReadCsv(curveFile);
  const int epochColumn = table.Column("epoch"), errorColumn = table.Column("error"),
            shareColumn = table.Column("recognised");
  if (epochColumn < 0 || errorColumn < 0) {
    throw TUserError(curveFile + ": a training curve needs the columns \"epoch\" and \"error\"");
  }
  if (table.Rows.empty()) throw TUserError(curveFile + ": the curve has no rows");
  std::vector<double> epochs, errors, shares;
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    double epoch = 0.0, error = 0.0, share = 0.0;
    if (!ParseNumber(table.Rows[r][static_cast<std::size_t>(epochColumn)], epoch)) {
      throw TUserError(table.Where(r, static_cast<std::size_t>(epochColumn)) + "not a number");
    }
    if (!ParseNumber(table.Rows[r][static_cast<std::size_t>(errorColumn)], error)) {
      throw TUserError(table.Where(r, static_cast<std::size_t>(errorColumn)) + "not a number");
    }
    epochs.push_back(epoch);
    errors.push_back(error);
    if (shareColumn >= 0 && ParseNumber(table.Rows[r][static_cast<std::size_t>(shareColumn)], share)) {
      shares.push_back(share);
    }
  }
  const bool withShares = shares.size() == epochs.size();

  TGui gui;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  const double left = 60, right = width - 60.0, top = 30, bottom = height - 40.0;
  const double firstEpoch = epochs.front(), lastEpoch = std::max(epochs.back(), firstEpoch + 1);
  const double errorMax = std::max(1e-12, *std::max_element(errors.begin(), errors.end()));
  auto x = [&](double epoch) { return left + (right - left) * (epoch - firstEpoch) / (lastEpoch - firstEpoch); };
  auto yError = [&](double e) { return bottom - (bottom - top) * e / errorMax; };
  auto yShare = [&](double s) { return bottom - (bottom - top) * s; };

  painter.setPen(QPen(QColor(200, 200, 200), 1));
  for (int i = 0; i <= 4; ++i) {
    const double y = top + (bottom - top) * i / 4.0;
    painter.drawLine(QPointF(left, y), QPointF(right, y));
  }
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
  auto text = [&](double px, double py, const std::string& s, int flags) {
    painter.drawText(QRectF(px - 55, py - 9, 110, 18), flags, QString::fromStdString(s));
  };
  for (int i = 0; i <= 4; ++i) {
    const double y = top + (bottom - top) * i / 4.0;
    text(left - 58, y, FormatShort(errorMax * (4 - i) / 4.0, 3), Qt::AlignRight | Qt::AlignVCenter);
    if (withShares) text(right + 58, y, FormatShort((4 - i) / 4.0, 3), Qt::AlignLeft | Qt::AlignVCenter);
  }
  text(left, bottom + 14, FormatShort(firstEpoch, 6), Qt::AlignHCenter | Qt::AlignVCenter);
  text(right, bottom + 14, FormatShort(lastEpoch, 6), Qt::AlignHCenter | Qt::AlignVCenter);
  text((left + right) / 2, bottom + 28, "epoch", Qt::AlignHCenter | Qt::AlignVCenter);
  painter.setPen(QColor("#1f77b4"));
  text(left + 55, top - 16, "error", Qt::AlignLeft | Qt::AlignVCenter);
  if (withShares) {
    painter.setPen(QColor("#2ca02c"));
    text(right - 55, top - 16, "recognised", Qt::AlignRight | Qt::AlignVCenter);
  }

  auto polyline = [&](const std::vector<double>& values, auto y, const QColor& colour) {
    QPainterPath path;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const QPointF point(x(epochs[i]), y(values[i]));
      if (i == 0) {
        path.moveTo(point);
      } else {
        path.lineTo(point);
      }
    }
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  };
  polyline(errors, yError, QColor("#1f77b4"));
  if (withShares) polyline(shares, yShare, QColor("#2ca02c"));
  painter.end();
  SaveImage(image, output);
  std::fprintf(output == "-" ? stderr : stdout, "wrote %s (%d x %d pixels)\n", output.c_str(), width, height);
  return 0;
}

}  // namespace lumivex::cli
