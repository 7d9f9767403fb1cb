// Unit tests of the options' one check (Options.cpp): the lists as CLI11
// has always split them, what a check fills in, and which message comes
// first when several values are wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Options.h"
#include "Text.h"

namespace lumivex::cli {
namespace {

// The cases pin down the splitting rule: empty items between or before separators are kept, but
// one separator at the very end is dropped, so an empty text gives one empty item and ",," gives
// two, not three.
TEST(SplitList, SplitsAsTheCommandHasAlwaysSplitItsLists) {
  const struct {
    const char* Text;
    std::vector<std::string> Items;
  } cases[] = {
      {"", {""}},          {"4", {"4"}},           {"4,8,3", {"4", "8", "3"}},
      {"4,8,", {"4", "8"}},  // one separator at the end adds nothing
      {"4,,8", {"4", "", "8"}}, {",4", {"", "4"}}, {",,", {"", ""}},
  };
  // The text is printed in quotes on failure so that the empty case stays visible in the message.
  for (const auto& c : cases) EXPECT_EQ(SplitList(c.Text, ','), c.Items) << '"' << c.Text << '"';
}

// A map command's texts become typed options: the seed is the largest 64-bit value and must come
// back exact, "3x4" splits into 3 rows and 4 columns, "0.5:0.05" gives the starting and final
// rates, and "none" turns scaling off.
TEST(CheckTrainCommand, FillsTheOptionsFromTheTexts) {
  TTrainCommand command;
  command.Options.Kind = TNetworkKind::Map;
  command.Text.Seed = "18446744073709551615";
  command.Text.Grid = "3x4";
  command.Text.MapRate = "0.5:0.05";
  command.Text.Scale = "none";
  command.Text.MaxEpochs = 7;
  CheckTrainCommand(command);
  const TTrainOptions& options = command.Options;
  EXPECT_EQ(options.Seed, 18446744073709551615ull);
  EXPECT_EQ(options.Rows, 3);
  EXPECT_EQ(options.Columns, 4);
  EXPECT_EQ(options.Rate, 0.5);
  EXPECT_EQ(options.FinalRate, 0.05);
  EXPECT_FALSE(options.Scale);
  EXPECT_EQ(options.MaxEpochs, 7);

  // The trailing comma in "5,2," is dropped by the split, so the layers are {5, 2}; HiddenOnly
  // marks them as the middle layers only, leaving the first and last to the data.
  TTrainCommand hidden;
  hidden.Text.Hidden = "5,2,";
  CheckTrainCommand(hidden);
  EXPECT_EQ(hidden.Options.Layers, (std::vector<std::int32_t>{5, 2}));
  EXPECT_TRUE(hidden.Options.HiddenOnly);
}

// Several cases set two wrong values, and the expected message names the one checked first. Traced
// through the cases, the order is: seed, then hidden or layers, layers before momentum, grid
// before the map rate, radius before period, and for a BAM the curve before the test file.
TEST(CheckTrainCommand, RefusesTheFirstWrongValueByItsOption) {
  const struct {
    TNetworkKind Kind;
    // Change writes the wrong values either into Text, which is raw input still to be parsed, or
    // straight into Options, which the check only validates.
    std::function<void(TTrainCommand&)> Change;
    const char* Message;
  } cases[] = {
      {TNetworkKind::Backpropagation, [](TTrainCommand& c) { c.Text.Seed = "-1"; c.Text.Layers = "x"; },
       "--seed: \"-1\" is not a whole number from 0 to 18446744073709551615"},
      {TNetworkKind::Backpropagation, [](TTrainCommand& c) { c.Text.Hidden = "4"; c.Text.Layers = "2,4,1"; },
       "--hidden and --layers: give one of them"},
      {TNetworkKind::Backpropagation, [](TTrainCommand& c) { c.Text.Hidden = "0"; },
       "--hidden: \"0\" is not a list of layer sizes (whole numbers from 1)"},
      {TNetworkKind::Backpropagation, [](TTrainCommand& c) { c.Text.Layers = "2,1.5"; c.Options.Momentum = 2; },
       "--layers: \"2,1.5\" is not a list of whole numbers"},
      {TNetworkKind::Map, [](TTrainCommand& c) { c.Text.Grid = "0x3"; c.Text.MapRate = "1"; },
       "--grid: \"0x3\" is not ROWSxCOLUMNS (1 to 1000 each)"},
      {TNetworkKind::Map, [](TTrainCommand& c) { c.Text.MapRate = "0.5"; }, "--rate: \"0.5\" is not START:END"},
      {TNetworkKind::Map, [](TTrainCommand& c) { c.Text.MapRate = "0.5:1.5"; },
       "--rate: the map's rates lie between 0 and 1"},
      {TNetworkKind::Map, [](TTrainCommand& c) { c.Text.MaxEpochs = 0; }, "--epochs: at least 1 epoch"},
      {TNetworkKind::Adaline, [](TTrainCommand& c) { c.Text.MaxEpochs = 0; }, "--max-epochs: at least 1 epoch"},
      {TNetworkKind::Adaline, [](TTrainCommand& c) { c.Options.Rate = -0.1; },
       "--rate: a learning rate cannot be negative"},
      {TNetworkKind::Backpropagation, [](TTrainCommand& c) { c.Options.Momentum = 1; },
       "--momentum: from 0 up to (not including) 1"},
      {TNetworkKind::Map, [](TTrainCommand& c) { c.Text.Radius = 1001; c.Text.Period = 0; },
       "--radius: from 0 to 1000 nodes"},
      {TNetworkKind::Map, [](TTrainCommand& c) { c.Text.Period = 0; }, "--period: at least 1 epoch"},
      // Then the held-out and stopping options, which need no file either.
      {TNetworkKind::Bam, [](TTrainCommand& c) { c.Options.Curve = "c.csv"; c.Options.Test = "t.csv"; },
       "--curve: a BAM stores its pairs in one pass; there is no curve"},
      {TNetworkKind::Bam, [](TTrainCommand& c) { c.Options.Test = "t.csv"; },
       "--test, --validation-split: a BAM stores its pairs in one pass; there is nothing to hold out for"},
      {TNetworkKind::Adaline, [](TTrainCommand& c) { c.Options.Test = "t.csv"; c.Options.ValidationSplit = 0.2; },
       "--test and --validation-split: give one source of held-out rows, not both"},
      {TNetworkKind::Adaline, [](TTrainCommand& c) { c.Options.ValidationSplit = 1; },
       "--validation-split: a share between 0 and 1 (0.2 holds out a fifth of the rows)"},
      {TNetworkKind::Backpropagation, [](TTrainCommand& c) { c.Options.Patience = -1; },
       "--patience: 0 (none) or more epochs"},
      {TNetworkKind::Backpropagation, [](TTrainCommand& c) { c.Options.Patience = 3; },
       "--patience: needs held-out rows (--test FILE or --validation-split SHARE)"},
      {TNetworkKind::Map, [](TTrainCommand& c) { c.Options.TargetError = 0.1; },
       "--target-error: only for bp and adaline, which learn desired outputs"},
      {TNetworkKind::Adaline, [](TTrainCommand& c) { c.Options.TargetError = -1; },
       "--target-error: a mean absolute error of 0 or more"},
  };
  // Each case starts from a default command, so the only wrong values are the ones Change sets.
  for (const auto& c : cases) {
    TTrainCommand command;
    command.Options.Kind = c.Kind;
    c.Change(command);
    try {
      CheckTrainCommand(command);
      // Reaching this line means the check returned normally, which counts as a failure.
      ADD_FAILURE() << "no error, expected " << c.Message;
    } catch (const TUserError& error) {
      // The message is compared without the "lumivex: " prefix and the newline that the program
      // adds when it prints it.
      EXPECT_STREQ(error.what(), c.Message);
    }
  }
}

// The message helper turns a thrown TUserError into its text and a passing check into "(no
// error)", so every comparison below is a string comparison.
TEST(CheckCommands, CvCurveAndDotRefuseTheirOwnValues) {
  const auto message = [](const std::function<void()>& check) -> std::string {
    try {
      check();
    } catch (const TUserError& error) {
      return error.what();
    }
    return "(no error)";
  };
  TCvCommand cv;
  cv.Options.Folds = 1;
  EXPECT_EQ(message([&] { CheckCvCommand(cv); }), "--folds: at least 2");
  // Folds is set to a valid 2 so that the next refusal can only come from Jobs, where 257 is one
  // above the limit.
  cv.Options.Folds = 2;
  cv.Options.Jobs = 257;
  EXPECT_EQ(message([&] { CheckCvCommand(cv); }), "--jobs: from 1 to 256 threads");

  TCurveCommand curve;
  curve.Size = "640x";
  EXPECT_EQ(message([&] { CheckCurveCommand(curve); }), "--size: \"640x\" is not WIDTHxHEIGHT");
  // Size is made valid here so that the clash between log-x and linear-x is the fault that gets
  // reported.
  curve.Size = "640x360";
  curve.LogX = curve.LinearX = true;
  EXPECT_EQ(message([&] { CheckCurveCommand(curve); }), "--log-x and --linear-x: give one of them");
  curve.LogX = false;
  const TCurveOptions options = CheckCurveCommand(curve);
  EXPECT_EQ(options.Width, 640);
  EXPECT_EQ(options.Height, 360);
  EXPECT_EQ(options.LogX, false);  // asked for, not left to the epochs
  // A default command leaves LogX as an empty optional, which differs from an explicit false.
  EXPECT_FALSE(CheckCurveCommand(TCurveCommand{}).LogX.has_value());

  TDotOptions dot;
  // A count of -1 is refused; the message allows 0.
  dot.SummaryLinks = -1;
  EXPECT_EQ(message([&] { CheckDotOptions(dot); }), "--summary-links: a count of links, 0 or more");
}

}  // namespace
}  // namespace lumivex::cli
