#include <vector>

#include "FuzzLoad.h"
#include "NeuroGridMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes over a map in use: a failed load changes nothing.
  lumivex::fuzzing::FailedLoadChangesNothing(data, size, [] {
    lumivex::TGridMapSettings settings;
    settings.Rows = 2;
    settings.Columns = 3;
    return std::make_unique<lumivex::TGridMapNetwork>(2, settings);
  });
  return lumivex::fuzzing::LoadAndSave(data, size, [](lumivex::TStream& stream) {
    auto map = lumivex::TGridMapNetwork::CreateFromStream(stream);
    // A loaded map must describe itself, answer its queries and train one
    // epoch (its weights may be anything, so the queries may refuse them).
    map->DescribeToString();
    for (std::int32_t j = 0; j < map->NodeTotal(); ++j) map->Neighbours(j);
    const std::vector<double> row(static_cast<std::size_t>(map->InputCount()), 0.5);
    lumivex::TNeuroPatterns patterns;
    for (int p = 0; p < 2; ++p) {
      auto pattern = std::make_unique<lumivex::TNeuroPattern>(map->InputCount(), 0);
      for (std::int32_t k = 0; k < map->InputCount(); ++k) pattern->SetInput(k, p + 0.25 * k);
      patterns.Add(std::move(pattern));
    }
    lumivex::TGridMapSettings settings = map->Settings();
    settings.EpochCount = 1;
    map->SetSettings(settings);
    map->ThreadCount = 2;
    map->Train(&patterns);
    try {
      map->FindWinner(row);
      map->UMatrix();
      map->TopographicError(patterns);
    } catch (const lumivex::Exception&) {
    }
    return map;
  });
}
