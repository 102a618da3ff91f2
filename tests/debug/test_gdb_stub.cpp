// The remote stub against a fake target: what a debugger sends and what it gets back,
// run control and stops, the monitor commands, and malformed input.
#include <gtest/gtest.h>

#include "stub_fixture.h"
#include "sim/debug/target_description.h"

namespace {

using namespace debugtest;
using sim::debug::frame;
using sim::debug::GdbStub;
using sim::debug::to_hex;

// Monitor commands travel in qRcmd as hex digits, as do the bytes of an M packet.
std::string hex_text(const std::string &s) { return to_hex(std::string_view(s)); }

// The text of the 'O' packets among the replies.
std::string console_text(const std::vector<std::string> &replies)
{
  std::string text;
  // "OK" also starts with 'O', so it has to be told apart from console output. Text that spans
  // several packets is joined in order, and a payload that is not hex leaves a visible marker
  // instead of vanishing.
  for (const std::string &r : replies)
    if (r.size() > 1 && r[0] == 'O' && r != "OK")
      text += sim::debug::from_hex(r.substr(1)).value_or("<bad hex>");
  return text;
}

using Handshake = StubTest;

TEST_F(Handshake, AcknowledgesUntilNoAckModeIsAgreed)
{
  // The whole script is queued before the stub runs. The request for no-ack mode is itself still
  // acknowledged, so the switch shows only at the third packet; the '+' in front of that one is
  // the debugger's acknowledgement of the "OK".
  channel.send(frame("qSupported:multiprocess+;swbreak+"));
  channel.send(frame("QStartNoAckMode"));
  channel.send("+" + frame("qAttached"));
  drive(stub, target);
  const auto replies = split_replies(channel.received);
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0], "+");
  EXPECT_NE(replies[1].find("PacketSize=4000"), std::string::npos);
  EXPECT_NE(replies[1].find("qXfer:features:read+"), std::string::npos);
  EXPECT_NE(replies[1].find("QStartNoAckMode+"), std::string::npos);
  EXPECT_EQ(replies[2], "+");
  EXPECT_EQ(replies[3], "OK");
  EXPECT_EQ(replies[4], "0"); // no '+' any more; started for the debugger, so it kills on quitting
}

TEST_F(Handshake, SendsTheLastPacketAgainOnANak)
{
  channel.send(frame("qAttached"));
  // A lone '-' is no packet, so the stub repeats its last reply without a '+' of its own: one
  // acknowledgement, then "0" twice.
  channel.send("-");
  drive(stub, target);
  EXPECT_EQ(split_replies(channel.received), (std::vector<std::string>{"+", "0", "0"}));
}

TEST_F(Handshake, AttachedToARunningBoardQuitDetaches)
{
  // The third argument is what separates the two answers to qAttached: true in the fixture's stub
  // gives "0", false here gives "1". The fixture's own stub shares this channel but is never
  // driven in this test.
  GdbStub attached(target, channel, false);
  channel.send(frame("qAttached:1"));
  drive(attached, target);
  EXPECT_EQ(packets_only(split_replies(channel.received)), std::vector<std::string>{"1"});
}

class TargetDescription : public StubTest, public ::testing::WithParamInterface<CoreModel>
{
protected:
  TargetDescription() : StubTest(GetParam()) {}
  // The whole annex, read in pieces of `piece` bytes as the debugger does.
  std::string whole_xml(unsigned piece)
  {
    std::string xml;
    // The offset moves on by the size asked for, not by the size received, so a reply marked 'm'
    // that carried fewer bytes would leave a gap and fail the comparison. The upper limit ends the
    // loop if no reply is ever marked 'l', the last piece.
    for (unsigned offset = 0; offset < 100000; offset += piece) {
      char args[64];
      std::snprintf(args, sizeof args, "qXfer:features:read:target.xml:%x,%x", offset, piece);
      const std::string r = ask(args);
      if (r.empty() || (r[0] != 'm' && r[0] != 'l'))
        return "<bad reply " + r + ">";
      // The escapes are undone for each piece by itself, so an escape pair must not be split
      // between two replies.
      xml += sim::debug::unescape_binary(r.substr(1)).value_or("<bad escape>");
      if (r[0] == 'l')
        return xml;
    }
    return "<no end>";
  }
};

