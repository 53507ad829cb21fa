// Firmware updates of the simulated USB cable and the simulated programmer: the offer, a whole run,
// refused files, and the unit coming back after a power cut at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include "tests/common/test_wiring.h"
#include "links/firmware_update.h"
#include "links/port_link.h"
#include "links/forms/Taskupdate_bdmtetherbox1.h"
#include "links/sap_interface.h"
#include "links/usb_cable.h"
#include "readers/reader_test_util.h"
#include "readers/update_file.h"
#include "shell/messages.h"
#include "sim/sim_cable.h"
#include "sim/usb_cable_sim.h"
#include "tests/links/cable_stream_io.h"
#include "tests/links/sap_fixture.h"

using namespace zdb;
namespace fs = std::filesystem;

namespace {

struct RecordingSink : links::UpdateStatusSink {
  void update_status(const std::string& t) override { texts.push_back(t); }
  void update_status_refresh(const std::string& t) override { texts.push_back(t); }
  void update_busy() override { ends.push_back("busy"); }
  void update_failed() override { ends.push_back("failed"); }
  void update_succeeded(const std::string& v) override { ends.push_back("succeeded " + v); }
  bool has(const std::string& t) const { return std::find(texts.begin(), texts.end(), t) != texts.end(); }
  std::vector<std::string> texts, ends;
};

// An update file of S-records (S2 or S3 lines of 32 bytes) over the given bytes.
void write_update_file(const fs::path& path, uint32_t base, const std::vector<uint8_t>& image, int type = 2) {
  std::ofstream f(path);
  f << "S00600004844521B\n";
  for (size_t at = 0; at < image.size(); at += 32) {
    const size_t n = std::min<size_t>(32, image.size() - at);
    f << readers::test::srecord_line(type, uint32_t(base + at), {image.begin() + long(at), image.begin() + long(at + n)})
      << "\n";
  }
  f << "S9030000FC\n";
}

// A cable image of version v (three digits): random code with blank stretches, key bytes left blank.
std::vector<uint8_t> cable_image(const std::string& v, size_t size = 0x4000) {
  std::mt19937 rng(7);
  std::vector<uint8_t> image(size, 0xFF);
  for (size_t i = 0; i < size; ++i)
    if ((i / 1024) % 3 != 2) image[i] = uint8_t(rng());
  if (size > 0x5B) { // a short stretch has no version bytes
    image[0x58] = uint8_t(v[0]);
    image[0x59] = '.';
    image[0x5A] = uint8_t(v[1]);
    image[0x5B] = uint8_t(v[2]);
  }
  if (size == 0x4000) image[0x3FFE] = image[0x3FFF] = 0xFF;
  return image;
}

class UpdateFolder {
 public:
  UpdateFolder() { fs::create_directories(dir); }
  ~UpdateFolder() { fs::remove_all(dir); }
  fs::path dir = fs::temp_directory_path() / ("zdb-fw-" + std::to_string(::getpid()));
};


class CableUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock(&clock);
    shell::reset_output_state();
    shell::command_output.install(window);
    links::update_file_reader.install(readers::update_file_records());
    links::firmware_check_pending() = false;
    packets.detect_interface_hardware(0);
    write_update_file(folder.dir / "USBTBPPCJTAG_ENS.313", 0xF8000, cable_image("313"));
  }
  void TearDown() override {
    links::update_file_reader.uninstall();
    platform::set_clock(nullptr);
    zdb::shell::command_output.install(zdb::test::no_window());
  }
  links::update_offer offer() {
    links::update_offer o;
    o.pattern = (folder.dir / "USBTBPPCJTAG_ENS.???").string();
    o.kind = links::update_kind_cable;
    o.current = packets.version.major * 100u + packets.version.minor;
    o.current_text = packets.version.text.substr(0, 1) + "." + packets.version.text.substr(1);
    EXPECT_TRUE(links::choose_update_file(o));
    return o;
  }
  links::update_result run(RecordingSink& sink) { return links::firmware_update_run(offer(), sink, &packets).run(); }
  std::string last_line() { return shell::output_state.output.lines().back(); }

  UpdateFolder folder;
  std::shared_ptr<sim::Board> board = sim::Board::create("mpc5554");
  sim::SimBoardClock clock{board};
  sim::SimUsbCable cable{board, "310", "312"};
  saptest::StreamIo io{cable};
  links::usb_cable_packets packets{links::family_usb_cable, &io};
  saptest::NullWindow window;
};

