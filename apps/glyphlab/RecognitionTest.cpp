/*
 * Measures recognition character by character. For each of GlyphCount characters, RenderGlyph
 * renders it the requested number of times and the values go into the network's input nodes.
 * Compute then runs and WinningOutputIndex is read as the answer. The loop tallies every answer,
 * the correct ones and the wrong ones per answer; once a character's renderings are done, its most
 * frequent wrong answer becomes Confusion.
 */
#include "RecognitionTest.h"

#include <algorithm>
#include <map>

#include "GlyphPatterns.h"

namespace lumivex {

// At most Total(), which is Renderings times the number of characters.
int TRecognitionResult::Recognized() const {
  int sum = 0;
  for (const TCharacterRecognition& character : Characters) sum += character.Recognized;
  return sum;
}

TRecognitionResult TestAllCharacters(TOCRNetwork& network, const QFont& font,
                                     std::uint8_t noisePercent, int renderings) {
  TRecognitionResult result;
  result.Noise = noisePercent;
  // A negative count becomes 0. Each character then has Recognized 0, Confusion NoConfusion and
  // all-zero Answers.
  result.Renderings = std::max(renderings, 0);
  TNeuroValueArray values;
  for (int i = 0; i < GlyphCount; ++i) {
    TCharacterRecognition character;
    // GlyphCount + 1 counters; the last one collects any answer outside 0 to GlyphCount - 1,
    // including -1.
    character.Answers.assign(GlyphCount + 1, 0);
    std::map<std::int32_t, int> wrong;  // answer -> count, in index order
    for (int repeat = 0; repeat < result.Renderings; ++repeat) {
      RenderGlyph(static_cast<std::uint8_t>(FirstGlyphCode + i), font, GlyphGridSize,
                  noisePercent, values, nullptr);
      // Only as many inputs as both sides have are set; any further input nodes keep whatever
      // value they last held.
      const std::int32_t inputs =
          std::min<std::int32_t>(network.InputCount(), static_cast<std::int32_t>(values.size()));
      for (std::int32_t j = 0; j < inputs; ++j) network.InputNode(j)->SetValue(values[j]);
      network.Compute();
      const std::int32_t answer = network.WinningOutputIndex();
      ++character.Answers[answer >= 0 && answer < GlyphCount ? static_cast<std::size_t>(answer)
                                                             : GlyphCount];
      if (answer == i) {
        ++character.Recognized;
      } else {
        ++wrong[answer];
      }
    }
    // The map iterates in ascending answer order and the test is strict >, so ties keep the lowest
    // index. For example, -1 twice and 7 twice give Confusion -1.
    for (const auto& [answer, count] : wrong) {
      if (count > character.ConfusionCount) {
        character.Confusion = answer;
        character.ConfusionCount = count;
      }
    }
    result.Characters.push_back(character);
  }
  return result;
}

}  // namespace lumivex