TEST_P(TargetDescription, ReadInPiecesNamesTheCoresFeatures)
{
  const std::string xml = whole_xml(0x100);
  EXPECT_EQ(xml, sim::debug::target_xml(GetParam()));
  // Seven-byte pieces put the cuts at other places than 0x100 does, and the joined text must still
  // be the same.
  EXPECT_EQ(whole_xml(0x7), xml);
  EXPECT_NE(xml.find("org.gnu.gdb.arm.m-profile"), std::string::npos);
  EXPECT_NE(xml.find("name=\"xpsr\""), std::string::npos);
  const bool fpu = GetParam() == CoreModel::CortexM4;
  EXPECT_EQ(xml.find("org.gnu.gdb.arm.vfp") != std::string::npos, fpu);
  EXPECT_EQ(xml.find("name=\"d15\"") != std::string::npos, fpu);
  EXPECT_EQ(xml.find("name=\"fpscr\"") != std::string::npos, fpu);
  // Both cores have BASEPRI (ARMv7-M); the numbers follow the last register before them.
  EXPECT_NE(xml.find("org.gnu.gdb.arm.m-system"), std::string::npos);
  for (const char *name : {"msp", "psp", "primask", "basepri", "faultmask", "control"})
    EXPECT_NE(xml.find("name=\"" + std::string(name) + "\""), std::string::npos) << name;
  // Registers 0 to 16 are r0 to r15 and xpsr. With the FPU, d0 to d15 take 17 to 32 and fpscr 33,
  // which leaves 34 for msp; without it msp follows directly at 17.
  EXPECT_NE(xml.find("name=\"msp\" bitsize=\"32\" regnum=\"" + std::string(fpu ? "34" : "17")),
            std::string::npos);
  EXPECT_EQ(ask("qXfer:features:read:other.xml:0,100"), "E00");
}

INSTANTIATE_TEST_SUITE_P(, TargetDescription, ::testing::Values(CoreModel::CortexM3, CoreModel::CortexM4));

class Registers : public StubTest, public ::testing::WithParamInterface<CoreModel>
{
protected:
  Registers() : StubTest(GetParam()) {}
};

TEST_P(Registers, AllAtOnceInTheDescriptionsOrder)
{
  target.r[0] = 0x11223344;
  target.r[reg::kXpsr] = 0x61000000;
  target.sys = {0x20001000, 0x20000800, 1, 0x20, 0, 2};
  const std::string g = ask("g");
  const bool fpu = GetParam() == CoreModel::CortexM4;
  // Offsets count hex digits, two to a byte. With the FPU the system registers start after 68 +
  // 128 + 4 = 200 bytes, at digit 400; without it after 68 bytes, at digit 136. They add two words
  // and four single bytes, 24 digits in all.
  const std::size_t system_at = (fpu ? 17 * 4 + 16 * 8 + 4 : 17 * 4) * 2u;
  ASSERT_EQ(g.size(), system_at + (2 * 4 + 4) * 2u);
  EXPECT_EQ(g.substr(0, 8), "44332211");
  EXPECT_EQ(g.substr(15 * 8, 8), "00000008"); // pc at the reset entry
  EXPECT_EQ(g.substr(16 * 8, 8), "00000061");
  // msp, psp, then primask, basepri, faultmask and control of a byte each
  EXPECT_EQ(g.substr(system_at), "00100020000800200120"
                                 "0002");

  std::string changed = g;
  // Register 13 is sp, and values go low byte first, so f0ff0020 is 0x2000FFF0. The other
  // registers are written back as they were read.
  changed.replace(13 * 8, 8, "f0ff0020");
  EXPECT_EQ(ask("G" + changed), "OK");
  EXPECT_EQ(target.r[reg::kSp], 0x2000FFF0u);
  EXPECT_EQ(ask("G" + changed.substr(2)), "E01"); // one byte short
}

