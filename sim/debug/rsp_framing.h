// The framing of the remote serial protocol: `$payload#cs` packets with a modulo-256
// checksum in two hex digits, '+'/'-' acknowledgements, and the 0x03 interrupt byte
// outside packets. Pure functions and a byte-at-a-time reader; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sim::debug {

std::uint8_t checksum(std::string_view payload);
// "$payload#cs"; the payload is sent as given (see escape_binary for binary data).
std::string frame(std::string_view payload);
// Binary data with '#', '$', '}' and '*' escaped as '}' followed by the byte xor 0x20.
std::string escape_binary(std::span<const std::uint8_t> data);
// The reverse; nullopt when the data ends inside an escape.
std::optional<std::string> unescape_binary(std::string_view data);

std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::string_view text);
// Hex digits (either case) to bytes; nullopt on an odd count or a non-hex character.
std::optional<std::string> from_hex(std::string_view hex);
// A whole hex number, up to 64 bits; nullopt when empty, too long or not hex.
std::optional<std::uint64_t> parse_hex(std::string_view text);

class PacketReader
{
public:
  enum class Event : std::uint8_t
  {
    None,        // the byte was taken, nothing complete yet
    Packet,      // a whole packet with a good checksum: payload()
    Ack,         // '+'
    Nak,         // '-': send the last packet again
    Interrupt,   // 0x03 outside a packet
    BadChecksum, // a whole packet whose checksum does not match (or is not hex)
    Overlong,    // a packet longer than the limit, dropped up to its checksum
    Truncated,   // a packet cut short by the start of another
  };

  explicit PacketReader(std::size_t max_payload) : max_payload_(max_payload) {}
  Event feed(char c);
  // The payload of the last Packet event, valid until the next feed.
  std::string_view payload() const { return payload_; }

private:
  Event restart();
  enum class State : std::uint8_t
  {
    Idle,
    Payload,
    Check1,
    Check2,
  };
  std::size_t max_payload_;
  State state_ = State::Idle;
  std::string payload_;
  bool overlong_ = false;
  char check_hi_ = 0;
};

} // namespace sim::debug
