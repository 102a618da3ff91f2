/*
 * Turns the byte stream of one connection into remote-protocol packets and answers them by reading
 * or driving the DebugTarget. Bytes pass from the channel through take() into queued_, and
 * dispatch() gives a queued packet to handle(), whose returned text is framed and sent. A packet
 * that resumes the core or ends the session sets command_, which makes serve_until_resume()
 * return. The caller then runs the core, polls interrupt_requested() meanwhile, and hands the
 * outcome to report_stop() or report_exit() before it serves again. The flags for acknowledgement,
 * extended mode, exit and closing live as long as the stub.
 */
#include "sim/debug/gdb_stub.h"

#include <array>
#include <cstdio>
#include <vector>

#include "sim/debug/monitor_commands.h"
#include "sim/debug/target_description.h"

namespace sim::debug {
namespace {

// Error replies: the numbers mean nothing to the debugger beyond "failed".
constexpr std::string_view kBadArguments = "E01";
constexpr std::string_view kTooLong = "E02";
constexpr std::string_view kBadFrame = "E03";
constexpr std::string_view kNoAccess = "E0E";

constexpr std::size_t kConsoleChunk = 1024; // text bytes in one 'O' packet

// "addr,len" of m/M/X/Z packets; `rest` gets what follows the length (":data", ";cond").
struct AddressLength
{
  std::uint32_t address;
  std::uint32_t length;
  std::string_view rest;
};

// Both numbers are hexadecimal and must fit in 32 bits; a missing comma or a bad number gives
// nullopt. `rest` keeps the `end` character: "20000000,4:0a0b0c0d" with ':' gives address
// 0x20000000, length 4 and rest ":0a0b0c0d". When `end` does not occur, rest is empty, and that is
// how callers tell a bare address and length from one with something after it.
std::optional<AddressLength> parse_address_length(std::string_view args, char end)
{
  const auto comma = args.find(',');
  if (comma == std::string_view::npos)
    return std::nullopt;
  auto stop = args.find(end, comma + 1);
  if (stop == std::string_view::npos)
    stop = args.size();
  const auto address = parse_hex(args.substr(0, comma));
  const auto length = parse_hex(args.substr(comma + 1, stop - comma - 1));
  if (!address || !length || *address > 0xFFFFFFFFu || *length > 0xFFFFFFFFu)
    return std::nullopt;
  return AddressLength{std::uint32_t(*address), std::uint32_t(*length), args.substr(stop)};
}

std::span<const std::uint8_t> bytes_of(std::string_view s)
{
  return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// The debugger's CRC-32 for qCRC (polynomial 0x04C11DB7, most significant bit first,
// starting from all ones, not inverted at the end).
std::uint32_t crc32_step(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
  // Built on the first call and kept. An entry is what one top byte does to the CRC: for i = 1, c
  // starts as 0x01000000, seven shifts bring it to 0x80000000, and the eighth drops that bit and
  // leaves 0x04C11DB7.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k)
        c = (c & 0x80000000U) ? (c << 1) ^ 0x04C11DB7U : c << 1;
      t[i] = c;
    }
    return t;
  }();
  // The result can be passed in again as `crc`, so a long range may be summed piece by piece.
  for (const std::uint8_t b : bytes)
    crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

// An error reply with its reason, which the debugger shows.
std::string error_text(const std::string &why) { return "E." + why; }

// The <memory-map> document of `regions`.
std::string memory_map_xml(const std::vector<MemoryRegion> &regions)
{
  std::string x = "<?xml version=\"1.0\"?>\n"
                  "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
                  "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n";
  char line[160];
  for (const MemoryRegion &r : regions) {
    const char *kind = r.kind == MemoryRegion::Kind::Flash ? "flash"
                       : r.kind == MemoryRegion::Kind::Rom ? "rom"
                                                           : "ram";
    std::snprintf(line, sizeof line, "<memory type=\"%s\" start=\"0x%08x\" length=\"0x%x\"", kind,
                  unsigned(r.start), unsigned(r.length));
    x += line;
    // A flash entry carries its erase block size as a child element, so its tag stays open until
    // that is written; the other kinds close at once.
    if (r.kind == MemoryRegion::Kind::Flash) {
      std::snprintf(line, sizeof line, ">\n  <property name=\"blocksize\">0x%x</property>\n</memory>\n",
                    unsigned(r.block));
      x += line;
    } else {
      x += "/>\n";
    }
  }
  return x + "</memory-map>\n";
}

// The part of `document` a qXfer read of "offset,length" asks for.
std::string xfer_part(std::string_view document, std::uint32_t offset, std::uint32_t length)
{
  // A leading 'l' marks the last piece and 'm' says that more follows; an offset at or past the
  // end gets a bare 'l'.
  if (offset >= document.size())
    return "l";
  // Escaping can turn one byte into two, so a piece is cut to 8192 bytes of the document whatever
  // was asked. A document of 10000 bytes read with length 0x4000 comes as 'm' with 8192 bytes,
  // then from offset 8192 as 'l' with the other 1808.
  const std::string_view part =
      document.substr(offset, std::min<std::size_t>(length, GdbStub::kMaxPacket / 2));
  const bool last = offset + part.size() >= document.size();
  return (last ? "l" : "m") + escape_binary(bytes_of(part));
}

} // namespace

// Target and channel are kept as references, so both must outlive the stub.
GdbStub::GdbStub(DebugTarget &target, Channel &channel, bool started_for_debugger)
    : target_(target), channel_(channel), reader_(kMaxPacket), started_for_debugger_(started_for_debugger)
{
}

// Clearing command_ first matters: the value from the previous stop would end the loop before a
// packet was read. Packets that only ask or set something leave it empty and the loop goes on. A
// failed write during dispatch() returns Disconnected even if the same packet also set a command.
GdbStub::Command GdbStub::serve_until_resume()
{
  command_.reset();
  closed_ = false; // a closed channel says so again on its next read
  while (!command_) {
    const auto packet = next_packet();
    if (!packet)
      return Command::Disconnected;
    dispatch(*packet);
    if (closed_)
      return Command::Disconnected;
  }
  return *command_;
}

// The reply is stored before the test, so a later '?' gets the newest stop even when nothing is
// sent now. Sending it unasked would make the debugger take it for the answer to its next packet.
void GdbStub::report_stop(const StopEvent &stop)
{
  last_stop_ = stop_reply(stop);
  if (!awaiting_stop_)
    return;
  awaiting_stop_ = false;
  // Console text has to go before the stop reply, since the debugger accepts 'O' packets only
  // while it still waits for the stop.
  if (!stop.message.empty())
    send("O" + to_hex(stop.message + "\n"));
  send(last_stop_);
}

// The 'W' packet has two digits, so only the low eight bits count: 3 gives "W03" and -1 gives
// "Wff". The text stays in last_stop_, which handle() returns again for later requests to run.
void GdbStub::report_exit(int exit_code)
{
  char buf[8];
  std::snprintf(buf, sizeof buf, "W%02x", unsigned(exit_code) & 0xFF);
  last_stop_ = buf;
  awaiting_stop_ = false;
  send(last_stop_);
}

// Packets that came while the core still ran may wait in queued_, so these are answered before the
// channel is read. The timeout starts anew with each read: it limits the silence, not the whole
// time spent here. A timeout and a closed peer both end the loop.
void GdbStub::serve_after_exit(int quiet_ms)
{
  exited_ = true;
  std::array<char, 4096> buffer;
  while (!closed_) {
    while (!queued_.empty() && !closed_) {
      const std::string packet = std::move(queued_.front());
      queued_.pop_front();
      dispatch(packet);
    }
    const auto n = channel_.read(buffer, quiet_ms);
    if (!n || *n == 0)
      return;
    for (std::size_t i = 0; i < *n; ++i)
      take(buffer[i]);
  }
}

// Blocks until a whole packet is queued. One read may bring several packets or a piece of one: the
// extra packets wait in queued_ for later calls, and reader_ holds the unfinished piece. Queued
// packets are handed out before a closed channel is noticed.
std::optional<std::string> GdbStub::next_packet()
{
  std::array<char, 4096> buffer;
  while (queued_.empty()) {
    const auto n = channel_.read(buffer, -1);
    if (!n) {
      closed_ = true;
      return std::nullopt;
    }
    for (std::size_t i = 0; i < *n; ++i)
      take(buffer[i]);
  }
  std::string packet = std::move(queued_.front());
  queued_.pop_front();
  return packet;
}

// Both the stopped and the running state feed their bytes through here, so acknowledgements,
// resends and Ctrl-C work alike in either. Packets are only queued, not answered, because the core
// may be running when they arrive.
void GdbStub::take(char c)
{
  using Event = PacketReader::Event;
  switch (reader_.feed(c)) {
  case Event::Packet:
    if (ack_mode_)
      channel_.write("+");
    queued_.emplace_back(reader_.payload());
    // A Ctrl-C before a packet came with the core stopped and asks for nothing; one after
    // it (in the same read as a `c`) is for the run it starts, and stays.
    interrupt_ = false;
    break;
  // The debugger asks for the last packet again. last_sent_ is already framed, so it goes straight
  // to the channel; before the first send there is nothing to repeat.
  case Event::Nak:
    if (ack_mode_ && !last_sent_.empty())
      channel_.write(last_sent_);
    break;
  case Event::Interrupt:
    interrupt_ = true;
    break;
  case Event::BadChecksum:
  case Event::Truncated:
    if (ack_mode_)
      channel_.write("-"); // the debugger sends it again
    else
      send(kBadFrame);
    break;
  case Event::Overlong:
    if (ack_mode_)
      channel_.write("+"); // received; sending it again would not help
    send(kTooLong);
    break;
  case Event::None:
  case Event::Ack:
    break;
  }
}

// The framed bytes are kept before writing so that a Nak can be answered with the same packet. A
// failed write shows only in closed_, which the serving loops check after dispatch().
void GdbStub::send(std::string_view payload)
{
  last_sent_ = frame(payload);
  if (!channel_.write(last_sent_))
    closed_ = true;
}

void GdbStub::dispatch(std::string_view packet)
{
  if (const auto reply = handle(packet)) // nullopt: answered already, or nothing to answer
    send(*reply);
}

// An empty string and nullopt differ: the first goes out as an empty packet, the protocol's way to
// say "not supported", while the second sends nothing. Resuming packets return nullopt because
// their answer is the stop reply that report_stop() sends later.
std::optional<std::string> GdbStub::handle(std::string_view packet)
{
  if (packet.empty())
    return "";
  const std::string_view args = packet.substr(1);
  // Requests to run get the stored exit reply again, and leaving sets closed_, which ends
  // serve_after_exit(). Other packets, such as memory and register reads, fall through to the
  // switch and are still answered.
  if (exited_) { // nothing can run, restart or be killed: the program has exited
    const char c = packet[0];
    if (c == 'c' || c == 's' || c == 'C' || c == 'S' || c == 'R' || packet.starts_with("vCont;") ||
        packet.starts_with("vRun"))
      return last_stop_;
    if (c == 'k' || c == 'D' || packet.starts_with("vKill")) {
      closed_ = true;
      return c == 'k' ? std::nullopt : std::optional<std::string>("OK");
    }
  }
  switch (packet[0]) {
  case '?':
    return last_stop_;
  case 'g':
    return args.empty() ? read_registers() : std::string(kBadArguments);
  case 'G':
    return write_registers(args);
  case 'p':
    return read_register(args);
  case 'P':
    return write_register(args);
  case 'm':
    return read_memory(args);
  case 'M':
    return write_memory(args, false);
  case 'X':
    return write_memory(args, true);
  case 'c':
  case 's':
    resume(packet[0] == 's', args);
    return std::nullopt;
  case 'C':
  case 'S': { // the signal is dropped: there are no signals to deliver on this core
    // An address may follow the signal: "C05;08000100" resumes at 0x08000100, while "C05" goes on
    // from the current pc.
    const auto semi = args.find(';');
    resume(packet[0] == 'S', semi == std::string_view::npos ? std::string_view() : args.substr(semi + 1));
    return std::nullopt;
  }
  case 'Z':
  case 'z':
    return breakpoint(packet);
  case 'k':
    return kill(false);
  case '!':
    // From here on 'k' and vKill reset the board instead of ending the run, and 'R' and vRun take
    // effect.
    extended_ = true;
    return "OK";
  case 'R': // restart, in extended mode: no reply
    if (extended_) {
      target_.reset();
      // The core now stands at its reset entry, so a '?' must not get the stop from before the
      // reset.
      last_stop_ = "S05";
    }
    return std::nullopt;
  case 'D':
    send("OK");
    command_ = Command::Detach;
    return std::nullopt;
  case 'H':
  case 'T':
    return "OK"; // one core, one thread
  case 'q':
    return query(packet);
  case 'Q':
    if (packet == "QStartNoAckMode") {
      send("OK"); // still acknowledged by the debugger
      ack_mode_ = false;
      return std::nullopt;
    }
    return "";
  case 'v':
    return v_packet(packet);
  default:
    return ""; // not supported
  }
}

std::optional<std::string> GdbStub::query(std::string_view packet)
{
  if (packet.starts_with("qSupported")) {
    char buf[160];
    // PacketSize is hexadecimal: 16384 is sent as 4000. The memory map is offered only when the
    // target has one, in step with memory_map(), which answers E00 for an empty map.
    std::snprintf(buf, sizeof buf, "PacketSize=%zx;qXfer:features:read+;QStartNoAckMode+;vContSupported+%s",
                  kMaxPacket, target_.memory_map().empty() ? "" : ";qXfer:memory-map:read+");
    return buf;
  }
  // The numbers in these substr calls are the lengths of the prefixes just matched, so both must
  // change together. The memory map's annex is empty, so "offset,length" follows at once;
  // features() still has to split its annex off.
  if (packet.starts_with("qXfer:memory-map:read::"))
    return memory_map(packet.substr(23));
  if (packet.starts_with("qCRC:"))
    return checksum(packet.substr(5));
  if (packet.starts_with("qXfer:features:read:"))
    return features(packet.substr(20));
  if (packet == "qAttached" || packet.starts_with("qAttached:"))
    return started_for_debugger_ ? "0" : "1";
  if (packet.starts_with("qRcmd,"))
    return monitor(packet.substr(6));
  // The debugger offers to look up symbols here; OK says that the stub wants none.
  if (packet.starts_with("qSymbol"))
    return "OK";
  return "";
}

// Registers go out back to back in number order, each in its own size. One that the target cannot
// read becomes 'x' digits, two per byte, which the protocol reads as unavailable; leaving it out
// would shift the ones after it. The eight-byte buffer must hold the largest register.
std::string GdbStub::read_registers()
{
  std::string out;
  std::array<std::uint8_t, 8> value;
  const CoreModel core = target_.core();
  for (int r = 0; r < register_count(core); ++r) {
    const auto v = std::span(value).first(register_size(core, r));
    out += target_.read_register(r, v) ? to_hex(v) : std::string(v.size() * 2, 'x');
  }
  return out;
}

std::string GdbStub::write_registers(std::string_view hex)
{
  const CoreModel core = target_.core();
  const auto bytes = from_hex(hex);
  // The block is checked as a whole before the first write, so a packet of the wrong size changes
  // no register.
  if (!bytes || bytes->size() != register_block_size(core))
    return std::string(kBadArguments);
  std::size_t at = 0;
  for (int r = 0; r < register_count(core); ++r) {
    const std::size_t size = register_size(core, r);
    target_.write_register(r, bytes_of(*bytes).subspan(at, size));
    at += size;
  }
  return "OK";
}

std::string GdbStub::read_register(std::string_view args)
{
  const auto regno = parse_hex(args);
  const CoreModel core = target_.core();
  // Compared in 64 bits before narrowing to int, so 100000000 is refused and not taken for
  // register 0.
  if (!regno || *regno >= std::uint64_t(register_count(core)))
    return std::string(kBadArguments);
  std::array<std::uint8_t, 8> value;
  const auto v = std::span(value).first(register_size(core, int(*regno)));
  if (!target_.read_register(int(*regno), v))
    return std::string(kNoAccess);
  return to_hex(v);
}

// Takes "regno=bytes" with the number in hexadecimal and the value in the target's byte order:
// "f=00010008" puts 0x08000100 into register 15.
std::string GdbStub::write_register(std::string_view args)
{
  const auto eq = args.find('=');
  if (eq == std::string_view::npos)
    return std::string(kBadArguments);
  const auto regno = parse_hex(args.substr(0, eq));
  const auto bytes = from_hex(args.substr(eq + 1));
  const CoreModel core = target_.core();
  // The order of the tests counts: register_size() is asked only once the number is known to be in
  // range.
  if (!regno || *regno >= std::uint64_t(register_count(core)) || !bytes ||
      bytes->size() != register_size(core, int(*regno)))
    return std::string(kBadArguments);
  return target_.write_register(int(*regno), bytes_of(*bytes)) ? "OK" : std::string(kNoAccess);
}

// The reply may be shorter than asked. The length is cut to 8192 bytes, as each byte takes two hex
// digits, and a read that runs off readable memory returns the part before the gap. An error is
// sent only when bytes were asked for and none could be read.
std::string GdbStub::read_memory(std::string_view args)
{
  const auto al = parse_address_length(args, ':');
  if (!al || !al->rest.empty())
    return std::string(kBadArguments);
  std::vector<std::uint8_t> data(std::min<std::size_t>(al->length, kMaxPacket / 2));
  const std::size_t done = target_.read_memory(al->address, data);
  if (done == 0 && !data.empty())
    return std::string(kNoAccess);
  return to_hex(std::span(data).first(done));
}

// 'M' carries hex digits and 'X' escaped binary; after decoding, both pass the same tests. The
// decoded size must equal the length in the packet, so "20000000,4:0a0b" gets E01. A write that
// the target finishes only in part is reported as failed.
std::string GdbStub::write_memory(std::string_view args, bool binary)
{
  const auto al = parse_address_length(args, ':');
  if (!al || al->rest.empty())
    return std::string(kBadArguments);
  const std::string_view data = al->rest.substr(1);
  const auto bytes = binary ? unescape_binary(data) : from_hex(data);
  if (!bytes || bytes->size() != al->length)
    return std::string(kBadArguments);
  if (bytes->empty())
    return "OK"; // the debugger's probe for 'X'
  return target_.write_memory(al->address, bytes_of(*bytes)) == bytes->size() ? "OK" : std::string(kNoAccess);
}

// The packet is "Zk,addr,len", and 'z' removes what 'Z' set. Kinds 0 and 1, software and hardware
// breakpoints, are treated alike, and their length is not used.
std::string GdbStub::breakpoint(std::string_view packet)
{
  const bool on = packet[0] == 'Z';
  if (packet.size() < 3 || packet[2] != ',')
    return std::string(kBadArguments);
  const auto al = parse_address_length(packet.substr(3), ';');
  if (!al)
    return std::string(kBadArguments);
  bool done = false;
  switch (packet[1]) {
  case '0':
  case '1':
    done = target_.set_breakpoint(al->address, on);
    break;
  case '2':
  case '3':
  case '4': {
    // In the protocol's order for the kinds 2, 3 and 4: '3' - '2' is 1, a read watch.
    static constexpr WatchKind kinds[] = {WatchKind::Write, WatchKind::Read, WatchKind::Access};
    if (al->length == 0)
      return std::string(kBadArguments);
    done = target_.set_watchpoint(kinds[packet[1] - '2'], al->address, al->length, on);
    break;
  }
  default:
    return ""; // a kind this stub does not know
  }
  return done ? "OK" : std::string(kNoAccess);
}

// The argument is "annex:offset,length". The document is built again for every piece, so it has to
// come out the same each time for the pieces to fit together.
std::string GdbStub::features(std::string_view args)
{
  const auto colon = args.find(':');
  if (colon == std::string_view::npos)
    return std::string(kBadArguments);
  if (args.substr(0, colon) != "target.xml")
    return "E00"; // no such annex
  const auto al = parse_address_length(args.substr(colon + 1), ':');
  if (!al || !al->rest.empty())
    return std::string(kBadArguments);
  return xfer_part(target_xml(target_.core()), al->address, al->length);
}

std::string GdbStub::memory_map(std::string_view args)
{
  const auto al = parse_address_length(args, ':');
  const auto map = target_.memory_map();
  if (!al || !al->rest.empty())
    return std::string(kBadArguments);
  if (map.empty())
    return "E00";
  return xfer_part(memory_map_xml(map), al->address, al->length);
}

std::string GdbStub::checksum(std::string_view args)
{
  const auto al = parse_address_length(args, ':');
  if (!al || !al->rest.empty())
    return std::string(kBadArguments);
  // A range of 5000 bytes is read as 4096 and then 904. One short read fails the whole request,
  // since a sum over part of the range would look like a mismatch. `done` has 64 bits so that it
  // can step past a length close to 0xFFFFFFFF without wrapping.
  std::uint32_t crc = 0xFFFFFFFFU;
  std::array<std::uint8_t, 4096> chunk;
  for (std::uint64_t done = 0; done < al->length;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(chunk.size(), al->length - done));
    if (target_.read_memory(al->address + std::uint32_t(done), std::span(chunk).first(n)) != n)
      return std::string(kNoAccess);
    crc = crc32_step(crc, std::span(chunk).first(n));
    done += n;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "C%08x", unsigned(crc));
  return buf;
}