TEST_P(Registers, OneByNumber)
{
  // Register numbers in p and P are hex: f is 15, the pc; 11 is 17, the first after xpsr; 21 is 33
  // and 22 is 34.
  EXPECT_EQ(ask("pf"), "00000008");
  EXPECT_EQ(ask("Pf=02010008"), "OK");
  EXPECT_EQ(target.r[reg::kPc], 0x08000102u);
  EXPECT_EQ(ask("P0=1234"), "E01"); // wrong size
  // With the FPU control is the last register, number 39 or 0x27, so 28 is the first number
  // refused. Without it control is number 22 or 0x16, and 17 hex is refused.
  if (GetParam() == CoreModel::CortexM4) {
    EXPECT_EQ(ask("P11=000000000000f03f"), "OK"); // d0 = 1.0
    EXPECT_EQ(target.d[0], 0x3FF0000000000000ull);
    EXPECT_EQ(ask("p11"), "000000000000f03f");
    EXPECT_EQ(ask("p21"), "00000000"); // fpscr
    EXPECT_EQ(ask("p22"), "00000000"); // msp
    EXPECT_EQ(ask("p28"), "E01");
  } else {
    EXPECT_EQ(ask("p11"), "00000000"); // no FPU on the M3: msp comes next
    EXPECT_EQ(ask("p17"), "E01");
  }
  const int control = reg::system(GetParam(), reg::System::Control);
  char packet[16];
  // The primask, basepri, faultmask and control registers are one byte wide in the packets, though
  // the target holds them in wider fields; the size of the value must match exactly.
  std::snprintf(packet, sizeof packet, "P%x=03", control);
  EXPECT_EQ(ask(packet), "OK");
  EXPECT_EQ(target.sys[int(reg::System::Control)], 3u);
  std::snprintf(packet, sizeof packet, "P%x=0300", control);
  EXPECT_EQ(ask(packet), "E01"); // a byte, not two
}

INSTANTIATE_TEST_SUITE_P(, Registers, ::testing::Values(CoreModel::CortexM3, CoreModel::CortexM4));

using Memory = StubTest;

TEST_F(Memory, ReadsFlashSramPeripheralsStopsAtUnmapped)
{
  EXPECT_EQ(ask("m8000000,4"), "01080f16");
  EXPECT_EQ(ask("m40013800,4"), "c0000000");
  // The SRAM ends at 0x20001000, so two of the four bytes exist. A read is cut short there and
  // fails only when its very first byte is unmapped, as in the next check.
  EXPECT_EQ(ask("m20000ffe,4"), "0000"); // the part that exists
  EXPECT_EQ(ask("m30000000,4"), "E0E");
  EXPECT_EQ(ask("m8000000,0"), "");
}

TEST_F(Memory, WritesInHexAndInBinary)
{
  EXPECT_EQ(ask("M20000000,2:abcd"), "OK");
  // The '#', '}' and '*' have a meaning in the framing and travel as '}' followed by the byte XOR
  // 0x20, so '#' (0x23) is sent as '}' and 0x03. The length in the packet counts the four bytes
  // after unescaping.
  const std::uint8_t bytes[] = {'#', '}', 0, '*'};
  EXPECT_EQ(ask("X20000002,4:" + sim::debug::escape_binary(bytes)), "OK");
  EXPECT_EQ(ask("m20000000,6"), "abcd237d002a");
  EXPECT_EQ(ask("X20000000,0:"), "OK"); // the debugger's probe
  EXPECT_EQ(ask("M30000000,1:00"), "E0E");
}

// The program ends after 1000 instructions, so a continue that nothing stops comes back as "W00"
// instead of running on.
class RunControl : public StubTest
{
protected:
  RunControl() : StubTest(CoreModel::CortexM4, 1000) {}
};

// Each ask ends with the script running dry, but stub and target keep their state, so the checks
// in a test build on one another. A reply other than a single packet comes back as a count, so
// these comparisons also show that nothing extra was sent.
TEST_F(RunControl, StepsOneInstruction)
{
  EXPECT_EQ(ask("s"), "T05");
  EXPECT_EQ(target.r[reg::kPc], FakeTarget::kResetPc + 2);
  EXPECT_EQ(ask("vCont;s:1;c"), "T05");
  EXPECT_EQ(target.instructions, 2u);
  EXPECT_EQ(ask("?"), "T05");
}

