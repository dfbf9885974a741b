// Decimal text: one grammar read by a lexer, then an exact or a rounding builder on top of it,
// and the plain positional writer.
#include "platform/decimal/decimal.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace tevrin {

std::string_view error_text(DecimalError error) {
  switch (error) {
    case DecimalError::None: return "";
    case DecimalError::Empty: return "Invalid decimal: empty";
    case DecimalError::TwoPoints: return "Invalid decimal: two decimal points";
    case DecimalError::LeadingUnderscore: return "Invalid decimal: must start lead with a number";
    case DecimalError::UnknownCharacter: return "Invalid decimal: unknown character";
    case DecimalError::NoDigits: return "Invalid decimal: no digits found";
    case DecimalError::Overflow: return "Invalid decimal: overflow from too many digits";
    case DecimalError::Precision: return "Number has a high precision that can not be represented.";
  }
  return "";
}

namespace {

using E = DecimalError;
constexpr u128 kMax = Decimal::kMaxCoefficient;
constexpr int64_t kExponentCap = 1'000'000'000;  // far past anything that can fit

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shape of a text that fits the grammar. The digit regions still hold their '_'
// separators; n_int and n_frac count digits only.
struct Lexed {
  bool negative = false;
  const char* int_begin = nullptr;
  const char* int_end = nullptr;
  const char* frac_begin = nullptr;
  const char* frac_end = nullptr;
  int64_t n_int = 0;
  int64_t n_frac = 0;
  int64_t exponent = 0;
};

E lex(std::string_view text, Lexed& lx) {
  if (text.empty()) return E::Empty;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (*p == '+' || *p == '-') {
    lx.negative = *p == '-';
    ++p;
  }
  lx.int_begin = p;
  const char* point = nullptr;
  for (; p != end; ++p) {
    const char c = *p;
    if (is_digit(c)) {
      ++(point ? lx.n_frac : lx.n_int);
    } else if (c == '_') {
      if (lx.n_int + lx.n_frac == 0) return E::LeadingUnderscore;
    } else if (c == '.') {
      if (point) return E::TwoPoints;
      point = p;
    } else if (c == 'E' || c == 'e') {
      break;
    } else {
      return E::UnknownCharacter;
    }
  }
  if (lx.n_int + lx.n_frac == 0) return E::NoDigits;
  lx.int_end = point ? point : p;
  lx.frac_begin = point ? point + 1 : p;
  lx.frac_end = p;
  if (p == end) return E::None;

  // Exponent: sign and at least one digit, then nothing else.
  ++p;
  bool negative_exponent = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative_exponent = *p == '-';
    ++p;
  }
  if (p == end) return E::UnknownCharacter;
  int64_t e = 0;
  for (; p != end; ++p) {
    if (!is_digit(*p)) return E::UnknownCharacter;
    if (e < kExponentCap) e = e * 10 + (*p - '0');
  }
  lx.exponent = negative_exponent ? -e : e;
  return E::None;
}

// Walks the digits of the integer region and then the fraction region, skipping separators.
class DigitStream {
 public:
  explicit DigitStream(const Lexed& lx) : lx_(lx), p_(lx.int_begin), end_(lx.int_end) {}
  // The next digit, or -1 when both regions are used up.
  int next() {
    for (;;) {
      while (p_ != end_) {
        const char c = *p_++;
        if (is_digit(c)) return c - '0';
      }
      if (in_frac_) return -1;
      in_frac_ = true;
      p_ = lx_.frac_begin;
      end_ = lx_.frac_end;
    }
  }

 private:
  const Lexed& lx_;
  const char* p_;
  const char* end_;
  bool in_frac_ = false;
};

DecimalResult finish(u128 coefficient, int64_t scale, bool negative) {
  DecimalResult r;
  r.value.coefficient = coefficient;
  r.value.scale = static_cast<uint8_t>(scale);
  r.value.negative = negative && coefficient != 0;
  return r;
}

DecimalResult fail(E e) {
  DecimalResult r;
  r.error = e;
  return r;
}

DecimalResult build_exact(const Lexed& lx) {
  u128 c = 0;
  DigitStream digits(lx);
  for (int64_t i = 0; i < lx.n_int + lx.n_frac; ++i) {
    c = c * 10 + static_cast<unsigned>(digits.next());
    if (c > kMax) return fail(i < lx.n_int ? E::Overflow : E::Precision);
  }
  int64_t scale = lx.n_frac - lx.exponent;
  if (scale < 0) {
    if (c != 0) {
      for (int64_t i = 0; i < -scale; ++i) {
        c *= 10;
        if (c > kMax) return fail(E::Overflow);
      }
    }
    scale = 0;
  }
  if (scale > Decimal::kMaxScale) return fail(E::Precision);
  return finish(c, scale, lx.negative);
}

