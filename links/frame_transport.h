#pragma once
// The one wire interface of target access: a transport that shifts a sequence of JTAG frames and
// hands back what each captured. The open link decides which transport carries the frames; the
// target layer above only queues frames and reads their results.
#include <cstdint>
#include <random>

#include "links/frame_types.h"

namespace zdb::links {

// The transport of the open link: the parallel cable or PCI card, the USB cable's frame packets,
// or the programmer's.
FrameTransport& frame_transport();

// Closes every link and forgets its state: port link, cable link, PCI card driver, port shadows
// (the seed makes the cable pulse schedule reproducible in tests).
void reset_wire(uint32_t seed = std::random_device{}());

}  // namespace zdb::links
