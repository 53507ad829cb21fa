/*
 * Drives the programmer link over the in-process network from sap_fixture.h against simulated
 * units, checking block numbering, retry timing, how ACK, NAK and DATA datagrams are matched to
 * the current exchange, take-over of an owned unit, and discovery. Every wait runs on the fake
 * clock, so elapsed_since gives exact times and bounds can be tight. Fault hooks act on single
 * datagrams in either direction: they drop, delay, copy or edit them. open_unit sends one identity
 * request, so command and send counts start at one. The unit's counters show whether a request ran
 * more than once on the unit.
 */
#include <gtest/gtest.h>

#include "sap_fixture.h"

using namespace zdb;
using namespace zdb::links;
using saptest::Dir;
using saptest::Fate;
using saptest::SapEthernet;

namespace {

// The version text "6.05" and the identity prefix come from the simulated unit, and each exchange
// moves block_number on by one. For time counter B, 3725 s is 1 h 2 min 5 s, shown as "01h02m"
// without the seconds.
TEST_F(SapEthernet, IdentityAndVersionsOverTheBlockProtocol) {
  auto& unit = open_unit();
  EXPECT_TRUE(sap_state().sap_link_open);
  std::string text;
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
  EXPECT_EQ(text, "6.05");
  const uint16_t block = ethernet_state().block_number;
  EXPECT_EQ(sap_read_identity(text, 255), sap_ok);
  EXPECT_EQ(text.substr(0, 3), "QVN");
  EXPECT_EQ(ethernet_state().block_number, block == 65534 ? 1 : block + 1);
  EXPECT_EQ(unit.counters.commands, 3u);  // identity at open, version, identity
  sap_read_mac_text(text);
  EXPECT_EQ(text, "00:50:C2:5A:00:01");
  EXPECT_EQ(sap_read_time_counter_b(text, 10), sap_ok);
  EXPECT_EQ(text, "01h02m");  // 3725 s at board time 0
}

// The counter skips 65535 and 0: after 65534 it goes back to 1, so a block number never reads as
// zero.
TEST_F(SapEthernet, BlockNumbersRunFromOneTo65534) {
  for (auto [from, to] : {std::pair<uint16_t, uint16_t>{1, 2}, {65533, 65534}, {65534, 1}}) {
    ethernet_state().block_number = from;
    udp_next_block();
    EXPECT_EQ(ethernet_state().block_number, to) << from;
  }
}

// No unit answers at this address. The expected 1 250 000 µs over five sends is 250 ms per try,
// exact because the fake endpoint moves the clock straight to each deadline.
TEST_F(SapEthernet, FiveSilentTriesTakeFiveSendsAndAboutOneAndAQuarterSeconds) {
  set_sap_ip("127.0.0.3");  // nobody there
  int status = -1;
  const uint64_t t0 = clock.peek_us();
  EXPECT_FALSE(udp_send_wait_ack({0x0B}, 1, udp_ack_wait_ms, false, status));
  EXPECT_EQ(status, udp_no_ack);
  EXPECT_EQ(net.sent.size(), 5u);
  EXPECT_EQ(elapsed_since(t0), 1'250'000u);
}

// The stranger's datagrams must neither count as the unit's ACK nor restart the wait. Across 3000
// of them the time stays within 2 ms of the silent case's 1.25 s.
TEST_F(SapEthernet, StreamFromAnotherAddressDoesNotMoveTheDeadline) {
  net.add_unit("127.0.0.1", board);
  set_sap_ip("127.0.0.1");
  // Every datagram to the unit is dropped, so only the queued stranger datagrams reach the host.
  net.hook = [](Dir d, std::vector<uint8_t>&, uint64_t) { return Fate{d == Dir::ToUnit}; };  // unit hears nothing
  // A datagram every millisecond from 127.0.0.2, each one a perfect ACK of the current block.
  const uint16_t b = ethernet_state().block_number;
  for (int i = 0; i < 3000; ++i)
    net.host->inbox.push_back(
        {clock.peek_us() + 1000 * uint64_t(i), {0, 4, uint8_t(b >> 8), uint8_t(b)}, {"127.0.0.2", 8738}});
  int status = -1;
  const uint64_t t0 = clock.peek_us();
  EXPECT_FALSE(udp_send_wait_ack({0x0B}, 1, udp_ack_wait_ms, false, status));
  EXPECT_EQ(status, udp_no_ack);
  EXPECT_LE(elapsed_since(t0), 1'252'000u);
}

// The NAK names the next block, not the current one, so it must not trigger a resend. Only open's
// identity and this request are sent.
TEST_F(SapEthernet, NakOfAnotherBlockIsIgnoredAndTheAnswerAwaited) {
  open_unit();
  const uint16_t b = ethernet_state().block_number;
  const uint16_t other = b == 65534 ? 1 : b + 1;
  // It is queued 10 µs ahead, so it reaches the host before the unit's answer, which comes at
  // least 100 µs after the send.
  net.host->inbox.push_back({clock.peek_us() + 10, {0, 6, uint8_t(other >> 8), uint8_t(other)}, {"127.0.0.1", 8738}});
  int status = -1;
  EXPECT_TRUE(udp_transact({0x1D}, 1, 1000, false, status));
  EXPECT_EQ(status, udp_done);
  EXPECT_EQ(net.sent.size(), 2u);  // open's identity and this one: no retry
}

// Only the first DATA reply is lost, and the ACK still comes. The exchange fails with udp_no_data,
// and the block number is not advanced. The next attempt reuses that block, so the unit answers
// from its cache and does not run the command a second time.
TEST_F(SapEthernet, AckWithoutDataGivesStatus3AndTheNextAttemptKeepsTheBlock) {
  auto& unit = open_unit();
  bool dropped = false;
  net.hook = [&](Dir d, std::vector<uint8_t>& b, uint64_t) {
    const bool drop = d == Dir::ToHost && saptest::opcode_of(b) == udp_op_data && !dropped;
    dropped = dropped || drop;
    return Fate{drop};
  };
  const uint16_t block = ethernet_state().block_number;
  int status = -1;
  const uint64_t t0 = clock.peek_us();
  EXPECT_FALSE(udp_transact({0x1D}, 1, 1000, false, status));
  EXPECT_EQ(status, udp_no_data);
  // This is about the 1000 ms time-out passed in plus 200 ms, within 1 ms.
  EXPECT_NEAR(double(elapsed_since(t0)), 1'200'000.0, 1000.0);
  EXPECT_EQ(ethernet_state().block_number, block);
  EXPECT_TRUE(udp_transact({0x1D}, 1, 1000, false, status));
  EXPECT_EQ(saptest::block_of(net.sent.back()), block);
  EXPECT_EQ(unit.counters.commands, 2u);  // identity at open and this one, run once
  EXPECT_EQ(unit.counters.cached_replies, 1u);
}

// The unit hears nothing, and both an ACK and a DATA datagram with a version text come from
// 127.0.0.2. Neither may be taken as the unit's reply, so the read fails and the text that held
// "x" is cleared.
TEST_F(SapEthernet, ReplyFromAnyOtherAddressIsNotTheUnits) {
  open_unit();
  net.hook = [](Dir d, std::vector<uint8_t>&, uint64_t) { return Fate{d == Dir::ToUnit}; };
  const uint16_t b = ethernet_state().block_number;
  net.host->inbox.push_back({clock.peek_us() + 10, {0, 4, uint8_t(b >> 8), uint8_t(b)}, {"127.0.0.2", 8738}});
  net.host->inbox.push_back(
      {clock.peek_us() + 20, {0, 3, uint8_t(b >> 8), uint8_t(b), 1, 0x1D, '9', '.', '9', '9'}, {"127.0.0.2", 8738}});
  std::string text = "x";
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_no_communication);
  EXPECT_EQ(text, "");
}

