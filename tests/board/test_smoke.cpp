#include "board_fixture.h"

namespace test {
namespace {

TEST_F(BoardTest, FirmwareSendsTheIdentificationAndPaintsTheGlassWhite)
{
  const sim::RunResult r = board.run(sim::from_ms(400));
  EXPECT_EQ(r.stop, sim::RunResult::Stop::TimeLimit);
  EXPECT_EQ(board.console(), "id is 80");
  ASSERT_TRUE(board.glass_lit());
  sim::GlassImage glass;
  board.render_glass(glass);
  for (std::uint8_t c : glass.rgb)
    ASSERT_EQ(c, 0xFF);
}

} // namespace
} // namespace test