// vFlashErase:ADDR,LENGTH  vFlashWrite:ADDR:BYTES  vFlashDone
std::string GdbStub::flash(std::string_view packet)
{
  if (packet == "vFlashDone") {
    target_.flash_done();
    return "OK";
  }
  // Stays empty on success; the target's text for a failure goes back in an "E." reply.
  std::string why;
  if (packet.starts_with("vFlashErase:")) {
    const auto al = parse_address_length(packet.substr(12), ':');
    if (!al || !al->rest.empty())
      return std::string(kBadArguments);
    why = target_.erase_flash(al->address, al->length);
  } else if (packet.starts_with("vFlashWrite:")) {
    const std::string_view args = packet.substr(12);
    const auto colon = args.find(':');
    // Without a colon, substr takes the whole text, and the test below refuses the packet whatever
    // that parses to.
    const auto address = parse_hex(args.substr(0, colon));
    if (colon == std::string_view::npos || !address || *address > 0xFFFFFFFFu)
      return std::string(kBadArguments);
    const auto bytes = unescape_binary(args.substr(colon + 1));
    if (!bytes)
      return std::string(kBadArguments);
    why = target_.program_flash(std::uint32_t(*address), bytes_of(*bytes));
  } else {
    return "";
  }
  return why.empty() ? "OK" : error_text(why);
}

