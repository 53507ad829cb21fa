#pragma once
// The debug connection handed to the flash programmer for its run and taken back after it.
namespace zdb::links {

// Around the flash programmer's run: parallel ports, USB cables, serial and USB programmers are closed
// and the USB library unloaded, then listed and reopened; the connection settings are saved before and
// reloaded after. PCI cards and Ethernet programmers stay open.
void release_port();
void reacquire_port();

}  // namespace zdb::links