// The digits are read as one stream with the point at `point` digits from its start (the
// exponent moves it); positions before the stream or after its end are zeros.
DecimalResult build_rounded(const Lexed& lx) {
  const int64_t len = lx.n_int + lx.n_frac;
  const int64_t point = lx.n_int + lx.exponent;
  DigitStream digits(lx);
  int64_t used = 0;
  u128 c = 0;

  // Integer part: every digit must fit.
  for (int64_t i = 0; i < point; ++i) {
    unsigned d = 0;
    if (used < len) {
      d = static_cast<unsigned>(digits.next());
      ++used;
    } else if (c == 0) {
      break;  // only zeros are left to multiply in
    }
    c = c * 10 + d;
    if (c > kMax) return fail(E::Overflow);
  }

  // Fraction: keep digits while they fit; the first that does not decides the rounding.
  int64_t scale = 0;
  int64_t leading_zeros = point < 0 ? -point : 0;
  for (;;) {
    unsigned d;
    if (leading_zeros > 0) {
      d = 0;
      --leading_zeros;
    } else if (used < len) {
      d = static_cast<unsigned>(digits.next());
      ++used;
    } else {
      break;
    }
    if (scale == Decimal::kMaxScale || c * 10 + d > kMax) {
      if (d >= 5) {
        c += 1;
        if (c > kMax) {
          if (scale == 0) return fail(E::Overflow);
          c = (c + 5) / 10;
          --scale;
        }
      }
      break;
    }
    c = c * 10 + d;
    ++scale;
  }
  return finish(c, scale, lx.negative);
}

// Digits of v, most significant first; returns their count (1..29).
size_t coefficient_digits(u128 v, char* out) {
  if (v <= UINT64_MAX) return static_cast<size_t>(std::to_chars(out, out + 20, static_cast<uint64_t>(v)).ptr - out);
  constexpr uint64_t k1e19 = 10'000'000'000'000'000'000ull;
  const auto high = static_cast<uint64_t>(v / k1e19);  // < 10^10 since v < 2^96
  uint64_t low = static_cast<uint64_t>(v % k1e19);
  char* o = std::to_chars(out, out + 20, high).ptr;
  for (int i = 18; i >= 0; --i) {
    o[i] = static_cast<char>('0' + low % 10);
    low /= 10;
  }
  return static_cast<size_t>(o + 19 - out);
}

}  // namespace

DecimalResult parse_decimal_exact(std::string_view text) {
  Lexed lx;
  const E e = lex(text, lx);
  if (e != E::None) return fail(e);
  return build_exact(lx);
}

DecimalResult parse_decimal_rounded(std::string_view text) {
  Lexed lx;
  const E e = lex(text, lx);
  if (e != E::None) return fail(e);
  return build_rounded(lx);
}

size_t format_decimal(const Decimal& d, char* out) {
  char digits[32];
  const size_t n = coefficient_digits(d.coefficient, digits);
  const size_t scale = d.scale;
  char* o = out;
  if (d.negative) *o++ = '-';
  if (scale == 0) {
    std::memcpy(o, digits, n);
    o += n;
  } else if (n > scale) {
    std::memcpy(o, digits, n - scale);
    o += n - scale;
    *o++ = '.';
    std::memcpy(o, digits + (n - scale), scale);
    o += scale;
  } else {
    *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', scale - n);
    o += scale - n;
    std::memcpy(o, digits, n);
    o += n;
  }
  return static_cast<size_t>(o - out);
}

std::string decimal_to_string(const Decimal& d) {
  char buf[kDecimalTextMax];
  return std::string(buf, format_decimal(d, buf));
}

uint32_t digit_count(const Decimal& d) {
  // 10^0 .. 10^38: every power of ten below 2^128.
  static constexpr std::array<u128, 39> kPowersOfTen = [] {
    std::array<u128, 39> p{};
    u128 v = 1;
    for (auto& x : p) {
      x = v;
      v *= 10;
    }
    return p;
  }();
  const u128 c = d.coefficient;
  if (c == 0) return 1;
  // From the bit width b, floor(b * log10(2)) (1233 / 4096 is close enough below 2^128) is
  // the digit count or one less; the power of ten in between decides.
  const auto high = static_cast<uint64_t>(c >> 64);
  const int bits = high ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<uint64_t>(c));
  const auto t = static_cast<uint32_t>(bits * 1233) >> 12;
  return t + (c >= kPowersOfTen[t] ? 1 : 0);
}

}  // namespace tevrin
