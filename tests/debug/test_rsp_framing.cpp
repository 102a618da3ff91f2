// The remote protocol's framing: checksums, escapes, hex, and the packet reader's events
// for good, damaged and cut-short input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/debug/rsp_framing.h"

namespace {

using sim::debug::PacketReader;
using Event = PacketReader::Event;

TEST(RspFraming, FramesWithTheModulo256Checksum)
{
  // The two digits are the byte sum modulo 256 in lower-case hex: 'O' 0x4f + 'K' 0x4b = 0x9a. An
  // empty payload sums to 00.
  EXPECT_EQ(sim::debug::frame("OK"), "$OK#9a");
  EXPECT_EQ(sim::debug::frame(""), "$#00");
  EXPECT_EQ(sim::debug::frame("?"), "$?#3f");
  EXPECT_EQ(sim::debug::checksum(std::string(256, '\x01')), 0); // wraps
}

TEST(RspFraming, BinaryEscapesRoundTrip)
{
  // The first four bytes have a meaning in the framing. 0x7d ^ 0x20 is ']', the byte an escaped
  // '}' turns into, so here it must come back as itself; 0 and 0xFF catch string handling that
  // stops at a NUL or extends a sign.
  const std::vector<std::uint8_t> data = {'#', '$', '}', '*', 0, 0x7d ^ 0x20, 0xFF, 'a'};
  const std::string escaped = sim::debug::escape_binary(data);
  // '}' is left out of the search because it is the escape character and has to appear.
  EXPECT_EQ(escaped.find_first_of("#$*"), std::string::npos);
  const auto back = sim::debug::unescape_binary(escaped);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::string(data.begin(), data.end()));
  EXPECT_FALSE(sim::debug::unescape_binary("ab}")); // ends inside an escape
}

TEST(RspFraming, HexNumbersAndBytes)
{
  EXPECT_EQ(sim::debug::parse_hex("1F"), 31u);
  EXPECT_EQ(sim::debug::parse_hex("ffffffffffffffff"), ~0ull);
  // The last one has 17 digits, one more than 64 bits can hold: it must be refused, not truncated
  // to 0.
  for (const char *bad : {"", "zz", "1 ", "-1", "10000000000000000"})
    EXPECT_FALSE(sim::debug::parse_hex(bad)) << bad;
  EXPECT_EQ(sim::debug::from_hex("4f4b"), "OK");
  EXPECT_FALSE(sim::debug::from_hex("4f4"));
  EXPECT_FALSE(sim::debug::from_hex("4g"));
  EXPECT_EQ(sim::debug::to_hex(std::string_view("\x01\xAB", 2)), "01ab");
}

// The payload is copied as soon as Packet is returned, before the next byte is fed, so the list
// does not depend on how long the reader keeps it.
std::vector<Event> feed_all(PacketReader &reader, const std::string &bytes,
                            std::vector<std::string> *payloads)
{
  std::vector<Event> events;
  for (char c : bytes) {
    const Event e = reader.feed(c);
    if (e == Event::None)
      continue;
    events.push_back(e);
    if (e == Event::Packet && payloads)
      payloads->emplace_back(reader.payload());
  }
  return events;
}

TEST(RspFraming, ReaderEvents)
{
  struct Case
  {
    const char *name;
    std::string bytes;
    std::vector<Event> events;
  };
  // Sixteen 'a' make 16 * 0x61 = 0x610, hence #10 at the limit. Twenty give a single Overlong, and
  // the rest of that packet, its #00 included, raises no further event.
  const std::vector<Case> cases = {
      {"a packet", "$?#3f", {Event::Packet}},
      {"upper-case checksum", "$OK#9A", {Event::Packet}},
      {"acks and noise", "+x-\r\n", {Event::Ack, Event::Nak}},
      {"interrupt outside a packet", "\x03", {Event::Interrupt}},
      {"0x03 inside a packet is data", "$\x03#03", {Event::Packet}},
      {"bad checksum", "$?#3e", {Event::BadChecksum}},
      {"checksum not hex", "$?#zz", {Event::BadChecksum}},
      {"cut short by another", "$m0,4$?#3f", {Event::Truncated, Event::Packet}},
      {"cut short in its checksum", "$?#3$?#3f", {Event::Truncated, Event::Packet}},
      {"overlong", "$" + std::string(20, 'a') + "#00$?#3f", {Event::Overlong, Event::Packet}},
      {"at the limit", "$" + std::string(16, 'a') + "#10", {Event::Packet}},
  };
  for (const Case &c : cases) {
    PacketReader reader(16);
    EXPECT_EQ(feed_all(reader, c.bytes, nullptr), c.events) << c.name;
  }
}

TEST(RspFraming, ReaderKeepsPayloadsApart)
{
  PacketReader reader(64);
  std::vector<std::string> payloads;
  // The '+' between packets must not leak into a payload, and the empty packet must give "" and
  // not the text before it.
  feed_all(reader, "$m0,4#fd+" + sim::debug::frame("qSupported:x") + "$#00", &payloads);
  EXPECT_EQ(payloads, (std::vector<std::string>{"m0,4", "qSupported:x", ""}));
}

} // namespace