class OracleCableUpdate : public CableUpdate {};

TEST_F(OracleCableUpdate, AWholeRunWritesVerifiesAndStartsTheNewFirmware) {
  EXPECT_EQ(last_line(), "BDM TETHERBOX detected - Flash Version 3.12");
  RecordingSink sink;
  ASSERT_EQ(run(sink), links::update_result::succeeded) << sink.texts.back();
  EXPECT_EQ(sink.ends, (std::vector<std::string>{"busy", "succeeded 3.13"}));
  // The steps in order (the 256 row lines and the per-record verify lines in between).
  const std::vector<std::string> head = {"",
                                         " ",
                                         "Booting Tetherbox to original firmware (please wait) ... ",
                                         "Success. Version is 310.",
                                         "Tetherbox Cable Rom Versions - 3.12(Updated)/3.10(Original)",
                                         " ",
                                         "Loading new Firmware data ...",
                                         "Success.",
                                         "Erasing MCU Firmware \"update\" block ... ",
                                         "Success.",
                                         "Flash Erase Success.",
                                         "Programming MCU flash bytes at Address $000F8000 : Success."};
  ASSERT_GE(sink.texts.size(), head.size() + 300);
  EXPECT_EQ(std::vector<std::string>(sink.texts.begin(), sink.texts.begin() + long(head.size())), head);
  EXPECT_EQ(sink.texts[head.size() + 254], "Programming MCU flash bytes at Address $000FBFC0 : Success.");
  const auto tail_start = std::find(sink.texts.begin(), sink.texts.end(), "Programming MCU key in flash ... ");
  ASSERT_NE(tail_start, sink.texts.end());
  std::vector<std::string> tail(tail_start, sink.texts.end());
  ASSERT_EQ(tail.size(), 16u);
  const uint8_t crc = cable.memory[0x7FFF];
  char sum[32];
  std::snprintf(sum, sizeof sum, " ($%02X) ... Success. ", crc);
  EXPECT_EQ(tail, (std::vector<std::string>{"Programming MCU key in flash ... ", "Success.", "Calculating MCU checksum ...",
                                            sum, "Programming MCU checksum to flash ... ", "Success.",
                                            "Verifying MCU checksum in flash ... ", "Success.", " ",
                                            "Resetting Tetherbox to updated firmware ... ", "Success.",
                                            "Tetherbox Cable Rom Versions - 3.13(Updated)/3.10(Original)", "Success.",
                                            " ", " ", "All steps completed successfully."}));
  EXPECT_TRUE(sink.has("Verifying 256 MCU flash bytes at address $000F8100 ... "));
  EXPECT_TRUE(cable.running_update());
  EXPECT_EQ(cable.running_version(), "313");
  EXPECT_EQ(last_line(), "BDM TETHERBOX detected - Flash Version 3.13");
  // The boot code's checksum byte is crcmod's crc-8 over 0xFBFFE down to 0xF8000.
  std::vector<uint8_t> descending(cable.memory.begin() + 0x4000, cable.memory.begin() + 0x7FFF);
  std::reverse(descending.begin(), descending.end());
  const auto path = folder.dir / "window.bin";
  readers::test::write_bytes(path.string(), descending);
  const std::string out = readers::test::run_tool(
      "/usr/bin/python3 -c \"import crcmod.predefined,sys; print('%02X' % crcmod.predefined.mkCrcFun('crc-8')(open(sys.argv[1],'rb').read()))\" " +
      path.string());
  EXPECT_EQ(out, std::string(sum).substr(3, 2) + "\n");
}

