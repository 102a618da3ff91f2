// The formatted-output engine of the chip's console and string formatting.
#include "chip_format.h"

#include <stddef.h>
#include <stdint.h>

namespace {

// Output sink shared by all conversions: each character passes through emit, so count ends as the
// result of chip_vformat. No terminator is added.
struct Out
{
  chip_put_fn put;
  void *ctx;
  int count;

  void emit(char c)
  {
    put(c, ctx);
    count++;
  }
  // A count of zero or less writes nothing.
  void repeat(char c, int n)
  {
    for (; n > 0; n--)
      emit(c);
  }
};

enum Flags : unsigned
{
  kLeft = 1U,
  kZero = 2U,
  kPlus = 4U,
  kSpace = 8U,
  kAlt = 16U
};

// One parsed directive, built afresh for each '%'. Precision -1 differs from 0: the value 0 prints
// as 0 with "%d" but as nothing with "%.0d".
struct Directive
{
  unsigned flags = 0;
  int width = 0;
  int precision = -1; // none
};

// One integer conversion: sign or prefix, precision zeros, digits, padded to the width.
void put_integer(Out &out, const Directive &directive, uintmax_t magnitude, bool negative, unsigned base,
                 bool upper, bool is_signed)
{
  char digits[24]; // 64 bits in octal: 22 digits
  int n = 0;
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Precision 0 with the value 0 produces no digit.
  if (!(magnitude == 0 && directive.precision == 0)) {
    // Digits are stored lowest first: 305 in base 10 becomes 5, 0, 3, and the last loop reads them
    // backwards. Testing after the step gives the value 0 its one digit.
    do {
      digits[n++] = set[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  char prefix[2];
  int prefix_len = 0;
  // Signs belong to signed conversions only, and '+' wins over the space flag.
  if (is_signed) {
    if (negative)
      prefix[prefix_len++] = '-';
    else if (directive.flags & kPlus)
      prefix[prefix_len++] = '+';
    else if (directive.flags & kSpace)
      prefix[prefix_len++] = ' ';
  } else if ((directive.flags & kAlt) && base == 16 && n > 0 && !(n == 1 && digits[0] == '0')) {
    // Zero gets no prefix: "%#x" prints 255 as 0xff but 0 as 0.
    prefix[prefix_len++] = '0';
    prefix[prefix_len++] = upper ? 'X' : 'x';
  }
  // Precision is a minimum number of digits: "%.5d" of 42 has n = 2, so zeros = 3 and the output
  // is 00042.
  int zeros = directive.precision > n ? directive.precision - n : 0;
  if (!is_signed && (directive.flags & kAlt) && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != '0'))
    zeros = 1; // the alternate octal form starts with 0
  int pad = directive.width - (prefix_len + zeros + n);
  if (pad < 0)
    pad = 0;
  // Zero padding gives way to left alignment and to an explicit precision. It goes after the sign,
  // spaces go before it: -42 is -00042 with "%06d" and three spaces then -42 with "%6d".
  const bool zero_pad = (directive.flags & kZero) && !(directive.flags & kLeft) && directive.precision < 0;
  if (!(directive.flags & kLeft) && !zero_pad)
    out.repeat(' ', pad);
  for (int i = 0; i < prefix_len; i++)
    out.emit(prefix[i]);
  if (zero_pad)
    out.repeat('0', pad);
  out.repeat('0', zeros);
  while (n > 0)
    out.emit(digits[--n]);
  if (directive.flags & kLeft)
    out.repeat(' ', pad);
}

// Takes a length instead of relying on a terminator, so it serves a single character and a string
// cut by its precision alike. Padding is spaces even with the zero flag.
void put_text(Out &out, const Directive &directive, const char *s, int len)
{
  const int pad = directive.width > len ? directive.width - len : 0;
  if (!(directive.flags & kLeft))
    out.repeat(' ', pad);
  for (int i = 0; i < len; i++)
    out.emit(s[i]);
  if (directive.flags & kLeft)
    out.repeat(' ', pad);
}

// The argument size named by the directive. It selects the type read with va_arg, which must match
// what the caller passed; kInt also stands for no modifier.
enum class Length
{
  kInt,
  kChar,
  kShort,
  kLong,
  kLongLong,
  kSize,
  kMax,
  kPtrdiff
};

} // namespace

// Walks the format once, copying plain text and parsing each directive in the order flags, width,
// precision, length, conversion. Arguments are read from a copy, so the caller's list keeps its
// position.
extern "C" int chip_vformat(chip_put_fn put, void *ctx, const char *format, va_list args)
{
  Out out{put, ctx, 0};
  va_list ap;
  va_copy(ap, args);
  for (const char *p = format; *p != '\0'; p++) {
    if (*p != '%') {
      out.emit(*p);
      continue;
    }
    // Kept so that the default case can print the directive as written.
    const char *start = p++;
    Directive directive;
    for (;; p++) {
      // Leading zeros are taken as flags here, so "%08x" gives kZero and then width 8.
      if (*p == '-')
        directive.flags |= kLeft;
      else if (*p == '0')
        directive.flags |= kZero;
      else if (*p == '+')
        directive.flags |= kPlus;
      else if (*p == ' ')
        directive.flags |= kSpace;
      else if (*p == '#')
        directive.flags |= kAlt;
      else
        break;
    }
    if (*p == '*') {
      directive.width = va_arg(ap, int);
      // A negative width argument means left alignment: -6 becomes kLeft with width 6.
      if (directive.width < 0) {
        directive.flags |= kLeft;
        directive.width = -directive.width;
      }
      p++;
    } else {
      while (*p >= '0' && *p <= '9')
        directive.width = directive.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      p++;
      // A dot with no digits after it means precision 0.
      directive.precision = 0;
      if (*p == '*') {
        directive.precision = va_arg(ap, int);
        if (directive.precision < 0)
          directive.precision = -1;
        p++;
      } else {
        while (*p >= '0' && *p <= '9')
          directive.precision = directive.precision * 10 + (*p++ - '0');
      }
    }
    Length length = Length::kInt;
    if (*p == 'h') {
      length = p[1] == 'h' ? Length::kChar : Length::kShort;
      p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l') {
      length = p[1] == 'l' ? Length::kLongLong : Length::kLong;
      p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'z') {
      length = Length::kSize;
      p++;
    } else if (*p == 'j') {
      length = Length::kMax;
      p++;
    } else if (*p == 't') {
      length = Length::kPtrdiff;
      p++;
    }
    const char conv = *p;
    switch (conv) {
    case 'd':
    case 'i': {
      intmax_t v;
      switch (length) {
      case Length::kChar:
        // Small types arrive promoted to int and are cut back here: "%hhd" of 300 prints 44.
        v = (signed char)va_arg(ap, int);
        break;
      case Length::kShort:
        v = (short)va_arg(ap, int);
        break;
      case Length::kLong:
        v = va_arg(ap, long);
        break;
      case Length::kLongLong:
        v = va_arg(ap, long long);
        break;
      case Length::kSize:
        v = (intmax_t)va_arg(ap, size_t);
        break;
      case Length::kMax:
        v = va_arg(ap, intmax_t);
        break;
      case Length::kPtrdiff:
        v = va_arg(ap, ptrdiff_t);
        break;
      default:
        v = va_arg(ap, int);
        break;
      }
      // Negated in unsigned arithmetic, because the most negative intmax_t has no positive
      // counterpart and negating it as signed would overflow.
      const uintmax_t magnitude = v < 0 ? uintmax_t(0) - uintmax_t(v) : uintmax_t(v);
      put_integer(out, directive, magnitude, v < 0, 10, false, true);
      break;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
      uintmax_t v;
      switch (length) {
      case Length::kChar:
        v = (unsigned char)va_arg(ap, unsigned);
        break;
      case Length::kShort:
        v = (unsigned short)va_arg(ap, unsigned);
        break;
      case Length::kLong:
        v = va_arg(ap, unsigned long);
        break;
      case Length::kLongLong:
        v = va_arg(ap, unsigned long long);
        break;
      case Length::kSize:
        v = va_arg(ap, size_t);
        break;
      case Length::kMax:
        v = va_arg(ap, uintmax_t);
        break;
      case Length::kPtrdiff:
        v = (uintmax_t)va_arg(ap, ptrdiff_t);
        break;
      default:
        v = va_arg(ap, unsigned);
        break;
      }
      const unsigned base = conv == 'u' ? 10U : conv == 'o' ? 8U : 16U;
      put_integer(out, directive, v, false, base, conv == 'X', false);
      break;
    }
    case 'p': {
      // The alternate flag adds 0x, except for a null pointer, which put_integer prints as a bare
      // 0.
      Directive ptr = directive;
      ptr.flags |= kAlt;
      put_integer(out, ptr, (uintptr_t)va_arg(ap, void *), false, 16, false, false);
      break;
    }
    case 'c': {
      const char c = (char)va_arg(ap, int);
      // With the length fixed at 1, a zero character is sent too.
      put_text(out, directive, &c, 1);
      break;
    }
    case 's': {
      const char *s = va_arg(ap, const char *);
      // The replacement text obeys width and precision as well: "%.3s" of a null pointer prints
      // (nu.
      if (s == nullptr)
        s = "(null)";
      int len = 0;
      while (s[len] != '\0' && (directive.precision < 0 || len < directive.precision))
        len++;
      put_text(out, directive, s, len);
      break;
    }
    case '%':
      out.emit('%');
      break;
    default:
      // Not provided (floating point, %n) or malformed: the directive as written.
      for (const char *q = start; q <= p && *q != '\0'; q++)
        out.emit(*q);
      // The format ended inside the directive. Stepping back lets the loop's p++ land on the
      // terminator instead of beyond it.
      if (*p == '\0')
        p--;
      break;
    }
  }
  va_end(ap);
  return out.count;
}