TEST_F(RunControl, ContinuesToABreakpointAndPastItWhenRemoved)
{
  EXPECT_EQ(ask("Z0,8000100,2"), "OK");
  EXPECT_EQ(ask("c"), "T05");
  EXPECT_EQ(target.r[reg::kPc], FakeTarget::kStorePc);
  EXPECT_EQ(target.counter(), 0u);  // stopped before the instruction
  // The core stands on the breakpoint here. Continuing has to execute that store before the
  // breakpoint counts again, or it would stop at once with the counter still 0.
  EXPECT_EQ(ask("vCont;c"), "T05"); // once round the loop
  EXPECT_EQ(target.counter(), 1u);
  EXPECT_EQ(ask("z0,8000100,2"), "OK");
  EXPECT_EQ(ask("Z1,8000101,2"), "E0E"); // the target refuses an odd address
  EXPECT_EQ(ask("c"), "W00");
}

TEST_F(RunControl, ContinuesFromAGivenAddress)
{
  EXPECT_EQ(ask("Z1,8000104,2"), "OK");
  // The address replaces the pc before the core runs. From 0x08000102 one instruction leads to the
  // breakpoint at 0x08000104, hence a count of exactly 1.
  EXPECT_EQ(ask("c8000102"), "T05");
  EXPECT_EQ(target.instructions, 1u);
}

TEST_F(RunControl, WatchpointsReportTheKindAndAddress)
{
  EXPECT_EQ(ask("Z2,20000010,4"), "OK");
  EXPECT_EQ(ask("c"), "T05watch:20000010;");
  EXPECT_EQ(target.r[reg::kPc], FakeTarget::kStorePc);
  EXPECT_EQ(ask("c"), "T05watch:20000010;"); // the access has not happened
  EXPECT_EQ(target.counter(), 0u);
  // A watchpoint stops before the access and continuing does not get past it, so it has to be
  // removed for the step that performs the store.
  EXPECT_EQ(ask("z2,20000010,4"), "OK");
  EXPECT_EQ(ask("s"), "T05"); // as the debugger steps over it
  EXPECT_EQ(target.counter(), 1u);
  EXPECT_EQ(ask("Z3,20000012,1"), "OK"); // overlaps the word
  // The watched byte is 0x20000012, but the address reported is that of the access that touched
  // it, the word at 0x20000010.
  EXPECT_EQ(ask("c"), "T05rwatch:20000010;");
  EXPECT_EQ(target.r[reg::kPc], FakeTarget::kLoadPc);
  EXPECT_EQ(ask("z3,20000012,1"), "OK");
  EXPECT_EQ(ask("Z4,20000010,4"), "OK");
  EXPECT_EQ(ask("c"), "T05awatch:20000010;"); // the load first
  EXPECT_EQ(target.r[reg::kPc], FakeTarget::kLoadPc);
  EXPECT_EQ(ask("z4,20000010,4"), "OK");
  EXPECT_EQ(ask("Z4,20000010,4"), "OK");
  EXPECT_EQ(ask("s"), "T05awatch:20000010;"); // a step onto a watched access stops before it
  EXPECT_EQ(ask("z4,20000010,4"), "OK");
  EXPECT_EQ(ask("s"), "T05");
  EXPECT_EQ(ask("Z4,20000010,4"), "OK");
  EXPECT_EQ(ask("c"), "T05awatch:20000010;"); // then the store
  EXPECT_EQ(target.r[reg::kPc], FakeTarget::kStorePc);
  // A watched range of no bytes is refused.
  EXPECT_EQ(ask("Z2,20000010,0"), "E01");
}

TEST_F(RunControl, CtrlCStopsARunningCore)
{
  FakeTarget endless(CoreModel::CortexM4, 20'000'000); // ends with W00 if never stopped
  GdbStub s(endless, channel, true);
  channel.send(frame("c"));
  // Ctrl-C is a bare 0x03 byte outside any packet. This chunk is handed out only to a poll while
  // the core runs, and the '?' behind it only once the core has stopped. Signal 2 marks the
  // interrupt, where other stops report 5, and '?' repeats it.
  channel.send_while_running("\x03");
  channel.send(frame("?"));
  drive(s, endless);
  EXPECT_EQ(packets_only(split_replies(channel.received)), (std::vector<std::string>{"T02", "T02"}));
  EXPECT_GT(endless.polls, 0);
}