// In extended mode the board stays with the server, back at its reset entry.
std::optional<std::string> GdbStub::kill(bool reply)
{
  // `reply` tells vKill, which expects an OK, from 'k', which has no answer. The OK is sent before
  // Kill is recorded, as the connection may end once serve_until_resume() returns.
  if (!extended_) {
    if (reply)
      send("OK");
    command_ = Command::Kill;
    return std::nullopt;
  }
  target_.reset();
  last_stop_ = "S05";
  if (reply)
    return "OK";
  return std::nullopt;
}

// The command and its output travel as hex digits, so 1024 bytes of text make an 'O' packet of
// 2048 digits. The closing OK or error must come after all output, because it ends the command for
// the debugger.
std::optional<std::string> GdbStub::monitor(std::string_view hex)
{
  const auto line = from_hex(hex);
  if (!line)
    return std::string(kBadArguments);
  const MonitorReply reply = run_monitor_command(target_, *line);
  for (std::size_t at = 0; at < reply.text.size(); at += kConsoleChunk)
    send("O" + to_hex(std::string_view(reply.text).substr(at, kConsoleChunk)));
  if (reply.resume) { // the debugger still thinks the core stopped: its next packet stops it
    send("OK");
    // A Ctrl-C from before the command would stop the new run at once. awaiting_stop_ is left
    // false, so report_stop() will keep the next stop for '?' and not send it.
    interrupt_ = false;
    command_ = Command::Continue;
    return std::nullopt;
  }
  return reply.ok ? "OK" : std::string(kBadArguments);
}

