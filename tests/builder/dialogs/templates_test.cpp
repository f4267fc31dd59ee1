// Dialog units to pixels, the one conversion every window system's layout
// goes through; where the help pages lie.
#include <gtest/gtest.h>

#include "builder/dialogs/help.h"
#include "builder/dialogs/templates.h"

namespace {

TEST(DialogUnits, ScaleByAQuarterOfTheCharacterWidthAndAnEighthOfItsHeight) {
  struct Case {
    BaseUnits base;
    Rect units, pixels;
  } cases[] = {
      {{6, 13}, {0, 0, 289, 159}, {0, 0, 434, 258}},  // 289 * 6 / 4 = 433.5, rounded up
      {{7, 15}, {216, 54, 63, 95}, {378, 101, 110, 178}},
      {{8, 16}, {7, 8, 20, 8}, {14, 16, 40, 16}},
  };
  for (const Case& c : cases) {
    Rect r = DialogUnitsToPixels(c.units, c.base);
    EXPECT_EQ(r.x, c.pixels.x);
    EXPECT_EQ(r.y, c.pixels.y);
    EXPECT_EQ(r.w, c.pixels.w);
    EXPECT_EQ(r.h, c.pixels.h);
  }
  // The average width of the 52 letters, halved with rounding up.
  EXPECT_EQ(BaseUnitsOfFont(52 * 6 + 10, 13).x, 6);
  EXPECT_EQ(BaseUnitsOfFont(52 * 7, 15).x, 7);
}

}  // namespace

namespace {

TEST(HelpPages, LieBesideTheProgramUnderItsNameWithoutExtension) {
  struct Case {
    const char* program;
    int context;
    const char* page;
  } cases[] = {
      {"/usr/bin/tessaly", 100, "/usr/bin/tessaly-100.html"},
      {"/opt/app.d/tessaly", 310, "/opt/app.d/tessaly-310.html"},
      {"/opt/tessaly.bin", 100, "/opt/tessaly-100.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpPageFor(c.program, c.context), c.page);
}

}  // namespace