TEST_F(RunControl, ABusBreakStopsWithItsMessage)
{
  const auto replies = exchange({"qRcmd," + hex_text("break-bus RAM 0x2"), "c"});
  EXPECT_TRUE(target.bus_break_set);
  EXPECT_EQ(target.bus_break_value, 2);
  ASSERT_GE(replies.size(), 2u);
  EXPECT_EQ(replies.back(), "T05");
  EXPECT_NE(console_text(replies).find("bus: W RAM matched"), std::string::npos);
  // The break fires on the bus write of the value 2, after the store has happened, unlike a
  // watchpoint, which stops ahead of it.
  EXPECT_EQ(target.counter(), 2u);
}

TEST_F(RunControl, KillEndsWithoutAReplyAndDetachSaysOk)
{
  EXPECT_EQ(exchange({"k"}), std::vector<std::string>{});
  EXPECT_EQ(last_command, GdbStub::Command::Kill);
  // The kill ended the first session, so the detach gets a stub of its own on the same target and
  // channel.
  GdbStub other(target, channel, true);
  channel.send(frame("D;1"));
  EXPECT_EQ(drive(other, target), GdbStub::Command::Detach);
  EXPECT_EQ(packets_only(split_replies(channel.received)), std::vector<std::string>{"OK"});
}

using Monitor = StubTest;

TEST_F(Monitor, Commands)
{
  struct Case
  {
    std::string command;
    std::string reply; // OK or E01
    std::string text;  // part of what the debugger prints
  };
  // One instruction counts as 1000 ns, so 1234567 of them make 1.234567 s.
  target.instructions = 1234567;
  // The cases run in this order against one stub and one target. The refused forms of break-bus
  // and reset must change nothing, which the totals after the loop rely on. 63488 is 0xF800 in
  // decimal, and 0x10000 is the first value too large for the 16-bit bus.
  const std::vector<Case> cases = {
      {"time", "OK", "virtual time 1.234567000 s (1234567000 ns)"},
      {"bus 2", "OK", "2000 W RAM 0xF800\n3000 R RAM 0x0080\n"},
      {"bus", "OK", "1000 W REG 0x2C00\n"},
      {"bus 0", "E01", "usage: monitor bus"},
      {"break-bus REG 0x2C00", "OK", "next REG access with value 0x2C00"},
      {"break-bus ram 63488", "OK", "value 0xF800"},
      {"break-bus REG", "E01", "usage: monitor break-bus"},
      {"break-bus DATA 1", "E01", "usage"},
      {"break-bus REG 0x10000", "E01", "usage"},
      {"break-bus off", "OK", "removed"},
      {"picture at-break", "OK", "wrote out/at-break.png"},
      {"picture ../escape", "E01", "NAME may hold only"},
      {"picture unwritable", "E01", "Permission denied"},
      {"picture", "E01", "usage: monitor picture NAME"},
      {"reset", "OK", "system reset; the core is at the reset entry at pc 0x08000000"},
      {"reset halt", "OK", "the core is at the reset entry"},
      {"reset init", "OK", "the core is at the reset entry"},
      {"reset run", "OK", "runs from the reset entry when the debugger continues"},
      {"reset later", "E01", "usage: monitor reset [halt|init|run]"},
      {"halt", "OK", "the core is halted at pc 0x08000000"},
      {"help", "OK", "break-bus REG|RAM V"},
      {"help", "OK", "  reset halt "},
      {"help", "OK", "  resume "},
      {"frobnicate", "E01", "unknown monitor command 'frobnicate' (monitor help lists them)\n"},
      {"reset halt now", "E01", "usage: monitor reset"},
  };
  for (const Case &c : cases) {
    const auto replies = exchange({"qRcmd," + hex_text(c.command)});
    ASSERT_FALSE(replies.empty()) << c.command;
    // The text comes first in console packets and the verdict last, for refused commands as well.
    EXPECT_EQ(replies.back(), c.reply) << c.command;
    EXPECT_NE(console_text(replies).find(c.text), std::string::npos)
        << c.command << ": " << console_text(replies);
  }
  // Neither the refused name nor the failed write may leave an entry here.
  EXPECT_EQ(target.pictures, "at-break;");
  EXPECT_FALSE(target.bus_break_set);
  EXPECT_EQ(target.resets, 5); // power-on and the four resets
}

