#pragma once
// The LAN discovery: the programmers that answer the Ethernet link's broadcast fill the programmer
// device table, each parsed from its answer and, when live, asked for its query text, MAC and counters.
#include <cstdint>
#include <string>

#include "links/sap_state.h"

namespace zdb::links {

uint32_t sap_discover();
void sap_parse_discovery_reply(const std::string& text, sap_device_record& record, bool live);
void sort_sap_device_table();
uint32_t sap_device_count();

}  // namespace zdb::links
