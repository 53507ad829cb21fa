#pragma once
// Loads with nobody to answer and no windows: the benchmarks, the fuzz harnesses and Flshw's object
// loads install these do-nothing parts instead of each listing them in its own words.
namespace zdb::readers {

// What a load reaches beyond its hosts: no code or variables windows, no breakpoints, no stopped core
// for symbol reads, the store's own expression lookup, and refreshes that reach no window.
void install_unattended_loads();
// The hosts of a program with no dialog, no command interpreter and nobody to ask: no load dialog or
// register enumerations, no "pc" line or p_paddr question, and an image command's name taken as given.
void install_unattended_load_hosts();

}  // namespace zdb::readers