TEST_F(Monitor, ResumeRunsTheCoreUntilTheDebuggersNextRequest)
{
  channel.send(frame("qRcmd," + hex_text("resume")));
  for (int i = 0; i < 3; ++i) // three polls while it runs find nothing
    channel.send_while_running("");
  channel.send_while_running(frame("m20000010,4"));
  drive(stub, target);
  const auto replies = packets_only(split_replies(channel.received));
  ASSERT_EQ(replies.size(), 3u) << channel.received;
  EXPECT_NE(console_text(replies).find("the core runs"), std::string::npos);
  EXPECT_EQ(replies[1], "OK");
  // The word at 0x20000010 is the counter, low byte first: it reads 1, so the core had stored once
  // while it ran.
  EXPECT_EQ(replies[2], "01000000"); // no stop reply: the debugger never asked the core to run
  EXPECT_EQ(target.instructions, 192u);
}

TEST_F(Monitor, LongOutputComesInSeveralConsolePackets)
{
  target.bus.assign(4096, {123456789, true, false, 0xFFFF});
  const auto replies = exchange({"qRcmd," + hex_text("bus 4096")});
  // A line is 23 characters, so 4096 lines are 94208 characters or 188416 hex digits. At the
  // announced packet size of 0x4000 that takes at least 12 console packets, plus the final "OK".
  EXPECT_GT(replies.size(), 10u);
  for (const std::string &r : replies)
    EXPECT_LE(r.size(), GdbStub::kMaxPacket);
  const std::string text = console_text(replies);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4096);
  // One full line and the first two characters of the next, which shows that lines follow each
  // other without a gap.
  EXPECT_EQ(text.substr(0, 25), "123456789 W RAM 0xFFFF\n12");
}

using ExtendedMode = StubTest;

TEST_F(ExtendedMode, RunAndKillResetTheBoardAndTheServerStays)
{
  EXPECT_EQ(ask("vRun;"), "E01"); // not in plain mode
  EXPECT_EQ(ask("!"), "OK");
  EXPECT_EQ(ask("s"), "T05");
  EXPECT_EQ(ask("vRun;2f746d702f612e656c66"), "S05"); // whatever file is named
  EXPECT_EQ(target.r[reg::kPc], FakeTarget::kResetPc);
  EXPECT_EQ(ask("qAttached"), "0");
  EXPECT_EQ(ask("s"), "T05");
  EXPECT_EQ(ask("vKill;a410"), "OK");
  EXPECT_EQ(last_command, GdbStub::Command::Disconnected); // the script ended, not the run
  EXPECT_EQ(target.r[reg::kPc], FakeTarget::kResetPc);
  // Both packets go out in one script: the stub reaches the second only because the kill does not
  // end the session in extended mode.
  EXPECT_EQ(exchange({"k", "R00"}), std::vector<std::string>{}); // neither is answered
  EXPECT_EQ(last_command, GdbStub::Command::Disconnected);
  EXPECT_EQ(target.resets, 5); // power-on, vRun, vKill, k, R
  EXPECT_TRUE(stub.extended());
}

TEST_F(ExtendedMode, KillInPlainModeEndsTheRun)
{
  // In plain mode the same packet is answered and then ends the session. The single reset counted
  // below is the one at power-on, so the kill adds none.
  EXPECT_EQ(exchange({"vKill;1"}), std::vector<std::string>{"OK"});
  EXPECT_EQ(last_command, GdbStub::Command::Kill);
  EXPECT_EQ(target.resets, 1);
}

using Flash = StubTest;