TEST_F(CableUpdate, FilesThatDoNotFitTheUpdateAreaAreRefusedBeforeAnyErase) {
  struct Case {
    const char* what;
    uint32_t base;
    std::vector<uint8_t> image;
    const char* text;
  };
  auto keyed = cable_image("313");
  keyed[0x3FFE] = 0xA5;
  const Case cases[] = {
      {"a record at 0xF7FF0", 0xF7FF0, cable_image("313", 64), "The Update File contains invalid data."},
      {"past the area", 0xFBFF0, cable_image("313", 64), "The Update File contains invalid data."},
      {"the key bytes written", 0xF8000, keyed, "The Update File contains invalid data."},
  };
  for (const auto& c : cases) {
    write_update_file(folder.dir / "USBTBPPCJTAG_ENS.313", c.base, c.image);
    RecordingSink sink;
    EXPECT_EQ(run(sink), links::update_result::failed) << c.what;
    EXPECT_EQ(sink.texts.back(), c.text) << c.what;
    EXPECT_EQ(cable.counters.erases, 0u) << c.what;
    EXPECT_EQ(cable.running_version(), "312") << c.what;
  }
  auto o = offer();
  fs::remove(o.chosen_path);
  RecordingSink sink;
  EXPECT_EQ(links::firmware_update_run(o, sink, &packets).run(), links::update_result::failed);
  EXPECT_EQ(sink.texts.back(), "Cant find Update file.");
}

TEST_F(CableUpdate, AnEraseIsTriedThreeTimesAndItsReplyWordShown) {
  cable.faults.erase_failures = 2;
  RecordingSink ok;
  EXPECT_EQ(run(ok), links::update_result::succeeded);
  cable = sim::SimUsbCable(board, "310", "312");
  packets.detect_interface_hardware(0);
  cable.faults.erase_failures = 3;
  cable.faults.erase_failure_word = 0x0103;
  cable.counters.programs = 0;
  RecordingSink sink;
  EXPECT_EQ(run(sink), links::update_result::failed);
  EXPECT_EQ(sink.texts.back(), "Flash Erase Failed. Result = $0103");
  EXPECT_EQ(sink.ends.back(), "failed");
  EXPECT_EQ(cable.counters.programs, 0u);
}