std::optional<std::string> GdbStub::v_packet(std::string_view packet)
{
  if (packet == "vCont?")
    return "vCont;c;C;s;S";
  if (packet.starts_with("vCont;")) {
    // One core: a step action anywhere means step, else continue.
    bool step = false, cont = false;
    std::string_view actions = packet.substr(6);
    // "vCont;s:1;c" yields "s:1" and then "c". Only the first letter is looked at, so thread ids
    // and signal numbers are passed over. An empty action, as in "vCont;;c", reads as '\0' and is
    // refused.
    while (!actions.empty()) {
      const auto semi = actions.find(';');
      const std::string_view action = actions.substr(0, semi);
      actions = semi == std::string_view::npos ? std::string_view() : actions.substr(semi + 1);
      const char a = action.empty() ? '\0' : action[0];
      step = step || a == 's' || a == 'S';
      cont = cont || a == 'c' || a == 'C';
      if (a != 's' && a != 'S' && a != 'c' && a != 'C')
        return std::string(kBadArguments);
    }
    // Reached only by "vCont;" with nothing after it, since the loop refuses other letters.
    if (!step && !cont)
      return std::string(kBadArguments);
    resume(step, {});
    return std::nullopt;
  }
  if (packet.starts_with("vKill"))
    return kill(true);
  if (packet.starts_with("vRun")) {
    if (!extended_)
      return std::string(kBadArguments);
    // The program is the one in flash, whatever file the debugger names.
    target_.reset();
    // The restarted program counts as the debugger's own, so qAttached answers 0 from now on.
    started_for_debugger_ = true;
    last_stop_ = "S05";
    return last_stop_;
  }
  if (packet.starts_with("vFlash"))
    return flash(packet);
  return "";
}

