/*
 * Fills the programmer device table from one LAN discovery. sap_discover checks that the Ethernet
 * link is active and clears the table. It points the destination at the broadcast address and
 * broadcasts the stream 0x20 in group 1. fill_device_table then enters each new, non-blank source
 * address once, parses each answer into its entry and advances the block number. The table is
 * sorted by address text at the end. sap_parse_discovery_reply splits an answer that starts with
 * "QVN" into comma fields; the ones with a type number of zero also ask the unit live for its
 * query text, MAC and counters.
 */
#include "links/sap_discovery.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "links/sap_ethernet.h"
#include "links/sap_interface.h"
#include "shell/messages.h"
#include "shell/strutil.h"

namespace zdb::links {
namespace {

// How long answers to the broadcast are collected, from the moment it is sent.
constexpr uint32_t discovery_wait_ms = 200;

// Truncates to at most max characters; shorter text comes back unchanged.
std::string cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

// Accepts only 1 to 10 ASCII digits whose value fits 32 bits, so " 12", "-1" and "4294967296" all
// fail. On failure v is left as it was.
bool parse_decimal(const std::string& s, uint32_t& v) {
  if (s.empty() || s.size() > 10 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const unsigned long long x = std::strtoull(s.c_str(), nullptr, 10);
  if (x > 0xFFFFFFFFull) return false;
  v = uint32_t(x);
  return true;
}

uint32_t decimal_or_zero(const std::string& s) {
  uint32_t v = 0;
  return parse_decimal(s, v) ? v : 0;
}

// A field holding seconds becomes hours and minutes of the day; a field that is not plain digits
// shows the "--h:--m" placeholder.
std::string counter_text(const std::string& s) {
  uint32_t v = 0;
  return parse_decimal(s, v) ? format_counter_hours(v) : "--h:--m";
}

// Reads comma-separated fields: each take drops through the next "," and reads up to the following one.
struct FieldReader {
  std::string rest;
  // The text before the first comma is never returned. For rest "a,b,c" the takes give "b", then
  // "c", then false. Once no comma is left, rest is cleared, so every later take also fails with
  // an empty field.
  bool take(std::string& field) {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      rest.clear();
      field.clear();
      return false;
    }
    rest.erase(0, comma + 1);
    field = rest.substr(0, rest.find(','));
    return true;
  }
  std::string take() {
    std::string f;
    take(f);
    return f;
  }
};

// Asks the unit over whatever link is current. Counter B goes to the first counter text and
// counter A to the second, each cut to 10 characters.
void live_queries(sap_device_record& r) {
  sap_query_text(r.query_text, 60);
  sap_read_mac_text(r.mac_text);
  sap_read_time_counter_b(r.first_counter_text, 10);
  sap_read_time_counter_a(r.second_counter_text, 10);
}

// rest starts at the name. The reader starts on rest itself, so its first take skips the name and
// yields the revision.
void parse_typed_rest(const std::string& rest, sap_device_record& r) {
  const size_t comma = rest.find(',');
  if (comma == std::string::npos) {
    r.name = cut(rest, 60);
    return;
  }
  FieldReader f{rest};
  r.name = cut(rest.substr(0, comma), 60);
  r.revision = cut(f.take(), 30);
  r.mac_text = cut(f.take(), 60);
  r.first_counter_text = counter_text(f.take());
  r.second_counter_text = counter_text(f.take());
  r.extra_text = cut(f.take(), 30);
  std::string query;
  // Without a query field, the query reads "unknown" and the tail stays as the caller cleared it.
  if (!f.take(query)) {
    r.query_text = "unknown";
    return;
  }
  r.query_text = cut(query, 60);
  // f.rest still starts at the query. The tail is everything after the query's comma, further
  // commas included, cut to 5 characters.
  const size_t c = f.rest.find(',');
  r.tail_text = c == std::string::npos ? std::string() : cut(f.rest.substr(c + 1), 5);
}

}  // namespace

void sap_parse_discovery_reply(const std::string& text, sap_device_record& r, bool live) {
  // An answer not starting with "QVN" leaves the record untouched. That leading field is the one
  // the reader skips.
  if (text.compare(0, 3, "QVN") != 0) return;
  r.extra_text.clear();
  r.query_text.clear();
  r.tail_text.clear();
  r.mac_text.clear();
  r.first_counter_text = r.second_counter_text = "--h:--m";
  FieldReader f{text};
  r.type_number = decimal_or_zero(f.take());
  r.first_description = cut(f.take(), 120);
  r.second_description = cut(f.take(), 120);
  // The cast keeps the low 8 bits: a field of 300 stores 44.
  r.first_value = uint8_t(decimal_or_zero(f.take()));
  r.second_value = uint8_t(decimal_or_zero(f.take()));
  r.short_description = cut(f.take(), 60);
  // f.rest starts at the short description; what follows its comma is handed on as rest.
  const size_t comma = f.rest.find(',');
  const std::string rest = comma == std::string::npos ? std::string() : f.rest.substr(comma + 1);
  // Typed answers return here, so only the untyped ones (type number 0, also for an unreadable
  // number) make the live queries.
  if (r.type_number != 0) {
    parse_typed_rest(rest, r);
    return;
  }
  const size_t c = rest.find(',');
  if (c == std::string::npos) {
    r.name = cut(rest, 60);
    // An untyped answer without a revision field gets "Rev. B"; otherwise the revision is the text
    // between the first and second commas of rest.
    r.revision = "Rev. B";
  } else {
    r.name = cut(rest.substr(0, c), 60);
    const size_t end = rest.find(',', c + 1);
    r.revision = cut(rest.substr(c + 1, end == std::string::npos ? std::string::npos : end - c - 1), 30);
  }
  if (live) live_queries(r);
}

void sort_sap_device_table() {
  auto& sap = sap_state();
  for (uint32_t i = 0; i < sap.sap_device_count; ++i)
    for (uint32_t j = i + 1; j < sap.sap_device_count; ++j)
      if (shell::trim_blanks_long(sap.sap_device_table[i].ip_text) >
          shell::trim_blanks_long(sap.sap_device_table[j].ip_text))
        std::swap(sap.sap_device_table[i], sap.sap_device_table[j]);
}

uint32_t sap_device_count() { return sap_state().sap_device_count; }

namespace {

// The units that answered, each once, in the order they answered; each parsed and asked, as it is live.
void fill_device_table(const std::vector<discovery_reply>& replies) {
  auto& sap = sap_state();
  for (const auto& r : replies) {
    const bool known = std::any_of(sap.sap_device_table.begin(), sap.sap_device_table.begin() + sap.sap_device_count,
                                   [&](const sap_device_record& d) { return d.ip_text == r.ip; });
    // Blank addresses and answers beyond the table's size get no entry, and so are never parsed.
    if (!known && !shell::trim_blanks_long(r.ip).empty() && sap.sap_device_count < sap_device_table_size)
      sap.sap_device_table[sap.sap_device_count++].ip_text = r.ip;
  }
  // A unit that answered twice is parsed once for each answer; the last one parsed wins.
  for (const auto& r : replies)
    for (uint32_t i = 0; i < sap.sap_device_count; ++i)
      if (sap.sap_device_table[i].ip_text == r.ip) sap_parse_discovery_reply(r.text, sap.sap_device_table[i], true);
  // The broadcast used the current block number; moving on keeps the next command from sharing it.
  udp_next_block();
}

}  // namespace

uint32_t sap_discover() {
  auto& sap = sap_state();
  auto& eth = ethernet_state();
  // Once disabled, discovery returns 0 without trying again for the rest of the run.
  if (eth.ethernet_disabled) return 0;
  if (!udp_is_active()) {
    shell::status_writeln("Ethernet functionality not active - " + eth.startup_error + ".");
    eth.ethernet_disabled = true;
    return 0;
  }
  try {
    clear_sap_device_table();
    // send_datagram sends to sap_ip, so this makes the discovery datagram go to the broadcast
    // address.
    eth.sap_ip = eth.broadcast_ip;
    fill_device_table(udp_broadcast_discovery({0x20}, 1, discovery_wait_ms));
    sort_sap_device_table();
  } catch (const std::exception& e) {
    shell::status_writeln(std::string("Ethernet functionality not enabled - ") + e.what());
    eth.ethernet_disabled = true;
  }
  return sap.sap_device_count;
}

}  // namespace zdb::links