TEST_F(Flash, TheMemoryMapNamesTheFlashBlocks)
{
  EXPECT_NE(ask("qSupported:multiprocess+").find(";qXfer:memory-map:read+"), std::string::npos);
  // The annex name between the two colons is empty for this object. The reply must start with 'l',
  // so the whole map has to fit into 0xfff bytes.
  const std::string map = ask("qXfer:memory-map:read::0,fff");
  ASSERT_EQ(map.substr(0, 1), "l");
  EXPECT_NE(map.find("<memory type=\"flash\" start=\"0x08000000\" length=\"0x1000\">\n"
                     "  <property name=\"blocksize\">0x400</property>"),
            std::string::npos)
      << map;
  EXPECT_NE(map.find("<memory type=\"ram\" start=\"0x20000000\" length=\"0x1000\"/>"), std::string::npos);
  const std::string first = ask("qXfer:memory-map:read::0,10");
  // The length is hex: 0x10 asks for 16 characters, and 'm' says that more follow.
  EXPECT_EQ(first, "m" + map.substr(1, 16));
}

TEST_F(Flash, ErasesProgramsAndRefusesWhatIsNotFlash)
{
  const std::uint8_t code[] = {0x70, 0x47, '#', '$', '}', 0x00};
  // The erase covers the block from 0x400 to 0x7FF, so the two bytes read at 0x3FE lie just before
  // it. The write carries no length; it ends with the packet, and its six bytes leave the last two
  // of the eight read back as ff.
  const std::vector<std::string> replies =
      exchange({"vFlashErase:08000400,400", "m8000400,2", "m80003fe,2",
                "vFlashWrite:8000400:" + sim::debug::escape_binary(code), "vFlashDone", "m8000400,8"});
  // The block before keeps its bytes; the written ones are read back, the rest erased.
  EXPECT_EQ(replies, (std::vector<std::string>{"OK", "ffff", "f3fa", "OK", "OK", "704723247d00ffff"}));
  EXPECT_EQ(target.flash_done_calls, 1);
  // The size is one block, but the start is in the middle of one, so the range would cover two
  // halves.
  EXPECT_EQ(ask("vFlashErase:08000200,400"), "E.not whole blocks of the flash");
  EXPECT_EQ(ask("vFlashErase:20000000,400"), "E.not whole blocks of the flash");
  EXPECT_EQ(ask("vFlashWrite:20000000:ab"), "E.outside the flash");
  EXPECT_EQ(ask("vFlashErase:08000400"), "E01");
}

TEST_F(Flash, ChecksumsAsTheDebuggerComputesThem)
{
  // The CRC-32 of "123456789" with the debugger's parameters (polynomial 0x04C11DB7,
  // unreflected, from all ones, not inverted) is 0x0376E6E7.
  EXPECT_EQ(ask("M20000000,9:" + hex_text("123456789")), "OK");
  EXPECT_EQ(ask("qCRC:20000000,9"), "C0376e6e7");
  // No bytes leave the starting value of all ones as it is.
  EXPECT_EQ(ask("qCRC:20000000,0"), "Cffffffff");
  // The range ends at 0x20001010, 16 bytes past the SRAM. Unlike a memory read, a checksum is not
  // cut short, since a sum over fewer bytes would look like a valid answer.
  EXPECT_EQ(ask("qCRC:20000ff0,20"), "E0E"); // runs off the SRAM
  EXPECT_EQ(ask("qCRC:20000000"), "E01");
}

// Each malformed input gets its error, and the stub answers the next packet as before.
struct Malformed
{
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  std::string bytes;
  std::vector<std::string> ack_mode;    // what comes back in acknowledgement mode
  std::vector<std::string> no_ack_mode; // and in no-ack mode
};

class BadPacket : public StubTest, public ::testing::WithParamInterface<Malformed>
{
};

TEST_P(BadPacket, ErrorReplyStubStaysUsable)
{
  const Malformed &m = GetParam();
  channel.send(m.bytes);
  channel.send(frame("?"));
  drive(stub, target);
  // The first half has to run before the switch to no-ack mode, because the same stub serves both
  // halves and is not switched back. The "+" and "S05" added here answer the '?' that follows the
  // bad packet.
  auto expected = m.ack_mode;
  for (const char *s : {"+", "S05"})
    expected.push_back(s);
  EXPECT_EQ(split_replies(channel.received), expected) << "ack mode";

  channel.received.clear();
  channel.send(frame("QStartNoAckMode"));
  channel.send(m.bytes);
  channel.send(frame("?"));
  drive(stub, target);
  expected = {"+", "OK"};
  for (const std::string &s : m.no_ack_mode)
    expected.push_back(s);
  expected.push_back("S05");
  EXPECT_EQ(split_replies(channel.received), expected) << "no-ack mode";
}

