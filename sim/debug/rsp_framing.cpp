/*
 * Turns payloads into framed packets and takes them apart again one byte at a time. For sending,
 * binary data is escaped first and then framed, because the checksum covers the bytes as they go
 * over the wire. For receiving, PacketReader collects a payload and checks its sum with the
 * escapes still in place, so unescaping is the caller's step after a Packet event. The hex helpers
 * serve both the checksum digits and the packet contents.
 */
#include "sim/debug/rsp_framing.h"

namespace sim::debug {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::uint8_t checksum(std::string_view payload)
{
  std::uint8_t sum = 0;
  for (char c : payload)
    sum = std::uint8_t(sum + std::uint8_t(c));
  return sum;
}

// The sum of "OK" is 0x4F + 0x4B = 0x9A, so the packet is "$OK#9a".
std::string frame(std::string_view payload)
{
  const std::uint8_t sum = checksum(payload);
  std::string out;
  out.reserve(payload.size() + 4);
  out += '$';
  out += payload;
  out += '#';
  out += kDigits[sum >> 4];
  out += kDigits[sum & 15];
  return out;
}

std::string escape_binary(std::span<const std::uint8_t> data)
{
  std::string out;
  out.reserve(data.size());
  for (std::uint8_t b : data) {
    // '*' is escaped too because it marks run-length encoding in replies. '}' (0x7D) goes out as
    // "}]", ']' being 0x5D.
    if (b == '#' || b == '$' || b == '}' || b == '*') {
      out += '}';
      out += char(b ^ 0x20);
    } else {
      out += char(b);
    }
  }
  return out;
}

std::optional<std::string> unescape_binary(std::string_view data)
{
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '}') {
      out += data[i];
      continue;
    }
    if (++i == data.size())
      return std::nullopt;
    out += char(data[i] ^ 0x20);
  }
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes)
{
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string to_hex(std::string_view text)
{
  return to_hex(std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

std::optional<std::string> from_hex(std::string_view hex)
{
  if (hex.size() % 2)
    return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    out += char(hi << 4 | lo);
  }
  return out;
}

std::optional<std::uint64_t> parse_hex(std::string_view text)
{
  // Sixteen digits fill 64 bits exactly; one more would shift the top digit out unnoticed.
  if (text.empty() || text.size() > 16)
    return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    const int d = hex_value(c);
    if (d < 0)
      return std::nullopt;
    v = v << 4 | std::uint64_t(d);
  }
  return v;
}

// A '$' starts a packet; inside another one it means that one was cut short.
PacketReader::Event PacketReader::restart()
{
  payload_.clear();
  overlong_ = false;
  state_ = State::Payload;
  return Event::Truncated;
}

PacketReader::Event PacketReader::feed(char c)
{
  switch (state_) {
  case State::Idle:
    if (c == '$') {
      // The Truncated result is dropped here, since no packet was open to be cut short.
      restart();
      return Event::None;
    }
    if (c == '+')
      return Event::Ack;
    if (c == '-')
      return Event::Nak;
    if (c == '\x03')
      return Event::Interrupt;
    return Event::None; // line noise between packets
  case State::Payload:
    if (c == '#') {
      state_ = State::Check1;
    } else if (c == '$') {
      return restart();
    } else if (payload_.size() < max_payload_) {
      // Once the limit is reached further bytes are only flagged, so the buffer stays bounded
      // while the reader still finds the '#'. A payload of exactly max_payload_ bytes is accepted.
      payload_ += c;
    } else {
      overlong_ = true;
    }
    return Event::None;
  case State::Check1:
    if (c == '$')
      return restart();
    check_hi_ = c;
    state_ = State::Check2;
    return Event::None;
  case State::Check2: {
    if (c == '$')
      return restart();
    // The reader goes idle before judging the packet, so it is ready for the next one whatever the
    // verdict. Overlong comes before the checksum, which could not match a payload with bytes
    // missing.
    state_ = State::Idle;
    if (overlong_)
      return Event::Overlong;
    const int hi = hex_value(check_hi_), lo = hex_value(c);
    if (hi < 0 || lo < 0 || std::uint8_t(hi << 4 | lo) != checksum(payload_))
      return Event::BadChecksum;
    return Event::Packet;
  }
  }
  return Event::None;
}

} // namespace sim::debug
