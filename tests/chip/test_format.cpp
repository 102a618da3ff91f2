// The chip's formatted-output engine against the host's own printf, for the conversions
// it provides.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "chip_format.h"

namespace {

// Renders the same arguments twice, through chip_vformat and through the host's snprintf, and
// compares the two strings. The chip side hands over one character at a time, and the context
// pointer carries the string that collects them. Expected text is written out as a literal where
// the host is no reference, such as a null string.
void append(char c, void *ctx) { static_cast<std::string *>(ctx)->push_back(c); }

std::string chip(const char *format, ...)
{
  std::string out;
  va_list args;
  va_start(args, format);
  const int n = chip_vformat(append, &out, format, args);
  va_end(args);
  // The returned count must equal the number of characters handed to append; the format is printed
  // to name the failing case.
  EXPECT_EQ(n, int(out.size())) << format;
  return out;
}

template <typename... A> std::string host(const char *format, A... args)
{
  // snprintf cuts at 127 characters plus the terminator, so a longer case needs a bigger buffer
  // here.
  char buf[128];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

TEST(ChipFormat, IntegersAsTheHostFormatsThem)
{
  const char *int_formats[] = {"%d",
                               "%i",
                               "%5d",
                               "%-5d|",
                               "%05d",
                               "%+d",
                               "% d",
                               "%.3d",
                               "%8.3d",
                               "%x",
                               "%X",
                               "%04X",
                               "%#x",
                               "%#o",
                               "%o",
                               "%u",
                               "%-#8x|",
                               "%.0d",
                               "%#.0x",
                               "%+05d",
                               "id is %x",
                               "ID:0x%x",
                               "read color:0x%04X"};
  // Zero is a case of its own: "%.0d" prints nothing and "%#x" drops the prefix. The last value is
  // the most negative int, whose magnitude does not fit an int.
  const int values[] = {0, 1, -1, 7, 42, -42, 0x5510, 0xFFFF, 0x7FFFFFFF, int(0x80000000)};
  for (const char *f : int_formats)
    for (int v : values)
      EXPECT_EQ(chip(f, v), host(f, v)) << f << " with " << v;
  for (long long v : {0LL, -1LL, 1234567890123LL, -9223372036854775807LL - 1}) {
    EXPECT_EQ(chip("%lld", v), host("%lld", v));
    EXPECT_EQ(chip("%llx", (unsigned long long)v), host("%llx", (unsigned long long)v));
  }
  // The length modifiers narrow the value: 0x1FF prints as ff and 0x12345 as 2345.
  EXPECT_EQ(chip("%hhx %hx %lx %zu", 0x1FF, 0x12345, 0xDEADBEEFUL, size_t(99)),
            host("%hhx %hx %lx %zu", 0x1FF, 0x12345, 0xDEADBEEFUL, size_t(99)));
  EXPECT_EQ(chip("%*d|%-*d|%.*d", 6, 42, 6, 42, 4, 42), host("%*d|%-*d|%.*d", 6, 42, 6, 42, 4, 42));
}

TEST(ChipFormat, TextAndDirectives)
{
  EXPECT_EQ(chip("%s|%5s|%-5s|%.2s|%c%c", "ab", "ab", "ab", "abc", 'x', 'y'),
            host("%s|%5s|%-5s|%.2s|%c%c", "ab", "ab", "ab", "abc", 'x', 'y'));
  EXPECT_EQ(chip("100%%"), "100%");
  EXPECT_EQ(chip("%s", static_cast<const char *>(nullptr)), "(null)");
  // Floating-point conversions are not provided: the directive comes out as written and
  // the following arguments stay in place.
  EXPECT_EQ(chip("%f then %d", 7), "%f then 7");
  EXPECT_EQ(chip("ends in %"), "ends in %");
  EXPECT_EQ(chip(""), "");
}

} // namespace