// Faults on the wire, each against a fresh exchange; after each the next exchange must read its own reply.
struct WireFault {
  const char* name;
  std::function<Fate(Dir, std::vector<uint8_t>&, uint64_t)> hook;
  // Whether the version read must still return sap_ok despite the fault, rather than
  // sap_no_communication.
  bool succeeds;
};

// Each case gets a fresh fixture and unit. The version read must end within the time bound and run
// on the unit at most once, and the identity read right after must return this unit's own
// identity.
TEST_F(SapEthernet, FaultMatrixEndsRightOrClearlyAndNeverRunsARequestTwice) {
  // first() acts on the first datagram that matches the direction and opcode, and 0xFFFF matches
  // any opcode. The flag sits in a shared_ptr so that every copy std::function makes of the lambda
  // shares it.
  auto first = [](Dir want, uint16_t op, std::function<void(std::vector<uint8_t>&, Fate&)> act) {
    auto done = std::make_shared<bool>(false);
    return [=](Dir d, std::vector<uint8_t>& b, uint64_t) {
      Fate f;
      if (d == want && (op == 0xFFFF || saptest::opcode_of(b) == op) && !*done) {
        *done = true;
        act(b, f);
      }
      return f;
    };
  };
  // always() drops every matching datagram, for the two cases that must fail.
  auto always = [](Dir want, uint16_t op) {
    return [=](Dir d, std::vector<uint8_t>& b, uint64_t) { return Fate{d == want && saptest::opcode_of(b) == op}; };
  };
  // The two delays fall either side of the time-out, at 1.1 s and 1.3 s, and both cases must still
  // succeed. The edits change the ACK opcode, flip a bit in the block number, cut the header to 3
  // bytes, or grow the datagram to 9000 bytes.
  const std::vector<WireFault> cases = {
      {"request dropped", first(Dir::ToUnit, udp_op_data, [](auto&, Fate& f) { f.drop = true; }), true},
      {"ACK dropped", first(Dir::ToHost, udp_op_ack, [](auto&, Fate& f) { f.drop = true; }), true},
      {"DATA dropped", first(Dir::ToHost, udp_op_data, [](auto&, Fate& f) { f.drop = true; }), true},
      {"DATA late inside the time-out", first(Dir::ToHost, udp_op_data, [](auto&, Fate& f) { f.delay_us = 1'100'000; }),
       true},
      {"DATA late past the time-out", first(Dir::ToHost, udp_op_data, [](auto&, Fate& f) { f.delay_us = 1'300'000; }),
       true},
      {"request duplicated", first(Dir::ToUnit, udp_op_data, [](auto&, Fate& f) { f.copies = 2; }), true},
      {"DATA duplicated", first(Dir::ToHost, udp_op_data, [](auto&, Fate& f) { f.copies = 3; }), true},
      {"ACK opcode corrupted", first(Dir::ToHost, udp_op_ack, [](auto& b, Fate&) { b[1] = 5; }), true},
      {"DATA block corrupted", first(Dir::ToHost, udp_op_data, [](auto& b, Fate&) { b[3] ^= 0x40; }), true},
      {"DATA header truncated", first(Dir::ToHost, udp_op_data, [](auto& b, Fate&) { b.resize(3); }), true},
      {"DATA oversize", first(Dir::ToHost, udp_op_data, [](auto& b, Fate&) { b.resize(9000); }), true},
      {"every DATA dropped", always(Dir::ToHost, udp_op_data), false},
      {"every request dropped", always(Dir::ToUnit, udp_op_data), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TearDown then SetUp resets the link state, the dialogs and the endpoint. FakeNetwork is a
    // fixture member and keeps its units, so they are cleared by hand.
    TearDown();
    SetUp();
    net.units.clear();
    auto& unit = open_unit();
    net.hook = c.hook;
    const uint64_t before = unit.counters.commands;
    const uint64_t t0 = clock.peek_us();
    std::string text;
    const int r = sap_read_firmware_version(text, 10);
    // The bound is 5 × (5 × 250 ms + 1 s + 200 ms) = 12.25 s of simulated time.
    EXPECT_LE(elapsed_since(t0), 5u * (5 * 250'000 + 1'000'000 + 200'000));
    EXPECT_LE(unit.counters.commands - before, 1u);
    if (c.succeeds) {
      EXPECT_EQ(r, sap_ok);
      EXPECT_EQ(text, "6.05");
    } else {
      EXPECT_EQ(r, sap_no_communication);
      EXPECT_EQ(text, "");
      // This is the same 3-byte failure reply with a zero first byte that the take-over test
      // checks.
      EXPECT_EQ(sap_state().sap_reply_length, 3u);
      EXPECT_EQ(sap_reply_byte(), 0);
    }
    net.hook = nullptr;
    EXPECT_EQ(sap_read_identity(text, 255), sap_ok);
    EXPECT_EQ(text, unit.identity.identity);
  }
}

// A short exchange that loses its request, ACK or DATA asks again after the short wait, not the whole
// time-out; an erase on the unit keeps its long wait. The unit runs each request once either way.
TEST_F(SapEthernet, ALostDatagramCostsAShortExchangeAShortWait) {
  // Each row names the datagram to lose once, whether the request is an erase, and the time range
  // the loss may cost.
  struct lose {
    const char* name;
    Dir dir;
    uint16_t op;
    bool erase;
    uint64_t min_us, max_us;  // what the loss may cost, on the simulated clock
  } rows[] = {
      {"request", Dir::ToUnit, udp_op_data, false, 0, udp_short_wait_min_ms * 1000 + 5000},
      {"ACK", Dir::ToHost, udp_op_ack, false, 0, udp_short_wait_min_ms * 1000 + 5000},
      {"DATA", Dir::ToHost, udp_op_data, false, 0, udp_short_wait_min_ms * 1000 + 5000},
      {"DATA of an erase", Dir::ToHost, udp_op_data, true, 2'700'000, 2'710'000},
  };
  for (const lose& l : rows) {
    SCOPED_TRACE(l.name);
    TearDown();
    SetUp();
    net.units.clear();
    auto& unit = open_unit();
    bool lost = false;
    // Only the first matching datagram is dropped, and `lost` records that it was.
    net.hook = [&](Dir d, std::vector<uint8_t>& b, uint64_t) {
      const bool drop = !lost && d == l.dir && saptest::opcode_of(b) == l.op;
      lost = lost || drop;
      return Fate{drop};
    };
    const uint64_t runs = unit.counters.commands;
    const uint64_t t0 = clock.peek_us();
    std::string text;
    if (l.erase)
      sap_erase_block(3);
    else
      EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
    EXPECT_TRUE(lost);
    EXPECT_TRUE(sap_state().reply_current);
    EXPECT_GE(elapsed_since(t0), l.min_us);
    EXPECT_LE(elapsed_since(t0), l.max_us);
    // Exactly one run means a resend after a lost ACK or DATA was answered without the command
    // executing again.
    EXPECT_EQ(unit.counters.commands - runs, 1u);
  }
}

// The short wait follows the unit's pace: a unit that takes 30 ms for each answer is asked again at most
// once while its pace is learnt, then never.
TEST_F(SapEthernet, TheShortWaitLearnsASlowUnitsPace) {
  // Every DATA reply is 30 ms late. The first read may resend while the pace is measured. After
  // that, five reads send exactly five datagrams and run five commands, and the short wait has
  // grown to at least 120 ms.
  auto& unit = open_unit();
  net.hook = [](Dir d, std::vector<uint8_t>& b, uint64_t) {
    Fate f;
    if (d == Dir::ToHost && saptest::opcode_of(b) == udp_op_data) f.delay_us = 30'000;
    return f;
  };
  std::string text;
  EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
  const size_t sent = net.sent.size();
  const uint64_t runs = unit.counters.commands;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(sap_read_firmware_version(text, 10), sap_ok);
  EXPECT_EQ(net.sent.size() - sent, 5u) << "a slow answer was taken for a lost one";
  EXPECT_EQ(unit.counters.commands - runs, 5u);
  EXPECT_GE(udp_short_wait_ms(), 120u);
}

TEST_F(SapEthernet, ShortDataCarriesNoReply) {
  open_unit();
  // A DATA datagram cut to 6 bytes still ends the exchange successfully, but the link keeps no
  // reply bytes from it.
  net.hook = [](Dir d, std::vector<uint8_t>& b, uint64_t) {
    if (d == Dir::ToHost && saptest::opcode_of(b) == udp_op_data) b.resize(6);
    return Fate{};
  };
  int status = -1;
  EXPECT_TRUE(udp_transact({0x1D}, 1, 1000, false, status));
  EXPECT_EQ(sap_state().sap_reply_length, 0u);
}

TEST_F(SapEthernet, OwnedUnitAsksOnceAndTakesOverOnlyOnYes) {
  auto& unit = open_unit();
  // Another host takes the unit over.
  std::vector<std::vector<uint8_t>> out;
  const uint8_t grab[6] = {0, 7, 0, 1, 1, 0x1D};
  net.units["127.0.0.1"].face->receive("127.0.0.9", grab, sizeof grab, out);
  ASSERT_EQ(net.units["127.0.0.1"].face->owner(), "127.0.0.9");

  // Nobody answers: No, at once, with the failure reply.
  const size_t sends = net.sent.size();
  EXPECT_FALSE(sap_send_receive({0x1D}, 1));
  EXPECT_EQ(net.sent.size(), sends + 1);
  EXPECT_EQ(sap_state().sap_reply_length, 3u);
  EXPECT_EQ(sap_state().sap_reply_buffer[0], 0);
  EXPECT_EQ(sap_state().sap_reply_buffer[1], 0);

  dialogs.choice_answers = {1, 0};  // No, then Yes
  // The first queued answer, No, fails the exchange again. The unanswered dialog from the attempt
  // before also counts, so two have been shown.
  EXPECT_FALSE(sap_send_receive({0x1D}, 1));
  EXPECT_EQ(dialogs.shown.size(), 2u);

  // Yes sends a take-over datagram. The unit then answers with the version text and names this
  // host as its owner.
  EXPECT_TRUE(sap_send_receive({0x1D}, 1));
  ASSERT_EQ(dialogs.shown.size(), 3u);
  EXPECT_EQ(dialogs.shown.back().text,
            "This device is currently in use by another user, do you wish to obtain control of the unit and continue?");
  EXPECT_EQ(saptest::opcode_of(net.sent.back()), udp_op_take_over);
  EXPECT_EQ(sap_reply_text(), "6.05");
  EXPECT_EQ(net.units["127.0.0.1"].face->owner(), "127.0.0.1");
  (void)unit;
}

// A successful identity read comes first, then every datagram to the host is dropped. The failed
// exchange must leave no trace of that reply: the number and text read empty, the MAC text is
// empty, and counter A shows its placeholder.
TEST_F(SapEthernet, FailedExchangeReadsNothingStale) {
  open_unit();
  std::string text;
  ASSERT_EQ(sap_read_identity(text, 255), sap_ok);
  net.hook = [](Dir d, std::vector<uint8_t>&, uint64_t) { return Fate{d == Dir::ToHost}; };
  EXPECT_FALSE(sap_send_receive({0x10}, 1));
  EXPECT_EQ(sap_reply_u32(), 0u);
  EXPECT_EQ(sap_reply_text(), "");
  sap_read_mac_text(text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(sap_read_time_counter_a(text, 10), sap_no_communication);
  EXPECT_EQ(text, "--h:--m");
}

TEST_F(SapEthernet, DiscoveryFindsSortsAndSkipsItsOwnBroadcast) {
  for (int k = 1; k <= 10; ++k) net.add_unit("127.0.0." + std::to_string(k), board);
  net.device_port = 8738;
  // An ACK-only answer from one more address.
  net.host->inbox.push_back({clock.peek_us() + 50, {0, 4, 0, 0}, {"127.0.0.50", 8738}});
  EXPECT_EQ(sap_discover(), 11u);
  const auto& t = sap_state().sap_device_table;
  EXPECT_EQ(t[0].ip_text, "127.0.0.1");
  EXPECT_EQ(t[1].ip_text, "127.0.0.10");
  EXPECT_EQ(t[2].ip_text, "127.0.0.2");
  EXPECT_EQ(t[1].type_number, 1u);
  EXPECT_EQ(t[1].first_description, "Vortexa Pro 10");
  EXPECT_EQ(t[1].name, "Vortexa Pro");
  EXPECT_EQ(t[1].revision, "Rev. C");
  EXPECT_EQ(t[1].mac_text, "00:50:C2:5A:00:0A");
  EXPECT_EQ(t[1].first_counter_text, "01h02m");
  EXPECT_EQ(t[1].query_text, "QVN simulated programmer");
  EXPECT_EQ(t[1].tail_text, "end");
  // The ACK-only sender gets a record with type 0 and an empty name.
  const auto ack_only = std::find_if(t.begin(), t.begin() + 11, [](auto& r) { return r.ip_text == "127.0.0.50"; });
  ASSERT_NE(ack_only, t.begin() + 11);
  EXPECT_EQ(ack_only->type_number, 0u);
  EXPECT_EQ(ack_only->name, "");
  EXPECT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].size(), 13u);
}