// A power cut at each step: the cable comes back on its original firmware (its update no longer
// checks), detection offers the update again, and Yes then succeeds. Cut just before the restart,
// the new image is already whole: the cable runs it, and the run honestly ended as failed.
TEST_F(CableUpdate, APowerCutAtAnyStepLeavesAWorkingCableAndRetrySucceeds) {
  struct Case {
    const char* what;
    uint8_t code;
    uint32_t nth;  // counted from the run's start
    const char* comes_back_as;
  };
  const Case cases[] = {
      {"during an erase", 0x8B, 3, "310"},
      {"at row 100", 0x8A, 100, "310"},
      {"between key and checksum", 0x8A, 258, "310"},
      {"before the restart", 0x90, 2, "313"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cable.faults.power_cut_code = c.code;
    cable.faults.power_cut_nth = cable.counters.update_commands[c.code] + c.nth;
    RecordingSink sink;
    EXPECT_EQ(run(sink), links::update_result::failed);
    EXPECT_EQ(sink.ends.back(), "failed");
    EXPECT_FALSE(sink.has("All steps completed successfully."));
    cable.power_on();
    EXPECT_EQ(cable.running_version(), c.comes_back_as);
    packets.detect_interface_hardware(0);
    links::update_offer again;
    again.pattern = (folder.dir / "USBTBPPCJTAG_ENS.???").string();
    again.kind = links::update_kind_cable;
    again.current = packets.version.major * 100u + packets.version.minor;
    EXPECT_EQ(links::choose_update_file(again), std::string(c.comes_back_as) != "313");
    if (std::string(c.comes_back_as) != "313") {
      RecordingSink retry;
      EXPECT_EQ(run(retry), links::update_result::succeeded);
      EXPECT_EQ(cable.running_version(), "313");
    }
    // Back to the old firmware for the next case.
    cable = sim::SimUsbCable(board, "310", "312");
    packets.detect_interface_hardware(0);
  }
}

// The newest file above the unit's version that reads as an update: a newer one that is empty, has no
// data or holds a damaged line is passed over (with a note), and hides nothing older.
TEST(UpdateOffer, TheNewestValidFileAboveTheCurrentVersionIsOffered) {
  UpdateFolder folder;
  links::update_file_reader.install(readers::update_file_records());
  saptest::NullWindow window;
  shell::reset_output_state();
  shell::command_output.install(window);
  for (const char* name : {"VORTEXAMAXENS.120", "VORTEXAMAXENS.123", "VORTEXAMAXENS.12x", "OTHER.999"})
    std::ofstream(folder.dir / name) << "S107000001020304EE\nS9030000FC\n";
  std::ofstream(folder.dir / "VORTEXAMAXENS.998");                                    // empty
  std::ofstream(folder.dir / "VORTEXAMAXENS.997") << "S9030000FC\n";                  // no data
  std::ofstream(folder.dir / "VORTEXAMAXENS.996") << "S107000001020304EF\n";          // a wrong checksum
  std::ofstream(folder.dir / "VORTEXAMAXENS.995") << "S107000001020304EE\nS1xyz\n";  // a broken line
  struct Case {
    unsigned current;
    const char* offered;
  };
  for (const Case c : {Case{121, "1.23"}, Case{123, ""}, Case{25755, "1.23"}, Case{119, "1.23"}}) {
    links::update_offer o;
    o.pattern = (folder.dir / "VORTEXAMAXENS.???").string();
    o.kind = links::update_kind_programmer;
    o.current = c.current;
    EXPECT_EQ(links::choose_update_file(o), *c.offered != 0) << c.current;
    EXPECT_EQ(o.new_text, c.offered) << c.current;
    if (*c.offered) {
      EXPECT_EQ(fs::path(o.chosen_path).filename(), "VORTEXAMAXENS.123");
    }
  }
  links::update_offer o{(folder.dir / "VORTEXAMAXENS.???").string(), 3, 100, {}, {}, 0, {}};
  EXPECT_FALSE(links::choose_update_file(o)) << "kind 3";
  const std::string said = shell::output_state.output.lines().front();
  EXPECT_EQ(said, "Note - Firmware update file " + (folder.dir / "VORTEXAMAXENS.998").string() +
                      " contains invalid data; not offered.");
  // Only newer files than the unit's are read: nothing is noted for a unit as new as the damaged ones.
  shell::output_state.output.clear();
  links::update_offer newest{(folder.dir / "VORTEXAMAXENS.???").string(), links::update_kind_programmer, 998, {}, {}, 0, {}};
  EXPECT_FALSE(links::choose_update_file(newest));
  EXPECT_TRUE(shell::output_state.output.lines().empty());
  zdb::shell::command_output.install(zdb::test::no_window());
  links::update_file_reader.uninstall();
}

// With nobody at the screen nothing is sent: a note, and the dialog never opens.
TEST(UpdateOffer, AnUnattendedRunOnlyNotesTheUpdate) {
  UpdateFolder folder;
  links::update_file_reader.install(readers::update_file_records());
  std::ofstream(folder.dir / "VORTEXAMAXENS.607") << "S107000001020304EE\nS9030000FC\n";
  struct Dialog : links::FirmwareUpdateDialog {
    void show_modal(const links::update_offer&, links::usb_cable_packets*) override { ++shown; }
    int shown = 0;
  } dialog;
  auto* previous = links::firmware_update_dialog.replace(dialog);
  saptest::NullWindow window;
  shell::reset_output_state();
  shell::command_output.install(window);
  const std::string pattern = (folder.dir / "VORTEXAMAXENS.???").string();
  links::offer_firmware_update(nullptr, 605, links::update_kind_programmer, pattern, "6.05");
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_EQ(shell::output_state.output.lines().back(),
            "Note - Firmware update 6.07 found for this interface; not started in an unattended run.");
  platform::ScriptedDialogs someone;
  platform::set_dialogs(&someone);
  links::offer_firmware_update(nullptr, 605, links::update_kind_programmer, pattern, "6.05");
  links::offer_firmware_update(nullptr, 607, links::update_kind_programmer, pattern, "6.07");
  EXPECT_EQ(dialog.shown, 1);
  platform::set_dialogs(nullptr);
  links::firmware_update_dialog.restore(previous);
  zdb::shell::command_output.install(zdb::test::no_window());
  links::update_file_reader.uninstall();
}

// The programmer: image into blocks 16-23, trailer, reset into it, logic upgrade on simulated time.
class ProgrammerUpdate : public saptest::SapEthernet {
 protected:
  void SetUp() override {
    SapEthernet::SetUp();
    links::update_file_reader.install(readers::update_file_records());
    std::mt19937 rng(3);
    image.resize(5000);
    for (auto& b : image) b = uint8_t(rng());
    std::copy_n("6.07", 4, image.begin() + 0x20);
    write_update_file(folder.dir / "VORTEXAMAXENS.607", 0, image, 3);
  }
  void TearDown() override {
    links::update_file_reader.uninstall();
    SapEthernet::TearDown();
  }
  links::update_result run(RecordingSink& sink) {
    links::update_offer o;
    o.pattern = (folder.dir / "VORTEXAMAXENS.???").string();
    o.kind = links::update_kind_programmer;
    o.current = 605;
    EXPECT_TRUE(links::choose_update_file(o));
    return links::firmware_update_run(o, sink, nullptr).run();
  }
  UpdateFolder folder;
  std::vector<uint8_t> image;
};

class OracleProgrammerUpdate : public ProgrammerUpdate {};

TEST_F(OracleProgrammerUpdate, AWholeRunInstallsTheImageAndUpgradesTheLogicWhenANewerOneIsHeld) {
  auto& unit = open_unit();
  unit.identity.fpga_update = "1.03";
  RecordingSink sink;
  const uint64_t t0 = clock.peek_us();
  ASSERT_EQ(run(sink), links::update_result::succeeded) << sink.texts.back();
  EXPECT_EQ(unit.identity.firmware, "6.07");
  EXPECT_EQ(unit.identity.fpga, "1.03");
  EXPECT_GE(elapsed_since(t0), 30'000'000u + 2 * 5'500'000u) << "the upgrade and both resets on simulated time";
  // The trailer the unit checked is python's length and CRC-32 of the file's data.
  const auto bin = (folder.dir / "image.bin").string();
  readers::test::write_bytes(bin, image);
  const std::string want = readers::test::run_tool(
      "/usr/bin/python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); print(len(d), '%08X' % (zlib.crc32(d,0xFFFFFFFF)^0xFFFFFFFF))\" " +
      bin);
  char got[64];
  std::snprintf(got, sizeof got, "%u %08X\n", unit.counters.installed_length, unit.counters.installed_crc);
  EXPECT_EQ(got, want);
  const std::vector<std::string> tail(sink.texts.end() - 10, sink.texts.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Resetting Device ... ", "Success.", " ", "Checking FPGA Version ... ",
                                            "FPGA Version is 1.02",
                                            "Upgrading FPGA version from 1.02 to 1.03, please wait up to 60 seconds...",
                                            "Resetting device, please wait ...", "Successfully upgraded the FPGA design.",
                                            " ", "All steps completed successfully."}));
  EXPECT_TRUE(sink.has("Success. Length = 5000 bytes, CRC = $" + want.substr(want.find(' ') + 1, 8)));

  // Held logic equal to the one in use: no upgrade.
  std::copy_n("6.08", 4, image.begin() + 0x20);
  write_update_file(folder.dir / "VORTEXAMAXENS.608", 0, image, 3);
  RecordingSink again;
  links::update_offer o{(folder.dir / "VORTEXAMAXENS.???").string(), links::update_kind_programmer, 607, {}, {}, 0, {}};
  ASSERT_TRUE(links::choose_update_file(o));
  EXPECT_EQ(links::firmware_update_run(o, again, nullptr).run(), links::update_result::succeeded);
  EXPECT_FALSE(again.has("Upgrading FPGA version from 1.03 to 1.03, please wait up to 60 seconds..."));
  EXPECT_TRUE(again.has("FPGA Version is 1.03"));
}

