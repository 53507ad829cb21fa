// The font for columns of hex, chosen under a font configuration of the test's own: the system's fixed
// family is a proportional face (as on a machine whose "monospace" is a face Qt does not take for fixed
// pitch), and a monospace face is installed beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";  // fonts-dejavu-core, installed by scripts/setup

TEST(GuiFixedFont, ColumnsLineUpWhenTheFixedFamilyIsProportional) {
  const fs::path dir = fs::temp_directory_path() / ("zdb_fonts_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "fonts");
  for (const char* face : {"DejaVuSans.ttf", "DejaVuSansMono.ttf"}) {
    ASSERT_TRUE(fs::exists(dejavu / face)) << "fonts-dejavu-core is missing: run scripts/setup";
    fs::copy_file(dejavu / face, dir / "fonts" / face);
  }
  std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                    << "<fontconfig>\n  <dir>" << (dir / "fonts").string() << "</dir>\n"
                                    << "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
                                    << "  <alias binding=\"strong\"><family>monospace</family>"
                                    << "<prefer><family>DejaVu Sans</family></prefer></alias>\n"
                                    << "</fontconfig>\n";
  const fs::path out = dir / "probe.txt";
  const std::string probe = std::string(ZDB_BINARY_DIR) + "/tests/zdb_font_probe";
  const std::string command = "FONTCONFIG_FILE=" + (dir / "fonts.conf").string() + " QT_QPA_PLATFORM=offscreen " +
                              probe + " " + out.string() + " 2>" + (dir / "probe.err").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  std::string family, lines_up;
  std::getline(in, family);
  std::getline(in, lines_up);
  EXPECT_EQ(family, "DejaVu Sans Mono");
  EXPECT_EQ(lines_up, "1");
  fs::remove_all(dir);
}

}  // namespace
