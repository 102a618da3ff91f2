// The text trace: line formats, folding of data runs, console text and pin filtering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "sim/core/trace_writer.h"

namespace {

using sim::BusOp;
using sim::from_ms;
using sim::from_us;

// Runs `events` against a trace writer on a temporary file and returns what it wrote
// once the writer is gone.
std::string trace(const std::function<void(sim::TraceWriter &)> &events, bool all_pins = false,
                  std::uint64_t *lines = nullptr)
{
  std::FILE *f = std::tmpfile();
  if (!f)
    return "<no temporary file>";
  {
    // The inner block ends the writer's life before the file is read, so whatever its destructor
    // still writes is included.
    sim::TraceWriter w(f, all_pins);
    events(w);
    w.flush();
    // Read after the flush, so that a run still being folded has been brought to its end before
    // the lines are counted.
    if (lines)
      *lines = w.lines();
  }
  // Switching one stream from writing to reading needs a reposition in between, and the reading
  // has to start at the top anyway.
  std::rewind(f);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  std::fclose(f);
  return out;
}

// Sends the bytes 87 us apart, about one 10-bit frame at 115200 baud, so they count as back to
// back. The time is taken by value: the caller's own t does not move.
void text(sim::TraceWriter &w, sim::Time t, const std::string &s)
{
  // The unsigned type keeps bytes such as 0xFF from turning negative on the way to on_uart.
  for (unsigned char c : s) {
    w.on_uart(t, 1, c);
    t += from_us(87);
  }
}

TEST(TraceWriter, OneLinePerAccessWithItsTimeInNanoseconds)
{
  std::uint64_t lines = 0;
  const std::string out = trace(
      [](sim::TraceWriter &w) {
        w.on_bus(from_us(12345), BusOp::WriteReg, 0x2A00);
        w.on_bus(from_us(12346), BusOp::WriteRam, 0x0001);
        w.on_bus(from_us(12347), BusOp::ReadRam, 0x0080);
        // Earlier than the line before it on purpose: lines keep the order of the calls and are
        // not sorted by time.
        w.on_bus(sim::from_ns(1000), BusOp::WriteReg, 0x000F);
      },
      false, &lines);
  EXPECT_EQ(out, "12345000 W REG 0x2A00\n"
                 "12346000 W RAM 0x0001\n"
                 "12347000 R RAM 0x0080\n"
                 "1000 W REG 0x000F\n");
  EXPECT_EQ(lines, 4u);
}

// Lines within one millisecond share the leading digits of their time; every time must
// still read as its own number, zeros inside the last six digits and jumps back included.
TEST(TraceWriter, TimesAreWholeAcrossMillisecondsAndJumpsBack)
{
  // Whole nanoseconds, which the virtual clock holds exactly.
  const std::uint64_t times_ns[] = {0,
                                    125,
                                    999'875,
                                    1'000'000,
                                    1'000'125,
                                    1'001'000,
                                    1'100'000,
                                    12'000'000,
                                    12'000'500,
                                    1'000'000,
                                    999'875,
                                    35'944'000'125,
                                    35'944'999'875,
                                    35'945'000'000,
                                    12'345'678'901'250};
  std::string expected;
  const std::string out = trace([&](sim::TraceWriter &w) {
    for (std::uint64_t ns : times_ns) {
      const sim::Time t = sim::from_ns(ns);
      // Guards the test data itself: a time that did not survive the conversion would make the
      // expected text wrong. Inside the lambda a failure leaves just the lambda.
      ASSERT_EQ(sim::to_ns(t), ns);
      w.on_bus(t, BusOp::WriteReg, 0x2C00);
      expected += std::to_string(ns) + " W REG 0x2C00\n";
    }
  });
  EXPECT_EQ(out, expected);
}

TEST(TraceWriter, IdenticalStoresFoldIntoOneLineAtTheFirst)
{
  std::uint64_t lines = 0;
  const std::string out = trace(
      [](sim::TraceWriter &w) {
        // The stores come at different times, yet they share one line, which bears the time of the
        // first and the count.
        for (int i = 0; i < 384000; ++i)
          w.on_bus(from_us(100) + 2 * sim::Time(i), BusOp::WriteRam, 0xFFFF);
        w.on_bus(from_us(2000), BusOp::WriteRam, 0x0001);
        w.on_bus(from_us(2001), BusOp::WriteRam, 0x0002);
        w.on_bus(from_us(2002), BusOp::WriteRam, 0x0002);
        // A different kind of access ends the run even though the next store has the same value
        // 0x0002; that store gets a line of its own.
        w.on_bus(from_us(2003), BusOp::WriteReg, 0x2C00); // ends the run
        w.on_bus(from_us(2004), BusOp::WriteRam, 0x0002);
        w.on_bus(from_us(2005), BusOp::ReadRam, 0x0002); // loads never fold
        w.on_bus(from_us(2006), BusOp::ReadRam, 0x0002);
        w.on_bus(from_us(2007), BusOp::WriteRam, 0x0007); // still folded at the end
        w.on_bus(from_us(2008), BusOp::WriteRam, 0x0007);
      },
      false, &lines);
  EXPECT_EQ(out, "100000 W RAM 0xFFFF x384000\n"
                 "2000000 W RAM 0x0001\n"
                 "2001000 W RAM 0x0002 x2\n"
                 "2003000 W REG 0x2C00\n"
                 "2004000 W RAM 0x0002\n"
                 "2005000 R RAM 0x0002\n"
                 "2006000 R RAM 0x0002\n"
                 "2007000 W RAM 0x0007 x2\n");
  // Counts lines written, not accesses: over 384000 calls end up as 8.
  EXPECT_EQ(lines, 8u);
}

TEST(TraceWriter, ConsoleBytesSentBackToBackMakeOneQuotedLine)
{
  const std::string out = trace([](sim::TraceWriter &w) {
    w.on_bus(from_us(10), BusOp::ReadRam, 0x0080);
    // The line is stamped with its first byte's time, 100 us; the times of the other seven are not
    // shown.
    text(w, from_us(100), "id is 80");
    w.on_bus(from_us(900), BusOp::WriteReg, 0xF000); // ends the text
    text(w, from_us(1000), "id is 80");
  });
  EXPECT_EQ(out, "10000 R RAM 0x0080\n"
                 "100000 UART \"id is 80\"\n"
                 "900000 W REG 0xF000\n"
                 "1000000 UART \"id is 80\"\n");
}

// Each byte's time is its line's plus its place times the line's pace: a firmware that
// prints a dot now and then, with nothing else on the bus, gets a line for each dot.
TEST(TraceWriter, APauseOrAnotherPortStartsALine)
{
  const std::string out = trace([](sim::TraceWriter &w) {
    text(w, from_us(100), "ab");
    w.on_uart(from_ms(300), 1, '.');     // a pause
    w.on_uart(from_ms(600), 1, '.');     // another
    // Comes exactly 87 us after the dot, so the pace would allow it on the same line; the change
    // of port alone splits it.
    w.on_uart(from_us(600'087), 2, 'x'); // back to back, but another port
    // The first two bytes set the pace at 8333 us, and the third keeps to it, so 012 stays
    // together although the gaps are far longer than the 87 us above.
    for (int i = 0; i < 3; ++i)          // 1200 baud: a byte every 8.33 ms
      w.on_uart(from_us(700'000 + 8'333 * std::uint64_t(i)), 1, char('0' + i));
    // The last digit was sent at 716666 us. This byte follows 12000 us later, beyond the 8333 us
    // pace, so it starts a line at 728666 us.
    w.on_uart(from_us(700'000 + 8'333 * 2 + 12'000), 1, '!'); // later than its pace
  });
  EXPECT_EQ(out, "100000 UART \"ab\"\n"
                 "300000000 UART \".\"\n"
                 "600000000 UART \".\"\n"
                 "600087000 UART \"x\"\n"
                 "700000000 UART \"012\"\n"
                 "728666000 UART \"!\"\n");
}

TEST(TraceWriter, ConsoleEscapesQuotesBackslashesUnprintables)
{
  const std::string out = trace([](sim::TraceWriter &w) {
    // The zero byte is added as a char because a string literal would end at it. Quotes and
    // backslashes get a backslash, other unprintable bytes two upper-case hex digits, while the
    // tilde and the space stay as they are.
    text(w, 0, std::string("a\"b\\c\n\r\t") + char(0x7F) + char(0xFF) + char(0x00) + "~ ");
  });
  EXPECT_EQ(out, "0 UART \"a\\\"b\\\\c\\x0A\\x0D\\x09\\x7F\\xFF\\x00~ \"\n");
}

TEST(TraceWriter, OnlyBacklightAndResetUnlessAllPinsAreAsked)
{
  // The same five events are played twice, so the two results differ through the all_pins flag
  // alone.
  const auto events = [](sim::TraceWriter &w) {
    w.on_pin(from_us(1), 'B', 1, false);
    w.on_pin(from_us(2), 'B', 2, true);
    w.on_pin(from_us(3), 'A', 0, true);
    w.on_pin(from_us(4), 'C', 13, true);
    w.on_pin(from_us(5), 'B', 0, true);
  };
  EXPECT_EQ(trace(events), "1000 PIN PB1 0\n"
                           "5000 PIN PB0 1\n");
  EXPECT_EQ(trace(events, true), "1000 PIN PB1 0\n"
                                 "2000 PIN PB2 1\n"
                                 "3000 PIN PA0 1\n"
                                 "4000 PIN PC13 1\n"
                                 "5000 PIN PB0 1\n");
}

TEST(TraceWriter, PendingRunsAndTextComeBeforeWhatFollows)
{
  // Every pending run or text must be written out before the event that ends it, or the file would
  // show events out of order. The pin change at 3 us closes the fold, and the one at 6 us closes
  // the text.
  const std::string out = trace([](sim::TraceWriter &w) {
    w.on_bus(from_us(1), BusOp::WriteRam, 0x1111);
    w.on_bus(from_us(2), BusOp::WriteRam, 0x1111);
    w.on_pin(from_us(3), 'B', 0, true);
    w.on_bus(from_us(4), BusOp::WriteRam, 0x2222);
    w.on_uart(from_us(5), 1, 'x');
    w.on_pin(from_us(6), 'B', 0, false);
    w.on_uart(from_us(7), 1, 'y');
  });
  EXPECT_EQ(out, "1000 W RAM 0x1111 x2\n"
                 "3000 PIN PB0 1\n"
                 "4000 W RAM 0x2222\n"
                 "5000 UART \"x\"\n"
                 "6000 PIN PB0 0\n"
                 "7000 UART \"y\"\n");
}

TEST(TraceWriter, TheWriterFlushesWhatIsStillFoldedWhenItGoes)
{
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    // No flush is called here, so the destructor must write both the folded stores and the open
    // console line. The file stays the caller's: it is still read and closed after the writer is
    // gone.
    sim::TraceWriter w(f);
    w.on_bus(from_us(1), BusOp::WriteRam, 0x0005);
    w.on_bus(from_us(2), BusOp::WriteRam, 0x0005);
    w.on_uart(from_us(3), 3, 'z');
  }
  std::rewind(f);
  char buf[256] = {};
  // One byte less than the buffer, so the text stays terminated.
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "1000 W RAM 0x0005 x2\n"
                                 "3000 UART \"z\"\n");
}

// More than the writer's buffer holds, in lines of every kind and a console line longer
// than the buffer: the file must hold the same bytes as the lines formatted one by one.
TEST(TraceWriter, ManyLinesAndALongConsoleLineComeOutWhole)
{
  std::string want;
  char line[64];
  const std::string out = trace([&](sim::TraceWriter &w) {
    sim::Time t = 0;
    for (std::uint32_t i = 0; i < 120'000; ++i) {
      // The step is at least 7 and varies from round to round, so times rise steadily with uneven
      // gaps.
      t += 7 + i % 300;
      const std::uint16_t v = std::uint16_t(i * 40503U);
      // The three kinds take turns, so two stores never follow each other directly and nothing
      // folds: each access has exactly one line to expect.
      const BusOp op = i % 3 == 0 ? BusOp::WriteReg : i % 3 == 1 ? BusOp::WriteRam : BusOp::ReadRam;
      w.on_bus(t, op, v);
      std::snprintf(line, sizeof line, "%llu %s 0x%04X\n", static_cast<unsigned long long>(sim::to_ns(t)),
                    op == BusOp::WriteReg   ? "W REG"
                    : op == BusOp::WriteRam ? "W RAM"
                                            : "R RAM",
                    v);
      want += line;
      if (i % 700 == 0) {
        // The product wraps around at 32 bits, which spreads the values over the whole word. The
        // expected line below must use the same unsigned product.
        w.on_register(t, i % 1400 == 0, "GPIOB.BSRR", i * 2654435761U);
        std::snprintf(line, sizeof line, "%llu %s GPIOB.BSRR 0x%08X\n",
                      static_cast<unsigned long long>(sim::to_ns(t)), i % 1400 == 0 ? "WR" : "RD",
                      i * 2654435761U);
        want += line;
      }
      if (i % 1000 == 0) {
        w.on_pin(t, 'B', 1, i % 2000 == 0);
        std::snprintf(line, sizeof line, "%llu PIN PB1 %d\n", static_cast<unsigned long long>(sim::to_ns(t)),
                      i % 2000 == 0 ? 1 : 0);
        want += line;
      }
    }
    // Every backslash is escaped, so these 700000 bytes become 1.4 million characters on a single
    // line.
    const std::string long_text(700'000, '\\');
    text(w, t, long_text);
    // t still holds the time of the first console byte, because text() advanced its own copy.
    std::snprintf(line, sizeof line, "%llu UART \"", static_cast<unsigned long long>(sim::to_ns(t)));
    want += line;
    for (std::size_t i = 0; i < long_text.size(); ++i)
      want += "\\\\";
    want += "\"\n";
  });
  // Makes sure the run really was large; a short output could match without ever filling the
  // buffer.
  ASSERT_GT(out.size(), std::size_t(3) << 20);
  // Compared as a plain truth value so that a failure prints the first differing offset, not
  // megabytes of text.
  EXPECT_TRUE(out == want) << "first difference at byte "
                           << std::mismatch(out.begin(), out.end(), want.begin(), want.end()).first -
                                  out.begin();
}

TEST(TraceWriter, RegisterAccessesCarryTheNameAndWholeWord)
{
  const std::string out = trace([](sim::TraceWriter &w) {
    w.on_bus(from_us(1), BusOp::WriteRam, 0x1111);
    w.on_register(from_us(2), false, "RCC.CR", 0x03030083);
    // An empty name is shown as a question mark, so the line keeps its four fields.
    w.on_register(from_us(3), true, "", 0xFFFFFFFF);
    w.on_register(from_us(4), true, "TIM6.ARR", 0x0000000A);
  });
  EXPECT_EQ(out, "1000 W RAM 0x1111\n"
                 "2000 RD RCC.CR 0x03030083\n"
                 "3000 WR ? 0xFFFFFFFF\n"
                 "4000 WR TIM6.ARR 0x0000000A\n");
}

TEST(TraceWriter, AShortWriteIsReported)
{
  // On Linux, writes to this device fail as if the disk were full, which gives a real write error
  // without filling one.
  std::FILE *full = std::fopen("/dev/full", "w");
  if (full == nullptr)
    GTEST_SKIP() << "no /dev/full on this host";
  {
    sim::TraceWriter w(full);
    w.on_bus(0, BusOp::WriteReg, 0x2C00);
    EXPECT_FALSE(w.failed()); // still in the buffer
    // The failure surfaces only when the buffered line is handed to the file.
    w.flush();
    EXPECT_TRUE(w.failed());
  }
  std::fclose(full);
}

} // namespace