TEST_F(ProgrammerUpdate, RefusedFilesAndPowerCutsLeaveTheOldFirmwareAndRetrySucceeds) {
  auto& unit = open_unit();
  // A record past the trailer: refused before any erase.
  write_update_file(folder.dir / "VORTEXAMAXENS.607", 0x7FFF0, image, 3);
  RecordingSink bad;
  EXPECT_EQ(run(bad), links::update_result::failed);
  EXPECT_EQ(bad.texts.back(), "The Update File contains invalid data.");
  EXPECT_EQ(unit.counters.erases, 0u);
  write_update_file(folder.dir / "VORTEXAMAXENS.607", 0, image, 3);

  struct Case {
    const char* what;
    uint8_t command;
    uint32_t nth;
    bool logic_fails;
    const char* text;
  };
  const Case cases[] = {
      {"during the writes", 0x07, 3, false, "Error during programming ad address $F0090100."},
      {"before its reset", 0x03, 1, false, "Failure after resetting device."},
      {"a failed logic upgrade", 0, 0, true, "Failed upgrading FPGA design, resetting device.  Please try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unit.identity.firmware = "6.05";
    unit.identity.fpga = "1.02";
    unit.identity.fpga_update = c.logic_fails ? "1.03" : "1.02";
    unit.faults.logic_upgrade_fails = c.logic_fails;
    unit.faults.power_cut_command = c.command;
    unit.faults.power_cut_nth = unit.counters.group2_commands[c.command] + c.nth;
    RecordingSink sink;
    EXPECT_EQ(run(sink), links::update_result::failed);
    EXPECT_EQ(sink.texts.back(), c.text);
    unit.power_on();
    unit.faults.logic_upgrade_fails = false;
    if (!c.logic_fails) {
      EXPECT_EQ(unit.identity.firmware, "6.05");
    }
    RecordingSink retry;
    EXPECT_EQ(run(retry), links::update_result::succeeded) << retry.texts.back();
    EXPECT_EQ(unit.identity.firmware, "6.07");
  }
}

// The form starts the run from its timer once shown; a failure offers Yes and No, and No closes it.
class GuiFirmwareDialog : public CableUpdate {};

TEST_F(GuiFirmwareDialog, TheTimerStartsTheRunAndNoClosesAfterAFailure) {
  Taskupdate_bdmtetherbox1 form;
  EXPECT_EQ(form.windowTitle(), "Updating firmware of QVN Interface...");
  EXPECT_EQ(&links::firmware_update_dialog(), static_cast<links::FirmwareUpdateDialog*>(&form));
  auto o = offer();
  fs::remove(o.chosen_path);
  form.set_offer(o, &packets);
  EXPECT_EQ(form.currentfirmwarelabel->text(), "3.12");
  EXPECT_EQ(form.updatefirmwarelabel->text(), "3.13");
  form.show();
  EXPECT_TRUE(form.Label1->isHidden());
  QElapsedTimer t;
  t.start();
  while (form.StatusLabel->text() != "Cant find Update file." && t.elapsed() < 5000) QApplication::processEvents();
  EXPECT_EQ(form.StatusLabel->text(), "Cant find Update file.");
  EXPECT_EQ(form.interfacedetectedlabel->text(), "Firmware update failed. Retry?");
  EXPECT_FALSE(form.FlashYesButton->isHidden());
  EXPECT_TRUE(form.flashokbutton->isHidden());
  form.FlashNoButton->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

}  // namespace