// The stranger's junk would last 60 s, but discovery stops after its one 200 ms wait, plus 10 ms
// of slack.
TEST_F(SapEthernet, JunkDuringDiscoveryNeverExtendsItsOneDeadline) {
  net.add_unit("127.0.0.1", board);
  // A stranger sends junk every 10 ms for a minute; each would have opened a fresh wait.
  for (int i = 1; i <= 6000; ++i)
    net.host->inbox.push_back({clock.peek_us() + 10'000 * uint64_t(i), {0, 9, 0, 0}, {"127.0.0.77", 8738}});
  const uint64_t t0 = clock.peek_us();
  EXPECT_EQ(sap_discover(), 1u);
  EXPECT_LE(elapsed_since(t0), 200'000u + 10'000u);
  EXPECT_EQ(sap_state().sap_device_table[0].ip_text, "127.0.0.1");
}

// Of 120 answering units only 100 are recorded, and discovery leaves the link's IP unset.
TEST_F(SapEthernet, DiscoveryStopsAtOneHundredReplies) {
  for (int k = 1; k <= 120; ++k) net.add_unit("127.0.1." + std::to_string(k), board);
  EXPECT_EQ(sap_discover(), 100u);
  EXPECT_EQ(get_sap_ip(), "");
}

// Without a UDP stack, ethernet_start_with leaves UDP inactive. The notice is printed once across
// both discoveries. A transact fails at once, yet reports udp_done.
TEST_F(SapEthernet, WithoutEndpointDiscoverySaysSoOnceAndStaysOff) {
  platform::set_udp_stack(nullptr);
  ethernet_start_with(0, 8738, "127.255.255.255");
  EXPECT_FALSE(udp_is_active());
  EXPECT_EQ(sap_discover(), 0u);
  EXPECT_EQ(sap_discover(), 0u);
  const auto lines = saptest::output_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Ethernet functionality not active - no UDP service installed.");
  int status = -1;
  EXPECT_FALSE(udp_transact({0x0B}, 1, 1000, false, status));
  EXPECT_EQ(status, udp_done);
}

// The fields expected after parsing one discovery text, with "" where the field stays empty.
struct ParseCase {
  const char* text;
  uint32_t type;
  const char* name;
  const char* revision;
  const char* mac;
  const char* counter;
  const char* query;
  const char* tail;
};

// The second field picks the layout. Type 0 stops after name and revision, and revision falls back
// to "Rev. B" when missing. Type 1 goes on to MAC, a counter in seconds, query and tail. 60 s
// shows as "00h01m". A missing query reads "unknown", the tail is cut to five characters, and a
// non-numeric type gives type 0.
TEST(SapDiscoveryParse, FieldsByTypeNumber) {
  const ParseCase cases[] = {
      {"QVN,0,d1,d2,1,2,short,Unit", 0, "Unit", "Rev. B", "", "--h:--m", "", ""},
      {"QVN,0,d1,d2,1,2,short,Unit,Rev. A,more", 0, "Unit", "Rev. A", "", "--h:--m", "", ""},
      {"QVN,1,d1,d2,1,2,short,Solo", 1, "Solo", "", "", "--h:--m", "", ""},
      {"QVN,1,d1,d2,x,2,short,N,R,MAC,90000,x,ex,Q,tail-too-long", 1, "N", "R", "MAC", "01h00m", "Q", "tail-"},
      {"QVN,1,d1,d2,1,2,short,N,R,MAC,60", 1, "N", "R", "MAC", "00h01m", "unknown", ""},
      {"QVN,abc,d1", 0, "", "Rev. B", "", "--h:--m", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    sap_device_record r;
    r.ip_text = "127.0.0.1";
    sap_parse_discovery_reply(c.text, r, false);
    EXPECT_EQ(r.type_number, c.type);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.revision, c.revision);
    EXPECT_EQ(r.mac_text, c.mac);
    EXPECT_EQ(r.first_counter_text, c.counter);
    EXPECT_EQ(r.query_text, c.query);
    EXPECT_EQ(r.tail_text, c.tail);
  }
  sap_device_record r;
  r.ip_text = "10.0.0.1";
  r.name = "kept";
  // A reply without the "QVN" prefix leaves the record as it was. A 300-character description is
  // cut to 120.
  sap_parse_discovery_reply("XYZ,1,a", r, false);
  EXPECT_EQ(r.name, "kept");
  sap_parse_discovery_reply("QVN,1," + std::string(300, 'd'), r, false);
  EXPECT_EQ(r.first_description.size(), 120u);
}

}  // namespace
