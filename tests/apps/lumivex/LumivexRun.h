// Helpers of the lumivex end-to-end tests: run the real program in a
// temporary folder, read values out of its output and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace lumivex::testing {

inline TRunResult Lumivex(const TTempDir& dir, const std::vector<std::string>& arguments) {
  return RunProgram(LUMIVEX_APP_PATH, dir.Path(), "", "", arguments);
}

inline std::string IrisFile() { return std::string(LUMIVEX_TEST_DATA) + "/iris.csv"; }

// The number after `key` in text ("accuracy: 0.97 (...)" gives 0.97); NaN
// when the key is missing.
inline double NumberAfter(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
  return std::stod(text.substr(at + key.size()));
}

// Width and height from a PNG file's header chunk (big-endian at 16 and 20).
inline std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
  auto at = [&](std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
  };
  return {at(16), at(20)};
}

// The lines of text ended by "\n".
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace lumivex::testing