// Only records the request; the core runs after serve_until_resume() has returned. With a bad
// address the error goes out and command_ stays empty, so the core remains stopped and the
// debugger is served further.
void GdbStub::resume(bool step, std::string_view address)
{
  if (!address.empty()) {
    const auto pc = parse_hex(address);
    if (!pc || *pc > 0xFFFFFFFFu) {
      send(kBadArguments);
      return;
    }
    const std::uint32_t v = std::uint32_t(*pc);
    // Register values are passed low byte first: 0x08000100 becomes 00 01 00 08.
    const std::array<std::uint8_t, 4> bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                            std::uint8_t(v >> 24)};
    target_.write_register(reg::kPc, bytes);
  }
  awaiting_stop_ = true; // a Ctrl-C read with this packet stays (take)
  command_ = step ? Command::Step : Command::Continue;
}

// The two digits are signal numbers, 05 for a trap and 02 for an interrupt. A watchpoint adds its
// kind and address, so that the debugger can tell which one was hit: a write watch at 0x20000010
// gives "T05watch:20000010;".
std::string GdbStub::stop_reply(const StopEvent &stop)
{
  char buf[40];
  switch (stop.kind) {
  case StopEvent::Kind::Watchpoint: {
    const char *kind = stop.watch == WatchKind::Write  ? "watch"
                       : stop.watch == WatchKind::Read ? "rwatch"
                                                       : "awatch";
    std::snprintf(buf, sizeof buf, "T05%s:%08x;", kind, unsigned(stop.address));
    return buf;
  }
  case StopEvent::Kind::Interrupted:
    return "T02";
  case StopEvent::Kind::Step:
  case StopEvent::Kind::Breakpoint:
  case StopEvent::Kind::BusBreak:
  case StopEvent::Kind::Halted:
    break;
  }
  return "T05";
}

// Never blocks, so it can be called over and over while the core runs. What came earlier counts
// first: a Ctrl-C read together with 'c' stops the run without new bytes. Nothing is cleared here;
// a queued packet is left for the next serve_until_resume(), and interrupt_ falls when a later
// packet is taken.
bool GdbStub::interrupt_requested()
{
  if (interrupt_ || closed_ || !queued_.empty())
    return true;
  std::array<char, 256> buffer;
  const auto n = channel_.read(buffer, 0);
  if (!n) {
    closed_ = true;
    return true;
  }
  for (std::size_t i = 0; i < *n; ++i)
    take(buffer[i]);
  return interrupt_ || !queued_.empty(); // a packet: the core runs after `monitor resume`
}

} // namespace sim::debug
