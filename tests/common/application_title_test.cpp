/*
 * Checks ApplicationTitle against a table of paths: directories go first, so the dot in
 * "/dir.d/prog" cuts nothing, and a path ending in a slash gives an empty title.
 */
#include "common/application_title.h"

#include <gtest/gtest.h>

namespace tilpaxo {
namespace {

TEST(ApplicationTitle, IsTheFileNameCutBeforeItsFirstDot) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/Tilpaxo", "Tilpaxo"}, {"Tilpaxo", "Tilpaxo"},  {"/opt/x/Station.bin", "Station"},
      {"./my.station.v2", "my"},       {"/dir.d/prog", "prog"}, {"/usr/bin/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplicationTitle(c.path), c.title) << c.path;
}

}  // namespace
}  // namespace tilpaxo
