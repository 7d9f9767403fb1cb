// RecognitionTest: how well a network recognises each of the 58 characters
// through noise. Every character is rendered a number of times at one noise
// level and fed to the network; per character it counts the renderings
// recognised as that character and the most frequent wrong answer.
// No window: the rendering needs a QGuiApplication only.
#pragma once

#include <QFont>

#include <cstdint>
#include <vector>

#include "OCRNetwork.h"

namespace lumivex {

struct TCharacterRecognition {
  int Recognized = 0;
  // The wrong answer given most often (an output index; -1 for "no
  // answer"), the lowest index among equals; NoConfusion when every
  // rendering was recognised.
  static constexpr std::int32_t NoConfusion = -2;
  std::int32_t Confusion = NoConfusion;
  int ConfusionCount = 0;
  // How often each answer was given: entry k for output k (the character
  // of code 65 + k), the last entry for "no answer" (-1).
  std::vector<int> Answers;
};

struct TRecognitionResult {
  std::uint8_t Noise = 0;
  int Renderings = 0;  // per character
  std::vector<TCharacterRecognition> Characters;  // index i: code 65 + i

  int Recognized() const;
  int Total() const { return Renderings * static_cast<int>(Characters.size()); }
};

// Renders each character (codes 65 to 122, in order) renderings times with
// noisePercent noise, sets the network's first InputCount inputs from the
// grid (at most the 100 grid values), computes and takes the winning
// output. Draws random numbers only when noisePercent > 0.
TRecognitionResult TestAllCharacters(TOCRNetwork& network, const QFont& font,
                                     std::uint8_t noisePercent, int renderings);

}  // namespace lumivex