std::string framed_with_bad_sum(const std::string &payload)
{
  std::string f = frame(payload);
  // Changes the last digit to another valid hex digit, so the checksum is always wrong but still
  // well formed.
  f.back() = f.back() == '0' ? '1' : '0';
  return f;
}

// A damaged packet gets '-' so that the sender repeats it, or E03 once there are no
// acknowledgements. An overlong one is acknowledged and refused with E02, as repeating it would
// not make it shorter. An empty reply means the request is not supported, which is why Z9 gets one
// while a Z0 without its arguments gets E01. The truncated case has no '#', and the '?' packet
// after it must still be recognised.
INSTANTIATE_TEST_SUITE_P(
    , BadPacket,
    ::testing::Values(
        Malformed{"bad_checksum", framed_with_bad_sum("g"), {"-"}, {"E03"}},
        Malformed{"checksum_not_hex", "$g#zz", {"-"}, {"E03"}},
        Malformed{"truncated", "$m8000000,4", {"-"}, {"E03"}},
        Malformed{"overlong", "$" + std::string(GdbStub::kMaxPacket + 1, 'M') + "#00", {"+", "E02"}, {"E02"}},
        Malformed{"unknown_command", frame("jump"), {"+", ""}, {""}},
        Malformed{"unknown_query", frame("qFrobnicate"), {"+", ""}, {""}},
        Malformed{"empty", frame(""), {"+", ""}, {""}},
        Malformed{"m_not_hex", frame("mzz,4"), {"+", "E01"}, {"E01"}},
        Malformed{"m_no_length", frame("m8000000"), {"+", "E01"}, {"E01"}},
        Malformed{"m_wide_address", frame("m100000000,4"), {"+", "E01"}, {"E01"}},
        Malformed{"M_no_data", frame("M20000000,4"), {"+", "E01"}, {"E01"}},
        Malformed{"M_short_data", frame("M20000000,4:00"), {"+", "E01"}, {"E01"}},
        Malformed{"X_short_data", frame("X20000000,4:ab"), {"+", "E01"}, {"E01"}},
        Malformed{"X_ends_in_escape", frame("X20000000,1:}"), {"+", "E01"}, {"E01"}},
        Malformed{"g_with_arguments", frame("g00"), {"+", "E01"}, {"E01"}},
        Malformed{"G_short", frame("G00"), {"+", "E01"}, {"E01"}},
        Malformed{"p_not_hex", frame("pzz"), {"+", "E01"}, {"E01"}},
        Malformed{"p_past_the_last", frame("p99"), {"+", "E01"}, {"E01"}},
        Malformed{"P_no_value", frame("Pf"), {"+", "E01"}, {"E01"}},
        Malformed{"Z_no_comma", frame("Z0"), {"+", "E01"}, {"E01"}},
        Malformed{"Z_bad_address", frame("Z0,zz,2"), {"+", "E01"}, {"E01"}},
        Malformed{"Z_unknown_kind", frame("Z9,8000000,2"), {"+", ""}, {""}},
        Malformed{"vCont_bad_action", frame("vCont;x"), {"+", "E01"}, {"E01"}},
        Malformed{"vCont_empty", frame("vCont;"), {"+", "E01"}, {"E01"}},
        Malformed{"c_bad_address", frame("czz"), {"+", "E01"}, {"E01"}},
        Malformed{"qXfer_bad_range", frame("qXfer:features:read:target.xml:zz"), {"+", "E01"}, {"E01"}},
        Malformed{"qRcmd_not_hex", frame("qRcmd,7"), {"+", "E01"}, {"E01"}}),
    [](const ::testing::TestParamInfo<Malformed> &info) { return std::string(info.param.name); });

} // namespace
